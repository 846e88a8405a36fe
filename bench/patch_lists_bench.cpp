// Reading one patch archive's lists into the patch map: a patch.lst of 500,000 lines with a
// revert.lst and an hdfiles.lst of 100,000 lines each, against loading the same three files and
// splitting them into lines and fields alone. "time_vs_split" is our time as a multiple of the
// baseline's (goal: at most 3); "ours_MiB" and "split_MiB" how far the work, done once in a child
// forked before the timed rounds, raises the child's peak resident size above what it started
// with. (The whole peak of a child counted every page it shared with its parent: a parent that had
// run the rounds showed the same figure for both.)
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Agent/AgentInstaller/Source/Base/InstallerLog.h"
#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/LineReader.h"
#include "Agent/AgentInstaller/Source/Base/PKVFile.h"
#include "Agent/ProductSpecific/M3PatcherSpecific.h"
#include "Packages/Pakvane/SFile.h"
#include "Packages/Pakvane/SFileWrite.h"
#include "SideBySide.h"

namespace {

namespace Pakvane = Vexmoor::Pakvane;

constexpr int kPatchLines = 500000;
constexpr int kSideLines = 100000;
const char* const kLanguages[] = {"base", "enUS", "deDE", "frFR", "base\\Data_M3\\base"};

std::string Build(int lines, int kind) {
    std::string text;
    text.reserve(size_t(lines) * 64);
    char line[256];
    for (int i = 0; i < lines; ++i) {
        const int n = kind == 0 ? i : i * 5;  // the side lists name every fifth patched file
        const char* language = kLanguages[n % 5];
        if (kind == 0)
            std::snprintf(line, sizeof line, "Data\\Region%03d\\file%06d.%s;Patches\\p%06d.bin;%s\r\n",
                          n % 97, n, n % 3 ? "blp" : "m2", n, language);
        else
            std::snprintf(line, sizeof line, "Data\\Region%03d\\file%06d.%s;%s\r\n", n % 97, n,
                          n % 3 ? "blp" : "m2",
                          kind == 2 ? std::string(language).substr(0, 4).c_str() : language);
        text += line;
    }
    return text;
}

struct Fixture {
    std::string folder;
    uint64_t archive = 0;

    Fixture() {
        char pattern[] = "/tmp/patch_lists_bench_XXXXXX";
        folder = ::mkdtemp(pattern);
        const std::string path = folder + "/patch.pkv";
        uint64_t h = 0;
        Pakvane::SFileCreateArchiveOnPath(path.c_str(), 0, 0, &h, nullptr);
        const std::pair<const char*, std::string> files[] = {{"patch.lst", Build(kPatchLines, 0)},
                                                             {"revert.lst", Build(kSideLines, 1)},
                                                             {"hdfiles.lst", Build(kSideLines, 2)}};
        for (const auto& [name, bytes] : files) {
            Pakvane::SFileHandle f = nullptr;
            Pakvane::SFileCreateFile(h, name, uint32_t(bytes.size()), 0, &f);
            Pakvane::SFileWriteFile(f, bytes.data(), uint32_t(bytes.size()));
            Pakvane::SFileCloseFile(f);
        }
        Pakvane::SFileCloseArchive(h);
        Pakvane::SFileOpenArchive(path.c_str(), 1000, 0, &archive);
    }
    ~Fixture() {
        Pakvane::SFileCloseArchive(archive);
        std::filesystem::remove_all(folder);
    }
};

Fixture& TheFixture() {
    static Fixture fixture;
    return fixture;
}

size_t Ours() {
    M3PatcherSpecific patcher;
    PatchMap map;
    HardDiskFileList hardDisk;
    BaseVersionNames names;
    const OpenedPatchArchive archive{TheFixture().archive};
    patcher.ReadListFiles(0, map, hardDisk, names, archive);
    return map.size();
}

size_t Split() {
    size_t fields = 0;
    for (const char* name : {"patch.lst", "revert.lst", "hdfiles.lst"}) {
        std::vector<uint8_t> bytes;
        LoadPKVFile(name, TheFixture().archive, bytes);
        LineReader reader;
        reader.Open(bytes.data(), uint32_t(bytes.size()));
        while (!reader.AtEnd()) {
            const std::string line = reader.ReadLine();
            for (int i = 0; i < 4; ++i)
                fields += InstallerUtil::GetDelimitedField(line.c_str(), ';', i).size();
        }
    }
    return fields;
}

// A line of /proc/self/status in KiB ("VmRSS:", "VmHWM:"); 0 when it is not there.
long StatusKiB(const char* key) {
    FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return 0;
    char line[256];
    long value = 0;
    const size_t length = std::strlen(key);
    while (std::fgets(line, sizeof line, status))
        if (std::strncmp(line, key, length) == 0) value = std::atol(line + length);
    std::fclose(status);
    return value;
}

// How far `fn` raises the peak resident size of a child, above the size the child started with.
template <typename Fn>
double PeakGrowthMiB(Fn fn) {
    int channel[2];
    if (pipe(channel) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(channel[0]);
        const long before = StatusKiB("VmRSS:");
        fn();
        const long growth = StatusKiB("VmHWM:") - before;
        const bool sent = write(channel[1], &growth, sizeof growth) == ssize_t(sizeof growth);
        _exit(sent ? 0 : 1);
    }
    close(channel[1]);
    long growth = -1024;
    if (pid < 0 || read(channel[0], &growth, sizeof growth) != ssize_t(sizeof growth)) growth = -1024;
    close(channel[0]);
    int status = 0;
    if (pid > 0) waitpid(pid, &status, 0);
    return double(growth) / 1024.0;
}

void BM_ReadListFiles(benchmark::State& state) {
    SetInstallerLogSink([](const std::string&) {});
    TheFixture();
    // Before the rounds: freed pages the rounds leave in this process would serve a child's work.
    const double oursMiB = PeakGrowthMiB([] { Ours(); });
    const double splitMiB = PeakGrowthMiB([] { Split(); });
    size_t entries = 0;
    size_t fields = 0;
    const BenchSupport::Seconds seconds = BenchSupport::RunSideBySide(
        state, 1, [&] { entries = Ours(); }, [&] { fields = Split(); });
    benchmark::DoNotOptimize(fields);
    state.counters["entries"] = double(entries);
    state.counters["time_vs_split"] = seconds.Time();
    // A round's time of each side, in milliseconds: the ratio alone hides which side moved.
    state.counters["ours_ms"] = seconds.ours * 1000 / double(state.iterations());
    state.counters["split_ms"] = seconds.baseline * 1000 / double(state.iterations());
    state.counters["ours_MiB"] = oursMiB;
    state.counters["split_MiB"] = splitMiB;
}
BENCHMARK(BM_ReadListFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
