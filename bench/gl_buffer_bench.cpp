// Buffer uploads through the GL queue against their baselines, in one run: 64 MiB of
// glUpdateBuffer records in 64 KiB ranges, sent by the worker with mapped ranges, against
// glBufferSubData of the same bytes on the same context; and the lock-free widening of a pending
// range by two threads against a mutex-guarded pair.
#include <benchmark/benchmark.h>

#include <memory>
#include <mutex>
#include <thread>

#include "GameStub/GLCommands/GLBufferCommands.h"
#include "GameStub/GLCommands/GLTestBench.h"
#include "bench/SideBySide.h"

namespace {

// Runs two contests, each as a pair of lambdas handed to RunSideBySide. In the first, the calling
// thread queues update records that point into one storage block, and the worker executes them;
// the baseline queues a single SubDataAll command that loops over the same block on that worker.
// In the second, two threads widen a range at once, through GLWidenPendingRange or under a mutex.
// Both sides wait for their work inside the lambda, so its completion is part of the time.
constexpr uint32_t kBytes = 64u << 20;
constexpr uint32_t kRange = 64u << 10;
constexpr unsigned int kArrayBuffer = 0x8892;

// An empty tag that gives this GLCommand2 instantiation a type of its own.
struct glcBenchGenBuffers {};
using GenBuffersCmd = GLCommand2<glcBenchGenBuffers, int, GLFixedArray<unsigned int, 1u, false>, void,
                                 GLCommandModeSynchronous>;

// The baseline on the worker: glBufferSubData of every range, straight through the context.
class SubDataAll : public GLBaseCommand {
public:
    explicit SubDataAll(GLCommandRegistry& r) : GLBaseCommand(r, "benchSubData", true, false) {}
    uint32_t PrintQueued(uint8_t*) override { return 0; }
    uint32_t PrintRecorded(uint8_t*) override { return 0; }
    // The command is issued with an empty record and takes its input from the memory member, so it
    // has no bytes to report.
    uint32_t QueuedSize(uint8_t const*) override { return 0; }
    uint32_t RecordedSize(uint8_t const*) override { return 0; }
    bool ParseText(char*&) override { return true; }
    void Execute() override {
        using Fn = void (*)(void*, unsigned int, long, long, void const*);
        // Looked up by name once per execution, outside the loop of 1024 ranges.
        auto const subData = reinterpret_cast<Fn>(*CGLGetCurrentContext()->Cell("glBufferSubData"));
        for (uint32_t at = 0; at < kBytes; at += kRange)
            subData(GLCurrentRenderer(), kArrayBuffer, at, kRange, memory + at);
    }
    // Borrowed, and it must be set before the command is issued. The block it points into is
    // released only after the last round.
    uint8_t const* memory = nullptr;
};

void BM_UploadThroughQueueVsBufferSubData(benchmark::State& state) {
    GLTestBench bench;
    // Declared after bench because it refers to bench's registry, and so destroyed before it.
    GenBuffersCmd genBuffers(bench.registry, "glGenBuffers");
    SubDataAll subData(bench.registry);
    std::unique_ptr<CGLContextObject> context(CGLCreateSurfacelessContext());
    if (!context) {
        state.SkipWithError("no EGL surfaceless context");
        return;
    }
    bench.MakeCurrent(context.get());
    unsigned int name = 0;
    // The address of a local goes into the record; the command is synchronous, so the name is
    // filled in before it is used for the bind.
    bench.Call("glGenBuffers", GLRecord().Put(1).Put(&name));
    GLStorageBlock* block = GLStoragePool::First(kBytes);
    std::memset(block->memory, 7, kBytes);
    subData.memory = block->memory;
    // The cast to a reference throws std::bad_cast if that index holds another command type.
    auto& update = dynamic_cast<glUpdateBufferCmdType&>(*bench.registry.ByIndex(211));
    auto record = [&](uint32_t start, uint32_t end, bool initialised) {
        // The reference and the pending range are put in place before the record is issued, since
        // the worker may run it as soon as it is flushed.
        update.AddDataReference(block);
        update.WidenPendingRange(block, start, end);
        bench.Issue(update, GLRecord()
                                .Put(kBytes)
                                .Put(kArrayBuffer)
                                .Put(0x88E8u)  // GL_DYNAMIC_DRAW
                                .Put(block)
                                .Put(start)
                                .Put(end)
                                .Put(0xFFFFFFFFu)
                                .Put(initialised));
    };
    bench.Issue("glBindBuffer_", GLRecord().Put(kArrayBuffer).Put(name));
    // One untimed pass over the whole buffer with the flag false, so the timed ranges can all pass
    // true.
    record(0, kBytes, false);
    bench.Finish();

    auto ours = [&] {
        for (uint32_t at = 0; at < kBytes; at += kRange) {
            record(at, at + kRange, true);
            bench.worker.Flush();  // each range reaches the worker on its own, as draws would send them
        }
        bench.Finish();
    };
    auto baseline = [&] {
        bench.Issue(subData, {});
        bench.worker.FlushAndWait();
    };
    auto const seconds = BenchSupport::RunSideBySide(state, 1, ours, baseline);
    state.counters["time_ratio"] = seconds.Time();
    // An iteration moves 67.1 MB, so 4 iterations in 0.1 s of our time would show about 2684.
    state.counters["MB_per_s"] = seconds.ours > 0 ? (kBytes / 1e6) * state.iterations() / seconds.ours : 0;
    block->Release();
    bench.MakeCurrent(nullptr);  // before the context goes
}
BENCHMARK(BM_UploadThroughQueueVsBufferSubData)->UseRealTime()->Iterations(4);

void BM_WidenTwoThreadsVsMutex(benchmark::State& state) {
    constexpr int kRounds = 200000;
    GLStorageBlock* block = GLStoragePool::First(16);
    std::mutex lock;
    uint32_t first = 0xFFFFFFFF, end = 0;
    // Both threads call the same closure by reference, and the join before returning keeps it
    // alive for the second one. Starting and joining the thread costs both sides alike.
    auto twoThreads = [](auto widen) {
        std::thread other([&] {
            for (int i = 0; i < kRounds; ++i)
                widen(static_cast<uint32_t>(i & 1023), static_cast<uint32_t>(i & 1023) + 8);
        });
        for (int i = 0; i < kRounds; ++i)
            widen(static_cast<uint32_t>(i & 511), static_cast<uint32_t>(i & 511) + 4);
        other.join();
    };
    auto ours = [&] { twoThreads([&](uint32_t f, uint32_t e) { GLWidenPendingRange(block, f, e); }); };
    auto baseline = [&] {
        twoThreads([&](uint32_t f, uint32_t e) {
            // Held over both updates, so the pair changes as one. From these arguments it settles
            // at 0 and 1031 (1023 + 8), and later calls only confirm it.
            std::lock_guard<std::mutex> hold(lock);
            first = f < first ? f : first;
            end = e > end ? e : end;
        });
    };
    auto const seconds = BenchSupport::RunSideBySide(state, 1, ours, baseline);
    state.counters["time_ratio"] = seconds.Time();
    benchmark::DoNotOptimize(first + end);
    block->Release();
}
BENCHMARK(BM_WidenTwoThreadsVsMutex)->UseRealTime()->Iterations(5);

}  // namespace
