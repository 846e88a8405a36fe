// The single-state setters of the device and its world/view/projection transforms.
#include <cstring>

#include "GameStub/GL/GLDevice.h"
#include "GameStub/GL/GLRecord.h"

namespace {

constexpr uint32_t kModelview = 0x1700;
constexpr uint32_t kProjection = 0x1701;
constexpr uint32_t kTextureMatrix = 0x1702;
constexpr uint32_t kFrontAndBack = 0x0408;

// The shadow counts as on for any non-zero value and is stored back as 0 or 1. Nothing is recorded
// when the request already matches it.
void SetCapability(uint32_t& shadow, bool on, uint32_t capability) {
    if ((shadow != 0) == on) return;
    GLRecordCapability(capability, on);
    shadow = on ? 1 : 0;
}

}  // namespace

void GLDevice::SetDepthTest(bool on) {
    SetCapability(state.depthTest, on, 0x0B71);
}
void GLDevice::SetStencilTest(bool on) {
    SetCapability(state.stencilTest, on, 0x0B90);
}
void GLDevice::SetBlendEnable(bool on) {
    SetCapability(state.blend, on, 0x0BE2);
}
void GLDevice::SetAlphaTest(bool on) {
    SetCapability(state.alphaTest, on, 0x0BC0);
}

// Takes GL_CW (0x0900), GL_CCW (0x0901) or 0 for no culling. Going from 0 to 0x0900 records an
// enable and glFrontFace; going from 0x0900 to 0x0901 records glFrontFace alone.
void GLDevice::SetCullMode(uint32_t winding) {
    if (winding == state.cullWinding) return;
    if (winding == 0x0900 || winding == 0x0901) {
        if (state.cullWinding == 0) GLRecordCapability(0x0B44, true);
        GLRecordArgs("glFrontFace", winding);
    } else if (winding == 0) {
        // The shadow forgets the winding here, so turning culling on again sends glFrontFace even
        // for the winding GL last had.
        GLRecordCapability(0x0B44, false);
    }
    state.cullWinding = winding;
}

// The bias reaches GL in units that depend on the depth buffer's size, so a new bit count forces a
// resend even when bias and slope are the same. A bias of 2 becomes 131070 units on 16 bits (2 ×
// 65535).
void GLDevice::SetDepthBias(float bias, float slope) {
    bool hasDepth = false;
    uint32_t const bits = DepthAttachmentBits(&hasDepth);
    if (!hasDepth) {
        // Nothing to offset; what GL had is switched off so a later target starts clean.
        appliedDepthBias = bias;
        appliedSlopeScale = slope;
        // Zero differs from any real depth size, so the next call with a sized depth target gets
        // past the comparison below, even if it asks for the bias the shadow already holds.
        appliedDepthBits = 0;
        GLRecordCapability(0x8037, false);
        return;
    }
    if (bias == state.depthBias && slope == state.slopeScale && bits == appliedDepthBits) return;
    appliedDepthBias = bias;
    appliedSlopeScale = slope;
    appliedDepthBits = bits;
    // A depth attachment with no bits gives no scale for the units: nothing is recorded and the
    // shadow keeps its old bias.
    if (!bits) return;
    GLRecordCapability(0x8037, bias != 0 || slope != 0);
    // GL takes the slope factor first and the constant units second, the reverse of this method's
    // parameters.
    GLRecordArgs("glPolygonOffset", slope, static_cast<float>(GLDepthBiasUnits(bias, bits)));
    state.depthBias = bias;
    state.slopeScale = slope;
}

// Turning the test off ignores `rect` and leaves the shadow's rectangle alone, so turning it on
// again with the same rectangle records only the enable.
void GLDevice::SetScissor(bool on, int32_t const rect[4]) {
    if (!on) {
        SetCapability(state.scissorTest, false, 0x0C11);
        return;
    }
    SetCapability(state.scissorTest, true, 0x0C11);
    if (std::memcmp(rect, state.scissor, sizeof state.scissor) == 0) return;
    GLRecordArgs("glScissor", rect[0], rect[1], rect[2], rect[3]);
    std::memcpy(state.scissor, rect, sizeof state.scissor);
}

