/*
 * Tests how the patcher finds patch entries, works out which open archive holds an entry's source,
 * parses a launcher path and reads archive files ahead. The lookup tests fill a PatchMap by hand,
 * pass it to a static helper and read the changed entries back. Order matters in the container
 * tests: an archive is built on disk, opened and given a tag from the patcher's name pool before
 * LocatePatchSources runs, because an entry takes that tag as its container.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/ProductSpecific/PatcherTestSupport.h"

namespace {

namespace fs = std::filesystem;
using patcher_test::CountedPatcher;
using patcher_test::MakeArchive;
using patcher_test::OpenArchive;
using patcher_test::PatcherTest;

// The group may carry a view after the language, as in "deDE\Data_M3\deDE", for which Group() is
// "deDE". Size, container and flags keep PatchEntry's defaults, so a test sets just those it is
// about.
PatchEntry Make(const char* group, const std::string& source = "", const std::string& altSource = "") {
    PatchEntry entry;
    entry.SetGroup(group);
    entry.source = source;
    entry.altSource = altSource;
    return entry;
}

}  // namespace

TEST(PatchEntryFindTest, FindPatchEntryTakesTheLanguageAndAViewOnlyUnderItsOwnKey) {
    PatchMap map;
    map.emplace("Data/a.txt", Make("base"));
    // Same key as the entry above: the map holds both, and the language decides which one a search
    // returns.
    map.emplace("Data/a.txt", Make("deDE\\Data_M3\\deDE"));
    map.emplace("Data/b.txt", Make("enUS\\Sub"));
    struct Case {
        const char* path;
        const char* language;
        bool found;
        const char* group;
    };
    // Letter case and slash direction do not matter to the search, so "Data\a.txt" with "BASE"
    // reaches "Data/a.txt". A language without its own entry fails even where a base entry exists:
    // frFR gets end(), not the base entry.
    const Case cases[] = {
        {"Data\\a.txt", "BASE", true, "base"}, {"data/A.TXT", "dede", true, "deDE"},
        {"Data/a.txt", "frFR", false, ""},     {"Data/b.txt", "enUS", true, "enUS"},
        {"Data/c.txt", "base", false, ""},
    };
    for (const Case& c : cases) {
        const auto it = PatcherSpecific::FindPatchEntry(map, c.path, c.language);
        ASSERT_EQ(it != map.end(), c.found) << c.path << " " << c.language;
        if (c.found) {
            EXPECT_EQ(it->second.Group(), c.group);
        }
    }
}

TEST(PatchEntryFindTest, PartitionKeepsCarryOverAndOnDiskEntries) {
    PatchMap map;
    static const char kContainer[] = "Data\\patch.PKV";
    PatchEntry contained = Make("deDE");
    contained.container = kContainer;
    map.emplace("a.txt", contained);
    // Shares its container with a.txt, so the set must end up with one name for the two.
    map.emplace("b.txt", contained);
    // The one deDE entry that has no container, is not on disk and is not carried over, hence the
    // one that must move to the unresolved map.
    map.emplace("c.txt", Make("deDE"));
    PatchEntry onDisk = Make("deDE");
    onDisk.onDisk = true;
    map.emplace("d.txt", onDisk);
    map.emplace("e.txt", PatchEntry::CarryOver(nullptr, 5, "deDE"));
    map.emplace("f.txt", Make("enUS"));

    PatchMap unresolved;
    std::set<std::string> containers;
    PatcherSpecific::PartitionLanguageEntries(map, unresolved, containers, "deDE");
    EXPECT_EQ(containers, (std::set<std::string>{kContainer}));
    ASSERT_EQ(unresolved.size(), 1u);
    EXPECT_EQ(unresolved.begin()->first, "c.txt");
    EXPECT_EQ(map.count("c.txt"), 0u);
    for (const char* kept : {"a.txt", "b.txt", "d.txt", "e.txt", "f.txt"})
        EXPECT_EQ(map.count(kept), 1u) << kept;
}

TEST_F(PatcherTest, ContainerLookupFindsTaggedArchivesPassByPass) {
    const std::string install = dir.File("install") + "/";
    fs::create_directories(install + "Data");
    MakeArchive(install + "Data/base.PKV", {{"Data/a.txt", std::string(100, 'a')}, {"Data/r.txt", "rr"}});
    MakeArchive(install + "Data/deDE.PKV", {{"Movie.m4v", std::string(50, 'm')}});
    MakeArchive(install + "Data/untagged.PKV", {{"Data/u.txt", "u"}});
    OpenArchive base(install + "Data/base.PKV");
    OpenArchive view(install + "Data/deDE.PKV");
    OpenArchive untagged(install + "Data/untagged.PKV");
    CountedPatcher patcher(0);
    // The checks below compare const char* values, which gtest does by address: an entry's
    // container must be the pool's own pointer, not merely equal text.
    const char* baseTag = patcher.InternName("Data\\base.PKV");
    const char* viewTag = patcher.InternName("Data\\deDE.PKV");
    ASSERT_TRUE(Vexmoor::Pakvane::SFileSetArchiveTag(base.handle(), baseTag));
    ASSERT_TRUE(Vexmoor::Pakvane::SFileSetArchiveTag(view.handle(), viewTag));

    PatchMap map;
    PatchEntry a = Make("base", "Data/a.txt", "Data/a.txt");
    // Smaller than the 100 bytes stored, so the lookup must raise it to 100. The next entry starts
    // at 9, above its 2 stored bytes, and stays at 9.
    a.size = 10;
    map.emplace("Data/a.txt", a);
    PatchEntry reverted = Make("base", "Data/r.txt", "Data/r.txt");
    reverted.fromBaseArchive = true;
    reverted.size = 9;  // larger than the file: kept
    map.emplace("Data/r.txt", reverted);
    // The archive stores this file as "Movie.m4v", the alternative source, while the source starts
    // with the archive's own path. A hit in the open archive must leave useSource false.
    map.emplace("Movie.m4v", Make("deDE\\Data\\deDE.PKV", "Data/deDE.PKV/Movie.m4v", "Movie.m4v"));
    // Its view archive is not open and no plain file stands at its source.
    map.emplace("Gone.m4v", Make("frFR\\Data\\frFR.PKV", "Data/frFR.PKV/Gone.m4v", "Gone.m4v"));
    map.emplace("Data/u.txt", Make("base", "Data/u.txt", "Data/u.txt"));
    const std::string folder = InstallerUtil::ToInstallerPath(install);

    // The first pass takes only entries restored from the base data.
    EXPECT_EQ(PatcherSpecific::LocatePatchSources("", folder, map, false).Severity(), kSeverityOk);
    const PatchEntry& r = map.find("Data/r.txt")->second;
    EXPECT_TRUE(r.located);
    EXPECT_EQ(r.container, baseTag);
    EXPECT_EQ(r.size, 9u);
    // Its source is in the same open archive, but without fromBaseArchive the entry has to wait
    // for the pass that is given true.
    EXPECT_FALSE(map.find("Data/a.txt")->second.located);

    // The second pass leaves those alone and does the rest.
    EXPECT_EQ(PatcherSpecific::LocatePatchSources(nullptr, folder, map, true).Severity(), kSeverityOk);
    // The null language sets no limit: this base entry and the deDE movie are both resolved by the
    // one call.
    const PatchEntry& found = map.find("Data/a.txt")->second;
    EXPECT_EQ(found.container, baseTag);
    EXPECT_EQ(found.size, 100u);
    const PatchEntry& movie = map.find("Movie.m4v")->second;
    EXPECT_EQ(movie.container, viewTag);
    EXPECT_EQ(movie.size, 50u);
    EXPECT_FALSE(movie.useSource);
    const PatchEntry& gone = map.find("Gone.m4v")->second;
    EXPECT_EQ(gone.container, nullptr);
    EXPECT_FALSE(gone.located);
    const PatchEntry& plainArchive = map.find("Data/u.txt")->second;
    EXPECT_EQ(plainArchive.container, nullptr);  // found, but in an archive without a tag
    EXPECT_FALSE(plainArchive.located);
}

TEST_F(PatcherTest, ContainerLookupOfOneLanguageAndALooseSourceFile) {
    const std::string install = dir.File("install") + "/";
    fs::create_directories(install + "Loose");
    installer_test::WriteFile(install + "Loose/file.txt", "loose");
    MakeArchive(dir.File("a.pkv"), {{"x.txt", "x"}});
    OpenArchive archive(dir.File("a.pkv"));
    CountedPatcher patcher(0);
    Vexmoor::Pakvane::SFileSetArchiveTag(archive.handle(), patcher.InternName("a.pkv"));

    PatchMap map;
    map.emplace("x.txt", Make("enUS", "x.txt", "x.txt"));
    // Names the same source as x.txt but belongs to deDE, so a lookup for enUS must pass it over.
    map.emplace("y.txt", Make("deDE", "x.txt", "x.txt"));
    map.emplace("file.txt", Make("base\\Loose", "Loose/file.txt", "file.txt"));
    PatcherSpecific::LocatePatchSources("enUS", InstallerUtil::ToInstallerPath(install), map, true);
    EXPECT_TRUE(map.find("x.txt")->second.located);
    EXPECT_FALSE(map.find("y.txt")->second.located);
    // Untouched so far because it is a base entry; the call for "base" below is what turns
    // useSource on.
    EXPECT_FALSE(map.find("file.txt")->second.useSource);

    PatcherSpecific::LocatePatchSources("base", InstallerUtil::ToInstallerPath(install), map, true);
    const PatchEntry& loose = map.find("file.txt")->second;
    EXPECT_TRUE(loose.useSource);
    EXPECT_FALSE(loose.located);  // a plain file has no tag
}

TEST(ParseLauncherPathTest, QuotedUnquotedAndInstallPathForms) {
    struct Case {
        const char* value;
        const char* path;
    };
    // An unquoted value ends at its first blank, so "Morrik III Launcher.app" gives "Morrik";
    // quotes keep the blanks and drop what follows them. The "$(InstallPath)\" prefix is removed
    // only when its letter case matches.
    const Case cases[] = {
        {"Launcher.app", "Launcher.app"},
        {"Morrik III Launcher.app", "Morrik"},
        {"\"Morrik III Launcher.app\" extra", "Morrik III Launcher.app"},
        {"$(InstallPath)\\Launcher.app", "Launcher.app"},
        {"\"$(InstallPath)\\Morrik III Launcher.app\"", "Morrik III Launcher.app"},
        {"$(installpath)\\Launcher.app", "$(installpath)\\Launcher.app"},
        {"", ""},
    };
    for (const Case& c : cases) {
        // Filled beforehand so that the empty value shows the path being overwritten with ""
        // rather than left as it was.
        std::string path = "old";
        EXPECT_EQ(ParseLauncherPath(c.value, path).Severity(), kSeverityOk);
        EXPECT_EQ(path, c.path) << c.value;
    }
    std::string path;
    // With no blank to end the word, the length limit does: 400 characters come back as 255.
    ParseLauncherPath(std::string(400, 'x').c_str(), path);
    EXPECT_EQ(path.size(), 255u);
}

TEST_F(PatcherTest, PrefetchReadsAFilesStoredBytesAndFontsStopAtTheFirstMissing) {
    const std::string all = dir.File("fonts.pkv");
    // All five fonts are present, so PrefetchFonts must return true. The partial archive further
    // down lacks the second font and must give false, although it holds the third.
    MakeArchive(all, {{"Fonts\\VexmoorCJK1.TTF", "1"},
                      {"Fonts\\VexmoorCJK2.TTF", std::string(70000, '2')},
                      {"Fonts\\VexmoorCJK3.TTF", "3"},
                      {"Fonts\\VexmoorCJK4.TTF", "4"},
                      {"Fonts\\VexmoorCJK5.ttf", "5"}});
    EXPECT_TRUE(PatcherSpecific::PrefetchArchiveFile(all, "Fonts\\VexmoorCJK2.TTF"));
    EXPECT_FALSE(PatcherSpecific::PrefetchArchiveFile(all, "Fonts\\missing.TTF"));
    // A missing archive is reported like a missing file, by false.
    EXPECT_FALSE(PatcherSpecific::PrefetchArchiveFile(dir.File("none.pkv"), "Fonts\\VexmoorCJK1.TTF"));
    EXPECT_TRUE(PatcherSpecific::PrefetchFonts(all));

    const std::string partial = dir.File("partial.pkv");
    MakeArchive(partial, {{"Fonts\\VexmoorCJK1.TTF", "1"}, {"Fonts\\VexmoorCJK3.TTF", "3"}});
    EXPECT_FALSE(PatcherSpecific::PrefetchFonts(partial));
}
