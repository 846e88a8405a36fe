// How the process runs: as the launcher of an installed game, or as its installer. The flow, the
// user-interface controller and the developer test window all speak of it.
#pragma once

namespace Kestrin {

enum ApplicationMode : int {
    ApplicationModeLauncher = 1,
    ApplicationModeInstaller = 2,
};

}  // namespace Kestrin
