#include "Agent/Admin/InstallerAdministration.h"

#include <cstdlib>

#include "Agent/Admin/AdminCommand.h"
#include "Agent/Admin/AdminPaths.h"
#include "Agent/AgentInstaller/Source/Data/InstallerVolumes.h"
#include "Agent/System/SystemHelpers.h"

namespace Agent::Admin {

namespace {

ElevationResult FromResult(int result) {
    switch (result) {
        case kResultNoAdminAgent:
            return ElevationResult::Unreachable;
        case kResultDeclined:
            return ElevationResult::Declined;
        case 2:
            return ElevationResult::Disabled;
        case kResultDone:
            return ElevationResult::Done;
        default:
            return ElevationResult::Failed;
    }
}

}  // namespace

ElevationResult InstallerAdministration::Run(const std::string& command, const std::string& path) {
    const char* p = path.c_str();
    if (command == "create_folder") return FromResult(CreateFolder(p));
    if (command == "delete_folder") return FromResult(DeleteFolder(p));
    if (command == "fix_file_permissions") return FromResult(FixFilePermissions(p));
    if (command == "fix_folder_permissions") return FromResult(FixFolderPermissions(p));
    return ElevationResult::Failed;
}

ElevationResult InstallerAdministration::RunOnTwo(const std::string& command, const std::string& path,
                                                  const std::string& target) {
    if (command == "move_path") return FromResult(MovePath(path.c_str(), target.c_str()));
    // The second text is the size to reserve, in decimal.
    if (command == "preallocate_file")
        return FromResult(PreallocateFile(path.c_str(), std::strtoull(target.c_str(), nullptr, 10), false));
    return ElevationResult::Failed;
}

void InstallerAdministration::RegisterInstallRoots(const std::vector<std::string>& folders) {
    for (const std::string& folder : folders) RegisterInstallRoot(folder);
}

void InstallerAdministration::KeepAlive() {
    KeepAdministratorAgentAlive();
}

ElevationResult InstallerAdministration::CreateLink(const ShortcutRequest& request) {
    return FromResult(Admin::CreateLink(request.target.c_str(), request.link.c_str(),
                                        request.arguments.c_str(), request.workingFolder.c_str(),
                                        request.description.c_str(), request.applicationId.c_str()));
}

void InstallInstallerAdministration() {
    static InstallerAdministration runner;
    SetInstallerElevation(&runner);
    SetRemovableVolumeCheck(&IsRemovableVolume);
}

}  // namespace Agent::Admin
