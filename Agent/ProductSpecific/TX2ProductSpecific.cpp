#include "Agent/ProductSpecific/TX2ProductSpecific.h"

#include "Agent/AgentInstaller/Source/Base/InstallLocation.h"
#include "Agent/AgentInstaller/Source/Base/InstallerState.h"
#include "Agent/AgentInstaller/Source/Base/ProductTypeCode.h"
#include "Agent/AgentInstaller/Source/Base/SymbolTable.h"
#include "Agent/AgentInstaller/Source/Script/Conditions.h"
#include "Agent/ProductSpecific/TX2Layout.h"
#include "System/Prefs/Registry.h"

namespace TX2 {

bool StoreInstallPath(const std::string& path) {
    if (!Vexmoor::Registry::SetAliasPath(kRegistryKey, kInstallPathValue, kRegistryFlags, path.c_str()))
        return false;
    Vexmoor::Registry::Flush();
    return true;
}

std::vector<InstallerArchiveTemplate> InstallerArchives(bool languagePack) {
    std::vector<InstallerArchiveTemplate> archives;
    for (const char* path : {"{BootstrapEXE}", "{Bundle}Internal.pkv", "{BootstrapPath}Internal.pkv",
                             "{BootstrapPath}Installer UI.pkv", "{BootstrapPath}Installer UI 1.pkv",
                             "{BootstrapPath}Installer Tome.pkv", "{BootstrapPath}Installer Tome 1.pkv"})
        archives.push_back({path, 0});
    if (languagePack) archives.pop_back();
    return archives;
}

}  // namespace TX2

namespace {

// The registry key and value of the game's recorded folder, "key/value" in one text; the product
// definitions, then the product data may name another.
std::string OriginalInstallPathKey() {
    constexpr const char kName[] = "OriginalInstallPathRegistryKey";
    constexpr const char kSymbol[] = "{OriginalInstallPathRegistryKey}";
    if (GetInstallerProductDefs().Contains(kName)) return GetInstallerProductDefs().Expand(kSymbol);
    if (GetInstallerProductData().Contains(kName)) return GetInstallerProductData().Expand(kSymbol);
    return std::string(TX2::kRegistryKey) + "/" + TX2::kInstallPathValue;
}

void Set(const std::string& name, bool on) {
    GetConditions().SetSystem(name.c_str(), on);
}

}  // namespace

TX2ProductSpecific::TX2ProductSpecific() {
    applicationName_ = "TX2.app";
    archives_ = TX2::InstallerArchives(false);
}

bool TX2ProductSpecific::IsComponentIncluded(const std::vector<std::string>& datasets) {
    return TX2Layout::IsComponentIncluded(datasets);
}

bool TX2ProductSpecific::StoreInstallPath(const std::string& path) {
    return TX2::StoreInstallPath(path);
}

std::string TX2ProductSpecific::GetApplicationName() {
    return "Tharvex II.app";
}

std::string TX2ProductSpecific::GetProductTag() {
    return "T2";
}

void TX2ProductSpecific::SetInstallConditions() {
    std::string root = InstallerUtil::ReadRegistryPath(OriginalInstallPathKey(), TX2::kRegistryFlags);
    if (root.empty() && GetSymbols().Contains("OriginalInstallPath"))
        root = GetSymbols().Expand("{OriginalInstallPath}");
    const std::string code = GetProductTypeCode();

    Set("Installed", TX2Layout::IsBoxLevelInstalled(code, root));
    Set("Multi-Installed", true);
    Set("Install-Ostrane", true);
    Set("Install-Kyvel", !TX2Layout::IsCampaignInstalled(TX2Layout::BoxLevel::Kyvel, root));
    Set("Install-Quor", !TX2Layout::IsCampaignInstalled(TX2Layout::BoxLevel::Quor, root));
    Set("SlimInstall", false);
    const bool upgrade = TX2Layout::IsCoreDataPresent(root);
    Set("UpgradeInstall", upgrade);
    Set("CleanInstall", !upgrade);

    const std::vector<std::string>& locales = GetInstallerState().installLocales;
    if (locales.empty()) {
        Set("Install-" + GetInstallerProductData().Expand("{ProductLocaleCode}"), true);
        return;
    }
    for (const std::string& locale : locales) Set("Install-" + locale, true);
}

int32_t TX2ProductSpecific::AdjustConflictResolution(int32_t resolution, const std::string& path) {
    if (path.find(".app") != std::string::npos || path.find("Support") != std::string::npos)
        return resolution;
    return resolution == 2 ? 3 : resolution;
}

Version::ComponentRegistry* TX2ProductSpecific::GetGameDataLayout() {
    return ProcessGameDataLayout(TX2::kGameKind);
}

bool TX2ProductSpecific::QueryProductFlag() {
    return true;
}
