/*
 * Ties a language pack to a game that is already installed. The version check and the install
 * conditions both start from the same registry key, which the product data may override, and count
 * the game as present only when its recorded folder exists. The version check also puts the
 * recorded install path into the shared installer state. The remaining answers are constants or go
 * through what the full game defines in TX2.
 */
#include "Agent/ProductSpecific/TX2LPProductSpecific.h"

#include <vector>

#include "Agent/AgentInstaller/Source/Base/InstallLocation.h"
#include "Agent/AgentInstaller/Source/Base/InstallerState.h"
#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/LocalizedFormat.h"
#include "Agent/AgentInstaller/Source/Base/SymbolTable.h"
#include "Agent/AgentInstaller/Source/Script/Conditions.h"
#include "Agent/ProductSpecific/TX2ProductSpecific.h"
#include "Packages/Version/ComponentRegistry.h"
#include "Packages/Version/FileVersion.h"
#include "Packages/Version/ProductTables.h"
#include "System/File/File.h"
#include "System/String/String.h"

namespace {

// The channel whose build folders include the test builds.
constexpr int32_t kLatestBuildChannel = 2;

// The key the game is recorded under; the product data may name another.
std::string BaseInstallPathKey() {
    if (GetInstallerProductData().Contains("BaseInstallPathRegistryKey"))
        return GetInstallerProductData().Expand("{BaseInstallPathRegistryKey}");
    return TX2::kRegistryKey;
}

// An empty path is answered with false before the file system is asked.
bool IsExistingFolder(const std::string& path) {
    return !path.empty() && Vexmoor::File::IsDirectory(InstallerUtil::ToPosixPath(path).c_str());
}

}  // namespace

TX2LPProductSpecific::TX2LPProductSpecific() {
    applicationName_ = "TX2.app";
    archives_ = TX2::InstallerArchives(true);
}

InstallerStatus TX2LPProductSpecific::Execute(PKVArchive*) {
    const std::string key = BaseInstallPathKey();
    // The machine-wide root (flags 4), as the full game's rules store the two values.
    const std::string install = InstallerUtil::ReadRegistryPathValue(key, "InstallPath", 4);
    const std::string game = InstallerUtil::ReadRegistryPathValue(key, "GamePath", 4);
    // This and the early returns below give a default status, which means success, so a game that
    // cannot be found does not stop the run here.
    if (!IsExistingFolder(game)) return {};
    // Stored only once the game folder is known to exist, and kept even if a later step returns
    // early.
    GetInstallerState().installFolder = install;

    std::string app;
    if (!Version::GetLatestGameAppPath(kLatestBuildChannel, &app)) return {};
    std::string candidate;
    Vexmoor::File::JoinPath(&candidate, InstallerUtil::ToPosixPath(install).c_str(), app.c_str());
    // The application is a bundle, that is a folder: anything at the path is the game.
    if (Vexmoor::File::Exists(candidate.c_str()) == Vexmoor::File::KindNone) return {};
    Version::FileVersion version;
    if (!Version::GetFileVersion(candidate, &version) || version[0] == 1) return {};

    char text[1024];
    Vexmoor::String::Printf(text, sizeof text, "%d.%d.%d.%d", version[0], version[1], version[2], version[3]);
    return InstallerStatus::Error(
        InstallerUtil::FormatLocalized("{LanguagePackVersionError}", std::string(text)),
        InstallerErrorCode::None());
}

bool TX2LPProductSpecific::StoreInstallPath(const std::string& path) {
    return TX2::StoreInstallPath(path);
}

std::string TX2LPProductSpecific::GetProductTag() {
    return "T2";
}

void TX2LPProductSpecific::SetInstallConditions() {
    Conditions& conditions = GetConditions();
    const std::string game =
        InstallerUtil::ReadRegistryPathValue(BaseInstallPathKey(), TX2::kGamePathValue, TX2::kRegistryFlags);
    conditions.SetSystem("Installed", IsExistingFolder(game));
    conditions.SetSystem("Install-Ostrane", true);
    // With the locale code "deDE" this sets "Install-deDE", the form of name that
    // TX2Layout::IsComponentIncluded asks for when a dataset names a locale.
    conditions.SetSystem(("Install-" + GetInstallerProductData().Expand("{ProductLocaleCode}")).c_str(),
                         true);

    Version::ComponentRegistry* layout = GetGameDataLayout();
    // Without a layout the conditions set above stay in force and only the "Has_" ones are left
    // out.
    if (!layout) return;
    layout->Refill();
    std::vector<Version::ComponentRecord> records;
    layout->CollectComponents(&records);
    // Components that equal none of the locale codes are passed over, and a component recorded
    // twice just sets its condition again.
    for (const Version::ComponentRecord& record : records)
        for (const Version::FourCC& locale : Version::LocaleCodes())
            if (record.component == locale) conditions.SetSystem(("Has_" + locale.ToString()).c_str(), true);
}

Version::ComponentRegistry* TX2LPProductSpecific::GetGameDataLayout() {
    return ProcessGameDataLayout(TX2::kGameKind);
}

bool TX2LPProductSpecific::QueryProductFlag() {
    return true;
}
