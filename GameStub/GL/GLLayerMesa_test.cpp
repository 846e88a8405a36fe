// The layer end to end on Mesa: objects, device and buffers record, the worker runs the records
// on a context of its own (a surfaceless display without X), and the frame is read back.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "GameStub/GL/GLDevice.h"
#include "GameStub/GL/GLFramebuffer.h"
#include "GameStub/GL/GLSurface.h"
#include "GameStub/GL/GLTextureManager.h"
#include "GameStub/GL/testing/GLLayerBench.h"
#include "GameStub/GLCommands/GLTestBench.h"
#include "Platform/CGL/CGLContext.h"

namespace {

// These four values are handed to GLBuffer unchanged, the first pair as target and usage for
// vertex data, the second for a read-back.
constexpr uint32_t kArrayBuffer = 0x8892;
constexpr uint32_t kPixelPack = 0x88EB;
constexpr uint32_t kStreamDraw = 0x88E0;
constexpr uint32_t kStreamRead = 0x88E1;
// Side of the square target in pixels, so a read-back takes 32 * 32 * 4 = 4096 bytes.
constexpr int kSize = 32;

// Commands the registry does not carry, as test types over the context's cells.
struct glcTestGen {};
struct glcTestBind {};
struct glcTestStorage {};
struct glcTestAttach {};
struct glcTestReadPixels {};
using GenCmd =
    GLCommand2<glcTestGen, int, GLFixedArray<unsigned int, 1u, false>, void, GLCommandModeSynchronous>;
using BindCmd = GLCommand2<glcTestBind, unsigned int, unsigned int, void, GLCommandModeAsynchronous>;
using StorageCmd =
    GLCommand4<glcTestStorage, unsigned int, unsigned int, int, int, void, GLCommandModeAsynchronous>;
using AttachCmd = GLCommand4<glcTestAttach, unsigned int, unsigned int, unsigned int, unsigned int, void,
                             GLCommandModeAsynchronous>;
// Asynchronous, so that reads queued behind a held worker do not end an earlier wait.
using ReadPixelsCmd = GLCommand7<glcTestReadPixels, int, int, int, int, unsigned int, unsigned int, void*,
                                 void, GLCommandModeAsynchronous>;

// Gives each case a fresh context, a bench with its own worker and registry, a device made
// current, and a 32 by 32 offscreen target already bound. The helpers mostly just record; pixels
// and results may be looked at after bench.Finish() or a synchronous call.
struct LayerOnMesa : testing::Test {
    void SetUp() override {
        // On the display the layer's own contexts take (X11 when the environment names one), so
        // that a second context can share this one's objects.
        std::unique_ptr<CGLPixelFormatObject, void (*)(CGLPixelFormatObject*)> format(
            CGLCreatePixelFormat(nullptr), &CGLDestroyPixelFormat);
        // A failed ASSERT in SetUp skips the test body, but gtest still runs TearDown, which then
        // finds device null.
        ASSERT_TRUE(format) << "no EGL configuration on this machine";
        context.reset(CGLCreateContext(format.get(), nullptr));
        ASSERT_TRUE(context) << "no EGL context on this machine";
        // The renderer record is global and a case may change it, so each case starts from the
        // plain one.
        GLRenderer() = GLPlainTestRenderer();
        bench.MakeCurrent(context.get());
        // From here the layer's records go to the bench's worker, and command indices are looked
        // up afresh in its registry. It has to come before anything that records through the
        // layer.
        GLLayerUseWorker(bench.worker);
        device = std::make_unique<GLDevice>();
        GLDevice::Current() = device.get();

        unsigned int framebuffer = 0, renderbuffer = 0;
        // The Gen commands are synchronous: the names must have arrived in the locals, because the
        // records below pack them by value.
        bench.Call("glGenFramebuffersEXT", GLRecord().Put(1).Put(&framebuffer));
        bench.Call("glGenRenderbuffersEXT", GLRecord().Put(1).Put(&renderbuffer));
        // Storage applies to the bound renderbuffer and attachment to the bound framebuffer, so
        // each bind must stay ahead of the call that relies on it.
        bench.Issue("glBindRenderbufferEXT", GLRecord().Put(0x8D41u).Put(renderbuffer));
        bench.Issue("glRenderbufferStorageEXT", GLRecord().Put(0x8D41u).Put(0x8058u).Put(kSize).Put(kSize));
        bench.Issue("glBindFramebufferEXT", GLRecord().Put(0x8D40u).Put(framebuffer));
        bench.Issue("glFramebufferRenderbufferEXT",
                    GLRecord().Put(0x8D40u).Put(0x8CE0u).Put(0x8D41u).Put(renderbuffer));
        // Clip coordinates -1 to 1 now span pixels 0 to 32 on both axes, which the sample points
        // in the tests count on.
        bench.Issue("glViewport", GLRecord().Put(0).Put(0).Put(kSize).Put(kSize));
    }
    // Order matters: queued records run first, then the device and buffers go while the context is
    // still current, and the second Finish runs whatever their destruction recorded. After that
    // the worker and context can be let go.
    void TearDown() override {
        bench.Finish();
        GLDevice::Current() = nullptr;
        device.reset();
        buffers.clear();
        bench.Finish();
        // The layer keeps a bare pointer to its worker, and the bench's worker ends with the
        // fixture, so the pointer must be moved off it.
        GLLayerUseWorker(GLWorker::Global());
        bench.MakeCurrent(nullptr);
        // These slots outlive the fixture. A name left in one would refer to a context that is
        // gone, yet look bound to the next case.
        for (int slot = 0; slot < kGLBufferTargetSlots; ++slot) GLBoundBuffer(slot).store(0);
    }

