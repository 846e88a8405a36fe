// Draws and clears: every piece of deferred state is brought up to date first, then the command.
#include <cstring>

#include "GameStub/GL/GLDevice.h"
#include "GameStub/GL/GLFramebuffer.h"
#include "GameStub/GL/GLRecord.h"
#include "GameStub/GL/GLTextureManager.h"

namespace {

constexpr uint32_t kTexture1D = 0x0DE0;
constexpr uint32_t kTexture2D = 0x0DE1;
constexpr uint32_t kTexture3D = 0x806F;
constexpr uint32_t kTextureCubeMap = 0x8513;
constexpr uint32_t kFramebuffer = 0x8D40;
constexpr uint32_t kArrayBuffer = 0x8892;
constexpr uint32_t kUnsignedInt = 0x1405;
constexpr uint32_t kUnsignedShort = 0x1403;
constexpr uint32_t kColourBit = 0x4000, kDepthBit = 0x0100, kStencilBit = 0x0400;
constexpr uint32_t kDepthComparisonType = 7;

// Indexed by sampler type: 0 gives 1D, 1 gives 2D, 2 gives 3D, 3 gives cube and 4 gives 2D again.
// A type of 5 or more also comes back as 2D, so the array is never read past its end.
uint32_t ExpectedTarget(uint32_t type) {
    static constexpr uint32_t kTargets[5] = {kTexture1D, kTexture2D, kTexture3D, kTextureCubeMap, kTexture2D};
    return type < 5 ? kTargets[type] : kTexture2D;
}

bool HasPendingUploads(GLTexture const* texture) {
    for (uint32_t pending : texture->needsUpload)
        if (pending) return true;
    return false;
}

bool IsATI() {
    bool const ati = GLRenderer().pciVendor == 0x1002;
    return ati;
}

}  // namespace

GLTexture* GLFallbackTexture(uint32_t type) {
    // One small texture per sampler type, so that a shader never samples a missing or mismatched
    // texture; made on first use and kept for the process.
    static GLTexture* fallbacks[8] = {};
    // Slots 0 to 7 have a texture each; a type of 8 or more shares the plain 2D one in slot 1.
    uint32_t const slot = type < 8 ? type : 1;
    GLTexture*& fallback = fallbacks[slot];
    if (!fallback) {
        bool const depth = slot == kDepthComparisonType;
        uint32_t const target = depth ? kTexture2D : ExpectedTarget(slot);
        fallback = CreateTexture(target, 1, 1, 1, 1, 1, depth ? GLTF_D24 : GLTF_ARGB8888, 0);
        if (depth) SetCompareMode(fallback, 0x884E);  // GL_COMPARE_R_TO_TEXTURE
    }
    return fallback;
}

void GLDevice::PrepareSampler(uint32_t unit, GLTexture* texture) {
    // Binding is skipped when the unit already holds the wanted texture. A null texture still goes
    // through here, so that a sampler that was emptied is also unbound in GL.
    if (samplerTextures[unit] != unitTextures[unit]) {
        SetActiveTexture(unit);
        BindTexture(texture ? texture->target : kTexture2D, texture);
    }
    if (!texture) return;
    GLSamplerState const& record = state.samplers[unit];
    // The low 18 bits of the summaries tell whether the unit's record differs from what the
    // texture last applied. Only then is the record copied over; otherwise settings requested on
    // the texture itself stay in force.
    if ((record.summary & 0x3FFFF) != (texture->applied.summary & 0x3FFFF)) texture->requested = record;
    // With nothing to apply and nothing to upload, no command is recorded, which keeps repeated
    // draws short.
    if (texture->applied.SameAs(texture->requested) && !HasPendingUploads(texture)) return;
    // Texture parameters and uploads act on the active unit's texture. The bind above may have
    // been skipped and another unit left active, so the unit is selected again.
    SetActiveTexture(unit);
    CommitTexture(texture);
}

void GLDevice::BindFixedFunctionSamplers() {
    for (uint32_t i = 0; i < 16; ++i) PrepareSampler(i, samplerTextures[i]);
}

