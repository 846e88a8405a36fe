// Adopting an install folder for a run, the run options, the space a product
// needs and the path of its install script inside the installer data. Used
// from the installer's thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Agent/AgentInstaller/Source/Base/InstallerStatus.h"

// Checks the folder (and the subfolder below it, when given) for room and for the install-path
// rules, and makes it the run's install folder. No path, or a failed check (reported), completes the
// run and answers false. When the user was asked to find an existing install (kept condition
// "Find-Install") and the application bundle is in the folder, that install is adopted: the
// product rules store it, "OptionsChanged" is set and "OriginalInstallPath" names it (slash form).
bool LocateInstallFolder(const std::string& path, const char* subfolder = nullptr);
// Rewrites the folder to slash form with a trailing '/'; true when it is a folder holding
// something with the name.
bool AppBundleExistsIn(std::string& folder, const std::string& name);
// "{RequiredSpace}" of the product data read digit by digit (each character counts its value
// minus '0'), else the total of the install script's disk-space stage.
uint64_t GetRequiredSpace();
// Reports the failures (severity above 2) of the list, when there are any.
void ReportFailures(const std::vector<InstallerStatus>& statuses);
// Sets each ','-separated option as a run condition, up to the first empty field.
void SetRunOptions(const std::string& options);

// The install script's path inside the installer data: "{InstallerFileListPath}" of the main table,
// else "InstallCD\InstallerFileList\InstallerFileList.xml"; computed on the first call of a run
// and kept until ForgetInstallerFileListPath.
std::string GetInstallerFileListPath();
// The installer's shutdown forgets it, so the next product's run computes its own.
void ForgetInstallerFileListPath();
