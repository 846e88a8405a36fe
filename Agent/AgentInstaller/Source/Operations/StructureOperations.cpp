/*
 * Carries out the script's marker operations, which move no product files but set what the others
 * work under. Opening a pass advances the pass number that journal entries are filed by, and the
 * non-fatal markers raise and lower a depth in the shared installer state. The start and end of an
 * installation write the log header, journal the log file and report success.
 */
#include "Agent/AgentInstaller/Source/Operations/StructureOperations.h"

#include <cstring>
#include <ctime>

#include "Agent/AgentInstaller/Source/Base/InstallLog.h"
#include "Agent/AgentInstaller/Source/Base/InstallerState.h"
#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/LocalizedFormat.h"
#include "Agent/AgentInstaller/Source/Base/SymbolTable.h"
#include "Agent/AgentInstaller/Source/Conflicts/ConflictManager.h"
#include "Agent/AgentInstaller/Source/Script/Conditions.h"

using InstallerUtil::FormatLocalized;

namespace {

// Shared by the operations that take no attributes. An attribute gives an error naming `step`, and
// `*out` is then left as the caller had it.
template <class T>
InstallerStatus CreatePlain(FileOperation** out, const char** attributes, const char* step) {
    if (HasAttributes(attributes))
        return InstallerStatus::Error(FormatLocalized(
            (std::string("Unrecognized attribute. {ContactTechSupport} (") + step + ")").c_str()));
    *out = new T();
    return {};
}

}  // namespace

InstallerStatus BeginInstall::Create(FileOperation** out, const char** attributes) {
    return CreatePlain<BeginInstall>(out, attributes, "BeginInstall::Create");
}

InstallerStatus BeginInstall::Preflight() {
    std::string product = GetInstallerProductData().Expand("{DisplayProductName}");
    Conditions& conditions = GetConditions();
    // The first condition set wins: with both a migration and the full install set, the header
    // names the migration.
    if (conditions.IsSet("MigrationInstallJX"))
        product += " - 2.x.x Migration Installer";
    else if (conditions.IsSet("24xMigrationInstallJX"))
        product += " - 2.4.x Migration Installer";
    else if (conditions.IsSet("FullInstallJX"))
        product += " - Full Installer";
    const std::string folder = InstallerUtil::ToPosixPath(GetInstallerState().installFolder);
    char date[256] = {};
    const time_t now = time(nullptr);
    char buffer[64] = {};
    // ctime_r ends its text with a line feed, which is cut off so that the header stays on one
    // line. If it fails, the date stays empty and the header is still written.
    if (ctime_r(&now, buffer)) std::strncpy(date, buffer, sizeof date - 1);
    if (char* lineFeed = std::strchr(date, '\n')) *lineFeed = '\0';
    GetInstallLog().Write(FormatLocalized("{Installing%sTo%sOn%s}", product, folder, std::string(date)));
    return {};
}

InstallerStatus FinishInstall::Create(FileOperation** out, const char**) {
    *out = new FinishInstall();
    return {};
}

InstallerStatus FinishInstall::ConflictCheck() {
    const std::string path = GetInstallLog().GetLogFilePath();
    if (path.empty()) return {};
    ConflictResolution replace;
    replace.strategy = ConflictResolution::kReplace;
    const InstallerStatus status =
        GetConflictManager().AddFile(GetInstallerState().currentPass, path, UninstallInfo(), replace, true);
    // Only an error is passed on; a milder outcome for the log file is dropped, so it does not
    // mark the installation.
    return status.Severity() >= kSeverityError ? status : InstallerStatus();
}

InstallerStatus FinishInstall::Postflight() {
    return InstallerStatus(kSeverityNote, FormatLocalized("{InstallSuccessful}"));
}

InstallerStatus OpenPass::Create(FileOperation** out, const char** attributes) {
    return CreatePlain<OpenPass>(out, attributes, "OpenPass::Create");
}

InstallerStatus OpenPass::NextPass() {
    ++GetInstallerState().currentPass;
    return {};
}

InstallerStatus BeginNonfatal::Create(FileOperation** out, const char** attributes) {
    return CreatePlain<BeginNonfatal>(out, attributes, "BeginNonfatal::Create");
}

InstallerStatus BeginNonfatal::Execute() {
    GetInstallerState().EnterNonfatal();
    return {};
}

InstallerStatus EndNonfatal::Create(FileOperation** out, const char**) {
    *out = new EndNonfatal();
    return {};
}

// Undoes one BeginNonfatal. The two must come in pairs, or the depth would stay raised for the
// operations that follow.
InstallerStatus EndNonfatal::Execute() {
    GetInstallerState().LeaveNonfatal();
    return {};
}