void GLDevice::BindProgramSamplers() {
    if (!pixelShader) return;
    bool rebind = false;
    // Slots 0 to 3 of renderTargets are colour, 4 is depth and 5 is stencil, as Clear uses them
    // too.
    GLTexture const* depthTarget = renderTargets[4] ? renderTargets[4]->texture : nullptr;
    for (GLShaderSampler const& entry : pixelShader->samplers) {
        uint32_t const b = entry.unit;
        // Only 16 samplers exist: an entry past them has nothing to bind.
        if (b > 15) continue;
        GLTexture* texture = samplerTextures[b];
        bool const wantsComparison = entry.type == kDepthComparisonType;
        uint32_t const expected = wantsComparison ? kTexture2D : ExpectedTarget(entry.type);
        // The sampler keeps its texture only if that has a GL name, the right target and a
        // matching compare mode. A 2D texture on a cube sampler (type 3) fails because 0x0DE1 is
        // not 0x8513, and the cube fallback takes its place.
        if (!texture || !texture->name || texture->target != expected ||
            (texture->requested.compareMode != 0) != wantsComparison) {
            texture = GLFallbackTexture(entry.type);
            if (!texture->name) GLTextureManager::Get().MakeResident(texture);
            // The fallback is stored as the sampler's texture, so PrepareSampler finds
            // samplerTextures and its argument in agreement, and later draws keep using it until
            // another texture is set.
            SetSamplerTexture(b, texture);
        }
        // The texture is never null here, so a missing depth target cannot match. The rebind flag
        // limits the unbinding to once per call.
        if (IsATI() && texture == depthTarget && drawFramebuffer && !rebind) {
            // That renderer samples its own depth target wrongly while it is attached for drawing.
            GLRecordArgs("glBindFramebufferEXT", drawFramebuffer->boundTarget, 0u);
            rebind = true;
        }
        PrepareSampler(b, texture);
    }
    if (rebind && drawFramebuffer)
        GLRecordArgs("glBindFramebufferEXT", drawFramebuffer->boundTarget, drawFramebuffer->name);
}

// An indexCount of 0 selects a draw straight from the arrays. Both vertex bounds are inclusive;
// for an indexed draw they are the lowest and highest index handed to glDrawRangeElements.
void GLDevice::Draw(uint32_t mode, int32_t first, int32_t last, int32_t baseVertex, uint32_t indexOffset,
                    uint32_t indexCount) {
    ++drawCounter;
    // Targets come first because BindProgramSamplers reads drawFramebuffer.
    if (renderTargetsChanged) SetRenderTargets(*this, renderTargets, renderTargetLayers, kFramebuffer);
    if (pixelShader)
        BindProgramSamplers();
    else
        BindFixedFunctionSamplers();
    if (vertexShader)
        SetShader(1, vertexShader);
    else
        ApplyFixedFunctionMatrices();
    if (pixelShader) {
        if (GLRenderer().cglRendererId == 0x24000) ApplyTextureStageEnables();
        SetShader(2, pixelShader);
    } else {
        ApplyTextureStageEnables();
    }
    // One GLSL stage is enough to need a linked program for the pair. Without any, a GLSL program
    // still in use must be dropped, since GL would let it override the assembly programs and fixed
    // function.
    if ((vertexShader && vertexShader->IsGLSL()) || (pixelShader && pixelShader->IsGLSL())) {
        GLGLSLProgram* program = FindProgram(*this, vertexShader, pixelShader);
        GLAssign(linkedProgram, program);
    } else if (bindings.glslProgram) {
        UseProgram(nullptr);
    }
    UploadConstants();

    GLVertexArray* input = currentVertexArray;
    // The base vertex is built into the array pointers, not passed to the draw command. A changed
    // value therefore marks the binding, so that ApplyVertexInput sends the pointers again: base
    // vertex 5 with a stride of 12 moves a pointer by 60 bytes.
    if (baseVertex != input->baseVertex) {
        input->baseVertex = baseVertex;
        input->binding.changed = 1;
    }
    ApplyVertexInput(input, *this);

    // Written vertex buffers go up before the draw reads them. They are bound on the array the
    // draw uses: leaving it for the device's own would draw with that array's pointers.
    GLVertexArray* array = currentVertexArray;
    for (GLVertexBinding::Stream const& stream : array->binding.streams) {
        GLBuffer* buffer = stream.buffer;
        if (!buffer || !buffer->hasRange) continue;
        // bufferNames[0] remembers the array's GL_ARRAY_BUFFER binding, so a buffer already bound
        // there is flushed without another bind.
        if (array->bufferNames[0] != buffer->name) {
            GLRecordArgs("glBindBuffer_", kArrayBuffer, buffer->name);
            array->bufferNames[0] = buffer->name;
        }
        buffer->Flush();
    }
    GLBuffer* const indices = array->binding.indexBuffer;
    if (indices && indices->hasRange) indices->Flush();

    bool const instanced = instancedArrays && instanceCount >= 2;
    if (!indexCount) {
        // Both ends count: first 4 and last 7 make 4 vertices.
        int32_t const count = last - first + 1;
        if (instanced)
            GLRecordArgs("glDrawArraysInstancedARB", mode, first, count, instanceCount);
        else
            GLRecordArgs("glDrawArrays", mode, first, count);
        return;
    }
    uint32_t const type = indices ? indices->indexType : kUnsignedShort;
    // GL takes a byte offset into the index buffer, while indexOffset counts indices. Offset 10
    // becomes 40 for 32-bit, 20 for 16-bit and 10 for 8-bit indices.
    uintptr_t const scale = type == kUnsignedInt ? 4 : type == kUnsignedShort ? 2 : 1;
    void* const offset = reinterpret_cast<void*>(uintptr_t{indexOffset} * scale);
    // The instanced command has no room for the vertex bounds, so first and last go unused here.
    if (instanced)
        GLRecordArgs("glDrawElementsInstancedARB", mode, static_cast<int32_t>(indexCount), type, offset,
                     instanceCount);
    else
        GLRecordArgs("glDrawRangeElements", mode, static_cast<uint32_t>(first), static_cast<uint32_t>(last),
                     static_cast<int32_t>(indexCount), type, offset);
}

