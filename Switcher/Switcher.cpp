#include "Switcher/Switcher.h"

#include <unistd.h>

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
    for (const std::string& skipped : finder.Unreadable())
        Vexmoor::Log::Printf(0, kSwitcherLog, "switcher skipped build folder '%s': its number does not fit\n",
                             skipped.c_str());
    if (!finder.Found()) return 1;

    Vexmoor::Process::LaunchArgs request;
    request.arguments = arguments.passedOn;
    // A Switcher of root starts its build as root whichever way it goes: as a child of its own,
    // whose end the start watches, rather than through the elevated start, which sees no end.
    request.elevationMode = arguments.elevate ? Vexmoor::Process::kElevate
                            : geteuid() == 0  ? Vexmoor::Process::kNeverElevate
                                              : Vexmoor::Process::kElevateWhenRoot;
    // Only the chosen bundle's own executable, with an argument vector: never a shell.
    request.launchFlags = Vexmoor::Process::kLaunchDirect;
    Vexmoor::Process::ProcessInfo result;
    Vexmoor::Log::Printf(0, kSwitcherLog, "switcher starts build '%s'\n", finder.GetPath().c_str());
    if (hooks.atStage) hooks.atStage(Stage::BeforeStart);
    // What counts is the error code the start leaves, not its boolean answer.
    Vexmoor::Process::Launch(finder.GetPath().c_str(), request, &result);

    if (hooks.atStage) hooks.atStage(Stage::DuringLoop);
    Agent::RunDummyApplication(1.0);
    finder.Prune();

    int status = result.error.load();
    // A build whose program ended within the second with a failure (a code, or a signal) did not
    // start: its starter must not wait for an Agent that will never answer.
    if (status == 0 && result.state.load() == 0 && result.exitStatus.load() > 0) {
        Vexmoor::Log::Printf(0, kSwitcherLog,
                             "switcher start of build '%s' failed: it ended at once with status %d\n",
                             finder.GetPath().c_str(), int(result.exitStatus.load()));
        status = kStartFailed;
    } else if (status != 0) {
        Vexmoor::Log::Printf(0, kSwitcherLog, "switcher start of build '%s' failed with error %d\n",
                             finder.GetPath().c_str(), status);
    }
    // Stops watching the child; the started build keeps running on its own.
    Vexmoor::Process::StopMonitor(&result);
    return status;
}

}  // namespace Switcher
