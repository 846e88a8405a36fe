// What the renderers of a display report, in the manner of CGL's renderer information: each
// renderer's id and video memory, and the shading-language version of the current context. On
// Linux the renderer is the one EGL offers on Mesa.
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
    uint64_t videoMemoryBytes = 0;
};

// The renderers that draw on the displays of the mask (every display shares Mesa's); none when
// no OpenGL context can be made.
std::vector<RendererDescription> QueryRenderers(uint32_t displayMask);
// The current context's "GL_SHADING_LANGUAGE_VERSION", or empty when the thread has no current
// context.
std::string CurrentShadingLanguageVersion();

}  // namespace Vexmoor::Platform::CGL
