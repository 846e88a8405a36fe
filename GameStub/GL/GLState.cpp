/*
 * Brings an OpenGL context to a wanted render state by recording only the calls that differ from a
 * shadow of what was sent before. ApplyState walks through the state in a fixed order, because
 * several GL calls take their meaning from the matrix, texture unit or attachment current at that
 * moment, and at the end it copies the wanted state into the shadow. With force set it compares
 * less and sends more, for a context that has received nothing yet. The matrix, lighting and
 * transform copies serve that last step, and matrices carry an identity flag that lets copies and
 * products skip the sixteen numbers.
 */
#include "GameStub/GL/GLState.h"

#include <cstring>

#include "GameStub/GL/GLDevice.h"
#include "GameStub/GL/GLRecord.h"

namespace {

// GL's own enum values. Unit u is addressed as this base plus u, so unit 3 is 0x84C3.
constexpr uint32_t kTexture0 = 0x84C0;
constexpr uint32_t kModelview = 0x1700;
constexpr uint32_t kProjection = 0x1701;
constexpr uint32_t kTextureMatrix = 0x1702;
constexpr uint32_t kFrontAndBack = 0x0408;
constexpr uint32_t kTexture2D = 0x0DE1;
constexpr uint32_t kTexture3D = 0x806F;
constexpr uint32_t kTextureCubeMap = 0x8513;
constexpr uint32_t kTextureEnv = 0x2300;
constexpr uint32_t kVertexProgram = 0x8620;
constexpr uint32_t kFragmentProgram = 0x8804;
constexpr float kDefaultEnvColour[4] = {1, 1, 1, 1};

// Compares bytes, not values: 0.0 and -0.0 count as different and cause one more call, while a NaN
// with the same bits counts as equal.
bool Differs(void const* a, void const* b, size_t size) {
    return std::memcmp(a, b, size) != 0;
}
template <class T, size_t N>
bool Differs(T const (&a)[N], T const (&b)[N]) {
    // Takes the arrays by reference so that sizeof covers all elements. Two arrays of different
    // length do not compile.
    return Differs(a, b, sizeof a);
}

// Only records the call; the matrixMode kept in the shadow's transforms is not touched.
void MatrixMode(uint32_t mode) {
    GLRecordArgs("glMatrixMode", mode);
}

// Light, material and texture-environment colours go as four inline floats after the leads.
template <class... A>
void Record4f(char const* name, float const (&v)[4], A... lead) {
    GLRecordArray(name, v, 4, lead...);
}

}  // namespace

bool GLMatrix::Equals(GLMatrix const& a, GLMatrix const& b) {
    // Here a's flag alone decides. A matrix that holds the identity's numbers without the flag
    // counts as different, which costs no more than another upload.
    if (b.identity) return a.identity != 0;
    // Written as a negated equality, so a NaN in either matrix makes them unequal.
    for (int i = 0; i < 16; ++i)
        if (!(a.m[i] == b.m[i])) return false;
    return true;
}

// Computes left times right with element (r, c) at m[4 * r + c]. The two early returns avoid the
// 64 multiplications when one side is flagged as identity.
void GLMatrix::Multiply(GLMatrix& result, GLMatrix const& left, GLMatrix const& right) {
    // Copy takes over right's flag as well, so the product of two identities is again flagged as
    // identity.
    if (left.identity) {
        Copy(result, right);
        return;
    }
    if (right.identity) {
        std::memcpy(result.m, left.m, sizeof result.m);
        // left is known not to be flagged here, because that case returned above.
        result.identity = 0;
        result.changed = 1;
        return;
    }
    // The sums are collected in a local array so that result can be the same object as left or
    // right; writing in place would overwrite elements that later sums still read.
    float out[16];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            float sum = 0;
            for (int k = 0; k < 4; ++k) sum += left.m[4 * r + k] * right.m[4 * k + c];
            out[4 * r + c] = sum;
        }
    std::memcpy(result.m, out, sizeof out);
    // The product is not examined: a matrix times its inverse is left unflagged, even if the
    // numbers come out as the identity.
    result.identity = 0;
    result.changed = 1;
}

