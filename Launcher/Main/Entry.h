// The launcher's program entry: its working folder and its main routine.
// The room Main/ is the program: it works in its bundle's folder and runs the entry with the UI
// controller as its user interface.
#pragma once

#include <string>

#include "Launcher/ProductSpecific/ProductSpecific.h"

namespace Kestrin {

// The launcher's main routine: (relaunch flag address, argument count, argument vector) -> exit
// code.
using LauncherBody = int (*)(bool* relaunchFlag, int argc, char** argv);

// Runs the body with the relaunch flag inside an autorelease pool and answers its result.
int RunInAutoreleasePool(LauncherBody body, int argc, char** argv);

// The publisher's services as the deployment names them in the bundle's Info.plist
// ("VexmoorLinkService" and "VexmoorVersionService", http or https base addresses, and
// "VexmoorPublicTestPatchHost", a host name); what it does not name, or names in another form,
// keeps the value `services` had.
ProductServices ProductServicesFromBundle(const std::string& bundleFolder, ProductServices services);

// Makes the entry start the launcher's user interface, the UI controller, with the publisher's
// services its bundle names.
void InstallLauncherInterface();

// The exit status of a start as root with the web engine's sandbox on, which the engine refuses.
inline constexpr int kRefusedAsRoot = 3;

// Everything main does: works in the folder that holds the bundle (its logs go there too); as
// root it goes on only when the web engine's sandbox has been turned off
// (QTWEBENGINE_DISABLE_SANDBOX), and says so in the log, else it tells why on the standard error
// and ends with kRefusedAsRoot before any window. Then it runs the launcher's main routine with
// its user interface in an autorelease pool. The program exits with its result.
int LauncherEntry(int argc, char** argv);

}  // namespace Kestrin
