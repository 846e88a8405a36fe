/*
 * Gathers facts about the processor, system version, graphics devices and displays, and turns them
 * into plain records and text. The version is first packed into one sysv number, then decoded from
 * it or, when it does not fit, from the separate parts. Device model names pass through
 * EscapeText, which keeps them within their fixed arrays. Between calls only the test override of
 * the 64-bit answer is remembered.
 */
#include "Launcher/Core/SystemInfo.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "Platform/CGL/RendererInfo.h"
#include "Platform/CoreServices/SystemVersion.h"
#include "Platform/IOKit/GraphicsDevices.h"

namespace Kestrin {

namespace {

std::atomic<int> g_64BitSeam{-1};

// The Gestalt "sysv" value of a version: binary-coded decimal while every part fits, else the
// first value that says "read the parts separately".
uint32_t SysvOf(const Vexmoor::Platform::CoreServices::SystemVersionNumbers& n) {
    // 10.3.9 packs to 0x1039. A minor of 4 would reach 0x1040, where decoding turns to the
    // separate parts, so it is left out here. Major 11 packs above that mark and is decoded from
    // the parts as well.
    if (n.major >= 10 && n.major < 100 && n.minor >= 0 && n.minor < 4 && n.bugfix >= 0 && n.bugfix < 10)
        return uint32_t(((n.major / 10) << 12) | ((n.major % 10) << 8) | (n.minor << 4) | n.bugfix);
    return 0x1040;
}

}  // namespace

bool IsProcessor64BitCapable() {
    const int seam = g_64BitSeam.load();
    if (seam >= 0) return seam != 0;
    std::ifstream cpuinfo("/proc/cpuinfo");
    // The first flags line decides. The added blank lets "lm" match as the last word, and the
    // blanks around it keep out longer names such as "lahf_lm".
    for (std::string line; std::getline(cpuinfo, line);)
        if (line.rfind("flags", 0) == 0) return (line + " ").find(" lm ") != std::string::npos;
    // Without a flags line the pointer size of this build has to answer.
    return sizeof(void*) == 8;
}

void SetProcessor64BitSeam(int capable) {
    g_64BitSeam = capable;
}

void DecodeSystemVersion(uint32_t sysv, int32_t sys1, int32_t sys2, int32_t sys3, OsVersion* version) {
    *version = OsVersion();
    version->platform = 4;
    if (sysv >= 0x1040) {
        version->major = sys1;
        version->minor = sys2;
        version->bugfix = sys3;
        return;
    }
    version->major = int32_t(10 * ((sysv >> 12) & 0xF) + ((sysv >> 8) & 0xF));
    version->minor = int32_t((sysv >> 4) & 0xF);
    version->bugfix = int32_t(sysv & 0xF);
}

void GetOsVersion(OsVersion* version) {
    const auto numbers = Vexmoor::Platform::CoreServices::GetSystemVersionNumbers();
    DecodeSystemVersion(SysvOf(numbers), numbers.major, numbers.minor, numbers.bugfix, version);
}

std::string FormatOsVersion(const OsVersion& version) {
    char text[64];
    std::snprintf(text, sizeof text, "Mac OS X %d.%d.%d", version.major, version.minor, version.bugfix);
    return text;
}

void EscapeText(char* out, const char* text, size_t size, char quote) {
    if (!out || size == 0) return;
    out[0] = '\0';
    if (!text) return;
    size_t used = 0;
    for (const char* p = text; *p; ++p) {
        // Room for the four characters of "\xNN" and the zero snprintf adds; that zero is not
        // copied.
        char item[5];
        size_t length;
        // Read as signed, bytes from 0x80 up are negative and fall under the test below 32,
        // whether or not plain char is signed.
        const signed char c = static_cast<signed char>(*p);
        if (*p == quote) {
            item[0] = '\\';
            item[1] = *p;
            length = 2;
        } else if (c < 32 || c > 126) {
            std::snprintf(item, sizeof item, "\\x%02x", unsigned(static_cast<unsigned char>(*p)));
            length = 4;
        } else {
            item[0] = *p;
            length = 1;
        }
        // An item goes in whole or not at all, with one byte kept for the zero: at size 5, after
        // "ab", a newline needs 2 + 4 + 1 = 7, so the text ends at "ab".
        if (used + length + 1 > size) break;
        std::memcpy(out + used, item, length);
        used += length;
    }
    out[used] = '\0';
}

void CopyDataAsText(char* out, const void* data, size_t length, size_t size) {
    if (!out || size == 0) return;
    out[0] = '\0';
    if (!data) return;
    // The copy supplies the ending zero that EscapeText relies on. More than size - 1 bytes could
    // never fit, as each gives at least one character. A zero byte inside the data ends the text
    // there.
    std::string bytes(static_cast<const char*>(data), std::min(size - 1, length));
    EscapeText(out, bytes.c_str(), size, '"');
}

SystemCheckEngine::SystemCheckEngine(Implementation* implementation) : implementation_(implementation) {}

SystemCheckEngine::~SystemCheckEngine() {
    delete implementation_;
    implementation_ = nullptr;
}

// Devices and displays are numbered separately, so the same index in a device array and a display
// array need not belong together. Only deviceCount is reset; entries that are not reached keep
// their old values, so pass a fresh record.
bool SystemCheckEngine::GetVideoHardware(VideoHardwareInfo* info, const char* sysRoot) const {
    namespace IOKit = Vexmoor::Platform::IOKit;
    namespace CGL = Vexmoor::Platform::CGL;
    info->deviceCount = 0;
    for (const IOKit::PciDevice& device : IOKit::ListPciDevices(sysRoot)) {
        if (info->deviceCount >= kMaxVideoEntries) break;
        if (!IOKit::IsDisplayController(device)) continue;
        const uint32_t i = info->deviceCount++;
        info->vendorId[i] = device.vendorId;
        info->deviceId[i] = device.deviceId;
        EscapeText(info->model[i], device.model.c_str(), sizeof info->model[i], '"');
    }
    const std::vector<IOKit::OnlineDisplay> displays = IOKit::ListOnlineDisplays(sysRoot);
    for (size_t i = 0; i < displays.size() && i < size_t(kMaxVideoEntries); ++i) {
        if (displays[i].hasFramebufferMemory)
            info->framebufferMemoryMiB[i] = uint32_t(displays[i].framebufferBytes / 1048576);
        // Bit i selects display i; the loop's limit of 8 keeps the shift in range.
        const std::vector<CGL::RendererDescription> renderers = CGL::QueryRenderers(1u << i);
        if (!renderers.empty()) {
            // The renderer of the display's own number, as the system lists them.
            const CGL::RendererDescription& renderer = renderers[std::min(i, renderers.size() - 1)];
            info->rendererId[i] = renderer.rendererId & CGL::kRendererIdMatchingMask;
            // Without a current context there is no version to read; it stays 0.
            const std::string glsl = CGL::CurrentShadingLanguageVersion();
            int major = 0, minor = 0;
            // Both numbers must be read: "4.60" stores 4 and 60, while "4" alone leaves the entry
            // untouched.
            if (!glsl.empty() && std::sscanf(glsl.c_str(), "%d.%d ", &major, &minor) == 2) {
                info->shadingLanguage[i][0] = major;
                info->shadingLanguage[i][1] = minor;
            }
            // Capped before narrowing, so a huge size becomes the largest value instead of
            // wrapping to a small one.
            info->videoMemoryMiB[i] =
                uint32_t(std::min<uint64_t>(renderer.videoMemoryBytes / 1048576, 0xFFFFFFFFu));
        }
        // Every entry carries the main display's size, as the system check always has.
        info->displayWidth[i] = displays[0].width;
        info->displayHeight[i] = displays[0].height;
    }
    return true;
}

}  // namespace Kestrin
