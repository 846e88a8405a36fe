// Patch runs of the installer engine from the publisher's patch archives: "simple_patch" turns the
// installed version N into N+1 byte for byte (changed, new and removed files), "m3_patch" on the
// third game's layout also writes the language's patch archive from the patch, and a version the
// patch was not made for stops the run before anything changes.
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/PKVArchive.h"
#include "Agent/ProductSpecific/PatchRunTestSupport.h"
#include "Packages/Pakvane/SFile.h"
#include "Packages/Pakvane/SFileWrite.h"
#include "System/Hash/MD5.h"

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

// A patch run publishes the notes its archive carries, for the client to show while it runs.
TEST_F(PatchRunTest, APatchRunPublishesItsNotes) {
    pf::Versions versions = pf::MakeVersions({});
    versions.before["Launcher.app/Contents/Info.plist"] = Plist("1.0.0.5");
    versions.after["Launcher.app/Contents/Info.plist"] = Plist("1.0.0.6");
    pf::PatchArchiveSpec spec;
    spec.options = {"PatchVersion Launcher 1.0.0.6", "TargetVersion 1.0.0.6"};
    spec.extraFiles = InstallerFiles("Launcher");
    const std::string notes = "<html><body>What this patch mends</body></html>";
    spec.extraFiles.emplace_back("patch.html", notes);
    const pf::PatchArchive made = pf::MakePatchArchive(versions, spec);
    const std::string archive = dir_.File("Launcher-notes.pkv");
    ASSERT_TRUE(pf::WriteArchive(archive, made.files));
    const std::string folder = Install(versions.before);
    // The notes are there while the run shows its progress; the run's temporary data goes with
    // its end.
    std::mutex lock;
    std::string shown;
    script_test::ResetInstaller();
    GetInstallerMessages().SetProgressSink([&](double) {
        const std::string path = GetInstallerMessages().GetMessage(InstallerMessages::kProgressNotes);
        std::lock_guard<std::mutex> hold(lock);
        if (shown.empty() && !path.empty()) shown = installer_test::ReadFile(path);
    });
    SetInstallerParameter(archive.c_str(), 1);
    SetInstallerParameter(folder.c_str(), 30);
    ASSERT_EQ(RunProductInstallation("simple_patch", {}), 0)
        << GetInstallerMessages().GetMessage(InstallerMessages::kError);
    GetInstallerMessages().SetProgressSink({});
    const std::string published = GetInstallerMessages().GetMessage(InstallerMessages::kProgressNotes);
    ASSERT_FALSE(published.empty());
    std::lock_guard<std::mutex> hold(lock);
    EXPECT_EQ(shown, notes) << published;
    EXPECT_FALSE(std::filesystem::exists(published)) << published;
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

namespace {

// A file of the size whose bytes the seed decides, quick to make at hundreds of mebibytes.
std::string LargeFile(size_t size, uint64_t seed) {
    std::string bytes(size, '\0');
    uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
    for (size_t i = 0; i < size; i += 8) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        for (size_t k = 0; k < 8 && i + k < size; ++k) bytes[i + k] = char(state >> (8 * k + 3));
    }
    return bytes;
}

std::string Md5Text(const std::string& bytes) {
    uint8_t digest[16];
    MD5Digest(bytes.data(), bytes.size(), digest);
    return std::string(reinterpret_cast<const char*>(digest), 16);
}

// The installed file's size and MD5, read in pieces.
std::pair<uint64_t, std::string> SizeAndMd5(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {0, "<missing>"};
    MD5Context context;
    MD5Init(&context);
    std::vector<char> piece(1 << 20);
    uint64_t size = 0;
    while (in.read(piece.data(), std::streamsize(piece.size())) || in.gcount() > 0) {
        MD5Update(&context, piece.data(), size_t(in.gcount()));
        size += uint64_t(in.gcount());
    }
    uint8_t digest[16];
    MD5Final(digest, &context);
    return {size, std::string(reinterpret_cast<const char*>(digest), 16)};
}

}  // namespace