    // Takes the size in bytes. The fixture owns the buffer, and the returned pointer holds until
    // TearDown clears the list.
    GLBuffer* NewBuffer(uint32_t size, uint32_t target, uint32_t usage) {
        unsigned int name = 0;
        bench.Call("glGenBuffers", GLRecord().Put(1).Put(&name));
        buffers.push_back(std::make_unique<GLBuffer>(name, size, target, usage));
        return buffers.back().get();
    }
    // Copies all of the values to the start of the buffer without a size check, so the buffer must
    // have room: six floats need 24 bytes. Nothing here flushes; Draw does that.
    void Write(GLBuffer* buffer, std::vector<float> const& values, GLMapMode mode) {
        uint8_t* at = buffer->Map(0, 0, mode);
        std::memcpy(at, values.data(), values.size() * sizeof(float));
        buffer->Unmap(0);
    }
    void Clear(float r, float g, float b) {
        // The clear reads the colour from context state when the worker runs it, so this record
        // must precede the clear.
        bench.Issue("glClearColor", GLRecord().Put(r).Put(g).Put(b).Put(1.0f));
        bench.Issue("glClear", GLRecord().Put(0x4000u));
    }
    // The device binds the buffer; its pending bytes go up before the draw that reads them.
    void Draw(GLBuffer* vertices) {
        device->BindBuffer(vertices, 0);
        vertices->Flush();
        // With a buffer bound for vertices the null pointer means offset 0 in it. Two floats and
        // stride 0 give tightly packed vertices of 8 bytes, so the three drawn below use 24 bytes.
        bench.Issue("glVertexPointer", GLRecord().Put(2).Put(0x1406u).Put(0).Put<void const*>(nullptr));
        bench.Issue("glEnableClientState", GLRecord().Put(0x8074u));
        bench.Issue("glDrawArrays", GLRecord().Put(4u).Put(0).Put(3));
    }
    // Only queues the read: the worker writes through the raw pointer later. The vector must stay
    // alive and must not be resized until bench.Finish() returns, and its contents mean nothing
    // before then.
    void Read(std::vector<uint8_t>& pixels) {
        pixels.assign(kSize * kSize * 4, 0);
        bench.Issue(readPixels,
                    GLRecord().Put(0).Put(0).Put(kSize).Put(kSize).Put(0x1908u).Put(0x1401u).Put<void*>(
                        pixels.data()));
    }
    // Finds the four bytes of a pixel, with rows counted from the bottom as GL returns them. For
    // (4, 4) the offset is (4 * 32 + 4) * 4 = 528.
    static uint8_t const* At(std::vector<uint8_t> const& pixels, int x, int y) {
        return pixels.data() + (y * kSize + x) * 4;
    }

