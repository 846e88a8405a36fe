/*
 * Reads PCI devices, connected displays and DRM cards from the small text files of sysfs. Each
 * listing walks a sorted folder and reads single lines from the files below it; a missing file
 * gives an empty line rather than an error. Callers can pass another root folder in place of /sys,
 * and ListOnlineDisplays can be given a fixed answer through SetOnlineDisplaysSeam, the only state
 * kept here and guarded by a mutex.
 */
#include "Platform/IOKit/GraphicsDevices.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>

namespace Vexmoor::Platform::IOKit {

namespace {

namespace fs = std::filesystem;

std::mutex g_seamLock;
// Unset means that sysfs is read. A list that is set but empty is an answer too: no displays.
std::optional<std::vector<OnlineDisplay>> g_displays;

// A file that is missing or cannot be read gives an empty string, which callers treat as "not
// known".
std::string FirstLine(const fs::path& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    return line;
}

// strtoul accepts the "0x" prefix in base 16 and gives 0 for an empty line, so a missing file
// reads as 0.
uint32_t HexFile(const fs::path& path) {
    return uint32_t(std::strtoul(FirstLine(path).c_str(), nullptr, 16));
}

// With the error code, a missing folder gives an empty list instead of an exception. The order is
// that of text, so "card10" comes before "card2".
std::vector<fs::path> SortedEntries(const fs::path& folder) {
    std::vector<fs::path> entries;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) entries.push_back(entry.path());
    std::sort(entries.begin(), entries.end());
    return entries;
}

}  // namespace

// Makes one entry per device folder, even when some of its files are missing; those fields are
// then 0 or empty.
std::vector<PciDevice> ListPciDevices(const char* sysRoot) {
    const fs::path root = sysRoot ? sysRoot : "/sys";
    std::vector<PciDevice> devices;
    for (const fs::path& folder : SortedEntries(root / "bus" / "pci" / "devices")) {
        PciDevice device;
        device.classCode = HexFile(folder / "class");
        device.vendorId = HexFile(folder / "vendor");
        device.deviceId = HexFile(folder / "device");
        device.model = FirstLine(folder / "label");
        devices.push_back(device);
    }
    return devices;
}

std::vector<OnlineDisplay> ListOnlineDisplays(const char* sysRoot) {
    {
        std::lock_guard<std::mutex> hold(g_seamLock);
        // Copied while the lock is held, so the caller's list is independent of later changes.
        if (g_displays) return *g_displays;
    }
    const fs::path root = sysRoot ? sysRoot : "/sys";
    std::vector<OnlineDisplay> displays;
    for (const fs::path& connector : SortedEntries(root / "class" / "drm")) {
        // Connectors are "card<N>-<name>"; the cards themselves have no status.
        const std::string name = connector.filename().string();
        // The first dash ends the card's name: "card0-HDMI-A-1" belongs to "card0".
        const size_t dash = name.find('-');
        if (dash == std::string::npos || FirstLine(connector / "status") != "connected") continue;
        OnlineDisplay display;
        // Only the first mode listed is used; "1920x1080" gives 1920 and 1080. Text of another
        // form leaves the size at its defaults.
        const std::string mode = FirstLine(connector / "modes");
        unsigned width = 0, height = 0;
        if (std::sscanf(mode.c_str(), "%ux%u", &width, &height) == 2) {
            display.width = width;
            display.height = height;
        }
        // The memory belongs to the card, so all connectors of one card report the same amount.
        const fs::path vram =
            root / "class" / "drm" / name.substr(0, dash) / "device" / "mem_info_vram_total";
        const std::string bytes = FirstLine(vram);
        if (!bytes.empty()) {
            display.hasFramebufferMemory = true;
            display.framebufferBytes = std::strtoull(bytes.c_str(), nullptr, 10);
        }
        displays.push_back(display);
    }
    return displays;
}

// Unlike HexFile, this tells a missing number from zero. It stops at the first character that is
// not a hex digit, and it sets the value only on success; "0x" alone fails.
bool ParseSysfsHex(const std::string& text, uint32_t& value) {
    size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    if (text.compare(at, 2, "0x") == 0 || text.compare(at, 2, "0X") == 0) at += 2;
    uint64_t v = 0;
    size_t digits = 0;
    for (; at < text.size() && std::isxdigit(static_cast<unsigned char>(text[at])); ++at, ++digits) {
        const char c = text[at];
        // Setting bit 0x20 turns a capital into a small letter, so 'B' and 'b' both give 11.
        v = v * 16 + uint64_t(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
        // Checked after each digit, so v is at most 32 bits wide before the next step and the
        // 64-bit product cannot overflow.
        if (v > 0xFFFFFFFFu) return false;
    }
    if (digits == 0) return false;
    value = uint32_t(v);
    return true;
}

bool ParseSysfsDecimal(const std::string& text, uint64_t& value) {
    size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    uint64_t v = 0;
    size_t digits = 0;
    for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at, ++digits) {
        const uint64_t digit = uint64_t(text[at] - '0');
        // Tested before the multiplication, because v * 10 + digit would wrap round silently once
        // it passed the 64-bit limit.
        if (v > (UINT64_MAX - digit) / 10) return false;
        v = v * 10 + digit;
    }
    if (digits == 0) return false;
    value = v;
    return true;
}

