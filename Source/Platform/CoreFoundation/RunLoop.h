// Our stand-in for a thread's run loop: the thread that calls Run handles posted messages and
// timer ticks one at a time until Stop. Messages stay inside the process: a loop is reached only
// through its object, never through a name another program could post to.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

namespace Vexmoor::Platform::CoreFoundation {

class RunLoop {
public:
    using Clock = std::chrono::steady_clock;
    using TimerId = uint64_t;

    // Handles messages and timers on the calling thread until Stop; returns at once when Stop came
    // first. Messages posted before Run wait for it.
    void Run();
    // Ends Run after the callback under way; later posts are dropped. Safe from any thread.
    void Stop();
    bool Stopped() const;

    // One-way: queues the message for the loop's thread; false when the loop has stopped.
    bool Post(std::function<void()> message);
    // A repeating timer whose first tick is now; it ends when its callback answers false or when
    // removed. Call from any thread.
    TimerId AddTimer(std::chrono::nanoseconds interval, std::function<bool()> tick);
    void RemoveTimer(TimerId id);

private:
    struct Timer {
        Clock::time_point due;
        std::chrono::nanoseconds interval;
        std::function<bool()> tick;
    };

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> messages_;
    std::map<TimerId, Timer> timers_;
    TimerId nextTimer_ = 1;
    bool stopped_ = false;
};

}  // namespace Vexmoor::Platform::CoreFoundation
