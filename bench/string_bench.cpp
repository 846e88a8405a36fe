// The core formatter (with its "%I64" rewriting) and bounded copy against
// snprintf on the same formats and arguments, in the same run. At exit prints
// ours/snprintf throughput per case (calls per second).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>

#include "System/String/String.h"

namespace {

struct Ratios {
    std::map<std::string, double> ours, base;
    ~Ratios() {
        for (const auto& [name, rate] : ours) {
            auto it = base.find(name);
            if (it != base.end() && it->second > 0)
                std::printf("%-12s ours/snprintf = %.2f\n", name.c_str(), rate / it->second);
        }
    }
} gRatios;

template <typename Fn>
void Run(benchmark::State& state, std::map<std::string, double>& into, const char* name, Fn&& fn) {
    char buffer[256];
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        fn(buffer);
        benchmark::DoNotOptimize(buffer);
        benchmark::ClobberMemory();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (seconds > 0) into[name] = double(state.iterations()) / seconds;
}

// A log-line shaped format.
void BM_LogLine_Ours(benchmark::State& state) {
    Run(state, gRatios.ours, "logline", [](char* b) {
        Vexmoor::String::Printf(b, 256, "%s: read %d bytes at %lld of \"%s\"", "SFileReadFile", 4096,
                                1234567890123LL, "Data/base.pkv");
    });
}
void BM_LogLine_Snprintf(benchmark::State& state) {
    Run(state, gRatios.base, "logline", [](char* b) {
        std::snprintf(b, 256, "%s: read %d bytes at %lld of \"%s\"", "SFileReadFile", 4096, 1234567890123LL,
                      "Data/base.pkv");
    });
}

// A format with the Windows prefix: ours rewrites it, the baseline is given "%lld" directly.
void BM_I64_Ours(benchmark::State& state) {
    Run(state, gRatios.ours, "i64", [](char* b) {
        Vexmoor::String::Printf(b, 256, "%I64d/%I64u", -5000000000LL, 18000000000000000000ULL);
    });
}
void BM_I64_Snprintf(benchmark::State& state) {
    Run(state, gRatios.base, "i64",
        [](char* b) { std::snprintf(b, 256, "%lld/%llu", -5000000000LL, 18000000000000000000ULL); });
}

// Bounded copy of a path against snprintf("%s"); the source is hidden from
// the optimiser so that neither call folds into a copy of a known length.
const char* Path() {
    static const char* path = "/home/user/Games/Tharvex II/Data/enUS/locale-enUS.pkv";
    const char* p = path;
    benchmark::DoNotOptimize(p);
    return p;
}
void BM_Copy_Ours(benchmark::State& state) {
    Run(state, gRatios.ours, "copy", [](char* b) { Vexmoor::String::Copy(b, Path(), 256); });
}
void BM_Copy_Snprintf(benchmark::State& state) {
    Run(state, gRatios.base, "copy", [](char* b) { std::snprintf(b, 256, "%s", Path()); });
}

BENCHMARK(BM_LogLine_Ours);
BENCHMARK(BM_LogLine_Snprintf);
BENCHMARK(BM_I64_Ours);
BENCHMARK(BM_I64_Snprintf);
BENCHMARK(BM_Copy_Ours);
BENCHMARK(BM_Copy_Snprintf);

}  // namespace
