// The product rules of the third game: its application bundle, the installer
// archives it is installed from, where the chosen install folder is recorded,
// its tag, its condition and its game data layout.
#pragma once

#include <string>

#include "Agent/AgentInstaller/Source/Base/ProductRules.h"

class M3ProductSpecific : public BaseProductSpecific {
public:
    // "Morrik III.app" and the nine installer archive templates, each opened with flags 0.
    M3ProductSpecific();

    // Stores the path as the alias value "InstallPath" under the registry key "Morrik III" (flags 4)
    // and, when that succeeded, writes the registry back to its files. False when no alias can be
    // made of the path; nothing is written then.
    bool StoreInstallPath(const std::string& path) override;
    // "M3".
    std::string GetProductTag() override;
    // Sets "CleanInstall".
    void SetInstallConditions() override;
    // The process-wide game data layout object of game kind 4.
    Version::ComponentRegistry* GetGameDataLayout() override;
};
