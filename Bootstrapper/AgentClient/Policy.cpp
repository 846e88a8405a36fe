/*
 * Decides when messages run. The handler collects due policies under its lock, the caller sorts
 * and runs them, and MarkRun then makes each one eligible again. Between collection and MarkRun a
 * policy stays pending and is not handed out twice.
 */
#include "Bootstrapper/AgentClient/Policy.h"

#include <algorithm>

#include "System/Time/Time.h"

namespace Agent {
inline namespace Client {

namespace {

uint64_t PeriodOf(uint32_t milliseconds) {
    // Widened before multiplying, since kNoRepeat becomes 4294967295000 microseconds; 0 becomes
    // 100000.
    return uint64_t(std::max<uint32_t>(milliseconds, 100)) * 1000;
}

uint64_t Now() {
    return Vexmoor::Time::GetMicroseconds();
}

}  // namespace

Policy::Policy(const Scoped<BaseMessage>& message, uint32_t milliseconds)
    : lastRun_(Now()), period_(PeriodOf(milliseconds)), message_(message) {}

// A true result has a side effect: the policy becomes pending, and the caller must run it and call
// MarkRun.
bool Policy::IsDue(uint64_t now, uint32_t* wait) {
    *wait = uint32_t(std::min<uint64_t>(period_ / 1000, kNoRepeat));
    if (pending_) return false;
    if (runNow_) {
        pending_ = true;
        return true;
    }
    const uint64_t elapsed = now - lastRun_;
    if (elapsed > period_) {
        pending_ = true;
        return true;
    }
    *wait = uint32_t(std::min<uint64_t>((period_ - elapsed) / 1000, kNoRepeat));
    return false;
}

void Policy::MarkRun() {
    // Taken after the run, so the period counts from its end, not its start.
    lastRun_ = Now();
    runNow_ = false;
    pending_ = false;
    if (message_) message_->Reset();
}

void Policy::RunNow() {
    const uint64_t now = Now();
    // Moves the scheduled time to now or earlier, so the policy sorts by it: at 10 s with a 3 s
    // period, a last run at 9 s becomes 7 s. The flag is still needed, as an elapsed time equal to
    // the period is not due.
    lastRun_ = now >= period_ ? std::min(lastRun_, now - period_) : 0;
    runNow_ = true;
}

bool Policy::RequestRun(uint32_t milliseconds) {
    if (pending_) return true;
    if (Now() - lastRun_ <= uint64_t(milliseconds) * 1000) return true;
    RunNow();
    return false;
}

void Policy::SetPeriod(uint32_t milliseconds) {
    const uint32_t m = std::max<uint32_t>(milliseconds, 100);
    // A shorter period that has already passed since the last run makes the policy due at once.
    if (period_ > uint64_t(m) * 1000) RequestRun(m);
    // Set after the request, which still needs the old period. While the policy is pending the
    // request is refused, and only the period changes.
    period_ = uint64_t(m) * 1000;
}

Scoped<Policy> PolicyHandler::Find(const Vexmoor::Util::HashedName& key) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return policies_[key];
}

void PolicyHandler::AddPolicy(const Vexmoor::Util::HashedName& key, const Scoped<Policy>& policy) {
    Scoped<Policy> old;
    {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        Scoped<Policy>& entry = policies_[key];
        old = entry;
        entry = policy;
    }
    // The old policy (and its message, with its last reference) goes outside the lock.
    old.Reset();
    // The worker may be asleep on a wait worked out without this policy.
    wake_.Set();
}

void PolicyHandler::Clear() {
    std::map<Vexmoor::Util::HashedName, Scoped<Policy>, ByHash> gone;
    {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        gone.swap(policies_);
    }
    // The messages' last references may end operations and resources that call back in.
}

void PolicyHandler::RunNow(const Vexmoor::Util::HashedName& key) {
    bool wake = false;
    {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        Scoped<Policy>& entry = policies_[key];
        if (entry) {
            entry->RunNow();
            wake = true;
        }
    }
    if (wake) wake_.Set();
}

void PolicyHandler::SetPeriod(const Vexmoor::Util::HashedName& key, uint32_t milliseconds) {
    bool wake = false;
    {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        Scoped<Policy>& entry = policies_[key];
        if (entry) {
            entry->SetPeriod(milliseconds);
            // Wakes the worker only when the new period is shorter than the wait it was last
            // given.
            wake = entry->Period() < uint64_t(nextWait_) * 1000;
        }
    }
    if (wake) wake_.Set();
}

void PolicyHandler::CollectDue(std::vector<Scoped<Policy>>* due) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    nextWait_ = kNoRepeat;
    const uint64_t now = Now();
    for (auto& [key, policy] : policies_) {
        // Looking up an unknown key leaves an empty entry in the map.
        if (!policy) continue;
        uint32_t wait = 0;
        if (policy->IsDue(now, &wait)) due->push_back(policy);
        nextWait_ = std::min(nextWait_, wait);
    }
}

void PolicyHandler::SortByScheduledTime(std::vector<Scoped<Policy>>* due) {
    // Stable, so policies scheduled for the same time keep their key order.
    std::stable_sort(due->begin(), due->end(), [](const Scoped<Policy>& a, const Scoped<Policy>& b) {
        return a->LastRun() + a->Period() < b->LastRun() + b->Period();
    });
}

}  // namespace Client
}  // namespace Agent
