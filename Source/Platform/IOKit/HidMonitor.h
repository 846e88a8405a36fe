// Our stand-in for the hardware interfaces' matching and terminate notifications of HID devices:
// the ones present now, and hot plug from a udev monitor of "hidraw" nodes. Tests put a scripted
// source behind the same seam.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/IOKit/UsbHid.h"

namespace Vexmoor::Platform::IOKit {

class HidDeviceSource {
public:
    struct Events {
        std::function<void(const HidDeviceInfo&)> added;
        std::function<void(const std::string& path)> removed;
    };

    virtual ~HidDeviceSource() = default;
    virtual std::vector<HidDeviceInfo> Present() = 0;
    // Null when it cannot be opened.
    virtual std::unique_ptr<UsbInterface> Open(const HidDeviceInfo& device) = 0;
    // Delivers plug and unplug events on the source's own thread until Stop, which returns after
    // the last one. False when the watch cannot be set up (devices then only come from Present).
    virtual bool Start(Events events) = 0;
    virtual void Stop() = 0;
};

// hidapi's hidraw devices of that vendor and those products, watched through libudev.
std::unique_ptr<HidDeviceSource> MakeUdevHidSource(uint16_t vendor, std::vector<uint16_t> products);

}  // namespace Vexmoor::Platform::IOKit
