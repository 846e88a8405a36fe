// Arbitrary bytes as the old uninstall file of an update: the updater and the main game's repair
// must end every input with a status, and an update that succeeds writes well-formed XML. "@/" in
// the input stands for the product folder, so that inputs can name the objects of the journal (a
// removed file, a removed folder and two created files).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/SymbolTable.h"
#include "Agent/AgentInstaller/Source/Conflicts/ConflictManager.h"
#include "Agent/AgentInstaller/Source/Data/XMLParser.h"
#include "Agent/AgentInstaller/Source/Operations/UninstallData.h"
#include "FuzzScratch.h"

namespace {

class WellFormed : public XMLParser {
protected:
    InstallerStatus StartDocument() override { return {}; }
    InstallerStatus StartElement(const char*, const char**) override { return {}; }
    InstallerStatus CharacterData(const char*, int) override { return {}; }
    InstallerStatus EndElement(const char*) override { return {}; }
    InstallerStatus EndDocument() override { return {}; }
};

void Touch(const std::string& path) {
    std::ofstream(path, std::ios::binary) << "x";
}

const std::string& Folder() {
    static const std::string folder = [] {
        const std::string root = Fuzz::Scratch("uninstall_updater_fuzz");
        Touch(root + "/gone.txt");
        std::filesystem::create_directories(root + "/Old");
        ConflictManager& journal = GetConflictManager();
        journal.AddRoot(root + "/", false);
        const std::string key = InstallerUtil::ToInstallerPath(root + "/");
        ConflictResolution replace;
        replace.strategy = ConflictResolution::kReplace;
        UninstallInfo recursive;
        recursive.type = UninstallInfo::kRecursive;
        journal.DeleteFile(1, key + "gone.txt");
        journal.DeleteFolder(1, key + "Old");
        journal.AddFile(1, key + "new.txt", UninstallInfo(), replace, false);
        journal.AddFile(1, key + "Data\\a&b.lnk", UninstallInfo(), replace, false);
        journal.AddFolder(1, key + "Data", recursive, replace, false);
        GetInstallerProductData().Set("ProductName", "Game & \"Co\"");
        return root;
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& folder = Folder();
    if (folder.empty()) return 0;
    const std::string input =
        InstallerUtil::ReplaceAll(std::string(reinterpret_cast<const char*>(data), size), "@/", folder + "/");
    const std::string oldPath = folder + "/Uninstall.xml";
    const std::string newPath = folder + "/Uninstall.new.xml";
    std::ofstream(oldPath, std::ios::binary | std::ios::trunc) << input;

    {
        UninstallXMLUpdater updater;
        const InstallerStatus loaded = updater.LoadFile(oldPath);
        if (loaded.Severity() < kSeverityOk || loaded.Severity() > kSeverityHalted) __builtin_trap();
        if (loaded.Severity() < kSeverityError) {
            if (updater.InstallerFile::Create(newPath).Severity() < kSeverityError) updater.Close();
            std::ifstream in(newPath, std::ios::binary);
            const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // Only a root element that the update removes as a whole leaves the declaration alone.
            WellFormed check;
            if (written != "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n" &&
                check.LoadXMLFromMemory(written.data(), written.size()).Severity() >= kSeverityError)
                __builtin_trap();
        }
    }
    RepairMainGameUninstallFile(oldPath, folder);
    return 0;
}
