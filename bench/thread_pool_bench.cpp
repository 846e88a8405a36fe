// Round trip of one task to a waiting pool thread and back (RunOnPool, then Join), side by side in
// one run with the same round trip on a mutex-and-condition queue served by one thread: post the
// task, wait on a condition until it has run. "ratio" is our round trips per second as a share of
// the baseline's. A pool thread that finished a task looks for the next one briefly before it
// sleeps (the baseline's thread sleeps at once), so back-to-back round trips find it awake;
// BM_ThreadPoolRoundTripAfterPause lets both threads fall asleep before each round trip (the pause
// is not timed), so that each one costs both sides their two wake-ups. A std::thread started and
// joined per task is printed beside them for scale.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "SideBySide.h"
#include "System/Thread/Thread.h"

namespace {

constexpr int kRoundTrips = 2000;

intptr_t Nothing(void*) {
    return 0;
}

// One thread serving a queue of tasks; Run hands one over and waits until it has run.
class OneThreadQueue {
public:
    OneThreadQueue() : thread_([this] { Serve(); }) {}
    ~OneThreadQueue() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            stop_ = true;
        }
        work_.notify_one();
        thread_.join();
    }
    void Run(void (*task)()) {
        std::unique_lock<std::mutex> hold(lock_);
        tasks_.push_back(task);
        work_.notify_one();
        done_.wait(hold, [&] { return tasks_.empty() && !running_; });
    }

private:
    void Serve() {
        std::unique_lock<std::mutex> hold(lock_);
        for (;;) {
            work_.wait(hold, [&] { return stop_ || !tasks_.empty(); });
            if (tasks_.empty()) return;
            void (*task)() = tasks_.front();
            tasks_.pop_front();
            running_ = true;
            hold.unlock();
            task();
            hold.lock();
            running_ = false;
            done_.notify_one();
        }
    }
    std::mutex lock_;
    std::condition_variable work_;
    std::condition_variable done_;
    std::deque<void (*)()> tasks_;
    bool running_ = false;
    bool stop_ = false;
    std::thread thread_;
};

void BM_ThreadPoolRoundTrip(benchmark::State& state) {
    Vexmoor::Thread::ThreadPool* pool = nullptr;
    Vexmoor::Thread::CreateThreadPool(&pool, 1, 0);
    OneThreadQueue queue;
    bool failed = false;
    auto ours = [&] {
        Vexmoor::Thread::ThreadRecord* task = nullptr;
        if (!Vexmoor::Thread::RunOnPool(pool, Nothing, nullptr, &task, 0, 0)) {
            failed = true;
            return;
        }
        Vexmoor::Thread::Join(task);
        Vexmoor::Thread::ReleaseThread(task);
    };
    auto baseline = [&] { queue.Run([] {}); };
    const BenchSupport::Seconds s = BenchSupport::RunSideBySide(state, kRoundTrips, ours, baseline);
    Vexmoor::Thread::DestroyThreadPool(pool);
    if (failed) {
        state.SkipWithError("no pool thread");
        return;
    }
    const double trips = double(state.iterations()) * kRoundTrips;
    state.counters["ours_per_s"] = trips / s.ours;
    state.counters["baseline_per_s"] = trips / s.baseline;
    state.counters["ratio"] = s.Speed();
}
BENCHMARK(BM_ThreadPoolRoundTrip)->Iterations(5)->UseRealTime();

void BM_ThreadPoolRoundTripAfterPause(benchmark::State& state) {
    Vexmoor::Thread::ThreadPool* pool = nullptr;
    Vexmoor::Thread::CreateThreadPool(&pool, 1, 0);
    OneThreadQueue queue;
    bool failed = false;
    constexpr int kPausedTrips = 200;
    double ours = 0, baseline = 0;
    const auto timed = [](auto&& roundTrip) {
        std::this_thread::sleep_for(std::chrono::microseconds(500));
        const auto start = std::chrono::steady_clock::now();
        roundTrip();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    for (auto _ : state) {
        for (int i = 0; i < kPausedTrips; ++i) {
            ours += timed([&] {
                Vexmoor::Thread::ThreadRecord* task = nullptr;
                if (!Vexmoor::Thread::RunOnPool(pool, Nothing, nullptr, &task, 0, 0)) {
                    failed = true;
                    return;
                }
                Vexmoor::Thread::Join(task);
                Vexmoor::Thread::ReleaseThread(task);
            });
            baseline += timed([&] { queue.Run([] {}); });
        }
    }
    Vexmoor::Thread::DestroyThreadPool(pool);
    if (failed) {
        state.SkipWithError("no pool thread");
        return;
    }
    const double trips = double(state.iterations()) * kPausedTrips;
    state.counters["ours_us"] = ours / trips * 1e6;
    state.counters["baseline_us"] = baseline / trips * 1e6;
    state.counters["ratio"] = ours > 0 ? baseline / ours : 0;
}
BENCHMARK(BM_ThreadPoolRoundTripAfterPause)->Iterations(3)->UseRealTime();

void BM_StdThreadPerTask(benchmark::State& state) {
    for (auto _ : state) std::thread([] {}).join();
}
BENCHMARK(BM_StdThreadPerTask)->UseRealTime();

}  // namespace
