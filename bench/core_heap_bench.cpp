// The game Core's heap (MemAlloc / MemRealloc / MemFree through the tagging wrapper) against glibc
// malloc and a jemalloc arena of its own (mallocx with MALLOCX_ARENA), in the same run: alloc/free
// pairs of 16 to 4096 bytes on 1 and 8 threads, a growth by realloc, and the footprint after a
// churn mix. jemalloc is loaded with dlopen, so that glibc's malloc stays the process's own; its
// thread-local block needs room that a loaded library only gets when the loader is told at start,
// so the program starts itself again with that setting when it lacks it. At exit prints the Core's
// throughput as a share of each peer's, and the footprints.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Core/Basics/Memory/Mem.h"

namespace {

struct Jemalloc {
    void* (*mallocx)(size_t, int) = nullptr;
    void (*dallocx)(void*, int) = nullptr;
    void* (*rallocx)(void*, size_t, int) = nullptr;
    int (*mallctl)(const char*, void*, size_t*, void*, size_t) = nullptr;
    unsigned arena = 0;
    int flags = 0;

    Jemalloc() {
        void* library = dlopen("libjemalloc.so.2", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return;
        mallocx = reinterpret_cast<decltype(mallocx)>(dlsym(library, "mallocx"));
        dallocx = reinterpret_cast<decltype(dallocx)>(dlsym(library, "dallocx"));
        rallocx = reinterpret_cast<decltype(rallocx)>(dlsym(library, "rallocx"));
        mallctl = reinterpret_cast<decltype(mallctl)>(dlsym(library, "mallctl"));
        size_t size = sizeof arena;
        if (mallctl == nullptr || mallctl("arenas.create", &arena, &size, nullptr, 0) != 0) {
            mallocx = nullptr;
            return;
        }
        flags = int((arena + 1) << 20);  // MALLOCX_ARENA(arena)
    }
    bool Usable() const { return mallocx != nullptr && dallocx != nullptr && rallocx != nullptr; }
    size_t Footprint() const {
        uint64_t epoch = 1;
        size_t size = sizeof epoch;
        mallctl("epoch", &epoch, &size, &epoch, size);
        size_t mapped = 0;
        size = sizeof mapped;
        const std::string name = "stats.arenas." + std::to_string(arena) + ".mapped";
        return mallctl(name.c_str(), &mapped, &size, nullptr, 0) == 0 ? mapped : 0;
    }
};
Jemalloc& Je() {
    static Jemalloc je;
    return je;
}

struct Rates {
    std::map<std::string, std::map<std::string, double>> rate;  // case -> allocator -> operations/s
    std::map<std::string, size_t> footprint;
    ~Rates() {
        for (const auto& [name, by] : rate) {
            const auto core = by.find("core");
            if (core == by.end()) continue;
            for (const auto& [peer, value] : by)
                if (peer != "core" && value > 0)
                    std::printf("%-14s core/%-7s = %.2f\n", name.c_str(), peer.c_str(), core->second / value);
        }
        for (const auto& [name, bytes] : footprint)
            std::printf("footprint after churn, %-7s %zu bytes\n", name.c_str(), bytes);
    }
} g_rates;

struct Allocator {
    const char* name;
    void* (*alloc)(size_t);
    void (*free)(void*);
    void* (*realloc)(void*, size_t);
};
const Allocator kCore{"core", [](size_t n) { return MemAlloc(n, 0); }, [](void* p) { MemFree(p); },
                      [](void* p, size_t n) { return MemRealloc(p, n, 0); }};
const Allocator kGlibc{"glibc", [](size_t n) { return std::malloc(n); }, [](void* p) { std::free(p); },
                       [](void* p, size_t n) { return std::realloc(p, n); }};
const Allocator kJemalloc{"jemalloc", [](size_t n) { return Je().mallocx(n, Je().flags); },
                          [](void* p) { Je().dallocx(p, Je().flags); },
                          [](void* p, size_t n) { return Je().rallocx(p, n, Je().flags); }};

const Allocator* ByIndex(int64_t index) {
    if (index == 2 && !Je().Usable()) return nullptr;
    return index == 0 ? &kCore : index == 1 ? &kGlibc : &kJemalloc;
}

void Record(const std::string& name, const Allocator& a, double operations, double seconds) {
    if (seconds > 0) g_rates.rate[name][a.name] = operations / seconds;
}

// Pairs of 16 to 4096 bytes, a few live at a time, on `threads` threads.
void BM_Pairs(benchmark::State& state) {
    const Allocator* a = ByIndex(state.range(0));
    const int threads = int(state.range(1));
    if (a == nullptr) {
        state.SkipWithError("jemalloc not loadable");
        return;
    }
    constexpr int kPerThread = 200000;
    double seconds = 0, operations = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([a, t] {
                std::minstd_rand random(uint32_t(t + 1));
                void* live[16] = {};
                for (int i = 0; i < kPerThread; ++i) {
                    const int slot = i & 15;
                    if (live[slot]) a->free(live[slot]);
                    live[slot] = a->alloc(16 + random() % 4081);
                    static_cast<char*>(live[slot])[0] = 1;
                }
                for (void* p : live) a->free(p);
            });
        for (auto& w : workers) w.join();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        operations += double(threads) * kPerThread;
    }
    Record("pairs x" + std::to_string(threads), *a, operations, seconds);
}
BENCHMARK(BM_Pairs)->ArgsProduct({{0, 1, 2}, {1, 8}})->UseRealTime()->Unit(benchmark::kMillisecond);

// One block grown by 64 bytes at a time to 256 KiB.
void BM_Growth(benchmark::State& state) {
    const Allocator* a = ByIndex(state.range(0));
    if (a == nullptr) {
        state.SkipWithError("jemalloc not loadable");
        return;
    }
    double seconds = 0, operations = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        void* block = a->alloc(64);
        for (size_t size = 128; size <= 256 * 1024; size += 64) {
            block = a->realloc(block, size);
            static_cast<char*>(block)[size - 1] = 1;
        }
        a->free(block);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        operations += 256 * 1024 / 64;
    }
    Record("growth", *a, operations, seconds);
}
BENCHMARK(BM_Growth)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// A churn of mixed sizes, then half freed; the bytes each allocator holds from the system.
void BM_ChurnFootprint(benchmark::State& state) {
    const Allocator* a = ByIndex(state.range(0));
    if (a == nullptr) {
        state.SkipWithError("jemalloc not loadable");
        return;
    }
    for (auto _ : state) {
        std::minstd_rand random(7);
        std::vector<void*> live(20000, nullptr);
        for (int i = 0; i < 400000; ++i) {
            void*& slot = live[random() % live.size()];
            if (slot) a->free(slot);
            const uint32_t kind = random() % 100;
            slot = a->alloc(kind < 80 ? 16 + random() % 256 : kind < 98 ? 256 + random() % 8192 : 300000);
        }
        for (size_t i = 0; i < live.size(); i += 2) {
            a->free(live[i]);
            live[i] = nullptr;
        }
        size_t footprint = 0;
        if (a == &kCore) {
            footprint = MemGetMspaceFootprint(0);
        } else if (a == &kGlibc) {
            const struct mallinfo2 info = mallinfo2();
            footprint = info.arena + info.hblkhd;
        } else {
            footprint = Je().Footprint();
        }
        g_rates.footprint[a->name] = footprint;
        for (void* p : live)
            if (p) a->free(p);
    }
}
BENCHMARK(BM_ChurnFootprint)->DenseRange(0, 2)->Iterations(1)->Unit(benchmark::kMillisecond);

// Runs before main: with room for jemalloc's thread-local block or without a way to get it, go on.
const bool g_restarted = [] {
    const char* tunables = getenv("GLIBC_TUNABLES");
    if (tunables != nullptr && strstr(tunables, "optional_static_tls") != nullptr) return false;
    setenv("GLIBC_TUNABLES", "glibc.rtld.optional_static_tls=65536", 1);
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return false;
    self[n] = '\0';
    std::vector<char*> arguments;
    std::ifstream commandLine("/proc/self/cmdline");
    static std::vector<std::string> words;
    for (std::string word; std::getline(commandLine, word, '\0');) words.push_back(word);
    for (std::string& word : words) arguments.push_back(word.data());
    arguments.push_back(nullptr);
    execv(self, arguments.data());
    return false;  // the start failed: run without jemalloc
}();

}  // namespace