    // Declaration order is a lifetime rule: members are destroyed in reverse, so the context
    // outlasts the bench, and the bench outlasts the commands that were built on its registry.
    std::unique_ptr<CGLContextObject> context;
    GLTestBench bench;
    GenCmd genBuffers{bench.registry, "glGenBuffers"};
    GenCmd genFramebuffers{bench.registry, "glGenFramebuffersEXT"};
    GenCmd genRenderbuffers{bench.registry, "glGenRenderbuffersEXT"};
    BindCmd bindFramebuffer{bench.registry, "glBindFramebufferEXT"};
    BindCmd bindRenderbuffer{bench.registry, "glBindRenderbufferEXT"};
    StorageCmd storage{bench.registry, "glRenderbufferStorageEXT"};
    AttachCmd attach{bench.registry, "glFramebufferRenderbufferEXT"};
    ReadPixelsCmd readPixels{bench.registry, "glReadPixels"};
    GLTestHold hold{bench.registry};
    std::unique_ptr<GLDevice> device;
    std::vector<std::unique_ptr<GLBuffer>> buffers;
};

// Lower left half of the target; its mirror is the upper right half.
std::vector<float> const kLowerLeft = {-1.0f, -1.0f, 1.0f, -1.0f, -1.0f, 1.0f};
std::vector<float> const kUpperRight = {1.0f, 1.0f, -1.0f, 1.0f, 1.0f, -1.0f};

TEST_F(LayerOnMesa, AVertexBufferWrittenThroughMapAndFlushIsDrawn) {
    GLBuffer* vertices = NewBuffer(6 * sizeof(float), kArrayBuffer, kStreamDraw);
    Write(vertices, kLowerLeft, GLMap_None);
    Clear(0.0f, 0.0f, 1.0f);
    Draw(vertices);
    std::vector<uint8_t> pixels;
    Read(pixels);
    bench.Finish();
    // No colour or shader is set, so the triangle takes GL's initial current colour, opaque white.
    EXPECT_EQ((std::vector<uint8_t>{255, 255, 255, 255}),
              std::vector<uint8_t>(At(pixels, 4, 4), At(pixels, 4, 4) + 4));
    // The triangle does not reach this pixel, so the blue of the clear must still be there.
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 255, 255}),
              std::vector<uint8_t>(At(pixels, 28, 28), At(pixels, 28, 28) + 4));
}

TEST_F(LayerOnMesa, ADiscardWhileTheFirstDrawIsQueuedLeavesWhatItDrew) {
    GLBuffer* vertices = NewBuffer(6 * sizeof(float), kArrayBuffer, kStreamDraw);
    // Parks the worker. The wait below proves it has arrived; otherwise it could run the first
    // upload and draw before the discard is recorded, and the case would pass without testing the
    // overlap.
    bench.Issue(hold, {});
    bench.worker.Flush();
    ASSERT_TRUE(hold.WaitReached());
    // All of this waits behind the held worker, the first upload among it.
    Write(vertices, kLowerLeft, GLMap_None);
    Clear(0.0f, 0.0f, 1.0f);
    Draw(vertices);
    std::vector<uint8_t> first;
    Read(first);
    // Rewrites the same buffer while the upload and draw of the first triangle are still queued.
    // The earlier bytes must remain intact for them.
    Write(vertices, kUpperRight, GLMap_Discard);
    Clear(0.0f, 0.0f, 1.0f);
    Draw(vertices);
    std::vector<uint8_t> second;
    Read(second);
    // Both vectors have been sized by now and stay untouched until Finish, so the pointers in the
    // queued reads remain good.
    hold.Release();
    bench.Finish();
    EXPECT_EQ(255, At(first, 4, 4)[0]) << "the first draw used the bytes written before the discard";
    // Red alone tells the two results apart: the white triangle has 255, the blue clear 0.
    EXPECT_EQ(0, At(first, 28, 28)[0]);
    EXPECT_EQ(0, At(second, 4, 4)[0]);
    EXPECT_EQ(255, At(second, 28, 28)[0]);
}

