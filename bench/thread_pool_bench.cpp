// Hand-off latency of a task to a pool thread and back, against starting a std::thread per task.
#include <benchmark/benchmark.h>

#include <thread>

#include "System/Thread/Thread.h"

namespace {

intptr_t Nothing(void*) {
    return 0;
}

void BM_ThreadPoolHandOff(benchmark::State& state) {
    Vexmoor::Thread::ThreadPool* pool = nullptr;
    Vexmoor::Thread::CreateThreadPool(&pool, 1, 0);
    for (auto _ : state) {
        Vexmoor::Thread::ThreadRecord* task = nullptr;
        if (!Vexmoor::Thread::RunOnPool(pool, Nothing, nullptr, &task, 0, 0)) {
            state.SkipWithError("no pool thread");
            break;
        }
        Vexmoor::Thread::Join(task);
        Vexmoor::Thread::ReleaseThread(task);
    }
    Vexmoor::Thread::DestroyThreadPool(pool);
}
BENCHMARK(BM_ThreadPoolHandOff)->UseRealTime();

void BM_BaselineStdThread(benchmark::State& state) {
    for (auto _ : state) std::thread([] {}).join();
}
BENCHMARK(BM_BaselineStdThread)->UseRealTime();

}  // namespace
