// The patcher during a download: a patch archive of patched files over a base archive (64 files
// of 4 MiB, 8192 of 4 KiB, and 64 of 1 MiB whose pieces come at 16 MB/s), its pieces fed one by
// one as an engine delivers them, every file patched into the cache archive. Beside it in the same
// iteration, the baseline: the same files read whole through the patch chain and written into a
// cache archive made like the patcher's, with the same file flags and digest check, but without
// the catalogue, the pieces or the job pool; and the plain read of the same files alone. "MBps"
// is the patched bytes per second of the run, "of_direct" its time as a multiple of the direct
// application's, "of_plain" as a multiple of the plain read's, "last_piece_ms" the time from the
// last piece to OnComplete, "direct_file_ms" the direct application's time for one file and
// "direct_close_ms" its closing of the cache archive (together the least that tail can be).
// VEXMOOR_BENCH_APPLY_MIB sets the size of the 64 unpaced files.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Agent/Patcher/ArchiveHelper.h"
#include "Agent/Patcher/Patcher.h"
#include "Agent/Products/Product.h"
#include "Packages/Pakvane/SFile.h"
#include "Packages/Pakvane/SFileWrite.h"
#include "Packages/Pakvane/testdata/PatchFixtures.h"
#include "Packages/Streaming/ManifestLoad.h"
#include "Shared/Json/Json.h"
#include "SideBySide.h"

namespace {

namespace fs = std::filesystem;
namespace P = Vexmoor::Pakvane;
using Clock = std::chrono::steady_clock;

constexpr int32_t kPieceSize = 262144;

bool Write(const std::string& path, const std::vector<std::pair<std::string, PkvFixture::Bytes>>& files,
           uint32_t flags) {
    fs::create_directories(fs::path(path).parent_path());
    uint64_t h = 0;
    P::ArchiveCreateInfo info;
    if (!P::SFileCreateArchiveOnPath(path.c_str(), 0, 0, &h, &info)) return false;
    bool ok = true;
    for (const auto& [name, data] : files) {
        P::SFileHandle f = nullptr;
        const uint32_t fileFlags = name[0] == '(' ? 0 : flags;
        if (!P::SFileCreateFile(h, name.c_str(), uint32_t(data.size()), fileFlags, &f)) return false;
        ok = P::SFileWriteFile(f, data.data(), uint32_t(data.size())) && ok;
        ok = P::SFileCloseFile(f) && ok;
    }
    return P::SFileCloseArchive(h) && ok;
}

struct Fixture {
    Fixture(int files, size_t bytes) : fileBytes(bytes) {
        char pattern[] = "/tmp/patchapplybenchXXXXXX";
        root = mkdtemp(pattern);
        std::vector<std::pair<std::string, PkvFixture::Bytes>> bases,
            patches{{"(patch_metadata)", {'b', 'a', 's', 'e'}}};
        // One base and one patch for every file: making a difference takes seconds per file, and
        // the archives do not share the copies.
        PkvFixture::Bytes base = PkvFixture::Noise(fileBytes, 1);
        PkvFixture::Bytes next = base;
        for (size_t at = 0; at < next.size(); at += 65536) next[at] ^= 0x11;
        const PkvFixture::Bytes patch = PkvFixture::DeltaPatch(base, next);
        for (int i = 0; i < files; ++i) {
            const std::string name = "file" + std::to_string(i) + ".bin";
            patches.emplace_back(name, patch);
            bases.emplace_back(name, base);
            names.push_back(name);
        }
        patchPath = root + "/Data/base/patch-1200.PKV";
        ready = Write(root + "/Data/base.PKV", bases, 0) && Write(patchPath, patches, 0x00100000);
        pieces = int32_t((fs::file_size(patchPath) + kPieceSize - 1) / kPieceSize);
        ::Json::Element config;
        ready = ready &&
                ::Json::Parse(R"({"install_dir": ")" + root +
                                  R"(", "data_dir": "Data", "product": "T2", "current_version": 1300,
                    "update_identifier": "patch",
                    "update_regex": "^(?P<prefix>[a-z]+)-(?:(?P<dataset>[A-Za-z]+)-)?(?P<build>\\d+)\\.pkv$"})",
                              config) &&
                config.IsObject();
        product = new Agent::Product("bench");
        if (ready) product->ApplyConfiguration(config.AsObject());
    }
    ~Fixture() {
        product = nullptr;
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    std::string root, patchPath;
    std::vector<std::string> names;
    size_t fileBytes = 0;
    int32_t pieces = 0;
    Vexmoor::Jobs::RefPtr<Agent::Product> product;
    bool ready = false;
};

