/*
 * Sets and clears the run's flags; a halt or cancel that arrives while halting is suppressed is
 * dropped, not kept for later.
 */
#include "Agent/AgentInstaller/Source/InstallerEngine.h"

void InstallerEngine::RequestHalt() {
    if (!IsHaltSuppressed()) haltRequested_.store(true, std::memory_order_release);
}

void InstallerEngine::OnCancel(void* context) {
    auto* engine = static_cast<InstallerEngine*>(context);
    if (!engine || engine->IsHaltSuppressed()) return;
    // Stored before the halt, so a thread that sees this halt also sees the cancel.
    engine->canceled_.store(true, std::memory_order_release);
    engine->haltRequested_.store(true, std::memory_order_release);
}

void InstallerEngine::Reset() {
    haltRequested_.store(false);
    canceled_.store(false);
    haltSuppressed_.store(false);
}

InstallerEngine& GetInstallerEngine() {
    static InstallerEngine engine;
    return engine;
}
