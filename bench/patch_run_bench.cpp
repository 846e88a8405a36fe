// A patch run from version N to N+1 of a product through the installer engine (`RunProductInstallation`
// with "simple_patch": the signature check, the script the patcher writes, the patch jobs, the
// journal's commit) against applying the same records with the patch room alone to the same files
// (read the old file, apply, write the new one, delete the removed ones). "x_patch_room" is the
// run's time as a multiple of the patch room's; the goal is 1.3 or less. The product is 32 MiB of
// files of about 1 MiB by default; VEXMOOR_BENCH_PATCH_MIB=1024 makes it 1 GiB. Each round starts
// from a fresh copy of N, made outside the timing; the scratch folder is deleted at exit.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Agent/AgentInstaller/Source/Base/InstallerDataFiles.h"
#include "Agent/AgentInstaller/Source/Base/InstallerElevation.h"
#include "Agent/AgentInstaller/Source/Base/InstallerLog.h"
#include "Agent/AgentInstaller/Source/Base/InstallerMessages.h"
#include "Agent/AgentInstaller/Source/Base/InstallerParameters.h"
#include "Agent/AgentInstaller/Source/Base/ShutdownQueue.h"
#include "Agent/AgentInstaller/Source/Engine/InstallerRun.h"
#include "Agent/ProductSpecific/PatchArchiveKey.h"
#include "Agent/ProductSpecific/ProductSpecificsFactory.h"
#include "Packages/Util/Patch/Patch.h"
#include "PatchArchiveMaker.h"
#include "System/Prefs/Registry.h"

