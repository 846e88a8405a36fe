// Streamed archives, each against a baseline in the same run:
// - SourceSearch: the source search of a new archive of 100,000 entries
//   (VEXMOOR_BENCH_SEARCH_ENTRIES) whose files lie in 64 other open archives, against a search of
//   one MD5 index of those archives built once ("x_index" is our time as a multiple of it).
// - Migration: a 1 GiB archive (VEXMOOR_BENCH_MIGRATION_MIB), 90 per cent unchanged, migrated in
//   place through streaming storage (a loopback nginx serves the tables), against copying only the
//   changed bytes into the file at their offsets ("x_copy").
// - Preallocation: the slow preallocation of the partial file (zero blocks) against fallocate of
//   the same length ("x_fallocate").
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <unordered_map>

#include "Agent/AgentInstaller/Source/Base/InstallerLog.h"
#include "Agent/AgentInstaller/Source/Jobs/InstallerJobController.h"
#include "Agent/AgentInstaller/Source/Script/ScriptTestSupport.h"
#include "Agent/AgentInstaller/Source/Streamed/ArchiveSourceSearch.h"
#include "Agent/AgentInstaller/Source/Streamed/StreamedArchiveFlows.h"
#include "Agent/AgentInstaller/Source/Streamed/StreamedArchiveManifest.h"
#include "Agent/AgentInstaller/Source/Streamed/StreamedArchiveTestSupport.h"
#include "Agent/AgentInstaller/Source/Streamed/StreamingPKVTarget.h"
#include "Packages/Pakvane/SFile.h"
#include "Packages/Streaming/StreamingLayer.h"
#include "Packages/URL/testdata/NginxServer.h"
#include "System/Hash/MD5.h"

using namespace Vexmoor::Pakvane;

