/*
 * Routes the installer's streaming questions to hooks a host may install, falling back on
 * streaming storage itself for the running flag and the mark. One mutex guards the hooks and the
 * lookup, and both are copied out under it and called after it is released.
 */
#include "Agent/AgentInstaller/Source/Base/InstallerStreaming.h"

#include <mutex>

#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Packages/Streaming/StreamingLayer.h"

namespace {
std::mutex g_lock;
InstallerStreamingHooks g_hooks;

// Returns a copy so that a hook runs unlocked; a hook that called one of the setters would
// otherwise block on the mutex its own thread holds.
InstallerStreamingHooks Hooks() {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_hooks;
}
}  // namespace

bool IsStreamingStorageActive() {
    const InstallerStreamingHooks hooks = Hooks();
    return hooks.isActive ? hooks.isActive() : Vexmoor::Streaming::IsInitialized();
}

bool ClearStreamingManifestMark(const std::string& name) {
    const InstallerStreamingHooks hooks = Hooks();
    if (!IsStreamingStorageActive()) return false;
    // Without a host's hook the mark is streaming storage's own item mark.
    if (!hooks.clearMark)
        return Vexmoor::Streaming::ClearManifestMark(InstallerUtil::ToPosixPath(name).c_str());
    return hooks.clearMark(name);
}

namespace {
StreamingManifestLookup& Lookup() {
    static StreamingManifestLookup lookup;
    return lookup;
}
}  // namespace

bool FindStreamingManifestItem(const std::string& name, uint64_t* size) {
    // An empty lookup, the state before a host installs one, gives false and leaves `size`
    // untouched.
    StreamingManifestLookup lookup;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        lookup = Lookup();
    }
    return lookup && lookup(name, size);
}

void SetStreamingManifestLookup(StreamingManifestLookup lookup) {
    std::lock_guard<std::mutex> guard(g_lock);
    Lookup() = std::move(lookup);
}

void SetInstallerStreamingHooks(InstallerStreamingHooks hooks) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_hooks = std::move(hooks);
}