namespace {

// "card0" or "renderD128": the kind's name followed by digits only.
bool DrmNumber(const std::string& name, const char* kind, uint32_t& number) {
    const size_t n = std::strlen(kind);
    // At most nine digits, so the number stays below 1,000,000,000 and fits 32 bits.
    if (name.size() <= n || name.compare(0, n, kind) != 0 || name.size() - n > 9) return false;
    uint32_t v = 0;
    for (size_t i = n; i < name.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) return false;
        v = v * 10 + uint32_t(name[i] - '0');
    }
    number = v;
    return true;
}

}  // namespace

// Only the last part of the path counts, so "/dev/dri/card0" and "card0" give the same device. On
// a false return the caller's device is left as it was; missing ids, memory or driver do not make
// the call fail.
bool ReadDrmDevice(const std::string& nameOrPath, DrmDevice& device, const char* sysRoot) {
    const fs::path root = sysRoot ? sysRoot : "/sys";
    const std::string name = fs::path(nameOrPath).filename().string();
    uint32_t number = 0;
    // Digits must follow the kind to the end of the name, which keeps out connectors such as
    // "card0-DP-1".
    if (!DrmNumber(name, "card", number) && !DrmNumber(name, "renderD", number)) return false;
    const fs::path folder = root / "class" / "drm" / name;
    std::error_code error;
    if (!fs::is_directory(folder, error)) return false;
    device = DrmDevice{};
    device.name = name;
    device.number = number;
    const fs::path pci = folder / "device";
    uint32_t vendor = 0, id = 0;
    // The two ids are stored together or not at all, so hasPciIds vouches for both.
    if (ParseSysfsHex(FirstLine(pci / "vendor"), vendor) && ParseSysfsHex(FirstLine(pci / "device"), id) &&
        vendor <= 0xFFFF && id <= 0xFFFF) {
        device.hasPciIds = true;
        device.vendorId = vendor;
        device.deviceId = id;
    }
    uint64_t bytes = 0;
    if (ParseSysfsDecimal(FirstLine(pci / "mem_info_vram_total"), bytes)) {
        device.hasVideoMemory = true;
        device.videoMemoryBytes = bytes;
    }
    std::ifstream uevent(pci / "uevent");
    for (std::string line; std::getline(uevent, line);)
        if (line.compare(0, 7, "DRIVER=") == 0) device.driver = line.substr(7);
    // A driver name names a module folder; anything else would read outside it.
    if (!device.driver.empty() && device.driver.find('/') == std::string::npos && device.driver != "." &&
        device.driver != "..")
        device.driverVersion = FirstLine(root / "module" / device.driver / "version");
    return true;
}

// False means there is no DRM folder at all; a folder without cards gives true and an empty list.
bool ListDrmCards(std::vector<DrmDevice>& cards, const char* sysRoot) {
    cards.clear();
    const fs::path root = sysRoot ? sysRoot : "/sys";
    std::error_code error;
    if (!fs::is_directory(root / "class" / "drm", error)) return false;
    for (const fs::path& entry : SortedEntries(root / "class" / "drm")) {
        uint32_t number = 0;
        DrmDevice device;
        if (DrmNumber(entry.filename().string(), "card", number) &&
            ReadDrmDevice(entry.filename().string(), device, sysRoot))
            cards.push_back(device);
    }
    // Sorted again by number, since the text order of the folder puts "card10" before "card2".
    std::sort(cards.begin(), cards.end(),
              [](const DrmDevice& a, const DrmDevice& b) { return a.number < b.number; });
    return true;
}

// Stores a copy, so the caller's list need not live on. Null brings back reading from sysfs.
void SetOnlineDisplaysSeam(const std::vector<OnlineDisplay>* displays) {
    std::lock_guard<std::mutex> hold(g_seamLock);
    if (displays)
        g_displays = *displays;
    else
        g_displays.reset();
}

}  // namespace Vexmoor::Platform::IOKit
