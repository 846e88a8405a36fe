#include "Agent/AgentInstaller/Source/Operations/DiscOperations.h"

#include "Agent/AgentInstaller/Source/Base/InstallerState.h"
#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/LocalizedFormat.h"
#include "Agent/AgentInstaller/Source/Base/ProductRules.h"
#include "Agent/AgentInstaller/Source/Base/SymbolTable.h"
#include "Agent/AgentInstaller/Source/Data/InstallerDisc.h"
#include "Agent/AgentInstaller/Source/Data/InstallerVolumes.h"
#include "System/File/File.h"

using InstallerUtil::FormatLocalized;

const AttributeParser<RequestCD>& RequestCD::Attributes() {
    static const AttributeParser<RequestCD> table{
        {"with_file", &RequestCD::SetCheckFile},
        {"with_title", &RequestCD::SetVolumeTitle},
        {"name", &RequestCD::SetDiscName},
    };
    return table;
}

InstallerStatus RequestCD::Create(FileOperation** out, const char** attributes) {
    return CreateOperation<RequestCD>(out, attributes);
}

InstallerStatus RequestCD::SetCheckFile(const char* value) {
    checkFile = GetSymbols().Expand(value ? value : "");
    return {};
}

InstallerStatus RequestCD::SetVolumeTitle(const char* value) {
    volumeTitle = GetSymbols().Expand(value ? value : "");
    return {};
}

InstallerStatus RequestCD::SetDiscName(const char* value) {
    discName = GetSymbols().Expand(value ? value : "");
    return {};
}

InstallerStatus RequestCD::Validate() {
    if (discName.empty())
        return InstallerStatus::Error(
            FormatLocalized("CD name left unspecified. {ContactTechSupport} (RequestCD::Validate)"));
    if (volumeTitle.empty() && checkFile.empty())
        return InstallerStatus::Error(FormatLocalized(
            "CD title and check file left unspecified. {ContactTechSupport} (RequestCD::Validate)"));
    return {};
}

InstallerStatus RequestCD::Preload() {
    InstallerState& state = GetInstallerState();
    state.sourcePath = state.installerSourcePath;
    return {};
}

InstallerStatus RequestCD::UseVolume(const std::string& root) {
    InstallerState& state = GetInstallerState();
    state.sourcePath = root;
    state.SetDisc(volumeTitle, checkFile, discName);
    return {};
}

InstallerStatus RequestCD::Execute() {
    const std::string found = FindEjectableVolume(volumeTitle, checkFile);
    if (!found.empty()) return UseVolume(found);

    InstallerState& state = GetInstallerState();
    const std::string local = InstallerUtil::ToPosixPath(state.installerSourcePath + checkFile);
    if (!checkFile.empty() && !state.installerSourcePath.empty() && Vexmoor::File::IsFile(local.c_str())) {
        state.sourcePath = state.installerSourcePath;
        return {};
    }

    const std::string waited = WaitForInstallDisc(volumeTitle, checkFile, discName);
    if (!waited.empty()) return UseVolume(waited);
    if (BaseProductSpecific::IsHaltRequested())
        return InstallerStatus(kSeverityHalted, FormatLocalized("{InstallCanceled}"), {kCodeNone, {}});
    // A web install: its data should have come by download.
    BaseProductSpecific::RequestHalt();
    return InstallerStatus(kSeverityError, FormatLocalized("{InstallNetworkDownloadFailed}"),
                           {kCodeNone, {}});
}

InstallerStatus CloseCD::Create(FileOperation** out, const char** attributes) {
    *out = new CloseCD();
    if (!HasAttributes(attributes)) return {};
    return InstallerStatus::Error(
        FormatLocalized("Unrecognized attribute. {ContactTechSupport} (CloseCD::Create)"));
}

InstallerStatus CloseCD::Forget() {
    InstallerState& state = GetInstallerState();
    state.sourcePath.clear();
    state.ClearDisc();
    return {};
}
