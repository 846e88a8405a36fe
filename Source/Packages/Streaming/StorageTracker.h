// The manifest record's tracker of storage objects opened through it: a map
// from path identifier to storage object, with the event and lock of its own
// that the threads sharing the record wait on and guard it with.
#pragma once

#include <cstdint>
#include <map>

#include "System/Lock/Mutex.h"
#include "System/Thread/Thread.h"

namespace Vexmoor::Storage {

class StorageTracker {
public:
    StorageTracker() = default;
    StorageTracker(const StorageTracker&) = delete;
    StorageTracker& operator=(const StorageTracker&) = delete;

    // Guarded by `lock`; `changed` is set whenever an entry comes or goes.
    std::map<std::uint32_t, void*> storage;
    Vexmoor::Thread::Event changed;
    Vexmoor::Lock::RecursiveMutex lock;
    std::int32_t pending = 0;
};

}  // namespace Vexmoor::Storage
