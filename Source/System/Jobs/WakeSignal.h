// A count of events that one thread can wait on while others raise it: Notify from any thread,
// WaitPast until the count moves beyond a value read earlier, so that an event raised between the
// read and the wait is never missed. Notify makes no system call while nobody waits.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "System/Thread/Thread.h"
#include "System/Time/Clock.h"

namespace Vexmoor::Jobs {

class WakeSignal {
public:
    uint64_t Count() const { return count_.load(); }

    void Notify() {
        // Sequentially consistent on both counters: either the waiter sees the new count before
        // it sleeps, or this thread sees the waiter and wakes it.
        count_.fetch_add(1);
        if (waiters_.load() == 0) return;
        { std::lock_guard<std::mutex> hold(lock_); }
        wake_.notify_all();
    }

    // Waits until the count differs from `seen` or the time has passed; true when it moved.
    bool WaitPast(uint64_t seen, uint32_t milliseconds) {
        if (count_.load() != seen) return true;
        if (&Time::GetClockSource() != &Time::HostClock()) {
            // A fake or scaled clock paces the wait, as it paces every other delay.
            Thread::Sleep(milliseconds);
            return count_.load() != seen;
        }
        // Jobs come back one after another while a run works: a short look before sleeping lets
        // the owner hand the next job out at once instead of after a wake-up, which on a busy
        // machine can cost more than the job. Counted in tries, so no clock is read.
        for (int i = 0; i < kLooksBeforeSleep; ++i) {
            if (count_.load() != seen) return true;
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
        waiters_.fetch_add(1);
        bool moved;
        {
            std::unique_lock<std::mutex> hold(lock_);
            moved = wake_.wait_for(hold, std::chrono::milliseconds(milliseconds),
                                   [&] { return count_.load() != seen; });
        }
        waiters_.fetch_sub(1);
        return moved;
    }

private:
    static constexpr int kLooksBeforeSleep = 4096;
    std::atomic<uint64_t> count_{0};
    std::atomic<int32_t> waiters_{0};
    std::mutex lock_;
    std::condition_variable wake_;
};

}  // namespace Vexmoor::Jobs
