// The whole installer run of a product code (`RunProductInstallation`, the engine behind
// RunInstaller: initialisation from "Installer Tome.pkv", the install thread, the commit, the logs,
// the shutdown) against the engine's own sequence on the same script and archive (tables set by
// hand, the script run on the calling thread). The product is 1 GiB: 1024 zlib files of 1 MiB
// (VEXMOOR_BENCH_INSTALLER_FILES sets another count). "x_engine" is the run's time as a multiple of
// the engine sequence's; each is timed into an empty folder, the folders emptied between rounds.
// "x_cp" is the run's time as a multiple of `cp -r` of the folder it installed (the same files,
// read from the page cache and written into an empty folder), timed after each run.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "Agent/AgentInstaller/Source/Base/InstallerDataFiles.h"
#include "Agent/AgentInstaller/Source/Base/InstallerLog.h"
#include "Agent/AgentInstaller/Source/Base/InstallerMessages.h"
#include "Agent/AgentInstaller/Source/Base/InstallerParameters.h"
#include "Agent/AgentInstaller/Source/Base/InstallerState.h"
#include "Agent/AgentInstaller/Source/Base/LocalizationTable.h"
#include "Agent/AgentInstaller/Source/Base/ProductRules.h"
#include "Agent/AgentInstaller/Source/Base/ShutdownQueue.h"
#include "Agent/AgentInstaller/Source/Base/SymbolTable.h"
#include "Agent/AgentInstaller/Source/Conflicts/ConflictManager.h"
#include "Agent/AgentInstaller/Source/Data/SymbolTableParser.h"
#include "Agent/AgentInstaller/Source/Engine/InstallerEngine.h"
#include "Agent/AgentInstaller/Source/Engine/InstallerRun.h"
#include "Agent/AgentInstaller/Source/Engine/ProductKinds.h"
#include "Packages/Pakvane/SFile.h"
#include "Packages/Pakvane/SFileWrite.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace Vexmoor::Pakvane;

constexpr uint32_t kFileSize = 1 << 20;
const char kLocalization[] = "<localization>\nError Error\nWarning Warning\n</localization>";

int Files() {
    const char* text = std::getenv("VEXMOOR_BENCH_INSTALLER_FILES");
    const int n = text != nullptr ? std::atoi(text) : 0;
    return n > 0 ? n : 1024;
}

std::string Root() {
    static const std::string root = [] {
        char pattern[] = "/tmp/installer_run_bench_XXXXXX";
        static const std::string made = ::mkdtemp(pattern);
        std::atexit([] { fs::remove_all(made); });
        return made;
    }();
    return root;
}

std::string Name(int i) {
    return "Data\\file" + std::to_string(i) + ".txt";
}

std::string Script() {
    std::string xml = "<install>\n<target location=\"user\">\n";
    xml += "<archive path=\"Installer Tome.pkv\" origin=\"installer\">\n<repack_into type=\"file\">\n";
    for (int i = 0; i < Files(); ++i)
        xml += "<repack type=\"raw\" from=\"Files\\" + Name(i) + "\" to=\"" + Name(i) + "\" size=\"" +
               std::to_string(kFileSize) + "\"/>\n";
    return xml + "</repack_into>\n</archive>\n</target>\n</install>\n";
}

void AddEntry(uint64_t archive, const std::string& name, const std::string& bytes, uint32_t flags) {
    SFileHandle file = nullptr;
    SFileCreateFile(archive, name.c_str(), uint32_t(bytes.size()), flags, &file);
    SFileWriteFile(file, bytes.data(), uint32_t(bytes.size()));
    SFileCloseFile(file);
}

// "boot/Installer Tome.pkv" with the tables, the script and the files; the engine sequence's folder
// "engine/" holds the same archive with the script and the localisation beside it, as the patch
// writer leaves them in a run's temporary data folder.
void WriteProduct() {
    static bool written = false;
    if (written) return;
    written = true;
    fs::create_directories(Root() + "/boot");
    fs::create_directories(Root() + "/engine");
    const std::string tome = Root() + "/boot/Installer Tome.pkv";
    ArchiveCreateInfo info;
    info.sectorSize = 16384;
    uint64_t archive = 0;
    SFileCreateArchiveOnPath(tome.c_str(), 0, 0, &archive, &info);
    AddEntry(archive, "ProductDefs.xml",
             "<product_defs>\nProductCode clnt\nLocCodeList enUS\n</product_defs>", 0);
    AddEntry(archive, "ProductData.xml",
             "<product_data>\nDisplayProductName Launcher\nProductName Launcher\nLogFileName InstallLog\n"
             "</product_data>",
             0);
    AddEntry(archive, "Localization.xml", kLocalization, 0);
    AddEntry(archive, "InstallCD\\InstallerFileList\\InstallerFileList.xml", Script(), 0);
    std::string text;
    for (uint32_t line = 0; text.size() < kFileSize; ++line)
        text += "line " + std::to_string(line * 2654435761u % 100000) + " of a generated product file\n";
    text.resize(kFileSize);
    for (int i = 0; i < Files(); ++i) {
        text[0] = char('A' + i % 26);
        AddEntry(archive, "Files\\" + Name(i), text, kBlockCompressZlib);
    }
    SFileCloseArchive(archive);
    fs::create_hard_link(tome, Root() + "/engine/Installer Tome.pkv");
    std::ofstream(Root() + "/engine/InstallerFileList.xml") << Script();
    std::ofstream(Root() + "/engine/Localization.xml") << kLocalization;
}

