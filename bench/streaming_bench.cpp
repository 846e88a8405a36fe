// A 1 GiB streamed file served by nginx on loopback, read through the
// streaming layer in random 64 KiB reads (each range fetched and written into
// a fresh partial file), against curl fetching the same distinct ranges over
// one connection and writing them to a file, in the same iteration. "of_curl" is our throughput as a share of
// curl's. Skipped, with the reason, when nginx is not installed.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <vector>

#include "Packages/Streaming/StreamingLayer.h"
#include "Packages/URL/testdata/NginxServer.h"
#include "System/File/File.h"

extern char** environ;

namespace {

constexpr std::int64_t kFileSize = 1LL << 30;
constexpr std::uint32_t kRead = 65536;
constexpr int kReads = 4096;  // 256 MiB of random ranges per client and iteration

struct Fixture {
    Vexmoor::URL::TestSupport::NginxServer nginx;
    std::string folder;
    std::vector<std::int64_t> offsets;
    Fixture() {
        if (!nginx.Available()) return;
        const std::string document = nginx.DocumentPath("big.bin");
        std::filesystem::resize_file((std::ofstream(document), document), kFileSize);
        folder = nginx.DocumentPath("../streamed");
        std::filesystem::create_directories(folder);
        std::ofstream(folder + "/big.mfil")
            << "server=mirror\r\n\tlocation=" << nginx.Url("/")
            << "\r\nfile=big.bin\r\n\tname=big.bin\r\n\tsize=" << kFileSize << "\r\n";
        // Distinct offsets only: a repeated range is local on our side and would flatter it.
        std::mt19937_64 random(1);
        std::set<std::int64_t> seen;
        while (offsets.size() < size_t(kReads)) {
            const std::int64_t offset = std::int64_t(random() % (kFileSize / kRead)) * kRead;
            if (seen.insert(offset).second) offsets.push_back(offset);
        }
        // curl writes every range into a file too, as the streaming layer writes its partial file.
        std::ofstream config(folder + "/curl.cfg");
        for (std::int64_t offset : offsets)
            config << "url = \"" << nginx.Url("/big.bin") << "\"\nrange = " << offset << "-"
                   << offset + kRead - 1 << "\noutput = \"" << folder << "/curl.out\"\nnext\n";
    }
};

Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double OurReads(Fixture& f) {
    std::filesystem::remove(f.folder + "/big.bin");
    std::filesystem::remove(f.folder + "/big.bin.lock");
    if (!Vexmoor::Streaming::InitializeStreaming((f.folder + "/big.mfil").c_str(), f.folder.c_str(), nullptr,
                                                 nullptr))
        return 0;
    std::vector<char> buffer(kRead);
    const auto start = std::chrono::steady_clock::now();
    Vexmoor::File::Handle* handle = nullptr;
    if (Vexmoor::File::Open((f.folder + "/big.bin").c_str(), Vexmoor::File::OpenRead, &handle)) {
        for (std::int64_t offset : f.offsets) {
            std::uint32_t count = kRead;
            benchmark::DoNotOptimize(Vexmoor::File::ReadAt(handle, buffer.data(), offset, &count));
        }
        Vexmoor::File::Close(handle);
    }
    const double seconds = Seconds(start);
    Vexmoor::Streaming::ShutdownStreaming();
    return seconds;
}

double CurlReads(Fixture& f) {
    const std::string config = f.folder + "/curl.cfg";
    const char* argv[] = {"curl", "-s", "-K", config.c_str(), nullptr};
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return 0;
    int status = 0;
    waitpid(pid, &status, 0);
    return Seconds(start);
}

void BM_StreamedRandomReads(benchmark::State& state) {
    Fixture& f = Shared();
    if (!f.nginx.Available()) {
        state.SkipWithError(f.nginx.Reason().c_str());
        return;
    }
    double ours = 0, curl = 0;
    for (auto _ : state) {
        ours += OurReads(f);
        curl += CurlReads(f);
    }
    const double bytes = double(state.iterations()) * kReads * kRead;
    state.SetBytesProcessed(std::int64_t(bytes));
    state.counters["MBps"] = ours > 0 ? bytes / ours / 1e6 : 0;
    state.counters["curl_MBps"] = curl > 0 ? bytes / curl / 1e6 : 0;
    state.counters["of_curl"] = ours > 0 ? curl / ours : 0;
}
BENCHMARK(BM_StreamedRandomReads)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