TEST_F(LayerOnMesa, AReadMapOfAPixelPackBufferSeesTheQueuedReadBack) {
    uint32_t const bytes = kSize * kSize * 4;
    GLBuffer* pack = NewBuffer(bytes, kPixelPack, kStreamRead);
    device->BindBuffer(pack, 0);
    // Zeros are none of the expected colours, so a map that failed to wait for the read-back would
    // show up below.
    std::memset(pack->Map(0, 0, GLMap_None), 0, bytes);
    pack->Unmap(0);
    pack->Flush();  // the buffer's storage, all zero
    Clear(0.25f, 0.5f, 1.0f);
    // While a pack buffer is bound the pointer is an offset into it, so null writes the pixels
    // from its first byte.
    bench.Issue("glReadPixelsPBO",
                GLRecord().Put(0).Put(0).Put(kSize).Put(kSize).Put(0x1908u).Put(0x1401u).Put<void*>(nullptr));
    // No Finish comes before this: the read-only map itself has to wait until the queued read has
    // filled the buffer.
    uint8_t const* mapped = pack->Map(0, 0, GLMap_ReadOnly);
    ASSERT_NE(nullptr, mapped);
    // Pixel (16, 16), at byte (16 * 32 + 16) * 4 = 2112.
    uint8_t const* centre = mapped + (kSize / 2 * kSize + kSize / 2) * 4;
    // 0.25 * 255 is 63.75 and 0.5 * 255 is 127.5, which may round either way, hence the tolerance
    // of one.
    EXPECT_NEAR(64, centre[0], 1);
    EXPECT_NEAR(128, centre[1], 1);
    EXPECT_EQ(255, centre[2]);
    pack->Unmap(0);
    // A pack buffer left bound would turn the client pointer of a later read into an offset.
    device->BindBuffer(nullptr, kPixelPack);
}

TEST_F(LayerOnMesa, AUniformLocationQueryAnswersFromTheWorker) {
    // Creates, fills and compiles a shader object. The create record holds the 4-byte type and
    // then the slot for the result, so the handle is loaded from offset 4. The source goes with an
    // explicit length that leaves out the terminator.
    auto shader = [&](unsigned int type, char const* text) {
        void* const none = nullptr;
        void* const handle =
            GLLoad<void*>(bench.Call("glCreateShaderObjectARB", GLRecord().Put(type).Put(none)) + 4);
        auto const n = static_cast<uint32_t>(std::strlen(text));
        bench.Issue("glShaderSourceARB", GLRecord().Put(handle).Array(text, n, true).Put<int>(int(n)));
        bench.Issue("glCompileShaderARB", GLRecord().Put(handle));
        return handle;
    };
    void* const vertex = shader(0x8B31, "#version 120\nvoid main() { gl_Position = ftransform(); }\n");
    void* const fragment =
        shader(0x8B30, "#version 120\nuniform vec4 colour;\nvoid main() { gl_FragColor = colour; }\n");
    void* none = nullptr;
    // This record has no type in front, so the result sits at offset 0, not 4.
    void* const program = GLLoad<void*>(bench.Call("glCreateProgramObjectARB", GLRecord().Put(none)));
    bench.Issue("glAttachObjectARB", GLRecord().Put(program).Put(vertex));
    bench.Issue("glAttachObjectARB", GLRecord().Put(program).Put(fragment));
    bench.Issue("glLinkProgramARB", GLRecord().Put(program));
    // The query takes a 32-bit name, so the pointer-sized handle is narrowed by way of uintptr_t.
    auto const handle = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(program));
    // GL answers -1 for a name that is no active uniform. The linker picks the real location, so
    // the next check asks just for a value of 0 or more.
    EXPECT_EQ(-1, GLCallWithString("glGetUniformLocationARB", handle, "missing"));
    EXPECT_GE(GLCallWithString("glGetUniformLocationARB", handle, "colour"), 0);
}

