// The LED plug-in's device protocol against a device that answers arbitrary bytes and lengths:
// each request takes its result, its answer length and its answer bytes from the input. The
// commands must end (bounded retries) and never write past their buffers.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzInput.h"
#include "LedPlugin/DeviceCommands.h"
#include "System/Time/Clock.h"

namespace {

namespace IOKit = Vexmoor::Platform::IOKit;

class FuzzDevice : public IOKit::UsbInterface {
public:
    explicit FuzzDevice(Fuzz::Input& input) : input_(input) {}
    IOReturn DeviceRequest(IOKit::ControlRequest& request) override {
        const uint8_t how = input_.Take<uint8_t>();
        if (how % 7 == 6) return IOKit::kIOReturnNotResponding;
        if (request.requestType == 0xA1) {
            const uint16_t length = std::min<uint16_t>(input_.Take<uint16_t>(), request.length);
            for (uint16_t i = 0; i < length; ++i) request.data[i] = input_.Take<uint8_t>();
            request.lengthDone = length;
        }
        return IOKit::kIOReturnSuccess;
    }
    uint8_t InterfaceNumber() const override { return 3; }

private:
    Fuzz::Input& input_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Vexmoor::Time::FakeClock clock;  // the protocol's 1 ms waits pass at once
    static Vexmoor::Time::ScopedClockSource scoped(clock);
    Fuzz::Input input(data, size);
    FuzzDevice device(input);
    const uint16_t length = input.Take<uint16_t>() % 300;
    std::vector<uint8_t> buffer(std::max<size_t>(length, 1));
    TolvaneTXCommand(&device, 3, input.Take<uint8_t>(), length, buffer.data());
    LedColor color;
    bool on = false;
    TvAPMDornelGetLEDColor(&device, 4, &color);
    TvAPMDornelGetLEDState(&device, 11, &on);
    TvAPMQuilletReadLEDColor(&device, input.Take<uint8_t>() % 3, &color);
    return 0;
}
