// Log lines per second from 8 threads into one file, against fprintf under a mutex, and against
// fprintf and fflush under a mutex: the log hands every line to the kernel before the call returns
// (so that it survives the process being killed), which the buffering baseline does not.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "System/Log/Log.h"

namespace {

std::string& Folder() {
    static std::string folder = [] {
        char pattern[] = "/tmp/vexmoor-log-bench-XXXXXX";
        return std::string(mkdtemp(pattern));
    }();
    return folder;
}

void BM_LogPrintf(benchmark::State& state) {
    if (state.thread_index() == 0)
        Vexmoor::Log::SetChannelOption(0, Vexmoor::Log::kOptionFolder, Folder().c_str());
    for (auto _ : state) Vexmoor::Log::Printf(0, "bench.log", "thread %d line %d of the benchmark\n", 1, 2);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogPrintf)->Threads(8)->UseRealTime();

void BM_BaselineFprintfUnderMutex(benchmark::State& state) {
    static std::mutex lock;
    static FILE* file = fopen((Folder() + "/baseline.log").c_str(), "a");
    for (auto _ : state) {
        std::lock_guard<std::mutex> guard(lock);
        fprintf(file, "thread %d line %d of the benchmark\n", 1, 2);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BaselineFprintfUnderMutex)->Threads(8)->UseRealTime();

void BM_BaselineFprintfFlushUnderMutex(benchmark::State& state) {
    static std::mutex lock;
    static FILE* file = fopen((Folder() + "/flushed.log").c_str(), "a");
    for (auto _ : state) {
        std::lock_guard<std::mutex> guard(lock);
        fprintf(file, "thread %d line %d of the benchmark\n", 1, 2);
        fflush(file);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BaselineFprintfFlushUnderMutex)->Threads(8)->UseRealTime();

}  // namespace
