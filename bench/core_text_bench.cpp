// The game Core's text code against the standard library, in the same run: 100,000 one-character
// appends and short Printfs against std::string; patterns of 2 to 300 bytes in 1 MiB of text, case
// on and off, against memmem and std::boyer_moore_horspool_searcher; TextHash in GB/s; text-table
// insert and find at 1k, 100k and 1M keys against std::unordered_map. At exit prints the ratios
// (the Core's speed as a share of the peer's).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "Core/Basics/Hash/TextHash.h"
#include "Core/Basics/Hash/TextTable.h"
#include "Core/Basics/Text/CString.h"
#include "Core/Basics/Text/TextSearch.h"

namespace {

// Runs the Core's text routines and their peers on equal work and reports how their times compare.
// Each benchmark measures a piece of work with Time and files the seconds through Record under a
// case name, on the Core's side or the peer's. The two sides run as separate benchmark arguments,
// so the shared name is what brings them together in g_ratios. Its destructor prints the results
// at exit, after the benchmarks are done. TextHash has no peer here and goes into a separate map
// of rates.
struct Ratios {
    std::map<std::string, std::pair<double, double>> seconds;  // case -> (core, peer)
    std::map<std::string, double> rates;
    ~Ratios() {
        // A case needs time on both sides to be printed, so a filter that runs just one side
        // leaves its line out. Peer time over Core time is the Core's relative speed: 3 ms against
        // 2 ms prints 1.50.
        for (const auto& [name, pair] : seconds)
            if (pair.first > 0 && pair.second > 0)
                std::printf("%-28s core/peer speed = %.2f\n", name.c_str(), pair.second / pair.first);
        for (const auto& [name, rate] : rates) std::printf("%-28s %.2f GB/s\n", name.c_str(), rate);
    }
} g_ratios;

// Runs the work once, on the calling thread. The std::function is built before the clock starts,
// so only the call through it is measured.
double Time(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Record(const std::string& name, bool core, double seconds) {
    // The first use of a name creates the pair with both sums at zero; later calls add to it.
    auto& pair = g_ratios.seconds[name];
    (core ? pair.first : pair.second) += seconds;
}

void BM_Appends(benchmark::State& state) {
    const bool core = state.range(0) == 0;
    for (auto _ : state) {
        Record("100k appends", core, Time([core] {
                   if (core) {
                       CString text;
                       // One call for each character, so the cost of growing the string and of the
                       // call itself dominates, not the copying.
                       for (int i = 0; i < 100000; ++i) text.Append(TextRange::Of("x", 1));
                       benchmark::DoNotOptimize(text.Text());
                   } else {
                       std::string text;
                       for (int i = 0; i < 100000; ++i) text.append("x", 1);
                       benchmark::DoNotOptimize(text.data());
                   }
               }));
    }
}
BENCHMARK(BM_Appends)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

void BM_Printf(benchmark::State& state) {
    const bool core = state.range(0) == 0;
    for (auto _ : state) {
        Record("100k short printf", core, Time([core] {
                   for (int i = 0; i < 100000; ++i) {
                       if (core) {
                           CStringN<64> text;
                           // The Core formats straight into its string, while the peer formats
                           // into a stack buffer and then builds a std::string from it. The
                           // longest result, "item 99999", has 10 characters and fits 64 bytes on
                           // both sides.
                           text.Printf("%s %d", "item", i);
                           benchmark::DoNotOptimize(text.Text());
                       } else {
                           char buffer[64];
                           std::snprintf(buffer, sizeof buffer, "%s %d", "item", i);
                           std::string text(buffer);
                           benchmark::DoNotOptimize(text.data());
                       }
                   }
               }));
    }
}
BENCHMARK(BM_Printf)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

const std::string& Haystack() {
    static const std::string text = [] {
        std::string t(1 << 20, 'a');
        std::mt19937 random(1);
        // Only the letters 'a' to 't' occur. BM_Search relies on this: its patterns end in 'z' and
        // so can never match. The fixed seed gives the same text in every run.
        for (char& c : t) c = char('a' + random() % 20);
        return t;
    }();
    return text;
}

// Pattern length, case flag, then 0 core / 1 memmem / 2 horspool searcher.
void BM_Search(benchmark::State& state) {
    const size_t n = size_t(state.range(0));
    const int caseSensitive = int(state.range(1));
    const int peer = int(state.range(2));
    // Fetched before the timing starts, so that building the text on first use isn't counted.
    const std::string& text = Haystack();
    const std::string pattern = std::string(n - 1, 'b') + "z";  // absent: the whole text is scanned
    for (auto _ : state) {
        const double seconds = Time([&] {
            if (peer == 0) {
                int64_t position = 0;
                benchmark::DoNotOptimize(TextSearch({text.data(), text.data() + text.size()},
                                                    {pattern.data(), pattern.data() + n}, &position,
                                                    caseSensitive, 0));
            } else if (peer == 1) {
                // memmem takes no case flag and compares exact bytes, so its work is the same in
                // the "case" and "nocase" rows.
                benchmark::DoNotOptimize(memmem(text.data(), text.size(), pattern.data(), n));
            } else {
                // The searcher's skip table is built inside the timed work, since a caller with a
                // new pattern pays for it too.
                const std::boyer_moore_horspool_searcher searcher(pattern.begin(), pattern.end());
                benchmark::DoNotOptimize(std::search(text.begin(), text.end(), searcher));
            }
        });
        const std::string name = "search n=" + std::to_string(n) + (caseSensitive ? " case" : " nocase") +
                                 (peer == 1 ? " vs memmem" : " vs horspool");
        if (peer == 0) {
            // One Core measurement is filed under both peers' names, because each printed line
            // needs a Core time of its own. For n=16 with case on, these are "search n=16 case vs
            // memmem" and "search n=16 case vs horspool".
            Record("search n=" + std::to_string(n) + (caseSensitive ? " case" : " nocase") + " vs memmem",
                   true, seconds);
            Record("search n=" + std::to_string(n) + (caseSensitive ? " case" : " nocase") + " vs horspool",
                   true, seconds);
        } else {
            Record(name, false, seconds);
        }
    }
}
BENCHMARK(BM_Search)->ArgsProduct({{2, 16, 300}, {0, 1}, {0, 1, 2}})->Unit(benchmark::kMicrosecond);

void BM_TextHash(benchmark::State& state) {
    const std::string& text = Haystack();
    double seconds = 0;
    size_t bytes = 0;
    for (auto _ : state) {
        seconds += Time([&] { benchmark::DoNotOptimize(TextHash(text.data(), text.size(), kTextHashSeed)); });
        bytes += text.size();
    }
    // Assigned, not added: when the library calls this function again with more iterations, the
    // latest run replaces the earlier figure. One MiB hashed in 100 microseconds gives about 10.49
    // GB/s.
    if (seconds > 0) g_ratios.rates["TextHash"] = double(bytes) / seconds / 1e9;
}
BENCHMARK(BM_TextHash)->Unit(benchmark::kMicrosecond);

void BM_Table(benchmark::State& state) {
    const size_t count = size_t(state.range(0));
    const bool core = state.range(1) == 0;
    std::vector<std::string> keys(count);
    // The product is taken in size_t, so with 64 bits it doesn't wrap at these counts and the keys
    // are all distinct: "key/0", "key/2654435761" and so on. They are built before the timing
    // starts.
    for (size_t i = 0; i < count; ++i) keys[i] = "key/" + std::to_string(i * 2654435761u);
    for (auto _ : state) {
        const std::string name = "table " + std::to_string(count) + " insert+find";
        if (core) {
            Record(name, true, Time([&] {
                       TextTable* table = TextTableCreate(0);
                       for (const std::string& k : keys)
                           TextTableIntern(table, {k.data(), k.data() + k.size()});
                       for (const std::string& k : keys)
                           benchmark::DoNotOptimize(TextTableFind(table, {k.data(), k.data() + k.size()}));
                       // Tearing the table down is part of the measured time, as it is for the
                       // map, which is destroyed when its lambda ends.
                       TextTableDestroy(table);
                   }));
        } else {
            Record(name, false, Time([&] {
                       std::unordered_map<std::string, int> map;
                       for (const std::string& k : keys) map.emplace(k, 0);
                       for (const std::string& k : keys) benchmark::DoNotOptimize(map.find(k));
                   }));
        }
    }
}
// The iteration count is fixed at one, so each size and side is built and searched once per run.
BENCHMARK(BM_Table)
    ->ArgsProduct({{1000, 100000, 1000000}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
