// The graphics hardware as the kernel lists it: PCI devices from "/sys/bus/pci/devices" (their
// "class", "vendor", "device" and "label" files) and the connected displays of
// "/sys/class/drm" (each connector's "status" and first line of "modes", its card's video memory
// in "device/mem_info_vram_total"), and the DRM devices themselves with their driver module. A root
// folder may stand in for "/sys" in tests.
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

// A DRM device ("card<N>" or "renderD<N>" below "class/drm") and the PCI device behind it.
struct DrmDevice {
    std::string name;
    uint32_t number = 0;     // the N of its name
    bool hasPciIds = false;  // both "device/vendor" and "device/device" were read
    uint32_t vendorId = 0;
    uint32_t deviceId = 0;
    bool hasVideoMemory = false;
    uint64_t videoMemoryBytes = 0;  // "device/mem_info_vram_total"
    std::string driver;             // the "DRIVER=" line of "device/uevent"
    std::string driverVersion;      // "module/<driver>/version"; empty when the module has none
};

// The device of that name ("card0", or a device file path whose last part is one), or false when
// "class/drm" has no such device.
bool ReadDrmDevice(const std::string& name, DrmDevice& device, const char* sysRoot = nullptr);
// Every "card<N>" in number order (render nodes and connectors left out); false when "class/drm"
// cannot be read, which a machine without DRM devices may be.
bool ListDrmCards(std::vector<DrmDevice>& cards, const char* sysRoot = nullptr);
// The number of a sysfs hex file's text ("0x10de\n"), the bytes of a decimal one; false for text
// that holds no such number or one past what the field keeps.
bool ParseSysfsHex(const std::string& text, uint32_t& value);
bool ParseSysfsDecimal(const std::string& text, uint64_t& value);

}  // namespace Vexmoor::Platform::IOKit
