// The installer's way to the elevated Agent. The Agent installs the real
// runner at start-up; tests install a stand-in that records what would run.
// Without one, no elevated Agent can be reached (answer 0).
#pragma once

#include <string>

// Answers of an administrator command.
enum class ElevationResult : int {
    Unreachable = 0,  // no elevated Agent could be reached
    Declined = 1,     // the user declined or canceled the elevation prompt
    Disabled = 2,     // the second-logon service is disabled
    Done = 3,
    Failed = 4,
};

class InstallerElevation {
public:
    virtual ~InstallerElevation() = default;
    // Runs an administrator command ("fix_file_permissions", "fix_folder_permissions") on a path.
    virtual ElevationResult Run(const std::string& command, const std::string& path) = 0;
};

// Installs the runner (null: none); it must outlive its use.
void SetInstallerElevation(InstallerElevation* runner);
// Runs the command through the installed runner.
ElevationResult RunElevatedCommand(const std::string& command, const std::string& path);
