// The Switcher program: installed as the Agent's bundle, it starts the newest Agent build beside it.
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Switcher/Switcher.h"
#include "System/Process/Elevation.h"
#include "System/Process/Process.h"

int main() {
    // A plain user may name the program that stands in for the elevation prompt; root never takes
    // it from the environment, where anyone who started it could have put it.
    if (geteuid() != 0) {
        if (const char* helper = std::getenv("VEXMOOR_ELEVATION_HELPER"); helper && *helper)
            Vexmoor::Process::Elevation::SetHelper(helper);
    }
    Vexmoor::CommandLine commandLine;  // with the arguments a launcher left in the property list
    std::vector<std::string> arguments;
    for (int i = 0; i < commandLine.Count(); ++i) arguments.emplace_back(commandLine[i]);
    return Switcher::RunSwitcher(arguments);
}
