// Fuzzes the installer's Ogg Vorbis to WAV conversion on arbitrary bytes: a success must hold a
// WAV header whose sizes match the image.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Agent/AgentInstaller/Source/Data/InstallerOgg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    std::vector<uint8_t> out;
    const InstallerStatus status = InstallerDecompressOgg(data, uint32_t(size), out);
    if (status.IsFailure()) {
        if (status.Code() != kCodeFileFailure) __builtin_trap();
        return 0;
    }
    if (out.size() < 44) __builtin_trap();
    const uint32_t dataSize =
        uint32_t(out[40]) | uint32_t(out[41]) << 8 | uint32_t(out[42]) << 16 | uint32_t(out[43]) << 24;
    if (uint64_t(dataSize) + 44 != out.size()) __builtin_trap();
    return 0;
}
