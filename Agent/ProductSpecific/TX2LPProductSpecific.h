// The product rules of a language pack of the main game (product code "tx2_lp"): it installs into
// an existing game, whose newest build it checks before anything is written.
#pragma once

#include <string>

#include "Agent/AgentInstaller/Source/Base/ProductRules.h"

class TX2LPProductSpecific : public BaseProductSpecific {
public:
    TX2LPProductSpecific();

    // Fails (severity 3, code 100, "{LanguagePackVersionError}" with the found version) when the
    // newest installed build of the game is not of major version 1; success whenever the game, its
    // folder, its application or its version cannot be found.
    InstallerStatus Execute(PKVArchive* installerData) override;
    bool StoreInstallPath(const std::string& path) override;
    // "T2".
    std::string GetProductTag() override;
    // "Installed" when the game folder exists, "Install-Ostrane", the product's locale, and a
    // "Has_" condition for every locale component found installed.
    void SetInstallConditions() override;
    Version::ComponentRegistry* GetGameDataLayout() override;
    bool QueryProductFlag() override;
};
