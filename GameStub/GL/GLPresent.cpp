// The window's placeholder buffers, presenting, the frozen picture of a live resize, and copies
// between any two surfaces.
#include <cstdlib>
#include <cstring>

#include "GameStub/GL/GLDevice.h"
#include "GameStub/GL/GLFramebuffer.h"
#include "GameStub/GL/GLRecord.h"

namespace {

constexpr uint32_t kTexture2D = 0x0DE1;
constexpr uint32_t kFramebuffer = 0x8D40;
constexpr uint32_t kReadFramebuffer = 0x8CA8;
constexpr uint32_t kDrawFramebuffer = 0x8CA9;
constexpr uint32_t kColourBit = 0x4000, kDepthBit = 0x0100, kStencilBit = 0x0400;
constexpr uint32_t kNearest = 0x2600, kLinear = 0x2601;
constexpr uint32_t kWindowSystemFlags = GLTU_SystemBuffer | GLTU_RenderTarget;

uint64_t& FrameCounter() {
    static uint64_t frames = 0;
    return frames;
}

bool IsDepth(GLTexture const* t) {
    return (t->Format().flags & GLTF_Depth) != 0;
}
bool IsStencilOnly(GLTexture const* t) {
    return (t->Format().flags & (GLTF_Stencil | GLTF_Depth)) == GLTF_Stencil;
}

GLTexture* NewSystemTexture(int w, int h, uint32_t format, uint32_t flags, char const* label) {
    GLTexture* t = CreateTexture(kTexture2D, w, h, 1, 1, 1, format, flags);
    t->label = label;
    return t;
}

}  // namespace

uint64_t CurrentFrameNumber() {
    return FrameCounter();
}

bool GLDevice::DisableColourAttachmentHack() {
    // The user default is read once; here the environment stands for the user's defaults.
    static bool const set = [] {
        char const* value = std::getenv("VEXMOOR_DISABLE_COLOR_ATTACHMENT_HACK");
        return value && (std::strcmp(value, "1") == 0 || std::strcmp(value, "YES") == 0 ||
                         std::strcmp(value, "true") == 0);
    }();
    return set;
}

void GLDevice::BindSystemBuffers() {
    GLTextureSurface* surfaces[kGLRenderTargetSlots] = {};
    if (systemColour) surfaces[0] = &systemColour->Surface(0, 0);
    if (systemDepth) surfaces[4] = &systemDepth->Surface(0, 0);
    if (systemStencil) surfaces[5] = &systemStencil->Surface(0, 0);
    SetTargets(surfaces);
    SetRenderTargets(*this, renderTargets, renderTargetLayers, kFramebuffer);
}

void GLDevice::SetTargets(GLTextureSurface* const surfaces[kGLRenderTargetSlots]) {
    for (int i = 0; i < kGLRenderTargetSlots; ++i) {
        renderTargets[i] = surfaces[i];
        renderTargetLayers[i] = 0;
    }
    renderTargetsChanged = true;
}

void GLDevice::UpdateSystemBuffers() {
    if (!systemBuffersEnabled) return;
    int const w = wrapper.Width(), h = wrapper.Height();
    uint32_t const colourFormat = contextRecord.colourFormat;
    uint32_t const depthFormat = contextRecord.depthFormat;
    bool const colourMatches = systemColour && systemColour->width == w && systemColour->height == h &&
                               systemColour->format == colourFormat;
    bool const depthMatches = systemDepth ? systemDepth->format == depthFormat : depthFormat == 0;
    if (colourMatches && depthMatches) return;

    GLAssign(systemColour, static_cast<GLTexture*>(nullptr));
    if (colourFormat)
        systemColour = NewSystemTexture(w, h, colourFormat, kWindowSystemFlags, "GLL System Color Buffer");
    GLAssign(systemDepth, static_cast<GLTexture*>(nullptr));
    GLAssign(systemStencil, static_cast<GLTexture*>(nullptr));
    if (depthFormat) {
        systemDepth = NewSystemTexture(w, h, depthFormat, kWindowSystemFlags, "GLL System Depth Buffer");
        // The pixel format says what the drawable's depth buffer holds: no need to ask GL.
        systemDepth->depthBits = static_cast<uint8_t>(depthFormat == GLTF_D16   ? 16
                                                      : depthFormat == GLTF_D32 ? 32
                                                                                : 24);
        if (depthFormat == GLTF_D24S8) GLAssign(systemStencil, systemDepth);
    }
    BindSystemBuffers();
    Present();
    int32_t const width = drawFramebuffer ? drawFramebuffer->width : w;
    int32_t const height = drawFramebuffer ? drawFramebuffer->height : h;
    int32_t const viewport[4] = {0, 0, width, height};
    std::memcpy(state.viewport, viewport, sizeof viewport);
    GLRecordArgs("glViewport", 0, 0, width, height);
}

void GLDevice::Present() {
    if (!systemBuffersEnabled) return;
    if (resizeBufferMode) {
        if (liveResize && resizingBuffer && systemColour) {
            int32_t const source[4] = {0, 0, resizingBuffer->width, -resizingBuffer->height};
            CopySurface(&resizingBuffer->Surface(0, 0), source, &systemColour->Surface(0, 0), nullptr,
                        kLinear, nullptr);
        }
    } else {
        if (!presentSource) return;
        if (systemColour) {
            GLTextureSurface& s = presentSource->Surface(0, 0);
            int32_t const source[4] = {0, 0, s.width, flipPresentSource ? -s.height : s.height};
            CopySurface(&s, source, &systemColour->Surface(0, 0), nullptr, kLinear, nullptr);
        }
    }
    BindSystemBuffers();
    if (resizeBufferMode && !liveResize) {
        float const black[4] = {0, 0, 0, 1};
        Clear(kColourBit | kDepthBit | kStencilBit, black, 1.0, 0);
    }
    DrawOverlay();
    wrapper.Swap();
    ++FrameCounter();
    renderTargetsChanged = true;
}

void GLDevice::DrawOverlay() {
    // Nothing in this system sets an overlay texture; the render code may.
    GLTexture* overlay = overlayTexture;
    if (!overlay || !presentSource || !wrapper.view || !overlayWanted || !systemColour) return;
    int32_t const destination[4] = {wrapper.Width() - overlay->width, 0, overlay->width, overlay->height};
    GLBlendRecord blend;
    blend.enable = 1;
    blend.source = 0x0302;       // GL_SRC_ALPHA
    blend.destination = 0x0303;  // GL_ONE_MINUS_SRC_ALPHA
    blend.equation = 0x8006;     // GL_FUNC_ADD
    std::memcpy(blend.colour, state.blendColour, sizeof blend.colour);
    CopySurface(&overlay->Surface(0, 0), nullptr, &systemColour->Surface(0, 0), destination, kLinear, &blend);
}

void GLDevice::BeginLiveResize() {
    liveResize = true;
    if (!resizeBufferMode || !systemColour) return;
    GLAssign(resizingBuffer, static_cast<GLTexture*>(nullptr));
    resizingBuffer = CreateTexture(systemColour->target, systemColour->width, systemColour->height,
                                   systemColour->depth, systemColour->requestedLevels, systemColour->samples,
                                   systemColour->format, GLTU_RenderTarget);
    resizingBuffer->label = "GLL Resizing buffer";
    CopySurface(&systemColour->Surface(0, 0), nullptr, &resizingBuffer->Surface(0, 0), nullptr, kNearest,
                nullptr);
}

void GLDevice::EndLiveResize() {
    liveResize = false;
    if (resizeBufferMode) GLAssign(resizingBuffer, static_cast<GLTexture*>(nullptr));
}

int32_t GLDevice::SampleCount(GLTexture const* texture) const {
    return texture->IsSystemBuffer() ? drawableSamples : texture->samples;
}

void GLDevice::CopySurface(GLTextureSurface* source, int32_t const* sourceRect, GLTextureSurface* destination,
                           int32_t const* destinationRect, uint32_t filter, GLBlendRecord const* blend) {
    GLTexture* src = source->texture;
    GLTexture* dst = destination->texture;
    bool const upsideDown = src->IsSystemBuffer() && !(resizeBufferMode && flipPresentSource);
    int32_t s[4] = {0, 0, source->width, source->height};
    if (sourceRect) std::memcpy(s, sourceRect, sizeof s);
    if (upsideDown) s[3] = -s[3];
    int32_t d[4] = {0, 0, destination->width, destination->height};
    if (destinationRect) std::memcpy(d, destinationRect, sizeof d);
    bool const scaling = s[2] != d[2] || s[3] != d[3];
    int32_t const sourceSamples = SampleCount(src), destinationSamples = SampleCount(dst);

    if (!scaling && destinationSamples <= 1 && !dst->IsSystemBuffer() && !blend && !src->IsRenderbuffer() &&
        !dst->IsRenderbuffer()) {
        CopyToTexture(source, s[0], s[1], destination, d);
        return;
    }
    if (framebufferBlit && !blend) {
        uint32_t const mask = IsDepth(src) ? kDepthBit : kColourBit;
        GLTextureSurface* from = source;
        int32_t fromRect[4];
        std::memcpy(fromRect, s, sizeof fromRect);
        auto resolveSource = [&] {
            GLTexture* resolve = src->ResolveCompanion();
            int32_t const whole[4] = {0, 0, source->width, source->height};
            BlitFramebuffer(source, whole, &resolve->Surface(0, 0), whole, mask, kNearest);
            from = &resolve->Surface(0, 0);
        };
        if (scaling) {
            if (sourceSamples >= 2) resolveSource();
            if (destinationSamples >= 2) {
                GLTexture* resolve = dst->ResolveCompanion();
                BlitFramebuffer(from, fromRect, &resolve->Surface(0, 0), d, mask, filter);
                int32_t const whole[4] = {0, 0, destination->width, destination->height};
                BlitFramebuffer(&resolve->Surface(0, 0), whole, destination, whole, mask, kNearest);
                return;
            }
            BlitFramebuffer(from, fromRect, destination, d, mask, filter);
            return;
        }
        if (sourceSamples >= 2 && destinationSamples >= 2 && sourceSamples != destinationSamples)
            resolveSource();
        BlitFramebuffer(from, fromRect, destination, d, mask, filter);
        return;
    }
    GLTextureSurface* from = source;
    if (sourceSamples >= 2 || src->IsSystemBuffer()) {
        GLTexture* resolve = src->ResolveCompanion();
        int32_t const whole[4] = {0, 0, source->width, source->height};
        CopyToTexture(source, s[0], s[1], &resolve->Surface(0, 0), whole);
        from = &resolve->Surface(0, 0);
    }
    BlitWithShader(from, s, destination, d, filter, blend);
}

