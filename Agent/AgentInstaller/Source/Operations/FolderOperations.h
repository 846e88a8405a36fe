// The operations that announce folder creations ("create_folder") and
// deletions ("delete") to the conflict journal. Both work in the conflict
// check only: the journal makes, removes or restores the objects later.
#pragma once

#include <cstdint>
#include <string>

#include "Agent/AgentInstaller/Source/Base/ConflictResolution.h"
#include "Agent/AgentInstaller/Source/Base/UninstallInfo.h"
#include "Agent/AgentInstaller/Source/Script/AttributeParser.h"
#include "Agent/AgentInstaller/Source/Script/FileOperation.h"

class CreateFolder : public FileOperation {
public:
    static InstallerStatus Create(FileOperation** out, const char** attributes);
    static const AttributeParser<CreateFolder>& Attributes();

    // A message belongs to the recursive uninstall types only.
    InstallerStatus Validate() override { return uninstall.ValidateForFolder(); }
    // Journals the target folder followed by `path`; an optional folder never holds the install back.
    InstallerStatus ConflictCheck() override;
    InstallerStatus Execute() override { return {}; }

    InstallerStatus SetPath(const char* value);
    InstallerStatus SetConflict(const char* value);
    InstallerStatus SetUninstall(const char* value);
    InstallerStatus SetOptionMessage(const char* value);
    InstallerStatus SetGrantEveryone(const char* value);
    InstallerStatus SetOptional(const char* value);

    ConflictResolution conflict;
    std::string path;
    UninstallInfo uninstall;
    // Open rights for every user only when the script asks for them.
    bool grantEveryone = false;
    bool optional = false;
};

class DeleteFile : public FileOperation {
public:
    enum Type : int32_t { kFile = 0, kFolder = 1, kRecursiveFolder = 2 };

    static InstallerStatus Create(FileOperation** out, const char** attributes);
    static const AttributeParser<DeleteFile>& Attributes();

    // A file deletion needs a path.
    InstallerStatus Validate() override;
    InstallerStatus CalculateDiskSpaceAndInstallDuration() override;
    // Journals the deletion of the target (or source) folder followed by `path`.
    InstallerStatus ConflictCheck() override;
    InstallerStatus Execute() override { return {}; }

    InstallerStatus SetType(const char* value);
    InstallerStatus SetPath(const char* value);
    InstallerStatus SetWarning(const char* value);
    InstallerStatus SetOptional(const char* value);
    InstallerStatus SetUseSourcePath(const char* value);

    std::string path;
    InstallerStatus warning;
    bool optional = false;
    bool useSourcePath = false;
    int32_t type = kFile;
};
