// The installer's way to the elevated Agent. The Agent installs the real
// runner at start-up; tests install a stand-in that records what would run.
// Without one, no elevated Agent can be reached (answer 0).
#pragma once

#include <string>
#include <vector>

// Answers of an administrator command.
enum class ElevationResult : int {
    Unreachable = 0,  // no elevated Agent could be reached
    Declined = 1,     // the user declined or canceled the elevation prompt
    Disabled = 2,     // the second-logon service is disabled
    Done = 3,
    Failed = 4,
};

// A link to make: its target, its own path, the target's arguments and working folder, a
// description and an application id.
struct ShortcutRequest {
    std::string target;
    std::string link;
    std::string arguments;
    std::string workingFolder;
    std::string description;
    std::string applicationId;
};

class InstallerElevation {
public:
    virtual ~InstallerElevation() = default;
    // Runs an administrator command ("fix_file_permissions", "fix_folder_permissions",
    // "create_folder", "delete_folder") on a path.
    virtual ElevationResult Run(const std::string& command, const std::string& path) = 0;
    // Runs a command on two paths ("move_path": source, destination).
    virtual ElevationResult RunOnTwo(const std::string& command, const std::string& path,
                                     const std::string& target) {
        (void)command, (void)path, (void)target;
        return ElevationResult::Unreachable;
    }
    // Makes the folders known install folders to the elevated Agent, which
    // refuses commands on paths outside them.
    virtual void RegisterInstallRoots(const std::vector<std::string>& folders) { (void)folders; }
    // Asks a running elevated Agent to stay alive ("ping_task"); nothing when none runs.
    virtual void KeepAlive() {}
    // Makes a link ("create_link").
    virtual ElevationResult CreateLink(const ShortcutRequest& request) {
        (void)request;
        return ElevationResult::Unreachable;
    }
};

// Installs the runner (null: none); it must outlive its use.
void SetInstallerElevation(InstallerElevation* runner);
// Runs the command through the installed runner.
ElevationResult RunElevatedCommand(const std::string& command, const std::string& path);
ElevationResult RunElevatedCommand(const std::string& command, const std::string& path,
                                   const std::string& target);
// Hands the install folders to the installed runner.
void RegisterElevatedInstallRoots(const std::vector<std::string>& folders);
void KeepElevatedAgentAlive();
ElevationResult CreateElevatedLink(const ShortcutRequest& request);
