// The install-relative paths that patch lists and options name. A patch
// archive is outside data: every path it names is brought to one form and
// refused when it is absolute or leaves the install folder.
#pragma once

#include <string>
#include <string_view>

#include "Agent/AgentInstaller/Source/Base/InstallerStatus.h"

// The path in slash form without "." and empty components, ".." folded into the folder before
// it; false for an absolute path (a leading separator or a drive "X:") and for one that goes
// above the install folder.
bool NormaliseInstallRelativePath(std::string_view path, std::string& normalised);

// The error for a refused path: names the list, its line number (from 1) and the path.
InstallerStatus RefusedPathError(const char* listName, int lineNumber, std::string_view path);

// True when the text has bytes no text list holds (NUL and other control bytes but tab, CR, LF).
bool LooksBinary(std::string_view text);
InstallerStatus BinaryListError(const char* listName);
