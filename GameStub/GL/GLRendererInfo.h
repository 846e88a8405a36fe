#pragma once

#include <cstdint>
#include <cstdio>
#include <map>

#include "Platform/CGL/CGLRendererProbe.h"

// What the graphics driver says of one accelerator, as the probe matches it to the GPU.
struct GLAcceleratorRecord {
    uint32_t gartSize = 0;
    uint32_t driverVersion = 0;  // "a.b.c.d" as four bytes; 0 without a version text
    char driverText[64] = {};    // the driver module's version text
    char bundleName[64] = {};    // the driver's name
    uint32_t registryEntry = 0;  // the DRM card's number
};
// By GPU id (vendor << 16 | device), smallest first.
using GLAcceleratorList = std::map<uint32_t, GLAcceleratorRecord>;

// The renderer's capabilities, probed once before main; the layer reads them to pick code paths
// and limits.
struct GLRendererInfo {
    uint32_t display = 0;
    uint16_t pciDevice = 0;
    uint16_t pciVendor = 0;
    GLAcceleratorRecord accelerator;
    uint32_t cglRendererId = 0;
    uint32_t rendererClass = 0;
    char const* displayName = nullptr;
    uint32_t videoMemory = 0;
    uint32_t maxSamples = 0;
    char vendor[128] = {};
    char renderer[128] = {};
    char version[128] = {};
    uint32_t osVersion = 0;
    uint32_t glslVersion = 0;

    int32_t maxTextureSize = 0;
    int32_t maxRectangleTextureSize = 0;
    int32_t max3DTextureSize = 0;
    int32_t maxCubeMapTextureSize = 0;
    int32_t maxTextureUnits = 0;  // at most 8
    float maxTextureLodBias = 0;
    int32_t maxTextureImageUnits = 0;  // at most 16
    int32_t maxVertexTextureImageUnits = 0;
    int32_t maxColourAttachments = 0;  // at most 4
    int32_t maxAnisotropy = 0;
    int32_t maxClipPlanes = 0;  // at most 6
    int32_t maxElementsIndices = 0;
    float maxPointSize = 0;

    int32_t vertexNativeAddressRegisters = 0;
    int32_t vertexNativeParameters = 0;
    int32_t fragmentNativeParameters = 0;
    int32_t vertexNativeTemporaries = 0;
    int32_t fragmentNativeTemporaries = 0;
    int32_t vertexNativeInstructions = 0;
    int32_t fragmentNativeInstructions = 0;
    int32_t fragmentNativeAluInstructions = 0;
    int32_t fragmentNativeTexInstructions = 0;
    int32_t fragmentNativeTexIndirections = 0;
    int32_t vertexAddressRegisters = 0;
    int32_t vertexParameters = 0;
    int32_t vertexTemporaries = 0;
    int32_t vertexInstructions = 0;

    GLCapabilities capabilities{};
    // GL_APPLE_texture_range: texture storage hints reach the driver.
    bool textureRange = false;
    // Depth textures may be filtered anisotropically; no renderer here offers it.
    bool anisotropicDepth = false;
};

// The process-wide record that the stub's start fills.
GLRendererInfo& GLRenderer();

// Where the probe reads what the platform's registry would tell: the folder standing for "/sys",
// the system's version code, and where unknown hardware is reported.
struct GLProbeSources {
    char const* sysRoot = nullptr;
    uint32_t osVersionCode = 0xA68;
    std::FILE* reports = nullptr;  // null: standard error
};

// Probes the renderer of the display (0: the software renderer) on a context of its own, made
// current on the calling thread and destroyed before it returns; the thread's current context is
// current again afterwards. False, with a shell log line, when no context could be made.
bool GLProbeRenderer(GLRendererInfo& info, uint32_t display, GLProbeSources const& sources = {});
// The graphics accelerators of the DRM devices; false when none could be searched.
bool GLListAccelerators(GLAcceleratorList& list, char const* sysRoot = nullptr);
// Matches the identified GPU id to an accelerator: its own entry, one of its listed alternates, or,
// for a GPU the table does not know, the EGL device's card (`deviceCard`, 0 for none), the only
// entry, one of the same vendor or the first, each entry reported as "New VideoCard" first. May
// change `id` and `displayName`.
void GLChooseAccelerator(GLAcceleratorList const& list, uint32_t deviceCard, uint32_t& id,
                         char const*& displayName, GLAcceleratorRecord& record, std::FILE* reports);
// The adjustments by class, vendor and GPU, with "dont_limit_R900_multisampling" read from the
// user's defaults.
void GLAdjustRendererLimits(GLRendererInfo& info, uint32_t gpuId);
