// Jobs per second on the job controller against a plain std::thread pool (mutex, condition
// variable) with the same number of threads doing the same work, side by side in one run:
//   - chains: 4 chains of 64 trivial jobs, each job feeding the next (the pool's task queues the
//     next task itself);
//   - independent jobs: 256 trivial jobs of one job each, the owner waiting for all of them.
// The controller's owner either waits between Update calls (WaitForFinished, what an owner that
// does other work would do) or calls Update in a busy loop. Ratios are throughput of ours as a
// share of the baseline's.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "SideBySide.h"
#include "System/Jobs/JobController.h"

using namespace Vexmoor::Jobs;

namespace {

constexpr int kThreads = 4;
constexpr int kChainLength = 64;
constexpr int kIndependentJobs = 256;

class Value : public JobData {
public:
    explicit Value(int64_t v) : value(v) {}
    int64_t value;
};

class Increment : public Job {
public:
    explicit Increment(int32_t inputs) : Job(inputs) {}
    bool Run() override {
        auto* in = GetInputCount() > 0 ? static_cast<Value*>(GetInput(0)) : nullptr;
        SetOutput(RefPtr<JobData>(new Value(in ? in->value + 1 : 1)).get());
        return true;
    }
    int32_t GetType() const override { return MakeJobType('I', 'N', 'C', ' '); }
};

class PlainPool {
public:
    explicit PlainPool(int threads) {
        for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
    }
    ~PlainPool() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            stop_ = true;
        }
        wake_.notify_all();
        for (auto& t : threads_) t.join();
    }
    void Post(std::function<void()> task) {
        {
            std::lock_guard<std::mutex> hold(lock_);
            tasks_.push_back(std::move(task));
        }
        wake_.notify_one();
    }

private:
    void Work() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock<std::mutex> hold(lock_);
                wake_.wait(hold, [this] { return stop_ || !tasks_.empty(); });
                if (stop_ && tasks_.empty()) return;
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
        }
    }
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

// Counts tasks down and wakes the owner at zero.
class Countdown {
public:
    void Reset(int count) { remaining_ = count; }
    void Done() {
        std::lock_guard<std::mutex> hold(lock_);
        if (--remaining_ == 0) wake_.notify_one();
    }
    void Wait() {
        std::unique_lock<std::mutex> hold(lock_);
        wake_.wait(hold, [&] { return remaining_ == 0; });
    }

private:
    std::mutex lock_;
    std::condition_variable wake_;
    int remaining_ = 0;
};

enum class Owner { kWaits, kSpins };

void Drive(JobController& controller, Owner owner) {
    while (controller.Update()) {
        if (owner == Owner::kWaits) controller.WaitForFinished(10);
    }
}

// Ours: four graphs of kChainLength jobs; baseline: each task posting the next one of its chain.
void RunChains(benchmark::State& state, Owner owner) {
    JobController controller;
    controller.AddWorkerPool(kThreads);
    PlainPool pool(kThreads);
    Countdown done;
    std::vector<int64_t> results(kThreads, 0);
    std::function<void(int, int, int64_t)> step = [&](int chain, int index, int64_t value) {
        if (index == kChainLength) {
            results[static_cast<size_t>(chain)] = value;
            done.Done();
            return;
        }
        pool.Post([&step, chain, index, value] { step(chain, index + 1, value + 1); });
    };

    auto ours = [&] {
        std::vector<std::unique_ptr<JobGraph>> graphs;
        for (int c = 0; c < kThreads; ++c) {
            auto graph = JobGraph::Create();
            for (int j = 0; j < kChainLength; ++j) graph->AddJob(new Increment(j == 0 ? 0 : 1));
            for (int j = 0; j + 1 < kChainLength; ++j) graph->Connect(j, j + 1, 0);
            controller.Submit(graph.get());
            graphs.push_back(std::move(graph));
        }
        Drive(controller, owner);
        benchmark::DoNotOptimize(graphs.back()->GetJob(kChainLength - 1)->GetOutput());
    };
    auto baseline = [&] {
        done.Reset(kThreads);
        for (int c = 0; c < kThreads; ++c) step(c, 0, 0);
        done.Wait();
        benchmark::DoNotOptimize(results.data());
    };
    const BenchSupport::Seconds s = BenchSupport::RunSideBySide(state, 1, ours, baseline);
    const double jobs = double(state.iterations()) * kThreads * kChainLength;
    state.counters["ours_jobs_per_s"] = jobs / s.ours;
    state.counters["baseline_jobs_per_s"] = jobs / s.baseline;
    state.counters["ratio"] = s.Speed();
}

// Ours: kIndependentJobs graphs of one job; baseline: as many tasks posted at once.
void RunIndependent(benchmark::State& state, Owner owner) {
    JobController controller;
    controller.AddWorkerPool(kThreads);
    PlainPool pool(kThreads);
    Countdown done;
    std::vector<int64_t> results(kIndependentJobs, 0);

    auto ours = [&] {
        std::vector<std::unique_ptr<JobGraph>> graphs;
        for (int j = 0; j < kIndependentJobs; ++j) {
            auto graph = JobGraph::Create();
            graph->AddJob(new Increment(0));
            controller.Submit(graph.get());
            graphs.push_back(std::move(graph));
        }
        Drive(controller, owner);
        benchmark::DoNotOptimize(graphs.back()->GetJob(0)->GetOutput());
    };
    auto baseline = [&] {
        done.Reset(kIndependentJobs);
        for (int j = 0; j < kIndependentJobs; ++j) {
            pool.Post([&, j] {
                results[static_cast<size_t>(j)] = j + 1;
                done.Done();
            });
        }
        done.Wait();
        benchmark::DoNotOptimize(results.data());
    };
    const BenchSupport::Seconds s = BenchSupport::RunSideBySide(state, 1, ours, baseline);
    const double jobs = double(state.iterations()) * kIndependentJobs;
    state.counters["ours_jobs_per_s"] = jobs / s.ours;
    state.counters["baseline_jobs_per_s"] = jobs / s.baseline;
    state.counters["ratio"] = s.Speed();
}

void BM_JobChainsOwnerWaits(benchmark::State& state) {
    RunChains(state, Owner::kWaits);
}
void BM_JobChainsOwnerSpins(benchmark::State& state) {
    RunChains(state, Owner::kSpins);
}
void BM_IndependentJobsOwnerWaits(benchmark::State& state) {
    RunIndependent(state, Owner::kWaits);
}
void BM_IndependentJobsOwnerSpins(benchmark::State& state) {
    RunIndependent(state, Owner::kSpins);
}

}  // namespace

BENCHMARK(BM_JobChainsOwnerWaits)->UseRealTime();
BENCHMARK(BM_JobChainsOwnerSpins)->UseRealTime();
BENCHMARK(BM_IndependentJobsOwnerWaits)->UseRealTime();
BENCHMARK(BM_IndependentJobsOwnerSpins)->UseRealTime();
