/*
 * Reads the machine's figures and tests the product's two version lists against one process-wide
 * check. The check is held by a borrowed pointer, never deleted here, and while it is null both
 * lists count as met.
 */
#include "Agent/AgentInstaller/Source/SystemChecks.h"

#include <atomic>

#include "Agent/AgentInstaller/Source/SymbolTable.h"
#include "System/SysInfo/SysInfo.h"

namespace {
std::atomic<const SystemVersionCheck*> g_versionCheck{nullptr};

bool Meets(const char* symbol) {
    // Loaded once, so the null test and the call see the same pointer even if another thread
    // replaces it in between.
    const SystemVersionCheck* check = g_versionCheck.load();
    return !check || check->Meets(GetInstallerProductData().Expand(symbol));
}
}  // namespace

SystemFigures GetSystemFigures() {
    SystemFigures f;
    f.physicalMemory = Vexmoor::System::GetPhysicalMemory();
    f.cpuFrequency = Vexmoor::System::GetCpuFrequency();
    f.cpuCount = Vexmoor::System::GetCpuCount();
    return f;
}

void SetSystemVersionCheck(const SystemVersionCheck* check) {
    g_versionCheck.store(check);
}

bool IsSupportedOS() {
    return Meets("{MacOS_SupportedOS}");
}
bool IsRecommendedOS() {
    return Meets("{MacOS_RecommendedOS}");
}
bool IsInstallerAdministrator() {
    return true;
}
