// The whole work of the stub: open the hand-over block, take over a pending restart request of a
// running game, else hand the command line to the running game or start the newest build and wait
// for it to acknowledge, and say in a localised alert what went wrong.
// The room Launch/ holds the command line and links, the game's folders and build pick, the hand-
// over block shared with a running game, the start of a build and the localised alerts.
#pragma once

#include <sys/types.h>

#include <cstdint>

#include "GameStub/Launch/IpcBlock.h"

namespace GameStub {

inline constexpr int32_t kNoBlock = -1000;
inline constexpr int32_t kNoProcess = -1010;
inline constexpr int32_t kAutoTestOffset = 2000;

inline constexpr char kMissingFilesText[] =
    "Unable to run Tharvex II. Required files are missing. Please reinstall Tharvex II.";
inline constexpr char kTryAgainText[] = "An error occurred starting Tharvex II.  Please try again.";

// The secondary result, which the process ends with (0: status 0, anything else: status 1): 0 when
// handled; -1000 without a block; -1 when a started game did not acknowledge; the launch result
// when no build was found (3) or none could be started (4); with the autotest option every failure
// answers its launch result plus 2000 and shows nothing.
int32_t LaunchOrHandOver(const char* commandLine);

// Starts the application with the command line split at its line feeds: 1 (pid stored) or 4.
int32_t LaunchGameApplication(pid_t* outPid, const char* applicationPath, const char* commandLine);

// Starts the build and waits, with no time limit, until the game acknowledges or ends: 1, 2 or 4.
int32_t LaunchAndAwaitGame(int32_t* outSecondary, const IpcBlock& block, const char* applicationPath,
                           const char* commandLine);

// True when the pid names a process that has not ended (it may belong to another user); one that
// has ended and waits to be reaped is not alive.
bool IsProcessAlive(pid_t pid);
// A stamp of the live process's start (its start time in clock ticks since boot, never 0), which
// tells it from a later process the system gives the same pid; 0 when none runs under the pid or
// its start cannot be read.
uint32_t ProcessStartStamp(pid_t pid);
// True while the pid names the process of that stamp; a stamp of 0 (not known) asks only that the
// pid names a live process.
bool IsSameProcess(pid_t pid, uint32_t stamp);
// Waits, polling every 10 ms with no time limit, until the process has ended or its pid names
// another process: 0, or -1010 for pid 0.
int32_t WaitForProcessExit(pid_t pid);

// The localised alert for launch results 2, 3 and 4; nothing for others.
void ShowLaunchErrorAlert(int32_t result);

}  // namespace GameStub
