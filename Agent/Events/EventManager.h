// Named one-shot and periodic events handled on the thread "Main Agent Loop". Other threads fire
// an event by name; the loop runs its handler at its next poll. Names are compared by the 64-bit
// case-insensitive hash of their text, so "Database Flush Event" and "database flush event" are
// one event.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>

#include "System/Hash/Hash.h"
#include "System/Lock/RefCounted.h"

namespace Agent {

class AgentEvent : public Vexmoor::Lock::RefCounted {
public:
    explicit AgentEvent(const char* name) : key_(name) {}
    // Runs the event on the loop thread.
    virtual bool Handle() = 0;
    // True: firings while the event is already pending add nothing, so that a burst of them is
    // handled once (an event whose handler does the same work however often it was asked).
    virtual bool Coalesces() const { return false; }

    const Vexmoor::Util::HashedName& Key() const { return key_; }
    const char* Name() const { return key_.name.c_str(); }

private:
    Vexmoor::Util::HashedName key_;
};

// An auto-reset wake-up that blocks its waiter (no polling) until set or timed out.
class WakeEvent {
public:
    void Set();
    // Negative: no limit. True when it was set (and is now taken).
    bool Wait(int32_t milliseconds);

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool set_ = false;
};

class EventManager {
public:
    EventManager() = default;
    ~EventManager();
    EventManager(const EventManager&) = delete;
    EventManager& operator=(const EventManager&) = delete;

    // Every registration holds its own reference to the event.
    bool RegisterEvent(AgentEvent* event);
    // First run at the first poll at least startDelay ms from now, then more than resolution ms
    // after the last run.
    bool RegisterPeriodicEvent(AgentEvent* event, int32_t resolution, int32_t startDelay);
    // Queues every registered event of that name and wakes the loop.
    void FireEvent(const Vexmoor::Util::HashedName& key);
    void FireEvent(const char* name) { FireEvent(Vexmoor::Util::HashedName(name)); }
    // The first periodic event of that name: new resolution / last run := now / removed.
    void ChangeTimer(const Vexmoor::Util::HashedName& key, int32_t milliseconds);
    void ResetTimer(const Vexmoor::Util::HashedName& key);
    void UnregisterPeriodicEvent(const Vexmoor::Util::HashedName& key);

    // Loop thread only: runs the fired and the due periodic events; the last handler's result.
    // Once stopRequested answers true, the events not yet run are dropped.
    bool Poll(bool (*stopRequested)() = nullptr);
    // Loop thread only: waits for a firing, at most milliseconds (negative: no limit).
    void Wait(int32_t milliseconds);

    // Ends the loop's current wait without queueing anything.
    void Wake() { wakeUp_.Set(); }

    // Drops every event (tests, and process exit).
    void Clear();

    // The millisecond clock of the timers (the core clock unless a test sets its own).
    using MillisecondSource = uint32_t (*)();
    void SetMillisecondSource(MillisecondSource source);

private:
    struct PeriodicEvent : Vexmoor::Lock::RefCounted {
        AgentEvent* event = nullptr;
        int32_t resolution = 0;
        uint32_t last = 0;
        ~PeriodicEvent() override;
    };

    std::mutex registeredMutex_;
    std::list<AgentEvent*> registered_;
    std::mutex periodicMutex_;
    std::list<PeriodicEvent*> periodic_;
    std::mutex pendingMutex_;
    std::list<AgentEvent*> pending_;
    WakeEvent wakeUp_;
    std::atomic<MillisecondSource> now_{nullptr};

    uint32_t Now() const;
};

EventManager* GetEventManager();

}  // namespace Agent
