#include "Agent/Updating/AgentInstallerSetup.h"

#include "Agent/AgentInstaller/Source/InstallerInitialize.h"
#include "Agent/AgentInstaller/Source/InstallerRun.h"
#include "Agent/ProductSpecific/ProductSpecificsFactory.h"
#include "Agent/Updating/LocalPatchScanner.h"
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
}

}  // namespace Agent
