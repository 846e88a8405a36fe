// The product rules of one installer run. The installer asks this object,
// through its virtual operations, every question whose answer depends on the
// product; the base answers for a plain full install, and each product's class
// (Agent/ProductSpecific/) replaces what differs. The operations stand in the
// order the product classes know them by.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Agent/AgentInstaller/Source/Base/ConflictResolution.h"
#include "Agent/AgentInstaller/Source/Base/InstallerStatus.h"

class PKVArchive;

namespace Version {
class ComponentRegistry;
}

// An installer archive to search: a path template in braces of the main symbol table, and the
// flags it is opened with.
struct InstallerArchiveTemplate {
    std::string path;
    int32_t openFlags = 0;
};

class BaseProductSpecific {
public:
    BaseProductSpecific() = default;
    // Deletes the game data layout object when this instance made one.
    virtual ~BaseProductSpecific();
    BaseProductSpecific(const BaseProductSpecific&) = delete;
    BaseProductSpecific& operator=(const BaseProductSpecific&) = delete;

    // The product's own main step after set-up; the base does nothing.
    virtual InstallerStatus Execute(PKVArchive* installerData);
    // Whether the elements inside the open "dataset" elements (outermost first) are read.
    virtual bool IsComponentIncluded(const std::vector<std::string>& datasets);
    // Records the install folder the user located; the base stores nothing and answers true.
    virtual bool StoreInstallPath(const std::string& path);
    // The application bundle's name (joined to folders to find an install).
    virtual std::string GetApplicationName();
    // A short product tag; empty in the base.
    virtual std::string GetProductTag();
    // Adds the product's own conditions after the system ones; the base adds none.
    virtual void SetInstallConditions();
    // The folder "Uninstall.xml" and "Uninstall.exe" go to; empty in the base.
    virtual std::string GetInstallFolder();
    // The conflict resolution to apply to a path; the base keeps the script's.
    virtual int32_t AdjustConflictResolution(int32_t resolution, const std::string& path);
    // Where the product is installed: see ProductRules.cpp. Errors are severity 3, code 100.
    virtual InstallerStatus LocateInstalledProduct(std::string& folder, std::string& extra, bool required);
    // The product's installed components by game kind; the base has none.
    virtual Version::ComponentRegistry* GetGameDataLayout();
    // The same registry as the streaming-manifest operation asks for it.
    Version::ComponentRegistry* GetComponentRegistry() { return GetGameDataLayout(); }
    // Properties no installer operation reads, kept with their values.
    virtual bool QueryProductFlag();
    virtual int32_t QueryProductNumber();
    virtual bool IsStreamingInstall();
    // Whether the installer data is streamed from "Installer.mfil".
    virtual bool UsesStreamingInstallerData();
    // Whether the system requirement check is passed over.
    virtual bool SkipsSystemCheck();
    virtual bool QueryPatcherFlag();
    // Called once per run before the install thread starts; the answer is not used.
    virtual bool FinishInstall();
    // The install log's title: "{DisplayProductName}" of the product data.
    virtual std::string GetDisplayName();
    // Whether "ProductDefs.xml" is read into the product definitions.
    virtual bool LoadsProductDefinitions();
    // The product's virtual-store registry key; none in the base.
    virtual const char* GetVirtualStoreKey();

    // The strategy the journal applies to an existing folder's contents; the
    // base keeps the resolution's own (through AdjustConflictResolution).
    virtual uint32_t AdjustConflictStrategy(const ConflictResolution& resolution, const std::string& path) {
        return uint32_t(AdjustConflictResolution(int32_t(resolution.strategy), path));
    }

    // The installer archives in search order, and the volume names of the install discs.
    const std::vector<InstallerArchiveTemplate>& GetInstallerArchives() const { return archives_; }
    const std::vector<std::string>& GetDiscNames() const { return discNames_; }

    // The installer's halt request, unless halting is suppressed.
    static void RequestHalt();
    static bool IsHaltRequested();

protected:
    // The process-wide game data layout object, made on the first request with the game kind;
    // later requests return it whatever kind they name.
    Version::ComponentRegistry* ProcessGameDataLayout(int32_t gameKind);

    std::vector<InstallerArchiveTemplate> archives_;
    std::vector<std::string> discNames_;
    std::string applicationName_;

private:
    bool madeLayout_ = false;
};

// The product specifics of the current run, or null between runs.
BaseProductSpecific* GetProductSpecifics();
void SetProductSpecifics(std::unique_ptr<BaseProductSpecific> specifics);
