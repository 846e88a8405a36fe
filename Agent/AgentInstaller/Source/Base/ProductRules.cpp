#include "Agent/AgentInstaller/Source/Base/ProductRules.h"

#include "Agent/AgentInstaller/Source/Base/InstallLocation.h"
#include "Agent/AgentInstaller/Source/Base/InstallerHost.h"
#include "Agent/AgentInstaller/Source/Base/InstallerParameters.h"
#include "Agent/AgentInstaller/Source/Base/InstallerState.h"
#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/LocalizedFormat.h"
#include "Agent/AgentInstaller/Source/Base/SymbolTable.h"
#include "Packages/Version/ComponentRegistry.h"
#include "System/File/File.h"

namespace {

constexpr int kParameterExtraPath = 37;

std::unique_ptr<BaseProductSpecific>& Current() {
    static std::unique_ptr<BaseProductSpecific> specifics;
    return specifics;
}

// Install-script form with exactly one trailing backslash.
std::string ScriptFolder(const std::string& path) {
    std::string folder = InstallerUtil::ToInstallerPath(path);
    InstallerUtil::RemoveTrailingSeparators(folder);
    return folder + "\\";
}

}  // namespace

BaseProductSpecific::~BaseProductSpecific() {
    if (madeLayout_) Version::ComponentRegistry::Destroy();
}

InstallerStatus BaseProductSpecific::Execute(PKVArchive*) {
    return {};
}

bool BaseProductSpecific::IsComponentIncluded(const std::vector<std::string>&) {
    return true;
}

bool BaseProductSpecific::StoreInstallPath(const std::string&) {
    return true;
}

std::string BaseProductSpecific::GetApplicationName() {
    return applicationName_;
}

std::string BaseProductSpecific::GetProductTag() {
    return {};
}

void BaseProductSpecific::SetInstallConditions() {}

std::string BaseProductSpecific::GetInstallFolder() {
    return {};
}

int32_t BaseProductSpecific::AdjustConflictResolution(int32_t resolution, const std::string&) {
    return resolution;
}

InstallerStatus BaseProductSpecific::LocateInstalledProduct(std::string& folder, std::string& extra,
                                                            bool required) {
    const bool streaming = IsStreamingInstall();
    const std::string given = GetInstallPathParameter();
    if (!given.empty()) {
        folder = ScriptFolder(given);
    } else if (!streaming) {
        // Not installed where the caller looked: the installer's own folder holds the product.
        const std::string probe = InstallerUtil::ToPosixPath(folder + GetApplicationName());
        if (Vexmoor::File::Exists(probe.c_str()) == Vexmoor::File::KindNone)
            folder = GetInstallerState().installerSourcePath;
    }
    if (!folder.empty()) {
        folder = ScriptFolder(folder);
        if (required) {
            extra = GetInstallerParameter(kParameterExtraPath);
            if (!extra.empty())
                extra = InstallerUtil::GetDirectoryPart(InstallerUtil::ToInstallerPath(extra));
        }
        return {};
    }
    if (required)
        return InstallerStatus::Error(
            InstallerUtil::FormatLocalized("{File%sNotFound} {ContactTechSupport}", GetApplicationName()),
            InstallerErrorCode::None());
    return InstallerStatus::Error("Unable to find installed product.", InstallerErrorCode::None());
}

Version::ComponentRegistry* BaseProductSpecific::GetGameDataLayout() {
    return nullptr;
}

Version::ComponentRegistry* BaseProductSpecific::ProcessGameDataLayout(int32_t gameKind) {
    madeLayout_ = true;
    return Version::ComponentRegistry::Get(gameKind);
}

bool BaseProductSpecific::QueryProductFlag() {
    return false;
}

int32_t BaseProductSpecific::QueryProductNumber() {
    return -1;
}

bool BaseProductSpecific::IsStreamingInstall() {
    return false;
}

bool BaseProductSpecific::UsesStreamingInstallerData() {
    return true;
}

bool BaseProductSpecific::SkipsSystemCheck() {
    return false;
}

bool BaseProductSpecific::QueryPatcherFlag() {
    return true;
}

bool BaseProductSpecific::FinishInstall() {
    return true;
}

std::string BaseProductSpecific::GetDisplayName() {
    return GetInstallerProductData().Expand("{DisplayProductName}");
}

bool BaseProductSpecific::LoadsProductDefinitions() {
    return true;
}

const char* BaseProductSpecific::GetVirtualStoreKey() {
    return nullptr;
}

void BaseProductSpecific::RequestHalt() {
    GetInstallerHost().RequestHalt();
}

bool BaseProductSpecific::IsHaltRequested() {
    return GetInstallerHost().IsHaltRequested();
}

BaseProductSpecific* GetProductSpecifics() {
    return Current().get();
}

void SetProductSpecifics(std::unique_ptr<BaseProductSpecific> specifics) {
    Current() = std::move(specifics);
}
