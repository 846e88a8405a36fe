// The lock of a shared-memory block used by several processes, and the storage record's block size.
#include <signal.h>

#include <cerrno>

#include "System/Streaming/Streaming.h"
#include "System/Thread/Thread.h"

namespace Vexmoor::Storage {

bool SetBlockSize(StorageRecord* record, int32_t blockSize) {
    if (!record || record->openWord != 0 || blockSize <= 0) return false;
    record->blockSize = blockSize;
    record->blockCount = int32_t((record->totalSize + blockSize - 1) / blockSize);
    return true;
}

namespace SharedMemory {

void Lock(SharedMemoryHeader* header, int32_t processId) {
    for (;;) {
        int32_t expected = 0;
        if (header->lock.compare_exchange_strong(expected, processId)) return;
        // A holder that has exited can never unlock: take the lock over from it.
        const int32_t holder = expected;
        if (holder != processId && kill(holder, 0) != 0 && errno == ESRCH &&
            header->lock.compare_exchange_strong(expected, processId))
            return;
        Vexmoor::Thread::Sleep(0);
    }
}

void Unlock(SharedMemoryHeader* header, int32_t processId) {
    int32_t expected = processId;
    header->lock.compare_exchange_strong(expected, 0);
}

bool Release(SharedMemoryHeader* header, int32_t processId) {
    Lock(header, processId);
    bool last = false;
    if (header->useCount.fetch_sub(1) == 1) {
        int others = 0;
        for (auto& user : header->users) {
            if (user.load() == processId)
                user = 0;
            else if (user.load() != 0)
                ++others;
        }
        last = others == 0;
    }
    Unlock(header, processId);
    return last;
}

}  // namespace SharedMemory
}  // namespace Vexmoor::Storage
