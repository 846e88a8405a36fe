// What the installer asks of streaming storage: whether it is running, and
// the clearing of a manifest entry's mark before a reuse archive of that name
// is opened. The host that owns the manifest installs the mark hook.
#pragma once

#include <functional>
#include <string>

struct InstallerStreamingHooks {
    // Null: streaming storage's own running flag.
    std::function<bool()> isActive;
    // Clears the mark of the named manifest entry when it is present and marked; true when it was.
    std::function<bool(const std::string& name)> clearMark;
};

bool IsStreamingStorageActive();
// False (nothing done) while streaming storage is not running or no mark hook is installed.
bool ClearStreamingManifestMark(const std::string& name);
void SetInstallerStreamingHooks(InstallerStreamingHooks hooks);
