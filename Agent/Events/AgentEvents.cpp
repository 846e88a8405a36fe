/*
 * Handlers that save the database and decide when the Agent stops. Auth validation drops ended
 * clients and, with none alive, puts a shutdown event on the event manager's timer; that event
 * checks again when it runs, then either requests the exit or leaves the timer. Unset hooks are
 * skipped, and an unset anyClientAlive counts as no client alive.
 */
#include "Agent/Events/AgentEvents.h"

#include "Agent/Events/ExitRequest.h"

namespace Agent {

namespace {

constexpr int32_t kShutdownResolution = 10000;
constexpr int32_t kShutdownDelay = 10000;

bool AnyClientAlive() {
    const EventHooks& hooks = GetEventHooks();
    return hooks.anyClientAlive != nullptr && hooks.anyClientAlive();
}

}  // namespace

EventHooks& GetEventHooks() {
    static EventHooks hooks;
    return hooks;
}

void RequestDatabaseFlush() {
    GetEventManager()->FireEvent(kDatabaseFlushEventName);
}

void SaveDatabaseNow() {
    if (GetEventHooks().saveDatabase != nullptr) GetEventHooks().saveDatabase();
}

bool AgentDatabaseFlushEvent::Handle() {
    if (GetEventHooks().saveDatabase != nullptr) GetEventHooks().saveDatabase();
    return true;
}

bool AgentShutdownEvent::Handle() {
    if (AnyClientAlive())
        GetEventManager()->UnregisterPeriodicEvent(Vexmoor::Util::HashedName(kShutdownEventName));
    else
        GetExitRequest().RequestShutdown();
    return true;
}

bool AgentAuthValidationEvent::Handle() {
    // Comes before the check, so that clients dropped here no longer count as alive.
    if (GetEventHooks().removeEndedClients != nullptr) GetEventHooks().removeEndedClients();
    if (AnyClientAlive() || GetExitRequest().ShutdownRequested()) return true;
    auto* shutdown = new AgentShutdownEvent;
    shutdown->AddRef();
    GetEventManager()->RegisterPeriodicEvent(shutdown, kShutdownResolution, kShutdownDelay);
    // The event manager took its own reference, so this gives up only the one from above.
    shutdown->Release();
    return true;
}

bool ForcedShutdownEvent::Handle() {
    GetExitRequest().RequestShutdown();
    return true;
}

}  // namespace Agent
