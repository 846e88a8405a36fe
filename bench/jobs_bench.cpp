// Jobs per second through chains of trivial jobs on the job controller, against the same chains on
// a plain std::thread pool (mutex, condition variable, each task queueing the next).
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "System/Jobs/JobController.h"

using namespace Vexmoor::Jobs;

namespace {

constexpr int kThreads = 4;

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

void BM_JobControllerChains(benchmark::State& state) {
    const int length = static_cast<int>(state.range(0));
    const int chains = kThreads;
    JobController controller;
    controller.AddWorkerPool(kThreads);
    for (auto _ : state) {
        std::vector<std::unique_ptr<JobGraph>> graphs;
        for (int c = 0; c < chains; ++c) {
            auto graph = JobGraph::Create();
            for (int j = 0; j < length; ++j) graph->AddJob(new Increment(j == 0 ? 0 : 1));
            for (int j = 0; j + 1 < length; ++j) graph->Connect(j, j + 1, 0);
            controller.Submit(graph.get());
            graphs.push_back(std::move(graph));
        }
        while (controller.Update()) {
        }
        benchmark::DoNotOptimize(graphs.back()->GetJob(length - 1)->GetOutput());
    }
    state.SetItemsProcessed(state.iterations() * length * chains);
}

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

void BM_PlainThreadPoolChains(benchmark::State& state) {
    const int length = static_cast<int>(state.range(0));
    const int chains = kThreads;
    PlainPool pool(kThreads);
    std::mutex doneLock;
    std::condition_variable doneWake;
    for (auto _ : state) {
        int remaining = chains;
        std::vector<int64_t> results(chains, 0);
        std::function<void(int, int, int64_t)> step = [&](int chain, int index, int64_t value) {
            if (index == length) {
                results[static_cast<size_t>(chain)] = value;
                std::lock_guard<std::mutex> hold(doneLock);
                if (--remaining == 0) doneWake.notify_one();
                return;
            }
            pool.Post([&step, chain, index, value] { step(chain, index + 1, value + 1); });
        };
        for (int c = 0; c < chains; ++c) step(c, 0, 0);
        std::unique_lock<std::mutex> hold(doneLock);
        doneWake.wait(hold, [&] { return remaining == 0; });
        benchmark::DoNotOptimize(results.data());
    }
    state.SetItemsProcessed(state.iterations() * length * chains);
}

}  // namespace

BENCHMARK(BM_JobControllerChains)->Arg(64)->UseRealTime();
BENCHMARK(BM_PlainThreadPoolChains)->Arg(64)->UseRealTime();
