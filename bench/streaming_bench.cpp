// A 1 GiB streamed file served by nginx on loopback, read through the
// streaming layer in random 64 KiB reads (each range fetched and written into
// a fresh partial file), in the same iteration against
//   - libcurl in this process, one easy handle (so one kept-alive connection) fetching the same
//     distinct ranges and writing each at its offset into a file ("of_libcurl");
//   - the curl program fetching them from a config file into one output file ("of_curl"). Its
//     figure includes the program's own cost per listed URL, which grows with the list.
// Each ratio is our throughput as a share of the baseline's. Skipped, with the reason, when nginx is
// not installed.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <fcntl.h>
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

struct RangeFile {
    int fd;
    std::int64_t at;
};

size_t WriteRange(char* data, size_t size, size_t count, void* context) {
    auto* out = static_cast<RangeFile*>(context);
    const ssize_t n = pwrite(out->fd, data, size * count, out->at);
    if (n < 0) return 0;
    out->at += n;
    return size_t(n);
}

double LibcurlReads(Fixture& f) {
    const std::string path = f.folder + "/libcurl.out";
    std::filesystem::remove(path);
    const std::string url = f.nginx.Url("/big.bin");
    const auto start = std::chrono::steady_clock::now();
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    CURL* easy = curl_easy_init();
    RangeFile out{fd, 0};
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, WriteRange);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &out);
    bool ok = fd >= 0;
    for (std::int64_t offset : f.offsets) {
        const std::string range = std::to_string(offset) + "-" + std::to_string(offset + kRead - 1);
        curl_easy_setopt(easy, CURLOPT_RANGE, range.c_str());
        out.at = offset;
        if (curl_easy_perform(easy) != CURLE_OK || out.at != offset + kRead) ok = false;
    }
    curl_easy_cleanup(easy);
    if (fd >= 0) close(fd);
    const double seconds = Seconds(start);
    if (!ok) std::abort();  // a failed range would time nothing worth comparing
    return seconds;
}

void BM_StreamedRandomReads(benchmark::State& state) {
    Fixture& f = Shared();
    if (!f.nginx.Available()) {
        state.SkipWithError(f.nginx.Reason().c_str());
        return;
    }
    double ours = 0, libcurl = 0, curl = 0;
    bool oursFirst = true;
    for (auto _ : state) {
        if (oursFirst) ours += OurReads(f);
        libcurl += LibcurlReads(f);
        if (!oursFirst) ours += OurReads(f);
        curl += CurlReads(f);
        oursFirst = !oursFirst;
    }
    const double bytes = double(state.iterations()) * kReads * kRead;
    state.SetBytesProcessed(std::int64_t(bytes));
    state.counters["MBps"] = ours > 0 ? bytes / ours / 1e6 : 0;
    state.counters["libcurl_MBps"] = libcurl > 0 ? bytes / libcurl / 1e6 : 0;
    state.counters["curl_MBps"] = curl > 0 ? bytes / curl / 1e6 : 0;
    state.counters["of_libcurl"] = ours > 0 ? libcurl / ours : 0;
    state.counters["of_curl"] = ours > 0 ? curl / ours : 0;
}
BENCHMARK(BM_StreamedRandomReads)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
