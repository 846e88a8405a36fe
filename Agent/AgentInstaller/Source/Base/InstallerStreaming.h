// What the installer asks of streaming storage: whether it is running, and
// the clearing of a manifest entry's mark before a reuse archive of that name
// is opened. The host that owns the manifest installs the mark hook.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct InstallerStreamingHooks {
    // Null: streaming storage's own running flag.
    std::function<bool()> isActive;
    // Clears the mark of the named manifest entry when it is present and marked; true when it was.
    std::function<bool(const std::string& name)> clearMark;
};

bool IsStreamingStorageActive();
// False (nothing done) while streaming storage is not running; without a host's hook, streaming
// storage's own mark of the manifest item of that path is cleared.
bool ClearStreamingManifestMark(const std::string& name);
// Looks the name up among the streaming manifest's enabled file items, then the disabled ones;
// true and the item's size when found. False while no lookup is installed.
using StreamingManifestLookup = std::function<bool(const std::string& name, uint64_t* size)>;
bool FindStreamingManifestItem(const std::string& name, uint64_t* size);
// Installed by the host that owns the manifest; empty removes it.
void SetStreamingManifestLookup(StreamingManifestLookup lookup);
void SetInstallerStreamingHooks(InstallerStreamingHooks hooks);
