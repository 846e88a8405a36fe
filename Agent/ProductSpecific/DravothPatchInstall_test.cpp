// A "drv_patch" run of the installer engine from the publisher's patch archive over a generated
// installation of the role-playing game: its loose files become version N+1, the changed game data
// goes whole into the game's own patch archive "Data\patch.PKV", and its base and locale archives
// stay as they were.
#include <set>

#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/PKVArchive.h"
#include "Agent/ProductSpecific/PatchRunTestSupport.h"
#include "Packages/Pakvane/SFile.h"
#include "Packages/Pakvane/SFileWrite.h"

namespace {

using namespace patch_run_test;

// The game's data archives a layout holds beside its loose files.
void WriteGameArchive(const std::string& path, const std::string& inside) {
    uint64_t archive = 0;
    ASSERT_TRUE(Vexmoor::Pakvane::SFileCreateArchiveOnPath(path.c_str(), 0, 0, &archive, nullptr)) << path;
    Vexmoor::Pakvane::SFileHandle file = nullptr;
    ASSERT_TRUE(Vexmoor::Pakvane::SFileCreateFile(archive, "Strings.txt", uint32_t(inside.size()), 0, &file));
    ASSERT_TRUE(Vexmoor::Pakvane::SFileWriteFile(file, inside.data(), uint32_t(inside.size())));
    Vexmoor::Pakvane::SFileCloseFile(file);
    ASSERT_TRUE(Vexmoor::Pakvane::SFileCloseArchive(archive));
}

}  // namespace

TEST_F(PatchRunTest, TheRolePlayingGamesPatchBringsItsLayoutToTheNextVersion) {
    // Loose files everywhere but the interface art, which is game data kept in archives.
    pf::TreeSpec spec;
    spec.seed = 11;
    spec.files = 30;
    spec.removed = 6;
    const pf::Versions versions = pf::MakeVersions(spec);
    const auto loose = [](const std::string& path) { return path.rfind("Interface/", 0) != 0; };
    pf::PatchArchiveSpec patch;
    patch.isLoose = loose;
    patch.options = {"PatchVersion Dravoth Realms 3.3.5.901", "ProductCode DRV"};
    patch.extraFiles = InstallerFiles("Dravoth Realms");
    const pf::PatchArchive made = pf::MakePatchArchive(versions, patch);
    const std::string archive = dir_.File("drv-patch.PKV");
    ASSERT_TRUE(pf::WriteArchive(archive, made.files));

    pf::Tree disk;
    for (const auto& [path, bytes] : versions.before)
        if (loose(path)) disk[path] = bytes;
    const std::string folder = Install(disk);
    ASSERT_NO_FATAL_FAILURE(WriteGameArchive(folder + "/Data/base-OSX.PKV", "base strings"));
    fs::create_directories(folder + "/Data/enUS");
    ASSERT_NO_FATAL_FAILURE(WriteGameArchive(folder + "/Data/enUS/locale-enUS.PKV", "enUS strings"));
    const pf::Tree archives = [&] {
        pf::Tree found;
        for (const char* name : {"Data/base-OSX.PKV", "Data/enUS/locale-enUS.PKV"})
            found[name] = installer_test::ReadFile(folder + "/" + name);
        return found;
    }();

    ASSERT_EQ(Run("drv_patch", archive, folder), 0) << error_ << Script();
    // The game's cache cleanup is part of the script it ran; the patch names no language but "base".
    const std::string script = Script();
    EXPECT_NE(script.find("    <delete type=\"recursive_folder\" path=\"Cache\\WDB\" optional=\"1\" />"),
              std::string::npos)
        << script;
    EXPECT_EQ(script.find("Cache\\WDB\\enUS"), std::string::npos);

    pf::Tree after = pf::ReadTree(folder);
    const std::string written = "Data/patch.PKV";
    ASSERT_TRUE(after.count(written)) << "no " << written;
    after.erase(written);
    pf::Tree expected = archives;
    for (const auto& [path, bytes] : versions.after)
        if (loose(path)) expected[path] = bytes;
    EXPECT_TRUE(after == expected) << pf::FirstDifference(after, expected);

    // The new patch archive holds every changed or new file of the game data, whole, and a delete
    // marker for every removed one.
    const WrittenArchive contents = ReadWrittenArchive(folder + "/" + written);
    pf::Tree content;
    for (const auto& [path, bytes] : versions.after)
        if (!loose(path) && (!versions.before.count(path) || versions.before.at(path) != bytes))
            content[path] = bytes;
    ASSERT_FALSE(content.empty());
    EXPECT_TRUE(contents.files == content) << pf::FirstDifference(contents.files, content);
    std::set<std::string> removed;
    for (const std::string& path : made.removed)
        if (!loose(path)) removed.insert(path);
    EXPECT_EQ(contents.markers, removed);
}
