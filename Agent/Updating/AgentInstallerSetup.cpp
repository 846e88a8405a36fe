#include "Agent/Updating/AgentInstallerSetup.h"

#include "Agent/AgentInstaller/Source/InstallJournals.h"
#include "Agent/AgentInstaller/Source/InstallerInitialize.h"
#include "Agent/AgentInstaller/Source/InstallerRun.h"
#include "Agent/ProductSpecific/ProductSpecificsFactory.h"
#include "Agent/Updating/LocalPatchScanner.h"
#include "Agent/Util/Identity.h"
#include "Packages/Version/ProductTables.h"

namespace Agent {

void InstallAgentInstaller() {
    // The Agent's own blueprint tables (the launcher's among them) and program codes.
    Version::SetBuild(Version::Build::Agent);
    RegisterProductSpecifics();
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
