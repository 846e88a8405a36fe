#include "Platform/CGL/RendererInfo.h"

#include <GL/gl.h>

#include <cstring>
#include <mutex>

#include "Platform/CGL/CGLContext.h"

namespace Vexmoor::Platform::CGL {

namespace {

using GetString = const GLubyte* (*)(void*, GLenum);

std::string ContextString(CGLContextObject* context, GLenum name) {
    void* const* cell = context ? context->Cell("glGetString") : nullptr;
    if (!cell || !*cell) return {};
    const GLubyte* text = reinterpret_cast<GetString>(*cell)(context->renderer, name);
    return text ? reinterpret_cast<const char*>(text) : std::string();
}

uint32_t RendererIdOf(const std::string& renderer) {
    if (renderer.find("llvmpipe") != std::string::npos || renderer.find("softpipe") != std::string::npos ||
        renderer.find("swrast") != std::string::npos)
        return kSoftwareRendererId;
    // A hardware renderer: a stable id of its name inside the matching mask.
    uint32_t hash = 2166136261u;
    for (const unsigned char c : renderer) hash = (hash ^ c) * 16777619u;
    return (hash & kRendererIdMatchingMask) | 0x00000100;
}

}  // namespace

std::vector<RendererDescription> QueryRenderers(uint32_t displayMask) {
    (void)displayMask;
    static std::once_flag once;
    static std::vector<RendererDescription> renderers;
    std::call_once(once, [] {
        // A context of its own, so that the caller's current one stays as it is.
        CGLContextObject* previous = CGLGetCurrentContext();
        CGLContextObject* probe = CGLCreateSurfacelessContext();
        if (!probe) return;
        if (CGLSetCurrentContext(probe)) {
            RendererDescription description;
            description.rendererId = RendererIdOf(ContextString(probe, GL_RENDERER));
            renderers.push_back(description);
        }
        CGLSetCurrentContext(previous);
        delete probe;
    });
    return renderers;
}

std::string CurrentShadingLanguageVersion() {
    return ContextString(CGLGetCurrentContext(), GL_SHADING_LANGUAGE_VERSION);
}

}  // namespace Vexmoor::Platform::CGL
