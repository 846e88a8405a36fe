/*
 * Decides whether the chosen folder can take the install and, if so, records it in the installer's
 * shared state. LocateInstallFolder runs its checks first, and on a failure it reports and
 * completes the installation; otherwise it adopts an existing install or takes the folder as a new
 * one. The other functions supply the space figure, turn run options into conditions and hold the
 * file-list path, which is worked out once and then kept.
 */
#include "Agent/AgentInstaller/Source/Engine/InstallFolder.h"

#include <optional>

#include "Agent/AgentInstaller/Source/Base/InstallLocation.h"
#include "Agent/AgentInstaller/Source/Base/InstallerMessageLog.h"
#include "Agent/AgentInstaller/Source/Base/InstallerState.h"
#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/ProductRules.h"
#include "Agent/AgentInstaller/Source/Base/SymbolTable.h"
#include "Agent/AgentInstaller/Source/Engine/InstallerEngine.h"
#include "Agent/AgentInstaller/Source/Script/Conditions.h"
#include "Agent/AgentInstaller/Source/Script/InstallScript.h"
#include "Agent/AgentInstaller/Source/Script/SystemChecks.h"
#include "System/File/File.h"

namespace {

// The empty optional means "not worked out yet", which stays distinct from a path that expanded to
// an empty string.
std::optional<std::string>& FileListPath() {
    static std::optional<std::string> path;
    return path;
}

}  // namespace

bool LocateInstallFolder(const std::string& path, const char* subfolder) {
    Conditions& conditions = GetConditions();
    // The request to find an existing install is the kept condition "Find-Install", which the
    // product rules set and the adoption below clears.
    const bool findInstall = conditions.IsSet("Find-Install");
    // Cleared as soon as it is read, so the request serves one call, even one that returns early.
    conditions.SetSystem("Find-Install", false);
    if (path.empty()) {
        CompleteInstallation();
        return false;
    }

    // The results of both checks are collected before either is judged, so one report can name
    // both failures.
    std::vector<InstallerStatus> results;
    InstallerState& state = GetInstallerState();
    if (!state.rebaselineInstall) {
        const InstallerStatus space =
            InstallerUtil::CheckFreeSpace(path, GetInstallerProductData().Expand("{DisplayProductName}"),
                                          "{CertainDiskHas%sButNeeds%sToInstall%s}", GetRequiredSpace());
        if (space.Severity() > kSeverityNote) results.push_back(space);
    }
    std::string folder = path;
    if (subfolder) {
        // back() needs a non-empty string, which the early return for an empty path guarantees.
        if (folder.back() != '\\' && folder.back() != '/') folder += '\\';
        folder += InstallerUtil::ToInstallerPath(subfolder);
        InstallerUtil::AddTrailingCharacter(folder, '\\');
    }
    const InstallerStatus allowed = InstallerCanInstallToPath(folder);
    if (allowed.Severity() > kSeverityNote) results.push_back(allowed);
    for (const InstallerStatus& status : results) {
        if (!status.IsFailure()) continue;
        ReportFailures(results);
        CompleteInstallation();
        return false;
    }

    BaseProductSpecific* specifics = GetProductSpecifics();
    if (findInstall) {
        const std::string application = specifics ? specifics->GetApplicationName() : std::string();
        // The call rewrites folder to slash form with a trailing "/", and that form is what gets
        // stored below. In the other branch folder keeps the form built above.
        if (AppBundleExistsIn(folder, application)) {
            if (specifics) specifics->StoreInstallPath(folder);
            conditions.SetSystem("Find-Install", false);
            conditions.SetSystem("OptionsChanged", true);
            GetSymbols().Set("OriginalInstallPath", folder.c_str());
            if (specifics) specifics->SetInstallConditions();
            state.installFolder = folder;
            state.productFolder = specifics ? specifics->GetInstallFolder() : std::string();
        }
    } else {
        state.installFolder = folder;
        state.productFolder = specifics ? specifics->GetInstallFolder() : std::string();
    }
    // The answer is also true when an existing install was asked for but not found; the state's
    // folders are then left as they were.
    return true;
}

bool AppBundleExistsIn(std::string& folder, const std::string& name) {
    folder = InstallerUtil::ToInstallerPath(folder);
    InstallerUtil::AddTrailingCharacter(folder, '\\');
    folder = InstallerUtil::ToPosixPath(folder);
    if (!Vexmoor::File::IsDirectory(folder.c_str())) return false;
    // With an empty name the test comes down to the folder itself, which the line above has
    // already found.
    return Vexmoor::File::Exists((folder + name).c_str()) != Vexmoor::File::KindNone;
}

uint64_t GetRequiredSpace() {
    const InstallerProductData& data = GetInstallerProductData();
    if (!data.Contains("RequiredSpace")) return GetInstallerEngine().FileList().GetTotalDiskSpace();
    // A character below '0' counts as negative, as the unsigned sum wraps: "1-" gives 10 - 3 = 7.
    // An empty value gives 0.
    uint64_t bytes = 0;
    // Every character counts, as the product data has always been read: "12x" is 192.
    for (const char c : data.Expand("{RequiredSpace}")) bytes = bytes * 10 + uint64_t(int64_t(c) - '0');
    return bytes;
}

void ReportFailures(const std::vector<InstallerStatus>& statuses) {
    std::vector<InstallerStatus> failures;
    for (const InstallerStatus& status : statuses)
        if (status.IsFailure()) failures.push_back(status);
    if (!failures.empty()) ReportStatuses(failures);
}

void SetRunOptions(const std::string& options) {
    for (int index = 0;; ++index) {
        // No field count is known, so the first empty answer ends the loop; if field 0 is empty,
        // nothing is set.
        const std::string option = InstallerUtil::GetDelimitedField(options.c_str(), ',', index);
        if (option.empty()) return;
        GetConditions().SetRun(option.c_str(), true);
    }
}

std::string GetInstallerFileListPath() {
    std::optional<std::string>& path = FileListPath();
    // The symbol is looked up on the first call only. A later change to it has no effect until
    // ForgetInstallerFileListPath empties the stored path.
    if (!path)
        path = GetSymbols().Contains("InstallerFileListPath")
                   ? GetSymbols().Expand("{InstallerFileListPath}")
                   : std::string("InstallCD\\InstallerFileList\\InstallerFileList.xml");
    return *path;
}

void ForgetInstallerFileListPath() {
    FileListPath().reset();
}
