#include "Agent/ProductSpecific/PatchOptions.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Agent/AgentInstaller/Source/Base/InstallerFile.h"
#include "Agent/AgentInstaller/Source/Base/InstallerLog.h"
#include "Agent/AgentInstaller/Source/Base/InstallerParameters.h"
#include "Agent/AgentInstaller/Source/Base/InstallerState.h"
#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/LineReader.h"
#include "Agent/AgentInstaller/Source/Base/PKVFile.h"
#include "Agent/AgentInstaller/Source/Base/SymbolTable.h"
#include "Agent/AgentInstaller/Source/Script/Conditions.h"
#include "Agent/ProductSpecific/PatchPaths.h"
#include "Agent/ProductSpecific/PatcherSpecific.h"
#include "Agent/ProductSpecific/VersionChecks.h"

PatchOptions::PatchOptions() : shortcutName(GetInstallerProductData().Expand("{StartMenuShortcutName}")) {}

namespace {

constexpr int kDiskOptionsParameter = 10;
constexpr int kRaiseIndexParameter = 9;

enum class Option {
    PatchIndex,
    FileVersionLessThan,
    FileVersionEqualTo,
    FileVersionNotEqualTo,
    ProductVersionLessThan,
    ProductVersionEqualTo,
    ProductVersionNotEqualTo,
    SetLauncher,
    Language,
    Test,
    ComponentPatch,
    Universal,
    TargetVersion,
    PatchVersion,
    ClosedBetaHack,
    IgnoreBackupPkv,
    FixFonts,
    Component,
    ComponentVersionLessThan,
    ComponentVersionEqualTo,
    ComponentVersionNotEqualTo,
    ToolsPatch,
    Repairlist,
    ProductCode,
    DestBaseBuildNumber,
    DRVPatchIndex,
    SourceBaseBuildNumber,
    SourceVersion,
    StandaloneBundle,
    AllowPatchSplitting,
    DontRestartLauncher,
    PatchType,
    ManifestFile,
    StandalonePatch,
    FileVersionGreaterThanEqual,
    MigrationPatch,
};

const std::unordered_map<std::string_view, Option>& OptionTable() {
    static const std::unordered_map<std::string_view, Option> table = {
        {"PatchIndex", Option::PatchIndex},
        {"FileVersionLessThan", Option::FileVersionLessThan},
        {"FileVersionEqualTo", Option::FileVersionEqualTo},
        {"FileVersionNotEqualTo", Option::FileVersionNotEqualTo},
        {"ProductVersionLessThan", Option::ProductVersionLessThan},
        {"ProductVersionEqualTo", Option::ProductVersionEqualTo},
        {"ProductVersionNotEqualTo", Option::ProductVersionNotEqualTo},
        {"SetLauncher", Option::SetLauncher},
        {"Language", Option::Language},
        {"Test", Option::Test},
        {"ComponentPatch", Option::ComponentPatch},
        {"Universal", Option::Universal},
        {"TargetVersion", Option::TargetVersion},
        {"PatchVersion", Option::PatchVersion},
        {"ClosedBetaHack", Option::ClosedBetaHack},
        {"IgnoreBackupPkv", Option::IgnoreBackupPkv},
        {"FixFonts", Option::FixFonts},
        {"Component", Option::Component},
        {"ComponentVersionLessThan", Option::ComponentVersionLessThan},
        {"ComponentVersionEqualTo", Option::ComponentVersionEqualTo},
        {"ComponentVersionNotEqualTo", Option::ComponentVersionNotEqualTo},
        {"ToolsPatch", Option::ToolsPatch},
        {"Repairlist", Option::Repairlist},
        {"ProductCode", Option::ProductCode},
        {"DestBaseBuildNumber", Option::DestBaseBuildNumber},
        {"DRVPatchIndex", Option::DRVPatchIndex},
        {"SourceBaseBuildNumber", Option::SourceBaseBuildNumber},
        {"SourceVersion", Option::SourceVersion},
        {"StandaloneBundle", Option::StandaloneBundle},
        {"AllowPatchSplitting", Option::AllowPatchSplitting},
        {"DontRestartLauncher", Option::DontRestartLauncher},
        {"PatchType", Option::PatchType},
        {"ManifestFile", Option::ManifestFile},
        {"StandalonePatch", Option::StandalonePatch},
        {"FileVersionGreaterThanEqual", Option::FileVersionGreaterThanEqual},
        {"MigrationPatch", Option::MigrationPatch},
    };
    return table;
}

bool IsOrvlComponent(const std::string& component) {
    return component == "orvl-bin" || component == "orvl-base";
}

bool HasRemotePrefix(const std::string& value) {
    return strncasecmp(value.c_str(), "http://", 7) == 0 || strncasecmp(value.c_str(), "https://", 8) == 0;
}

}  // namespace

