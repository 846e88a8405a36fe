/*
 * Describes the renderer behind the current context by joining three sources: strings and limits
 * read through the context's cells, the DRM device EGL names for the current display, and the PCI
 * ids and video memory read for that device. The list of renderers is built once, with a temporary
 * context, and kept for the life of the process. Whatever a source cannot answer stays at its
 * default.
 */
#include "Platform/CGL/RendererInfo.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>

#include <cstring>
#include <mutex>

#include "Platform/CGL/CGLContext.h"
#include "Platform/IOKit/GraphicsDevices.h"

namespace Vexmoor::Platform::CGL {

namespace {

using GetString = const GLubyte* (*)(void*, GLenum);

std::string ContextString(CGLContextObject* context, GLenum name) {
    void* const* cell = context ? context->Cell("glGetString") : nullptr;
    // Both the slot and the function address in it may be null, and either one gives an empty
    // string.
    if (!cell || !*cell) return {};
    const GLubyte* text = reinterpret_cast<GetString>(*cell)(context->renderer, name);
    return text ? reinterpret_cast<const char*>(text) : std::string();
}

// The DRM device file of the EGL device behind the current display, empty when EGL cannot say
// (no device query, or a software device).
std::string CurrentDrmDevice() {
    const EGLDisplay display = eglGetCurrentDisplay();
    if (display == EGL_NO_DISPLAY) return {};
    const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    // The prefix accepts any extension of the device family; the two functions needed are then
    // checked one by one.
    if (!clientExtensions || !std::strstr(clientExtensions, "EGL_EXT_device_")) return {};
    auto queryDisplay =
        reinterpret_cast<PFNEGLQUERYDISPLAYATTRIBEXTPROC>(eglGetProcAddress("eglQueryDisplayAttribEXT"));
    auto queryDevice =
        reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(eglGetProcAddress("eglQueryDeviceStringEXT"));
    if (!queryDisplay || !queryDevice) return {};
    EGLAttrib attribute = 0;
    // EGL hands the device back as an integer attribute, so 0 stands for no device and is refused
    // before the cast to a handle.
    if (queryDisplay(display, EGL_DEVICE_EXT, &attribute) != EGL_TRUE || attribute == 0) return {};
    const auto device = reinterpret_cast<EGLDeviceEXT>(attribute);
    const char* deviceExtensions = queryDevice(device, EGL_EXTENSIONS);
    if (!deviceExtensions || !std::strstr(deviceExtensions, "EGL_EXT_device_drm")) return {};
    const char* file = queryDevice(device, EGL_DRM_DEVICE_FILE_EXT);
    return file ? file : std::string();
}

}  // namespace

uint32_t RendererIdForName(const std::string& renderer) {
    if (renderer.find("llvmpipe") != std::string::npos || renderer.find("softpipe") != std::string::npos ||
        renderer.find("swrast") != std::string::npos)
        return kSoftwareRendererId;
    // A hardware renderer: a stable id of its name inside the matching mask.
    uint32_t hash = 2166136261u;
    // An FNV-1a hash: unsigned arithmetic wraps, so a name gives the same id in each run. Two
    // different names may still share an id.
    for (const unsigned char c : renderer) hash = (hash ^ c) * 16777619u;
    // The bit set here keeps the id from being 0 whatever the hash leaves inside the mask.
    return (hash & kRendererIdMatchingMask) | 0x00000100;
}

bool DescribeCurrentRenderer(RendererDescription& description, const char* sysRoot) {
    CGLContextObject* const context = CGLGetCurrentContext();
    if (!context) return false;
    // Starts from defaults so that nothing from an earlier use of the object survives. Without a
    // current context the caller's object is left untouched.
    description = RendererDescription{};
    description.rendererId = RendererIdForName(ContextString(context, GL_RENDERER));
    if (void* const* cell = context->Cell("glGetIntegerv"); cell && *cell) {
        // Stays 0 if the query writes nothing.
        GLint samples = 0;
        reinterpret_cast<void (*)(void*, GLenum, GLint*)> (*cell)(context->renderer, 0x8D57, &samples);
        description.maxSamples = samples > 0 ? uint32_t(samples) : 0;  // GL_MAX_SAMPLES
    }
    description.drmDevice = CurrentDrmDevice();
    Vexmoor::Platform::IOKit::DrmDevice card;
    // A missing or unreadable device is no failure: the PCI and memory fields keep their defaults
    // and the function still returns true.
    if (!description.drmDevice.empty() &&
        Vexmoor::Platform::IOKit::ReadDrmDevice(description.drmDevice, card, sysRoot)) {
        description.hasPciIds = card.hasPciIds;
        description.pciVendor = card.vendorId;
        description.pciDevice = card.deviceId;
        description.videoMemoryBytes = card.hasVideoMemory ? card.videoMemoryBytes : 0;
    }
    return true;
}

std::vector<RendererDescription> QueryRenderers(uint32_t displayMask) {
    (void)displayMask;
    // Later calls return a copy of the first result, even when that was empty because no context
    // could be made.
    static std::once_flag once;
    static std::vector<RendererDescription> renderers;
    std::call_once(once, [] {
        // A context of its own, so that the caller's current one stays as it is.
        CGLContextObject* previous = CGLGetCurrentContext();
        CGLContextObject* probe = CGLCreateSurfacelessContext();
        if (!probe) return;
        if (CGLSetCurrentContext(probe)) {
            RendererDescription description;
            if (DescribeCurrentRenderer(description)) renderers.push_back(description);
        }
        // The caller's context comes back before the probe is deleted, so the probe is not current
        // on this thread when it is destroyed.
        CGLSetCurrentContext(previous);
        delete probe;
    });
    return renderers;
}

std::string CurrentShadingLanguageVersion() {
    // Empty when the thread has no current context.
    return ContextString(CGLGetCurrentContext(), GL_SHADING_LANGUAGE_VERSION);
}

}  // namespace Vexmoor::Platform::CGL
