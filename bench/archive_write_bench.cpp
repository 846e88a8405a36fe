// Archive writing: 200 MiB written into a new archive with zlib against
// raw compress2 on the same 16 KiB blocks, and the write-back of 10,000 and
// 100,000 small files against writing the same bytes with one plain write.
// At exit prints ours/raw throughput.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Packages/Pakvane/SFileWrite.h"

namespace {

using namespace Vexmoor::Pakvane;
using Bytes = std::vector<uint8_t>;
constexpr uint32_t kBlock = 16384;
constexpr size_t kTotal = 200u << 20;

Bytes MakeData() {
    static const char* kWords[] = {"archive ", "sector ", "table ", "hash ",
                                   "block ",   "stream ", "patch ", "game "};
    Bytes b;
    b.reserve(kTotal);
    uint32_t seed = 1;
    while (b.size() < kTotal) {
        seed = seed * 1103515245u + 12345u;
        const char* w = kWords[(seed >> 16) % 8];
        b.insert(b.end(), w, w + std::strlen(w));
        if ((seed >> 8) % 5 == 0) b.push_back(uint8_t(seed >> 24));
    }
    b.resize(kTotal);
    return b;
}

const Bytes& Data() {
    static const Bytes data = MakeData();
    return data;
}

std::string TempDir() {
    char tmpl[] = "/tmp/pkvbenchXXXXXX";
    return mkdtemp(tmpl);
}

// The report owns the rates it prints: a map of its own, destroyed after its
// destructor has run (a function-local static made later would be gone by then).
struct Report {
    std::map<std::string, double> rates;
    ~Report() {
        for (const auto& [name, rate] : rates) {
            if (name.rfind("Raw", 0) == 0) continue;
            auto raw = rates.find("Raw" + name);
            if (raw != rates.end() && raw->second > 0)
                std::printf("%-28s ours/raw = %.2f\n", name.c_str(), rate / raw->second);
        }
    }
} g_report;

std::map<std::string, double>& Rates() {
    return g_report.rates;
}

void Record(benchmark::State& state, const std::string& name, double bytes, double seconds) {
    state.SetBytesProcessed(int64_t(bytes));
    if (seconds > 0) Rates()[name] = bytes / seconds;
}

void WriteZlib(benchmark::State& state) {
    const Bytes& data = Data();
    double seconds = 0, bytes = 0;
    for (auto _ : state) {
        std::string dir = TempDir(), path = dir + "/w.pkv";
        ArchiveCreateInfo info;  // 16 KiB sectors
        auto start = std::chrono::steady_clock::now();
        uint64_t h = 0;
        SFileCreateArchiveOnPath(path.c_str(), 0, 0, &h, &info);
        SFileHandle f = nullptr;
        SFileCreateFile(h, "big.bin", uint32_t(data.size()), 0x200, &f);
        for (size_t at = 0; at < data.size(); at += 1 << 20) SFileWriteFile(f, data.data() + at, 1 << 20);
        SFileCloseFile(f);
        SFileCloseArchive(h);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        bytes += double(data.size());
        std::filesystem::remove_all(dir);
    }
    Record(state, "WriteZlib200MiB", bytes, seconds);
}
BENCHMARK(WriteZlib)->Unit(benchmark::kMillisecond)->Iterations(2);

void RawWriteZlib200MiB(benchmark::State& state) {
    const Bytes& data = Data();
    double seconds = 0, bytes = 0;
    std::vector<uint8_t> out(compressBound(kBlock) + 1);
    for (auto _ : state) {
        std::string dir = TempDir(), path = dir + "/raw.bin";
        auto start = std::chrono::steady_clock::now();
        FILE* file = std::fopen(path.c_str(), "wb");
        for (size_t at = 0; at < data.size(); at += kBlock) {
            uLongf n = compressBound(kBlock);
            compress2(out.data() + 1, &n, data.data() + at, kBlock, Z_DEFAULT_COMPRESSION);
            std::fwrite(out.data(), 1, n + 1, file);
        }
        std::fclose(file);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        bytes += double(data.size());
        std::filesystem::remove_all(dir);
    }
    Record(state, "RawWriteZlib200MiB", bytes, seconds);
}
BENCHMARK(RawWriteZlib200MiB)->Unit(benchmark::kMillisecond)->Iterations(2);

// Files created and written before the measured write-back.
void WriteBack(benchmark::State& state) {
    const int files = int(state.range(0));
    double seconds = 0, count = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::string dir = TempDir(), path = dir + "/many.pkv";
        uint64_t h = 0;
        SFileCreateArchiveOnPath(path.c_str(), 0, 0, &h, nullptr);
        char name[64];
        for (int i = 0; i < files; ++i) {
            std::snprintf(name, sizeof name, "dir%03d\\file%06d.txt", i % 100, i);
            SFileHandle f = nullptr;
            SFileCreateFile(h, name, 16, 0, &f);
            SFileWriteFile(f, "0123456789abcdef", 16);
            SFileCloseFile(f);
        }
        state.ResumeTiming();
        auto start = std::chrono::steady_clock::now();
        SFileCloseArchive(h);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        count += files;
        state.PauseTiming();
        std::filesystem::remove_all(dir);
        state.ResumeTiming();
    }
    Record(state, "WriteBack" + std::to_string(files), count, seconds);
}
BENCHMARK(WriteBack)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same tables' bytes (hash and block tables, list file) written plainly.
void RawWriteBack(benchmark::State& state) {
    const int files = int(state.range(0));
    double seconds = 0, count = 0;
    for (auto _ : state) {
        std::string dir = TempDir(), path = dir + "/raw.bin";
        auto start = std::chrono::steady_clock::now();
        std::vector<uint8_t> tables(size_t(files) * (32 + 30), 0x5A);
        FILE* file = std::fopen(path.c_str(), "wb");
        std::fwrite(tables.data(), 1, tables.size(), file);
        std::fclose(file);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        count += files;
        std::filesystem::remove_all(dir);
    }
    Record(state, "RawWriteBack" + std::to_string(files), count, seconds);
}
BENCHMARK(RawWriteBack)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