// Rectangle and depth range are compared separately, so changing one does not resend the other.
void GLDevice::SetViewport(int32_t const rect[4], double nearZ, double farZ) {
    if (std::memcmp(rect, state.viewport, sizeof state.viewport) != 0) {
        GLRecordArgs("glViewport", rect[0], rect[1], rect[2], rect[3]);
        std::memcpy(state.viewport, rect, sizeof state.viewport);
    }
    if (nearZ != state.depthRange[0] || farZ != state.depthRange[1]) {
        GLRecordArgs("glDepthRange", nearZ, farZ);
        state.depthRange[0] = nearZ;
        state.depthRange[1] = farZ;
    }
}

void GLDevice::RefreshViewport() {
    // A new framebuffer may be a new size: GL's viewport is sent again from what was asked.
    GLRecordArgs("glViewport", state.viewport[0], state.viewport[1], state.viewport[2], state.viewport[3]);
    GLRecordArgs("glDepthRange", state.depthRange[0], state.depthRange[1]);
}

void GLDevice::SetColorWriteMask(bool red, bool green, bool blue, bool alpha, uint32_t buffer) {
    if (buffer > 3) return;
    // Each bool becomes exactly 0 or 1, which lets the four bytes be compared and stored as a
    // block.
    uint8_t const mask[4] = {red, green, blue, alpha};
    if (std::memcmp(mask, state.colourMasks[buffer], 4) == 0) return;
    // Without indexed masks GL has a single mask, which follows buffer 0. Masks for buffers 1 to 3
    // then change only the shadow.
    if (indexedColourMasks)
        GLRecordArgs("glColorMaskIndexedEXT", buffer, mask[0], mask[1], mask[2], mask[3]);
    else if (buffer == 0)
        GLRecordArgs("glColorMask", mask[0], mask[1], mask[2], mask[3]);
    std::memcpy(state.colourMasks[buffer], mask, 4);
}

void GLDevice::SetBlendFunc(uint32_t source, uint32_t destination, uint32_t equation) {
    // One GL command carries both factors, so a change to either sends the pair; the equation has
    // its own command and its own check.
    if (source != state.blendSource || destination != state.blendDestination) {
        GLRecordArgs("glBlendFunc", source, destination);
        state.blendSource = source;
        state.blendDestination = destination;
    }
    if (equation != state.blendEquation) {
        GLRecordArgs("glBlendEquation", equation);
        state.blendEquation = equation;
    }
}

void GLDevice::SetBlendColor(float const colour[4]) {
    // The comparison is on bytes, not on float values: -0.0 after 0.0 is sent again, while an
    // identical NaN is not.
    if (std::memcmp(colour, state.blendColour, sizeof state.blendColour) == 0) return;
    GLRecordArgs("glBlendColor", colour[0], colour[1], colour[2], colour[3]);
    std::memcpy(state.blendColour, colour, sizeof state.blendColour);
}

void GLDevice::SetClearColor(float const colour[4]) {
    if (std::memcmp(colour, state.clearColour, sizeof state.clearColour) == 0) return;
    GLRecordArgs("glClearColor", colour[0], colour[1], colour[2], colour[3]);
    std::memcpy(state.clearColour, colour, sizeof state.clearColour);
}

void GLDevice::SetClearDepth(double depth) {
    if (depth == state.clearDepth) return;
    GLRecordArgs("glClearDepth", depth);
    state.clearDepth = depth;
}

void GLDevice::SetClearStencil(int32_t stencil) {
    if (stencil == state.clearStencil) return;
    GLRecordArgs("glClearStencil", stencil);
    state.clearStencil = stencil;
}

