// The product rules of the main game's full installs (product codes "t2", "t2t" and "t2b"): where
// the game is recorded, the conditions of its box levels and locales, the dataset filter of its
// install scripts and its game data layout.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Agent/AgentInstaller/Source/Base/ProductRules.h"

namespace TX2 {

inline constexpr const char kRegistryKey[] = "Tharvex II Retail";
inline constexpr const char kInstallPathValue[] = "InstallPath";
inline constexpr const char kGamePathValue[] = "GamePath";
inline constexpr uint32_t kRegistryFlags = 4;
inline constexpr int32_t kGameKind = 2;

// Stores the path as the alias value "InstallPath" under "Tharvex II Retail" and, when that
// succeeded, writes the registry back to its files. A failed store writes nothing.
bool StoreInstallPath(const std::string& path);
// The main game's installer archives in search order; the language pack leaves out the last.
std::vector<InstallerArchiveTemplate> InstallerArchives(bool languagePack);

}  // namespace TX2

class TX2ProductSpecific : public BaseProductSpecific {
public:
    TX2ProductSpecific();

    // The box-level and locale filter of the game's install scripts.
    bool IsComponentIncluded(const std::vector<std::string>& datasets) override;
    bool StoreInstallPath(const std::string& path) override;
    // "Tharvex II.app".
    std::string GetApplicationName() override;
    // "T2".
    std::string GetProductTag() override;
    // "Installed", the box levels, upgrade or clean install, and a condition per install locale,
    // all for the folder the game is recorded at.
    void SetInstallConditions() override;
    // Resolution 2 becomes 3 except for the application bundles and the "Support" files.
    int32_t AdjustConflictResolution(int32_t resolution, const std::string& path) override;
    Version::ComponentRegistry* GetGameDataLayout() override;
    bool QueryProductFlag() override;
};
