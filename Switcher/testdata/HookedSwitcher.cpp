// The Switcher with test hooks, read from the environment (this program is never installed):
//   VEXMOOR_SWITCHER_HOLD=<stage>:<file>  at the stage ("before-start", "loop" or "mid-prune")
//                                         create the file and wait to be killed
//   VEXMOOR_SWITCHER_NO_BUNDLE=1          the Switcher's own bundle path cannot be had
//   VEXMOOR_ELEVATION_HELPER=<path>       as in the Switcher itself
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Shared/AppFinder/GameAppFinder.h"
#include "Switcher/Switcher.h"
#include "System/Process/Elevation.h"
#include "System/Process/Process.h"

namespace {

std::string g_stage, g_file;

void Hold(const char* stage) {
    if (g_stage != stage) return;
    const int fd = open(g_file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd >= 0) close(fd);
    for (;;) pause();
}

}  // namespace

int main() {
    if (const char* helper = std::getenv("VEXMOOR_ELEVATION_HELPER"); helper && *helper && geteuid() != 0)
        Vexmoor::Process::Elevation::SetHelper(helper);
    if (const char* hold = std::getenv("VEXMOOR_SWITCHER_HOLD")) {
        const std::string text(hold);
        const std::size_t colon = text.find(':');
        g_stage = text.substr(0, colon);
        if (colon != std::string::npos) g_file = text.substr(colon + 1);
    }
    Switcher::SwitcherHooks hooks;
    if (std::getenv("VEXMOOR_SWITCHER_NO_BUNDLE")) hooks.getBundlePath = [](char*, int) { return false; };
    hooks.atStage = [](Switcher::Stage stage) {
        Hold(stage == Switcher::Stage::BeforeStart ? "before-start" : "loop");
    };
    Agent::GameAppFinder::PruneHook() = [](const std::string&) { Hold("mid-prune"); };
    Vexmoor::CommandLine commandLine;
    std::vector<std::string> arguments;
    for (int i = 0; i < commandLine.Count(); ++i) arguments.emplace_back(commandLine[i]);
    return Switcher::RunSwitcher(arguments, hooks);
}
