// The loose-file verify walk: ExtractJob::NeedsExtract over 1 GiB of loose files that match their
// archive (every file read and hashed in chunks of at most 1 MiB), against the larger of a plain
// read of the same files in 1 MiB chunks and `openssl dgst -md5` over them, side by side in each
// iteration. "of_baseline" is the walk's time as a multiple of that larger baseline.
// VEXMOOR_BENCH_PATCHER_MIB sets the total size (default 1024).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Agent/Patcher/PatcherJobs.h"
#include "Packages/Pakvane/SFile.h"
#include "Packages/Pakvane/SFileWrite.h"

namespace {

namespace fs = std::filesystem;
namespace P = Vexmoor::Pakvane;

// Builds one set of pseudo-random files twice, inside an archive and loose on disk, then times
// three passes over the loose copies: the verify walk, plain reads and an openssl process. The
// fixture is made once and keeps its names, paths and open archive files in the same order, so one
// index pairs a loose file with its archived source. The benchmark only runs if the fixture ended
// up ready, rotates which pass goes first, and turns the summed times into ratios.
constexpr uint32_t kFileBytes = 64u << 20;

struct Product {
    Product() {
        const char* text = std::getenv("VEXMOOR_BENCH_PATCHER_MIB");
        // At least 64 MiB, so there is at least one file even when the text is no number (atol
        // gives 0). The total is rounded up to whole files: 100 makes two files, 128 MiB.
        const uint64_t total = uint64_t(text ? std::max(64L, std::atol(text)) : 1024L) << 20;
        char pattern[] = "/tmp/patcherbenchXXXXXX";
        root = mkdtemp(pattern);
        fs::create_directories(root + "/T2/Data");
        const std::string archivePath = root + "/loose.PKV";
        uint64_t archive = 0;
        P::ArchiveCreateInfo info;
        // Returning here, or in the loop below, leaves ready false, which the benchmark reports as
        // an error instead of timing a partial set.
        if (!P::SFileCreateArchiveOnPath(archivePath.c_str(), 0, 0, &archive, &info)) return;
        std::vector<uint8_t> data(kFileBytes);
        uint64_t state = 0x9E3779B97F4A7C15ull;
        for (uint64_t made = 0, n = 0; made < total; made += kFileBytes, ++n) {
            for (size_t i = 0; i + 8 <= data.size(); i += 8) {
                // A xorshift step: a non-zero state never becomes zero. The state runs on from
                // file to file, so the contents differ between files yet are the same in every
                // run.
                state ^= state << 13, state ^= state >> 7, state ^= state << 17;
                std::memcpy(&data[i], &state, 8);
            }
            const std::string name = "Data/file" + std::to_string(n) + ".bin";
            P::SFileHandle f = nullptr;
            if (!P::SFileCreateFile(archive, name.c_str(), kFileBytes, 0, &f)) return;
            P::SFileWriteFile(f, data.data(), kFileBytes);
            P::SFileCloseFile(f);
            std::ofstream(root + "/T2/" + name, std::ios::binary)
                .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
            names.push_back(name);
            paths.push_back(root + "/T2/" + name);
        }
        P::SFileCloseArchive(archive);
        ready = P::SFileOpenArchive(archivePath.c_str(), 0, 0x9C48, &handle);
        // A failed open clears ready but still adds an entry, which keeps sources and paths the
        // same length.
        for (const std::string& name : names) {
            P::SFileHandle f = nullptr;
            if (P::SFileOpenFileEx(handle, name.c_str(), nullptr, 0, &f, nullptr, -1) != 1) ready = false;
            sources.emplace_back(new Agent::AutocloseFile(f));
        }
        command = "openssl dgst -md5";
        for (const std::string& path : paths) command += " '" + path + "'";
        command += " > /dev/null";
    }
    ~Product() {
        // The files were opened from the archive, so they are let go before its handle is closed;
        // left to the member destructors, they would go after it.
        sources.clear();
        if (handle) P::SFileCloseArchive(handle);
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    std::string root;
    std::vector<std::string> names, paths;
    std::vector<Vexmoor::Jobs::RefPtr<Agent::AutocloseFile>> sources;
    uint64_t handle = 0;
    bool ready = false;
    std::string command;
};

double Seconds(const std::chrono::steady_clock::time_point& start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_NeedsExtract(benchmark::State& state) {
    static Product product;
    if (!product.ready) {
        state.SkipWithError("the archive could not be made");
        return;
    }
    double ours = 0, read = 0, digest = 0;
    size_t differing = 0, bytes = 0;
    std::vector<char> buffer(1 << 20);
    int round = 0;
    for (auto _ : state) {
        // Each measurement in turn goes first, so that none always finds the others' caches.
        for (int step = 0; step < 3; ++step) {
            const auto start = std::chrono::steady_clock::now();
            // Round 0 runs 0, 1, 2, round 1 runs 1, 2, 0 and round 2 runs 2, 0, 1, so with three
            // iterations each pass leads once.
            switch ((step + round) % 3) {
                case 0:
                    for (size_t i = 0; i < product.paths.size(); ++i)
                        differing +=
                            Agent::ExtractJob(product.sources[i].get(), product.paths[i]).NeedsExtract();
                    ours += Seconds(start);
                    break;
                case 1:
                    for (const std::string& path : product.paths) {
                        const int fd = ::open(path.c_str(), O_RDONLY);
                        for (ssize_t got; fd >= 0 && (got = ::read(fd, buffer.data(), buffer.size())) > 0;)
                            bytes += size_t(got);
                        if (fd >= 0) ::close(fd);
                    }
                    read += Seconds(start);
                    break;
                default:
                    // The time includes starting the shell and openssl, once for the whole set
                    // rather than once per file.
                    if (std::system(product.command.c_str()) != 0) state.SkipWithError("openssl dgst failed");
                    digest += Seconds(start);
                    break;
            }
        }
        ++round;
    }
    // The walk must find every file equal; a single difference means that it was not the matching
    // case that was timed.
    if (differing) state.SkipWithError("a matching loose file was found to differ");
    benchmark::DoNotOptimize(bytes);
    // The larger time is the slower baseline, so this is the smaller of the two ratios below. With
    // 10 s for ours, 4 s for read and 8 s for digest it is 1.25, while of_read is 2.5.
    state.counters["of_baseline"] = ours / std::max(read, digest);
    state.counters["of_read"] = ours / read;
    state.counters["of_openssl"] = ours / digest;
    // Counted from the files made, so it shows the rounded size: 16 files of 64 MiB give 1024.
    state.counters["MiB"] = double(product.paths.size()) * (kFileBytes >> 20);
}
// The time the library reports per iteration covers all three passes together; the counters tell
// them apart.
BENCHMARK(BM_NeedsExtract)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
