// The entry an installed product has in the system's list of removable
// programs: "add_remove_programs" creates it, "update_add_remove_programs_version"
// changes its version, "rename_add_remove_programs_entry" keeps its names. The
// list belongs to the host; here its services accept every request and change
// nothing, so what reaches the disk is the entry's line in the uninstall file.
#pragma once

#include <functional>
#include <string>

#include "Agent/AgentInstaller/Source/Script/AttributeParser.h"
#include "Agent/AgentInstaller/Source/Script/FileOperation.h"

// The texts of a removable-programs entry as the host's create service takes them.
struct UninstallEntryTexts {
    std::string product;
    std::string uninstallerPath;
    std::string iconPath;
    std::string targetFolder;
    std::string displayedVersion;
    std::string comment;
    std::string contact;
    std::string helpLink;
    std::string support;
};

// The host's entry services; on this platform both do nothing and answer ok.
InstallerStatus CreateUninstallEntry(const UninstallEntryTexts& entry);
InstallerStatus UpdateUninstallEntryVersion(const std::string& version, const std::string& product);

// Observers of the two services, for tests; empty functions restore the plain services.
struct UninstallEntryObservers {
    std::function<void(const UninstallEntryTexts&)> created;
    std::function<void(const std::string& version, const std::string& product)> versionUpdated;
};
void SetUninstallEntryObserversForTesting(UninstallEntryObservers observers);

class CreateAddRemoveProgramsEntry : public FileOperation {
public:
    static InstallerStatus Create(FileOperation** out, const char** attributes);
    static const AttributeParser<CreateAddRemoveProgramsEntry>& Attributes();

    // Product, icon path and uninstaller path are required, in that order; a valid entry queues
    // its "uninstall_add_remove_programs" line.
    InstallerStatus Validate() override;
    InstallerStatus CalculateDiskSpaceAndInstallDuration() override;
    InstallerStatus Execute() override { return {}; }
    // Hands the entry to the host's create service.
    InstallerStatus Postflight() override;

    InstallerStatus SetProduct(const char* value);
    InstallerStatus SetIconPath(const char* value);
    InstallerStatus SetUninstallerPath(const char* value);
    InstallerStatus SetComment(const char* value);
    InstallerStatus SetContact(const char* value);
    InstallerStatus SetHelpLink(const char* value);
    InstallerStatus SetSupport(const char* value);

    std::string product;
    std::string iconPath;
    std::string uninstallerPath;
    std::string comment;
    std::string contact;
    std::string helpLink;
    std::string support;
};

class UpdateAddRemoveProgramsVersion : public FileOperation {
public:
    static InstallerStatus Create(FileOperation** out, const char** attributes);
    static const AttributeParser<UpdateAddRemoveProgramsVersion>& Attributes();

    InstallerStatus Validate() override { return {}; }
    InstallerStatus Execute() override { return {}; }
    // Hands version and product to the host's update service.
    InstallerStatus Postflight() override;

    InstallerStatus SetVersion(const char* value);
    InstallerStatus SetProduct(const char* value);

    std::string version;
    std::string product;
};

// Keeps its names and changes nothing on this platform.
class RenameAddRemoveProgramsEntry : public FileOperation {
public:
    static InstallerStatus Create(FileOperation** out, const char** attributes);
    static const AttributeParser<RenameAddRemoveProgramsEntry>& Attributes();

    InstallerStatus Validate() override { return {}; }
    InstallerStatus Execute() override { return {}; }
    InstallerStatus Postflight() override { return {}; }

    InstallerStatus SetProduct(const char* value);
    InstallerStatus SetBadProduct(const char* value);

    std::string product;
    std::string badProduct;
};
