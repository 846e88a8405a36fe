// A vertex buffer of 1 MiB rewritten through the layer's map, unmap and flush and drawn, against
// glBufferSubData of the same bytes issued directly on the worker before the same draw, on one
// llvmpipe context in one run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "GameStub/GL/GLDevice.h"
#include "GameStub/GLCommands/GLTestBench.h"
#include "Platform/CGL/CGLContext.h"
#include "bench/SideBySide.h"

namespace {

// Times one upload-and-draw frame made in two ways on the same buffer and context. The benchmark
// lends its bench's worker to the layer, sets up a framebuffer, fills a GLBuffer once and points
// the vertex array at it. After that both sides end in the same draw and the same wait, so only
// the upload path differs. The baseline does not bind the buffer itself: it relies on the set-up
// having left it bound.
constexpr uint32_t kBytes = 1u << 20;
constexpr unsigned int kArrayBuffer = 0x8892;
constexpr unsigned int kDynamicDraw = 0x88E8;
// 1,048,576 bytes hold 131,072 vertices of 8 bytes; the division and multiplication by 3 round
// that down to 131,070, so the last two are uploaded but not drawn.
constexpr int kVertices = kBytes / 8 / 3 * 3;  // two floats a vertex, whole triangles

struct glcBenchGen {};
struct glcBenchBind {};
struct glcBenchStorage {};
struct glcBenchAttach {};
using GenCmd =
    GLCommand2<glcBenchGen, int, GLFixedArray<unsigned int, 1u, false>, void, GLCommandModeSynchronous>;
using BindCmd = GLCommand2<glcBenchBind, unsigned int, unsigned int, void, GLCommandModeAsynchronous>;
using StorageCmd =
    GLCommand4<glcBenchStorage, unsigned int, unsigned int, int, int, void, GLCommandModeAsynchronous>;
using AttachCmd = GLCommand4<glcBenchAttach, unsigned int, unsigned int, unsigned int, unsigned int, void,
                             GLCommandModeAsynchronous>;

// The baseline's upload: glBufferSubData of the whole buffer straight through the context.
class SubData : public GLBaseCommand {
public:
    explicit SubData(GLCommandRegistry& r) : GLBaseCommand(r, "benchSubData", false, false) {}
    // The record carries no arguments, so there is nothing to print, size or parse; the data
    // reaches Execute through the memory member instead.
    uint32_t PrintQueued(uint8_t*) override { return 0; }
    uint32_t PrintRecorded(uint8_t*) override { return 0; }
    uint32_t QueuedSize(uint8_t const*) override { return 0; }
    uint32_t RecordedSize(uint8_t const*) override { return 0; }
    bool ParseText(char*&) override { return true; }
    void Execute() override {
        using Fn = void (*)(void*, unsigned int, long, long, void const*);
        // Takes the function from the current context's cell on each run, so it must run on a
        // thread where the context is current.
        reinterpret_cast<Fn> (*CGLGetCurrentContext()->Cell("glBufferSubData"))(
            GLCurrentRenderer(), kArrayBuffer, 0, kBytes, memory);
    }
    // Borrowed: it must be set before the command is issued and stay valid until the worker has
    // run it.
    uint8_t const* memory = nullptr;
};

void BM_MapFlushDrawVsBufferSubData(benchmark::State& state) {
    std::unique_ptr<CGLContextObject> context(CGLCreateSurfacelessContext());
    if (!context) {
        state.SkipWithError("no EGL surfaceless context");
        return;
    }
    GLTestBench bench;
    GenCmd genBuffers(bench.registry, "glGenBuffers");
    GenCmd genFramebuffers(bench.registry, "glGenFramebuffersEXT");
    GenCmd genRenderbuffers(bench.registry, "glGenRenderbuffersEXT");
    BindCmd bindFramebuffer(bench.registry, "glBindFramebufferEXT");
    BindCmd bindRenderbuffer(bench.registry, "glBindRenderbufferEXT");
    StorageCmd storage(bench.registry, "glRenderbufferStorageEXT");
    AttachCmd attach(bench.registry, "glFramebufferRenderbufferEXT");
    SubData subData(bench.registry);
    bench.MakeCurrent(context.get());
    GLLayerUseWorker(bench.worker);

    unsigned int framebuffer = 0, renderbuffer = 0, name = 0;
    // The names go by value into the records below, so they have to be back before those records
    // are built; hence Call on a synchronous command rather than Issue.
    bench.Call("glGenFramebuffersEXT", GLRecord().Put(1).Put(&framebuffer));
    bench.Call("glGenRenderbuffersEXT", GLRecord().Put(1).Put(&renderbuffer));
    bench.Call("glGenBuffers", GLRecord().Put(1).Put(&name));
    bench.Issue("glBindRenderbufferEXT", GLRecord().Put(0x8D41u).Put(renderbuffer));
    bench.Issue("glRenderbufferStorageEXT", GLRecord().Put(0x8D41u).Put(0x8058u).Put(64).Put(64));
    bench.Issue("glBindFramebufferEXT", GLRecord().Put(0x8D40u).Put(framebuffer));
    bench.Issue("glFramebufferRenderbufferEXT",
                GLRecord().Put(0x8D40u).Put(0x8CE0u).Put(0x8D41u).Put(renderbuffer));
    bench.Issue("glViewport", GLRecord().Put(0).Put(0).Put(64).Put(64));

    {
        auto device = std::make_unique<GLDevice>();
        GLDevice::Current() = device.get();
        GLBuffer buffer(name, kBytes, kArrayBuffer, kDynamicDraw);
        std::unique_ptr<uint8_t[]> source(new uint8_t[kBytes]);
        std::memset(source.get(), 0, kBytes);  // degenerate triangles: the upload is what counts
        subData.memory = source.get();
        device->BindBuffer(&buffer, 0);
        std::memcpy(buffer.Map(0, 0, GLMap_None), source.get(), kBytes);
        buffer.Unmap(0);
        buffer.Flush();
        // With a buffer bound, the null pointer means offset 0 in that buffer, so the buffer must
        // be bound before this record runs.
        bench.Issue("glVertexPointer", GLRecord().Put(2).Put(0x1406u).Put(0).Put<void const*>(nullptr));
        bench.Issue("glEnableClientState", GLRecord().Put(0x8074u));
        bench.Finish();

        auto draw = [&] { bench.Issue("glDrawArrays", GLRecord().Put(4u).Put(0).Put(kVertices)); };
        auto ours = [&] {
            std::memcpy(buffer.Map(0, 0, GLMap_NoOverwrite), source.get(), kBytes);
            buffer.Unmap(0);
            buffer.Flush();
            draw();
            // Waiting here puts the worker's share into the measured time, and the previous
            // frame's records have run before the next Map.
            bench.Finish();
        };
        auto baseline = [&] {
            bench.Issue(subData, {});
            draw();
            bench.Finish();
        };
        auto const seconds = BenchSupport::RunSideBySide(state, 4, ours, baseline);
        state.counters["time_ratio"] = seconds.Time();
        // The shared pointer is cleared before the device goes, so it does not dangle; the Finish
        // after it drains whatever is still queued while the context is current.
        GLDevice::Current() = nullptr;
        device.reset();
        bench.Finish();
    }
    // The bench and its worker are locals, so the layer is given the global worker back before
    // they are destroyed.
    GLLayerUseWorker(GLWorker::Global());
    bench.MakeCurrent(nullptr);
}
// Real time, because much of the work happens on the worker and the calling thread's CPU time
// would miss it.
BENCHMARK(BM_MapFlushDrawVsBufferSubData)->UseRealTime()->Iterations(20);

}  // namespace
