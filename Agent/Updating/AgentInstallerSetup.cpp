#include "Agent/Updating/AgentInstallerSetup.h"

#include "Agent/AgentInstaller/Source/Conflicts/InstallJournals.h"
#include "Agent/AgentInstaller/Source/Engine/InstallerInitialize.h"
#include "Agent/AgentInstaller/Source/Engine/InstallerRun.h"
#include "Agent/Log/AgentLog.h"
#include "Agent/ProductSpecific/PatchArchiveKey.h"
#include "Agent/ProductSpecific/ProductSpecificsFactory.h"
#include "Agent/Settings/LocalSettings.h"
#include "Agent/Settings/Settings.h"
#include "Agent/Updating/LocalPatchScanner.h"
#include "Agent/Util/Identity.h"
#include "Packages/Version/ProductTables.h"

namespace Agent {

void ApplyArchiveSignatureKeySetting(Settings& store) {
    const std::string key =
        Settings::GetString(store, Settings::kArchiveSignatureKey, BuiltInPatchArchiveKey());
    if (SetPatchArchiveKey(key)) return;
    LogOut(kAgentErrorsLog,
           "The setting %s holds no archive key; patch archives are checked with the built-in key.\n",
           Settings::kArchiveSignatureKey);
    SetPatchArchiveKey("");
}

void InstallAgentInstaller() {
    // The Agent's own blueprint tables (the launcher's among them) and program codes.
    Version::SetBuild(Version::Build::Agent);
    RegisterProductSpecifics();
    // Before any patch run writes a script that names the key: the publisher's key, when the
    // Agent's own settings file names one.
    ReadLocalSettingsFile(GetAgentRootFolder() + kLocalSettingsFileName, Settings::Instance());
    ApplyArchiveSignatureKeySetting(Settings::Instance());
    SetLocalPatchFinder([](const std::string& folder, int32_t build) {
        return LocalPatchScanner(folder, build < 0 ? 0 : build).FindBest();
    });
    RegisterProductInstaller();
    // Each run keeps a record of its changes here; a run the Agent did not live to finish is put
    // right now, before any product is loaded or served.
    SetInstallJournalFolder(GetAgentRootFolder() + "InstallJournals/");
    std::vector<InstallerStatus> problems;
    RecoverInstallJournals(problems);
}

}  // namespace Agent
