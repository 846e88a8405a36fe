/*
 * Checks how target sets map to framebuffers by reading back the OpenGL calls that
 * SetRenderTargets and DetachAttachments record. A fixture supplies a recording bench, a current
 * device and textures; each case sets targets, then compares the decoded records and the device's
 * bound framebuffer. Taking records from the bench empties it, so cases drain it just before the
 * step they want to observe.
 */
#include "GameStub/GL/GLFramebuffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GameStub/GL/GLDevice.h"
#include "GameStub/GL/GLSurface.h"
#include "GameStub/GL/GLTextureManager.h"
#include "GameStub/GL/testing/GLLayerBench.h"

namespace {

constexpr uint32_t kTexture2D = 0x0DE1;
constexpr uint32_t kTexture3D = 0x806F;
constexpr long long kFramebuffer = 0x8D40;
constexpr long long kDrawFramebuffer = 0x8CA9;

// The bench is declared before the device and so outlives it.
struct Targets : testing::Test {
    void SetUp() override {
        GLRenderer() = GLPlainTestRenderer();
        GLDevice::Current() = &device;
    }
    void TearDown() override {
        // Textures are released while the device is still current, because letting go of their
        // framebuffers may unbind them on it.
        for (GLTexture* t : made) Release(t);
        GLDevice::Current() = nullptr;
    }
    GLTexture* Make(int w, int h, uint32_t format, uint32_t usage = GLTU_RenderTarget,
                    uint32_t target = kTexture2D, int depth = 1) {
        GLTexture* t = CreateTexture(target, w, h, depth, 1, 1, format, usage);
        GLTextureManager::Get().MakeResident(t);
        // Depth bits known already: the query would wait for a worker these cases do not run.
        t->depthBits = 24;
        // Hands the texture's reference to TearDown, so a case must not release a texture made
        // here itself.
        made.push_back(t);
        return t;
    }
    void Set(std::vector<GLTextureSurface*> slots, std::vector<int32_t> layers = {},
             uint32_t target = kFramebuffer) {
        // Slots and layers not given stay null and 0, so a case lists only the leading slots it
        // needs.
        GLTextureSurface* surfaces[6] = {};
        int32_t l[6] = {};
        for (size_t i = 0; i < slots.size(); ++i) surfaces[i] = slots[i];
        for (size_t i = 0; i < layers.size(); ++i) l[i] = layers[i];
        SetRenderTargets(device, surfaces, l, target);
    }
    // Drains the bench and drops records with other names, so a second call sees only what was
    // recorded after the first.
    std::vector<GLDecodedRecord> Named(char const* name) {
        std::vector<GLDecodedRecord> found;
        for (GLDecodedRecord& r : bench.Take())
            if (r.name == name) found.push_back(r);
        return found;
    }
    GLRecordingBench bench;
    GLDevice device;
    std::vector<GLTexture*> made;
};

TEST_F(Targets, OneTargetSetIsOneFramebuffer) {
    GLTexture* a = Make(16, 16, GLTF_ARGB8888);
    GLTexture* b = Make(16, 16, GLTF_ARGB8888);
    Set({&a->Surface(0, 0)});
    GLFramebuffer* const first = device.drawFramebuffer;
    ASSERT_NE(nullptr, first);
    std::vector<GLDecodedRecord> attached = Named("glFramebufferTexture2DEXT");
    ASSERT_EQ(1u, attached.size());
    EXPECT_EQ(GLLine("glFramebufferTexture2DEXT", {kFramebuffer, 0x8CE0, kTexture2D, a->name, 0}),
              attached[0].line);
    Set({&b->Surface(0, 0)});
    EXPECT_NE(first, device.drawFramebuffer);
    // Drops the records of the second set, leaving only those of the return to the first set for
    // the comparison below.
    bench.Take();
    Set({&a->Surface(0, 0)});
    EXPECT_EQ(first, device.drawFramebuffer);
    // The stored viewport follows every framebuffer change, as a new one may differ in size.
    EXPECT_EQ((std::vector<std::string>{GLLine("glBindFramebufferEXT", {kFramebuffer, first->name}),
                                        GLLine("glViewport", {0, 0, 0, 0}), GLLine("glDepthRange", {0, 1})}),
              bench.Lines())
        << "bound again, not attached again";
}

TEST_F(Targets, AnotherLayerOfA3DTextureIsAnotherFramebuffer) {
    GLTexture* volume = Make(8, 8, GLTF_ARGB8888, GLTU_RenderTarget, kTexture3D, 4);
    // Both calls pass the same surface pointer, so only the layer, 1 and then 2, tells the two
    // keys apart. The first framebuffer stays cached, which is why the names must differ too.
    Set({&volume->Surface(0, 0)}, {1});
    GLFramebuffer* const layer1 = device.drawFramebuffer;
    std::vector<GLDecodedRecord> attached = Named("glFramebufferTexture3DEXT");
    ASSERT_EQ(1u, attached.size());
    EXPECT_EQ(GLLine("glFramebufferTexture3DEXT", {kFramebuffer, 0x8CE0, kTexture3D, volume->name, 0, 1}),
              attached[0].line);
    Set({&volume->Surface(0, 0)}, {2});
    EXPECT_NE(layer1, device.drawFramebuffer);
    EXPECT_NE(layer1->name, device.drawFramebuffer->name);
}

TEST_F(Targets, ASmallerDepthSurfaceIsDroppedAndDrawBuffersListColourSlotsOnly) {
    GLTexture* colour = Make(16, 16, GLTF_ARGB8888);
    GLTexture* depth = Make(8, 8, GLTF_D24);
    Set({&colour->Surface(0, 0), nullptr, nullptr, nullptr, &depth->Surface(0, 0)});
    std::vector<GLDecodedRecord> const records = bench.Take();
    int depthAttached = 0;
    std::string drawBuffers;
    for (GLDecodedRecord const& r : records) {
        // The prefix matches the renderbuffer, 2D and 3D attach calls but not
        // glBindFramebufferEXT. In all three the attachment point is the second word, at offset 4.
        if (r.name.rfind("glFramebuffer", 0) == 0 && r.At<uint32_t>(4) == 0x8D00) ++depthAttached;
        if (r.name == "glDrawBuffers") drawBuffers = r.line;
    }
    EXPECT_EQ(0, depthAttached);
    EXPECT_EQ(nullptr, device.drawFramebuffer->key.surfaces[4]);
    // 36064 is 0x8CE0, the first colour attachment; the empty colour slots are listed as 0.
    EXPECT_EQ("glDrawBuffers(4, {36064, 0, 0, 0})", drawBuffers);
}

TEST_F(Targets, DrawBuffersFollowTheFilledColourSlots) {
    GLTexture* a = Make(16, 16, GLTF_ARGB8888);
    GLTexture* c = Make(16, 16, GLTF_ARGB8888);
    Set({&a->Surface(0, 0), nullptr, &c->Surface(0, 0)});
    GLFramebuffer* fb = device.drawFramebuffer;
    // The gap at slot 1 stays in place as 0 and slot 2 keeps its own attachment point; the list is
    // not packed. The read buffer is the entry of slot 0.
    EXPECT_EQ((std::vector<uint32_t>{0x8CE0, 0, 0x8CE2, 0}),
              std::vector<uint32_t>(fb->drawBuffers, fb->drawBuffers + 4));
    EXPECT_EQ(0x8CE0u, fb->readBuffer);
    EXPECT_EQ(2, fb->attachmentCount);
    std::vector<GLDecodedRecord> const read = Named("glReadBuffer");
    ASSERT_EQ(1u, read.size());
    EXPECT_EQ(GLLine("glReadBuffer", {0x8CE0}), read[0].line);
}

TEST_F(Targets, AFramebufferBoundBothWaysIsUnboundAsThePairWhenDetached) {
    GLTexture* a = Make(16, 16, GLTF_ARGB8888);
    // This target binds for drawing and reading at once, so detaching must issue a single unbind
    // of the pair.
    Set({&a->Surface(0, 0)}, {}, kFramebuffer);
    GLFramebuffer* fb = device.drawFramebuffer;
    ASSERT_EQ(fb, device.readFramebuffer);
    bench.Take();
    DetachAttachments(fb);
    EXPECT_EQ((std::vector<std::string>{GLLine("glBindFramebufferEXT", {kFramebuffer, 0})}), bench.Lines());
    EXPECT_EQ(nullptr, device.drawFramebuffer);
    EXPECT_EQ(0, fb->attachmentCount);
    EXPECT_TRUE(GLFramebufferCache().find(fb->key) == GLFramebufferCache().end());
    // Detaching blanked the surface's use entry, so releasing the texture in TearDown will not
    // drop this reference; the case has to.
    Release(fb);  // no surface holds it any more: its last reference pools it

    GLTexture* b = Make(16, 16, GLTF_ARGB8888);
    // Bound for drawing only, so the unbind must name the draw target and leave the read binding
    // alone.
    Set({&b->Surface(0, 0)}, {}, kDrawFramebuffer);
    GLFramebuffer* drawOnly = device.drawFramebuffer;
    bench.Take();
    DetachAttachments(drawOnly);
    EXPECT_EQ((std::vector<std::string>{GLLine("glBindFramebufferEXT", {kDrawFramebuffer, 0})}),
              bench.Lines());
    Release(drawOnly);
}

TEST_F(Targets, ATextureGoingAwayRecyclesItsFramebuffer) {
    // Created without Make, since the case releases the texture itself and TearDown would release
    // it a second time.
    GLTexture* a = CreateTexture(kTexture2D, 16, 16, 1, 1, 1, GLTF_ARGB8888, GLTU_RenderTarget);
    GLTextureManager::Get().MakeResident(a);
    Set({&a->Surface(0, 0)});
    GLFramebuffer* fb = device.drawFramebuffer;
    uint32_t const name = fb->name;
    bench.Take();
    Release(a);  // parked: its surfaces let go of their framebuffers
    std::vector<std::string> const lines = bench.Lines();
    ASSERT_EQ(2u, lines.size());
    // The order matters: Recycle detaches, and so unbinds, before it records the delete.
    EXPECT_EQ(GLLine("glBindFramebufferEXT", {kFramebuffer, 0}), lines[0]);
    EXPECT_EQ(0u, lines[1].rfind("glDeleteFramebuffersEXT", 0));
    // The object is pooled, not freed, so it can still be read here; Recycle has set its target to
    // 0.
    EXPECT_EQ(0u, fb->boundTarget);

    // The old cache entry went with the detach, so this is a miss that takes the pooled object and
    // attaches again.
    Set({&a->Surface(0, 0)});
    EXPECT_EQ(1u, Named("glFramebufferTexture2DEXT").size()) << "made and attached anew";
    EXPECT_EQ(name, device.drawFramebuffer->name) << "the pooled object keeps its name";
    // This texture is not in the made list, so the case takes it out of the manager and retires it
    // itself.
    GLTextureManager::Get().RemoveTexture(a, false);
    a->Retire();
}

TEST_F(Targets, SystemBuffersMapToTheDevicesFramebufferOfNameZero) {
    GLTexture* colour = Make(16, 16, GLTF_ARGB8888, GLTU_SystemBuffer | GLTU_RenderTarget);
    GLTexture* depth = Make(16, 16, GLTF_D24S8, GLTU_SystemBuffer | GLTU_RenderTarget);
    Set({&colour->Surface(0, 0), nullptr, nullptr, nullptr, &depth->Surface(0, 0)});
    GLFramebuffer* fb = device.systemFramebuffer;
    ASSERT_NE(nullptr, fb);
    EXPECT_EQ(0u, fb->name);
    EXPECT_EQ(1029u, fb->drawBuffers[0]);
    EXPECT_EQ(1029u, fb->readBuffer);
    EXPECT_EQ(fb, device.drawFramebuffer);
    // System buffers get use entries but no attach calls; the search text does not occur in
    // glBindFramebufferEXT, so the bind is allowed.
    for (GLDecodedRecord const& r : bench.Take())
        EXPECT_EQ(std::string::npos, r.name.find("glFramebuffer")) << r.line;
    // Dropping depth gives a different target set, yet the same framebuffer must come back, as
    // system targets bypass the cache.
    Set({&colour->Surface(0, 0)});
    EXPECT_EQ(fb, device.systemFramebuffer) << "one per device";
}

}  // namespace
