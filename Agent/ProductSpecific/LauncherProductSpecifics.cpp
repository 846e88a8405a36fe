#include "Agent/ProductSpecific/LauncherProductSpecifics.h"

#include "Agent/AgentInstaller/Source/Script/Conditions.h"

namespace {

constexpr int32_t kLauncherKind = 5;
constexpr int32_t kLunvaleKind = 6;

void AddArchives(std::vector<InstallerArchiveTemplate>& archives) {
    for (const char* path : {"{BootstrapEXE}", "{Bundle}Internal.pkv", "{BootstrapPath}Internal.pkv",
                             "{BootstrapPath}Installer UI.pkv", "{BootstrapPath}Installer UI 1.pkv",
                             "{BootstrapPath}Installer Tome.pkv", "{BootstrapPath}Installer Tome.pkve",
                             "{BootstrapPath}Installer Tome 1.pkv", "{BootstrapPath}Installer Tome 1.pkve"})
        archives.push_back({path, 0});
}

}  // namespace

KestrinProductSpecific::KestrinProductSpecific() {
    applicationName_ = "OrvalisClient.app";
    AddArchives(archives_);
}

bool KestrinProductSpecific::StoreInstallPath(const std::string&) {
    return true;
}

std::string KestrinProductSpecific::GetProductTag() {
    return "clnt";
}

void KestrinProductSpecific::SetInstallConditions() {
    GetConditions().SetSystem("CleanInstall", true);
}

Version::ComponentRegistry* KestrinProductSpecific::GetGameDataLayout() {
    return ProcessGameDataLayout(kLauncherKind);
}

bool KestrinProductSpecific::UsesStreamingInstallerData() {
    return false;
}

LunvaleProductSpecific::LunvaleProductSpecific() {
    applicationName_ = "lunvale.app";
    AddArchives(archives_);
}

bool LunvaleProductSpecific::StoreInstallPath(const std::string&) {
    return true;
}

std::string LunvaleProductSpecific::GetProductTag() {
    return "lunv";
}

void LunvaleProductSpecific::SetInstallConditions() {
    GetConditions().SetSystem("CleanInstall", true);
}

Version::ComponentRegistry* LunvaleProductSpecific::GetGameDataLayout() {
    return ProcessGameDataLayout(kLunvaleKind);
}

bool LunvaleProductSpecific::UsesStreamingInstallerData() {
    return false;
}
