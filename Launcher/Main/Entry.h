// The launcher's program entry: its working folder and its main routine.
#pragma once

namespace Kestrin {

// The launcher's main routine: (relaunch flag address, argument count, argument vector) -> exit
// code.
using LauncherBody = int (*)(bool* relaunchFlag, int argc, char** argv);

// Runs the body with the relaunch flag inside an autorelease pool and answers its result.
int RunInAutoreleasePool(LauncherBody body, int argc, char** argv);

// Makes the entry start the launcher's user interface, the UI controller.
void InstallLauncherInterface();

// Everything main does: works in the folder that holds the bundle (its logs go there too), then
// runs the launcher's main routine with its user interface in an autorelease pool. The program
// exits with its result.
int LauncherEntry(int argc, char** argv);

}  // namespace Kestrin
