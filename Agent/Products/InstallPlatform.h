// The machine facts that the installation checks ask for: removable media, free space, memory,
// processors and their frequency, the system's version. Tests put their own answers in place.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "System/SysInfo/OSVersion.h"

namespace Agent {

struct InstallPlatform {
    std::function<bool(const std::string& path)> isOnRemovableMedia;
    // Bytes free on the volume of the folder; 0 when it cannot be read.
    std::function<uint64_t(const std::string& folder)> freeSpace;
    std::function<uint64_t()> physicalMemory;  // bytes
    std::function<uint64_t()> cpuFrequency;    // Hz; 0 when unknown
    std::function<uint32_t()> cpuCount;        // physical processors, else logical
    std::function<Vexmoor::System::OSVersion()> osVersion;
};

// The platform's own answers.
InstallPlatform SystemInstallPlatform();
// The answers the checks use now (a copy, so a change during a check does not reach it).
InstallPlatform GetInstallPlatform();
// Replaces the answers; an empty member keeps the system's answer. Tests only.
void SetInstallPlatform(const InstallPlatform& platform);
// Back to the system's answers.
void ResetInstallPlatform();

}  // namespace Agent
