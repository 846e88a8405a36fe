#include "Agent/AgentInstaller/Source/Base/InstallerElevation.h"

#include <atomic>

namespace {
std::atomic<InstallerElevation*> g_runner{nullptr};
}  // namespace

void SetInstallerElevation(InstallerElevation* runner) {
    g_runner.store(runner);
}

ElevationResult RunElevatedCommand(const std::string& command, const std::string& path) {
    InstallerElevation* runner = g_runner.load();
    return runner ? runner->Run(command, path) : ElevationResult::Unreachable;
}

ElevationResult RunElevatedCommand(const std::string& command, const std::string& path,
                                   const std::string& target) {
    InstallerElevation* runner = g_runner.load();
    return runner ? runner->RunOnTwo(command, path, target) : ElevationResult::Unreachable;
}

void RegisterElevatedInstallRoots(const std::vector<std::string>& folders) {
    if (InstallerElevation* runner = g_runner.load()) runner->RegisterInstallRoots(folders);
}

void KeepElevatedAgentAlive() {
    if (InstallerElevation* runner = g_runner.load()) runner->KeepAlive();
}

ElevationResult CreateElevatedLink(const ShortcutRequest& request) {
    InstallerElevation* runner = g_runner.load();
    return runner ? runner->CreateLink(request) : ElevationResult::Unreachable;
}
