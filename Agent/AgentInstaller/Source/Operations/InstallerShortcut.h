// The installer engine's shortcut maker: a shortcut is a desktop entry at the
// link path that opens the target. It never fails an install: every problem
// is a warning.
#pragma once

#include <string>

#include "Agent/AgentInstaller/Source/Base/InstallerStatus.h"

// Replaces any file at `link` by a desktop entry for `target` (both in either path form): a note
// "{CreatedShortcut%s}"; a folder at the link, or an entry that cannot be written: a warning.
InstallerStatus InstallerCreateShortcut(const std::string& target, const std::string& link);

namespace Installer {
// The engine's name for the same maker.
inline InstallerStatus CreateShortcut(const std::string& target, const std::string& link) {
    return InstallerCreateShortcut(target, link);
}
}  // namespace Installer
