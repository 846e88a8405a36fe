/*
 * Drives GLDevice through resizes, presents, surface copies and shader blits, and checks the
 * commands it records as well as the state it keeps. The fixture joins a recording bench, a device
 * and a view whose size a test sets. Resize changes that size and has the device update its system
 * buffers, while Texture makes render targets that the fixture releases at the end. Take hands
 * over the records gathered so far, so a test calls it once after its setup to drop those records
 * and again after the step under test. Record arguments are read by byte offset.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "GameStub/GL/GLDevice.h"
#include "GameStub/GL/GLFramebuffer.h"
#include "GameStub/GL/GLSurface.h"
#include "GameStub/GL/GLTextureManager.h"
#include "GameStub/GL/testing/GLLayerBench.h"

namespace {

// A view with a size but no native view behind it, so a test can resize by writing the two fields.
struct SizedView : GLViewObject {
    int Width() override { return width; }
    int Height() override { return height; }
    NSView* View() override { return nullptr; }
    int width = 0, height = 0;
};

// Sizes no other case uses: pooled textures of a size keep what was done to them.
struct Presenting : testing::Test {
    // The view starts at 0 by 0. Formats are only set here, so a test can still change one before
    // its first Resize.
    Presenting() {
        device.systemBuffersEnabled = true;
        device.contextRecord.colourFormat = GLTF_ARGB8888;
        device.contextRecord.depthFormat = GLTF_D24;
        device.wrapper.view = &view;
        device.wrapper.sizeFromView = 1;
    }
    // The device lets go of its framebuffer and targets before the textures are released, so it
    // keeps no pointer to a released one. The view pointer is cleared because `view` is declared
    // after `device` and so is destroyed before it.
    ~Presenting() override {
        device.BindFramebuffer(nullptr, 0x8D40);
        for (int i = 0; i < 6; ++i) device.renderTargets[i] = nullptr;
        device.wrapper.view = nullptr;
        Take();
        for (GLTexture* t : textures) Release(t);
        Take();
    }
    std::vector<GLDecodedRecord> Take() { return bench.Take(); }
    // Keeps the order of the records and drops their arguments, for tests that care only which
    // commands ran.
    std::vector<std::string> Names(std::vector<GLDecodedRecord> const& records) {
        std::vector<std::string> names;
        for (GLDecodedRecord const& r : records) names.push_back(r.name);
        return names;
    }
    int Count(std::vector<GLDecodedRecord> const& records, char const* name) {
        int n = 0;
        for (GLDecodedRecord const& r : records) n += r.name == name;
        return n;
    }
    // A square render target, made resident. The fixture holds the reference and gives it up in
    // its destructor, so a test must not release the texture itself.
    GLTexture* Texture(int side, int samples = 1, uint32_t format = GLTF_ARGB8888) {
        GLTexture* t = CreateTexture(0x0DE1, side, side, 1, 1, samples, format, GLTU_RenderTarget);
        GLTextureManager::Get().MakeResident(t);
        textures.push_back(t);
        return t;
    }
    void Resize(int w, int h) {
        view.width = w;
        view.height = h;
        device.UpdateSystemBuffers();
    }

    // Declared first, so that it exists before the device records anything and is still there
    // while the device is destroyed.
    GLRecordingBench bench;
    GLDevice device;
    SizedView view;
    std::vector<GLTexture*> textures;
};

TEST_F(Presenting, AResizedViewGetsNewSystemBuffersAndOnePresent) {
    device.presentSource = Texture(4);
    Resize(800, 600);
    // Checked only for being there. The buffers after the second resize are told by their size and
    // label, not by a changed address.
    GLTexture* const oldColour = device.systemColour;
    ASSERT_NE(nullptr, oldColour);
    Take();
    // Read after the first Resize, so that only the second one counts towards the expected step of
    // one.
    uint64_t const frames = CurrentFrameNumber();
    Resize(1024, 768);
    std::vector<GLDecodedRecord> const records = Take();
    ASSERT_NE(nullptr, device.systemColour);
    ASSERT_NE(nullptr, device.systemDepth);
    EXPECT_STREQ("GLL System Color Buffer", device.systemColour->label);
    EXPECT_STREQ("GLL System Depth Buffer", device.systemDepth->label);
    EXPECT_EQ(1024, device.systemColour->width);
    EXPECT_EQ(768, device.systemDepth->height);
    EXPECT_EQ(1, Count(records, "GLContextSwap"));
    EXPECT_EQ(frames + 1, CurrentFrameNumber());
    ASSERT_FALSE(records.empty());
    // The viewport is the last command recorded, and the device's own copy of it must agree: width
    // 1024 in both.
    EXPECT_EQ(GLLine("glViewport", {0, 0, 1024, 768}), records.back().line);
    EXPECT_EQ(1024, device.state.viewport[2]);

    Resize(1024, 768);
    EXPECT_TRUE(Take().empty()) << "the same size again";
}

// One texture fills both the depth and the stencil slot and carries one reference for each, hence
// the count of 2. The format is set before Resize because that is what creates the buffers.
TEST_F(Presenting, ACombinedDepthStencilFormatIsAlsoTheStencilBuffer) {
    device.contextRecord.depthFormat = GLTF_D24S8;
    Resize(64, 64);
    ASSERT_NE(nullptr, device.systemDepth);
    EXPECT_EQ(device.systemDepth, device.systemStencil);
    EXPECT_EQ(2, device.systemDepth->references);
}

// GL cannot scale while it resolves samples, so going from 10 to 20 takes three blits: 10 to 10,
// 10 to 20, 20 to 20. Only the middle one changes the size, so only it uses the linear filter
// (0x2601) passed in; the others use nearest (0x2600).
TEST_F(Presenting, MultisampledCopiesOfAnotherSizeBlitThroughBothResolveTextures) {
    GLTexture* from = Texture(10, 4);
    GLTexture* to = Texture(20, 4);
    Take();
    device.CopySurface(&from->Surface(0, 0), nullptr, &to->Surface(0, 0), nullptr, 0x2601, nullptr);
    std::vector<GLDecodedRecord> const records = Take();
    std::vector<uint32_t> filters;
    // A blit record starts with eight 4-byte rectangle coordinates, bytes 0 to 31, then the mask
    // at 32 and the filter at 36.
    for (GLDecodedRecord const& r : records)
        if (r.name == "glBlitFramebufferEXT") filters.push_back(r.At<uint32_t>(36));
    EXPECT_EQ((std::vector<uint32_t>{0x2600, 0x2601, 0x2600}), filters)
        << "resolve the source, scale into the destination's resolve, then into the destination";
    // These were not made through Texture, so they are added to the list the destructor releases.
    for (GLTexture* t : {from->resolveCompanion, to->resolveCompanion})
        if (t) textures.push_back(t);
}

// GL clips framebuffer blits to the scissor rectangle, so the test (0x0C11) has to be off during
// the blit and on again afterwards. The sizes differ because a copy between equal sizes would not
// blit at all.
TEST_F(Presenting, ABlitLeavesTheScissorTestAsItWas) {
    GLTexture* from = Texture(10);
    GLTexture* to = Texture(20);
    int32_t const rect[4] = {0, 0, 4, 4};
    device.SetScissor(true, rect);
    Take();
    device.CopySurface(&from->Surface(0, 0), nullptr, &to->Surface(0, 0), nullptr, 0x2600, nullptr);
    std::vector<GLDecodedRecord> const records = Take();
    std::vector<std::string> tail;
    for (GLDecodedRecord const& r : records)
        if (r.name == "glEnable" || r.name == "glDisable" || r.name == "glBlitFramebufferEXT")
            tail.push_back(r.line);
    ASSERT_EQ(3u, tail.size());
    EXPECT_EQ(GLLine("glDisable", {0x0C11}), tail[0]);
    EXPECT_EQ(GLLine("glEnable", {0x0C11}), tail[2]);
}

// Either copy command will do here, as the choice depends on whether the destination level already
// has storage.
TEST_F(Presenting, AnUnscaledCopyIntoATextureCopiesTexels) {
    GLTexture* from = Texture(10);
    GLTexture* to = Texture(10);
    Take();
    device.CopySurface(&from->Surface(0, 0), nullptr, &to->Surface(0, 0), nullptr, 0x2600, nullptr);
    std::vector<std::string> const names = Names(Take());
    EXPECT_NE(names.end(), std::find_if(names.begin(), names.end(), [](std::string const& n) {
                  return n == "glCopyTexImage2D" || n == "glCopyTexSubImage2D";
              }));
    EXPECT_EQ(names.end(), std::find(names.begin(), names.end(), "glBlitFramebufferEXT"));
}

// A sub-image copy into a level with no storage would fail in GL: the level is made first.
TEST_F(Presenting, ACopyToTextureMakesTheLevelItCopiesInto) {
    // `x` and `y` are the destination offset, and `specified` says whether the destination level
    // already has storage.
    struct Case {
        int32_t x, y;
        bool specified;
        std::vector<std::string> wanted;
    };
    // glCopyTexImage2D defines a level and takes no offset into it, so it serves only a copy to
    // 0,0 of a level without storage. An offset such as 3,0 needs glTexImage2D first and then the
    // sub-image copy. With storage in place the sub-image copy is enough at either offset.
    Case const cases[] = {
        {0, 0, false, {"glCopyTexImage2D"}},
        {3, 0, false, {"glTexImage2D", "glCopyTexSubImage2D"}},
        {0, 2, false, {"glTexImage2D", "glCopyTexSubImage2D"}},
        {0, 0, true, {"glCopyTexSubImage2D"}},
        {3, 2, true, {"glCopyTexSubImage2D"}},
    };
    for (Case const& c : cases) {
        GLTexture* from = Texture(9);
        GLTexture* to = Texture(9);
        SetSpecified(from->Surface(0, 0), true);  // a source with storage of its own
        SetSpecified(to->Surface(0, 0), c.specified);
        Take();
        int32_t const rect[4] = {0, 0, 4, 4};
        device.CopyToTexture(&from->Surface(0, 0), c.x, c.y, &to->Surface(0, 0), rect);
        // From the destination's bind on: the source's first attachment makes its own storage.
        std::vector<std::string> copies;
        bool bound = false;
        for (GLDecodedRecord const& r : Take()) {
            bound |= r.line == GLLine("glBindTexture", {0x0DE1, to->name});
            if (bound &&
                (r.name == "glTexImage2D" || r.name == "glCopyTexImage2D" || r.name == "glCopyTexSubImage2D"))
                copies.push_back(r.name);
        }
        EXPECT_EQ(c.wanted, copies) << c.x << "," << c.y << " specified " << c.specified;
        // Whichever way the copy went, the level now counts as having storage, so a later copy
        // need not make it again.
        EXPECT_TRUE(IsSpecified(to->Surface(0, 0)));
    }
}

TEST_F(Presenting, ALiveResizeStretchesTheFrozenPicture) {
    device.resizeBufferMode = true;
    Resize(320, 200);
    device.BeginLiveResize();
    ASSERT_NE(nullptr, device.resizingBuffer);
    EXPECT_STREQ("GLL Resizing buffer", device.resizingBuffer->label);
    Take();
    Resize(640, 400);
    std::vector<GLDecodedRecord> const records = Take();
    GLDecodedRecord const* stretch = nullptr;
    // Keeps the last blit if there are several. Its destination's far corner lies at bytes 24 and
    // 28, which must be the new 640 by 400 and not the 320 by 200 the picture was frozen at.
    for (GLDecodedRecord const& r : records)
        if (r.name == "glBlitFramebufferEXT") stretch = &r;
    ASSERT_NE(nullptr, stretch);
    EXPECT_EQ(0x2601u, stretch->At<uint32_t>(36)) << "linear";
    EXPECT_EQ(640, stretch->At<int32_t>(24));
    EXPECT_EQ(400, stretch->At<int32_t>(28));
    EXPECT_EQ(1, Count(records, "GLContextSwap"));
    device.EndLiveResize();
    EXPECT_EQ(nullptr, device.resizingBuffer);
}

TEST_F(Presenting, AShaderBlitLeavesTheShadowAsItFoundIt) {
    // Four vertices of 28 bytes each: the second element's two floats start at byte 20 and end the
    // vertex at 28.
    GLBuffer quadVertices(9, 4 * 28, 0x8892, 0x88E4);
    GLVertexDeclaration quadFormat;
    quadFormat.count = 2;
    quadFormat.elements[0] = {0, 0, 3, 0};
    quadFormat.elements[1] = {0, 8, 2, 20};
    GLShader quadVertex, quadPixel, mine;
    quadVertex.programTarget = 0x8620;
    quadVertex.name = 31;
    quadPixel.programTarget = 0x8804;
    quadPixel.name = 32;
    mine.programTarget = 0x8620;
    mine.name = 33;
    // The quad resources are shared by the whole process, so the test fills them with its own
    // objects and has to empty them again before it returns.
    GLQuadResources& quad = GLQuadResources::Get();
    quad = {&quadVertices, &quadFormat, &quadVertex, &quadPixel, nullptr};

    GLTexture* from = Texture(12);
    GLTexture* to = Texture(14);
    GLTexture* other = Texture(6);
    // Culling, depth test, scissor and blending could each hide, cut or mix the quad, so a blit
    // that failed to put them back would show up in the comparison below.
    device.SetCullMode(0x0900);
    device.SetDepthTest(true);
    int32_t const scissor[4] = {1, 1, 5, 5};
    device.SetScissor(true, scissor);
    device.SetBlendEnable(true);
    device.SetBlendFunc(0x0302, 0x0303, 0x8006);
    int32_t const viewport[4] = {2, 3, 40, 50};
    device.SetViewport(viewport, 0.25, 0.75);
    device.SetShader(1, &mine);
    device.SetSamplerTexture(0, other);
    SetWrapS(from, 0x2901);
    // Both are copies, not references, so the blit cannot change what the results are compared
    // with.
    GLRenderState const before = device.state;
    GLSamplerState const sampler = from->requested;
    Take();

    // Takes 6 of the source's 12 texels across, so the first vertex constant must come out as 6 /
    // 12 = 0.5.
    int32_t const sourceRect[4] = {0, 0, 6, 12};
    device.BlitWithShader(&from->Surface(0, 0), sourceRect, &to->Surface(0, 0), nullptr, 0x2601, nullptr);
    std::vector<GLDecodedRecord> const records = Take();
    bool drew = false;
    for (GLDecodedRecord const& r : records) {
        drew |= r.line == GLLine("glDrawArrays", {5, 0, 4});
        // Such a record carries a reference to a storage block at byte 12, which the test gives
        // back by hand.
        if (r.name == "glUpdateShaderConstants") r.At<GLStorageBlock*>(12)->Release();
    }
    EXPECT_TRUE(drew);
    float const* registers = reinterpret_cast<float const*>(device.ConstantBuffer(1)->block->memory);
    EXPECT_EQ(0.5f, registers[0]) << "source width over texture width";

    GLRenderState const& after = device.state;
    EXPECT_EQ(before.cullWinding, after.cullWinding);
    EXPECT_EQ(before.depthTest, after.depthTest);
    EXPECT_EQ(before.scissorTest, after.scissorTest);
    EXPECT_EQ(0, std::memcmp(before.scissor, after.scissor, sizeof before.scissor));
    EXPECT_EQ(before.blend, after.blend);
    EXPECT_EQ(before.blendSource, after.blendSource);
    EXPECT_EQ(0, std::memcmp(before.viewport, after.viewport, sizeof before.viewport));
    EXPECT_EQ(before.depthRange[1], after.depthRange[1]);
    EXPECT_EQ(0, std::memcmp(before.colourMasks, after.colourMasks, sizeof before.colourMasks));
    EXPECT_EQ(&mine, device.vertexShader);
    EXPECT_EQ(nullptr, device.pixelShader);
    EXPECT_EQ(other, device.samplerTextures[0]);
    EXPECT_TRUE(from->requested.SameAs(sampler));
    // No target was set before the blit, so none may stay set after it, although it drew into
    // `to`.
    for (GLTextureSurface* target : device.renderTargets) EXPECT_EQ(nullptr, target);
    // The device outlives this function while the quad objects do not, so the links are cut here.
    // The checks above are EXPECT and not ASSERT, so a failed one still reaches these lines.
    device.SetSamplerTexture(0, nullptr);
    device.BindVertexArray(nullptr);
    quad = GLQuadResources();
}

}  // namespace