void GLMatrix::Copy(GLMatrix& to, GLMatrix const& from) {
    to.identity = from.identity ? 1 : 0;
    // For an identity source the old numbers stay in to.m. A reader that needs the elements has to
    // look at the flag first, as GLFlipProjection does.
    if (!from.identity) std::memcpy(to.m, from.m, sizeof to.m);
    // Set even if the contents are the same as before.
    to.changed = 1;
}

// Goes field by field rather than copying the whole block, so that enable flags come out as
// exactly 0 or 1 and each light's matrix passes through GLMatrix::Copy, which marks it changed.
void GLLighting::Copy(GLLighting& to, GLLighting const& from) {
    to.enable = from.enable ? 1 : 0;
    std::memcpy(to.modelAmbient, from.modelAmbient, sizeof to.modelAmbient);
    for (int n = 0; n < 8; ++n) {
        GLLight& l = to.lights[n];
        GLLight const& f = from.lights[n];
        l.enable = f.enable ? 1 : 0;
        std::memcpy(l.position, f.position, sizeof l.position);
        GLMatrix::Copy(l.matrix, f.matrix);
        std::memcpy(l.attenuation, f.attenuation, sizeof l.attenuation);
        std::memcpy(l.ambient, f.ambient, sizeof l.ambient);
        std::memcpy(l.diffuse, f.diffuse, sizeof l.diffuse);
        std::memcpy(l.specular, f.specular, sizeof l.specular);
    }
    to.colourMaterialEnable = from.colourMaterialEnable ? 1 : 0;
    to.colourMaterialMode = from.colourMaterialMode;
    std::memcpy(to.ambient, from.ambient, sizeof to.ambient);
    std::memcpy(to.diffuse, from.diffuse, sizeof to.diffuse);
    std::memcpy(to.specular, from.specular, sizeof to.specular);
    to.shininess = from.shininess;
    std::memcpy(to.emission, from.emission, sizeof to.emission);
}

// Marks all the matrices of the destination as changed, whether or not their numbers differ.
void GLTransforms::Copy(GLTransforms& to, GLTransforms const& from) {
    to.matrixMode = from.matrixMode;
    to.selector = from.selector;
    GLMatrix::Copy(to.modelview, from.modelview);
    GLMatrix::Copy(to.world, from.world);
    GLMatrix::Copy(to.view, from.view);
    GLMatrix::Copy(to.projection, from.projection);
    for (int i = 0; i < 8; ++i) GLMatrix::Copy(to.texture[i], from.texture[i]);
}

uint32_t GLDevice::DepthAttachmentBits(bool* present) const {
    // Slot 4 holds the depth surface. The surface may be missing or have no texture, and both
    // count as no depth attachment.
    GLTextureSurface const* depth = renderTargets[4];
    // Lets the caller tell a missing attachment from a texture that reports 0 bits, since the
    // result is 0 for both. present may be null.
    if (present) *present = depth && depth->texture;
    return depth && depth->texture ? depth->texture->depthBits : 0;
}

// Turns a bias given as a fraction of the depth range into steps of the depth buffer, the unit
// glPolygonOffset works in. For 16 bits the scale is 65535, so a bias of 0.001 becomes about 65.5.
// With 0 bits the scale and the result are 0.
double GLDepthBiasUnits(float bias, uint32_t bits) {
    // The 64-bit shift keeps 31 bits from overflowing, and from 32 bits on the scale stays at 2 to
    // the power of 32. A double holds these scales exactly, which a float could not.
    double const scale = bits >= 32 ? 4294967296.0 : static_cast<double>((uint64_t{1} << bits) - 1);
    return bias * scale;
}

