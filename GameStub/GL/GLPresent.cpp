// The window's placeholder buffers, presenting, the frozen picture of a live resize, and copies
// between any two surfaces.
#include <cstdlib>
#include <cstring>

#include "GameStub/GL/GLDevice.h"
#include "GameStub/GL/GLFramebuffer.h"
#include "GameStub/GL/GLRecord.h"
#include "GameStub/GL/GLSurface.h"
#include "GameStub/Shell/ShellHelpers.h"

namespace {

constexpr uint32_t kTexture2D = 0x0DE1;
constexpr uint32_t kFramebuffer = 0x8D40;
constexpr uint32_t kReadFramebuffer = 0x8CA8;
constexpr uint32_t kDrawFramebuffer = 0x8CA9;
constexpr uint32_t kColourBit = 0x4000, kDepthBit = 0x0100, kStencilBit = 0x0400;
constexpr uint32_t kNearest = 0x2600, kLinear = 0x2601;
constexpr uint32_t kWindowSystemFlags = GLTU_SystemBuffer | GLTU_RenderTarget;

// Counts swaps, not calls: `Present` raises it after `Swap`, so a present that returns early
// leaves the number as it was.
uint64_t& FrameCounter() {
    static uint64_t frames = 0;
    return frames;
}

bool IsDepth(GLTexture const* t) {
    return (t->Format().flags & GLTF_Depth) != 0;
}
// Both flags are masked and compared with the stencil one alone, so a combined depth and stencil
// format fails here and is handled as depth.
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
    // Read once from the user defaults and kept; absent means the hack stays on.
    static bool const set = [] {
        bool value = false;
        return ReadUserDefaultBool("disable-color-attachment-hack", &value) && value;
    }();
    return set;
}

// Slots 0, 4 and 5 hold colour, depth and stencil; a missing buffer leaves its slot null.
// `SetTargets` notes the choice in the device, and `SetRenderTargets` then attaches it without
// waiting for a draw, because `Present` clears or swaps soon afterwards.
void GLDevice::BindSystemBuffers() {
    GLTextureSurface* surfaces[kGLRenderTargetSlots] = {};
    if (systemColour) surfaces[0] = &systemColour->Surface(0, 0);
    if (systemDepth) surfaces[4] = &systemDepth->Surface(0, 0);
    if (systemStencil) surfaces[5] = &systemStencil->Surface(0, 0);
    SetTargets(surfaces);
    SetRenderTargets(*this, renderTargets, renderTargetLayers, kFramebuffer);
}

// Stores bare pointers and takes no reference, so the textures must be kept alive elsewhere. Each
// layer goes back to 0; a caller that wants another one has to set it after this call. Nothing is
// attached here, the flag only marks the attachments as out of date.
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
    // Having no depth buffer matches only a depth format of 0. The size is not compared here: both
    // buffers are made at the same w by h, so a resized window already fails `colourMatches`.
    bool const depthMatches = systemDepth ? systemDepth->format == depthFormat : depthFormat == 0;
    if (colourMatches && depthMatches) return;

    // The typed null is needed because `GLAssign` deduces one T from both arguments. The new
    // texture is stored directly instead, since `GLAssign` would add a second reference to the one
    // it was created with.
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
        // A combined format serves both slots with one texture. `GLAssign` takes a second
        // reference, so depth and stencil can later be released separately.
        if (depthFormat == GLTF_D24S8) GLAssign(systemStencil, systemDepth);
    }
    BindSystemBuffers();
    // The new buffers hold no picture yet, so the current one is presented into them at the new
    // size.
    Present();
    // The viewport follows the bound draw framebuffer if there is one, otherwise the window. It is
    // recorded directly, so `state.viewport` is written by hand to keep the two in step.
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
            // The negative height turns the picture over. The rectangle covers the whole frozen
            // buffer while the destination is the whole of the current `systemColour`, so the
            // picture is stretched to the window as it changes size.
            int32_t const source[4] = {0, 0, resizingBuffer->width, -resizingBuffer->height};
            CopySurface(&resizingBuffer->Surface(0, 0), source, &systemColour->Surface(0, 0), nullptr,
                        kLinear, nullptr);
        }
    } else {
        // Without a source there is no swap either, and the frame number stays.
        if (!presentSource) return;
        if (systemColour) {
            GLTextureSurface& s = presentSource->Surface(0, 0);
            int32_t const source[4] = {0, 0, s.width, flipPresentSource ? -s.height : s.height};
            CopySurface(&s, source, &systemColour->Surface(0, 0), nullptr, kLinear, nullptr);
        }
    }
    // The copies above attach surfaces of their own, so the window's buffers have to be bound
    // again before the clear, which would otherwise hit the wrong target.
    BindSystemBuffers();
    if (resizeBufferMode && !liveResize) {
        float const black[4] = {0, 0, 0, 1};
        Clear(kColourBit | kDepthBit | kStencilBit, black, 1.0, 0);
    }
    DrawOverlay();
    wrapper.Swap();
    ++FrameCounter();
    // The overlay's copy may have changed the attachments after the bind, so the next user has to
    // attach its targets again.
    renderTargetsChanged = true;
}

