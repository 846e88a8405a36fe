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

// An extension name as a whole token of the space-separated list.
bool GLCheckExtension(char const* name, char const* list);

// What the layer may use, in the record's order.
struct GLCapabilities {
    bool shadowComparison, indexedColourMasks, framebufferBlit, framebufferMultisample, occlusionQuery,
        instancedArrays, floatColourBuffers, rgTextures, vertexProgram3, fragmentProgram2, vertexProgram,
        fragmentProgram, framebufferObjects, pixelBufferObjects, vertexBufferObjects, flushBufferRange,
        programParameters, purgeableObjects, packedDepthStencil, floatTextures, bindableUniforms;
};
// The extension list read through the renderer class, the GPU id's vendor, the system's version
// code and the driver's.
GLCapabilities GLProbeExtensions(char const* extensions, uint32_t rendererClass, uint32_t gpuId,
                                 uint32_t osCode, uint32_t driverCode);

// The limits the adjustments touch.
struct GLAdjustedLimits {
    uint32_t maxSamples;
    int colourAttachments;
    int nativeTexIndirections;
    int nativeTexInstructions;
};
// Per renderer class, vendor and GPU: the 0x10026720 family keeps at most 6 samples unless the
// user's "dont_limit_R900_multisampling" default is true (the caller reads it).
void GLAdjustLimits(GLAdjustedLimits& limits, uint32_t rendererClass, uint32_t gpuId, uint32_t osCode,
                    bool dontLimitR900Multisampling);
