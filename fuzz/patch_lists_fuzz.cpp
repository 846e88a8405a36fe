// The patch options file and each list file of a patch archive on arbitrary bytes: the first byte
// chooses the reader, the rest is the file. The file lies in a folder opened as an archive.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "Agent/AgentInstaller/Source/Base/InstallerLog.h"
#include "Agent/AgentInstaller/Source/Base/InstallerParameters.h"
#include "Agent/AgentInstaller/Source/Base/LineWriter.h"
#include "Agent/ProductSpecific/M3PatcherSpecific.h"
#include "Agent/ProductSpecific/PatchOptions.h"
#include "FuzzInput.h"
#include "FuzzScratch.h"
#include "Packages/Pakvane/SFile.h"

namespace {

// Writes one fuzzed list into an otherwise minimal patch archive folder and drives the matching
// reader of M3PatcherSpecific over it. The chosen name decides the path: patch options, the
// hard-disk removal script, or the list files followed by the search for patch sources. The folder
// must be filled before it is opened as an archive, and the handle stays open until the chosen
// path is done.
class Patcher : public M3PatcherSpecific {
public:
    int32_t GetPatchArchiveCount() override { return 4; }
    // Index 0 has no name and index 1 has one, so the count of two covers both answers.
    const char* GetOptionalListName(int32_t index) override { return index == 1 ? "optional.lst" : nullptr; }
    int32_t GetOptionalListCount() override { return 2; }
};

// The order matters: the entry point treats index 0 and index 7 specially and sends 1 to 6 to
// ReadListFiles.
const char* const kNames[] = {"patch.cmd", "patch.lst",   "revert.lst",   "hdfiles.lst",
                              "reuse.lst", "migrate.lst", "optional.lst", "delete.lst"};

void Write(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& scratch = Fuzz::Scratch("patch_lists_fuzz");
    if (scratch.empty()) return 0;
    // A static initialiser runs once per process, so the discarding log sink is not set again for
    // each input.
    static const bool quiet = [] {
        SetInstallerLogSink([](const std::string&) {});
        return true;
    }();
    (void)quiet;
    Fuzz::Input input(data, size);
    // With eight names, a first byte of 10 gives index 2, "revert.lst".
    const uint8_t choice = input.Take<uint8_t>() % std::size(kNames);
    const std::string text = input.TakeString(size);
    const std::string folder = scratch + "/archive";
    // Clears the previous input's lists, which would otherwise make a result depend on earlier
    // runs.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    // The lists every reading needs, then the one under test.
    for (const char* required : {"patch.lst", "revert.lst", "hdfiles.lst"})
        Write(folder + "/" + required, "");
    // For choices 1 to 3 this replaces the empty file just written, as Write truncates.
    Write(folder + "/" + kNames[choice], text);

    uint64_t archive = 0;
    if (!Vexmoor::Pakvane::SFileOpenDirectoryArchive(folder.c_str(), 1000, 0, &archive)) return 0;
    Patcher patcher;
    if (choice == 0) {
        PatchOptions options;
        patcher.ReadPatchOptions(scratch + "/", archive, options, "patch.cmd");
    } else if (choice == 7) {
        Write(scratch + "/script.xml", "");
        LineWriter writer;
        if (writer.Open(scratch + "/script.xml").Severity() == 0)
            patcher.WriteHardDiskFileRemoval(writer, PatchOptions(), scratch + "/");
        writer.Close();
    } else {
        PatchMap map;
        HardDiskFileList hardDisk;
        BaseVersionNames names;
        const OpenedPatchArchive opened{archive};
        patcher.ReadListFiles(0, map, hardDisk, names, opened);
        // Uses the map that ReadListFiles was given, so it has to come second.
        patcher.LocatePatchSources("", scratch + "/", map, false);
    }
    Vexmoor::Pakvane::SFileCloseArchive(archive);
    return 0;
}
