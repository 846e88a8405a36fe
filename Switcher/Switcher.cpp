#include "Switcher/Switcher.h"

#include <strings.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "Shared/AppFinder/GameAppFinder.h"
#include "Switcher/DummyApplication.h"
#include "Switcher/SwitcherArguments.h"
#include "System/File/File.h"
#include "System/Log/Log.h"
#include "System/Process/Process.h"

namespace Switcher {

namespace {

// An administrator Agent's start: the Agent passes the port it is reached on.
bool IsAdminStart(const std::vector<std::string>& passedOn) {
    for (const std::string& argument : passedOn)
        if (strncasecmp(argument.c_str(), "--adminport=", 12) == 0 && std::atoi(argument.c_str() + 12) > 0)
            return true;
    return false;
}

// The program an administrator Agent is elevated from. The build's file lies in the user's own
// folder, where anything of that user may replace it before the elevated start opens it; the image
// that the asking Agent (this Switcher's parent) runs cannot be changed while it runs. So the start
// runs that image through its /proc link, and only when the Agent was started from a program of the
// chosen bundle (the kernel adds " (deleted)" once that file has been replaced). Empty otherwise;
// `running` gets the parent's program as the kernel shows it (empty when it cannot be read).
std::string PinnedAgentImage(const std::string& bundle, std::string* running) {
    const std::string link = "/proc/" + std::to_string(getppid()) + "/exe";
    char image[4096];
    const ssize_t length = readlink(link.c_str(), image, sizeof image - 1);
    if (length <= 0) return {};
    running->assign(image, size_t(length));
    std::string name = *running;
    constexpr std::string_view kDeleted = " (deleted)";
    if (name.size() > kDeleted.size() &&
        name.compare(name.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
        name.resize(name.size() - kDeleted.size());
    const std::string folder = bundle + "/Contents/MacOS/";
    if (name.size() <= folder.size() || name.compare(0, folder.size(), folder) != 0 ||
        name.find('/', folder.size()) != std::string::npos)
        return {};
    return link;
}

}  // namespace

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
    std::string program = finder.GetPath();
    bool refused = false;
    if (arguments.elevate && IsAdminStart(arguments.passedOn)) {
        std::string running;
        program = PinnedAgentImage(finder.GetPath(), &running);
        if (program.empty()) {
            if (running.empty())
                Vexmoor::Log::Printf(0, kSwitcherLog,
                                     "switcher refuses to elevate build '%s': the program of the Agent that "
                                     "asked cannot be read\n",
                                     finder.GetPath().c_str());
            else
                Vexmoor::Log::Printf(
                    0, kSwitcherLog,
                    "switcher refuses to elevate build '%s': the Agent that asked runs '%s', "
                    "not the program of that build\n",
                    finder.GetPath().c_str(), running.c_str());
            refused = true;
        }
        // Started through its /proc link, the administrator Agent cannot learn its bundle from
        // its own path: it is told, and checks that against the image it runs.
        request.arguments.push_back("--adminbundle=" + finder.GetPath());
        request.launchFlags |= Vexmoor::Process::kLaunchExactPath;
    }
    Vexmoor::Process::ProcessInfo result;
    if (!refused)
        Vexmoor::Log::Printf(0, kSwitcherLog, "switcher starts build '%s'\n", finder.GetPath().c_str());
    if (hooks.atStage) hooks.atStage(Stage::BeforeStart);
    // What counts is the error code the start leaves, not its boolean answer.
    if (!refused) Vexmoor::Process::Launch(program.c_str(), request, &result);
    if (refused) result.error = kStartFailed;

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
