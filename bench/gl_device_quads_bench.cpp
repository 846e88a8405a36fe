// Frames of 100, 1,000 and 10,000 small textured quads with fixed-function state on llvmpipe, in
// one run: drawn through the GL device (every draw brings the deferred state up to date and goes
// through the queue to the worker), against plain GL calls on the same context that issue the same
// state once a frame and then only the draws. Both sides end a frame with glFinish and wait for
// the worker, so each figure is the time until the quads are in the target.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "GameStub/GL/GLDevice.h"
#include "GameStub/GL/GLSurface.h"
#include "GameStub/GL/GLTextureManager.h"
#include "GameStub/GLCommands/GLTestBench.h"
#include "Platform/CGL/CGLContext.h"
#include "bench/SideBySide.h"

namespace {

constexpr int kMostQuads = 10000;
constexpr int kTarget = 64;
constexpr int kTexels = 4;
constexpr uint32_t kTexture0 = 0x84C0;
constexpr uint32_t kTexture2D = 0x0DE1;
constexpr uint32_t kArrayBuffer = 0x8892;
constexpr uint32_t kFloat = 0x1406;
constexpr uint32_t kVertexArray = 0x8074;
constexpr uint32_t kTexCoordArray = 0x8078;

struct glcQuadsBenchGen {};
using GenCmd =
    GLCommand2<glcQuadsBenchGen, int, GLFixedArray<unsigned int, 1u, false>, void, GLCommandModeSynchronous>;

// Four vertices a quad, position then texture coordinates: small quads across the target.
std::vector<float> QuadVertices() {
    std::vector<float> v;
    v.reserve(kMostQuads * 16);
    for (int i = 0; i < kMostQuads; ++i) {
        float const x = -1.0f + 0.0625f * static_cast<float>(i % 32);
        float const y = -1.0f + 0.0625f * static_cast<float>((i / 32) % 32);
        float const s = 0.05f;
        float const quad[16] = {x, y, 0, 0, x + s, y, 1, 0, x, y + s, 0, 1, x + s, y + s, 1, 1};
        v.insert(v.end(), quad, quad + 16);
    }
    return v;
}

std::vector<uint8_t> Texels() {
    std::vector<uint8_t> t(kTexels * kTexels * 4);
    for (size_t i = 0; i < t.size(); ++i) t[i] = static_cast<uint8_t>(i * 37);
    return t;
}

template <class Fn>
Fn CellOf(char const* name) {
    return reinterpret_cast<Fn>(*CGLGetCurrentContext()->Cell(name));
}

// The baseline, one record run by the worker on the device's own context: the frame's state
// issued once with plain GL calls (the framebuffer, viewport, texture and vertex arrays the
// device set up, so that GL ends as the device's shadows have it), then only the draws.
class PlainQuads : public GLBaseCommand {
public:
    explicit PlainQuads(GLCommandRegistry& r) : GLBaseCommand(r, "benchPlainQuads", false, false) {}
    uint32_t PrintQueued(uint8_t*) override { return 0; }
    uint32_t PrintRecorded(uint8_t*) override { return 0; }
    uint32_t QueuedSize(uint8_t const*) override { return 0; }
    uint32_t RecordedSize(uint8_t const*) override { return 0; }
    bool ParseText(char*&) override { return true; }
    void Execute() override {
        void* const h = GLCurrentRenderer();
        if (!draw) Resolve();
        bindFramebuffer(h, framebufferTarget, framebuffer);
        viewport(h, 0, 0, kTarget, kTarget);
        activeTexture(h, kTexture0);
        bindTexture(h, kTexture2D, texture);
        enable(h, kTexture2D);
        activeTexture(h, kTexture0 + activeUnit);
        bindVertexArray(h, vertexArray);
        bindBuffer(h, kArrayBuffer, buffer);
        vertexPointer(h, 2, kFloat, 16, nullptr);
        clientActiveTexture(h, kTexture0);
        texCoordPointer(h, 2, kFloat, 16, reinterpret_cast<void const*>(8));
        enableClientState(h, kVertexArray);
        enableClientState(h, kTexCoordArray);
        for (int i = 0; i < quads; ++i) draw(h, 5, 4 * i, 4);
        finish(h);
    }
    void Resolve() {
        bindFramebuffer = CellOf<void (*)(void*, unsigned, unsigned)>("glBindFramebufferEXT");
        viewport = CellOf<void (*)(void*, int, int, int, int)>("glViewport");
        activeTexture = CellOf<void (*)(void*, unsigned)>("glActiveTexture");
        bindTexture = CellOf<void (*)(void*, unsigned, unsigned)>("glBindTexture");
        enable = CellOf<void (*)(void*, unsigned)>("glEnable");
        bindVertexArray = CellOf<void (*)(void*, unsigned)>("glBindVertexArrayAPPLE");
        bindBuffer = CellOf<void (*)(void*, unsigned, unsigned)>("glBindBuffer");
        vertexPointer = CellOf<void (*)(void*, int, unsigned, int, void const*)>("glVertexPointer");
        clientActiveTexture = CellOf<void (*)(void*, unsigned)>("glClientActiveTextureARB");
        texCoordPointer = CellOf<void (*)(void*, int, unsigned, int, void const*)>("glTexCoordPointer");
        enableClientState = CellOf<void (*)(void*, unsigned)>("glEnableClientState");
        draw = CellOf<void (*)(void*, unsigned, int, int)>("glDrawArrays");
        finish = CellOf<void (*)(void*)>("glFinish");
    }

