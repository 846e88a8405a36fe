#include "Platform/IOKit/GraphicsDevices.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>

namespace Vexmoor::Platform::IOKit {

namespace {

namespace fs = std::filesystem;

std::mutex g_seamLock;
std::optional<std::vector<OnlineDisplay>> g_displays;

std::string FirstLine(const fs::path& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    return line;
}

uint32_t HexFile(const fs::path& path) {
    return uint32_t(std::strtoul(FirstLine(path).c_str(), nullptr, 16));
}

std::vector<fs::path> SortedEntries(const fs::path& folder) {
    std::vector<fs::path> entries;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) entries.push_back(entry.path());
    std::sort(entries.begin(), entries.end());
    return entries;
}

}  // namespace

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
        if (g_displays) return *g_displays;
    }
    const fs::path root = sysRoot ? sysRoot : "/sys";
    std::vector<OnlineDisplay> displays;
    for (const fs::path& connector : SortedEntries(root / "class" / "drm")) {
        // Connectors are "card<N>-<name>"; the cards themselves have no status.
        const std::string name = connector.filename().string();
        const size_t dash = name.find('-');
        if (dash == std::string::npos || FirstLine(connector / "status") != "connected") continue;
        OnlineDisplay display;
        const std::string mode = FirstLine(connector / "modes");
        unsigned width = 0, height = 0;
        if (std::sscanf(mode.c_str(), "%ux%u", &width, &height) == 2) {
            display.width = width;
            display.height = height;
        }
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

void SetOnlineDisplaysSeam(const std::vector<OnlineDisplay>* displays) {
    std::lock_guard<std::mutex> hold(g_seamLock);
    if (displays)
        g_displays = *displays;
    else
        g_displays.reset();
}

}  // namespace Vexmoor::Platform::IOKit
