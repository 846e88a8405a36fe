// The installer's job pipeline on a generated product of zlib entries (1 GiB: 1024 files of 1 MiB,
// text that compresses about tenfold; VEXMOOR_BENCH_INSTALLER_FILES sets another count):
// - PassThrough: read, decompress and write work orders into a folder, against the same entries
//   inflated (SFileLoadFile) and written by as many threads as the pools have ("x_threads" is our
//   time as a multiple of the baseline's). "writer_s" is the one write thread's time a round in
//   the target's calls (each file's open to its close; "writer_cpu_s" its processor time in them),
//   "baseline_s" the baseline's whole round: the write thread alone puts a floor under the ratio.
// - AgainstCopy: the same work orders against `cp -r` of the files already extracted ("x_cp").
// - FastCopy: "pkvcopy" work orders into a new archive, against copy_file_range of the source
//   archive's bytes made durable as the archive's release commits an archive to disk: everything
//   after the header first, with fdatasync, then the header, with fdatasync, so that a crash never
//   leaves a header that describes data not yet on disk ("x_copy_file_range";
//   "x_copy_file_range_one_sync" against one copy followed by one fdatasync, which a crash during
//   the sync can leave with a header ahead of its data; "x_copy_file_range_cached" against one
//   copy left in the page cache).
// - ComputeThreads/N: the pass-through with a compute pool of N threads; "MiB_per_s" for each.
// Every side writes into an empty folder or a new file: what the previous round left is removed
// before the clock starts. On a file system mounted with online discard, freeing the blocks of a
// truncated or removed file waits for the device, and that wait is neither side's work.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Agent/AgentInstaller/Source/Jobs/InstallerJobController.h"
#include "Agent/AgentInstaller/Source/Jobs/WorkOrders.h"
#include "Agent/AgentInstaller/Source/Targets/PKVTarget.h"
#include "Packages/Pakvane/SFile.h"
#include "Packages/Pakvane/SFileWrite.h"
#include "System/SysInfo/SysInfo.h"

extern char** environ;

using namespace Vexmoor::Pakvane;

namespace {

constexpr uint32_t kFileSize = 1 << 20;

int Files() {
    static const int files = [] {
        const char* text = std::getenv("VEXMOOR_BENCH_INSTALLER_FILES");
        const int n = text != nullptr ? std::atoi(text) : 0;
        return n > 0 ? n : 1024;
    }();
    return files;
}

std::string Folder() {
    static const std::string folder = [] {
        char pattern[] = "/tmp/installer_jobs_bench_XXXXXX";
        std::string made = ::mkdtemp(pattern);
        static const std::string kept = made;
        std::atexit([] { std::filesystem::remove_all(kept); });
        return made;
    }();
    return folder;
}

std::string Name(int i) {
    return "Data\\file" + std::to_string(i) + ".txt";
}

// The product archive, written once.
uint64_t Product() {
    static const uint64_t archive = [] {
        const std::string path = Folder() + "/product.pkv";
        ArchiveCreateInfo info;
        info.sectorSize = 16384;
        uint64_t h = 0;
        SFileCreateArchiveOnPath(path.c_str(), 0, 0, &h, &info);
        std::string text;
        for (uint32_t line = 0; text.size() < kFileSize; ++line)
            text += "line " + std::to_string(line * 2654435761u % 100000) + " of a generated product file\n";
        text.resize(kFileSize);
        for (int i = 0; i < Files(); ++i) {
            SFileHandle f = nullptr;
            SFileCreateFile(h, Name(i).c_str(), kFileSize, kBlockCompressZlib, &f);
            text[0] = char('A' + i % 26);
            SFileWriteFile(f, text.data(), kFileSize);
            SFileCloseFile(f);
        }
        SFileCloseArchive(h);
        uint64_t opened = 0;
        SFileOpenArchive(path.c_str(), 0, 0, &opened);
        return opened;
    }();
    return archive;
}

// Loose files under a folder, one at a time, as the write pool hands them over.
class FolderTarget : public RepackTarget {
public:
    explicit FolderTarget(std::string folder) : folder_(std::move(folder)) {}
    InstallerStatus ConflictCheck(const std::string&) override { return {}; }
    InstallerStatus ConflictCheckTarget() override { return {}; }
    InstallerStatus Open(const std::string& name, const std::string&, uint32_t size, const std::string&,
                         uint32_t, FileHandle* handle) override {
        *handle = nullptr;
        opened_ = std::chrono::steady_clock::now();
        openedCpu_ = ThreadSeconds();
        std::string file = name.substr(name.find_last_of('\\') + 1);
        fd_ = ::open((folder_ + "/" + file).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The blocks asked for up front, length kept, as the installer's loose-file target does.
        if (fd_ >= 0 && size > 0) (void)::fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, size);
        return fd_ < 0 ? InstallerStatus::Error("open") : InstallerStatus();
    }
    InstallerStatus Write(FileHandle, const void* data, uint32_t count, int64_t) override {
        return ::write(fd_, data, count) == ssize_t(count) ? InstallerStatus()
                                                           : InstallerStatus::Error("write");
    }
    InstallerStatus Close(FileHandle) override {
        ::close(fd_);
        fileSeconds_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - opened_).count();
        fileCpuSeconds_ += ThreadSeconds() - openedCpu_;
        return {};
    }
    // The time the write thread spent in this target's calls, from each open to its close, and the
    // processor time it used in them (less the waits for a processor on a busy machine).
    double FileSeconds() const { return fileSeconds_; }
    double FileCpuSeconds() const { return fileCpuSeconds_; }
    InstallerStatus Discard(FileHandle) override { return Close(nullptr); }
    InstallerStatus Preflight(const std::string&) override { return {}; }
    InstallerStatus Postflight(const std::string&) override { return {}; }
    InstallerStatus ReleaseTarget() override { return {}; }
    double GetDurationFactor() override { return 1.0; }
    double GetDiskSpaceFactor() override { return 1.0; }

private:
    std::string folder_;
    int fd_ = -1;
    static double ThreadSeconds() {
        timespec now = {};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
    }

