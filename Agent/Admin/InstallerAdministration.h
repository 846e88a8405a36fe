// The installer's way to the administrator commands: the runner the installer
// asks when its own rights do not reach ("create_folder", "delete_folder",
// "move_path", "fix_file_permissions", ...), with the install folders made
// known roots first, and the removable-disk check for its disc search.
#pragma once

#include <string>
#include <vector>

#include "Agent/AgentInstaller/Source/Base/InstallerElevation.h"

namespace Agent::Admin {

class InstallerAdministration : public ::InstallerElevation {
public:
    ElevationResult Run(const std::string& command, const std::string& path) override;
    ElevationResult RunOnTwo(const std::string& command, const std::string& path,
                             const std::string& target) override;
    // Each folder becomes a known install root; the administrator Agent hears of them
    // before the next command it is sent.
    void RegisterInstallRoots(const std::vector<std::string>& folders) override;
    // "ping_task" to the running administrator Agent.
    void KeepAlive() override;
    // "create_link".
    ElevationResult CreateLink(const ShortcutRequest& request) override;
};

// Installs the runner and the removable-disk check into the installer (Agent start-up).
void InstallInstallerAdministration();

}  // namespace Agent::Admin