// Textures: written through a lock, attached with a depth texture, drawn into and read back.
TEST_F(LayerOnMesa, ATextureWrittenThroughALockIsATargetThatReadsBack) {
    // 16 * 16 gives 256 texels, so the index i fits a byte exactly and blue differs in each texel.
    constexpr int kSide = 16;
    GLTexture* colour = CreateTexture(0x0DE1, kSide, kSide, 1, 1, 1, GLTF_ARGB8888, 0);
    GLTexture* depth = CreateTexture(0x0DE1, kSide, kSide, 1, 1, 1, GLTF_D24S8, GLTU_RenderTarget);
    GLTextureManager::Get().MakeResident(colour);
    GLTextureManager::Get().MakeResident(depth);
    device->BindTexture(0x0DE1, colour);
    uint8_t* texels = LockSurface(colour->Surface(0, 0), kGLWriteOnly, nullptr);
    ASSERT_NE(nullptr, texels);
    for (int i = 0; i < kSide * kSide; ++i) {
        uint8_t* bgra = texels + 4 * i;  // ARGB8888 lies in memory as B, G, R, A
        bgra[0] = static_cast<uint8_t>(i);
        bgra[1] = static_cast<uint8_t>(255 - i);
        // The product wraps modulo 256: for i = 37, 259 becomes 3.
        bgra[2] = static_cast<uint8_t>(i * 7);
        bgra[3] = 255;
    }
    UnlockSurface(colour->Surface(0, 0));
    CommitTexture(colour);
    device->BindTexture(0x0DE1, nullptr);

    // The first four slots are for colour and the fifth is for depth; null leaves a slot empty.
    GLTextureSurface* slots[6] = {&colour->Surface(0, 0), nullptr, nullptr, nullptr,
                                  &depth->Surface(0, 0),  nullptr};
    int32_t const layers[6] = {};
    SetRenderTargets(*device, slots, layers, 0x8D40);
    GLFramebuffer* const framebuffer = device->drawFramebuffer;
    ASSERT_NE(nullptr, framebuffer);
    EXPECT_NE(0, depth->depthBits) << "measured once attached";
    std::vector<uint8_t> pixels(kSide * kSide * 4);
    bench.Issue(
        readPixels,
        GLRecord().Put(0).Put(0).Put(kSide).Put(kSide).Put(0x1908u).Put(0x1401u).Put<void*>(pixels.data()));
    bench.Finish();
    // A step of 37 moves two rows and five columns each time, so the samples would expose swapped
    // rows or a wrong pitch.
    for (int i = 0; i < kSide * kSide; i += 37) {
        // The read returns R, G, B, A while the lock wrote B, G, R, A, so bytes 0 and 2 trade
        // places. Texel 37 must read 3, 218, 37, 255.
        EXPECT_EQ(static_cast<uint8_t>(i * 7), pixels[4 * i + 0]) << i;
        EXPECT_EQ(static_cast<uint8_t>(255 - i), pixels[4 * i + 1]) << i;
        EXPECT_EQ(static_cast<uint8_t>(i), pixels[4 * i + 2]) << i;
        EXPECT_EQ(255, pixels[4 * i + 3]) << i;
    }

    // Elsewhere and back: the same set binds the framebuffer made for it.
    device->BindFramebuffer(nullptr, 0x8D40);
    SetRenderTargets(*device, slots, layers, 0x8D40);
    // Pointer equality shows that the framebuffer was found again and not built a second time.
    EXPECT_EQ(framebuffer, device->drawFramebuffer);
    Clear(0.0f, 1.0f, 0.0f);
    bench.Issue(
        readPixels,
        GLRecord().Put(0).Put(0).Put(kSide).Put(kSide).Put(0x1908u).Put(0x1401u).Put<void*>(pixels.data()));
    bench.Finish();
    EXPECT_EQ((std::vector<uint8_t>{0, 255, 0, 255}),
              std::vector<uint8_t>(pixels.begin() + 40, pixels.begin() + 44));
    device->BindFramebuffer(nullptr, 0x8D40);
    Release(colour);
    Release(depth);
}

