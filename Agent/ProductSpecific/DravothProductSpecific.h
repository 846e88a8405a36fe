// The product rules of the online role-playing game's installs: the game itself, its upgrades and
// migrations (product codes "drv", "drvt", "drvb" and "drv_migpatch") and its language packs
// ("drv_lp"). Both tell the installer where the game is recorded, which conditions hold on this
// machine (install type, box levels, locales, cinematics) and whether an existing installation
// suits the package.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Agent/AgentInstaller/Source/Base/ProductRules.h"
#include "Agent/AgentInstaller/Source/Engine/ProductKinds.h"

namespace DRV {

inline constexpr const char kApplicationName[] = "Dravoth Realms.app";
inline constexpr const char kRegistryKey[] = "Dravoth Realms";
inline constexpr const char kInstallPathValue[] = "InstallPath";
inline constexpr const char kGamePathValue[] = "GamePath";
inline constexpr const char kLauncherName[] = "Dravoth Realms Launcher.app";
inline constexpr uint32_t kRegistryFlags = 4;
inline constexpr int32_t kGameKind = 1;
inline constexpr int kDiscCount = 15;

// Stores the path as "InstallPath" and, when that succeeded, the launcher in it as "GamePath"
// under "Dravoth Realms", then writes the registry back. A failed store writes nothing.
bool StoreInstallPath(const std::string& path);
// The volume names of the install discs, "Dravoth Realms Disc 1" to "... Disc 15".
std::vector<std::string> DiscNames();
// The folder "{BaseInstallRegistryKey}" of the product data records, cut at the game's bundle,
// with a trailing back slash; empty when nothing is recorded.
std::string RecordedInstallFolder();

}  // namespace DRV

class DRVProductSpecific : public BaseProductSpecific {
public:
    DRVProductSpecific();

    // Fails when the installed game is of a later generation ("DRVTooNew") or, with
    // "TargetVersion", not older than the target; else the existing-installation check.
    InstallerStatus Execute(PKVArchive* installerData) override;
    bool IsComponentIncluded(const std::vector<std::string>& datasets) override;
    bool StoreInstallPath(const std::string& path) override;
    // "DRV".
    std::string GetProductTag() override;
    // Upgrade, slim or clean install, the installed box levels, locales and cinematics.
    void SetInstallConditions() override;
    Version::ComponentRegistry* GetGameDataLayout() override;
};

class DRVLPProductSpecific : public BaseProductSpecific {
public:
    DRVLPProductSpecific();

    // Fails when no game is recorded or the pack's locale archive is already there; else the
    // existing-installation check.
    InstallerStatus Execute(PKVArchive* installerData) override;
    bool IsComponentIncluded(const std::vector<std::string>& datasets) override;
    bool StoreInstallPath(const std::string& path) override;
    // "DRV".
    std::string GetProductTag() override;
    // The recorded game's box levels, its existing locale and cinematics, and the pack's locale.
    void SetInstallConditions() override;
    Version::ComponentRegistry* GetGameDataLayout() override;
};

// Product kinds 0 and 9 (the game and its migration package) and 10 (the language pack); null for
// any other kind.
std::unique_ptr<BaseProductSpecific> MakeDRVProductSpecifics(ProductKind kind);
