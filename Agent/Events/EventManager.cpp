/*
 * Queues fired events, times periodic ones and runs both from Poll. FireEvent copies matching
 * registered events to the pending list and sets the wake event, which ends a Wait so that the
 * caller can poll. Events are matched by the hash of their name. Each list has its own mutex and
 * holds a reference to its entries, and handlers run with no list locked, so they may fire,
 * register or unregister events themselves.
 */
#include "Agent/Events/EventManager.h"

#include <chrono>

#include "Agent/Log/AgentLog.h"
#include "System/Time/Time.h"

namespace Agent {

void WakeEvent::Set() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The flag remembers a Set that comes before the Wait; several in a row wake only one
        // Wait.
        set_ = true;
    }
    changed_.notify_one();
}

bool WakeEvent::Wait(int32_t milliseconds) {
    std::unique_lock<std::mutex> lock(mutex_);
    // A negative time waits without limit. The predicate guards against spurious wake-ups.
    if (milliseconds < 0)
        changed_.wait(lock, [this] { return set_; });
    else if (!changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return set_; }))
        return false;
    set_ = false;
    return true;
}

EventManager::PeriodicEvent::~PeriodicEvent() {
    if (event != nullptr) event->Release();
}

EventManager::~EventManager() {
    Clear();
}

void EventManager::Clear() {
    std::list<AgentEvent*> registered, pending;
    std::list<PeriodicEvent*> periodic;
    {
        std::lock_guard<std::mutex> lock(registeredMutex_);
        registered.swap(registered_);
    }
    {
        std::lock_guard<std::mutex> lock(periodicMutex_);
        periodic.swap(periodic_);
    }
    {
        std::lock_guard<std::mutex> lock(pendingMutex_);
        pending.swap(pending_);
    }
    for (AgentEvent* event : registered) event->Release();
    for (AgentEvent* event : pending) event->Release();
    for (PeriodicEvent* entry : periodic) entry->Release();
}

bool EventManager::RegisterEvent(AgentEvent* event) {
    LogOut(kAgentLog, "Registered Event: \"%s\"\n", event->Name());
    event->AddRef();
    std::lock_guard<std::mutex> lock(registeredMutex_);
    registered_.push_back(event);
    return true;
}

bool EventManager::RegisterPeriodicEvent(AgentEvent* event, int32_t resolution, int32_t startDelay) {
    LogOut(kAgentLog, "Registered Periodic Event: \"%s\" with a resolution of %d and a start delay of %d\n",
           event->Name(), resolution, startDelay);
    auto* entry = new PeriodicEvent;
    entry->AddRef();
    event->AddRef();
    entry->event = event;
    entry->resolution = resolution;
    // Back-dates the last run so that the first falls startDelay after now. With resolution 1000
    // and delay 5000, last is now + 3999, and Poll's test of more than 1000 first holds at now +
    // 5000.
    entry->last = Now() + uint32_t(startDelay) - uint32_t(resolution) - 1u;
    std::lock_guard<std::mutex> lock(periodicMutex_);
    periodic_.push_back(entry);
    return true;
}

void EventManager::FireEvent(const Vexmoor::Util::HashedName& key) {
    LogOut(kAgentLog, "Firing Event: \"%s\"\n", key.name.c_str());
    std::lock_guard<std::mutex> registeredLock(registeredMutex_);
    for (AgentEvent* event : registered_) {
        if (event->Key().hash != key.hash) continue;
        {
            // The pending lock is taken inside the registered one; code that needs both must keep
            // this order to avoid a deadlock.
            std::lock_guard<std::mutex> pendingLock(pendingMutex_);
            bool queued = false;
            // Only waiting events are compared. One that Poll has already taken is queued again,
            // so a change made during a save still gets its own flush.
            if (event->Coalesces())
                for (AgentEvent* waiting : pending_) queued = queued || waiting == event;
            if (!queued) {
                event->AddRef();
                pending_.push_back(event);
            }
        }
        wakeUp_.Set();
    }
}

void EventManager::ChangeTimer(const Vexmoor::Util::HashedName& key, int32_t milliseconds) {
    LogOut(kAgentLog, "Changing Timer for Periodic Event: \"%s\" to %d\n", key.name.c_str(), milliseconds);
    std::lock_guard<std::mutex> lock(periodicMutex_);
    for (PeriodicEvent* entry : periodic_) {
        if (entry->event->Key().hash != key.hash) continue;
        // The last run stays as it was, so a shorter time can make the event due at the next Poll.
        entry->resolution = milliseconds;
        return;
    }
}

void EventManager::ResetTimer(const Vexmoor::Util::HashedName& key) {
    LogOut(kAgentLog, "Resetting Timer for Periodic Event: \"%s\"\n", key.name.c_str());
    std::lock_guard<std::mutex> lock(periodicMutex_);
    for (PeriodicEvent* entry : periodic_) {
        if (entry->event->Key().hash != key.hash) continue;
        // Starts a full interval from now, which also replaces what is left of a start delay.
        entry->last = Now();
        return;
    }
}

void EventManager::UnregisterPeriodicEvent(const Vexmoor::Util::HashedName& key) {
    LogOut(kAgentLog, "Unregistered Periodic Event: \"%s\"\n", key.name.c_str());
    PeriodicEvent* removed = nullptr;
    {
        std::lock_guard<std::mutex> lock(periodicMutex_);
        for (auto it = periodic_.begin(); it != periodic_.end(); ++it) {
            if ((*it)->event->Key().hash != key.hash) continue;
            removed = *it;
            periodic_.erase(it);
            break;
        }
    }
    if (removed != nullptr) removed->Release();
}

bool EventManager::Poll(bool (*stopRequested)()) {
    std::list<AgentEvent*> taken;
    {
        std::lock_guard<std::mutex> lock(pendingMutex_);
        taken.swap(pending_);
    }
    {
        std::lock_guard<std::mutex> lock(periodicMutex_);
        const uint32_t now = Now();
        for (PeriodicEvent* entry : periodic_) {
            // The unsigned difference survives the wrap of the 32-bit clock. Read as signed, it is
            // negative while last lies ahead, so a start delay is not taken for a long overdue
            // run.
            if (entry->resolution < static_cast<int32_t>(now - entry->last)) {
                // This reference keeps the event alive if its own handler unregisters it.
                entry->event->AddRef();
                taken.push_back(entry->event);
                // Set to now and not moved by one resolution, so missed intervals give one run,
                // not several.
                entry->last = now;
            }
        }
    }
    bool result = false;
    // Last in first: periodic events due now run before the fired ones.
    for (auto it = taken.rbegin(); it != taken.rend(); ++it) {
        // Asked again before each event, as a handler may request the stop. Events left over are
        // released without running, and the result is that of the last one handled.
        if (stopRequested == nullptr || !stopRequested()) {
            LogOut(kAgentLog, "Handle Event: \"%s\"\n", (*it)->Name());
            result = (*it)->Handle();
        }
        (*it)->Release();
    }
    return result;
}

void EventManager::Wait(int32_t milliseconds) {
    wakeUp_.Wait(milliseconds);
}

EventManager* GetEventManager() {
    static EventManager manager;
    return &manager;
}

}  // namespace Agent

namespace Agent {

void EventManager::SetMillisecondSource(MillisecondSource source) {
    now_.store(source);
}

uint32_t EventManager::Now() const {
    // Loaded once, so the null check and the call use the same pointer even if the source changes
    // in between.
    const MillisecondSource source = now_.load();
    return source != nullptr ? source() : Vexmoor::Time::GetMilliseconds();
}

}  // namespace Agent