// The depth-bits query answers 16 here, counting how often it is asked.
int gDepthQueries = 0;
// Stands in for the registry's glGetIntegerv by putting itself under that name in the map, which
// is where the layer looks first.
struct FakeDepthBits : GLTestSync {
    explicit FakeDepthBits(GLCommandRegistry& r) : GLTestSync(r) {
        name = "glGetIntegerv";
        r.names[name] = this;
    }
    // The arguments are a 4-byte query name and an 8-byte pointer. Execute must advance by the
    // same 12 bytes, or the worker would take up the next record at the wrong place.
    uint32_t QueuedSize(uint8_t const*) override { return 12; }
    void Execute() override {
        GLWorker* w = GLWorker::Current();
        uint8_t* block = w->ExecutingArguments();
        w->Advance(12);
        ++gDepthQueries;
        // The pointer lies at offset 4, unaligned for its size, which is why it is read through
        // GLLoad.
        GLLoad<int32_t*>(block + 4)[0] = 16;
    }
};

TEST_F(LayerOnMesa, DepthBitsAreAskedOncePerTextureAndTheVendorsD24CountsAs24) {
    // Must exist before the layer first looks this command up in the case, because the layer
    // caches the index it finds.
    FakeDepthBits fake(bench.registry);
    struct Case {
        uint32_t vendor, format;
        int bits;
    };
    // The query answers 16 each time, so the first row gets 24 by the special rule. The other two
    // change vendor or format alone and must keep the queried 16.
    Case const cases[] = {{0x1002, GLTF_D24, 24}, {0x10DE, GLTF_D24, 16}, {0x1002, GLTF_D16, 16}};
    for (Case const& c : cases) {
        GLRenderer().pciVendor = c.vendor;
        gDepthQueries = 0;
        GLTexture* a = CreateTexture(0x0DE1, 8, 8, 1, 1, 1, GLTF_ARGB8888, GLTU_RenderTarget);
        GLTexture* b = CreateTexture(0x0DE1, 8, 8, 1, 1, 1, GLTF_ARGB8888, GLTU_RenderTarget);
        GLTexture* depth = CreateTexture(0x0DE1, 8, 8, 1, 1, 1, c.format, GLTU_RenderTarget);
        int32_t const layers[6] = {};
        GLTextureSurface* first[6] = {&a->Surface(0, 0),     nullptr, nullptr, nullptr,
                                      &depth->Surface(0, 0), nullptr};
        GLTextureSurface* second[6] = {&b->Surface(0, 0),     nullptr, nullptr, nullptr,
                                       &depth->Surface(0, 0), nullptr};
        // Two sets with different colour textures share one depth texture. The second attachment
        // must use the bits stored on the texture, so the count stays at 1.
        SetRenderTargets(*device, first, layers, 0x8D40);
        SetRenderTargets(*device, second, layers, 0x8D40);
        EXPECT_EQ(c.bits, depth->depthBits) << c.vendor << " " << GLFormat(c.format).name;
        EXPECT_EQ(1, gDepthQueries);
        device->BindFramebuffer(nullptr, 0x8D40);
        for (GLTexture* t : {a, b, depth}) {
            GLTextureManager::Get().RemoveTexture(t, false);
            t->Retire();
        }
    }
    // The loop leaves its last vendor in the global record.
    GLRenderer() = GLPlainTestRenderer();
}

