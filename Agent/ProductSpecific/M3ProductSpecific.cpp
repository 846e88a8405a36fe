/*
 * Supplies the third game's answers for a full install. The constructor fills the application name
 * and the archive list once, and the remaining methods act on process-wide state: the registry,
 * the script conditions and the shared game data layout.
 */
#include "Agent/ProductSpecific/M3ProductSpecific.h"

#include "Agent/AgentInstaller/Source/Script/Conditions.h"
#include "System/Prefs/Registry.h"

namespace {

constexpr int32_t kThirdGameKind = 4;
constexpr uint32_t kInstallPathFlags = 4;

}  // namespace

M3ProductSpecific::M3ProductSpecific() {
    applicationName_ = "Morrik III.app";
    for (const char* path : {"{BootstrapEXE}", "{Bundle}Internal.pkv", "{BootstrapPath}Internal.pkv",
                             "{BootstrapPath}Installer UI.pkv", "{BootstrapPath}Installer UI 1.pkv",
                             "{BootstrapPath}Installer Tome.pkv", "{BootstrapPath}Installer Tome.pkve",
                             "{BootstrapPath}Installer Tome 1.pkv", "{BootstrapPath}Installer Tome 1.pkve"})
        archives_.push_back({path, 0});
}

bool M3ProductSpecific::StoreInstallPath(const std::string& path) {
    // The flush comes only after success; otherwise it would also write out values that other code
    // has set but not yet flushed.
    if (!Vexmoor::Registry::SetAliasPath("Morrik III", "InstallPath", kInstallPathFlags, path.c_str()))
        return false;
    Vexmoor::Registry::Flush();
    return true;
}

std::string M3ProductSpecific::GetProductTag() {
    return "M3";
}

void M3ProductSpecific::SetInstallConditions() {
    GetConditions().SetSystem("CleanInstall", true);
}

Version::ComponentRegistry* M3ProductSpecific::GetGameDataLayout() {
    // Kind 4 takes effect only if no layout exists yet; otherwise the existing one is returned.
    return ProcessGameDataLayout(kThirdGameKind);
}
