// The graphics hardware as the kernel lists it: PCI devices from "/sys/bus/pci/devices" (their
// "class", "vendor", "device" and "label" files) and the connected displays of
// "/sys/class/drm" (each connector's "status" and first line of "modes", its card's video memory
// in "device/mem_info_vram_total"). A root folder may stand in for "/sys" in tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Vexmoor::Platform::IOKit {

struct PciDevice {
    uint32_t classCode = 0;  // 0x030000: a display controller
    uint32_t vendorId = 0;
    uint32_t deviceId = 0;
    std::string model;  // the firmware's label; empty when it gives none
};

// Every PCI device, in the order of their folder names.
std::vector<PciDevice> ListPciDevices(const char* sysRoot = nullptr);
// Display-class devices have 3 in bits 16 to 23 of the class.
inline bool IsDisplayController(const PciDevice& device) {
    return ((device.classCode >> 16) & 0xFF) == 3;
}

struct OnlineDisplay {
    uint32_t width = 0;
    uint32_t height = 0;
    bool hasFramebufferMemory = false;
    uint64_t framebufferBytes = 0;
};

// The connected displays in connector order (the first is the main display).
std::vector<OnlineDisplay> ListOnlineDisplays(const char* sysRoot = nullptr);
// Tests: the displays to answer from now on; null goes back to the kernel's.
void SetOnlineDisplaysSeam(const std::vector<OnlineDisplay>* displays);

}  // namespace Vexmoor::Platform::IOKit