// The pipeline end to end: a GLSL pair, a colour-and-depth target, a quad through the vertex
// input and its colour through the pixel constants; then the same device in a second context
// that shares the first's objects, rebuilt by a forced state application.
TEST_F(LayerOnMesa, AUniformColourReachesTheTargetAndSurvivesAContextSwitch) {
    // Same steps as in the uniform-location case, but it returns the handle as the 32-bit name
    // that GLShader stores.
    auto compile = [&](uint32_t type, char const* text) {
        void* const none = nullptr;
        void* const handle =
            GLLoad<void*>(bench.Call("glCreateShaderObjectARB", GLRecord().Put(type).Put(none)) + 4);
        auto const n = static_cast<uint32_t>(std::strlen(text));
        bench.Issue("glShaderSourceARB", GLRecord().Put(handle).Array(text, n, true).Put<int>(int(n)));
        bench.Issue("glCompileShaderARB", GLRecord().Put(handle));
        return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handle));
    };
    GLShader vertex;
    vertex.kind = GLShader::kGLSL;
    vertex.programTarget = 0x8B31;
    vertex.name = compile(0x8B31,
                          "#version 110\nstruct U { vec4 vcf[4]; vec4 pcf[4]; };\nuniform U u;\n"
                          "attribute vec4 position;\nvoid main() { gl_Position = position; }\n");
    // Ties attribute 0 to the shader's position input; the vertex declaration below feeds that
    // same number.
    vertex.attributes = {{0, "position"}};
    GLShader pixel;
    pixel.kind = GLShader::kGLSL;
    pixel.programTarget = 0x8B30;
    pixel.name = compile(0x8B30,
                         "#version 110\nstruct U { vec4 vcf[4]; vec4 pcf[4]; };\nuniform U u;\n"
                         "void main() { gl_FragColor = u.pcf[0]; }\n");

    // Objects pooled by earlier cases keep names from their contexts, which are gone: a size no
    // other case uses takes fresh textures, and no cached framebuffer answers for them.
    while (!GLFramebufferCache().empty()) GLReleaseFramebufferUse(GLFramebufferCache().begin()->second);
    constexpr int kSide = 24;
    GLTexture* colour = CreateTexture(0x0DE1, kSide, kSide, 1, 1, 1, GLTF_ARGB8888, GLTU_RenderTarget);
    GLTexture* depth = CreateTexture(0x0DE1, kSide, kSide, 1, 1, 1, GLTF_D24S8, GLTU_RenderTarget);
    GLTextureManager::Get().MakeResident(colour);
    GLTextureManager::Get().MakeResident(depth);
    GLTextureSurface* slots[6] = {&colour->Surface(0, 0), nullptr, nullptr, nullptr,
                                  &depth->Surface(0, 0),  nullptr};
    int32_t const layers[6] = {};

    // Four corners in strip order, 8 bytes each, covering the whole target.
    float const quad[8] = {-1, -1, 1, -1, -1, 1, 1, 1};
    GLBuffer* vertices = NewBuffer(sizeof quad, kArrayBuffer, 0x88E4);
    Write(vertices, std::vector<float>(quad, quad + 8), GLMap_None);
    GLVertexDeclaration declaration;
    declaration.count = 1;
    declaration.elements[0] = {0, 0, 2, 0};  // FLOAT2 positions into attribute 0
    GLVertexBinding binding;
    binding.declaration = &declaration;
    binding.streams[0] = {vertices, 8, 0, 0, 0};
    // The client arrays of the default vertex array are what a context switch must carry over.
    device->vertexArrayObjects = false;

    // Sets everything up again on each call, so the same steps serve both contexts. The program
    // has to be linked and assigned before the constants go up, since uniforms belong to a
    // program.
    auto draw = [&](std::vector<uint8_t>& pixels) {
        SetRenderTargets(*device, slots, layers, 0x8D40);
        int32_t const viewport[4] = {0, 0, kSide, kSide};
        device->SetViewport(viewport, 0, 1);
        device->SetShader(1, &vertex);
        device->SetShader(2, &pixel);
        GLAssign(device->linkedProgram, FindProgram(*device, &vertex, &pixel));
        device->UploadConstants();
        ApplyVertexInput(device->currentVertexArray, *device);
        bench.Issue("glDrawArrays", GLRecord().Put(5u).Put(0).Put(4));
        pixels.assign(kSide * kSide * 4, 0);
        bench.Issue(readPixels,
                    GLRecord().Put(0).Put(0).Put(kSide).Put(kSide).Put(0x1908u).Put(0x1401u).Put<void*>(
                        pixels.data()));
        bench.Finish();
    };

    BindVertexInput(*device, binding);
    float const wanted[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    device->SetShader(2, &pixel);
    // Writes one four-float register at index 0 for stage 2, the stage the pixel shader is set on;
    // the shader reads it as u.pcf[0].
    device->WriteConstants(2, 0, 0, wanted, 1);
    std::vector<uint8_t> first;
    draw(first);
    // The first pixel, one inside at row 12, column 3, and the last, so a quad that missed part of
    // the target would be noticed. 0.75 * 255 is 191.25, hence 191.
    for (int at : {0, kSide * kSide / 2 + 3, kSide * kSide - 1}) {
        EXPECT_NEAR(64, first[4 * at + 0], 1) << at;
        EXPECT_NEAR(128, first[4 * at + 1], 1) << at;
        EXPECT_NEAR(191, first[4 * at + 2], 1) << at;
        EXPECT_EQ(255, first[4 * at + 3]) << at;
    }

    std::unique_ptr<CGLPixelFormatObject, void (*)(CGLPixelFormatObject*)> format(
        CGLCreatePixelFormat(nullptr), &CGLDestroyPixelFormat);
    ASSERT_TRUE(format);
    // The second argument names the context whose objects the new one shares, so textures, buffers
    // and programs keep their names.
    std::unique_ptr<CGLContextObject> second(CGLCreateContext(format.get(), context.get()));
    ASSERT_TRUE(second) << "no context sharing the first's objects";
    bench.MakeCurrent(second.get());
    // The new context starts with GL's defaults while the device still remembers the old one's
    // state, so state, bindings and vertex arrays are all sent again.
    device->ApplyState();
    device->ApplyBindings();
    device->SyncVertexArrayState();
    // Framebuffer objects are the one kind a shared context does not see: the set gets its own.
    GLReleaseFramebufferUse(device->drawFramebuffer);
    std::vector<uint8_t> again;
    draw(again);
    // The constant is not written again, so equal bytes show that it carried over together with
    // the rest.
    EXPECT_EQ(first, again);

    // The first context must be current again before the second is destroyed at the end of the
    // scope.
    bench.MakeCurrent(context.get());
    device->BindFramebuffer(nullptr, 0x8D40);
    // Kept aside because the assignment below clears the device's pointer and drops its reference;
    // the Release after it drops a different one.
    GLGLSLProgram* const program = device->linkedProgram;
    GLAssign(device->linkedProgram, static_cast<GLGLSLProgram*>(nullptr));
    Release(program);  // the cache's: the pair's handles mean nothing in a later context
    bench.Finish();
    Release(colour);
    Release(depth);
}

}  // namespace
