// Patch runs of the installer engine from the publisher's patch archives: "simple_patch" turns the
// installed version N into N+1 byte for byte (changed, new and removed files), "m3_patch" on the
// third game's layout also writes the language's patch archive from the patch, and a version the
// patch was not made for stops the run before anything changes.
#include <functional>
#include <set>

#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/PKVArchive.h"
#include "Agent/ProductSpecific/PatchRunTestSupport.h"
#include "Packages/Pakvane/SFile.h"

namespace {

using namespace patch_run_test;

const char kPlist[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
    "\t<key>VexmoorFileVersion</key>\n\t<string>%s</string>\n</dict>\n</plist>\n";

std::string Plist(const std::string& version) {
    return InstallerUtil::FormatString(kPlist, version.c_str());
}

class SimplePatchRunTest : public PatchRunTest {
protected:
    // A launcher tree of versions 1.0.0.5 and 1.0.0.6, its patch archive written with the options.
    void Make(const std::vector<std::string>& extraOptions) {
        versions_ = pf::MakeVersions({});
        versions_.before["Launcher.app/Contents/Info.plist"] = Plist("1.0.0.5");
        versions_.after["Launcher.app/Contents/Info.plist"] = Plist("1.0.0.6");
        pf::PatchArchiveSpec spec;
        spec.options = {"PatchVersion Launcher 1.0.0.6", "TargetVersion 1.0.0.6"};
        spec.options.insert(spec.options.end(), extraOptions.begin(), extraOptions.end());
        spec.extraFiles = InstallerFiles("Launcher");
        made_ = pf::MakePatchArchive(versions_, spec);
        archive_ = dir_.File("Launcher-1.0.0.5-1.0.0.6.pkv");
        ASSERT_TRUE(pf::WriteArchive(archive_, made_.files));
    }

    pf::Versions versions_;
    pf::PatchArchive made_;
    std::string archive_;
};

}  // namespace

TEST_F(SimplePatchRunTest, VersionNBecomesVersionNPlusOneByteForByte) {
    ASSERT_NO_FATAL_FAILURE(Make({}));
    ASSERT_FALSE(made_.changed.empty() || made_.added.empty() || made_.removed.empty());
    const std::string folder = Install(versions_.before);
    ASSERT_EQ(Run("simple_patch", archive_, folder), 0) << error_ << Script();
    const pf::Tree after = pf::ReadTree(folder);
    EXPECT_TRUE(after == versions_.after) << pf::FirstDifference(after, versions_.after);
}

TEST_F(SimplePatchRunTest, AnOlderVersionThanThePatchExpectsStopsTheRunWithNothingChanged) {
    ASSERT_NO_FATAL_FAILURE(Make({"FileVersionEqualTo Launcher.app 1.0.0.6 255.255.255.255"}));
    // The installed version is the one the patch makes from, not the one it expects.
    pf::Tree installed = versions_.before;
    installed["Launcher.app/Contents/Info.plist"] = Plist("1.0.0.4");
    const std::string folder = Install(installed);
    EXPECT_EQ(Run("simple_patch", archive_, folder), 1);
    // The message is the key with the versions filled in; its display puts the unknown key in brackets.
    EXPECT_NE(error_.find("Launcher.appExpectedVersion1.0.0.6ExactlyButYouHaveOlder1.0.0.4"),
              std::string::npos)
        << error_;
    const pf::Tree after = pf::ReadTree(folder);
    EXPECT_TRUE(after == installed) << pf::FirstDifference(after, installed);
}

TEST_F(PatchRunTest, AThirdGamePatchPatchesItsLooseFilesAndWritesItsLanguagesPatchArchive) {
    // Loose files at the top of the game and archive content below "Data_M3/PC/Data/".
    pf::TreeSpec spec;
    spec.seed = 5;
    spec.files = 30;
    spec.removed = 8;
    spec.folder = "Data_M3/PC/";
    pf::Versions versions = pf::MakeVersions(spec);
    const auto loose = [](const std::string& path) { return path.find("/Data/") == std::string::npos; };
    pf::PatchArchiveSpec patch;
    patch.group = "enUS";
    patch.isLoose = loose;
    patch.options = {"PatchVersion Morrik III 1.1", "TargetVersion 1.1"};
    patch.extraFiles = InstallerFiles("Morrik III");
    const pf::PatchArchive made = pf::MakePatchArchive(versions, patch);
    const std::string archive = dir_.File("m3-patch.PKV");
    ASSERT_TRUE(pf::WriteArchive(archive, made.files));

    // On disk: the loose files of version N and the language's audio and text archives.
    pf::Tree disk;
    for (const auto& [path, bytes] : versions.before)
        if (loose(path)) disk[path] = bytes;
    for (const char* name : {"enUS_Audio.PKV", "enUS_Text.PKV"})
        disk[std::string("Data_M3/PC/PKVs/") + name] = std::string("archive ") + name;
    pf::Tree expected;
    for (const auto& [path, bytes] : versions.after)
        if (loose(path)) expected[path] = bytes;
    for (const char* name : {"enUS_Audio.PKV", "enUS_Text.PKV"})
        expected[std::string("Data_M3/PC/PKVs/") + name] = disk[std::string("Data_M3/PC/PKVs/") + name];

    const std::string folder = Install(disk);
    ASSERT_EQ(Run("m3_patch", archive, folder), 0) << error_ << Script();
    pf::Tree after = pf::ReadTree(folder);
    const std::string written = "Data_M3/PC/PKVs/patch-enUS.PKV";
    ASSERT_TRUE(after.count(written)) << "no " << written;
    after.erase(written);
    EXPECT_TRUE(after == expected) << pf::FirstDifference(after, expected);

    // The new patch archive holds every changed or new file of the content, whole, and a delete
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
    ASSERT_FALSE(removed.empty());
    EXPECT_EQ(contents.markers, removed);
}

// A damaged patch changes nothing: a record whose bytes were damaged before the archive was signed
// fails where it is applied, an archive cut short or never signed fails its signature first.
TEST_F(SimplePatchRunTest, ADamagedPatchStopsTheRunWithNothingChanged) {
    struct Case {
        const char* name;
        std::function<void(pf::PatchArchive&, const std::string&)> damage;
        const char* expected;
        int32_t code;
    };
    const Case cases[] = {
        {"a flipped byte in a record",
         [](pf::PatchArchive& made, const std::string& path) {
             // The source digest of a difference record: the record no longer fits the installed file.
             const std::string record = made.recordOf.at(made.changed.front());
             for (auto& [name, bytes] : made.files)
                 if (name == record) bytes[24] = char(bytes[24] ^ 0x01);
             ASSERT_TRUE(pf::WriteArchive(path, made.files));
         },
         "ErrorApplyingPatch", 108},
        {"a truncated archive",
         [](pf::PatchArchive& made, const std::string& path) {
             ASSERT_TRUE(pf::WriteArchive(path, made.files));
             const std::string bytes = installer_test::ReadFile(path);
             installer_test::WriteFile(path, bytes.substr(0, bytes.size() - 100));
         },
         "IsCorrupt", 108},
        {"an unsigned archive",
         [](pf::PatchArchive& made, const std::string& path) {
             ASSERT_TRUE(pf::WriteArchive(path, made.files, nullptr));
         },
         "IsCorrupt", 108},
    };
    ASSERT_NO_FATAL_FAILURE(Make({}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pf::PatchArchive damaged = made_;
        ASSERT_NO_FATAL_FAILURE(c.damage(damaged, archive_));
        const std::string folder = Install(versions_.before);
        EXPECT_EQ(Run("simple_patch", archive_, folder), 1);
        EXPECT_NE(error_.find(c.expected), std::string::npos) << error_;
        EXPECT_EQ(errorCode_, c.code) << error_;
        const pf::Tree after = pf::ReadTree(folder);
        EXPECT_TRUE(after == versions_.before) << pf::FirstDifference(after, versions_.before);
    }
}