namespace {

namespace fs = std::filesystem;
namespace pf = Vexmoor::PatchFixture;

// The result is also the number of files MakeVersions is asked for, at 1 MiB each. Text without a
// number, zero and negative values fall back to 32.
size_t Mebibytes() {
    const char* text = std::getenv("VEXMOOR_BENCH_PATCH_MIB");
    const long n = text != nullptr ? std::atol(text) : 0;
    return n > 0 ? size_t(n) : 32;
}

// Made once and shared by every helper here. The exit handler cannot capture, so it reads the
// static string, which was built before the handler was registered and is therefore destroyed
// after it has run.
std::string Root() {
    static const std::string root = [] {
        char pattern[] = "/tmp/patch_run_bench_XXXXXX";
        static const std::string made = ::mkdtemp(pattern);
        std::atexit([] { fs::remove_all(made); });
        return made;
    }();
    return root;
}

// Answers Done to every request without carrying it out, so the run neither stops for elevated
// rights nor creates a link.
class AcceptingElevation : public InstallerElevation {
public:
    ElevationResult Run(const std::string&, const std::string&) override { return ElevationResult::Done; }
    ElevationResult CreateLink(const ShortcutRequest&) override { return ElevationResult::Done; }
};

// Holds what both sides need: the two versions of the tree, the records in memory for the patch
// room, and the path of the same archive on disk for the engine.
struct Product {
    pf::Versions versions;
    pf::PatchArchive patch;
    std::string archive;
};

// Built on the first call and kept for the whole process, so each round patches identical data. It
// also writes the N tree that FreshCopyOfN copies from, so it has to run before the first Timed
// call.
const Product& Made() {
    static const Product product = [] {
        Product p;
        const size_t files = Mebibytes();
        // With the default 32 files the derived values are 24, 2 and 2. Below 16 files the two
        // sixteenths round down to 0.
        p.versions =
            pf::MakeVersions({11, files, size_t(1) << 20, files * 3 / 4, files / 16, files / 16, ""});
        pf::PatchArchiveSpec spec;
        spec.options = {"PatchVersion Launcher 2", "TargetVersion 2"};
        spec.extraFiles = {
            {"Localization.xml", "<localization>\nError Error\n</localization>"},
            {"ProductData.xml",
             "<product_data>\nDisplayProductName Launcher\nProductName Launcher\n</product_data>"}};
        p.patch = pf::MakePatchArchive(p.versions, spec);
        p.archive = Root() + "/Launcher-1-2.pkv";
        pf::WriteArchive(p.archive, p.patch.files);
        pf::WriteTree(Root() + "/N", p.versions.before);
        return p;
    }();
    return product;
}

// The old folder goes first, otherwise files left by the previous round would show up in the tree
// comparison. The sync at the end pushes the copy to disk, so that its delayed writes do not fall
// into the timed run.
void FreshCopyOfN(const std::string& folder) {
    fs::remove_all(folder);
    fs::copy(Root() + "/N", folder, fs::copy_options::recursive);
    ::sync();
}

// Returns true when the engine reports 0. The shutdown and the queued deletions happen whatever
// the result, and they count towards the measured time.
bool OursRun(const std::string& folder) {
    SetInstallerParameter(Made().archive.c_str(), 1);
    SetInstallerParameter(folder.c_str(), 30);
    const bool ok = RunProductInstallation("simple_patch", {}) == 0;
    ShutdownInstaller();
    DeleteQueuedPaths();
    return ok;
}

// Binary mode keeps the bytes as they are; a file that cannot be opened reads as an empty string.
std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every record through the patch room, its result written in place of the old file.
bool PatchRoomRun(const std::string& folder) {
    const Product& p = Made();
    std::vector<uint8_t> out;
    // Each pair gives a target path and the name of its record. The scan finds the bytes by name
    // and keeps a pointer into the static product, so no record is copied.
    for (const auto& [path, name] : p.patch.recordOf) {
        const std::string* record = nullptr;
        for (const auto& [file, bytes] : p.patch.files)
            if (file == name) record = &bytes;
        std::unique_ptr<Vexmoor::Patch::Patch> patch(Vexmoor::Patch::ParsePatchBuffer(
            reinterpret_cast<const uint8_t*>(record->data()), uint32_t(record->size())));
        if (!patch) return false;
        const std::string target = folder + "/" + path;
        // One buffer serves all records, resized to each target before Apply writes into it.
        out.resize(patch->GetTargetSize());
        if (patch->GetTransformType() == Vexmoor::Patch::kTransformCopy) {
            // The record carries the whole new file.
            int32_t length = 0;
            const uint8_t* data = patch->GetTransformData(length);
            out.assign(data, data + length);
            // A file that is new in N+1 may lie in a folder that N does not have.
            fs::create_directories(fs::path(target).parent_path());
        } else {
            // The old file is read whole before the stream below truncates the same path, so
            // source and target can share a name.
            const std::string source = ReadWhole(target);
            if (!patch->Apply(reinterpret_cast<const uint8_t*>(source.data()), uint32_t(source.size()),
                              out.data(), uint32_t(out.size())))
                return false;
        }
        std::ofstream file(target, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
        // Flushing here brings out a write error that would otherwise surface only in the
        // destructor, where it would be lost.
        if (!file.flush()) return false;
    }
    for (const std::string& path : p.patch.removed) fs::remove(folder + "/" + path);
    return true;
}

// Only the run itself is on the clock: the copy comes before the start, and the comparison with
// N+1 comes after the seconds are taken. Reading the tree back inside the timing would add the
// same cost to both sides and pull the ratio towards 1.
double Timed(bool (*run)(const std::string&), const std::string& folder, benchmark::State& state) {
    FreshCopyOfN(folder);
    const auto start = std::chrono::steady_clock::now();
    const bool ok = run(folder);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!ok) {
        const std::string why = "the patch of " + folder +
                                " failed: " + GetInstallerMessages().GetMessage(InstallerMessages::kError);
        // The engine's last error text is added for either side, though PatchRoomRun itself never
        // sets it.
        state.SkipWithError(why.c_str());
    } else if (pf::ReadTree(folder) != Made().versions.after) {
        state.SkipWithError(("the folder is not N+1 after the run into " + folder).c_str());
    }
    return seconds;
}

void RunAgainstPatchRoom(benchmark::State& state) {
    // Builds the product before any clock starts.
    Made();
    SetInstallerLogSink([](const std::string&) {});
    fs::create_directories(Root() + "/prefs");
    fs::create_directories(Root() + "/shared");
    fs::create_directories(Root() + "/app");
    fs::create_directories(Root() + "/data");
    // Keeps the registry in the scratch folder, which is deleted at exit.
    Vexmoor::Registry::SetFolders(Root() + "/prefs", Root() + "/shared");
    SetInstallerDataFolders({Root() + "/app/", "English", Root() + "/data/"});
    RegisterProductSpecifics();
    AcceptingElevation elevation;
    // The engine is handed the address of a local object, so it has to be taken back before this
    // function returns.
    SetInstallerElevation(&elevation);
    SetPatchArchiveKey(pf::ThrowawayKey().KeyText());
    double ours = 0, room = 0;
    bool oursFirst = true;
    for (auto _ : state) {
        // Each side works in its own folder and goes first in every other round, so neither always
        // profits from caches the other has warmed.
        if (oursFirst) {
            ours += Timed(&OursRun, Root() + "/ours", state);
            room += Timed(&PatchRoomRun, Root() + "/room", state);
        } else {
            room += Timed(&PatchRoomRun, Root() + "/room", state);
            ours += Timed(&OursRun, Root() + "/ours", state);
        }
        oursFirst = !oursFirst;
    }
    // 2.6 s against 2.0 s gives 1.3, the limit of the goal; the guard avoids dividing by zero.
    state.counters["x_patch_room"] = room > 0 ? ours / room : 0;
    state.counters["run_s"] = ours / double(state.iterations());
    state.counters["patch_room_s"] = room / double(state.iterations());
    state.counters["records"] = double(Made().patch.recordOf.size());
    SetPatchArchiveKey("");
    // Clears the pointer while the local object still exists.
    SetInstallerElevation(nullptr);
    SetInstallerDataFolders({});
    SetInstallerLogSink({});
    // The two working copies can reach about 1 GiB each with the large setting, so they go now. N
    // and the archive stay, because the static product still refers to them if the benchmark is
    // repeated.
    fs::remove_all(Root() + "/ours");
    fs::remove_all(Root() + "/room");
}
// An even number of iterations gives both orders the same number of rounds. Wall time is reported
// because much of the work is file access, which CPU time would understate.
BENCHMARK(RunAgainstPatchRoom)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);

}  // namespace
