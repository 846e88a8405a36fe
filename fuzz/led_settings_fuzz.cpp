// The LED plug-in's settings property list from arbitrary text: whatever it holds is read into
// the profiles, bands and effects, and every APM value and event then played must stay within the
// tables and end its effect timer.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "LedPlugin/Lighting.h"
#include "System/Time/Clock.h"

namespace {

namespace IOKit = Vexmoor::Platform::IOKit;

class QuietDevice : public IOKit::UsbInterface {
public:
    IOReturn DeviceRequest(IOKit::ControlRequest& request) override {
        if (request.requestType == 0xA1 && request.length > 0) {
            request.data[0] = 2;
            request.lengthDone = 1;
        }
        return IOKit::kIOReturnSuccess;
    }
    uint8_t InterfaceNumber() const override { return 0; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Vexmoor::Time::FakeClock clock;  // the protocol's 1 ms waits pass at once
    static Vexmoor::Time::ScopedClockSource scoped(clock);
    TvAPMResetLightingDefaults();
    const auto settings = Vexmoor::Platform::Foundation::ParsePropertyList(
        std::string_view(reinterpret_cast<const char*>(data), size));
    if (!settings) return 0;
    TolvaneReadDeviceAPMSettings(*settings, "dornel", 0);
    TolvaneReadDeviceAPMSettings(*settings, "grisholm", 1);
    TolvaneReadDeviceAPMSettings(*settings, "quillet", 2);
    TolvaneReadAllAPMSettings(*settings);

    QuietDevice usb;
    for (uint16_t product : {kProductDornel, kProductQuillet}) {
        APMDevice device;
        device.interface = &usb;
        device.productId = product;
        for (int64_t value : {INT64_MIN, int64_t(-1), int64_t(0), int64_t(200), int64_t(65535), INT64_MAX})
            TvAPMShowAPMValue(&device, value);
        for (int event = -1; event <= 32; ++event) {
            TvAPMPlayEventEffect(&device, event);
            // The longest effect: 255 blinks with a change hold 16 ticks each, plus a fade.
            for (int tick = 0; device.timerActive; ++tick) {
                if (tick > 255 * 16 + 200) __builtin_trap();
                TvAPMTransitionTimer(&device);
            }
        }
    }
    return 0;
}
