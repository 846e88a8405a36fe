// The GL command queue against its baselines: a stream of typical commands recorded, handed to
// the worker and executed through no-op cells, against calling the same cells directly and
// against copying the same bytes; a synchronous round trip against a bare mutex/condition
// ping-pong between two threads.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "GameStub/GLCommands/GLCommand.h"

namespace {

// Measures what the queue itself costs, with entry points that do almost nothing. The global
// commands register themselves in one shared registry and are pointed at the no-op cells before
// main; each queue benchmark then starts its own worker over that registry. WriteGroup lays out
// four records by hand, and Sync sends them off and blocks until they have run. The direct-call
// and memcpy benchmarks use the same call counts and byte counts, so their figures can be set
// beside the queued stream's.
GLCommandRegistry& Registry() {
    static GLCommandRegistry r;
    return r;
}

struct glcEnable {};
struct glcUniform4fv {};
struct glcDrawArrays {};
struct glcTexSubImage2D {};
struct glcFinish {};
using EnableCmd = GLCommand1<glcEnable, unsigned int, void, GLCommandModeAsynchronous>;
using Uniform4fvCmd =
    GLCommand3<glcUniform4fv, int, int, GLVariableArray<float const, true>, void, GLCommandModeAsynchronous>;
using DrawArraysCmd = GLCommand3<glcDrawArrays, unsigned int, int, int, void, GLCommandModeAsynchronous>;
using TexSubImageCmd =
    GLCommand9<glcTexSubImage2D, unsigned int, int, int, int, int, int, unsigned int, unsigned int,
               GLVariableArray<void const, false>, void, GLCommandModeAsynchronous>;
using FinishCmd = GLCommand0<glcFinish, void, GLCommandModeSynchronous>;

// Globals in one file are initialised in order, so these commands exist before gBind sets their
// implementations. The registry is a function-local static, built when the first of them asks for
// it.
EnableCmd gEnable(Registry(), "glEnable");
Uniform4fvCmd gUniform(Registry(), "glUniform4fv");
DrawArraysCmd gDraw(Registry(), "glDrawArrays");
TexSubImageCmd gTex(Registry(), "glTexSubImage2D");
FinishCmd gFinish(Registry(), "glFinish");

// DoNotOptimize makes each argument count as used, so the compiler cannot drop the work of passing
// it.
void Enable(void*, unsigned int c) {
    benchmark::DoNotOptimize(c);
}
void Uniform(void*, int l, int n, float const* v) {
    benchmark::DoNotOptimize(l + n);
    benchmark::DoNotOptimize(v);
}
void Draw(void*, unsigned int m, int f, int c) {
    benchmark::DoNotOptimize(m + f + c);
}
void Tex(void*, unsigned, int, int, int, int, int, unsigned, unsigned, void const* p) {
    benchmark::DoNotOptimize(p);
}
void Finish(void*) {}

// Implementations point at these cells and not at the functions, so each call loads its target
// through one more pointer. The order must match the indices used in Bind.
void* gCells[] = {reinterpret_cast<void*>(&Enable), reinterpret_cast<void*>(&Uniform),
                  reinterpret_cast<void*>(&Draw), reinterpret_cast<void*>(&Tex),
                  reinterpret_cast<void*>(&Finish)};

struct Bind {
    Bind() {
        gEnable.implementation = &gCells[0];
        gUniform.implementation = &gCells[1];
        gDraw.implementation = &gCells[2];
        gTex.implementation = &gCells[3];
        gFinish.implementation = &gCells[4];
    }
} gBind;

float const kUniforms[16] = {};
uint8_t const kPixels[64 * 64 * 4] = {};

// Copies with memcpy because fields are packed without padding: the pointer in the uniform record
// starts at byte 12, which is not a multiple of 8. Returns the position of the next field.
template <class T>
uint8_t* Put(uint8_t* p, T v) {
    std::memcpy(p, &v, sizeof v);
    return p + sizeof v;
}

// One group of four records; returns its bytes.
uint32_t WriteGroup(GLWorker& w) {
    uint8_t* p = w.Reserve(8);
    p = Put<uint32_t>(p, static_cast<uint32_t>(gEnable.index));
    Put<uint32_t>(p, 0x0B71);
    // Index 4, two ints 8, pointer 8, byte count 4 and 64 bytes of data make 88. The data travels
    // inside the record, after a null pointer and its size.
    p = w.Reserve(4 + 20 + 64);
    p = Put<uint32_t>(p, static_cast<uint32_t>(gUniform.index));
    p = Put<int>(Put<int>(p, 3), 4);
    p = Put<void*>(p, nullptr);
    p = Put<uint32_t>(p, 64);
    std::memcpy(p, kUniforms, 64);
    p = w.Reserve(16);
    p = Put<uint32_t>(p, static_cast<uint32_t>(gDraw.index));
    p = Put<int>(Put<int>(Put<uint32_t>(p, 4), 0), 36);
    // Index 4, eight words 32, pointer 8 and byte count 4 make 48. The 16,384 pixel bytes are not
    // copied, so kPixels must outlive the record; it is static.
    p = w.Reserve(48);
    p = Put<uint32_t>(p, static_cast<uint32_t>(gTex.index));
    for (int i = 0; i < 8; ++i) p = Put<uint32_t>(p, 64);
    p = Put<void const*>(p, kPixels);
    Put<uint32_t>(p, sizeof kPixels);
    // 160 bytes, the figure BM_Memcpy uses for its buffers; a change to any record has to be made
    // in both places.
    return 8 + 88 + 16 + 48;
}

// Ends the stream with a synchronous command and waits, so all records queued before it have run
// on return.
void Sync(GLWorker& w) {
    uint8_t* p = w.Reserve(4);
    Put<uint32_t>(p, static_cast<uint32_t>(gFinish.index));
    w.FlushAndWait();
}

void BM_QueuedStream(benchmark::State& state) {
    GLWorker w(Registry());
    w.Start();
    uint64_t bytes = 0;
    for (auto _ : state) {
        // 1,000 groups are 4,000 commands and 160,000 bytes; the closing glFinish record is left
        // out of both figures.
        for (int i = 0; i < 1000; ++i) bytes += WriteGroup(w);
        Sync(w);
    }
    w.Shutdown();
    state.SetItemsProcessed(state.iterations() * 4000);
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_QueuedStream)->UseRealTime();

void BM_DirectCalls(benchmark::State& state) {
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            // Loads the pointer from the cell on each call, so the direct side pays for the same
            // indirection.
            reinterpret_cast<decltype(&Enable)> (*gEnable.implementation)(nullptr, 0x0B71);
            reinterpret_cast<decltype(&Uniform)> (*gUniform.implementation)(nullptr, 3, 4, kUniforms);
            reinterpret_cast<decltype(&Draw)> (*gDraw.implementation)(nullptr, 4, 0, 36);
            reinterpret_cast<decltype(&Tex)> (*gTex.implementation)(nullptr, 64, 64, 64, 64, 64, 64, 64, 64,
                                                                    kPixels);
        }
    }
    state.SetItemsProcessed(state.iterations() * 4000);
}
BENCHMARK(BM_DirectCalls);