void GLDevice::Clear(uint32_t flags, float const colour[4], double depth, int32_t stencil) {
    if (renderTargetsChanged || !drawFramebuffer)
        SetRenderTargets(*this, renderTargets, renderTargetLayers, kFramebuffer);
    uint8_t savedMask[4];
    // Copied before the mask is opened, since the restore at the end needs the old values.
    std::memcpy(savedMask, state.colourMasks[0], 4);
    // A texture cleared while bound for sampling is unbound there first.
    auto unbindIfSampled = [&](GLTextureSurface const* surface) {
        GLTexture* texture = surface ? surface->texture : nullptr;
        if (!texture || texture->IsRenderbuffer() || texture->IsSystemBuffer()) return;
        if (unitTextures[bindings.activeUnit] == texture && texture->target == kTexture2D)
            BindTexture(kTexture2D, nullptr);
    };
    if (flags & kColourBit) {
        bool any = false;
        for (int i = 0; i < 4; ++i)
            if (renderTargets[i]) {
                unbindIfSampled(renderTargets[i]);
                any = true;
            }
        // A bit whose target is missing is removed from flags. That also keeps the restore steps
        // at the end from touching state that was not changed.
        if (!any) {
            flags &= ~kColourBit;
        } else {
            SetColorWriteMask(true, true, true, true, 0);
            SetClearColor(colour);
        }
    }
    bool const depthWriteOff = !state.depthWrite;
    if (flags & kDepthBit) {
        if (renderTargets[4]) {
            unbindIfSampled(renderTargets[4]);
            // glClear obeys the write masks, so a closed one is opened for the clear. The command
            // is recorded directly and state.depthWrite keeps the caller's value; the stencil mask
            // below is handled the same way.
            if (depthWriteOff) GLRecordArgs("glDepthMask", uint8_t{1});
            SetClearDepth(depth);
        } else {
            flags &= ~kDepthBit;
        }
    }
    bool const stencilMasked = state.stencilWriteMask != 0xFFFFFFFF;
    if (flags & kStencilBit) {
        if (renderTargets[5]) {
            unbindIfSampled(renderTargets[5]);
            if (stencilMasked) GLRecordArgs("glStencilMask", 0xFFFFFFFFu);
            SetClearStencil(stencil);
        } else {
            flags &= ~kStencilBit;
        }
    }
    int32_t const* v = state.viewport;
    // glClear ignores the viewport but obeys the scissor rectangle. A viewport that does not cover
    // the framebuffer exactly, such as 8 by 8 on an 18 by 18 target, is therefore used as the
    // scissor for this one clear.
    bool const partial = drawFramebuffer && (v[0] != 0 || v[1] != 0 || v[2] != drawFramebuffer->width ||
                                             v[3] != drawFramebuffer->height);
    if (partial) {
        bool const scissorWas = state.scissorTest != 0;
        int32_t scissorRect[4];
        // The rectangle is copied because SetScissor is about to replace the current one.
        std::memcpy(scissorRect, state.scissor, sizeof scissorRect);
        SetScissor(true, v);
        GLRecordArgs("glClear", flags);
        SetScissor(scissorWas, scissorRect);
        // Off, the rectangle is not sent; GL and the shadow keep the viewport's until it is.
    } else {
        GLRecordArgs("glClear", flags);
    }
    if (flags & kColourBit) SetColorWriteMask(savedMask[0], savedMask[1], savedMask[2], savedMask[3], 0);
    if ((flags & kDepthBit) && depthWriteOff) GLRecordArgs("glDepthMask", uint8_t{0});
    if ((flags & kStencilBit) && stencilMasked) GLRecordArgs("glStencilMask", state.stencilWriteMask);
}
