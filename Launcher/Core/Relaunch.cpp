#include "Launcher/Core/Relaunch.h"

#include <atomic>

namespace Kestrin {

bool* GetRelaunchFlag() {
    // Never freed: the main routine reads it after everything else has gone.
    static bool* const flag = new bool(false);
    return flag;
}

bool* SetRelaunchFlag(bool value) {
    bool* flag = GetRelaunchFlag();
    // Set on the flow's thread, read on the main thread after the event loop has ended.
    std::atomic_ref<bool>(*flag).store(value);
    return flag;
}

}  // namespace Kestrin
