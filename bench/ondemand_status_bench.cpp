// The on-demand updater's status under load: ten pollers read the status of a "patch on demand"
// update (GetStatus written to JSON text, as a GET reply carries it) while its components report
// progress and download rates at 1 kHz, against the same pollers reading an idle update's status.
// "p99_ratio" is the busy p99 latency over the idle one (goal: close to 1; the reports must not
// hold the pollers up). The HTTP server's own share is measured by agent_http_bench.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "Agent/Products/Product.h"
#include "Agent/Updating/OnDemandUpdater.h"
#include "Agent/Updating/OnDemandUpdaterImpl.h"

namespace {

using Clock = std::chrono::steady_clock;

Vexmoor::Jobs::RefPtr<Agent::OnDemandUpdater> MakeUpdater() {
    Vexmoor::Jobs::RefPtr<Agent::Product> product(new Agent::Product("bench1"));
    Json::Element record;
    Json::Parse(R"({"product": "tvx", "update_method": "patch on demand"})", record);
    product->Read(record.AsObject(), true);
    return Vexmoor::Jobs::RefPtr<Agent::OnDemandUpdater>(
        new Agent::OnDemandUpdater(product.get(), nullptr, Agent::OnDemandEnvironment()));
}

// Ten pollers for the duration; the 99th percentile of their call latencies in microseconds.
double PollP99(Agent::OnDemandUpdater& updater, std::chrono::milliseconds duration) {
    constexpr int kPollers = 10;
    std::vector<std::vector<double>> latencies(kPollers);
    std::vector<std::thread> pollers;
    const Clock::time_point end = Clock::now() + duration;
    for (int i = 0; i < kPollers; ++i) {
        pollers.emplace_back([&, i] {
            while (Clock::now() < end) {
                const Clock::time_point start = Clock::now();
                Json::Object reply;
                updater.GetStatus(reply);
                benchmark::DoNotOptimize(Json::Write(Json::Element(std::move(reply))));
                latencies[i].push_back(
                    std::chrono::duration<double, std::micro>(Clock::now() - start).count());
            }
        });
    }
    for (std::thread& poller : pollers) poller.join();
    std::vector<double> all;
    for (const auto& one : latencies) all.insert(all.end(), one.begin(), one.end());
    if (all.empty()) return 0;
    const size_t at = std::min(all.size() - 1, size_t(double(all.size()) * 0.99));
    std::nth_element(all.begin(), all.begin() + std::ptrdiff_t(at), all.end());
    return all[at];
}

void BM_StatusWhileComponentsReport(benchmark::State& state) {
    Vexmoor::Jobs::RefPtr<Agent::OnDemandUpdater> busy = MakeUpdater();
    Vexmoor::Jobs::RefPtr<Agent::OnDemandUpdater> idle = MakeUpdater();
    Agent::OnDemandUpdater::Impl& impl = busy->GetImpl();
    impl.OnInitialized(3, {1000000, 2000000, 7000000}, 100000);
    impl.OnInitialized(4, {5000, 0, 5000}, 500);
    std::atomic<bool> reporting{true};
    std::thread reporter([&] {
        int64_t amount = 0;
        Clock::time_point next = Clock::now();
        while (reporting.load()) {
            impl.OnProgress(3, 0, amount += 100);
            impl.OnDownloadRate(int32_t(amount & 0xffff));
            impl.OnProgress(4, 0, amount / 200);
            next += std::chrono::milliseconds(1);
            std::this_thread::sleep_until(next);
        }
    });
    double busyP99 = 0, idleP99 = 0;
    for (auto _ : state) {
        busyP99 += PollP99(*busy, std::chrono::milliseconds(500));
        idleP99 += PollP99(*idle, std::chrono::milliseconds(500));
    }
    reporting = false;
    reporter.join();
    state.counters["busy_p99_us"] = busyP99 / double(state.iterations());
    state.counters["idle_p99_us"] = idleP99 / double(state.iterations());
    state.counters["p99_ratio"] = idleP99 > 0 ? busyP99 / idleP99 : 0;
}

BENCHMARK(BM_StatusWhileComponentsReport)->Iterations(4)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
