/*
 * Keeps one process-wide pair of job hooks behind a lock and forwards each wait or stop to them,
 * if set.
 */
#include "Agent/AgentInstaller/Source/Base/InstallerJobWait.h"

#include <mutex>

namespace {
std::mutex g_hooksLock;
InstallerJobHooks g_hooks;

// Returns a copy, so a long wait runs with the lock released and a hook may replace the hooks.
InstallerJobHooks Hooks() {
    std::lock_guard<std::mutex> guard(g_hooksLock);
    return g_hooks;
}
}  // namespace

InstallerStatus WaitForInstallerJobs(bool lowWater) {
    const InstallerJobHooks hooks = Hooks();
    return hooks.wait ? hooks.wait(lowWater) : InstallerStatus();
}

void StopInstallerJobs() {
    const InstallerJobHooks hooks = Hooks();
    if (hooks.stop) hooks.stop();
}

void SetInstallerJobHooks(InstallerJobHooks hooks) {
    std::lock_guard<std::mutex> guard(g_hooksLock);
    g_hooks = std::move(hooks);
}