    std::chrono::steady_clock::time_point opened_;
    double openedCpu_ = 0;
    double fileSeconds_ = 0;
    double fileCpuSeconds_ = 0;
};

void RunWorkOrders(InstallerJobController& controller, WorkOrderBuilder builder, RepackTarget& target) {
    for (int i = 0; i < Files(); ++i) {
        WorkOrderSources sources;
        sources.names[0] = Name(i);
        WorkOrderDestination destination;
        destination.target = &target;
        destination.name = Name(i);
        builder(Product(), target.AdjustCreateFlags(Name(i), 1), controller, sources, destination,
                WorkOrderWork());
    }
    controller.WaitForJobs(false);
}

// The baseline: the entries inflated and written by `threads` threads.
void LoadAndWrite(const std::string& folder, int threads) {
    std::atomic<int> next{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            for (int i; (i = next++) < Files();) {
                void* bytes = nullptr;
                uint32_t size = 0;
                if (!SFileLoadFile(Product(), Name(i).c_str(), &bytes, &size, 0, 0)) continue;
                const int fd = ::open((folder + "/file" + std::to_string(i) + ".txt").c_str(),
                                      O_WRONLY | O_CREAT | O_TRUNC, 0644);
                if (fd >= 0) {
                    (void)!::write(fd, bytes, size);
                    ::close(fd);
                }
                SFileUnloadFile(bytes);
            }
        });
    for (std::thread& w : workers) w.join();
}

// Alternating rounds as in the other benchmarks, each side's round preceded by an untimed
// preparation.
struct Seconds {
    double ours = 0;
    double baseline = 0;
    double Time() const { return baseline > 0 ? ours / baseline : 0; }
};

