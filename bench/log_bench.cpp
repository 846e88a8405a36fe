// Log lines from 8 threads into one file, side by side in one run with two baselines writing the
// same lines from as many threads: fprintf and fflush under a mutex (each line handed to the kernel
// before the call returns, as the log does so that a line survives the process being killed the
// next moment), and plain buffered fprintf under a mutex (which loses what is still buffered at a
// kill). "of_flushed" and "of_buffered" are the log's lines per second as a share of each.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "SideBySide.h"
#include "System/Log/Log.h"

namespace {

constexpr int kThreads = 8;
constexpr int kLinesPerThread = 2000;

std::string& Folder() {
    static std::string folder = [] {
        char pattern[] = "/tmp/vexmoor-log-bench-XXXXXX";
        return std::string(mkdtemp(pattern));
    }();
    return folder;
}

// Every thread writes its lines; the round ends when all of them are done.
template <typename WriteLine>
void OnThreads(WriteLine&& writeLine) {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kLinesPerThread; ++i) writeLine(t, i);
        });
    for (auto& thread : threads) thread.join();
}

void BM_LogLinesFromThreads(benchmark::State& state) {
    Vexmoor::Log::SetChannelOption(0, Vexmoor::Log::kOptionFolder, Folder().c_str());
    const std::string flushedPath = Folder() + "/flushed.log";
    const std::string bufferedPath = Folder() + "/buffered.log";
    FILE* flushed = fopen(flushedPath.c_str(), "a");
    FILE* buffered = fopen(bufferedPath.c_str(), "a");
    std::mutex lock;
    auto ours = [&] {
        OnThreads([](int t, int i) {
            Vexmoor::Log::Printf(0, "bench.log", "thread %d line %d of the benchmark\n", t, i);
        });
    };
    auto withFlush = [&] {
        OnThreads([&](int t, int i) {
            std::lock_guard<std::mutex> guard(lock);
            fprintf(flushed, "thread %d line %d of the benchmark\n", t, i);
            fflush(flushed);
        });
    };
    auto bufferedOnly = [&] {
        OnThreads([&](int t, int i) {
            std::lock_guard<std::mutex> guard(lock);
            fprintf(buffered, "thread %d line %d of the benchmark\n", t, i);
        });
    };
    const BenchSupport::Seconds againstFlushed = BenchSupport::RunSideBySide(state, 1, ours, withFlush);
    // A second pass of the same number of rounds for the buffered baseline.
    double oursAgain = 0, bufferedSeconds = 0;
    for (int64_t i = 0; i < state.iterations(); ++i) {
        oursAgain += BenchSupport::TimeRound(1, ours);
        bufferedSeconds += BenchSupport::TimeRound(1, bufferedOnly);
    }
    fclose(flushed);
    fclose(buffered);
    Vexmoor::Log::CloseAllFiles(0);
    const double lines = double(state.iterations()) * kThreads * kLinesPerThread;
    state.counters["ours_lines_per_s"] = lines / againstFlushed.ours;
    state.counters["flushed_lines_per_s"] = lines / againstFlushed.baseline;
    state.counters["buffered_lines_per_s"] = lines / bufferedSeconds;
    state.counters["of_flushed"] = againstFlushed.Speed();
    state.counters["of_buffered"] = oursAgain > 0 ? bufferedSeconds / oursAgain : 0;
    // The files grow by every round; the next run starts empty.
    unlink(flushedPath.c_str());
    unlink(bufferedPath.c_str());
}
BENCHMARK(BM_LogLinesFromThreads)->Iterations(10)->UseRealTime();

}  // namespace