namespace {

// Unset, non-numeric, zero and negative values all end in the fallback, because atoi yields 0 for
// text without a leading number: "abc" and "0" give the fallback, "5000" gives 5000.
int EnvNumber(const char* name, int fallback) {
    const char* text = std::getenv(name);
    const int n = text ? std::atoi(text) : 0;
    return n > 0 ? n : fallback;
}

// Uses the steady clock, so a change of the system time during a run cannot distort or reverse a
// measurement.
double Since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Standard output is where the search writes its lines; it goes to /dev/null while ours runs.
class QuietStdout {
public:
    QuietStdout() : saved_(::dup(1)) {
        // Text buffered before this point must leave through the real descriptor 1; flushed after
        // the switch, it would be lost in /dev/null.
        std::fflush(stdout);
        // Once duplicated onto descriptor 1, /dev/null stays open there, so this first descriptor
        // can be closed at once.
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::close(null);
    }
    ~QuietStdout() {
        // The flush comes before the restore, so that lines still in the stdio buffer go to
        // /dev/null and do not appear on the real output.
        std::fflush(stdout);
        ::dup2(saved_, 1);
        ::close(saved_);
    }

private:
    // A duplicate of the original standard output, owned by this object from construction until
    // the destructor puts it back and closes it.
    int saved_;
};

// Passed to SetArchiveLocality for the search, it answers false whichever file it is asked about.
bool NotLocal(SFileHandle) {
    return false;
}

void SourceSearch(benchmark::State& state) {
    const int entries = EnvNumber("VEXMOOR_BENCH_SEARCH_ENTRIES", 100000);
    constexpr int kArchives = 64;
    installer_test::TempDir dir;
    script_test::ResetInstaller();
    SetInstallerLogSink([](const std::string&) {});
    std::vector<std::vector<patch_test::ArchiveFile>> parts(kArchives);
    std::vector<patch_test::ArchiveFile> all;
    for (int i = 0; i < entries; ++i) {
        patch_test::ArchiveFile f{"Data/f" + std::to_string(i), patch_test::Bytes(48, uint8_t(i))};
        // Writes i into the first four bytes, lowest byte first, so that no two entries have the
        // same contents. The seed above is i cut to 8 bits and repeats after 256 entries. Entry
        // 258 starts with 2, 1, 0, 0.
        for (int b = 0; b < 4; ++b) f.bytes[size_t(b)] = uint8_t(i >> (8 * b));
        // Entries are dealt out in turn, so entry 130 lands in archive 130 % 64 = 2. The index
        // below finds an entry's archive with the same formula, so the two must change together.
        parts[size_t(i % kArchives)].push_back(f);
        all.push_back(std::move(f));
    }
    patch_test::WriteArchive(dir.File("new.pkv"), all);
    std::vector<uint64_t> sources;
    for (int a = 0; a < kArchives; ++a) {
        const std::string path = dir.File("src" + std::to_string(a) + ".pkv");
        patch_test::WriteArchive(path, parts[size_t(a)]);
        uint64_t h = 0;
        SFileOpenArchive(path.c_str(), 6000, 0, &h);
        GetInstallerState().PushArchive(0, h);
        sources.push_back(h);
    }
    uint64_t newArchive = 0;
    SFileOpenArchive(dir.File("new.pkv").c_str(), 0, 0, &newArchive);
    SetArchiveLocality({NotLocal, nullptr, nullptr});

    // The baseline's index: MD5 -> (archive, name), built once.
    std::unordered_map<std::string, std::pair<uint64_t, std::string>> index;
    for (int i = 0; i < entries; ++i) {
        uint8_t md5[16];
        MD5Digest(all[size_t(i)].bytes.data(), all[size_t(i)].bytes.size(), md5);
        // The key is the 16 raw digest bytes with an explicit length, since a digest may contain
        // zero bytes that would cut a C string short.
        index[std::string(reinterpret_cast<char*>(md5), 16)] = {sources[size_t(i % kArchives)],
                                                                all[size_t(i)].name};
    }
    double ours = 0, baseline = 0;
    size_t found = 0;
    for (auto _ : state) {
        {
            // The enclosing scope ends before the baseline starts, which puts standard output
            // back; declared first, this object is also destroyed last.
            QuietStdout quiet;
            StreamedArchiveWork work;
            // Done before the clock starts, so clearing the record does not count towards our
            // time.
            ClearFoundSourceRecord();
            const auto start = std::chrono::steady_clock::now();
            LoadArchiveInfo(work, newArchive);
            ours += Since(start);
            found = work.fileInfos.size();
        }
        const auto start = std::chrono::steady_clock::now();
        size_t hits = 0;
        // The baseline also opens each file by name in the new archive and asks for its MD5, so
        // its time covers that work as well as the index lookup. A file that does not open is
        // passed over without a hit.
        for (const patch_test::ArchiveFile& f : all) {
            SFileHandle file = nullptr;
            if (!SFileOpenFile(newArchive, f.name.c_str(), 0, &file)) continue;
            uint8_t md5[16];
            SFileGetFileMD5(file, md5);
            hits += index.count(std::string(reinterpret_cast<char*>(md5), 16));
            SFileCloseFile(file);
        }
        baseline += Since(start);
        // Keeps the hit count in use, so that the optimiser cannot drop the lookups that produce
        // it.
        benchmark::DoNotOptimize(hits);
    }
    // The number of file infos the search loaded in the last round, not the number asked for, so a
    // shortfall shows up here.
    state.counters["entries"] = double(found);
    state.counters["x_index"] = baseline > 0 ? ours / baseline : 0;
    SetArchiveLocality({});
    SetInstallerLogSink(nullptr);
    SFileCloseArchive(newArchive);
    GetInstallerState().ResetAll();
}
// The reported time covers our search and the baseline together; the comparison is in x_index.
BENCHMARK(SourceSearch)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void Migration(benchmark::State& state) {
    using namespace streamed_test;
    Vexmoor::URL::TestSupport::NginxServer server;
    if (!server.Available()) {
        state.SkipWithError("no nginx");
        return;
    }
    const size_t mib = size_t(EnvNumber("VEXMOOR_BENCH_MIGRATION_MIB", 1024));
    constexpr size_t kFileSize = 4 << 20;
    const int files = int(mib * (1 << 20) / kFileSize);
    // The default 1024 MiB gives 256 files of 4 MiB, of which 25 are moved and 231 unchanged. The
    // lower bound of one matters for small sizes: 20 MiB gives 5 files, and 5 / 10 would leave
    // nothing to move.
    const int moved = std::max(1, files / 10);
    installer_test::TempDir dir;
    script_test::ResetInstaller();
    SetInstallerLogSink([](const std::string&) {});
    StreamedProduct product(dir.Path(), files - moved, moved, kFileSize);
    // Only the pieces: the migration reads the tables through streaming storage.
    const std::string stream = Vexmoor::Streaming::Testing::Interleave(product.NewArchive(), kChunk);
    // A piece in the interleaved stream is 65536 bytes of data plus 32 bytes per chunk. If kChunk
    // were 4096, that would be 65536 + 16 * 32 = 66048 bytes. The loop cuts the stream at this
    // stride and numbers the documents from 0; substr lets the last one be shorter.
    const size_t pieceBytes = 65536 + (65536 / kChunk) * 32;
    for (size_t at = 0, n = 0; at < stream.size(); at += pieceBytes, ++n)
        server.WriteDocument("new.pkv." + std::to_string(n), stream.substr(at, pieceBytes));
    installer_test::WriteFile(dir.File("game.mfil"), product.Manifest(server.Url("/")));
    product.WriteSources(dir.File("src/old.pkv"), dir.File("src/moved.pkv"), dir.File("src/patch.pkv"));
    std::vector<std::pair<const BuildFile*, off_t>> changed;
    // Offsets are looked up here, outside the timed part, so the baseline pays just for opening,
    // writing, syncing and closing.
    for (const BuildFile& f : product.Files())
        if (f.category == kMoved) changed.emplace_back(&f, off_t(product.Offset(f.name)));
    std::filesystem::remove(product.NewArchivePath());
    PrepareInstallerJobs();
    GetInstallerState().targetPath = dir.Path() + "/";
    GetConflictManager().AddRoot(dir.Path(), true);
    uint64_t h = 0;
    SFileOpenArchive(dir.File("src/moved.pkv").c_str(), 6001, 0, &h);
    GetInstallerState().PushArchive(0, h);
    const std::string path = dir.File("new.pkv");

    double ours = 0, baseline = 0;
    for (auto _ : state) {
        // Both sides rewrite new.pkv in place, so the old archive is put back before each of them;
        // otherwise the second would start from the first one's result.
        product.PlaceOldArchive(path);
        // Streaming storage holds the archive's partial file while it runs: it starts afresh for each
        // round, so that the old archive can be put back between rounds.
        Vexmoor::Streaming::InitializeStreaming(dir.File("game.mfil").c_str(), dir.Path().c_str(), nullptr,
                                                nullptr);
        {
            QuietStdout quiet;
            const auto start = std::chrono::steady_clock::now();
            StreamedArchiveWork work;
            work.type = StreamedArchiveWork::kMigratePKV;
            work.container = "new.pkv";
            work.pkvCopy = "true";
            work.size = product.NewArchive().size();
            work.duration = 1.0f;
            // The target must be set before the archive is executed. It is handed over as a raw
            // pointer and finished through CloseRepackTarget, not deleted here.
            GetInstallerState().SetRepackTarget(new StreamingPKVTarget(path, ConflictResolution(), nullptr));
            InstallerStatus status = ExecuteStreamedArchive(work, path);
            // Closing happens before the clock is read, so its cost is part of our time, and a
            // failure in it is reported even when the execution itself succeeded.
            status.MergeIfWorse(GetInstallerState().CloseRepackTarget());
            ours += Since(start);
            // This records the error without leaving the function, so streaming is still shut down
            // below.
            if (status.IsFailure()) state.SkipWithError(status.Message().c_str());
        }
        Vexmoor::Streaming::ShutdownStreaming();
        product.PlaceOldArchive(path);
        // The baseline: the changed files' bytes copied from their archive to their offsets.
        const auto start = std::chrono::steady_clock::now();
        // Opened without O_TRUNC, because the unchanged files' bytes must stay where they are.
        const int out = ::open(path.c_str(), O_WRONLY);
        // Each write names its own offset, so the order of the files does not matter. The fsync
        // that follows falls inside the timed part, which charges the baseline for getting the
        // data to disk.
        for (const auto& [f, at] : changed) (void)!::pwrite(out, f->newBytes.data(), f->newBytes.size(), at);
        ::fsync(out);
        ::close(out);
        baseline += Since(start);
    }
    state.counters["MiB"] = double(product.NewArchive().size()) / (1 << 20);
    state.counters["x_copy"] = baseline > 0 ? ours / baseline : 0;
    GetInstallerJobController().StopJobs();
    GetInstallerState().ResetAll();
    SetInstallerLogSink(nullptr);
}
BENCHMARK(Migration)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void Preallocation(benchmark::State& state) {
    installer_test::TempDir dir;
    script_test::ResetInstaller();
    // The argument is in MiB: 256 becomes 256 << 20 = 268435456 bytes.
    const uint64_t size = uint64_t(state.range(0)) << 20;
    StreamedArchiveWork work;
    double ours = 0, baseline = 0;
    int round = 0;
    for (auto _ : state) {
        // Each round uses new names and removes both files after timing, so neither side meets a
        // file left by an earlier round.
        const std::string a = dir.File("slow" + std::to_string(round)),
                          b = dir.File("fast" + std::to_string(round));
        ++round;
        auto start = std::chrono::steady_clock::now();
        // Takes the plain size, whereas the fallocate below is given PartialFileLength(size), the
        // length of the partial file for that size.
        EnsureDiskSpace(work, a, size);
        ours += Since(start);
        start = std::chrono::steady_clock::now();
        const int fd = ::open(b.c_str(), O_RDWR | O_CREAT, 0644);
        (void)!::fallocate(fd, 0, 0, off_t(PartialFileLength(size)));
        ::close(fd);
        baseline += Since(start);
        std::filesystem::remove(a);
        std::filesystem::remove(b);
    }
    // Both times are summed over the rounds, so this is a ratio of totals, not a mean of per-round
    // ratios.
    state.counters["x_fallocate"] = baseline > 0 ? ours / baseline : 0;
}
BENCHMARK(Preallocation)->Arg(256)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
