// What an uninstall is to do with a file or folder an operation creates: an
// uninstall type (the "uninstall" attribute) and an optional message
// ("option_message"), checked in validation and written into the uninstall data.
#pragma once

#include <cstdint>
#include <string>

#include "Agent/AgentInstaller/Source/Base/InstallerStatus.h"

class UninstallInfo {
public:
    enum Type : int32_t { kNormal = 0, kSkip = 1, kDefer = 2, kRecursive = 3, kForceRecursive = 4 };

    // Looks the text up exactly ("normal", "skip", "defer", "recursive",
    // "force_recursive"); an unknown text stores normal and is an error.
    static InstallerStatus SetUninstallType(int32_t* type, const char* text);
    InstallerStatus SetType(const char* text) { return SetUninstallType(&type, text); }

    // Recursive types and messages belong to folders.
    InstallerStatus ValidateForFile() const;
    // A message needs a recursive type.
    InstallerStatus ValidateForFolder() const;
    // Skipped objects are left out of the uninstall data.
    bool IsRecorded() const { return type != kSkip; }
    // The attribute part of the object's line in the uninstall data.
    std::string ToAttributeText() const;

    int32_t type = kNormal;
    std::string message;
};
