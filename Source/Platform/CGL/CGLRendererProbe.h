#pragma once

#include <cstdint>

// The pure rules of the renderer probe: how the system's and the driver's versions become codes,
// which GPU the driver's strings name, and how video memory limits multisampling.

// major × 256 + minor × 16 (240 from 15 on) + bug fix (15 from 16 on): 10.6.8 is 0xA68.
uint32_t GLOSVersionCode(int major, int minor, int bugFix);
// "a.b.c.d", or "b.c.d" read as 1.b.c.d; each number 0 to 255. Null or unreadable text gives 0.
uint32_t GLDriverVersionCode(char const* text);
// major << 24 | tenths << 16 of the shading-language version text ("4.50": 0x4050000), 0 when
// none can be read.
uint32_t GLGLSLVersionCode(char const* text);
// Bytes of video memory as the 32-bit record holds them: past 4 GiB, 0xFFFFFFFF.
uint32_t GLVideoMemoryBytes(uint64_t bytes);
// At most 4 samples; 2 with at most 256 MiB of video memory; 1 with at most 128 MiB.
uint32_t GLLimitSamples(uint32_t samples, uint32_t videoMemory);

struct GLIdentifiedGPU {
    uint32_t id;              // vendor << 16 | device; 0 for an unknown vendor
    uint32_t rendererClass;   // 0: unchanged
    char const* displayName;  // null: unchanged
};
// From the driver's vendor and renderer strings. Vendor words match as whole words ignoring case,
// model numbers as exact substrings in table order, the first match winning.
GLIdentifiedGPU GLIdentifyGPU(char const* vendor, char const* renderer);
