// A frame of 2,000 state changes and 500 small draws on llvmpipe, in one run: issued through the
// GL queue to "GLWorker Thread", against the same calls made directly on one thread, and against
// Mesa's own command-marshalling thread (mesa_glthread=true) doing what this queue does.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "GameStub/GLCommands/GLBufferCommands.h"
#include "GameStub/GLCommands/GLTestBench.h"
#include "bench/SideBySide.h"

namespace {

// Compares one fixed frame of blend changes and small draws issued by three routes. DirectSetUp
// and DirectFrame do the work through a context's cells on the calling thread, and serve both the
// plain context and the one with Mesa's marshalling. The queued route repeats the same set-up and
// the same loop as records for the bench's worker, on a context of its own. The two loops have to
// stay in step, call for call, or the ratios compare different frames. Set-up is finished before
// timing starts on each route.
constexpr int kStateChanges = 2000;
constexpr int kDraws = 500;

struct glcBenchGenNames {};
using GenNamesCmd =
    GLCommand2<glcBenchGenNames, int, GLFixedArray<unsigned int, 1u, false>, void, GLCommandModeSynchronous>;

// Reads the function pointer out of the cell once, so a later change to the cell is not seen by
// the caller. Fn must match the entry point's real signature, with the renderer as first argument,
// since the cast checks nothing.
template <class Fn>
Fn CellOf(CGLContextObject& context, char const* name) {
    return reinterpret_cast<Fn>(*context.Cell(name));
}

// The same frame made through a context's cells on the calling thread.
struct DirectFrame {
    // Looks up all the entry points here, which keeps name lookups out of the timed frame. It
    // holds the context's raw renderer pointer, so the context must outlive it.
    explicit DirectFrame(CGLContextObject& c)
        : h(c.renderer),
          enable(CellOf<void (*)(void*, unsigned)>(c, "glEnable")),
          disable(CellOf<void (*)(void*, unsigned)>(c, "glDisable")),
          blend(CellOf<void (*)(void*, unsigned, unsigned)>(c, "glBlendFunc")),
          draw(CellOf<void (*)(void*, unsigned, int, int)>(c, "glDrawArrays")),
          finish(CellOf<void (*)(void*)>(c, "glFinish")) {}
    void operator()() const {
        for (int i = 0; i < kDraws; ++i) {
            // 2000 / 500 / 2 gives 2 passes of two calls each, so four state changes before each
            // draw. For i = 0 the passes disable and then enable; for i = 1 they enable and then
            // disable, so consecutive draws run with different state.
            for (int k = 0; k < kStateChanges / kDraws / 2; ++k) {
                (i + k) % 2 ? enable(h, 0x0BE2) : disable(h, 0x0BE2);
                blend(h, 0x0302, (i + k) % 2 ? 0x0303 : 0x0001);
            }
            draw(h, 4, 0, 3);
        }
        // glFinish returns once the draws are complete, which keeps their cost inside the timed
        // frame.
        finish(h);
    }
    void* h;
    void (*enable)(void*, unsigned);
    void (*disable)(void*, unsigned);
    void (*blend)(void*, unsigned, unsigned);
    void (*draw)(void*, unsigned, int, int);
    void (*finish)(void*);
};

// Sets up a small triangle in a framebuffer object on the calling thread's current context.
void DirectSetUp(CGLContextObject& c) {
    void* const h = c.renderer;
    unsigned int fb = 0, rb = 0, buffer = 0;
    CellOf<void (*)(void*, int, unsigned*)>(c, "glGenFramebuffersEXT")(h, 1, &fb);
    CellOf<void (*)(void*, int, unsigned*)>(c, "glGenRenderbuffersEXT")(h, 1, &rb);
    CellOf<void (*)(void*, unsigned, unsigned)>(c, "glBindRenderbufferEXT")(h, 0x8D41, rb);
    CellOf<void (*)(void*, unsigned, unsigned, int, int)>(c, "glRenderbufferStorageEXT")(h, 0x8D41, 0x8058,
                                                                                         64, 64);
    CellOf<void (*)(void*, unsigned, unsigned)>(c, "glBindFramebufferEXT")(h, 0x8D40, fb);
    CellOf<void (*)(void*, unsigned, unsigned, unsigned, unsigned)>(c, "glFramebufferRenderbufferEXT")(
        h, 0x8D40, 0x8CE0, 0x8D41, rb);
    CellOf<void (*)(void*, int, int, int, int)>(c, "glViewport")(h, 0, 0, 64, 64);
    float const triangle[6] = {-1, -1, 1, -1, 0, 1};
    CellOf<void (*)(void*, int, unsigned*)>(c, "glGenBuffers")(h, 1, &buffer);
    CellOf<void (*)(void*, unsigned, unsigned)>(c, "glBindBuffer")(h, 0x8892, buffer);
    // glBufferData copies the bytes during the call, so the local array may go out of scope
    // afterwards.
    CellOf<void (*)(void*, unsigned, long, void const*, unsigned)>(c, "glBufferData")(
        h, 0x8892, sizeof triangle, triangle, 0x88E4);
    // The null pointer is offset 0 in the buffer bound above; without that binding it would be a
    // client memory address.
    CellOf<void (*)(void*, int, unsigned, int, void const*)>(c, "glVertexPointer")(h, 2, 0x1406, 0, nullptr);
    CellOf<void (*)(void*, unsigned)>(c, "glEnableClientState")(h, 0x8074);
}

void BM_FrameThroughQueueVsDirect(benchmark::State& state) {
    std::unique_ptr<CGLContextObject> direct(CGLCreateSurfacelessContext());
    // The direct context becomes current on this thread, where DirectSetUp and directFrame make
    // their calls.
    if (!direct || !CGLSetCurrentContext(direct.get())) {
        state.SkipWithError("no EGL surfaceless context");
        return;
    }
    DirectSetUp(*direct);
    DirectFrame const directFrame(*direct);

    std::unique_ptr<CGLContextObject> queued(CGLCreateSurfacelessContext());
    GLTestBench bench;
    GenNamesCmd genFramebuffers(bench.registry, "glGenFramebuffersEXT");
    GenNamesCmd genRenderbuffers(bench.registry, "glGenRenderbuffersEXT");
    bench.MakeCurrent(queued.get());
    unsigned int fb = 0, rb = 0;
    bench.Call("glGenFramebuffersEXT", GLRecord().Put(1).Put(&fb));
    bench.Call("glGenRenderbuffersEXT", GLRecord().Put(1).Put(&rb));
    bench.Issue("glBindRenderbufferEXT", GLRecord().Put(0x8D41u).Put(rb));
    bench.Issue("glRenderbufferStorageEXT", GLRecord().Put(0x8D41u).Put(0x8058u).Put(64).Put(64));
    bench.Issue("glBindFramebufferEXT", GLRecord().Put(0x8D40u).Put(fb));
    bench.Issue("glFramebufferRenderbufferEXT", GLRecord().Put(0x8D40u).Put(0x8CE0u).Put(0x8D41u).Put(rb));
    bench.Issue("glViewport", GLRecord().Put(0).Put(0).Put(64).Put(64));
    GenNamesCmd genBuffers(bench.registry, "glGenBuffers");
    // glGenBuffers was registered after the first MakeCurrent, so the context is made current
    // again before that command is called.
    bench.MakeCurrent(queued.get());
    unsigned int buffer = 0;
    bench.Call("glGenBuffers", GLRecord().Put(1).Put(&buffer));
    float const triangle[6] = {-1, -1, 1, -1, 0, 1};
    GLStorageBlock* block = GLStoragePool::First(sizeof triangle);
    std::memcpy(block->memory, triangle, sizeof triangle);
    bench.Issue("glBindBuffer_", GLRecord().Put(0x8892u).Put(buffer));
    // A cast to a reference throws std::bad_cast if the command at this index has another type, so
    // a changed index fails here instead of queueing a malformed record.
    auto& update = dynamic_cast<glUpdateBufferCmdType&>(*bench.registry.ByIndex(211));
    // The record below carries only the block's pointer and the worker reads it later, so the
    // reference and the 24-byte range are noted before it is issued.
    update.AddDataReference(block);
    update.WidenPendingRange(block, 0, sizeof triangle);
    bench.Issue(update, GLRecord()
                            .Put(uint32_t{sizeof triangle})
                            .Put(0x8892u)
                            .Put(0x88E4u)
                            .Put(block)
                            .Put(0u)
                            .Put(uint32_t{sizeof triangle})
                            .Put(0xFFFFFFFFu)
                            .Put(false));
    // The type is spelled out because a bare nullptr would be deduced as std::nullptr_t, not as a
    // pointer.
    bench.Issue("glVertexPointer", GLRecord().Put(2).Put(0x1406u).Put(0).Put<void const*>(nullptr));
    bench.Issue("glEnableClientState", GLRecord().Put(0x8074u));
    // Drains the set-up, so that none of it is counted in the first timed frame.
    bench.Finish();

    // Looked up once here, so the timed loop does not pay for finding commands by name.
    GLBaseCommand& enable = bench["glEnable"];
    GLBaseCommand& disable = bench["glDisable"];
    GLBaseCommand& blend = bench["glBlendFunc"];
    GLBaseCommand& draw = bench["glDrawArrays"];
    // Writes a record by hand: the command's index, then one 32-bit word for each argument. The
    // draw's three words make 4 + 4 * 3 = 16 bytes. It suits only commands whose arguments are all
    // four bytes wide.
    auto put = [&](GLBaseCommand& c, std::initializer_list<uint32_t> words) {
        uint8_t* p = bench.worker.Reserve(4 + 4 * static_cast<uint32_t>(words.size()));
        GLStore<uint32_t>(p, static_cast<uint32_t>(c.index));
        for (uint32_t w : words) GLStore<uint32_t>(p += 4, w);
    };
    // Queues 2,500 records a frame. Each draw comes with two 8-byte switches, two 12-byte blends
    // and its own 16 bytes, 56 in all, so a frame is 28,000 bytes.
    auto throughQueue = [&] {
        for (int i = 0; i < kDraws; ++i) {
            for (int k = 0; k < kStateChanges / kDraws / 2; ++k) {
                put((i + k) % 2 ? enable : disable, {0x0BE2});
                put(blend, {0x0302, (i + k) % 2 ? 0x0303u : 0x0001u});
            }
            put(draw, {4, 0, 3});
        }
        bench.Finish();  // the frame ends when the worker has drawn it
    };
    auto const seconds = BenchSupport::RunSideBySide(state, 1, throughQueue, directFrame);
    state.counters["queue_vs_direct"] = seconds.Time();

    // Mesa's marshalling thread reads its setting when a context is made.
    setenv("mesa_glthread", "true", 1);
    std::unique_ptr<CGLContextObject> marshalled(CGLCreateSurfacelessContext());
    // Cleared at once so that contexts made later in the process do not pick up the setting.
    unsetenv("mesa_glthread");
    // This replaces the direct context on this thread, so directFrame must not run from here on.
    // If it fails, the Mesa counter is simply left out.
    if (marshalled && CGLSetCurrentContext(marshalled.get())) {
        DirectSetUp(*marshalled);
        DirectFrame const marshalledFrame(*marshalled);
        double queueSeconds = 0, mesaSeconds = 0;
        // The queue is timed again, alternating with Mesa, so that drift in the machine's speed
        // falls on both sums alike.
        for (int round = 0; round < 4; ++round) {
            queueSeconds += BenchSupport::TimeRound(1, throughQueue);
            mesaSeconds += BenchSupport::TimeRound(1, marshalledFrame);
        }
        // Below 1 the queue is faster: 0.02 s against 0.04 s gives 0.5. A zero Mesa time reports 0
        // instead of dividing by it.
        state.counters["queue_vs_mesa_glthread"] = mesaSeconds > 0 ? queueSeconds / mesaSeconds : 0;
        // Detached before the unique_ptr destroys the context at the end of this block.
        CGLSetCurrentContext(nullptr);
    }
    bench.MakeCurrent(nullptr);
    // Gives up the benchmark's own hold on the block, after the queue's last use of it.
    block->Release();
}
BENCHMARK(BM_FrameThroughQueueVsDirect)->UseRealTime()->Iterations(6);

}  // namespace