// s is the wanted state and d the shadow. s may be the shadow itself, as when a forced call sends
// the known state to another context; step 24 allows for that.
void GLDevice::ApplyState(GLRenderState const& s, bool force) {
    GLRenderState& d = state;
    auto differs = [force](auto const& a, auto const& b) { return force || a != b; };
    // Flags are compared as on or off, so a change from 1 to 5 records nothing.
    auto capability = [&](uint32_t cap, uint32_t want, uint32_t have) {
        if (force || (want != 0) != (have != 0)) GLRecordCapability(cap, want != 0);
    };
    // The state keeps texture matrices for eight units, so a context that offers more has the rest
    // left alone.
    int const units = textureUnits < 8 ? textureUnits : 8;

    // 1. What a fresh context needs once and no setter ever changes.
    if (force) {
        for (int u = 0; u < units; ++u) {
            GLRecordArgs("glActiveTexture", kTexture0 + static_cast<uint32_t>(u));
            // GL transforms an eye plane by the inverse of the modelview current at the call. The
            // identity must therefore be loaded before the planes below, or they would not arrive
            // as the unit vectors given.
            MatrixMode(kModelview);
            GLRecordArgs("glLoadIdentity");
            for (uint32_t plane : {0x2502u, 0x2501u}) {  // GL_EYE_PLANE, GL_OBJECT_PLANE
                for (uint32_t c = 0; c < 4; ++c) {
                    float unit[4] = {};
                    // Coordinate c gets the plane that picks out component c: S gets (1, 0, 0, 0)
                    // and T gets (0, 1, 0, 0).
                    unit[c] = 1;
                    GLRecordArray("glTexGenfv", unit, 4, 0x2000u + c, plane);
                }
            }
            GLRecordArgs("glTexEnvi", 0x8861u, 0x8862u, int32_t{1});  // point sprite coordinate replace
            GLRecordArgs("glTexEnvi", kTextureEnv, 0x2200u, int32_t{0x8570});  // env mode GL_COMBINE
            GLRecordArray("glTexEnvfv", kDefaultEnvColour, 4, kTextureEnv, 0x2201u);
        }
        // The loop switched units without updating bindings.activeUnit. Going back to that unit
        // makes the two agree again, which step 19 relies on when it leaves out glActiveTexture.
        GLRecordArgs("glActiveTexture", kTexture0 + bindings.activeUnit);
        GLRecordArgs("glLightModeli", 0x81F8u, int32_t{0x81FA});  // separate specular colour
        GLRecordArgs("glLightModeli", 0x0B51u, int32_t{1});       // local viewer
        // GL starts with an alignment of 4, where a row of three RGB byte texels would be taken as
        // 12 bytes instead of 9. With 1, rows follow each other without padding.
        GLRecordArgs("glPixelStorei", 0x0CF5u, int32_t{1});       // unpack alignment
        GLRecordArgs("glPixelStorei", 0x0D05u, int32_t{1});       // pack alignment
        if (floatColourBuffers) GLRecordArgs("glClampColorARB", 0x891Au, 0u);
    }

    // 2. Depth.
    capability(0x0B71, s.depthTest, d.depthTest);
    if (differs(s.depthFunction, d.depthFunction)) GLRecordArgs("glDepthFunc", s.depthFunction);
    if (force || (s.depthWrite != 0) != (d.depthWrite != 0))
        GLRecordArgs("glDepthMask", static_cast<uint8_t>(s.depthWrite ? 1 : 0));

    // 3. Stencil.
    capability(0x0B90, s.stencilTest, d.stencilTest);
    // The call sets both functions together with one shared reference and mask, so a change in any
    // of the four sends them all.
    if (force || s.front.function != d.front.function || s.back.function != d.back.function ||
        s.stencilReference != d.stencilReference || s.stencilReadMask != d.stencilReadMask)
        GLRecordArgs("glStencilFuncSeparateATI", s.front.function, s.back.function, s.stencilReference,
                     s.stencilReadMask);
    if (force || s.front.fail != d.front.fail || s.front.depthFail != d.front.depthFail ||
        s.front.pass != d.front.pass)
        GLRecordArgs("glStencilOpSeparateATI", s.twoSidedStencil ? 0x0404u : kFrontAndBack, s.front.fail,
                     s.front.depthFail, s.front.pass);
    if (s.twoSidedStencil && (force || s.back.fail != d.back.fail || s.back.depthFail != d.back.depthFail ||
                              s.back.pass != d.back.pass))
        GLRecordArgs("glStencilOpSeparateATI", 0x0405u, s.back.fail, s.back.depthFail, s.back.pass);
    if (differs(s.stencilWriteMask, d.stencilWriteMask)) GLRecordArgs("glStencilMask", s.stencilWriteMask);

    // 4. Culling.
    if (differs(s.cullFace, d.cullFace)) GLRecordArgs("glCullFace", s.cullFace);
    // A cullWinding of 0 means that culling is off; any other value turns it on and is also the
    // winding passed to glFrontFace.
    if (force || (s.cullWinding == 0) != (d.cullWinding == 0)) GLRecordCapability(0x0B44, s.cullWinding != 0);
    // Nothing is sent while culling is off, but the shadow then holds 0, so the next winding that
    // is not 0 differs and goes out.
    if (s.cullWinding && differs(s.cullWinding, d.cullWinding)) GLRecordArgs("glFrontFace", s.cullWinding);

    // 5.
    if (differs(s.polygonMode, d.polygonMode)) GLRecordArgs("glPolygonMode", kFrontAndBack, s.polygonMode);

    // 6. Depth bias: its units depend on the depth attachment, so it waits for one.
    bool hasDepth = false;
    uint32_t const bits = DepthAttachmentBits(&hasDepth);
    // Without a depth attachment there is no bit count to scale by. The change is held back here,
    // and step 24 leaves the old values in the shadow so that a later call still sees the
    // difference.
    if (hasDepth && (force || s.slopeScale != d.slopeScale || s.depthBias != d.depthBias)) {
        GLRecordCapability(0x8037, s.slopeScale != 0 || s.depthBias != 0);
        GLRecordArgs("glPolygonOffset", s.slopeScale,
                     static_cast<float>(GLDepthBiasUnits(s.depthBias, bits)));
        // These three keep the inputs from which the recorded offset was computed.
        appliedDepthBias = s.depthBias;
        appliedSlopeScale = s.slopeScale;
        appliedDepthBits = bits;
    }

    // 7.
    if (force || Differs(s.viewport, d.viewport))
        GLRecordArgs("glViewport", s.viewport[0], s.viewport[1], s.viewport[2], s.viewport[3]);
    if (force || Differs(s.depthRange, d.depthRange))
        GLRecordArgs("glDepthRange", s.depthRange[0], s.depthRange[1]);

    // 8.
    capability(0x0C11, s.scissorTest, d.scissorTest);
    if (force || Differs(s.scissor, d.scissor))
        GLRecordArgs("glScissor", s.scissor[0], s.scissor[1], s.scissor[2], s.scissor[3]);

    // 9. Clip planes. A fresh context has every plane off: forced, the enabled ones and their
    // coefficients are sent so that a context switch keeps them, and a state without any still
    // sends nothing.
    int const planes = clipPlaneCount < 6 ? clipPlaneCount : 6;
    for (int i = 0; i < planes; ++i) {
        uint32_t const bit = 1u << i;
        bool const want = (s.clipPlaneMask & bit) != 0;
        bool const have = (d.clipPlaneMask & bit) != 0;
        // Once the masks differ, each plane is sent except those on in both. Going from planes 0
        // and 1 to planes 1 and 2 disables 0, skips 1, enables 2 and sends a disable for the
        // remaining ones.
        if ((s.clipPlaneMask != d.clipPlaneMask && !(want && have)) || (force && want))
            GLRecordCapability(0x3000u + static_cast<uint32_t>(i), want);
    }
    for (int i = 0; i < planes; ++i) {
        bool const want = (s.clipPlaneMask & (1u << i)) != 0;
        // Changed coefficients go out even for a disabled plane: step 24 takes them into the
        // shadow, and the next comparison would no longer see the change.
        if (Differs(s.clipPlanes[i], d.clipPlanes[i]) || (force && want))
            GLRecordArray("glClipPlane", s.clipPlanes[i], 4, 0x3000u + static_cast<uint32_t>(i));
    }

    // 10. Colour masks.
    if (indexedColourMasks) {
        // The state holds masks for four colour buffers, and the context may have fewer
        // attachments.
        int const buffers = colourAttachments < 4 ? colourAttachments : 4;
        for (int i = 0; i < buffers; ++i)
            if (force || Differs(s.colourMasks[i], d.colourMasks[i]))
                GLRecordArgs("glColorMaskIndexedEXT", static_cast<uint32_t>(i), s.colourMasks[i][0],
                             s.colourMasks[i][1], s.colourMasks[i][2], s.colourMasks[i][3]);
    } else if (force || Differs(s.colourMasks[0], d.colourMasks[0])) {
        // Without masks per buffer, the entry for buffer 0 applies to all of them and the other
        // entries are not looked at.
        GLRecordArgs("glColorMask", s.colourMasks[0][0], s.colourMasks[0][1], s.colourMasks[0][2],
                     s.colourMasks[0][3]);
    }

    // 11. Blend.
    capability(0x0BE2, s.blend, d.blend);
    if (force || s.blendSource != d.blendSource || s.blendDestination != d.blendDestination)
        GLRecordArgs("glBlendFunc", s.blendSource, s.blendDestination);
    if (differs(s.blendEquation, d.blendEquation)) GLRecordArgs("glBlendEquation", s.blendEquation);
    if (force || Differs(s.blendColour, d.blendColour))
        GLRecordArgs("glBlendColor", s.blendColour[0], s.blendColour[1], s.blendColour[2], s.blendColour[3]);

    // 12. Fog.
    capability(0x0B60, s.fog, d.fog);
    if (force || Differs(s.fogColour, d.fogColour)) Record4f("glFogfv", s.fogColour, 0x0B66u);
    if (differs(s.fogMode, d.fogMode)) GLRecordArgs("glFogi", 0x0B65u, static_cast<int32_t>(s.fogMode));
    if (differs(s.fogStart, d.fogStart)) GLRecordArgs("glFogf", 0x0B63u, s.fogStart);
    if (differs(s.fogEnd, d.fogEnd)) GLRecordArgs("glFogf", 0x0B64u, s.fogEnd);
    if (differs(s.fogDensity, d.fogDensity)) GLRecordArgs("glFogf", 0x0B62u, s.fogDensity);

    // 13. Alpha test.
    capability(0x0BC0, s.alphaTest, d.alphaTest);
    if (force || s.alphaFunction != d.alphaFunction || s.alphaReference != d.alphaReference)
        GLRecordArgs("glAlphaFunc", s.alphaFunction, s.alphaReference);

    // 14 to 16. Transforms; GL's window origin is at the bottom, the render code's at the top.
    GLTransforms const& st = s.transforms;
    GLTransforms const& dt = d.transforms;
    if (force || !GLMatrix::Equals(st.modelview, dt.modelview)) {
        MatrixMode(kModelview);
        // The upload works on a copy, which leaves the caller's state alone. The same holds for
        // the other matrices below.
        GLMatrix load = st.modelview;
        UploadMatrix(load);
    }
    // Both sides of this comparison are unflipped. The flip is applied only to what is uploaded,
    // so the shadow keeps the projection as the render code gave it.
    if (force || !GLMatrix::Equals(st.projection, dt.projection)) {
        MatrixMode(kProjection);
        GLMatrix flipped = GLFlipProjection(st.projection);
        UploadMatrix(flipped);
    }
    MatrixMode(st.matrixMode);
    MatrixMode(kModelview);
    {
        // Sent on every call, changed or not, because GL multiplies a light position by the
        // modelview current at the glLightfv call. It replaces the modelview recorded above, so
        // the view is what GL's modelview holds when this method ends.
        GLMatrix view = st.view;
        UploadMatrix(view);
    }

    // 17. Lighting, light positions taken relative to the view just loaded.
    GLLighting const& sl = s.lighting;
    GLLighting const& dl = d.lighting;
    capability(0x0B50, sl.enable, dl.enable);
    for (uint32_t n = 0; n < 8; ++n) {
        GLLight const& a = sl.lights[n];
        GLLight const& b = dl.lights[n];
        uint32_t const light = 0x4000 + n;
        capability(light, a.enable, b.enable);
        if (force || Differs(a.position, b.position)) Record4f("glLightfv", a.position, light, 0x1203u);
        // The three factors have consecutive names: 0x1207 constant, 0x1208 linear, 0x1209
        // quadratic.
        for (uint32_t k = 0; k < 3; ++k)
            if (differs(a.attenuation[k], b.attenuation[k]))
                GLRecordArgs("glLightf", light, 0x1207u + k, a.attenuation[k]);
        if (force || Differs(a.ambient, b.ambient)) Record4f("glLightfv", a.ambient, light, 0x1200u);
        if (force || Differs(a.diffuse, b.diffuse)) Record4f("glLightfv", a.diffuse, light, 0x1201u);
        if (force || Differs(a.specular, b.specular)) Record4f("glLightfv", a.specular, light, 0x1202u);
    }
    if (force || Differs(sl.modelAmbient, dl.modelAmbient))
        Record4f("glLightModelfv", sl.modelAmbient, 0x0B53u);

    // 18. Material. The colour-material re-records read the shadow, so it takes the new mode
    // and enable first.
    if (differs(sl.colourMaterialMode, dl.colourMaterialMode)) {
        GLRecordArgs("glColorMaterial", kFrontAndBack, sl.colourMaterialMode);
        // Written ahead of step 24 because ApplyColorMaterial goes by the shadow. dl refers to the
        // same object and shows the new mode from here on.
        d.lighting.colourMaterialMode = sl.colourMaterialMode;
        ApplyColorMaterial();
    }
    if (force || (sl.colourMaterialEnable != 0) != (dl.colourMaterialEnable != 0)) {
        GLRecordCapability(0x0B57, sl.colourMaterialEnable != 0);
        ApplyColorMaterial();
    }
    if (force || Differs(sl.ambient, dl.ambient))
        Record4f("glMaterialfv", sl.ambient, kFrontAndBack, 0x1200u);
    if (force || Differs(sl.diffuse, dl.diffuse))
        Record4f("glMaterialfv", sl.diffuse, kFrontAndBack, 0x1201u);
    if (force || Differs(sl.specular, dl.specular))
        Record4f("glMaterialfv", sl.specular, kFrontAndBack, 0x1202u);
    if (force || Differs(sl.emission, dl.emission))
        Record4f("glMaterialfv", sl.emission, kFrontAndBack, 0x1600u);
    if (differs(sl.shininess, dl.shininess))
        GLRecordArgs("glMaterialf", kFrontAndBack, 0x1601u, sl.shininess);

    // 19. Texture units.
    for (int u = 0; u < units; ++u) {
        // The texture matrix, enables, environment and coordinate generation below all act on the
        // active unit, so the switch has to come first. The last unit stays active after the loop,
        // with bindings.activeUnit saying so.
        if (static_cast<uint32_t>(u) != bindings.activeUnit) {
            GLRecordArgs("glActiveTexture", kTexture0 + static_cast<uint32_t>(u));
            bindings.activeUnit = static_cast<uint32_t>(u);
        }
        if (force || !GLMatrix::Equals(st.texture[u], dt.texture[u])) {
            MatrixMode(kTextureMatrix);
            GLMatrix load = st.texture[u];
            UploadMatrix(load);
        }
        GLTextureStage const& a = s.stages[u];
        GLTextureStage const& b = d.stages[u];
        // If several targets are enabled on a unit, GL prefers the cube map, then 3D, then 2D. All
        // three are turned off before the wanted one is turned on, so a leftover target cannot
        // win. A target of 0 leaves the unit without a texture.
        if (differs(a.target, b.target)) {
            for (uint32_t target : {kTexture2D, kTexture3D, kTextureCubeMap})
                GLRecordCapability(target, false);
            if (a.target) GLRecordCapability(a.target, true);
        }
        if (force || Differs(a.envColour, b.envColour))
            Record4f("glTexEnvfv", a.envColour, kTextureEnv, 0x2201u);
        auto envi = [&](uint32_t pname, uint32_t want, uint32_t have) {
            if (differs(want, have))
                GLRecordArgs("glTexEnvi", kTextureEnv, pname, static_cast<int32_t>(want));
        };
        auto envf = [&](uint32_t pname, float want, float have) {
            if (differs(want, have)) GLRecordArgs("glTexEnvf", kTextureEnv, pname, want);
        };
        envi(0x8571, a.combineRGB, b.combineRGB);
        envf(0x8573, a.rgbScale, b.rgbScale);
        // The source names are consecutive too: k = 2 gives 0x8582 here and 0x858A for alpha.
        for (uint32_t k = 0; k < 3; ++k) envi(0x8580 + k, a.rgbSources[k], b.rgbSources[k]);
        envi(0x8572, a.combineAlpha, b.combineAlpha);
        envf(0x0D1C, a.alphaScale, b.alphaScale);
        for (uint32_t k = 0; k < 3; ++k) envi(0x8588 + k, a.alphaSources[k], b.alphaSources[k]);
        for (uint32_t c = 0; c < 4; ++c) {
            // 0 means no generation for this coordinate. Only the disable is recorded then, and
            // since the shadow takes the 0, any later mode differs and is sent along with the
            // enable.
            uint32_t const mode = s.texGen[u][c];
            if (!differs(mode, d.texGen[u][c])) continue;
            GLRecordCapability(0x0C60 + c, mode != 0);
            if (mode) GLRecordArgs("glTexGeni", 0x2000u + c, 0x2500u, static_cast<int32_t>(mode));
        }
    }

    // 20.
    MatrixMode(st.matrixMode);

    // 21. Normalize and points.
    capability(0x0BA1, s.normalize, d.normalize);
    // One flag drives two switches: point sprites themselves and the permission for a vertex
    // program to set the point size.
    if (force || (s.pointSprite != 0) != (d.pointSprite != 0)) {
        GLRecordCapability(0x8861, s.pointSprite != 0);
        GLRecordCapability(0x8642, s.pointSprite != 0);
    }
    if (differs(s.pointSize, d.pointSize)) GLRecordArgs("glPointSize", s.pointSize);
    if (force || Differs(s.pointAttenuation, d.pointAttenuation))
        GLRecordArray("glPointParameterfv", s.pointAttenuation, 3, 0x8129u);
    if (differs(s.pointSizeMin, d.pointSizeMin)) GLRecordArgs("glPointParameterf", 0x8126u, s.pointSizeMin);
    if (differs(s.pointSizeMax, d.pointSizeMax)) GLRecordArgs("glPointParameterf", 0x8127u, s.pointSizeMax);

    // 22.
    capability(kVertexProgram, s.vertexProgram, d.vertexProgram);
    capability(kFragmentProgram, s.fragmentProgram, d.fragmentProgram);

    // 23.
    if (force || Differs(s.clearColour, d.clearColour))
        GLRecordArgs("glClearColor", s.clearColour[0], s.clearColour[1], s.clearColour[2], s.clearColour[3]);
    if (differs(s.clearDepth, d.clearDepth)) GLRecordArgs("glClearDepth", s.clearDepth);
    if (differs(s.clearStencil, d.clearStencil)) GLRecordArgs("glClearStencil", s.clearStencil);

    // 24. Take the state. What GL did not receive stays as GL has it.
    float const keptBias = d.depthBias, keptSlope = d.slopeScale;
    // Lighting and transforms go through their Copy functions into locals before the shadow is
    // overwritten, then replace the raw bytes, so the shadow ends up with flags of 0 or 1 and
    // matrices marked as changed.
    GLLighting lighting;
    GLLighting::Copy(lighting, s.lighting);
    GLTransforms transforms;
    GLTransforms::Copy(transforms, s.transforms);
    // memcpy must not be given overlapping memory, so the copy is left out when the shadow is
    // applied to itself.
    if (&s != &d) std::memcpy(static_cast<void*>(&d), &s, sizeof d);
    d.lighting = lighting;
    d.transforms = transforms;
    if (!d.twoSidedStencil) d.back = d.front;
    // Undoes the copy for the two values that step 6 held back. If a bias of 0.001 is asked for
    // without a depth buffer while the shadow has 0, the shadow stays at 0, and the same request
    // with a depth buffer attached is then sent.
    if (!hasDepth) {
        d.depthBias = keptBias;
        d.slopeScale = keptSlope;
    }
}

// Turns the picture upside down by negating what the projection produces for y. In GL's column
// order those are elements 1, 5, 9 and 13; for the identity, element 5 goes from 1 to -1.
GLMatrix GLFlipProjection(GLMatrix const& projection) {
    static constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    GLMatrix flipped;
    // A matrix flagged as identity may hold old numbers, so the real identity is copied in its
    // place.
    std::memcpy(flipped.m, projection.identity ? kIdentity : projection.m, sizeof flipped.m);
    for (int i : {1, 5, 9, 13}) flipped.m[i] = -flipped.m[i];
    // Compared by bytes, and negating 0.0 gives -0.0. Flipping the identity twice restores each
    // bit and sets the flag, but a diagonal of 1, -1, 1, 1 with plain zeros comes out with
    // negative zeros and stays unflagged.
    flipped.identity = std::memcmp(flipped.m, kIdentity, sizeof kIdentity) == 0 ? 1 : 0;
    flipped.changed = 1;
    return flipped;
}