    int quads = 0;
    unsigned framebufferTarget = 0, framebuffer = 0, texture = 0, vertexArray = 0, buffer = 0, activeUnit = 0;
    void (*bindFramebuffer)(void*, unsigned, unsigned) = nullptr;
    void (*viewport)(void*, int, int, int, int) = nullptr;
    void (*activeTexture)(void*, unsigned) = nullptr;
    void (*bindTexture)(void*, unsigned, unsigned) = nullptr;
    void (*enable)(void*, unsigned) = nullptr;
    void (*bindVertexArray)(void*, unsigned) = nullptr;
    void (*bindBuffer)(void*, unsigned, unsigned) = nullptr;
    void (*vertexPointer)(void*, int, unsigned, int, void const*) = nullptr;
    void (*clientActiveTexture)(void*, unsigned) = nullptr;
    void (*texCoordPointer)(void*, int, unsigned, int, void const*) = nullptr;
    void (*enableClientState)(void*, unsigned) = nullptr;
    void (*draw)(void*, unsigned, int, int) = nullptr;
    void (*finish)(void*) = nullptr;
};

// One context, device and set of objects for every frame size: the layer's pools are the
// process's, and textures parked by a torn-down device would keep names of a context that is gone.
struct Frames {
    Frames() : context(CGLCreateSurfacelessContext()) {
        if (!context) return;
        bench.MakeCurrent(context.get());
        GLLayerUseWorker(bench.worker);
        GLRenderer().maxColourAttachments = 4;  // as llvmpipe answers the probe
        device = std::make_unique<GLDevice>();
        GLDevice::Current() = device.get();

        source = CreateTexture(kTexture2D, kTexels, kTexels, 1, 1, 1, GLTF_ARGB8888, 0);
        GLTextureManager::Get().MakeResident(source);
        device->BindTexture(kTexture2D, source);
        std::memcpy(LockSurface(source->Surface(0, 0), kGLWriteOnly, nullptr), texels.data(), texels.size());
        UnlockSurface(source->Surface(0, 0));
        CommitTexture(source);
        device->BindTexture(kTexture2D, nullptr);
        target = CreateTexture(kTexture2D, kTarget, kTarget, 1, 1, 1, GLTF_ARGB8888, GLTU_RenderTarget);
        GLTextureManager::Get().MakeResident(target);
        GLTextureSurface* targets[kGLRenderTargetSlots] = {&target->Surface(0, 0)};
        device->SetTargets(targets);
        int32_t const viewport[4] = {0, 0, kTarget, kTarget};
        device->SetViewport(viewport, 0, 1);

        bench.Call("glGenBuffers", GLRecord().Put(1).Put(&bufferName));
        auto const bytes = static_cast<uint32_t>(vertices.size() * sizeof(float));
        buffer = std::make_unique<GLBuffer>(bufferName, bytes, kArrayBuffer, 0x88E4u);
        std::memcpy(buffer->Map(0, 0, GLMap_None), vertices.data(), bytes);
        buffer->Unmap(0);
        declaration.count = 2;
        declaration.elements[0] = {0, 0, 2, 0};  // FLOAT2 position
        declaration.elements[1] = {0, 8, 2, 8};  // FLOAT2 texture coordinates 0
        GLVertexBinding binding;
        binding.declaration = &declaration;
        binding.streams[0] = {buffer.get(), 16, 0, 0, 0};
        BindVertexInput(*device, binding);
        device->SetSamplerTexture(0, source);

        // The device's first frame binds the target and the arrays: the plain side issues the same.
        deviceDrew = Lights([&] { ThroughDevice(); });
        plain.framebufferTarget = device->drawFramebuffer ? device->drawFramebuffer->boundTarget : 0x8D40;
        plain.framebuffer = device->drawFramebuffer ? device->drawFramebuffer->name : 0;
        plain.texture = source->name;
        plain.vertexArray = device->bindings.vertexArray;
        plain.buffer = bufferName;
        plain.activeUnit = device->bindings.activeUnit;
        plainDrew = Lights([&] { PlainGL(); });
    }

