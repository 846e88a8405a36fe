// What the renderers of a display report, in the manner of CGL's renderer information: each
// renderer's id and video memory, and the shading-language version of the current context. On
// Linux the renderer is the one EGL offers on Mesa; its video memory and PCI ids come from the DRM
// device of the EGL device behind the context's display ("/sys/class/drm").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Vexmoor::Platform::CGL {

// The generic software renderer's id, which Mesa's llvmpipe and softpipe stand for.
inline constexpr uint32_t kSoftwareRendererId = 0x00020400;
inline constexpr uint32_t kRendererIdMatchingMask = 0x00FE7F00;

struct RendererDescription {
    uint32_t rendererId = 0;
    uint64_t videoMemoryBytes = 0;  // 0 when the device reports none (a software renderer)
    uint32_t maxSamples = 0;        // the context's GL_MAX_SAMPLES
    bool hasPciIds = false;
    uint32_t pciVendor = 0;
    uint32_t pciDevice = 0;
    std::string drmDevice;  // the EGL device's DRM device file; empty for a software device
};

// The renderer id of a GL_RENDERER text: the software renderer's for Mesa's software rasterisers,
// else a stable id of the name inside the matching mask.
uint32_t RendererIdForName(const std::string& renderer);
// The renderer of the calling thread's current context; false when the thread has none.
bool DescribeCurrentRenderer(RendererDescription& description, const char* sysRoot = nullptr);

// The renderers that draw on the displays of the mask (every display shares Mesa's); none when
// no OpenGL context can be made.
std::vector<RendererDescription> QueryRenderers(uint32_t displayMask);
// The current context's "GL_SHADING_LANGUAGE_VERSION", or empty when the thread has no current
// context.
std::string CurrentShadingLanguageVersion();

}  // namespace Vexmoor::Platform::CGL
