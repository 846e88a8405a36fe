// Times the system's operation and its baseline in alternating rounds inside
// each benchmark iteration, so that both see the same caches and the same load
// of a shared machine. Run with --benchmark_repetitions=3 for medians.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>

namespace BenchSupport {

struct Seconds {
    double ours = 0;
    double baseline = 0;
    // Throughput of ours as a share of the baseline's (goals "at least x of").
    double Speed() const { return ours > 0 ? baseline / ours : 0; }
    // Time of ours as a multiple of the baseline's (goals "within x of").
    double Time() const { return baseline > 0 ? ours / baseline : 0; }
};

template <typename Fn>
double TimeRound(int calls, Fn& fn) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Each iteration: `calls` of ours, then `calls` of the baseline (swapped
// every other iteration, so neither always runs on the other's warm caches).
template <typename Ours, typename Baseline>
Seconds RunSideBySide(benchmark::State& state, int calls, Ours&& ours, Baseline&& baseline) {
    Seconds total;
    bool oursFirst = true;
    for (auto _ : state) {
        if (oursFirst) {
            total.ours += TimeRound(calls, ours);
            total.baseline += TimeRound(calls, baseline);
        } else {
            total.baseline += TimeRound(calls, baseline);
            total.ours += TimeRound(calls, ours);
        }
        oursFirst = !oursFirst;
    }
    return total;
}

}  // namespace BenchSupport
