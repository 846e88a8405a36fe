/*
 * Lets the first caller to raise `entries` from 0 run the function, while the others poll `done`.
 * The release store and acquire loads make the function's writes visible to them.
 */
#include "System/Lock/Once.h"

#include "System/Lock/Mutex.h"

namespace Vexmoor::Thread {

void CallOnce(OnceRecord* record, OnceFunction function, void* argument) {
    if (record->done.load(std::memory_order_acquire) != 0) return;
    if (record->entries.fetch_add(1) == 0) {
        // The function must not call CallOnce on the same record: it would wait for its own
        // return.
        function(argument);
        record->done.store(1, std::memory_order_release);
        return;
    }
    while (record->done.load(std::memory_order_acquire) == 0) Vexmoor::Lock::Detail::SleepOneMillisecond();
}

}  // namespace Vexmoor::Thread
