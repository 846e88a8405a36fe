#include "LedPlugin/Client.h"

#include <cstdlib>
#include <mutex>

#include "LedPlugin/DeviceThreads.h"

namespace {

// Start and stop are serialised: the service counts as running from the start call on, so two
// quick starts make one thread, and a stop never overlaps a start.
std::mutex gServiceLock;

// A game may exit, or unload the library, without stopping the service: its threads are stopped
// then, before anything they use is torn down, and the process ends with its own status.
void StopLeftRunning() {
    std::lock_guard lock(gServiceLock);
    if (TvAPMServiceRunning()) StopAPMThread(nullptr);
}

// At exit: registered by the first start, so it runs before the destructors of everything made
// before it (a handler registered from a library also runs when that library is unloaded).
void RegisterStopAtExit() {
    static std::once_flag once;
    std::call_once(once, [] { std::atexit(StopLeftRunning); });
}

// At unload: a destructor of the library itself runs before its static objects are destroyed.
__attribute__((destructor)) void StopAtUnload() {
    StopLeftRunning();
}

}  // namespace

int64_t TvAPMControl(int64_t reserved, int64_t type, int64_t kind, int64_t data, int64_t value) {
    switch (type) {
        case 1: {
            std::lock_guard lock(gServiceLock);
            if (TvAPMServiceRunning()) return kIOReturnExclusiveAccess;
            TolvaneReadAPMSettingsFile(TolvaneAPMSettingsPath());
            RegisterStopAtExit();
            return StartAPMThread(nullptr);
        }
        case 2: {
            std::lock_guard lock(gServiceLock);
            if (!TvAPMServiceRunning()) return kIOReturnNotOpen;
            StopAPMThread(nullptr);
            return 0;
        }
        case 3:
        case 4:
            // The in-process post cannot fail once the loop takes it; a dropped one is 0 as well.
            TvAPMPostMessage({reserved, type, kind, data, value});
            return 0;
        case 5:
            return TvAPMCountDevices(kind);
        default:
            return kTvAPMUnsupported;
    }
}

int64_t TvAPMInitialize() {
    return TvAPMControl(0, 1, 0, 0, 0);
}
int64_t TvAPMUninitialize() {
    return TvAPMControl(0, 2, 0, 0, 0);
}
int64_t TvAPMSetAPMValue(int64_t value) {
    return TvAPMControl(0, 3, 1, value, 0);
}
int64_t TvAPMDisableWindowsKey(int64_t flag) {
    return TvAPMControl(0, 3, 2, flag, 0);
}
int64_t TvAPMDisableAltTabKey(int64_t flag) {
    return TvAPMControl(0, 3, 3, flag, 0);
}

#define TVAPM_DEFINE_EVENT(id, name)         \
    int64_t name() {                         \
        return TvAPMControl(0, 4, id, 0, 0); \
    }
TVAPM_EVENTS(TVAPM_DEFINE_EVENT)
#undef TVAPM_DEFINE_EVENT