// Notes when the run ends.
class EndListener : public Agent::UpdateListener {
public:
    void OnError(int32_t, int32_t code) override { End(code); }
    void OnImpediment(int32_t, int32_t) override {}
    void OnProgress(int32_t, int32_t, int64_t) override {}
    void OnInitialized(int32_t, const std::vector<int64_t>&, double) override {
        std::lock_guard<std::mutex> hold(mutex_);
        initialized_ = true;
        signal_.notify_all();
    }
    void OnSectionComplete(int32_t, int32_t) override {}
    void OnComplete(int32_t) override { End(0); }
    void WaitInitialized() {
        std::unique_lock<std::mutex> hold(mutex_);
        signal_.wait(hold, [&] { return initialized_ || ended_; });
    }
    Clock::time_point endedAt;
    int32_t code = -1;

private:
    void End(int32_t value) {
        std::lock_guard<std::mutex> hold(mutex_);
        endedAt = Clock::now();
        code = value;
        ended_ = true;
        signal_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable signal_;
    bool initialized_ = false;
    bool ended_ = false;
};

// Arguments: files, KiB per file (VEXMOOR_BENCH_APPLY_MIB overrides the first shape's), and the
// feed rate in MB/s (0: every piece at once, as when the patcher starts after the download).
void BM_PatchDuringDownload(benchmark::State& state) {
    const int files = int(state.range(0));
    size_t fileBytes = size_t(state.range(1)) << 10;
    const char* text = std::getenv("VEXMOOR_BENCH_APPLY_MIB");
    if (text && files == 64 && state.range(2) == 0) fileBytes = size_t(std::max(1L, std::atol(text))) << 20;
    const double feedBytesPerSecond = double(state.range(2)) * 1e6;
    // Made and removed in each run of the shape (the iterations are fixed, so one run): a fixture
    // kept for the process would outlive the library state its product holds.
    Fixture fixture(files, fileBytes);
    if (!fixture.ready) {
        state.SkipWithError("could not write the archives");
        return;
    }
    double lastPieceSeconds = 0;
    int runs = 0;
    bool failed = false;
    auto ours = [&] {
        Vexmoor::Streaming::ClearManifest(Vexmoor::Streaming::GetManifest());
        std::string text =
            "version=2\nfile=base.PKV\n\tsize=100\n\tflags=0\nfile=patch-base-1200.PKV\n\tsize=100\n\tflags="
            "4\n";
        Vexmoor::Streaming::ManifestInfo::ReadDirectFileFromBuffer(Vexmoor::Streaming::GetManifest(),
                                                                   text.data(), text.size());
        std::error_code ignored;
        fs::remove_all(fixture.root + "/Data/Cache", ignored);
        EndListener listener;
        Vexmoor::Jobs::RefPtr<Agent::Patcher> patcher(new Agent::Patcher(fixture.product.get()));
        patcher->SetSource(4);
        patcher->SetThresholds({0, 1});
        patcher->AddUpdateListener(&listener);
        patcher->Start();
        patcher->OnFileList({{0, fixture.pieces - 1, fixture.patchPath}}, kPieceSize);
        patcher->OnCheckingStarted();
        auto record = std::make_unique<Shared::BitTorrent::PieceBucketRecord>();
        record->words.assign(size_t(fixture.pieces), 0);
        record->number = 1;
        patcher->OnPriorities(Agent::Scoped<Agent::PriorityInfo>(new Agent::PriorityInfo(std::move(record))));
        listener.WaitInitialized();
        Clock::time_point last;
        const Clock::time_point start = Clock::now();
        for (int32_t piece = 0; piece < fixture.pieces; ++piece) {
            if (feedBytesPerSecond > 0)
                std::this_thread::sleep_until(
                    start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                                double(piece + 1) * kPieceSize / feedBytesPerSecond)));
            last = Clock::now();
            patcher->OnPieceCompleted(piece, false);
        }
        patcher->Wait();
        failed = failed || listener.code != 0;
        lastPieceSeconds += std::chrono::duration<double>(listener.endedAt - last).count();
        ++runs;
    };
    // The same files patched into a cache archive made like the patcher's own, without the
    // catalogue, the pieces or the pool: read whole through the chain, written with the job's
    // flags, the written digest compared with the source's. With `write` false only the read.
    double closeSeconds = 0;
    auto direct = [&](bool write) {
        uint64_t base = 0, patch = 0, cache = 0;
        P::SFileOpenArchive((fixture.root + "/Data/base.PKV").c_str(), 0, 0x9C48, &base);
        P::SFileOpenArchive(fixture.patchPath.c_str(), 1200, 0x9C48, &patch);
        const std::string cachePath = fixture.root + "/direct.PKV";
        std::error_code ignored;
        fs::remove(cachePath, ignored);
        P::ArchiveCreateParams params = Agent::ArchiveHelper::MakeCreateParams(1200);
        if (write && !P::SFileCreateArchive(cachePath.c_str(), &cache, &params)) failed = true;
        std::vector<uint8_t> buffer(fixture.fileBytes);
        for (const std::string& name : fixture.names) {
            P::SFileHandle f = nullptr;
            if (P::SFileOpenFileEx(0, name.c_str(), nullptr, 0, &f, nullptr, -1) == 0) continue;
            const uint32_t size = uint32_t(std::min<int64_t>(P::SFileGetFileSize(f), int64_t(buffer.size())));
            uint32_t got = 0;
            P::SFileReadFile(f, buffer.data(), size, &got);
            uint8_t expected[16] = {}, written[16] = {};
            P::SFileGetFileMD5(f, expected);
            P::SFileCloseFile(f);
            if (!write) continue;
            P::SFileHandle out = nullptr;
            bool ok = P::SFileCreateFile(cache, name.c_str(), got, 0x200, &out) &&
                      P::SFileWriteFile(out, buffer.data(), got) && P::SFileGetFileMD5(out, written);
            P::SFileCloseFile(out);
            if (!ok || std::memcmp(written, expected, 16) != 0) failed = true;
        }
        if (write) {
            const Clock::time_point start = Clock::now();
            P::SFileCloseArchive(cache);
            closeSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        }
        P::SFileCloseArchive(patch);
        P::SFileCloseArchive(base);
        fs::remove(cachePath, ignored);
    };
    double plainSeconds = 0;
    const BenchSupport::Seconds seconds = BenchSupport::RunSideBySide(state, 1, ours, [&] {
        direct(true);
        const Clock::time_point start = Clock::now();
        direct(false);
        plainSeconds += std::chrono::duration<double>(Clock::now() - start).count();
    });
    // The pair's baseline holds both; the direct application alone is the rest.
    const double directSeconds = seconds.baseline - plainSeconds;
    if (failed) state.SkipWithError("a run did not complete");
    const double bytes = double(fixture.fileBytes) * files * double(state.iterations());
    state.counters["MBps"] = seconds.ours > 0 ? bytes / seconds.ours / 1e6 : 0;
    state.counters["direct_MBps"] = directSeconds > 0 ? bytes / directSeconds / 1e6 : 0;
    state.counters["plain_MBps"] = plainSeconds > 0 ? bytes / plainSeconds / 1e6 : 0;
    state.counters["of_direct"] = directSeconds > 0 ? seconds.ours / directSeconds : 0;
    state.counters["of_plain"] = plainSeconds > 0 ? seconds.ours / plainSeconds : 0;
    state.counters["last_piece_ms"] = runs > 0 ? lastPieceSeconds / runs * 1000 : 0;
    // What the last file alone costs the direct application, and its closing of the cache archive
    // (which makes the archive durable): together the least a tail can be.
    state.counters["direct_file_ms"] = directSeconds / double(files) / double(state.iterations()) * 1000;
    state.counters["direct_close_ms"] = closeSeconds / double(state.iterations()) * 1000;
}
BENCHMARK(BM_PatchDuringDownload)
    ->Args({64, 4096, 0})
    ->Args({8192, 4, 0})
    ->Args({64, 1024, 16})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