InstallerStatus PatcherSpecific::ReadPatchOptions(const std::string& installFolder, uint64_t patchArchive,
                                                  PatchOptions& options, const char* optionsFileName) {
    toolsPatch = false;
    InstallerStatus status;

    std::vector<uint8_t> bytes;
    const char* diskFile = GetInstallerParameter(kDiskOptionsParameter);
    const std::string fileName = diskFile && *diskFile ? std::string(diskFile) : std::string(optionsFileName);
    if (diskFile && *diskFile)
        status.MergeIfWorse(InstallerFile::ReadWholeFile(diskFile, bytes));
    else
        status.MergeIfWorse(LoadPKVFile(optionsFileName, patchArchive, bytes));
    if (status.Severity() >= kSeverityError) return status;
    if (LooksBinary(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())))
        return BinaryListError(fileName.c_str());

    LineReader reader;
    reader.Open(bytes.data(), uint32_t(bytes.size()));
    const bool streaming = IsStreamingInstall();
    int lineNumber = 0;
    while (!reader.AtEnd()) {
        ++lineNumber;
        const std::string key = reader.ReadWord();
        const std::string value = reader.ReadLine();
        const auto found = OptionTable().find(key);
        if (found == OptionTable().end()) continue;

        // A "LessThan" check only decides whether a migration applies.
        auto migrationTest = [&](VersionReader versionReader) {
            if (streaming) return;
            const InstallerStatus check =
                CompareVersion(*this, installFolder, value.c_str(), versionReader, VersionLessThan);
            if (migrationMode == 0 || standalonePatch) return;
            if (check.Severity() > kSeverityNote)
                migrationMode = 0;
            else
                status.MergeIfWorse(check);
        };
        auto versionCheck = [&](VersionReader versionReader, VersionRule rule, bool always) {
            if (streaming && !always) return;
            status.MergeIfWorse(CompareVersion(*this, installFolder, value.c_str(), versionReader, rule));
        };

        switch (found->second) {
            case Option::PatchIndex:
            case Option::DRVPatchIndex: {
                const int32_t index = int32_t(std::strtol(value.c_str(), nullptr, 10));
                if (index <= 1 || index > GetPatchArchiveCount())
                    return InstallerStatus::Error(InstallerUtil::FormatString(
                        "Invalid PatchIndex \"%d\". {ContactTechSupport}", index));
                options.patchIndex = index - 1;
                break;
            }
            case Option::FileVersionLessThan:
                migrationTest(ReadFileVersionParts);
                break;
            case Option::ProductVersionLessThan:
                migrationTest(ReadBundleVersionParts);
                break;
            case Option::FileVersionEqualTo:
                versionCheck(ReadFileVersionParts, VersionEqualTo, false);
                break;
            case Option::FileVersionNotEqualTo:
                versionCheck(ReadFileVersionParts, VersionNotEqualTo, false);
                break;
            case Option::ProductVersionEqualTo:
                versionCheck(ReadBundleVersionParts, VersionEqualTo, false);
                break;
            case Option::ProductVersionNotEqualTo:
                versionCheck(ReadBundleVersionParts, VersionNotEqualTo, false);
                break;
            case Option::FileVersionGreaterThanEqual:
                versionCheck(ReadFileVersionParts, VersionGreaterThanEqual, true);
                break;
            case Option::SetLauncher: {
                std::string launcher;
                ParseLauncherPath(value.c_str(), launcher);
                std::string normalised;
                if (!NormaliseInstallRelativePath(launcher, normalised))
                    return RefusedPathError(fileName.c_str(), lineNumber, launcher);
                options.launcherPath = InstallerUtil::ToInstallerPath(normalised);
                break;
            }
            case Option::Language: {
                std::string language;
                status.MergeIfWorse(SetLanguage(value.c_str(), language));
                options.language = language;
                break;
            }
            case Option::Test:
                options.shortcutName.clear();
                break;
            case Option::ComponentPatch:
                componentPatch = true;
                if (value == "tools") toolsPatch = true;
                options.component = value;
                break;
            case Option::Universal:
                options.patchIndex = 0;
                options.universal = true;
                break;
            case Option::TargetVersion:
                targetVersion = value;
                break;
            case Option::PatchVersion:
                options.patchVersion = value;
                break;
            case Option::ClosedBetaHack:
            case Option::ToolsPatch:
                toolsPatch = true;
                break;
            case Option::IgnoreBackupPkv:
                ignoreBackupArchives = true;
                break;
            case Option::FixFonts:
                fixFonts = true;
                break;
            case Option::Component:
                options.component = value;
                break;
            case Option::ComponentVersionLessThan:
                status.MergeIfWorse(
                    CompareComponentVersion(*this, installFolder, value.c_str(), VersionLessThan));
                break;
            case Option::ComponentVersionEqualTo:
                status.MergeIfWorse(
                    CompareComponentVersion(*this, installFolder, value.c_str(), VersionEqualTo));
                break;
            case Option::ComponentVersionNotEqualTo:
                status.MergeIfWorse(
                    CompareComponentVersion(*this, installFolder, value.c_str(), VersionNotEqualTo));
                break;
            case Option::Repairlist:
            case Option::StandaloneBundle:
                break;
            case Option::ProductCode:
                status.MergeIfWorse(CheckProductCode(installFolder, value));
                break;
            case Option::DestBaseBuildNumber:
                if (!IsOrvlComponent(options.component)) options.destBaseBuildNumber = value;
                break;
            case Option::SourceBaseBuildNumber:
                if (!IsOrvlComponent(options.component)) options.sourceBaseBuildNumber = value;
                break;
            case Option::SourceVersion:
                sourceVersion = value;
                break;
            case Option::AllowPatchSplitting:
                allowPatchSplitting = true;
                break;
            case Option::DontRestartLauncher:
                GetInstallerState().launchAllowed = false;
                break;
            case Option::PatchType:
                options.patchType = value == "RetailToPTR" ? 1 : (value == "PTRToPTR" ? 2 : 0);
                break;
            case Option::ManifestFile:
                if (HasRemotePrefix(value)) {
                    manifestPath = value;
                } else {
                    std::string normalised;
                    if (!NormaliseInstallRelativePath(value, normalised))
                        return RefusedPathError(fileName.c_str(), lineNumber, value);
                    manifestPath = installFolder + InstallerUtil::ToInstallerPath(normalised);
                }
                break;
            case Option::StandalonePatch:
                standalonePatch = true;
                break;
            case Option::MigrationPatch: {
                migrationMode = value.empty() ? 1 : int32_t(std::strtol(value.c_str(), nullptr, 10));
                const char* mode = migrationMode == 1 ? "migratepkv" : "streampkv";
                InstallerDebugLog("Migration Patch was detected. '%s' option will be used.", mode);
                std::printf("Migration Patch was detected. '%s' option will be used.\n", mode);
                if (migrationMode > 1) GetConditions().SetSystem("UpgradeInstall", true);
                break;
            }
        }
        if (status.Severity() > kSeverityWarning) return status;
    }

    if (status.Severity() <= kSeverityWarning) {
        if (options.universal) sourceVersion = "Universal";
        const char* raise = GetInstallerParameter(kRaiseIndexParameter);
        if (raise && *raise && options.patchIndex <= 1) options.patchIndex = 2;
    }
    return status;
}