    void ThroughDevice() {
        for (int i = 0; i < quads; ++i) device->Draw(5, 4 * i, 4 * i + 3, 0, 0, 0);
        bench.Issue("glFinish", {});
        bench.Finish();  // the quads are done when the worker has drawn them
    }
    void PlainGL() {
        plain.quads = quads;
        bench.Issue(plain, {});
        bench.Finish();
    }
    // Whether a frame lit the first quad's pixel of a target cleared before it: a figure for
    // quads that never reached the target would mean nothing. The read is queued after the
    // frame's own wait, so it sees the finished draws.
    template <class Frame>
    bool Lights(Frame&& frame) {
        float const clear[4] = {0, 0, 0, 0};
        device->Clear(0x4000, clear, 1.0, 0);
        frame();
        uint8_t pixel[4] = {};
        bench.Call("glReadPixels",
                   GLRecord().Put(0).Put(0).Put(1).Put(1).Put(0x1908u).Put(0x1401u).Array(pixel, 4, false));
        return pixel[3] != 0;
    }

    std::vector<float> const vertices = QuadVertices();
    std::vector<uint8_t> const texels = Texels();
    std::unique_ptr<CGLContextObject> context;
    GLTestBench bench;
    GenCmd genBuffers{bench.registry, "glGenBuffers"};
    PlainQuads plain{bench.registry};
    std::unique_ptr<GLDevice> device;
    GLTexture* source = nullptr;
    GLTexture* target = nullptr;
    unsigned int bufferName = 0;
    std::unique_ptr<GLBuffer> buffer;
    GLVertexDeclaration declaration;
    int quads = 1;
    bool deviceDrew = false, plainDrew = false;
};

Frames& TheFrames() {
    // Kept for the process: its worker and context serve every frame size.
    static Frames* const frames = new Frames;
    return *frames;
}

void BM_TexturedQuadsThroughTheDeviceVsPlainGL(benchmark::State& state) {
    Frames& f = TheFrames();
    if (!f.context) {
        state.SkipWithError("no EGL surfaceless context");
        return;
    }
    f.quads = static_cast<int>(state.range(0));
    // Each size is checked again: its frames must reach the target as the first one did.
    bool const deviceDrew = f.deviceDrew && f.Lights([&] { f.ThroughDevice(); });
    bool const plainDrew = f.plainDrew && f.Lights([&] { f.PlainGL(); });
    if (!deviceDrew) {
        state.SkipWithError("the device's quads did not reach the target");
        return;
    }
    if (!plainDrew) {
        state.SkipWithError("the plain GL quads did not reach the target");
        return;
    }
    // Rounds of about 10,000 quads, so that a frame of 100 is not measured by the clock's grain.
    int const frames = std::max(1, kMostQuads / f.quads);
    auto const seconds = BenchSupport::RunSideBySide(
        state, frames, [&] { f.ThroughDevice(); }, [&] { f.PlainGL(); });
    state.counters["device_vs_plain_gl"] = seconds.Time();
}
BENCHMARK(BM_TexturedQuadsThroughTheDeviceVsPlainGL)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->UseRealTime()
    ->Iterations(20);

}  // namespace
