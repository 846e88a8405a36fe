// The patch-script driver (`PatcherSpecific::Execute`: the signature check, the options, the list
// files, every section of "InstallerFileList.xml") for a patch of 100,000 loose-file entries
// against reading the same archive's list files alone (`ReadListFiles`). "x_read_lists" is
// Execute's time as a multiple of the readers'. VEXMOOR_BENCH_PATCH_ENTRIES sets another count.
// The scratch folder is deleted at exit.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "Agent/AgentInstaller/Source/Base/InstallerDataFiles.h"
#include "Agent/AgentInstaller/Source/Base/InstallerLog.h"
#include "Agent/AgentInstaller/Source/Base/InstallerParameters.h"
#include "Agent/AgentInstaller/Source/Base/InstallerState.h"
#include "Agent/AgentInstaller/Source/Base/SymbolTable.h"
#include "Agent/ProductSpecific/M3PatcherSpecific.h"
#include "Agent/ProductSpecific/PatchArchiveKey.h"
#include "Packages/Pakvane/SFile.h"
#include "PatchArchiveMaker.h"

namespace {

namespace fs = std::filesystem;
namespace pf = Vexmoor::PatchFixture;

// The variable is read again on every call, so the archive's line count and the later checks agree
// only while the environment stays unchanged. Unset, non-numeric, zero and negative values all end
// at 100000, because atol gives 0 for text without a number; "2500" gives 2500.
size_t Entries() {
    const char* text = std::getenv("VEXMOOR_BENCH_PATCH_ENTRIES");
    const long n = text != nullptr ? std::atol(text) : 0;
    return n > 0 ? size_t(n) : 100000;
}

// The folder is made on the first call and the same path is returned afterwards. The inner string
// is static too, since atexit takes a plain function and the handler can capture nothing.
std::string Root() {
    static const std::string root = [] {
        char pattern[] = "/tmp/patch_driver_bench_XXXXXX";
        static const std::string made = ::mkdtemp(pattern);
        // Registered after the string is built: exit work runs in reverse order, so the handler
        // still finds the path alive.
        std::atexit([] { fs::remove_all(made); });
        return made;
    }();
    return root;
}

// The lists of a patch of that many changed loose files; the records are one small record shared
// by name, since both sides only size them.
void WritePatch() {
    // A repeated call of the benchmark function reuses the archive on disk.
    static bool written = false;
    if (written) return;
    written = true;
    std::string patchList, hardDisk;
    const size_t n = Entries();
    // At the default count the longest line is 56 bytes here and 34 in the other list, so neither
    // string has to grow.
    patchList.reserve(n * 64);
    hardDisk.reserve(n * 40);
    // Entry 100 becomes "Data\Folder3\file100.bin;Patches\record4.ptch;base": 100 % 97 is 3, 100 %
    // 3 is 1 and 100 % 16 is 4. The number in the file name keeps every path distinct, which the
    // map size check in ReadListsAlone relies on.
    for (size_t i = 0; i < n; ++i) {
        const std::string path = "Data\\Folder" + std::to_string(i % 97) + "\\file" + std::to_string(i) +
                                 (i % 3 == 0   ? ".dds"
                                  : i % 3 == 1 ? ".bin"
                                               : ".wav");
        patchList += path + ";Patches\\record" + std::to_string(i % 16) + ".ptch;base\r\n";
        hardDisk += path + ";base\r\n";
    }
    pf::ArchiveFiles files = {{"patch.cmd", "PatchVersion Launcher 2\r\nTargetVersion 2\r\n"},
                              {"patch.lst", patchList},
                              {"hdfiles.lst", hardDisk},
                              {"revert.lst", ""},
                              {"delete.lst", ""}};
    // The count must match the % 16 above, or list lines would name records that the archive does
    // not hold.
    for (int i = 0; i < 16; ++i)
        files.emplace_back("Patches\\record" + std::to_string(i) + ".ptch",
                           pf::CopyRecord(std::string(100, char(i))));
    pf::WriteArchive(Root() + "/patch.pkv", files);
    fs::create_directories(Root() + "/Product");
    fs::create_directories(Root() + "/data");
}

// Warnings pass as success; only a severity above them fails the run.
bool OursExecute() {
    SimplePatcherSpecific patcher;
    const InstallerStatus status = patcher.Execute(nullptr);
    return status.Severity() <= kSeverityWarning;
}

// Opening and closing the archive fall inside the measured time. The map, list and names are new
// on each call, so nothing carries over between rounds.
bool ReadListsAlone() {
    SimplePatcherSpecific patcher;
    uint64_t archive = 0;
    if (!Vexmoor::Pakvane::SFileOpenArchive((Root() + "/patch.pkv").c_str(), 1000, 0x8000, &archive))
        return false;
    PatchMap map;
    HardDiskFileList hardDisk;
    BaseVersionNames baseNames;
    const OpenedPatchArchive opened{archive};
    const InstallerStatus status = patcher.ReadListFiles(0, map, hardDisk, baseNames, opened);
    // Closed before the result is judged, so a failed read releases the archive as well.
    Vexmoor::Pakvane::SFileCloseArchive(archive);
    return status.Severity() <= kSeverityWarning && map.size() == Entries();
}

void ExecuteAgainstReadListFiles(benchmark::State& state) {
    WritePatch();
    SetInstallerLogSink([](const std::string&) {});
    SetInstallerDataFolders({Root() + "/", "English", Root() + "/data/"});
    SetPatchArchiveKey(pf::ThrowawayKey().KeyText());
    ClearInstallerParameters();
    SetInstallerParameter((Root() + "/Product").c_str(), 30);
    // The archive goes in by its bare name; its folder is given separately as the source path
    // below.
    SetInstallerParameter("patch.pkv", 20);
    GetInstallerState().installerSourcePath = Root() + "/";
    double ours = 0, lists = 0;
    bool oursFirst = true;
    for (auto _ : state) {
        // Both sides go through one plain function pointer, so they are timed alike. A failed run
        // still adds its time, but marks the benchmark as failed.
        const auto time = [&](bool (*run)(), double& total) {
            const auto start = std::chrono::steady_clock::now();
            if (!run()) state.SkipWithError("a run failed");
            total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        };
        if (oursFirst) {
            time(&OursExecute, ours);
            time(&ReadListsAlone, lists);
        } else {
            time(&ReadListsAlone, lists);
            time(&OursExecute, ours);
        }
        // Swapping the order each round shares out the gain of running second on warm caches; four
        // iterations give each order twice.
        oursFirst = !oursFirst;
    }
    std::error_code error;
    if (fs::file_size(Root() + "/data/InstallerFileList.xml", error) < Entries() * 100)
        state.SkipWithError("the script does not hold every entry");
    state.counters["x_read_lists"] = lists > 0 ? ours / lists : 0;
    state.counters["execute_s"] = ours / double(state.iterations());
    state.counters["read_lists_s"] = lists / double(state.iterations());
    // These settings outlive the function, so they are emptied for whatever runs next in the
    // process.
    SetPatchArchiveKey("");
    ClearInstallerParameters();
    SetInstallerDataFolders({});
    SetInstallerLogSink({});
}
BENCHMARK(ExecuteAgainstReadListFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);

}  // namespace
