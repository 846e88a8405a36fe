// A "t2_patch" run of the installer engine on the main game's own layout: the core module's base
// and deDE data, the base build folder and the shared loose files in "Support". The publisher's
// patch turns version N into N+1: the loose files (among them the build folder's uninstaller) are
// patched in place, and the archive content goes into the build folder's new patch archives, the
// locale's into "patch-deDE.TX2Archive", the shared data's into "patch.TX2Archive".
#include <set>

#include "Agent/ProductSpecific/PatchRunTestSupport.h"

namespace {

using namespace patch_run_test;

constexpr const char kBuild[] = "16939";
const std::string kBuildFolder = std::string("Versions/Base") + kBuild + "/";
constexpr const char kNotes[] = "Hinweise zu 1.1";

// Archive content, by the folder its paths start with: its group and the patch archive it goes to.
struct ContentKind {
    const char* folder;
    const char* group;
    std::string archive;
};
const ContentKind kContents[] = {
    {"LocalizedData/", "deDE", kBuildFolder + "patch-deDE.TX2Archive"},
    {"SharedData/", "base", kBuildFolder + "patch.TX2Archive"},
};

const ContentKind* ContentOf(const std::string& path) {
    for (const ContentKind& kind : kContents)
        if (path.rfind(kind.folder, 0) == 0) return &kind;
    return nullptr;
}

// Where a path of the patch lies in the install: the uninstaller in the build folder, the rest
// install-relative.
std::string OnDisk(const std::string& path) {
    return path == "Uninstall.exe" ? kBuildFolder + path : path;
}

void Add(pf::Versions& to, const pf::Versions& from) {
    to.before.insert(from.before.begin(), from.before.end());
    to.after.insert(from.after.begin(), from.after.end());
}

class TX2PatchRunTest : public PatchRunTest {
protected:
    void SetUp() override {
        PatchRunTest::SetUp();
        // Shared loose files below "Support", and the content of each kind.
        pf::TreeSpec loose;
        loose.seed = 11;
        loose.files = 20;
        loose.folder = "Support/";
        Add(versions_, pf::MakeVersions(loose));
        uint32_t seed = 12;
        for (const ContentKind& kind : kContents) {
            pf::TreeSpec content;
            content.seed = seed++;
            content.files = 12;
            content.removed = 3;
            content.folder = kind.folder;
            Add(versions_, pf::MakeVersions(content));
        }
        versions_.before["Uninstall.exe"] = "uninstaller of build " + std::string(kBuild) + ", N";
        versions_.after["Uninstall.exe"] = "uninstaller of build " + std::string(kBuild) + ", N+1 (longer)";

        pf::PatchArchiveSpec patch;
        patch.groupOf = [](const std::string& path) {
            const ContentKind* kind = ContentOf(path);
            return std::string(kind ? kind->group : "base");
        };
        patch.isLoose = [](const std::string& path) { return ContentOf(path) == nullptr; };
        patch.options = {"PatchVersion Tharvex II 1.1.0." + std::string(kBuild), "TargetVersion 1.1.0.17000",
                         "SourceBaseBuildNumber " + std::string(kBuild),
                         "DestBaseBuildNumber " + std::string(kBuild)};
        patch.extraFiles = InstallerFiles("Tharvex II");
        // The locale's patch notes, which the game keeps in "Support".
        patch.extraFiles.emplace_back("patch-deDE.txt", kNotes);
        made_ = pf::MakePatchArchive(versions_, patch);
        archive_ = dir_.File("tx2-patch.PKV");
        ASSERT_TRUE(pf::WriteArchive(archive_, made_.files));

        // The core module's base and deDE data as the game keeps them: archives of the archive
        // library, the base one naming the installed locale.
        const std::string core = dir_.File("core");
        fs::create_directories(core);
        ASSERT_TRUE(pf::WriteArchive(core + "/Base.TX2Data", {{"ProductLocale.txt", "deDE"}}, nullptr));
        ASSERT_TRUE(
            pf::WriteArchive(core + "/deDE.TX2Data", {{"LocalizedData\\Strings.txt", "Texte"}}, nullptr));
        coreData_["Mods/Core.TX2Mod/Base.TX2Data"] = installer_test::ReadFile(core + "/Base.TX2Data");
        coreData_["Mods/Core.TX2Mod/deDE.TX2Data"] = installer_test::ReadFile(core + "/deDE.TX2Data");
        coreData_[kBuildFolder + "TX2.app/Contents/Info.plist"] = "the game's application";
    }

