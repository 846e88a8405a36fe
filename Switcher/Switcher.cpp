#include "Switcher/Switcher.h"

#include <filesystem>
#include <string>

#include "Shared/AppFinder/GameAppFinder.h"
#include "Switcher/DummyApplication.h"
#include "Switcher/SwitcherArguments.h"
#include "System/File/File.h"
#include "System/Log/Log.h"
#include "System/Process/Process.h"

namespace Switcher {

int RunSwitcher(const std::vector<std::string>& processArguments, const SwitcherHooks& hooks) {
    char bundle[1024];
    const bool havePath = hooks.getBundlePath ? hooks.getBundlePath(bundle, sizeof bundle)
                                              : Vexmoor::File::GetAppBundlePath(bundle, sizeof bundle);
    if (!havePath) return kNoBundlePath;
    // Its log lies beside the builds, where the Agent's data lives, not inside its own bundle.
    const std::string folder = std::filesystem::path(bundle).parent_path().string();
    Vexmoor::Log::SetChannelOption(0, Vexmoor::Log::kOptionFolder, folder.c_str());

    const SwitcherArguments arguments = ParseSwitcherArguments(processArguments);
    Agent::GameAppFinder finder(arguments.channelMask);
    finder.Scan(bundle);
    for (const std::string& skipped : finder.Skipped())
        Vexmoor::Log::Printf(0, kSwitcherLog, "Skipping %s: its build number does not fit 64 bits.\n",
                             skipped.c_str());
    if (!finder.Found()) return 1;

    Vexmoor::Process::LaunchArgs request;
    request.arguments = arguments.passedOn;
    request.elevationMode =
        arguments.elevate ? Vexmoor::Process::kElevate : Vexmoor::Process::kElevateWhenRoot;
    // Only the chosen bundle's own executable, with an argument vector: never a shell.
    request.launchFlags = Vexmoor::Process::kLaunchDirect;
    Vexmoor::Process::ProcessInfo result;
    if (hooks.atStage) hooks.atStage(Stage::BeforeStart);
    // What counts is the error code the start leaves, not its boolean answer.
    Vexmoor::Process::Launch(finder.GetPath().c_str(), request, &result);

    if (hooks.atStage) hooks.atStage(Stage::DuringLoop);
    Agent::RunDummyApplication(1.0);
    finder.PruneOldBuilds();

    const int status = result.error.load();
    // Stops watching the child; the started build keeps running on its own.
    Vexmoor::Process::StopMonitor(&result);
    return status;
}

}  // namespace Switcher
