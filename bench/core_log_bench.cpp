// Lines per second of a Core log (flags 0 and flush-each-write 0x4, 1 and 8 threads) against
// fprintf, and fprintf with fflush, to files in the same folder, in the same run; at exit prints
// each log figure as a share of its stdio baseline.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "Core/Runtime/Log/CLog.h"

namespace {

constexpr int kLines = 20000;
const char kText[] = "A line of an ordinary length, as the game writes them: 12345 67890";

const std::string& Folder() {
    // Kept to the very end: the report at exit removes it.
    static const std::string* folder = [] {
        char pattern[] = "/tmp/log-bench-XXXXXX";
        auto* made = new std::string(std::string(mkdtemp(pattern)) + "/");
        ReportSetFolderOverride(made->c_str());
        return made;
    }();
    return *folder;
}

std::map<std::string, double> g_seconds;
struct Report {
    ~Report() {
        for (const char* flush : {"0", "4"})
            for (const char* threads : {"1", "8"}) {
                const std::string key = std::string(flush) + "/" + threads;
                if (g_seconds.count("log " + key) && g_seconds.count("stdio " + key))
                    std::printf("CLog / fprintf%s speed, %s thread(s) = %.2f\n",
                                *flush == '4' ? "+fflush" : "", threads,
                                g_seconds["stdio " + key] / g_seconds["log " + key]);
            }
        (void)!system(("rm -rf '" + Folder() + "'").c_str());
    }
} g_report;

// range(0): 0 the log, 1 stdio; range(1): flags; range(2): threads.
void BM_Lines(benchmark::State& state) {
    const bool log = state.range(0) == 0;
    const uint32_t flags = uint32_t(state.range(1));
    const int threads = int(state.range(2));
    const std::string key =
        std::string(log ? "log " : "stdio ") + std::to_string(flags) + "/" + std::to_string(threads);
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (log) {
            CLog channel("bench.txt", LogFlags::kFile | flags);
            std::vector<std::thread> workers;
            for (int t = 0; t < threads; ++t)
                workers.emplace_back([&] {
                    for (int i = 0; i < kLines / threads; ++i) channel.Write(kText);
                });
            for (auto& worker : workers) worker.join();
        } else {
            FILE* file = std::fopen((Folder() + "stdio.txt").c_str(), "w");
            std::vector<std::thread> workers;
            for (int t = 0; t < threads; ++t)
                workers.emplace_back([&] {
                    for (int i = 0; i < kLines / threads; ++i) {
                        std::fprintf(file, "%s\r\n", kText);
                        if (flags & LogFlags::kFlushEachWrite) std::fflush(file);
                    }
                });
            for (auto& worker : workers) worker.join();
            std::fclose(file);
        }
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    g_seconds[key] = total / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_Lines)
    ->Setup([](const benchmark::State&) { Folder(); })
    ->ArgsProduct({{0, 1}, {0, 4}, {1, 8}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
