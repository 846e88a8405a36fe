// The Switcher: stands where an application's bundle belongs, starts the newest build of the
// allowed channels that lies beside it (elevated when asked), waits a second, prunes old builds of
// the chosen channel and ends with the start's error code (3 also when the started program ended
// within that second with a failure). Switcher.log names the build and a failed start's error.
#pragma once

#include <string>
#include <vector>

namespace Switcher {

// Exit status when the Switcher's own bundle path cannot be had.
inline constexpr int kNoBundlePath = 255;
// Exit status of a start that failed: also a build whose program ended at once with a failure.
inline constexpr int kStartFailed = 3;

// Points a test may hold the Switcher at; production runs have none.
enum class Stage { BeforeStart, DuringLoop };

struct SwitcherHooks {
    bool (*getBundlePath)(char* buffer, int size) = nullptr;  // null: the core's
    void (*atStage)(Stage stage) = nullptr;
};

// The whole run for the given process arguments (program first); returns the exit status.
int RunSwitcher(const std::vector<std::string>& processArguments, const SwitcherHooks& hooks = {});

}  // namespace Switcher