template <typename Fn>
double Timed(Fn& fn) {
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

template <typename PrepareOurs, typename Ours, typename PrepareBaseline, typename Baseline>
Seconds RunPrepared(benchmark::State& state, PrepareOurs&& prepareOurs, Ours&& ours,
                    PrepareBaseline&& prepareBaseline, Baseline&& baseline) {
    Seconds total;
    // One untimed round of each first: the first round after the product was written runs on
    // threads, caches and mappings that are not made yet.
    prepareOurs();
    ours();
    prepareBaseline();
    baseline();
    bool oursFirst = true;
    for (auto _ : state) {
        state.PauseTiming();
        for (int side = 0; side < 2; ++side) {
            if ((side == 0) == oursFirst) {
                prepareOurs();
                state.ResumeTiming();
                total.ours += Timed(ours);
            } else {
                prepareBaseline();
                state.ResumeTiming();
                total.baseline += Timed(baseline);
            }
            state.PauseTiming();
        }
        state.ResumeTiming();
        oursFirst = !oursFirst;
    }
    return total;
}

// An empty folder at the path.
void EmptyFolder(const std::string& folder) {
    std::filesystem::remove_all(folder);
    ::mkdir(folder.c_str(), 0755);
    ::sync();  // the last round's writeback does not run into this one
}

// The processors this process may run on (a shared machine may hand it fewer than it has): the
// pools and the baseline's threads are sized from the same count.
int32_t Processors() {
    cpu_set_t allowed;
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        const int count = CPU_COUNT(&allowed);
        if (count > 0) return std::min<int32_t>(count, int32_t(Vexmoor::System::GetCpuCount()));
    }
    return int32_t(Vexmoor::System::GetCpuCount());
}

void PassThrough(benchmark::State& state) {
    InstallerJobController controller;
    controller.CreatePools(Processors());
    const std::string ours = Folder() + "/ours", theirs = Folder() + "/baseline";
    FolderTarget target(ours);
    const int threads = 2 + InstallerJobController::ComputeThreadsFor(Processors());
    int rounds = 0;
    const Seconds s = RunPrepared(
        state, [&] { EmptyFolder(ours); },
        [&] {
            RunWorkOrders(controller, &CreatePassThroughWorkOrder, target);
            ++rounds;
        },
        [&] { EmptyFolder(theirs); }, [&] { LoadAndWrite(theirs, threads); });
    state.counters["x_threads"] = s.Time();
    // The one write thread's time in the target's calls (open to close) a round, the untimed round
    // included, against the baseline's whole round: the floor under "x_threads".
    state.counters["writer_s"] = rounds > 0 ? target.FileSeconds() / rounds : 0;
    state.counters["writer_cpu_s"] = rounds > 0 ? target.FileCpuSeconds() / rounds : 0;
    state.counters["baseline_s"] = s.baseline / double(state.iterations());
    state.counters["MiB_per_s"] = double(Files()) * state.iterations() / s.ours;
}
BENCHMARK(PassThrough)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);