void GLDevice::DrawOverlay() {
    // Nothing in this system sets an overlay texture; the render code may.
    GLTexture* overlay = overlayTexture;
    if (!overlay || !presentSource || !wrapper.view || !overlayWanted || !systemColour) return;
    // Puts the overlay against the right edge: a window 800 wide and an overlay 128 wide give x =
    // 672. Passing a blend record rules out both the plain copy and the framebuffer blit in
    // `CopySurface`, so this goes through the shader.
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
    // Set even when no copy is made; `Present` therefore checks `resizingBuffer` as well.
    liveResize = true;
    if (!resizeBufferMode || !systemColour) return;
    GLAssign(resizingBuffer, static_cast<GLTexture*>(nullptr));
    // The picture needs a texture of its own because `UpdateSystemBuffers` replaces `systemColour`
    // as soon as the window's size changes.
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

// A system buffer's own `samples` field is not used: what counts is the sampling of the drawable
// behind it.
int32_t GLDevice::SampleCount(GLTexture const* texture) const {
    return texture->IsSystemBuffer() ? drawableSamples : texture->samples;
}

// Picks one of three routes. An unscaled copy between ordinary textures goes through
// `CopyToTexture`. Otherwise `BlitFramebuffer` is used if the context has it and nothing is
// blended, with detours through companion textures for multisampled surfaces. What remains is
// drawn by `BlitWithShader`. Rectangles are x, y, width, height; null means the whole surface, and
// a negative source height reads it upside down.
void GLDevice::CopySurface(GLTextureSurface* source, int32_t const* sourceRect, GLTextureSurface* destination,
                           int32_t const* destinationRect, uint32_t filter, GLBlendRecord const* blend) {
    GLTexture* src = source->texture;
    GLTexture* dst = destination->texture;
    bool const upsideDown = src->IsSystemBuffer() && !(resizeBufferMode && flipPresentSource);
    int32_t s[4] = {0, 0, source->width, source->height};
    if (sourceRect) std::memcpy(s, sourceRect, sizeof s);
    // Negating, rather than forcing a minus sign, lets two flips cancel: a caller's height of -480
    // on a system buffer becomes 480 again.
    if (upsideDown) s[3] = -s[3];
    int32_t d[4] = {0, 0, destination->width, destination->height};
    if (destinationRect) std::memcpy(d, destinationRect, sizeof d);
    // The sign counts: -480 against 480 is scaling, although the sizes agree. A mirrored copy thus
    // skips the plain route, which cannot turn a picture over.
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
        // Copies the whole surface, not just the rectangle, so `fromRect` stays valid for the
        // companion without any shift.
        auto resolveSource = [&] {
            GLTexture* resolve = src->ResolveCompanion();
            int32_t const whole[4] = {0, 0, source->width, source->height};
            BlitFramebuffer(source, whole, &resolve->Surface(0, 0), whole, mask, kNearest);
            from = &resolve->Surface(0, 0);
        };
        // GL does not allow a blit to scale a multisampled surface. The source is resolved first,
        // and a multisampled destination gets the scaled picture by way of its companion, followed
        // by a 1:1 blit.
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
        // Unscaled blits may have samples on either side, but if both have them the counts must
        // agree: 4 to 4 goes straight through, 4 to 2 resolves the source first.
        if (sourceSamples >= 2 && destinationSamples >= 2 && sourceSamples != destinationSamples)
            resolveSource();
        BlitFramebuffer(from, fromRect, destination, d, mask, filter);
        return;
    }
    GLTextureSurface* from = source;
    // The shader reads its source as a texture, which a multisampled surface or the window's
    // buffer cannot be, so the picture is first copied to the companion.
    if (sourceSamples >= 2 || src->IsSystemBuffer()) {
        GLTexture* resolve = src->ResolveCompanion();
        int32_t const whole[4] = {0, 0, source->width, source->height};
        CopyToTexture(source, s[0], s[1], &resolve->Surface(0, 0), whole);
        from = &resolve->Surface(0, 0);
    }
    BlitWithShader(from, s, destination, d, filter, blend);
}

// Attaches the source to the framebuffer and lets GL copy from there into the destination's level,
// bound for the moment on the active texture unit. The unit's former texture is put back, but the
// framebuffer is not: `renderTargetsChanged` makes that the next user's work.
void GLDevice::CopyToTexture(GLTextureSurface* source, int32_t x, int32_t y, GLTextureSurface* destination,
                             int32_t const rect[4]) {
    GLTextureSurface* surfaces[kGLRenderTargetSlots] = {};
    GLTexture* src = source->texture;
    // Depth is asked first, so a combined depth and stencil texture goes to slot 4.
    surfaces[IsDepth(src) ? 4 : IsStencilOnly(src) ? 5 : 0] = source;
    SetRenderTargets(*this, surfaces, nullptr, kFramebuffer);
    renderTargetsChanged = true;

    GLTexture* dst = destination->texture;
    GLTexture* remembered = unitTextures[bindings.activeUnit];
    // Binding `dst` may drop the unit's hold on the old texture; this reference keeps it alive
    // until it is bound again.
    if (remembered) AddRef(remembered);
    BindTexture(dst->target, dst);
    uint32_t const face = destination->face;
    uint32_t const level = destination->level;
    // A set bit in `notSpecified` means the level has no storage yet: for level 2 the bit tested
    // is 4. A face outside the vector counts as unspecified.
    bool const specified = face < dst->notSpecified.size() && !(dst->notSpecified[face] & (1u << level));
    if (x || y || specified) {
        // A sub-image copy needs the level to exist; a fresh level gets empty storage first.
        if (!specified && face < dst->notSpecified.size()) SpecifySurface(*destination, nullptr);
        GLRecordArgs("glCopyTexSubImage2D", destination->target, static_cast<int32_t>(level), x, y, rect[0],
                     rect[1], rect[2], rect[3]);
    } else {
        // This call creates the level's storage and fills it in one go, so the level's bit is
        // cleared afterwards and later copies can take the sub-image route.
        GLRecordArgs("glCopyTexImage2D", destination->target, static_cast<int32_t>(level),
                     dst->Format().internalFormat, rect[0], rect[1], rect[2], rect[3], 0);
        if (face < dst->notSpecified.size()) dst->notSpecified[face] &= ~(1u << level);
    }
    // The level now holds the copied pixels, so it must no longer be marked as waiting for an
    // upload.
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
    // The mask must be a single bit. A combination such as depth with stencil matches neither
    // comparison and would land in the colour slot.
    int const slot = mask == kDepthBit ? 4 : mask == kStencilBit ? 5 : 0;
    GLTextureSurface* read[kGLRenderTargetSlots] = {};
    read[slot] = source;
    SetRenderTargets(*this, read, nullptr, kReadFramebuffer);
    GLTextureSurface* draw[kGLRenderTargetSlots] = {};
    draw[slot] = destination;
    // A depth or stencil blit also gets a colour surface in slot 0 unless the user default turns
    // that off. The mask leaves that colour surface unwritten.
    if (slot != 0 && !DisableColourAttachmentHack())
        draw[0] = &destination->texture->ColourCompanion()->Surface(0, 0);
    SetRenderTargets(*this, draw, nullptr, kDrawFramebuffer);
    renderTargetsChanged = true;
    bool const scissor = state.scissorTest != 0;
    // The scissor test would clip the blit. It is switched off in the recorded stream alone, so
    // `state.scissorTest` still tells what to restore.
    if (scissor) GLRecordCapability(0x0C11, false);
    // Turns origin and size into edges, swapped when the size is negative: y = 0 with height -480
    // gives 480 and 0, which makes GL mirror the picture. Destination edges are plain sums.
    int32_t const sx0 = s[2] < 0 ? s[0] - s[2] : s[0], sx1 = s[2] < 0 ? s[0] : s[0] + s[2];
    int32_t const sy0 = s[3] < 0 ? s[1] - s[3] : s[1], sy1 = s[3] < 0 ? s[1] : s[1] + s[3];
    GLRecordArgs("glBlitFramebufferEXT", sx0, sy0, sx1, sy1, d[0], d[1], d[0] + d[2], d[1] + d[3], mask,
                 filter);
    if (scissor) GLRecordCapability(0x0C11, true);
}

// One set shared by the whole process, made on first use; `BlitWithShader` tests its members
// before relying on them.
GLQuadResources& GLQuadResources::Get() {
    static GLQuadResources resources;
    return resources;
}

void GLDevice::BlitWithShader(GLTextureSurface* source, int32_t const* sourceRect,
                              GLTextureSurface* destination, int32_t const* destinationRect, uint32_t filter,
                              GLBlendRecord const* blend) {
    GLQuadResources const& quad = GLQuadResources::Get();
    // The quad and its shaders are the render code's; without them there is nothing to draw.
    if (!quad.vertices || !quad.declaration || !quad.vertexShader || !quad.colourShader) return;
    GLTexture* src = source->texture;
    GLTexture* dst = destination->texture;
    int32_t s[4] = {0, 0, source->width, source->height};
    if (sourceRect) std::memcpy(s, sourceRect, sizeof s);
    int32_t d[4] = {0, 0, destination->width, destination->height};
    if (destinationRect) std::memcpy(d, destinationRect, sizeof d);

    // 1. What this changes, to be put back through the same setters.
    GLRenderState const saved = state;
    GLTextureSurface* savedTargets[kGLRenderTargetSlots];
    std::memcpy(savedTargets, renderTargets, sizeof savedTargets);
    // Wrap, filter and compare mode belong to the texture, not to the device, so without this
    // other users of `src` would inherit the copy's settings.
    GLSamplerState const savedSampler = src->requested;
    GLTexture* savedStage0 = samplerTextures[0];
    // Slot 0 is about to be given to `src`; the extra reference keeps the old texture alive until
    // it is back in place.
    if (savedStage0) AddRef(savedStage0);
    GLVertexBinding const savedInput = currentVertexArray->binding;
    GLShader* const savedVertex = vertexShader;
    GLShader* const savedPixel = pixelShader;

    // 2. A plain copy: no tests, no culling, the blend of the record or none.
    SetAlphaTest(false);
    SetDepthTest(false);
    SetCullMode(0);
    SetScissor(false, state.scissor);
    SetStencilTest(false);
    if (blend) {
        SetColorWriteMask(blend->mask[0], blend->mask[1], blend->mask[2], blend->mask[3], 0);
        SetBlendEnable(blend->enable != 0);
        SetBlendFunc(blend->source, blend->destination, blend->equation);
        SetBlendColor(blend->colour);
    } else {
        SetColorWriteMask(true, true, true, true, 0);
        SetBlendEnable(false);
    }
    // 3. The destination alone.
    GLTextureSurface* targets[kGLRenderTargetSlots] = {};
    // Depth goes to slot 4 and everything else to slot 0, except a GLTF_NULL texture, which leaves
    // all slots empty.
    bool const depthDestination = IsDepth(dst);
    if (depthDestination)
        targets[4] = destination;
    else if (dst->format != GLTF_NULL)
        targets[0] = destination;
    SetTargets(targets);
    // 4.
    SetViewport(d, state.depthRange[0], state.depthRange[1]);
    SetWrapS(src, 0x812F);  // GL_CLAMP_TO_EDGE
    SetWrapT(src, 0x812F);
    SetMinFilter(src, filter);
    SetMagFilter(src, filter);
    // With comparison left on, sampling would return the result of a test instead of the stored
    // depth.
    if (IsDepth(src)) SetCompareMode(src, 0);
    SetSamplerTexture(0, src);
    // 5.
    GLVertexBinding input;
    input.declaration = quad.declaration;
    input.streams[0] = {quad.vertices, 28, 0, 0, 0};
    BindVertexInput(*this, input);
    SetShader(1, quad.vertexShader);
    // A depth destination falls back to the colour shader when no depth shader has been set.
    SetShader(2, depthDestination && quad.depthShader ? quad.depthShader : quad.colourShader);
    // 6. The quad's texture coordinates: scale and offset of the source inside its texture.
    float const tw = static_cast<float>(src->width), th = static_cast<float>(src->height);
    float const scaleOffset[4] = {static_cast<float>(s[2]) / tw, static_cast<float>(s[3]) / th,
                                  static_cast<float>(s[0]) / tw, static_cast<float>(s[1]) / th};
    WriteConstants(1, 0, 0, scaleOffset, 1);
    // 7.
    Draw(5, 0, 3, 0, 0, 0);

    // 8.
    SetShader(1, savedVertex);
    SetShader(2, savedPixel);
    BindVertexInput(*this, savedInput);
    SetSamplerTexture(0, savedStage0);
    // Released only after the slot has been set again; the other way round, this could be the last
    // reference.
    if (savedStage0) Release(savedStage0);
    SetWrapS(src, savedSampler.wrapS);
    SetWrapT(src, savedSampler.wrapT);
    SetMinFilter(src, savedSampler.minFilter);
    SetMagFilter(src, savedSampler.magFilter);
    SetCompareMode(src, savedSampler.compareMode);
    // The remaining values come from `saved`, since `state` now describes the copy. Going through
    // the setters keeps the device's record and the recorded commands in agreement.
    SetTargets(savedTargets);
    SetViewport(saved.viewport, saved.depthRange[0], saved.depthRange[1]);
    SetColorWriteMask(saved.colourMasks[0][0], saved.colourMasks[0][1], saved.colourMasks[0][2],
                      saved.colourMasks[0][3], 0);
    SetBlendEnable(saved.blend != 0);
    SetBlendFunc(saved.blendSource, saved.blendDestination, saved.blendEquation);
    SetBlendColor(saved.blendColour);
    SetStencilTest(saved.stencilTest != 0);
    SetScissor(saved.scissorTest != 0, saved.scissor);
    SetCullMode(saved.cullWinding);
    SetDepthTest(saved.depthTest != 0);
    SetAlphaTest(saved.alphaTest != 0);
}
