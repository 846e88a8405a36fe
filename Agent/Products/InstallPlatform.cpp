/*
 * Keeps one process-wide set of machine queries behind a mutex and hands out copies of it.
 * SystemInstallPlatform builds the system's answers, SetInstallPlatform lays the given functions
 * over a fresh set of those, and ResetInstallPlatform puts the system's answers back. Callers run
 * the functions on their own copy, after the lock is released.
 */
#include "Agent/Products/InstallPlatform.h"

#include <mutex>

#include "Agent/System/SystemHelpers.h"
#include "System/File/File.h"
#include "System/SysInfo/SysInfo.h"

namespace Agent {

namespace {

std::mutex g_lock;

// Built on the first call. Callers hold g_lock, because the reference gives direct access to the
// shared object.
InstallPlatform& Current() {
    static InstallPlatform platform = SystemInstallPlatform();
    return platform;
}

}  // namespace

InstallPlatform SystemInstallPlatform() {
    InstallPlatform platform;
    platform.isOnRemovableMedia = [](const std::string& path) { return IsRemovableVolume(path.c_str()); };
    platform.freeSpace = [](const std::string& folder) {
        return Vexmoor::File::GetFreeSpace(folder.c_str());
    };
    platform.physicalMemory = [] { return Vexmoor::System::GetPhysicalMemory(); };
    platform.cpuFrequency = [] { return Vexmoor::System::GetCpuFrequency(); };
    platform.cpuCount = [] { return Vexmoor::System::GetCpuCount(); };
    platform.osVersion = [] { return Vexmoor::System::GetOSVersion(); };
    return platform;
}

InstallPlatform GetInstallPlatform() {
    std::lock_guard<std::mutex> lock(g_lock);
    return Current();
}

void SetInstallPlatform(const InstallPlatform& platform) {
    // Merging starts from the system's answers, not the current ones: setting only freeSpace and
    // later only cpuCount brings freeSpace back to the system's.
    InstallPlatform merged = SystemInstallPlatform();
    if (platform.isOnRemovableMedia) merged.isOnRemovableMedia = platform.isOnRemovableMedia;
    if (platform.freeSpace) merged.freeSpace = platform.freeSpace;
    if (platform.physicalMemory) merged.physicalMemory = platform.physicalMemory;
    if (platform.cpuFrequency) merged.cpuFrequency = platform.cpuFrequency;
    if (platform.cpuCount) merged.cpuCount = platform.cpuCount;
    if (platform.osVersion) merged.osVersion = platform.osVersion;
    std::lock_guard<std::mutex> lock(g_lock);
    Current() = std::move(merged);
}

void ResetInstallPlatform() {
    std::lock_guard<std::mutex> lock(g_lock);
    Current() = SystemInstallPlatform();
}

}  // namespace Agent