// `cp -r` of the same files, already extracted, into a folder that does not exist yet.
void CopyTree(const std::string& from, const std::string& to) {
    const char* argv[] = {"cp", "-r", from.c_str(), to.c_str(), nullptr};
    pid_t pid = 0;
    if (::posix_spawnp(&pid, "cp", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) std::abort();
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();  // a failed copy times nothing
}

void AgainstCopy(benchmark::State& state) {
    InstallerJobController controller;
    controller.CreatePools(Processors());
    const std::string ours = Folder() + "/ours_cp", extracted = Folder() + "/extracted",
                      copy = Folder() + "/copied";
    ::mkdir(ours.c_str(), 0755);
    ::mkdir(extracted.c_str(), 0755);
    LoadAndWrite(extracted, 2 + InstallerJobController::ComputeThreadsFor(Processors()));
    FolderTarget target(ours);
    const Seconds s = RunPrepared(
        state, [&] { EmptyFolder(ours); },
        [&] { RunWorkOrders(controller, &CreatePassThroughWorkOrder, target); },
        [&] { std::filesystem::remove_all(copy); }, [&] { CopyTree(extracted, copy); });
    state.counters["x_cp"] = s.Time();
}
BENCHMARK(AgainstCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);

// copy_file_range of `count` bytes at `offset` of one file to the same offset of the other.
void CopyRange(int in, int out, off_t offset, off_t count) {
    off_t from = offset, to = offset;
    for (off_t left = count; left > 0;) {
        const ssize_t n = ::copy_file_range(in, &from, out, &to, size_t(left), 0);
        if (n <= 0) std::abort();  // a failed copy times nothing
        left -= n;
    }
}

enum class Commit {
    kNone,     // left in the page cache
    kOneSync,  // the whole copy, then one fdatasync
    kDurable,  // as an archive is committed: the bytes after the header made durable before the
               // header is written and made durable in its turn
};

// copy_file_range of the whole source archive into a new file, committed as `commit` says.
void CopyArchive(const std::string& source, const std::string& copy, Commit commit) {
    const bool durable = commit == Commit::kDurable;
    const int in = ::open(source.c_str(), O_RDONLY);
    const int out = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    struct stat info;
    if (in < 0 || out < 0 || ::fstat(in, &info) != 0) std::abort();
    // The header's own size is the little-endian word after its signature.
    uint8_t word[4] = {};
    if (::pread(in, word, sizeof word, 4) != ssize_t(sizeof word)) std::abort();
    const off_t header =
        durable ? off_t(word[0] | word[1] << 8 | word[2] << 16 | uint32_t(word[3]) << 24) : 0;
    if (header < 0 || header > info.st_size) std::abort();
    CopyRange(in, out, header, info.st_size - header);
    if (commit == Commit::kOneSync) ::fdatasync(out);
    if (durable) {
        ::fdatasync(out);
        CopyRange(in, out, 0, header);
        ::fdatasync(out);
    }
    ::close(in);
    ::close(out);
}

void FastCopy(benchmark::State& state) {
    InstallerJobController controller;
    controller.CreatePools(Processors());
    const std::string source = Folder() + "/product.pkv", copy = Folder() + "/copy.pkv",
                      fast = Folder() + "/fast.pkv";
    Product();
    // The output files are new in every round; removing the last round's is not timed.
    auto fresh = [](const std::string& path) {
        std::remove(path.c_str());
        ::sync();
    };
    auto ours = [&] {
        std::fclose(std::fopen(fast.c_str(), "wb"));
        auto* target = new PKVTarget(fast, 0, ConflictResolution(), nullptr, "");
        RunWorkOrders(controller, &CreateFastCopyWorkOrder, *target);
        target->ReleaseTarget();
    };
    // Each round also times the copy left in the page cache and the copy with one sync, outside
    // the benchmark's own clock.
    double cached = 0, oneSync = 0;
    int copies = 0;  // the untimed first round prepares too
    auto cachedCopy = [&] { CopyArchive(source, copy, Commit::kNone); };
    auto oneSyncCopy = [&] { CopyArchive(source, copy, Commit::kOneSync); };
    const Seconds durable = RunPrepared(
        state, [&] { fresh(fast); }, ours,
        [&] {
            fresh(copy);
            cached += Timed(cachedCopy);
            fresh(copy);
            oneSync += Timed(oneSyncCopy);
            fresh(copy);
            ++copies;
        },
        [&] { CopyArchive(source, copy, Commit::kDurable); });
    state.counters["x_copy_file_range"] = durable.Time();
    // Each side's time a round.
    const double oursRound = durable.ours / double(state.iterations());
    state.counters["x_copy_file_range_one_sync"] = oneSync > 0 ? oursRound / (oneSync / copies) : 0;
    state.counters["x_copy_file_range_cached"] = cached > 0 ? oursRound / (cached / copies) : 0;
    fresh(fast);
    fresh(copy);
}
BENCHMARK(FastCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);

void ComputeThreads(benchmark::State& state) {
    const int32_t threads = int32_t(state.range(0));
    InstallerJobController controller;
    // The compute pool gets the processors left after the read and write threads.
    controller.CreatePools(threads + 2);
    const std::string folder = Folder() + "/scaling" + std::to_string(threads);
    FolderTarget target(folder);
    // The product is made before the clock starts (run alone, this benchmark would time its
    // making), and every round writes new files into an empty folder, after one untimed round.
    Product();
    EmptyFolder(folder);
    RunWorkOrders(controller, &CreatePassThroughWorkOrder, target);
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        EmptyFolder(folder);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        RunWorkOrders(controller, &CreatePassThroughWorkOrder, target);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    std::filesystem::remove_all(folder);
    state.counters["MiB_per_s"] = double(Files()) * state.iterations() / seconds;
}
BENCHMARK(ComputeThreads)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace
