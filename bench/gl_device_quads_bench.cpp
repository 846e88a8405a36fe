// 10,000 small textured quads with fixed-function state on llvmpipe, in one run: drawn through the
// GL device (every draw brings the deferred state up to date and goes through the queue to the
// worker), against the calls the device makes per quad issued directly on one thread, and against
// the same direct calls on a context with Mesa's own command-marshalling thread (mesa_glthread=true).
#include <benchmark/benchmark.h>

#include <cstdlib>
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

constexpr int kQuads = 10000;
constexpr int kTarget = 64;
constexpr int kTexels = 4;

struct glcQuadsBenchGen {};
using GenCmd =
    GLCommand2<glcQuadsBenchGen, int, GLFixedArray<unsigned int, 1u, false>, void, GLCommandModeSynchronous>;

// Four vertices a quad, position then texture coordinates: small quads across the target.
std::vector<float> QuadVertices() {
    std::vector<float> v;
    v.reserve(kQuads * 16);
    for (int i = 0; i < kQuads; ++i) {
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
Fn CellOf(CGLContextObject& context, char const* name) {
    return reinterpret_cast<Fn>(*context.Cell(name));
}

// The quads made through a context's cells on the calling thread, with the calls the device
// makes for each of them once nothing else changes: each texture unit's matrix loaded, the draw.
struct DirectQuads {
    explicit DirectQuads(CGLContextObject& c, int units)
        : h(c.renderer),
          units(units),
          activeTexture(CellOf<void (*)(void*, unsigned)>(c, "glActiveTexture")),
          matrixMode(CellOf<void (*)(void*, unsigned)>(c, "glMatrixMode")),
          loadIdentity(CellOf<void (*)(void*)>(c, "glLoadIdentity")),
          draw(CellOf<void (*)(void*, unsigned, int, int)>(c, "glDrawArrays")),
          finish(CellOf<void (*)(void*)>(c, "glFinish")) {}
    void SetUp(CGLContextObject& c, std::vector<float> const& vertices, std::vector<uint8_t> const& texels) {
        unsigned int fb = 0, rb = 0, buffer = 0, texture = 0;
        CellOf<void (*)(void*, int, unsigned*)>(c, "glGenFramebuffersEXT")(h, 1, &fb);
        CellOf<void (*)(void*, int, unsigned*)>(c, "glGenRenderbuffersEXT")(h, 1, &rb);
        CellOf<void (*)(void*, unsigned, unsigned)>(c, "glBindRenderbufferEXT")(h, 0x8D41, rb);
        CellOf<void (*)(void*, unsigned, unsigned, int, int)>(c, "glRenderbufferStorageEXT")(
            h, 0x8D41, 0x8058, kTarget, kTarget);
        CellOf<void (*)(void*, unsigned, unsigned)>(c, "glBindFramebufferEXT")(h, 0x8D40, fb);
        CellOf<void (*)(void*, unsigned, unsigned, unsigned, unsigned)>(c, "glFramebufferRenderbufferEXT")(
            h, 0x8D40, 0x8CE0, 0x8D41, rb);
        CellOf<void (*)(void*, int, int, int, int)>(c, "glViewport")(h, 0, 0, kTarget, kTarget);
        CellOf<void (*)(void*, int, unsigned*)>(c, "glGenTextures")(h, 1, &texture);
        CellOf<void (*)(void*, unsigned, unsigned)>(c, "glBindTexture")(h, 0x0DE1, texture);
        CellOf<void (*)(void*, unsigned, unsigned, int)>(c, "glTexParameteri")(h, 0x0DE1, 0x2801, 0x2601);
        CellOf<void (*)(void*, unsigned, int, int, int, int, int, unsigned, unsigned, void const*)>(
            c, "glTexImage2D")(h, 0x0DE1, 0, 0x8058, kTexels, kTexels, 0, 0x80E1, 0x8367, texels.data());
        CellOf<void (*)(void*, unsigned)>(c, "glEnable")(h, 0x0DE1);
        CellOf<void (*)(void*, int, unsigned*)>(c, "glGenBuffers")(h, 1, &buffer);
        CellOf<void (*)(void*, unsigned, unsigned)>(c, "glBindBuffer")(h, 0x8892, buffer);
        CellOf<void (*)(void*, unsigned, long, void const*, unsigned)>(c, "glBufferData")(
            h, 0x8892, static_cast<long>(vertices.size() * sizeof(float)), vertices.data(), 0x88E4);
        CellOf<void (*)(void*, int, unsigned, int, void const*)>(c, "glVertexPointer")(h, 2, 0x1406, 16,
                                                                                       nullptr);
        CellOf<void (*)(void*, int, unsigned, int, void const*)>(c, "glTexCoordPointer")(
            h, 2, 0x1406, 16, reinterpret_cast<void const*>(8));
        CellOf<void (*)(void*, unsigned)>(c, "glEnableClientState")(h, 0x8074);
        CellOf<void (*)(void*, unsigned)>(c, "glEnableClientState")(h, 0x8078);
    }
    void operator()() const {
        for (int i = 0; i < kQuads; ++i) {
            for (int u = 0; u < units; ++u) {
                activeTexture(h, 0x84C0 + static_cast<unsigned>(u));
                matrixMode(h, 0x1702);
                loadIdentity(h);
            }
            draw(h, 5, 4 * i, 4);
        }
        finish(h);
    }
    void* h;
    int units;
    void (*activeTexture)(void*, unsigned);
    void (*matrixMode)(void*, unsigned);
    void (*loadIdentity)(void*);
    void (*draw)(void*, unsigned, int, int);
    void (*finish)(void*);
};

void BM_TexturedQuadsThroughTheDeviceVsDirect(benchmark::State& state) {
    std::vector<float> const vertices = QuadVertices();
    std::vector<uint8_t> const texels = Texels();

    // Ours: the layer on its worker's context.
    std::unique_ptr<CGLContextObject> layered(CGLCreateSurfacelessContext());
    if (!layered) {
        state.SkipWithError("no EGL surfaceless context");
        return;
    }
    GLTestBench bench;
    GenCmd genBuffers{bench.registry, "glGenBuffers"};
    bench.MakeCurrent(layered.get());
    GLLayerUseWorker(bench.worker);
    GLRenderer().maxColourAttachments = 4;  // as llvmpipe answers the probe
    auto device = std::make_unique<GLDevice>();
    GLDevice::Current() = device.get();

    GLTexture* source = CreateTexture(0x0DE1, kTexels, kTexels, 1, 1, 1, GLTF_ARGB8888, 0);
    GLTextureManager::Get().MakeResident(source);
    device->BindTexture(0x0DE1, source);
    std::memcpy(LockSurface(source->Surface(0, 0), kGLWriteOnly, nullptr), texels.data(), texels.size());
    UnlockSurface(source->Surface(0, 0));
    CommitTexture(source);
    device->BindTexture(0x0DE1, nullptr);
    GLTexture* target = CreateTexture(0x0DE1, kTarget, kTarget, 1, 1, 1, GLTF_ARGB8888, GLTU_RenderTarget);
    GLTextureManager::Get().MakeResident(target);
    GLTextureSurface* targets[kGLRenderTargetSlots] = {&target->Surface(0, 0)};
    device->SetTargets(targets);
    int32_t const viewport[4] = {0, 0, kTarget, kTarget};
    device->SetViewport(viewport, 0, 1);

    unsigned int name = 0;
    bench.Call("glGenBuffers", GLRecord().Put(1).Put(&name));
    auto const bytes = static_cast<uint32_t>(vertices.size() * sizeof(float));
    auto buffer = std::make_unique<GLBuffer>(name, bytes, 0x8892u, 0x88E4u);
    std::memcpy(buffer->Map(0, 0, GLMap_None), vertices.data(), bytes);
    buffer->Unmap(0);
    GLVertexDeclaration declaration;
    declaration.count = 2;
    declaration.elements[0] = {0, 0, 2, 0};  // FLOAT2 position
    declaration.elements[1] = {0, 8, 2, 8};  // FLOAT2 texture coordinates 0
    GLVertexBinding binding;
    binding.declaration = &declaration;
    binding.streams[0] = {buffer.get(), 16, 0, 0, 0};
    BindVertexInput(*device, binding);
    device->SetSamplerTexture(0, source);
    bench.Finish();

    auto throughDevice = [&] {
        for (int i = 0; i < kQuads; ++i) device->Draw(5, 4 * i, 4 * i + 3, 0, 0, 0);
        bench.Issue("glFinish", {});
        bench.Finish();  // the quads are done when the worker has drawn them
    };

    // A figure for quads that never reached the target would mean nothing: the first quad's
    // pixel must be lit.
    throughDevice();
    uint8_t pixel[4] = {};
    bench.Call("glReadPixels",
               GLRecord().Put(0).Put(0).Put(1).Put(1).Put(0x1908u).Put(0x1401u).Array(pixel, 4, false));
    bool const drawn = pixel[3] != 0;
    if (!drawn) state.SkipWithError("the device's quads did not reach the target");

    // The baseline: the same calls on one thread.
    std::unique_ptr<CGLContextObject> direct(CGLCreateSurfacelessContext());
    bool const directReady = direct && CGLSetCurrentContext(direct.get());
    if (drawn && directReady) {
        DirectQuads quads(*direct, device->textureUnits);
        quads.SetUp(*direct, vertices, texels);
        auto const seconds = BenchSupport::RunSideBySide(state, 1, throughDevice, quads);
        state.counters["device_vs_direct"] = seconds.Time();
        CGLSetCurrentContext(nullptr);
    } else if (drawn) {
        state.SkipWithError("no second context for the direct calls");
    }

    // Mesa's marshalling thread reads its setting when a context is made.
    setenv("mesa_glthread", "true", 1);
    std::unique_ptr<CGLContextObject> marshalled(CGLCreateSurfacelessContext());
    unsetenv("mesa_glthread");
    if (drawn && directReady && marshalled && CGLSetCurrentContext(marshalled.get())) {
        DirectQuads quads(*marshalled, device->textureUnits);
        quads.SetUp(*marshalled, vertices, texels);
        double deviceSeconds = 0, mesaSeconds = 0;
        for (int round = 0; round < 4; ++round) {
            CGLSetCurrentContext(marshalled.get());
            mesaSeconds += BenchSupport::TimeRound(1, quads);
            deviceSeconds += BenchSupport::TimeRound(1, throughDevice);
        }
        state.counters["device_vs_mesa_glthread"] = mesaSeconds > 0 ? deviceSeconds / mesaSeconds : 0;
        CGLSetCurrentContext(nullptr);
    }

    device->SetSamplerTexture(0, nullptr);
    device->BindVertexArray(nullptr);
    for (GLTextureSurface*& t : device->renderTargets) t = nullptr;
    device->BindFramebuffer(nullptr, 0x8D40);
    Release(source);
    Release(target);
    bench.Finish();
    GLDevice::Current() = nullptr;
    device.reset();
    buffer.reset();
    bench.Finish();
    GLLayerUseWorker(GLWorker::Global());
    bench.MakeCurrent(nullptr);
}
BENCHMARK(BM_TexturedQuadsThroughTheDeviceVsDirect)->UseRealTime()->Iterations(4);

}  // namespace
