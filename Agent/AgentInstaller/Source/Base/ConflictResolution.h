// What to do when a file or folder to be written already exists: the
// "conflict" attribute of the operations that write, as a strategy and an
// optional message ("replace", "warn/{SomeMessage}").
#pragma once

#include <cstdint>
#include <string>

#include "Agent/AgentInstaller/Source/Base/InstallerStatus.h"

class ConflictResolution {
public:
    enum Strategy : uint32_t { kWarn = 0, kAlreadyInstalled = 1, kReplace = 2, kOverlayFolders = 3 };

    // "strategy/message"; an unknown strategy stores warn, keeps the message and is an error.
    static InstallerStatus Parse(ConflictResolution* record, const char* text);
    InstallerStatus Parse(const char* text) { return Parse(this, text); }

    // The decision for an existing file, tested in this order: already
    // installed, folder overlay, read-only file, replace, warn.
    InstallerStatus ReplaceFile(const std::string& path, bool readOnly) const;

    uint32_t strategy = kWarn;
    std::string message;
};
