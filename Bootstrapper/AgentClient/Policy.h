// When each message of the agent client runs: a policy holds one message and its period (or none),
// and the handler keeps every policy under a name key and tells the worker thread which are due
// and how long it may sleep. Times are the core clock's microseconds.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "Bootstrapper/AgentClient/Message.h"
#include "Bootstrapper/AgentClient/Scoped.h"
#include "System/Hash/Hash.h"
#include "System/Lock/RefCounted.h"
#include "System/Thread/Thread.h"

namespace Agent {
inline namespace Client {

// The period that means "no repetition".
inline constexpr uint32_t kNoRepeat = 4294967295u;

class Policy : public Vexmoor::Lock::RefCounted {
public:
    // Due at once (run-now), then every max(ms, 100) ms.
    Policy(const Scoped<BaseMessage>& message, uint32_t milliseconds);

    // Whether it is due at `now`; `wait` gets the milliseconds until it will be.
    bool IsDue(uint64_t now, uint32_t* wait);
    // After its run: last run now, no longer pending or run-now, the message reset.
    void MarkRun();
    // Due at the next check.
    void RunNow();
    // True when it refused (pending, or it ran within the last ms); else arranged as RunNow.
    bool RequestRun(uint32_t milliseconds);
    void SetPeriod(uint32_t milliseconds);

    uint64_t LastRun() const { return lastRun_; }
    uint64_t Period() const { return period_; }
    bool IsPending() const { return pending_; }
    const Scoped<BaseMessage>& Message() const { return message_; }

private:
    bool pending_ = false;
    bool runNow_ = true;
    uint64_t lastRun_;
    uint64_t period_;
    Scoped<BaseMessage> message_;
};

class PolicyHandler : public Vexmoor::Lock::RefCounted {
public:
    PolicyHandler() = default;

    // The entry of the key, added empty when missing.
    Scoped<Policy> Find(const Vexmoor::Util::HashedName& key);
    // The key's entry takes the policy (an earlier one is released); wakes the worker.
    void AddPolicy(const Vexmoor::Util::HashedName& key, const Scoped<Policy>& policy);
    // Releases every policy. Operations and game resources hold the handler while its policies
    // hold them, so whoever ends the client calls this to let them all go.
    void Clear();
    void RunNow(const Vexmoor::Util::HashedName& key);
    void SetPeriod(const Vexmoor::Util::HashedName& key, uint32_t milliseconds);
    // Appends the due policies in key order and sets the next wait.
    void CollectDue(std::vector<Scoped<Policy>>* due);
    // The order the worker runs collected policies in: earliest scheduled time first.
    static void SortByScheduledTime(std::vector<Scoped<Policy>>* due);

    uint32_t NextWait() const { return nextWait_; }
    Vexmoor::Thread::Event& WakeEvent() { return wake_; }

private:
    struct ByHash {
        bool operator()(const Vexmoor::Util::HashedName& a, const Vexmoor::Util::HashedName& b) const {
            return a.hash < b.hash;
        }
    };

    uint32_t nextWait_ = 100;
    std::map<Vexmoor::Util::HashedName, Scoped<Policy>, ByHash> policies_;
    Vexmoor::Thread::Event wake_;
    std::recursive_mutex lock_;
};

}  // namespace Client
}  // namespace Agent
