// The patch catalogue: SearchArchive over four archives of 300,000 names in all, then Build with
// every piece still missing (each entry registers its level and waits for its pieces), against
// the archive library's bare enumeration of the same archives (open, walk every name, close),
// side by side in each iteration. "of_baseline" is the catalogue's time as a multiple of the
// bare walk's, "of_enumerate_open" as a multiple of the walk that also opens every name and takes
// its extent (the library's share of the search). VEXMOOR_BENCH_CATALOGUE_NAMES sets the number of names
// (default 300000).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Agent/Engine/Scoped.h"
#include "Agent/Patcher/Catalog.h"
#include "Agent/Patcher/PatchArchiveSet.h"
#include "Packages/Pakvane/SFile.h"
#include "Packages/Pakvane/SFileExtent.h"
#include "Packages/Pakvane/SFileWrite.h"
#include "SideBySide.h"

namespace {

namespace fs = std::filesystem;
namespace P = Vexmoor::Pakvane;

constexpr int kArchives = 4;
constexpr int32_t kPieceSize = 65536;

// Names "Data/<archive>/<n>.txt", a quarter in each archive; every tenth name of an archive is
// also in the next one down, so that entries meet a second copy.
struct Archives {
    Archives() {
        const char* text = std::getenv("VEXMOOR_BENCH_CATALOGUE_NAMES");
        const long total = text ? std::max(1000L, std::atol(text)) : 300000L;
        char pattern[] = "/tmp/cataloguebenchXXXXXX";
        root = mkdtemp(pattern);
        for (int a = 0; a < kArchives; ++a) {
            const std::string path = root + "/a" + std::to_string(a) + ".PKV";
            uint64_t handle = 0;
            P::ArchiveCreateInfo info;
            if (!P::SFileCreateArchiveOnPath(path.c_str(), 0, 0, &handle, &info)) return;
            for (long n = 0; n < total / kArchives; ++n) {
                const int owner = (n % 10 == 0 && a > 0) ? a - 1 : a;
                const std::string name = "Data/" + std::to_string(owner) + "/" + std::to_string(n) + ".txt";
                P::SFileHandle f = nullptr;
                if (!P::SFileCreateFile(handle, name.c_str(), uint32_t(name.size()), 0, &f)) return;
                P::SFileWriteFile(f, name.data(), uint32_t(name.size()));
                P::SFileCloseFile(f);
            }
            if (!P::SFileCloseArchive(handle)) return;
            paths.push_back(path);
            sizes.push_back(int64_t(fs::file_size(path)));
        }
        ready = true;
    }
    ~Archives() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    std::string root;
    std::vector<std::string> paths;
    std::vector<int64_t> sizes;
    bool ready = false;
};

Archives& Fixture() {
    static Archives archives;
    return archives;
}

void BM_SearchAndBuild(benchmark::State& state) {
    Archives& fixture = Fixture();
    if (!fixture.ready) {
        state.SkipWithError("could not write the archives");
        return;
    }
    // The archives one after another in one torrent.
    std::vector<int32_t> firstPiece;
    int32_t pieces = 0;
    for (const int64_t size : fixture.sizes) {
        firstPiece.push_back(pieces);
        pieces += int32_t((size + kPieceSize - 1) / kPieceSize);
    }
    auto record = std::make_unique<Shared::BitTorrent::PieceBucketRecord>();
    record->words.assign(size_t(pieces), 0);
    record->number = 1;
    const Agent::Scoped<Agent::PriorityInfo> info(new Agent::PriorityInfo(std::move(record)));
    size_t entries = 0;

    auto ours = [&] {
        std::vector<Agent::ArchiveHelperRef> archives;
        Agent::Catalog catalog(new Agent::ICacheResolver(), Agent::Catalog::kLooseFiles, {});
        for (int a = 0; a < kArchives; ++a) {
            auto* archive =
                new Agent::ArchiveHelper(fixture.paths[size_t(a)], kArchives - a, 0, false, false);
            archives.emplace_back(archive);
            archive->Open(false);
            const int32_t first = firstPiece[size_t(a)];
            archive->SetPieceRange(first, first + int32_t(fixture.sizes[size_t(a)] / kPieceSize), kPieceSize);
            catalog.SearchArchive(archive, false);
        }
        catalog.CloseSearch();
        catalog.Build(*info);
        entries = catalog.GetEntryCount();
    };
    size_t walked = 0;
    auto bare = [&] {
        walked = 0;
        char name[1024];
        for (const std::string& path : fixture.paths) {
            uint64_t handle = 0;
            if (!P::SFileOpenArchive(path.c_str(), 0, 0x9C48, &handle)) continue;
            P::Enumerator* enumerator = nullptr;
            if (P::SFileOpenArchiveEnumerator(handle, "", 11, &enumerator)) {
                while (P::SFileArchiveEnumeratorNext(enumerator, name, sizeof name) == 2) ++walked;
                P::SFileCloseArchiveEnumerator(enumerator);
            }
            P::SFileCloseArchive(handle);
        }
    };
    // The bare walk plus what the catalogue must ask the library of each name: open the file in
    // its archive and take its extent. The catalogue's own share is the rest.
    double openSeconds = 0;
    auto opening = [&] {
        const auto start = std::chrono::steady_clock::now();
        char name[1024];
        for (const std::string& path : fixture.paths) {
            uint64_t handle = 0;
            if (!P::SFileOpenArchive(path.c_str(), 0, 0x9C48, &handle)) continue;
            P::Enumerator* enumerator = nullptr;
            if (P::SFileOpenArchiveEnumerator(handle, "", 11, &enumerator)) {
                while (P::SFileArchiveEnumeratorNext(enumerator, name, sizeof name) == 2) {
                    P::SFileHandle f = nullptr;
                    if (P::SFileOpenFileEx(handle, name, nullptr, 0, &f, nullptr, -1) != 1) continue;
                    P::ArchiveFileExtent extent;
                    P::SFileGetArchiveFileExtent(f, &extent);
                    P::SFileCloseFile(f);
                }
                P::SFileCloseArchiveEnumerator(enumerator);
            }
            P::SFileCloseArchive(handle);
        }
        openSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    const BenchSupport::Seconds seconds = BenchSupport::RunSideBySide(state, 1, ours, [&] {
        bare();
        opening();
    });
    const double bareSeconds = seconds.baseline - openSeconds;
    state.counters["names"] = double(walked);
    state.counters["entries"] = double(entries);
    state.counters["of_baseline"] = bareSeconds > 0 ? seconds.ours / bareSeconds : 0;
    state.counters["of_enumerate_open"] = openSeconds > 0 ? seconds.ours / openSeconds : 0;
}
BENCHMARK(BM_SearchAndBuild)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
