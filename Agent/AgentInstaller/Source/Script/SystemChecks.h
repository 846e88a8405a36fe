// What the installer asks of the running system before it installs: its
// figures (memory, processor clock and count), whether its version meets the
// product's operating-system lists, and whether a folder may take the product
// (the requirement check over the conditions these set is with the conditions).
#pragma once

#include <cstdint>
#include <string>

#include "Agent/AgentInstaller/Source/Base/InstallerStatus.h"
#include "System/SysInfo/OSVersion.h"

struct SystemFigures {
    uint64_t physicalMemory = 0;  // bytes
    uint64_t cpuFrequency = 0;    // Hz
    uint32_t cpuCount = 0;        // physical processors
};

// The machine's own figures (the processor count read once and kept).
SystemFigures GetSystemFigures();

// The running system's version as the version lists see it (the platform stand-in: 99.99.99
// unless a test set one).
Vexmoor::System::OSVersion GetRunningOSVersion();
// Reads a ':'-separated version list into `out`, which is not reset between entries: an entry
// writes only the numbers it gives. Stops at the first entry with the running major and minor;
// otherwise `out` becomes the lowest listed version ({99, 99} for none). False when the last
// entry did not match the entry form.
bool ParseOSVersionList(const std::string& list, Vexmoor::System::OSVersion* out);
// "{MacOS_SupportedOS}" of the product data (none: 99.99 is required) is met.
bool IsSupportedOS();
// True without "MacOS_RecommendedOS"; else as IsSupportedOS for that list.
bool IsRecommendedOS();
// True on this platform.
bool IsAdmin();

// Whether the product may be installed in the folder: never in a system folder, and the volume of
// its deepest existing folder must be readable and not case-sensitive. Errors are severity 3.
InstallerStatus InstallerCanInstallToPath(const std::string& path);
