// The renderer probe's identification and version reading on arbitrary driver texts: vendor,
// renderer and version strings as the record keeps them (128 bytes), a driver version text as
// the accelerator record keeps it (64 bytes), and the kernel's id and memory files of a DRM
// device, one per line of the input.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "Platform/CGL/CGLRendererProbe.h"
#include "Platform/IOKit/GraphicsDevices.h"

namespace {

void Bounded(std::string const& from, char* to, size_t room) {
    size_t const n = from.size() < room - 1 ? from.size() : room - 1;
    std::memcpy(to, from.data(), n);
    to[n] = '\0';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    std::string text(reinterpret_cast<char const*>(data), size);
    std::string parts[6];
    for (std::string& part : parts) {
        size_t const end = text.find('\n');
        part = text.substr(0, end);
        text = end == std::string::npos ? std::string() : text.substr(end + 1);
    }
    char vendor[128], renderer[128], version[128], driver[64];
    Bounded(parts[0], vendor, sizeof vendor);
    Bounded(parts[1], renderer, sizeof renderer);
    Bounded(parts[2], version, sizeof version);
    Bounded(parts[3], driver, sizeof driver);

    GLIdentifiedGPU const gpu = GLIdentifyGPU(vendor, renderer);
    uint32_t const vendorId = gpu.id >> 16;
    if (gpu.id != 0 && vendorId != 0x10DE && vendorId != 0x1002 && vendorId != 0x8086 && vendorId != 0xFFFF)
        __builtin_trap();
    if (gpu.displayName && !*gpu.displayName) __builtin_trap();
    (void)GLGLSLVersionCode(version);
    (void)GLDriverVersionCode(driver);
    (void)GLCheckExtension(renderer, version);

    uint32_t id = 0;
    if (Vexmoor::Platform::IOKit::ParseSysfsHex(parts[4], id) &&
        parts[4].find_first_of("0123456789abcdefABCDEF") == std::string::npos)
        __builtin_trap();  // a number from text without one digit
    uint64_t bytes = 0;
    if (Vexmoor::Platform::IOKit::ParseSysfsDecimal(parts[5], bytes))
        (void)GLLimitSamples(8, GLVideoMemoryBytes(bytes));
    return 0;
}