// Files on either side of the size up to which a patch file is applied in memory, and well past it:
// each one the patch adds or replaces (with a record that carries the whole file) is the new version
// byte for byte, and the one it leaves alone is untouched.
TEST_F(PatchRunTest, LargeFilesAreAddedAndReplacedByteForByte) {
    constexpr size_t kMiB = 1048576;
    for (const size_t size : {100 * kMiB - 1, 100 * kMiB + 1, 300 * kMiB}) {
        SCOPED_TRACE(size);
        pf::Versions versions;
        versions.before["Launcher.app/Contents/Info.plist"] = Plist("1.0.0.5");
        versions.after["Launcher.app/Contents/Info.plist"] = Plist("1.0.0.6");
        versions.before["Data/unchanged.bin"] = LargeFile(size, 1);
        versions.after["Data/unchanged.bin"] = versions.before["Data/unchanged.bin"];
        versions.before["Data/replaced.bin"] = LargeFile(size, 2);
        versions.after["Data/replaced.bin"] = LargeFile(size, 3);
        versions.after["Data/added.bin"] = LargeFile(size, 4);
        std::map<std::string, std::pair<uint64_t, std::string>> expected;
        for (const auto& [path, bytes] : versions.after)
            if (path.rfind("Data/", 0) == 0) expected[path] = {bytes.size(), Md5Text(bytes)};

        pf::PatchArchiveSpec spec;
        spec.options = {"PatchVersion Launcher 1.0.0.6", "TargetVersion 1.0.0.6"};
        spec.extraFiles = InstallerFiles("Launcher");
        spec.copyEverything = true;
        const std::string archive = dir_.File("Launcher-large.pkv");
        {
            const pf::PatchArchive made = pf::MakePatchArchive(versions, spec);
            ASSERT_TRUE(pf::WriteArchive(archive, made.files));
        }
        versions.after.clear();
        const std::string folder = Install(versions.before);
        versions.before.clear();

        ASSERT_EQ(Run("simple_patch", archive, folder), 0) << error_;
        for (const auto& [path, want] : expected) {
            SCOPED_TRACE(path);
            const auto found = SizeAndMd5(folder + "/" + path);
            EXPECT_EQ(found.first, want.first);
            EXPECT_TRUE(found.second == want.second) << "the installed bytes differ from the new version";
        }
    }
}

// A migration patch reuses the installation's enciphered archive: the script it writes marks that
// archive, and the run loads that script and patches the version. (That the marked archive opens
// and serves its enciphered files is the script reader's own test.)
TEST_F(SimplePatchRunTest, AMigrationPatchReusingAnEncipheredArchiveRuns) {
    ASSERT_NO_FATAL_FAILURE(Make({"MigrationPatch"}));
    made_.files.emplace_back("reuse.lst", "Data\\old.pkve;base\r\n");
    // A content level no installation reaches: the migration copies nothing in this run.
    made_.files.emplace_back("migrate.lst", "Data\\old.pkve;base;5000;;99\r\n");
    ASSERT_TRUE(pf::WriteArchive(archive_, made_.files));
    const std::string folder = Install(versions_.before);
    std::filesystem::create_directories(folder + "/Data");
    const std::string secret(5000, 'e');
    {
        using namespace Vexmoor::Pakvane;
        uint64_t h = 0;
        ASSERT_TRUE(SFileCreateArchiveOnPath((folder + "/Data/old.pkve").c_str(), 0, 0, &h, nullptr));
        SFileHandle f = nullptr;
        ASSERT_TRUE(SFileCreateFile(h, "Data\\secret.txt", uint32_t(secret.size()), 0x00010200, &f));
        ASSERT_TRUE(SFileWriteFile(f, secret.data(), uint32_t(secret.size())));
        SFileCloseFile(f);
        ASSERT_TRUE(SFileCloseArchive(h));
    }

    ASSERT_EQ(Run("simple_patch", archive_, folder), 0) << error_ << Script();
    const std::string script = Script();
    EXPECT_NE(script.find("<reuse_archive encrypted=\"yes\" path=\"Data\\old.pkve\" />"), std::string::npos)
        << script;
    pf::Tree after = pf::ReadTree(folder);
    ASSERT_TRUE(after.count("Data/old.pkve"));
    after.erase("Data/old.pkve");
    EXPECT_TRUE(after == versions_.after) << pf::FirstDifference(after, versions_.after);
}
