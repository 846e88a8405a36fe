// The version conditions of a patch's options: the installed file, bundle or
// component version against the version the patch was made for, with a mask.
// Messages are localisation keys filled with the versions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Agent/AgentInstaller/Source/Base/InstallerStatus.h"
#include "Packages/Version/ComponentBlueprint.h"

class PatcherSpecific;

struct FourPartVersion {
    int32_t parts[4] = {0, 0, 0, 0};
};

// Reads a path's version into four parts; false when nothing was read.
using VersionReader = bool (*)(const char* path, int32_t* parts);
bool ReadFileVersionParts(const char* path, int32_t* parts);
// False at once for an empty path.
bool ReadBundleVersionParts(const char* path, int32_t* parts);

using VersionRule = InstallerStatus (*)(const std::string& name, const FourPartVersion& installed,
                                        const FourPartVersion& expected);
InstallerStatus VersionNotEqualTo(const std::string& name, const FourPartVersion& installed,
                                  const FourPartVersion& expected);
InstallerStatus VersionEqualTo(const std::string& name, const FourPartVersion& installed,
                               const FourPartVersion& expected);
InstallerStatus VersionLessThan(const std::string& name, const FourPartVersion& installed,
                                const FourPartVersion& expected);
InstallerStatus VersionGreaterThanEqual(const std::string& name, const FourPartVersion& installed,
                                        const FourPartVersion& expected);

// A four-character locale code after leading blanks; a longer word keeps its first four.
InstallerStatus SetLanguage(const char* value, std::string& language);
// "path expected mask": the masked installed version becomes the patcher's sourceVersion.
InstallerStatus CompareVersion(PatcherSpecific& patcher, const std::string& installFolder, const char* value,
                               VersionReader reader, VersionRule rule);
// "program.component version": the installed component's number against the version's last field,
// through the blueprints of the patcher's game data layout.
InstallerStatus CompareComponentVersion(PatcherSpecific& patcher, const std::string& installFolder,
                                        const char* value, VersionRule rule);
// The same over the given blueprints: only the first whose codes match is asked; none matching
// compares as 0.0.0.0.
InstallerStatus CompareComponentVersion(const std::vector<Version::ComponentBlueprint>& blueprints,
                                        const std::string& installFolder, const char* value,
                                        VersionRule rule);
