// Our stand-in for the USB interface objects of the hardware interfaces, for HID devices: control
// requests on the default pipe (feature, output and input reports), sent through the kernel's
// hidraw driver by hidapi. Tests put a scripted device behind the same seam.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Vexmoor::Platform::IOKit {

using IOReturn = int32_t;
inline constexpr IOReturn kIOReturnSuccess = 0;
inline constexpr IOReturn kIOReturnNoDevice = int32_t(0xE00002C0);
inline constexpr IOReturn kIOReturnBadArgument = int32_t(0xE00002C2);
inline constexpr IOReturn kIOReturnDeviceError = int32_t(0xE00002E9);
inline constexpr IOReturn kIOReturnNotResponding = int32_t(0xE00002ED);
inline constexpr IOReturn kIOReturnUnsupported = int32_t(0xE00002C7);

// HID class requests and report types (the high byte of the value).
inline constexpr uint8_t kHidGetReport = 1;
inline constexpr uint8_t kHidSetReport = 9;
inline constexpr uint8_t kHidReportInput = 1;
inline constexpr uint8_t kHidReportOutput = 2;
inline constexpr uint8_t kHidReportFeature = 3;

// One control request on pipe 0, with its time-outs (milliseconds).
struct ControlRequest {
    uint8_t requestType = 0;  // 0x21 host to interface, 0xA1 interface to host
    uint8_t request = 0;
    uint16_t value = 0;  // report type << 8 | report id
    uint16_t index = 0;  // interface number
    uint16_t length = 0;
    uint8_t* data = nullptr;
    uint32_t lengthDone = 0;
    uint32_t noDataTimeout = 0;
    uint32_t completionTimeout = 0;
};

class UsbInterface {
public:
    virtual ~UsbInterface() = default;
    // Sends the request; for a GET the answer lands in data and lengthDone tells its size.
    virtual IOReturn DeviceRequest(ControlRequest& request) = 0;
    virtual uint8_t InterfaceNumber() const = 0;
};

struct HidDeviceInfo {
    std::string path;  // the hidraw node
    uint16_t vendor = 0;
    uint16_t product = 0;
    int interfaceNumber = -1;
};

// The HID interfaces of the given vendor whose product is one of the given ones.
std::vector<HidDeviceInfo> ListHidDevices(uint16_t vendor, const std::vector<uint16_t>& products);
// Opens one; null when it cannot be opened.
std::unique_ptr<UsbInterface> OpenHidInterface(const HidDeviceInfo& device);

}  // namespace Vexmoor::Platform::IOKit