    // A version's loose files where the game keeps them, and its core data.
    pf::Tree Layout(const pf::Tree& version) const {
        pf::Tree disk = coreData_;
        for (const auto& [path, bytes] : version)
            if (!ContentOf(path)) disk[OnDisk(path)] = bytes;
        return disk;
    }

    int RunPatch(const std::string& folder) {
        // The installed build's application: its folder is the run's base build folder.
        return Run("t2_patch", archive_, folder, {{37, folder + "/" + kBuildFolder + "TX2.app"}});
    }

    pf::Versions versions_;
    pf::PatchArchive made_;
    std::string archive_;
    pf::Tree coreData_;
};

}  // namespace

TEST_F(TX2PatchRunTest, LooseFilesBecomeNPlusOneAndTheContentGoesIntoTheBuildFoldersPatchArchives) {
    ASSERT_FALSE(made_.changed.empty() || made_.added.empty() || made_.removed.empty());
    const std::string folder = Install(Layout(versions_.before));
    ASSERT_EQ(RunPatch(folder), 0) << error_ << Script();

    pf::Tree after = pf::ReadTree(folder);
    for (const ContentKind& kind : kContents) {
        ASSERT_TRUE(after.count(kind.archive)) << "no " << kind.archive << "\n" << Script();
        after.erase(kind.archive);
    }
    pf::Tree expected = Layout(versions_.after);
    expected["Support/patch-deDE.txt"] = kNotes;
    EXPECT_TRUE(after == expected) << pf::FirstDifference(after, expected);

    // Each patch archive holds every changed or new file of its content, whole, and a delete marker
    // for every removed one; nothing of the loose files or of the other content.
    for (const ContentKind& kind : kContents) {
        SCOPED_TRACE(kind.archive);
        const WrittenArchive contents = ReadWrittenArchive(folder + "/" + kind.archive);
        pf::Tree content;
        for (const auto& [path, bytes] : versions_.after)
            if (ContentOf(path) == &kind &&
                (!versions_.before.count(path) || versions_.before.at(path) != bytes))
                content[path] = bytes;
        ASSERT_FALSE(content.empty());
        EXPECT_TRUE(contents.files == content) << pf::FirstDifference(contents.files, content);
        std::set<std::string> removed;
        for (const std::string& path : made_.removed)
            if (ContentOf(path) == &kind) removed.insert(path);
        ASSERT_FALSE(removed.empty());
        EXPECT_EQ(contents.markers, removed);
    }
}

// The Agent runs one installation after another in one process: a later run, on an install that
// no longer holds the locale's data, finds its own languages, not the first run's, and so writes
// neither the locale's patch archive nor its notes.
TEST_F(TX2PatchRunTest, ALaterRunInTheSameProcessAsksItsOwnInstallForItsLanguages) {
    ASSERT_EQ(RunPatch(Install(Layout(versions_.before))), 0) << error_ << Script();

    pf::Tree withoutLocale = Layout(versions_.before);
    withoutLocale.erase("Mods/Core.TX2Mod/deDE.TX2Data");
    const std::string folder = Install(withoutLocale);
    ASSERT_EQ(RunPatch(folder), 0) << error_ << Script();
    pf::Tree after = pf::ReadTree(folder);
    EXPECT_FALSE(after.count(kContents[0].archive)) << Script();
    ASSERT_TRUE(after.erase(kContents[1].archive)) << Script();
    pf::Tree expected = Layout(versions_.after);
    expected.erase("Mods/Core.TX2Mod/deDE.TX2Data");
    EXPECT_TRUE(after == expected) << pf::FirstDifference(after, expected);
}

// The user chose the folder: its '&', '<' and braces reach every section of the script, the
// build folder in the tail among them, as text, never as markup or symbols.
TEST_F(TX2PatchRunTest, AnInstallFolderWithMarkupAndBracesIsPatchedAsAnyOther) {
    const std::string folder = dir_.File("Games & {ProductName} <1>");
    fs::create_directories(folder);
    ASSERT_TRUE(pf::WriteTree(folder, Layout(versions_.before)));
    ASSERT_EQ(RunPatch(folder), 0) << error_ << Script();
    pf::Tree after = pf::ReadTree(folder);
    for (const ContentKind& kind : kContents) ASSERT_TRUE(after.erase(kind.archive)) << Script();
    pf::Tree expected = Layout(versions_.after);
    expected["Support/patch-deDE.txt"] = kNotes;
    EXPECT_TRUE(after == expected) << pf::FirstDifference(after, expected);
}