void BM_Memcpy(benchmark::State& state) {
    static uint8_t src[160 * 1000], dst[160 * 1000];
    for (auto _ : state) {
        // Together with the calls after the copy, this makes the compiler treat both arrays as
        // used, so the repeated memcpy is not removed.
        benchmark::DoNotOptimize(src);
        std::memcpy(dst, src, sizeof src);
        benchmark::DoNotOptimize(dst);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 4000);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(sizeof src));
}
BENCHMARK(BM_Memcpy);

void BM_SyncRoundTrip(benchmark::State& state) {
    GLWorker w(Registry());
    w.Start();
    for (auto _ : state) Sync(w);
    w.Shutdown();
}
BENCHMARK(BM_SyncRoundTrip)->UseRealTime();

void BM_PingPong(benchmark::State& state) {
    std::mutex m;
    std::condition_variable cv;
    // The two counters are equal when no request is open; the peer answers by making them equal
    // again.
    uint64_t asked = 0, answered = 0;
    bool stop = false;
    std::thread peer([&] {
        std::unique_lock<std::mutex> lock(m);
        for (;;) {
            // Testing the condition before sleeping means a request made before the peer first
            // waits is not lost, and spurious wake-ups do no harm.
            cv.wait(lock, [&] { return stop || asked != answered; });
            if (stop) return;
            answered = asked;
            cv.notify_all();
        }
    });
    for (auto _ : state) {
        std::unique_lock<std::mutex> lock(m);
        ++asked;
        cv.notify_all();
        // The wait releases the mutex, which is what lets the peer take it and answer.
        cv.wait(lock, [&] { return answered == asked; });
    }
    {
        std::lock_guard<std::mutex> lock(m);
        // Set under the mutex so that the peer cannot miss it between testing its condition and
        // going to sleep. The join must follow, as destroying a joinable std::thread ends the
        // program.
        stop = true;
    }
    cv.notify_all();
    peer.join();
}
BENCHMARK(BM_PingPong)->UseRealTime();

}  // namespace
