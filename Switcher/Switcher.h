// The Switcher: stands where an application's bundle belongs, starts the newest build of the
// allowed channels that lies beside it (elevated when asked), waits a second, prunes old builds of
// the chosen channel and ends with the start's error code.
#pragma once

#include <string>
#include <vector>

namespace Switcher {

// Exit status when the Switcher's own bundle path cannot be had.
inline constexpr int kNoBundlePath = 255;

// Points a test may hold the Switcher at; production runs have none.
enum class Stage { BeforeStart, DuringLoop };

struct SwitcherHooks {
    bool (*getBundlePath)(char* buffer, int size) = nullptr;  // null: the core's
    void (*atStage)(Stage stage) = nullptr;
};

// The whole run for the given process arguments (program first); returns the exit status.
int RunSwitcher(const std::vector<std::string>& processArguments, const SwitcherHooks& hooks = {});

}  // namespace Switcher
