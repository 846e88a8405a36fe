// The operations that store ("registry_key") and clear ("remove_registry_key")
// one value of the registry emulation. Both act in postflight, after the
// journal's commit, so a stored path names the file's final place. A stored
// value queues its own removal among the pending uninstall lines.
#pragma once

#include <cstdint>
#include <string>

#include "Agent/AgentInstaller/Source/Script/AttributeParser.h"
#include "Agent/AgentInstaller/Source/Script/FileOperation.h"

class CreateRegistryKey : public FileOperation {
public:
    enum Type : int32_t { kUnset = 0, kString = 1, kDword = 2, kTargetPath = 3, kTargetAlias = 4 };

    static InstallerStatus Create(FileOperation** out, const char** attributes);
    static const AttributeParser<CreateRegistryKey>& Attributes();

    // The checks, then the "remove_registry_key" line appended to the pending uninstall lines.
    InstallerStatus Validate() override;
    InstallerStatus CalculateDiskSpaceAndInstallDuration() override;
    InstallerStatus Execute() override { return {}; }
    // Stores the value; a failed store is a warning.
    InstallerStatus Postflight() override;

    InstallerStatus SetKeyName(const char* value);
    InstallerStatus SetValueName(const char* value);
    // "user" 1, "orvalis" 2, "machine" 4, matched exactly; the raw value, not expanded.
    InstallerStatus SetRegistryDestination(const char* value);
    InstallerStatus SetString(const char* value);
    InstallerStatus SetDword(const char* value);
    InstallerStatus SetTargetPath(const char* value);
    InstallerStatus SetTargetAlias(const char* value);

    std::string keyName;
    std::string valueName;
    uint32_t flags = 0;
    std::string data;
    int32_t dwordValue = 0;
    int32_t type = kUnset;
};

class RemoveRegistryKey : public FileOperation {
public:
    static InstallerStatus Create(FileOperation** out, const char** attributes);
    static const AttributeParser<RemoveRegistryKey>& Attributes();

    InstallerStatus Validate() override;
    InstallerStatus Execute() override { return {}; }
    // Clears the value; a failed removal is a warning unless optional.
    InstallerStatus Postflight() override;

    InstallerStatus SetKey(const char* value);
    InstallerStatus SetValue(const char* value);
    InstallerStatus SetFlags(const char* value);
    InstallerStatus SetOptional(const char* value);

    std::string keyName;
    std::string valueName;
    int32_t flags = 0;
    bool optional = false;
};

// The refusal of a key path whose first component names no preference file of its folder;
// ok for a storable one. `step` names the operation in the message.
InstallerStatus CheckRegistryKeyPath(const std::string& keyName, const char* step);
