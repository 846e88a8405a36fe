// The Agent's own events: database flush, shut-down, auth validation (auto-close) and forced
// shut-down.
#pragma once

#include "Agent/Events/EventManager.h"

namespace Agent {

inline constexpr const char* kDatabaseFlushEventName = "database flush event";
inline constexpr const char* kShutdownEventName = "shutdown event";
inline constexpr const char* kAuthValidationEventName = "auth validation event";
inline constexpr const char* kForcedShutdownEventName = "forced shutdown event";

// What the events ask of the rest of the Agent; set by the parts that own the answers.
struct EventHooks {
    // Writes agent.db.
    void (*saveDatabase)() = nullptr;
    // Drops client processes that have ended.
    void (*removeEndedClients)() = nullptr;
    // True while some authorised client process is alive.
    bool (*anyClientAlive)() = nullptr;
};
EventHooks& GetEventHooks();

// Asks the main loop to save through the database flush event; any thread may call it.
void RequestDatabaseFlush();
// Saves on the calling thread and returns once agent.db is written; never inside a change.
void SaveDatabaseNow();

class AgentDatabaseFlushEvent : public AgentEvent {
public:
    AgentDatabaseFlushEvent() : AgentEvent(kDatabaseFlushEventName) {}
    bool Handle() override;
    // One save writes every change made before it starts: the flushes asked for while one is
    // pending become that one.
    bool Coalesces() const override { return true; }
};

// Stops the Agent unless a client process is alive; then it takes itself off the timer.
class AgentShutdownEvent : public AgentEvent {
public:
    AgentShutdownEvent() : AgentEvent(kShutdownEventName) {}
    bool Handle() override;
};

// With no client process alive, arms a shut-down event that runs 10 s later.
class AgentAuthValidationEvent : public AgentEvent {
public:
    AgentAuthValidationEvent() : AgentEvent(kAuthValidationEventName) {}
    bool Handle() override;
};

class ForcedShutdownEvent : public AgentEvent {
public:
    ForcedShutdownEvent() : AgentEvent(kForcedShutdownEventName) {}
    bool Handle() override;
};

}  // namespace Agent