// GL has one modelview matrix, and the product, the view and the world take turns in it. Loading
// one therefore marks the other two changed. A repeated selection returns early only while the
// selected record's `changed` flag is clear.
void GLDevice::SelectTransform(uint32_t selector) {
    GLTransforms& t = state.transforms;
    GLMatrix* load = nullptr;
    GLMatrix* others[2] = {};
    if (selector == kModelview) {
        // Only the product's own flag is looked at. The world and view flags cannot serve here,
        // since loading the product sets both, so whoever edits either matrix while the product is
        // selected must set `modelview.changed`.
        if (t.selector == kModelview && !t.modelview.changed) return;
        GLMatrix::Multiply(t.modelview, t.world, t.view);
        load = &t.modelview;
        others[0] = &t.world;
        others[1] = &t.view;
    } else if (selector == kGLSelectView) {
        if (t.selector == kGLSelectView && !t.view.changed) return;
        load = &t.view;
        others[0] = &t.modelview;
        others[1] = &t.world;
    } else if (selector == kGLSelectWorld) {
        if (t.selector == kGLSelectWorld && !t.world.changed) return;
        load = &t.world;
        others[0] = &t.modelview;
        others[1] = &t.view;
    } else {
        // Any other selector is only remembered. Because it differs from the three above, the next
        // selection of one of them loads its matrix again.
        t.selector = selector;
        return;
    }
    GLRecordArgs("glMatrixMode", kModelview);
    t.matrixMode = kModelview;
    UploadMatrix(*load);
    others[0]->changed = 1;
    others[1]->changed = 1;
    t.selector = selector;
}

void GLDevice::SetColorMaterialEnable(bool on) {
    uint32_t& shadow = state.lighting.colourMaterialEnable;
    if ((shadow != 0) == on) return;
    GLRecordCapability(0x0B57, on);
    shadow = on ? 1 : 0;
    // Colour material overwrote the tracked colours in GL; the shadow still has the real ones.
    if (!on) ApplyColorMaterial();
}

// Sends the material colours the current mode tracks, from the shadow. GL_AMBIENT_AND_DIFFUSE
// (0x1602) passes the first two tests and gives two records; a single-colour mode gives one.
void GLDevice::ApplyColorMaterial() {
    GLLighting const& l = state.lighting;
    uint32_t const mode = l.colourMaterialMode;
    if (mode == 0x1200 || mode == 0x1602) GLRecordArray("glMaterialfv", l.ambient, 4, kFrontAndBack, 0x1200u);
    if (mode == 0x1201 || mode == 0x1602) GLRecordArray("glMaterialfv", l.diffuse, 4, kFrontAndBack, 0x1201u);
    if (mode == 0x1202) GLRecordArray("glMaterialfv", l.specular, 4, kFrontAndBack, 0x1202u);
    if (mode == 0x1600) GLRecordArray("glMaterialfv", l.emission, 4, kFrontAndBack, 0x1600u);
}

void GLDevice::ApplyTextureStageEnables() {
    // The shadow has eight stage records, so units beyond the eighth are left alone however many
    // the renderer offers.
    int const units = textureUnits < 8 ? textureUnits : 8;
    for (int i = 0; i < units; ++i) {
        uint32_t& enabled = state.stages[i].target;
        GLTexture const* texture = samplerTextures[i];
        if (texture && texture->target != enabled) {
            SetActiveTexture(static_cast<uint32_t>(i));
            // The old target goes off first because fixed-function GL prefers cube map over 3D
            // over 2D when several are enabled on a unit. Moving from 2D to cube map records the
            // unit selection, a disable of 0x0DE1 and an enable of 0x8513.
            if (enabled) GLRecordCapability(enabled, false);
            GLRecordCapability(texture->target, true);
            enabled = texture->target;
        } else if (!texture && enabled) {
            SetActiveTexture(static_cast<uint32_t>(i));
            GLRecordCapability(enabled, false);
            enabled = 0;
        }
    }
}

void GLDevice::ApplyFixedFunctionMatrices() {
    SelectTransform(kModelview);
    GLTransforms& t = state.transforms;
    if (t.projection.changed) {
        // A matrix load goes to whichever matrix the mode names, so the mode has to be recorded
        // before the upload.
        GLRecordArgs("glMatrixMode", kProjection);
        UploadMatrix(t.projection);
    }
    int const units = textureUnits < 8 ? textureUnits : 8;
    for (int i = 0; i < units; ++i) {
        // Like every other matrix record, a unit's matrix is sent only when GL does not hold it:
        // eight loads on every draw made a textured frame many times slower than plain GL.
        if (!t.texture[i].changed) continue;
        // The texture matrix mode addresses the active unit's matrix, so the unit is selected
        // before the load.
        SetActiveTexture(static_cast<uint32_t>(i));
        GLRecordArgs("glMatrixMode", kTextureMatrix);
        UploadMatrix(t.texture[i]);
    }
}
