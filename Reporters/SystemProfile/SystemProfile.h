// The reporters' stand-in for the system profiler: a plain-text description of the machine a
// failure happened on, in the profiler's three sections (hardware, software, graphics and
// displays), read from the kernel (uname, /proc/meminfo), /etc/os-release, lscpu and the DRM cards
// under /sys/class/drm. It never holds a serial number, a machine id or a network address.
// The room SystemProfile/ describes the hardware, software and graphics without serial numbers,
// machine ids or network addresses; both reporters carry its system_profiler program in their
// bundles.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace SystemProfile {

enum Section { kHardware = 1, kSoftware = 2, kDisplays = 4, kAll = 7 };

// Where the facts come from; tests put fixture files and answers in place.
struct Sources {
    std::string root = "/";  // "/proc", "/etc" and "/sys" are read below it
    // The output of a command ("lscpu"); empty when it cannot run.
    std::function<std::string(const std::string& command)> run;
    // uname's fields.
    std::string kernelName, kernelRelease, kernelVersion, machine;
    // Seconds since boot; negative: read "<root>/proc/uptime".
    double uptime = -1;
};
// The running machine's sources.
Sources LiveSources();

// The sections a command line asks for: "-detailLevel <level>" alone asks for all of them, data-type
// names ("SPHardwareDataType", "SPSoftwareDataType", "SPDisplaysDataType") for theirs; an unknown
// argument gives none (0) with `error` naming it.
int SectionsFromArguments(const std::vector<std::string>& arguments, std::string* error);

// The profile's text of the sections.
std::string BuildProfile(int sections, const Sources& sources);

}  // namespace SystemProfile