// The launcher's code with rules that name the tome beside the bootstrap.
class TomeRules : public BaseProductSpecific {
public:
    TomeRules() {
        applicationName_ = "Launcher.app";
        archives_.push_back({"{BootstrapPath}Installer Tome.pkv", 0});
    }
};

bool OursRun(const std::string& folder) {
    SetInstallerParameter((Root() + "/boot/").c_str(), 25);
    SetInstallerParameter(folder.c_str(), 17);
    const bool ok = RunProductInstallation("clnt", {}) == 0;
    DeleteQueuedPaths();
    return ok;
}

bool EngineRun(const std::string& folder) {
    const std::string source = Root() + "/engine/";
    SetInstallerDataFolders({source, "English", source});
    GetInstallerProductData().Set("DisplayProductName", "Launcher");
    GetInstallerProductData().Set("LogFileName", "InstallLog");
    SymbolTableParser localization(&GetInstallerLocalization(), "localization", false);
    localization.LoadFile(source + "Localization.xml");
    GetConflictManager().AddRoot(folder + "/", false);
    GetInstallerState().installerSourcePath = source;
    GetInstallerState().installFolder = folder + "/";
    InstallerEngine::StatusList results;
    const bool ok = RunInstallationOnCallerThread("", results) && GetInstallerEngine().succeeded;
    GetInstallerEngine().ResetRun();
    return ok;
}

double Timed(bool (*run)(const std::string&), const std::string& folder, benchmark::State& state) {
    fs::remove_all(folder);
    ::sync();
    const auto start = std::chrono::steady_clock::now();
    const bool ok = run(folder);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!ok) {
        const std::string why = "the install into " + folder +
                                " failed: " + GetInstallerMessages().GetMessage(InstallerMessages::kError);
        state.SkipWithError(why.c_str());
    }
    const std::string probe = folder + "/Data/file0.txt";
    std::error_code error;
    if (ok && fs::file_size(probe, error) != kFileSize) state.SkipWithError("the files are not all written");
    return seconds;
}

// `cp -r` of the installed folder into an empty one; its time in seconds.
double TimedCopy(const std::string& from, const std::string& to) {
    if (!fs::exists(from)) return 0;  // the run failed and said so; nothing to copy
    fs::remove_all(to);
    ::sync();
    const char* argv[] = {"cp", "-r", from.c_str(), to.c_str(), nullptr};
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (::posix_spawnp(&pid, "cp", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) std::abort();
    int status = 0;
    ::waitpid(pid, &status, 0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();  // a failed copy times nothing
    fs::remove_all(to);
    return seconds;
}

void RunAgainstEngine(benchmark::State& state) {
    WriteProduct();
    SetInstallerLogSink([](const std::string&) {});
    SetProductSpecificsFactory(
        [](ProductKind) -> std::unique_ptr<BaseProductSpecific> { return std::make_unique<TomeRules>(); });
    SetInstallerDataFolders({Root() + "/app/", "English", ""});
    fs::create_directories(Root() + "/app");
    double ours = 0, engine = 0, copy = 0;
    bool oursFirst = true;
    for (auto _ : state) {
        if (oursFirst) {
            ours += Timed(&OursRun, Root() + "/ours", state);
            ShutdownInstaller();
            copy += TimedCopy(Root() + "/ours", Root() + "/copied");
            engine += Timed(&EngineRun, Root() + "/seq", state);
            ShutdownInstaller();
        } else {
            engine += Timed(&EngineRun, Root() + "/seq", state);
            ShutdownInstaller();
            SetInstallerDataFolders({Root() + "/app/", "English", ""});
            ours += Timed(&OursRun, Root() + "/ours", state);
            ShutdownInstaller();
            copy += TimedCopy(Root() + "/ours", Root() + "/copied");
        }
        SetInstallerDataFolders({Root() + "/app/", "English", ""});
        oursFirst = !oursFirst;
    }
    state.counters["x_engine"] = engine > 0 ? ours / engine : 0;
    state.counters["x_cp"] = copy > 0 ? ours / copy : 0;
    state.counters["run_s"] = ours / double(state.iterations());
    state.counters["engine_s"] = engine / double(state.iterations());
    SetProductSpecificsFactory({});
    SetInstallerLogSink({});
}
BENCHMARK(RunAgainstEngine)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);

}  // namespace
