// PathNormalize against std::filesystem::path::lexically_normal on 100,000 generated paths, in the
// same run; at exit prints the Core's speed as a share of the standard library's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "Core/Basics/Path/CPath.h"

namespace {

// Times two ways of normalizing one shared list of generated paths. The list is built on the first
// call, from a fixed seed, and kept, so both sides work on the same text. BM_Normalize picks the
// side by its argument and adds its time to that side's total, and g_report divides the totals
// when the program exits.
const std::vector<std::string>& Paths() {
    static const std::vector<std::string> paths = [] {
        std::mt19937 random(4);
        const char* parts[] = {"Data", "..", ".", "", "Interface", "save.txt", "a", "Maps", "x.y.z"};
        std::vector<std::string> list;
        for (int i = 0; i < 100000; ++i) {
            std::string path = random() % 4 == 0 ? "/" : "";
            const int count = 1 + int(random() % 10);
            // One to ten parts, about two thirds of them closed by a forward slash. The longest
            // possible path is 114 characters: a leading slash, ten times "Interface" with its
            // separator, then "file99999.dat".
            for (int k = 0; k < count; ++k)
                path += std::string(parts[random() % 9]) + (random() % 3 ? "/" : "\\");
            path += "file" + std::to_string(i) + ".dat";
            list.push_back(path);
        }
        return list;
    }();
    return paths;
}

double g_core = 0, g_standard = 0;
struct Report {
    ~Report() {
        // Time is divided the other way round to give speed: 2 s for the standard library and 1 s
        // for the Core print 2.00.
        if (g_core > 0) std::printf("PathNormalize / lexically_normal speed = %.2f\n", g_standard / g_core);
    }
} g_report;

void BM_Normalize(benchmark::State& state) {
    const bool core = state.range(0) == 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (const std::string& text : Paths()) {
            if (core) {
                // Each round starts from a new copy of the text, as the list must stay unchanged
                // for later rounds. This copy is part of the measured time.
                CStringN<kPathMaxLength + 1> path(TextRange::Of(text.data(), text.size()));
                PathParseInfo info{int32_t(path.Length()), -1, -1, -1};
                PathNormalize(&info, path);
                benchmark::DoNotOptimize(path.Text());
            } else {
                // The standard form knows only '/': the back slashes are turned first, as ours does.
                std::string slashed = text;
                for (char& c : slashed)
                    if (c == '\\') c = '/';
                benchmark::DoNotOptimize(std::filesystem::path(slashed).lexically_normal());
            }
        }
        (core ? g_core : g_standard) +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
}
BENCHMARK(BM_Normalize)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

}  // namespace