void GLDevice::CopyToTexture(GLTextureSurface* source, int32_t x, int32_t y, GLTextureSurface* destination,
                             int32_t const rect[4]) {
    GLTextureSurface* surfaces[kGLRenderTargetSlots] = {};
    GLTexture* src = source->texture;
    surfaces[IsDepth(src) ? 4 : IsStencilOnly(src) ? 5 : 0] = source;
    SetRenderTargets(*this, surfaces, nullptr, kFramebuffer);
    renderTargetsChanged = true;

    GLTexture* dst = destination->texture;
    GLTexture* remembered = unitTextures[bindings.activeUnit];
    if (remembered) AddRef(remembered);
    BindTexture(dst->target, dst);
    uint32_t const face = destination->face;
    uint32_t const level = destination->level;
    bool const specified = face < dst->notSpecified.size() && !(dst->notSpecified[face] & (1u << level));
    if (x || y || specified) {
        GLRecordArgs("glCopyTexSubImage2D", destination->target, static_cast<int32_t>(level), x, y, rect[0],
                     rect[1], rect[2], rect[3]);
    } else {
        GLRecordArgs("glCopyTexImage2D", destination->target, static_cast<int32_t>(level),
                     dst->Format().internalFormat, rect[0], rect[1], rect[2], rect[3], 0);
        if (face < dst->notSpecified.size()) dst->notSpecified[face] &= ~(1u << level);
    }
    if (face < dst->needsUpload.size()) dst->needsUpload[face] &= ~(1u << level);
    if (remembered) {
        BindTexture(remembered->target, remembered);
        Release(remembered);
    } else {
        BindTexture(dst->target, nullptr);
    }
}

void GLDevice::BlitFramebuffer(GLTextureSurface* source, int32_t const s[4], GLTextureSurface* destination,
                               int32_t const d[4], uint32_t mask, uint32_t filter) {
    int const slot = mask == kDepthBit ? 4 : mask == kStencilBit ? 5 : 0;
    GLTextureSurface* read[kGLRenderTargetSlots] = {};
    read[slot] = source;
    SetRenderTargets(*this, read, nullptr, kReadFramebuffer);
    GLTextureSurface* draw[kGLRenderTargetSlots] = {};
    draw[slot] = destination;
    if (slot != 0 && !DisableColourAttachmentHack())
        draw[0] = &destination->texture->ColourCompanion()->Surface(0, 0);
    SetRenderTargets(*this, draw, nullptr, kDrawFramebuffer);
    renderTargetsChanged = true;
    bool const scissor = state.scissorTest != 0;
    if (scissor) GLRecordCapability(0x0C11, false);
    int32_t const sx0 = s[2] < 0 ? s[0] - s[2] : s[0], sx1 = s[2] < 0 ? s[0] : s[0] + s[2];
    int32_t const sy0 = s[3] < 0 ? s[1] - s[3] : s[1], sy1 = s[3] < 0 ? s[1] : s[1] + s[3];
    GLRecordArgs("glBlitFramebufferEXT", sx0, sy0, sx1, sy1, d[0], d[1], d[0] + d[2], d[1] + d[3], mask,
                 filter);
    if (scissor) GLRecordCapability(0x0C11, true);
}

void GLDevice::BlitWithShader(GLTextureSurface*, int32_t const*, GLTextureSurface*, int32_t const*, uint32_t,
                              GLBlendRecord const*) {
    // The textured-quad resources are the render code's; without them there is nothing to draw.
}
