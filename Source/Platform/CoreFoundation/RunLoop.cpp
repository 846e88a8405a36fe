/*
 * Runs posted messages and timer callbacks one at a time on the thread that calls Run. One mutex
 * guards the queue, the timers and the stop flag; it is released around each callback, so
 * callbacks may post, stop or change timers themselves. Waiting messages go before due timers, and
 * Post, AddTimer and Stop wake a sleeping loop.
 */
#include "Platform/CoreFoundation/RunLoop.h"

namespace Vexmoor::Platform::CoreFoundation {

void RunLoop::Run() {
    std::unique_lock lock(mutex_);
    while (!stopped_) {
        if (!messages_.empty()) {
            std::function<void()> message = std::move(messages_.front());
            messages_.pop_front();
            lock.unlock();
            message();
            lock.lock();
            continue;
        }
        // Finds the earliest timer; on a tie the lower id wins.
        auto next = timers_.end();
        for (auto it = timers_.begin(); it != timers_.end(); ++it)
            if (next == timers_.end() || it->second.due < next->second.due) next = it;
        if (next == timers_.end()) {
            wake_.wait(lock);
            continue;
        }
        const Clock::time_point now = Clock::now();
        if (next->second.due > now) {
            wake_.wait_until(lock, next->second.due);
            continue;
        }
        // The tick may remove its own timer, so the id and a copy of the callback are used instead
        // of the iterator. A 10 ms timer due at 100 but run at 135 is next due at 135, not 110.
        const TimerId id = next->first;
        // Later ticks keep their rhythm without piling up after a slow one.
        next->second.due = std::max(next->second.due + next->second.interval, now);
        std::function<bool()> tick = next->second.tick;
        lock.unlock();
        const bool again = tick();
        lock.lock();
        if (!again) timers_.erase(id);
    }
    messages_.clear();
    timers_.clear();
}

void RunLoop::Stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    wake_.notify_all();
}

bool RunLoop::Stopped() const {
    std::lock_guard lock(mutex_);
    return stopped_;
}

bool RunLoop::Post(std::function<void()> message) {
    std::lock_guard lock(mutex_);
    if (stopped_) return false;
    messages_.push_back(std::move(message));
    wake_.notify_all();
    return true;
}

RunLoop::TimerId RunLoop::AddTimer(std::chrono::nanoseconds interval, std::function<bool()> tick) {
    std::lock_guard lock(mutex_);
    const TimerId id = nextTimer_++;
    // The id is still unique but names no timer; removing it does nothing.
    if (stopped_) return id;
    timers_[id] = {Clock::now(), interval, std::move(tick)};
    wake_.notify_all();
    return id;
}

void RunLoop::RemoveTimer(TimerId id) {
    std::lock_guard lock(mutex_);
    timers_.erase(id);
}

}  // namespace Vexmoor::Platform::CoreFoundation
