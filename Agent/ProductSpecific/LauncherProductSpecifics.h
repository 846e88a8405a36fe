// The product rules of the launcher client (and the products installed the
// same way) and of Lunvale: a plain application bundle from the installer
// archives, no recorded install path, no streamed installer data.
#pragma once

#include <string>

#include "Agent/AgentInstaller/Source/Base/ProductRules.h"

class KestrinProductSpecific : public BaseProductSpecific {
public:
    // "OrvalisClient.app" and the nine installer archive templates, each opened with flags 0.
    KestrinProductSpecific();

    // True; nothing is recorded.
    bool StoreInstallPath(const std::string& path) override;
    // "clnt".
    std::string GetProductTag() override;
    // Sets "CleanInstall" only.
    void SetInstallConditions() override;
    // The process-wide game data layout object of game kind 5 (the launcher's blueprints).
    Version::ComponentRegistry* GetGameDataLayout() override;
    // False: no streaming from "Installer.mfil".
    bool UsesStreamingInstallerData() override;
};

class LunvaleProductSpecific : public BaseProductSpecific {
public:
    // "lunvale.app" and the same nine archive templates.
    LunvaleProductSpecific();

    bool StoreInstallPath(const std::string& path) override;
    // "lunv".
    std::string GetProductTag() override;
    void SetInstallConditions() override;
    // Game kind 6, which has no blueprint table: a layout without blueprints.
    Version::ComponentRegistry* GetGameDataLayout() override;
    bool UsesStreamingInstallerData() override;
};
