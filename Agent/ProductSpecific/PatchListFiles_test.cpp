/*
 * Builds small patch archives in a temporary folder, lets a patcher read the lists inside them,
 * and checks the maps and scripts that come out. One group of tests runs the whole reading through
 * ReadListFiles; another calls ReadPatchList, ReadHardDiskFileList or the script writers alone, so
 * that a map can be filled beforehand. The long-list tests compute their expected result with a
 * plain sort, multimap inserts or a nested loop, and compare it with what the patcher produced.
 * Two further tests check the map's key comparison directly. Archives get numbered or distinct
 * names, and the opened-archive records must outlive the entries that point at them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <memory>
#include <set>
#include <vector>

#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/LineWriter.h"
#include "Agent/ProductSpecific/PatchOptions.h"
#include "Agent/ProductSpecific/PatcherTestSupport.h"

namespace {

namespace fs = std::filesystem;
using patcher_test::CountedPatcher;
using patcher_test::Files;
using patcher_test::MakeArchive;
using patcher_test::OpenArchive;
using patcher_test::PatcherTest;

// Fields are split by ';': path, patch data, group, and optionally a target path. A group is a
// four-letter language or "base", which a sub-folder or a "?nobackup" suffix may follow. A "D:"
// line is a deletion and has no patch data field, only path and group. The list holds one line of
// each kind, so changing a line changes what PatchListLinesBecomeEntries looks up.
const std::string kPatchList =
    "Data\\Game.exe;Patches\\a.bin;base\r\n"
    "Movie.m4v;Patches\\b.bin;deDE\\Data_M3\\deDE\r\n"
    "Sound.wav;Patches\\missing.bin;enUS?nobackup\r\n"
    "D:Old\\gone.txt;frFR\r\n"
    "D:x.txt;frFR\\Data\r\n"
    "X:ignored.txt;enUS\r\n"
    "\r\n"
    "Cfg\\RUNONCE.cfg;Patches\\a.bin;base\r\n"
    "src.txt;Patches\\a.bin;base;dst\\target.txt\r\n"
    "Uninstall.exe;Patches\\a.bin;base\r\n";

// The order of this list matters: tests replace revert.lst, hdfiles.lst and reuse.lst by position,
// as files[1], files[2] and files[3]. The two data files have different lengths, 7 and 2 bytes, so
// a size check shows which one an entry was matched with. Patches/missing.bin is left out on
// purpose of the entry size test.
Files PatchArchiveFiles(const std::string& patchList = kPatchList) {
    return {
        {"patch.lst", patchList},
        {"revert.lst", "Data\\Game.exe;BASE\nMovie.m4v;deDE\\Data_M3\\deDE\nSound.wav;deDE\n"},
        {"hdfiles.lst", "Data\\Game.exe;base\nSound.wav;enus\nUninstall.exe;base\n"},
        {"reuse.lst", "Data\\one.PKV;base\nData\\two.PKV;enUS\n"},
        {"migrate.lst", "Data\\old.PKV;deDE;123456789012;PKVCopy;2\n"},
        {"Patches/a.bin", "1234567"},
        {"Patches/b.bin", "12"},
    };
}

// Gives the tests one-call reading of a made-up archive and a lookup by key and group. It keeps
// the opened-archive records alive for the length of a test, because entries hold pointers to
// them.
class PatchListFilesTest : public PatcherTest {
protected:
    // Everything one reading fills in, together with its status. The containers are returned even
    // when the status is an error, so a test can look at what was kept.
    struct Run {
        PatchMap map;
        HardDiskFileList hardDisk;
        BaseVersionNames baseNames;
        InstallerStatus status;
    };

    // Packs the files into a new archive, opens it and runs the full reading at the given content
    // level. The opened-archive record goes into opened_ first and is passed from there, so that
    // the address stored in the entries is one that stays valid after the return.
    Run ReadArchive(CountedPatcher& patcher, const Files& files, int32_t contentLevel = 0) {
        // The counter gives each archive of a test its own file, so a second reading does not
        // overwrite the first one's archive.
        const std::string path = dir.File("patch" + std::to_string(archives_++) + ".pkv");
        MakeArchive(path, files);
        OpenArchive archive(path);
        opened_.push_back({archive.handle()});
        Run run;
        run.status =
            patcher.ReadListFiles(contentLevel, run.map, run.hardDisk, run.baseNames, opened_.back());
        return run;
    }

    // The map can hold several entries under one key, and its keys match without regard to case,
    // so a key alone does not name an entry. The group picks among the equal keys, and the first
    // match wins. Returns null when there is none; the pointer goes into the map and lasts only as
    // long as the entry stays there.
    static const PatchEntry* Entry(const PatchMap& map, const std::string& key, const char* group) {
        auto [it, end] = map.equal_range(key);
        for (; it != end; ++it)
            if (it->second.Group() == group) return &it->second;
        return nullptr;
    }

    // A deque, because adding at its end leaves references to earlier elements valid. A vector
    // could move its elements when it grows, and the patchArchive pointers of earlier readings
    // would dangle.
    std::deque<OpenedPatchArchive> opened_;
    int archives_ = 0;
};

}  // namespace

// Traces the lines of kPatchList through the reading, one kind of line at a time, along with the
// marks that the other lists put on the entries.
TEST_F(PatchListFilesTest, PatchListLinesBecomeEntries) {
    CountedPatcher patcher(0);
    const Run run = ReadArchive(patcher, PatchArchiveFiles());
    ASSERT_EQ(run.status.Severity(), kSeverityOk) << run.status.Message();

    const PatchEntry* game = Entry(run.map, "Data/Game.exe", "base");
    ASSERT_NE(game, nullptr);
    // List paths are written with backslashes, while keys, sources and patch file names come out
    // with forward slashes.
    EXPECT_EQ(game->patchFile, "Patches/a.bin");
    EXPECT_EQ(game->source, "Data/Game.exe");
    // The size is that of the patch data inside the archive: "1234567" has 7 bytes.
    EXPECT_EQ(game->size, 7u);
    EXPECT_EQ(game->view, "");
    EXPECT_TRUE(game->fromBaseArchive);  // revert.lst, language without regard to case
    EXPECT_TRUE(game->onDisk);           // hdfiles.lst
    EXPECT_FALSE(game->inBaseVersion);
    // Compares addresses, not contents: the entry points at the very record handed to the reading.
    EXPECT_EQ(game->patchArchive, &opened_.back());

    // A group with a sub-folder: the source gains it, the view is it, the key stays as written.
    const PatchEntry* movie = Entry(run.map, "Movie.m4v", "deDE");
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(movie->source, "Data_M3/deDE/Movie.m4v");
    EXPECT_EQ(movie->altSource, "Movie.m4v");
    EXPECT_EQ(movie->view, "Data_M3\\deDE\\");
    EXPECT_EQ(movie->size, 2u);
    EXPECT_TRUE(movie->fromBaseArchive);

    const PatchEntry* sound = Entry(run.map, "Sound.wav", "enUS");
    ASSERT_NE(sound, nullptr);
    // The "?nobackup" suffix is cut from the group, which is why the lookup by plain "enUS" finds
    // the entry, and turns into this flag.
    EXPECT_TRUE(sound->noBackup);
    EXPECT_EQ(sound->view, "");
    EXPECT_EQ(sound->size, 0u);  // its patch data does not open
    // revert.lst does name Sound.wav, but for deDE, and this entry is enUS.
    EXPECT_FALSE(sound->fromBaseArchive);
    EXPECT_FALSE(sound->onDisk);  // hdfiles.lst language compares exactly

    // The key is the path without its "D:" prefix. The field after it is already the group, since
    // a deletion names no patch data.
    const PatchEntry* gone = Entry(run.map, "Old/gone.txt", "frFR");
    ASSERT_NE(gone, nullptr);
    EXPECT_TRUE(gone->deleteMarker);
    EXPECT_TRUE(gone->located);
    // For a deletion the group's sub-folder goes into the key itself: "D:x.txt;frFR\Data" is found
    // as Data/x.txt. That differs from Movie.m4v above, where the folder goes into the source and
    // the key stays as written.
    const PatchEntry* inFolder = Entry(run.map, "Data/x.txt", "frFR");
    ASSERT_NE(inFolder, nullptr);
    EXPECT_EQ(inFolder->view, "Data\\");
    EXPECT_EQ(run.map.count("ignored.txt"), 0u);

    // Both RUNONCE.cfg and Game.exe are base files with the same patch data, so only the file
    // itself can account for the different uninstallSkip values.
    const PatchEntry* runOnce = Entry(run.map, "Cfg/RUNONCE.cfg", "base");
    ASSERT_NE(runOnce, nullptr);
    EXPECT_TRUE(runOnce->uninstallSkip);
    EXPECT_FALSE(game->uninstallSkip);

    // With a fourth field the target becomes the key and the first field is kept as the source.
    // Nothing is then listed under the source path.
    const PatchEntry* target = Entry(run.map, "dst/target.txt", "base");
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->source, "src.txt");
    EXPECT_EQ(run.map.count("src.txt"), 0u);

    // Game.exe above is in hdfiles.lst for base as well and yet is not in the base version, so
    // that list alone does not set this flag.
    const PatchEntry* uninstall = Entry(run.map, "Uninstall.exe", "base");
    ASSERT_NE(uninstall, nullptr);
    EXPECT_TRUE(uninstall->inBaseVersion);

    // The hard-disk list is looked up without regard to case, here with a lower-case spelling of
    // Data\Game.exe.
    EXPECT_EQ(run.hardDisk.count("data/game.exe"), 1u);
    // None of the lists in the archive names this file, so the reading adds the name by itself.
    EXPECT_EQ(run.baseNames.count("uninstalllocalization.xml"), 1u);

    // Migrate entries are numbered from 1. The line's fields are archive, language, size, the
    // PKVCopy word that sets copy, and the lowest content level.
    ASSERT_EQ(patcher.migrateList.size(), 1u);
    const MigrateListEntry& migrate = patcher.migrateList.at(1);
    EXPECT_EQ(migrate.archive, "Data/old.PKV");
    // The value does not fit in 32 bits, so it shows that the size is parsed and stored in a wider
    // type.
    EXPECT_EQ(migrate.size, 123456789012);
    EXPECT_TRUE(migrate.copy);
    EXPECT_EQ(migrate.minimumContentLevel, 2);
}

// The extension is compared before the path. A key without one, "z", comes first, then .bin, then
// .txt with A before b, then .wav. Sorting by path alone would put A.TXT at the front.
TEST_F(PatchListFilesTest, MapKeysOrderByExtensionThenPathWithoutCase) {
    PatchMap map;
    for (const char* key : {"b.txt", "a.wav", "A.TXT", "c.Bin", "z"}) map.emplace(key, PatchEntry());
    std::vector<std::string> keys;
    for (const auto& [key, entry] : map) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"z", "c.Bin", "A.TXT", "b.txt", "a.wav"}));
    EXPECT_EQ(map.count("a.txt"), 1u);
}

// The list's entries join a map that already holds some: the map's order throughout, and
// entries of equal keys after those already there, in the order of their lines.
TEST_F(PatchListFilesTest, EntriesJoinTheMapInItsOrderEqualKeysInTheirLinesOrder) {
    // Mixes keys that equal one already in the map, keys equal only to each other, and new keys.
    // The long folder makes x.bin, X.BIN and w.bin share far more than their first bytes, so their
    // order depends on bytes near the end.
    const std::string patchList =
        "b.TXT;Patches\\1.bin;enUS\r\n"
        "Data\\long\\folder\\name\\past\\the\\first\\bytes\\x.bin;Patches\\2.bin;base\r\n"
        "A.txt;Patches\\3.bin;deDE\r\n"
        "Data\\long\\folder\\name\\past\\the\\first\\bytes\\X.BIN;Patches\\4.bin;base\r\n"
        "z;Patches\\5.bin;base\r\n"
        "B.txt;Patches\\6.bin;frFR\r\n"
        "a.wav;Patches\\7.bin;base\r\n"
        "Data\\long\\folder\\name\\past\\the\\first\\bytes\\w.bin;Patches\\8.bin;base\r\n";
    const std::string path = dir.File("ordered.pkv");
    Files files = PatchArchiveFiles(patchList);
    MakeArchive(path, files);
    OpenArchive archive(path);
    const OpenedPatchArchive opened{archive.handle()};
    PatchMap map;
    // These entries are in the map before the reading. Their "old " patch files tell them apart
    // from list entries whose key is equal.
    for (const char* key : {"b.txt", "c.txt", "z", "Data/long/folder/name/past/the/first/bytes/X.bin"}) {
        PatchEntry entry;
        entry.patchFile = std::string("old ") + key;
        map.emplace(key, std::move(entry));
    }
    CountedPatcher patcher(0);
    // Reads patch.lst alone, so neither the marking lists nor an optional list can change the map
    // that is checked below.
    ASSERT_EQ(patcher.ReadPatchList(map, opened).Severity(), kSeverityOk);
    std::vector<std::string> order;
    for (const auto& [key, entry] : map) order.push_back(key + " " + entry.patchFile);
    EXPECT_EQ(order, (std::vector<std::string>{
                         "z old z",
                         "z Patches/5.bin",
                         "Data/long/folder/name/past/the/first/bytes/w.bin Patches/8.bin",
                         "Data/long/folder/name/past/the/first/bytes/X.bin old "
                         "Data/long/folder/name/past/the/first/bytes/X.bin",
                         "Data/long/folder/name/past/the/first/bytes/x.bin Patches/2.bin",
                         "Data/long/folder/name/past/the/first/bytes/X.BIN Patches/4.bin",
                         "A.txt Patches/3.bin",
                         "b.txt old b.txt",
                         "b.TXT Patches/1.bin",
                         "B.txt Patches/6.bin",
                         "c.txt old c.txt",
                         "a.wav Patches/7.bin",
                     }));
}

// Lists long enough to be sorted in ranges: keys that share more than the sort's first bytes,
// differ only in case, are equal, or end in an extension of another case, joining a map that
// holds some already. The map's order is that of one insert per line: the comparison's order,
// equal keys in the order they came. The hard-disk lines, met in one walk of the map, mark every
// entry of their path (without regard to case) and language.
TEST_F(PatchListFilesTest, ALongListJoinsTheMapAsOneInsertPerLineWould) {
    // Lowers only 'A' to 'Z', independent of any locale, so bytes past 0x7f stay as they are, the
    // same rule the map's keys follow.
    const auto fold = [](std::string text) {
        for (char& c : text)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        return text;
    };
    const char* const folders[] = {
        "Data\\", "data\\", "DATA\\Long\\Shared\\Folder\\Past\\The\\First\\Bytes\\",
        "Data\\Long\\Shared\\Folder\\Past\\The\\First\\Bytes\\", "Data\\Region0\\"};
    // Around the letters: '@' before 'A', '[' after 'Z', bytes past 0x7f whose low bits are letters.
    const char* const names[] = {"a", "A", "file", "FILE", "b_", "B[", "z", "@", "_", "\xC1x", "\xE1x"};
    const char* const extensions[] = {".blp", ".BLP", ".m2", "", ".Mp3"};
    std::vector<std::pair<std::string, std::string>> expected;  // key, patch file
    PatchMap map;
    // These are put into expected before the list lines. The stable sort further down then leaves
    // them ahead of equal keys from the list, as inserting the lines after them would.
    for (const char* key : {"Data/a3.blp", "data/Long/Shared/Folder/Past/The/First/Bytes/FILE5.m2", "z"}) {
        PatchEntry entry;
        entry.patchFile = std::string("old ") + key;
        expected.emplace_back(key, entry.patchFile);
        map.emplace(key, std::move(entry));
    }
    std::string patchList;
    std::string hardDiskList;
    std::set<std::string> onDisk;  // folded
    // The indices repeat every 275 lines (5 folders by 11 names by 5 extensions, the digit
    // following from the first two). So 3000 lines give 275 spellings, each coming 10 or 11 times
    // with another patch file number, which makes any change in the order of equal keys visible.
    for (int i = 0; i < 3000; ++i) {
        const std::string path = std::string(folders[i % 5]) + names[(i / 5) % 11] + std::to_string(i % 11) +
                                 extensions[(i / 55) % 5];
        patchList += path + ";Patches\\" + std::to_string(i) + ".bin;base\r\n";
        std::string key = path;
        std::replace(key.begin(), key.end(), '\\', '/');
        expected.emplace_back(key, "Patches/" + std::to_string(i) + ".bin");
        if (i % 3 == 0) {
            // Odd lines are written in lower case and even ones as spelled, so matching has to
            // ignore case. The set stores the folded key, because one line marks every entry whose
            // key is equal to it without case.
            hardDiskList += (i % 2 ? fold(path) : path) + ";base\n";
            onDisk.insert(fold(key));
        } else if (i % 7 == 0) {
            // The list entries are all "base", so these enUS lines name existing paths but should
            // not mark them.
            hardDiskList += path + ";enUS\n";
        }
    }
    const PatchKeyLess less;
    // Sorts with the map's own comparison and keeps equal keys in the order they were added. An
    // ordinary sort could swap equal keys and make the expected order arbitrary.
    std::stable_sort(expected.begin(), expected.end(),
                     [&](const auto& a, const auto& b) { return less(a.first, b.first); });
    const std::string path = dir.File("long.pkv");
    MakeArchive(path, PatchArchiveFiles(patchList));
    OpenArchive archive(path);
    const OpenedPatchArchive opened{archive.handle()};
    CountedPatcher patcher(0);
    ASSERT_EQ(patcher.ReadPatchList(map, opened).Severity(), kSeverityOk);
    std::vector<std::pair<std::string, std::string>> order;
    for (const auto& [key, entry] : map) order.emplace_back(key, entry.patchFile);
    // Compares the spelling of each key and its patch file, so equal keys in the wrong order fail
    // even though the map treats them as the same key.
    EXPECT_EQ(order, expected);

    Files files = PatchArchiveFiles();
    // Position 2 is hdfiles.lst in PatchArchiveFiles. The other lists in this second archive are
    // not used, as only ReadHardDiskFileList is called on it.
    files[2].second = hardDiskList;
    const std::string sidePath = dir.File("long-side.pkv");
    MakeArchive(sidePath, files);
    OpenArchive sideArchive(sidePath);
    const OpenedPatchArchive side{sideArchive.handle()};
    HardDiskFileList hardDisk;
    BaseVersionNames baseNames;
    ASSERT_EQ(patcher.ReadHardDiskFileList(map, hardDisk, baseNames, side).Severity(), kSeverityOk);
    size_t marked = 0;
    for (const auto& [key, entry] : map) {
        SCOPED_TRACE(std::string(key) + " " + entry.Group());
        EXPECT_EQ(entry.onDisk, entry.Group() == "base" && onDisk.count(fold(key)) == 1);
        marked += entry.onDisk;
    }
    // Guards against a loop that passes because nothing was marked. The 1000 lines whose number is
    // a multiple of 3 each mark at least the entry made from the same number.
    EXPECT_GE(marked, 1000u);
}

// hdfiles.lst marks the entries of its path (without regard to case) and its language only.
TEST_F(PatchListFilesTest, HardDiskLinesMarkTheEntriesOfTheirPathAndLanguage) {
    Files files = PatchArchiveFiles(
        "A.txt;Patches\\1.bin;enUS\r\n"
        "a.TXT;Patches\\2.bin;deDE\r\n"
        "b.txt;Patches\\3.bin;enUS\r\n"
        "c.bin;Patches\\4.bin;base\r\n"
        "Data\\d.bin;Patches\\5.bin;frFR\r\n");
    // A.TXT;deDE must pass over A.txt, which is enUS, and mark a.TXT. The line c.bin;enUS finds
    // the path but not the language, and zz.txt finds no entry at all. The last two lines reach
    // the same entry through different case and slashes.
    files[2].second = "A.TXT;deDE\nC.BIN;base\nc.bin;enUS\nzz.txt;enUS\ndata\\D.bin;frFR\nDATA/d.BIN;frFR\n";
    CountedPatcher patcher(0);
    const Run run = ReadArchive(patcher, files);
    ASSERT_EQ(run.status.Severity(), kSeverityOk) << run.status.Message();
    const struct {
        const char* key;
        const char* group;
        bool onDisk;
    } cases[] = {
        {"A.txt", "enUS", false}, {"a.TXT", "deDE", true},      {"b.txt", "enUS", false},
        {"c.bin", "base", true},  {"Data/d.bin", "frFR", true},
    };
    for (const auto& c : cases) {
        const PatchEntry* entry = Entry(run.map, c.key, c.group);
        ASSERT_NE(entry, nullptr) << c.key;
        EXPECT_EQ(entry->onDisk, c.onDisk) << c.key << " " << c.group;
    }
    // Each of the six lines is kept in the list, including the one without a map entry and those
    // whose paths are equal without case. Marking an entry and listing a file are separate
    // results.
    EXPECT_EQ(run.hardDisk.size(), 6u);
}

// Reads through a view of the sub-folder "Sub" in which the lists have their usual names. Only the
// patch data path gains the prefix; the entry's key is still Data/Game.exe.
TEST_F(PatchListFilesTest, ThePatchArchivesPrefixGoesInFrontOfThePatchData) {
    const std::string path = dir.File("viewed.pkv");
    Files files;
    for (auto& [name, bytes] : PatchArchiveFiles()) files.push_back({"Sub/" + name, bytes});
    MakeArchive(path, files);
    OpenArchive parent(path);
    uint64_t view = 0;
    ASSERT_TRUE(Vexmoor::Pakvane::SFileOpenArchiveView(parent.handle(), "Sub", 1000, &view));
    CountedPatcher patcher(0);
    PatchMap map;
    const OpenedPatchArchive archive{view};
    EXPECT_EQ(patcher.ReadPatchList(map, archive).Severity(), kSeverityOk);
    const PatchEntry* game = Entry(map, "Data/Game.exe", "base");
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(game->patchFile, "Sub/Patches/a.bin");
    // The view is a bare handle here with no wrapper to close it, so the test closes it itself,
    // before the parent archive's wrapper leaves scope.
    Vexmoor::Pakvane::SFileCloseArchive(view);
}

// The numbers start again at 1 for each archive, and a number already taken is not replaced. The
// second archive's lines three, four and five get 1, 2 and 3; the first archive holds 1 and 2, so
// only five.PKV comes in.
TEST_F(PatchListFilesTest, ASecondArchivesReuseLinesKeepTheFirstArchivesNumbers) {
    CountedPatcher patcher(0);
    ReadArchive(patcher, PatchArchiveFiles());
    Files second = PatchArchiveFiles();
    second[3].second = "Data\\three.PKV;base\nData\\four.PKV;base\nData\\five.PKV;frFR\n";
    ReadArchive(patcher, second);
    ASSERT_EQ(patcher.reuseList.size(), 3u);
    // Reuse archives keep the backslash of their line, unlike migrate archives, whose paths come
    // out with forward slashes.
    EXPECT_EQ(patcher.reuseList.at(1).archive, "Data\\one.PKV");
    EXPECT_EQ(patcher.reuseList.at(2).archive, "Data\\two.PKV");
    EXPECT_EQ(patcher.reuseList.at(2).language, "enUS");
    EXPECT_EQ(patcher.reuseList.at(3).archive, "Data\\five.PKV");
}

// The index of a list in SetOptionalLists is its level. At content level 1, opt1 is not above the
// level and leaves Game.exe in place, while opt2 and opt3 remove what they name. The names are
// matched with map keys, so a file with a target is listed by that target.
TEST_F(PatchListFilesTest, OptionalListsAboveTheContentLevelRemoveEntries) {
    CountedPatcher patcher(0);
    patcher.SetOptionalLists({"opt0", "opt1", "opt2", "opt3"});
    Files files = PatchArchiveFiles();
    files.push_back({"opt1", "Data\\Game.exe\n"});
    files.push_back({"opt2", "Movie.m4v\n"});
    // One line names a key that is not in the map, and opt0 is not in the archive at all. Neither
    // turns the status into an error.
    files.push_back({"opt3", "dst/target.txt\nnot-there.txt\n"});
    const Run run = ReadArchive(patcher, files, 1);
    ASSERT_EQ(run.status.Severity(), kSeverityOk);
    EXPECT_EQ(run.map.count("Data/Game.exe"), 1u);
    EXPECT_EQ(run.map.count("Movie.m4v"), 0u);
    EXPECT_EQ(run.map.count("dst/target.txt"), 0u);
}

// Either removes one required list or swaps in a patch.lst with a bad line, and expects an error
// that names the list and, for a refused line, its number.
TEST_F(PatchListFilesTest, RequiredListsAndRefusedInputStopTheReading) {
    struct Case {
        const char* name;
        const char* drop;       // the list left out, or null
        std::string patchList;  // replaces patch.lst when not empty
        const char* messagePart;
    };
    const Case cases[] = {
        {"no patch.lst", "patch.lst", "", "patch.lst"},
        {"no revert.lst", "revert.lst", "", "revert.lst"},
        {"no hdfiles.lst", "hdfiles.lst", "", "hdfiles.lst"},
        {"up out of the folder", nullptr,
         "a.txt;Patches\\a.bin;base\n..\\..\\etc\\passwd;Patches\\a.bin;base\n", "patch.lst line 2"},
        {"absolute target", nullptr, "a.txt;Patches\\a.bin;base;/etc/passwd\n", "patch.lst line 1"},
        {"drive path", nullptr, "\n\nx.txt;Patches\\a.bin;base;C:\\x.txt\n", "patch.lst line 3"},
        {"sub-folder going up", nullptr, "a.txt;Patches\\a.bin;deDE\\..\\..\\x\n", "patch.lst line 1"},
        {"binary list", nullptr, std::string("a.txt;Patches\\a.bin;base\n\x00\x01\x02", 28), "patch.lst"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Files files;
        // An empty patchList means the default list, so the cases that drop a file differ from a
        // good archive in that one file only.
        for (auto& file : PatchArchiveFiles(c.patchList.empty() ? kPatchList : c.patchList))
            if (!c.drop || file.first != c.drop) files.push_back(file);
        CountedPatcher patcher(0);
        const Run run = ReadArchive(patcher, files);
        EXPECT_EQ(run.status.Severity(), kSeverityError);
        EXPECT_NE(run.status.Message().find(c.messagePart), std::string::npos) << run.status.Message();
        // Even with good reuse lines in the archive nothing of them is taken: the reading ends
        // before reuse.lst has any effect.
        EXPECT_TRUE(patcher.reuseList.empty());
    }
}

// Forced and Plain are both empty folders, so the recursive delete of Forced can only come from
// its "F:" prefix. Old.App is deleted recursively without a prefix. A name that does not exist
// under the install folder leaves no line in the script.
TEST_F(PatchListFilesTest, DeleteListLinesBecomeDeletesOfWhatIsThere) {
    const std::string install = dir.File("install") + "/";
    fs::create_directories(install + "Forced");
    fs::create_directories(install + "Old.App/Contents");
    fs::create_directories(install + "Plain");
    installer_test::WriteFile(install + "file.txt", "x");
    const std::string archivePath = dir.File("installer.pkv");
    MakeArchive(archivePath,
                {{"delete.lst", "F:Forced\r\nOld.App\r\nPlain\r\nfile.txt\r\nmissing.txt\r\nF:file.txt\n"}});
    // The removal call is given no archive, so delete.lst is found through what is open at that
    // moment. This archive therefore has to be open before the call and stay open until it
    // returns.
    OpenArchive archive(archivePath);

    const std::string scriptPath = dir.File("script.xml");
    installer_test::WriteFile(scriptPath, "");
    LineWriter writer;
    ASSERT_EQ(writer.Open(scriptPath).Severity(), kSeverityOk);
    CountedPatcher patcher(0);
    PatchOptions options;
    EXPECT_EQ(patcher.WriteHardDiskFileRemoval(writer, options, install).Severity(), kSeverityOk);
    // Closed before the file is read back, so that no text is still waiting in the writer.
    writer.Close();
    const std::string script = installer_test::ReadFile(scriptPath);
    EXPECT_NE(script.find("   <delete type=\"recursive_folder\" path=\"Forced\" optional=\"1\" />"),
              std::string::npos);
    EXPECT_NE(script.find("   <delete type=\"recursive_folder\" path=\"Old.App\" optional=\"1\" />"),
              std::string::npos);
    EXPECT_NE(script.find("   <delete type=\"folder\" path=\"Plain\" optional=\"1\" />"), std::string::npos);
    EXPECT_NE(script.find("   <delete type=\"file\" path=\"file.txt\" optional=\"1\" />"), std::string::npos);
    EXPECT_EQ(script.find("missing.txt"), std::string::npos);
    EXPECT_NE(script.find("  <!-- handle delete list -->\r\n  <target location=\"user\">\r\n"),
              std::string::npos);
    EXPECT_NE(script.find("  </target>\r\n"), std::string::npos);
}

// The banner is written before delete.lst is looked for, and the target element only after the
// list has been accepted. An error therefore leaves the banner alone in the script.
TEST_F(PatchListFilesTest, AMissingOrRefusedDeleteListEndsTheSectionAfterItsBanner) {
    // The empty string means that no archive is opened, so there is no delete.lst to find. In the
    // other case the first line is acceptable and the second is refused.
    for (const std::string& list : {std::string(), std::string("ok.txt\n../outside.txt\n")}) {
        // Held by pointer so that an archive is opened in one case only and still lives through
        // the call. It is closed at the end of the pass, before the script of a next pass is
        // written.
        std::unique_ptr<OpenArchive> archive;
        if (!list.empty()) {
            MakeArchive(dir.File("deletes.pkv"), {{"delete.lst", list}});
            archive = std::make_unique<OpenArchive>(dir.File("deletes.pkv"));
        }
        const std::string scriptPath = dir.File("script.xml");
        installer_test::WriteFile(scriptPath, "");
        LineWriter writer;
        ASSERT_EQ(writer.Open(scriptPath).Severity(), kSeverityOk);
        CountedPatcher patcher(0);
        const InstallerStatus status =
            patcher.WriteHardDiskFileRemoval(writer, PatchOptions(), dir.Path() + "/");
        writer.Close();
        EXPECT_EQ(status.Severity(), kSeverityError);
        const std::string script = installer_test::ReadFile(scriptPath);
        EXPECT_NE(script.find("<!-- Remove hard disk files -->"), std::string::npos);
        // Also holds for the refused list, whose first line was acceptable: no section is begun
        // for the lines ahead of a bad one.
        EXPECT_EQ(script.find("<target"), std::string::npos);
    }
}

// The install folder's own files count as level 0 and each sub-folder adds one. With 16 nested
// folders holding a .trash file each, the one in the 15th is still deleted and the one in the 16th
// is not reached.
TEST_F(PatchListFilesTest, TemporaryFilesAreDeletedUpToFifteenLevelsDown) {
    std::string folder = dir.File("install") + "/";
    fs::create_directories(folder);
    // The upper-case extension shows that it is matched without regard to case. The 3 bytes
    // written here are the size that appears in the comment after the delete line.
    installer_test::WriteFile(folder + "top.TEMPORARY", "abc");
    installer_test::WriteFile(folder + "keep.txt", "abc");
    std::string deep = folder;
    for (int level = 1; level <= 16; ++level) {
        deep += "d" + std::to_string(level) + "/";
        fs::create_directories(deep);
        installer_test::WriteFile(deep + "level" + std::to_string(level) + ".trash", "x");
    }
    const std::string scriptPath = dir.File("script.xml");
    installer_test::WriteFile(scriptPath, "");
    LineWriter writer;
    ASSERT_EQ(writer.Open(scriptPath).Severity(), kSeverityOk);
    CountedPatcher patcher(0);
    EXPECT_EQ(patcher.WriteTemporaryFileCleanup(writer, folder, LanguageTable()).Severity(), kSeverityOk);
    writer.Close();
    const std::string script = installer_test::ReadFile(scriptPath);
    // Converted with the installer's own path function, so the expected text has the form in which
    // the script holds absolute paths.
    const std::string top = InstallerUtil::ToInstallerPath(folder + "top.TEMPORARY");
    EXPECT_NE(script.find("   <delete path=\"" + top + "\" /><!--  3 -->"), std::string::npos) << script;
    EXPECT_NE(script.find("level15.trash"), std::string::npos);
    EXPECT_EQ(script.find("level16.trash"), std::string::npos);
    EXPECT_EQ(script.find("keep.txt"), std::string::npos);
    // Position 0, not merely present: this section starts the script, with no banner or other line
    // before it.
    EXPECT_EQ(
        script.find("  <!-- deleting left-over temporary files -->\r\n  <target location=\"root\">\r\n"), 0u);
}

TEST_F(PatchListFilesTest, LinesEndAtCrLfCrOrLfAndShortLinesAreSkipped) {
    struct Case {
        const char* name;
        std::string patchList;
        const char* refusedLine;
    };
    // The refused line's number shows how the breaks before it were counted.
    const Case cases[] = {
        {"CR LF as one break", "a.txt;Patches\\a.bin;base\r\n..\\x;Patches\\a.bin;base\r\n",
         "patch.lst line 2"},
        {"CR alone", "a.txt;Patches\\a.bin;base\r..\\x;Patches\\a.bin;base", "patch.lst line 2"},
        {"LF CR as two breaks", "a.txt;Patches\\a.bin;base\n\r..\\x;Patches\\a.bin;base\n",
         "patch.lst line 3"},
        {"CR CR LF as two breaks", "a.txt;Patches\\a.bin;base\r\r\n..\\x;Patches\\a.bin;base",
         "patch.lst line 3"},
        {"empty and one-character lines", "\n\r\nx\n;\r..\\x;Patches\\a.bin;base\n", "patch.lst line 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CountedPatcher patcher(0);
        const Run run = ReadArchive(patcher, PatchArchiveFiles(c.patchList));
        EXPECT_EQ(run.status.Severity(), kSeverityError);
        EXPECT_NE(run.status.Message().find(std::string(c.refusedLine) + " "), std::string::npos)
            << run.status.Message();
    }
}

TEST_F(PatchListFilesTest, RevertLinesMarkEveryEntryOfTheirSourceAndLanguage) {
    // Many lines naming few sources, one source under several languages, and sources differing
    // only in case (which do not match): what a table of sources must keep apart.
    std::string patchList;
    std::string revertList;
    // Each path gets an enUS and a deDE entry. For i = 7 the only revert line is data\F7.BIN;enUS,
    // which differs in case and must leave f7.bin unmarked. For i = 15 both entries are marked,
    // through ENUS and dede; the frFR line finds no entry.
    for (int i = 0; i < 200; ++i) {
        const std::string name = "Data\\f" + std::to_string(i) + ".bin";
        patchList += name + ";Patches\\a.bin;enUS\r\n" + name + ";Patches\\a.bin;deDE\r\n";
        if (i % 3 == 0) revertList += name + ";ENUS\n";
        if (i % 5 == 0) revertList += name + ";dede\n" + name + ";frFR\n";
        if (i % 7 == 0) revertList += "data\\F" + std::to_string(i) + ".BIN;enUS\n";
    }
    Files files = PatchArchiveFiles(patchList);
    for (auto& file : files)
        if (file.first == "revert.lst") file.second = revertList;
    CountedPatcher patcher(0);
    const Run run = ReadArchive(patcher, files);
    ASSERT_EQ(run.status.Severity(), kSeverityOk) << run.status.Message();
    for (int i = 0; i < 200; ++i) {
        const std::string key = "Data/f" + std::to_string(i) + ".bin";
        SCOPED_TRACE(key);
        const PatchEntry* english = Entry(run.map, key, "enUS");
        const PatchEntry* german = Entry(run.map, key, "deDE");
        ASSERT_TRUE(english && german);
        // The numbers divisible by 7 do not appear in the expectation, because a source in another
        // case does not count as the same source, whereas a language in another case does.
        EXPECT_EQ(english->fromBaseArchive, i % 3 == 0);
        EXPECT_EQ(german->fromBaseArchive, i % 5 == 0);
    }
}

// Long keys that differ in case, in their bytes past the first eight, or only in length.
TEST(PatchKeyLessTest, LongKeysCompareWithoutCaseAtEveryPlace) {
    struct Case {
        const char* a;
        const char* b;
        int order;  // a before b: -1; equal: 0; after: 1
    };
    // In the first row two keys that differ only in case are equal, and a later row has .m2 come
    // after .blp although alpha is before Zeta. A key that goes on after the other one ends comes
    // second when their extensions are the same.
    const Case cases[] = {
        {"Data/Region012/file000123.blp", "data/REGION012/FILE000123.BLP", 0},
        {"Data/Region012/file000123.blp", "Data/Region012/file000124.blp", -1},
        {"Data/Region012/File000125.blp", "data/region012/file000124.blp", 1},
        {"Data/Region012/file000123.blp", "Data/Region012/file000123x.blp", -1},
        {"Data/Region012/a_long_name.m2", "Data/Region012/A_LONG_NAME_TOO.m2", -1},
        {"Data/Region012/alpha.m2", "Data/Region012/Zeta.blp", 1},  // the extension first
        // '[' lies between 'Z' and 'z': compared in lower case, it comes first.
        {"Data/Region012/abcdefgh[.m2", "Data/Region012/ABCDEFGHZ.m2", -1},
        {"Data/Region012/abcdefgh_.m2", "DATA/REGION012/ABCDEFGH_.M2", 0},
    };
    const PatchKeyLess less;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        // Asked both ways round, because equal keys show only as neither being less than the
        // other. A comparison that said yes both ways would break the order the map relies on.
        EXPECT_EQ(less(c.a, c.b), c.order < 0);
        EXPECT_EQ(less(c.b, c.a), c.order > 0);
    }
}

// Only 'A' to 'Z' are taken as their lower case: the bytes next to them ('@', '[', '`', '{') and
// bytes past 0x7f whose low bits spell a letter keep their own place, in every byte of a word.
TEST(PatchKeyLessTest, BytesAroundTheLettersKeepTheirPlace) {
    // In each pair the first byte must come before the second. '@' and '`', and the bytes past
    // 0x7f, differ by exactly 0x20, the distance between upper and lower case, so a fold that
    // simply sets that bit would make them equal. 'Z' comes after '[' because it counts as 'z'.
    const char pairs[][2] = {{'@', '`'},       {'[', 'Z'},       {'z', '{'},
                             {'\xC1', '\xE1'}, {'\xDA', '\xFA'}, {'A', 'b'}};
    const PatchKeyLess less;
    for (const auto& [low, high] : pairs) {
        // The path before the extension has 20 characters, so places 0 to 18 never touch the dot.
        // They cover two full groups of eight bytes and the start of a third.
        for (size_t at = 0; at < 19; ++at) {
            std::string a = "Data/Region0/xxxxxxx.m2";
            std::string b = a;
            a[at] = low;
            b[at] = high;
            SCOPED_TRACE(a + " / " + b);
            EXPECT_TRUE(less(a, b));
            EXPECT_FALSE(less(b, a));
        }
    }
}

// The hard-disk list keeps equal paths (without regard to case) in the order they came: those
// already listed first, then the lines in their order. Its first entry of a language is the one
// the patch sections take, so the order is part of the answer, whether the lines go in one by one
// (a few lines into a long list) or sorted in one pass.
TEST_F(PatchListFilesTest, HardDiskPathsEqualWithoutCaseKeepTheirOrder) {
    struct Case {
        const char* name;
        int listed;  // files already in the list before the reading, besides "a.txt"
        const char* lines;
        std::vector<std::string> order;  // the languages of the "a.txt" paths, in the list's order
    };
    // In the first case five lines join a list of one file. In the second, two lines join a list
    // of 41. The two sizes are there to reach both ways of inserting, and the rule for equal paths
    // is the same.
    const Case cases[] = {
        {"sorted in one pass",
         0,
         "b.txt;enUS\nA.TXT;deDE\nc.txt;enUS\na.txt;frFR\nA.txt;enGB\n",
         {"old", "deDE", "frFR", "enGB"}},
        {"one by one", 40, "A.TXT;deDE\na.txt;frFR\n", {"old", "deDE", "frFR"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(std::string("hd-") + std::to_string(archives_++) + ".pkv");
        MakeArchive(path, {{"hdfiles.lst", c.lines}});
        OpenArchive archive(path);
        const OpenedPatchArchive opened{archive.handle()};
        HardDiskFileList hardDisk;
        // The language "old" marks the file listed before the reading, which has to stay ahead of
        // the equal paths from the lines.
        hardDisk.emplace("a.txt", HardDiskFile{false, "old", 0});
        for (int i = 0; i < c.listed; ++i) hardDisk.emplace("f" + std::to_string(i) + ".txt", HardDiskFile{});
        PatchMap map;
        BaseVersionNames names;
        CountedPatcher patcher(0);
        // The map is empty, so there is nothing to mark and only the order of the hard-disk list
        // is tested.
        ASSERT_EQ(patcher.ReadHardDiskFileList(map, hardDisk, names, opened).Severity(), kSeverityOk);
        std::vector<std::string> order;
        // An equal range lists its elements in the order the container keeps them, so the
        // languages collected here show the insertion order of the equal paths.
        auto [it, end] = hardDisk.equal_range("a.txt");
        for (; it != end; ++it) order.push_back(it->second.language);
        EXPECT_EQ(order, c.order);
    }
}

// A refused line ends the reading of a list with what its earlier lines said kept: the entries
// of patch.lst's earlier lines in the map, whole; hdfiles.lst's earlier paths listed and marked.
TEST_F(PatchListFilesTest, ARefusedLineKeepsWhatTheLinesBeforeItSaid) {
    Files files = PatchArchiveFiles(
        "a.txt;Patches\\a.bin;enUS\\Sub\r\n"
        "b.txt;Patches\\b.bin;base;Out\\b2.txt\r\n"
        "D:gone.txt;frFR\r\n"
        "..\\up.txt;Patches\\a.bin;base\r\n"
        "c.txt;Patches\\a.bin;base\r\n");
    {
        CountedPatcher patcher(0);
        const Run run = ReadArchive(patcher, files);
        EXPECT_EQ(run.status.Severity(), kSeverityError);
        EXPECT_NE(run.status.Message().find("patch.lst line 4"), std::string::npos) << run.status.Message();
        ASSERT_EQ(run.map.size(), 3u);
        const PatchEntry* a = Entry(run.map, "a.txt", "enUS");
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->source, "Sub/a.txt");
        EXPECT_EQ(a->altSource, "a.txt");
        EXPECT_EQ(a->view, "Sub\\");
        EXPECT_EQ(a->patchFile, "Patches/a.bin");
        // The size comes from opening the patch data, so the kept entries have been completed and
        // not just placed in the map when the error is returned.
        EXPECT_EQ(a->size, 7u);
        const PatchEntry* b = Entry(run.map, "Out/b2.txt", "base");
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->source, "b.txt");
        EXPECT_EQ(b->size, 2u);
        const PatchEntry* gone = Entry(run.map, "gone.txt", "frFR");
        ASSERT_NE(gone, nullptr);
        EXPECT_TRUE(gone->deleteMarker);
        EXPECT_EQ(run.map.count("c.txt"), 0u);
    }
    files = PatchArchiveFiles("a.txt;Patches\\a.bin;base\r\nb.txt;Patches\\b.bin;base\r\n");
    files[2].second = "B.TXT;base\n/abs.txt;base\na.txt;base\n";
    CountedPatcher patcher(0);
    const Run run = ReadArchive(patcher, files);
    EXPECT_NE(run.status.Message().find("hdfiles.lst line 2"), std::string::npos) << run.status.Message();
    EXPECT_EQ(run.hardDisk.size(), 1u);
    EXPECT_EQ(run.hardDisk.count("b.txt"), 1u);
    EXPECT_TRUE(Entry(run.map, "b.txt", "base")->onDisk);
    EXPECT_FALSE(Entry(run.map, "a.txt", "base")->onDisk);
}

// revert.lst and hdfiles.lst mark the map in one walk: a path in both lists, in one, in neither,
// in another case or with another language's case; entries whose source is not their key (a
// target field, a group's folder). The marks are those of each line checked against each entry,
// whether the map was empty before the reading, had an optional list erase some of the new
// entries, or held entries before.
TEST_F(PatchListFilesTest, RevertAndHardDiskLinesMarkEveryEntryWhateverTheMapHeld) {
    const auto fold = [](std::string text) {
        for (char& c : text)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        return text;
    };
    const auto slashes = [](std::string text) {
        std::replace(text.begin(), text.end(), '\\', '/');
        return text;
    };
    // The first four characters are the language, and what follows the backslash is the folder.
    // The third group gives its entries a source that differs from their key.
    const char* const groups[] = {"base", "enUS", "deDE\\Data_M3\\deDE"};
    std::string patchList;
    std::string revertList;
    std::string hardDiskList;
    std::vector<std::pair<std::string, std::string>> reverted;  // source, language
    std::vector<std::pair<std::string, std::string>> onDisk;    // path, language
    std::string erased;
    for (int i = 0; i < 400; ++i) {
        const std::string name = "Data\\Shared\\Folder\\Name" + std::to_string(i % 50) + ".blp";
        const std::string group = groups[i % 3];
        const std::string language = group.substr(0, 4);
        // Every eleventh line has a target, which makes its key Out/<i>.blp while its source
        // remains the shared name. Such an entry can be matched by a revert line, which goes by
        // source, but not by a hard-disk line for the name, which goes by key.
        if (i % 11 == 0)
            patchList += name + ";Patches\\p.bin;" + group + ";Out\\" + std::to_string(i) + ".blp\r\n";
        else
            patchList += name + ";Patches\\p.bin;" + group + "\r\n";
        // substr(5) skips the language and its backslash. For deDE the source becomes
        // Data_M3\deDE\Data\Shared\..., the form a revert line must use to match it.
        const std::string source = group.size() > 5 ? group.substr(5) + "\\" + name : name;
        if (i % 3 == 0) {  // exactly, the language in another case
            revertList += source + ";" + fold(language) + "\n";
            reverted.emplace_back(slashes(source), fold(language));
        } else if (i % 7 == 0) {  // the source in another case: no match
            revertList += fold(source) + ";" + language + "\n";
            reverted.emplace_back(slashes(fold(source)), language);
        }
        if (i % 4 == 0) {  // the path in another case, the language exactly
            hardDiskList += fold(name) + ";" + language + "\n";
            onDisk.emplace_back(slashes(fold(name)), language);
        } else if (i % 5 == 0) {  // the language in another case: no match
            hardDiskList += name + ";" + fold(language) + "\n";
            onDisk.emplace_back(slashes(name), fold(language));
        }
        // The optional list names keys, so it removes all entries under such a name at once, while
        // entries with a target of their own under Out stay.
        if (i % 13 == 0) erased += name + "\n";
    }
    struct Case {
        const char* name;
        bool erase;         // an optional list erases some of the new entries
        int entriesBefore;  // entries in the map before the reading; -1: as many as are erased
    };
    // The order of the cases matters: the last one takes its number of earlier entries from what
    // the second one erased. It gives a map that has as many entries after the reading as
    // patch.lst has lines, although some are old, so the size alone cannot show that the map held
    // others.
    const Case cases[] = {
        {"an empty map", false, 0},
        {"new entries erased", true, 0},
        {"entries there before", false, 30},
        {"as many entries there before as are erased", true, -1},
    };
    int erasedCount = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Files files = PatchArchiveFiles(patchList);
        files[1].second = revertList;
        files[2].second = hardDiskList;
        // Without erasing, the list is still there but empty. The reading runs at content level 0,
        // below opt1's level 1, so the list does take part.
        files.push_back({"opt1", c.erase ? erased : std::string()});
        const std::string path = dir.File(std::string("walk-") + std::to_string(archives_++) + ".pkv");
        MakeArchive(path, files);
        OpenArchive archive(path);
        opened_.push_back({archive.handle()});
        CountedPatcher patcher(0);
        patcher.SetOptionalLists({"opt0", "opt1"});
        Run run;
        const int entriesBefore = c.entriesBefore < 0 ? erasedCount : c.entriesBefore;
        for (int i = 0; i < entriesBefore; ++i) {
            PatchEntry entry;
            entry.SetGroup(groups[i % 3]);
            entry.source = "Data/Shared/Folder/Name" + std::to_string(i) + ".blp";
            // When the optional list erases, the old entries all get Old/ keys, out of its reach,
            // so their number stays known. Otherwise odd ones use their source as key and so stand
            // among the new entries of the same path, while even ones have a key that differs from
            // their source.
            const std::string key =
                i % 2 && !c.erase ? std::string(entry.source) : "Old/" + std::to_string(i) + ".blp";
            run.map.emplace(key, std::move(entry));
        }
        run.status = patcher.ReadListFiles(0, run.map, run.hardDisk, run.baseNames, opened_.back());
        ASSERT_EQ(run.status.Severity(), kSeverityOk) << run.status.Message();
        // Each of the 400 lines makes one entry, so with an empty map beforehand the shortfall is
        // the number erased.
        if (c.erase && entriesBefore == 0) erasedCount = int(400 - run.map.size());
        size_t fromBase = 0;
        size_t marked = 0;
        for (const auto& [key, entry] : run.map) {
            SCOPED_TRACE(std::string(key) + " " + entry.Group() + " from " + std::string(entry.source));
            bool expectFromBase = false;
            // The plain form of the rule, checking each line against each entry: a revert line
            // needs the exact source and ignores the case of the language, while a hard-disk line
            // ignores the case of the path and needs the exact language.
            for (const auto& [source, language] : reverted)
                expectFromBase = expectFromBase || (source == std::string(entry.source) &&
                                                    fold(language) == fold(entry.Group()));
            bool expectOnDisk = false;
            for (const auto& [diskPath, language] : onDisk)
                expectOnDisk = expectOnDisk || (fold(diskPath) == fold(key) && language == entry.Group());
            EXPECT_EQ(entry.fromBaseArchive, expectFromBase);
            EXPECT_EQ(entry.onDisk, expectOnDisk);
            fromBase += entry.fromBaseArchive;
            marked += entry.onDisk;
        }
        // Keeps the test from passing when no marks are expected and none are set.
        EXPECT_GE(fromBase, 50u);
        EXPECT_GE(marked, 50u);
        EXPECT_EQ(run.map.count("Data/Shared/Folder/Name0.blp") == 0, c.erase);
    }
}

// A long hdfiles.lst joins the hard-disk files as one insert per line would: paths sharing more
// than the sort's first bytes, differing in case only, equal, and files listed before.
TEST_F(PatchListFilesTest, ALongHardDiskListJoinsTheFilesAsOneInsertPerLineWould) {
    const char* const folders[] = {"Data\\Long\\Shared\\Folder\\Past\\The\\First\\",
                                   "DATA\\long\\shared\\"
                                   "folder\\past\\the\\first\\",
                                   "data\\", "Data\\"};
    const char* const names[] = {"a", "A", "b_", "B[", "@", "\xC1x", "z", "file"};
    std::string lines;
    HardDiskFileList expected;
    HardDiskFileList hardDisk;
    for (const char* before : {"data/a0", "DATA/LONG/SHARED/FOLDER/PAST/THE/FIRST/B_3"}) {
        expected.emplace(before, HardDiskFile{false, "old", 0});
        hardDisk.emplace(before, HardDiskFile{false, "old", 0});
    }
    for (int i = 0; i < 600; ++i) {
        std::string path = std::string(folders[i % 4]) + names[(i / 4) % 8] + std::to_string(i % 5);
        const std::string language = i % 2 ? "enUS" : "base";
        lines += path + ";" + language + "\n";
        std::replace(path.begin(), path.end(), '\\', '/');
        HardDiskFile file;
        // Copies exactly four bytes, which fits because both languages used here have four
        // characters.
        std::memcpy(file.language, language.data(), 4);
        // Inserting into a multimap places an element after those with an equal key, so adding the
        // lines one at a time in their order yields the expected list directly.
        expected.emplace(path, file);
    }
    const std::string path = dir.File("long-hd.pkv");
    MakeArchive(path, {{"hdfiles.lst", lines}});
    OpenArchive archive(path);
    const OpenedPatchArchive opened{archive.handle()};
    PatchMap map;
    BaseVersionNames names_;
    CountedPatcher patcher(0);
    ASSERT_EQ(patcher.ReadHardDiskFileList(map, hardDisk, names_, opened).Severity(), kSeverityOk);
    // Turns a list into text lines, so that the spelling of a path and its language are compared
    // as well as the position.
    const auto listed = [](const HardDiskFileList& files) {
        std::vector<std::string> out;
        for (const auto& [file, what] : files) out.push_back(file + " " + what.language);
        return out;
    };
    EXPECT_EQ(listed(hardDisk), listed(expected));
}

// Entries' texts share the loaded list's bytes: a field that ends its line or the whole list, a
// line without separators and a last line without a break keep their own texts, and an entry
// taken out of its map keeps them after the map is gone.
TEST_F(PatchListFilesTest, TextsAtTheEndsOfLinesAndOfTheListOutliveTheirMap) {
    // The lines leave out one field after another. With no separator the path alone makes an entry
    // with empty group and patch file, "c.txt;;enUS" has an empty patch field, and the last line
    // ends with the list itself.
    const std::string patchList =
        "lonely.txt\r\n"
        "a.txt;Patches\\a.bin;base;Out\\a2.txt\n"
        "b.txt;Patches\\b.bin\n"
        "c.txt;;enUS\n"
        "last.txt;Patches\\a.bin;deDE";
    // Declared outside the block so that they outlive the map, the patcher and the loaded list's
    // other users.
    PatchEntry taken;
    std::string takenKey;
    {
        CountedPatcher patcher(0);
        Run run = ReadArchive(patcher, PatchArchiveFiles(patchList));
        ASSERT_EQ(run.status.Severity(), kSeverityOk) << run.status.Message();
        const struct {
            const char* key;
            const char* group;
            const char* source;
            const char* patchFile;
        } cases[] = {
            {"lonely.txt", "", "lonely.txt", ""},
            {"Out/a2.txt", "base", "a.txt", "Patches/a.bin"},
            {"b.txt", "", "b.txt", "Patches/b.bin"},
            {"c.txt", "enUS", "c.txt", ""},
            {"last.txt", "deDE", "last.txt", "Patches/a.bin"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.key);
            const PatchEntry* entry = Entry(run.map, c.key, c.group);
            ASSERT_NE(entry, nullptr);
            EXPECT_EQ(entry->source, c.source);
            // Comparing through c_str() also checks that the text is terminated at the end of its
            // field. Text that shares the list's bytes could otherwise run on into the next field.
            EXPECT_STREQ(entry->source.c_str(), c.source);
            EXPECT_EQ(entry->patchFile, c.patchFile);
            EXPECT_STREQ(entry->patchFile.c_str(), c.patchFile);
        }
        EXPECT_EQ(run.map.size(), std::size(cases));
        auto it = run.map.find("last.txt");
        ASSERT_NE(it, run.map.end());
        takenKey = it->first;
        // Moves the entry out while its map still exists; the checks after the block then read its
        // texts when the map and the patcher are gone.
        taken = std::move(it->second);
    }
    EXPECT_EQ(takenKey, "last.txt");
    EXPECT_EQ(taken.source, "last.txt");
    EXPECT_STREQ(taken.patchFile.c_str(), "Patches/a.bin");
}

// A list much shorter than the map goes in line by line: each entry after the equal keys already
// there, its texts as a sorted batch makes them.
TEST_F(PatchListFilesTest, AShortListJoinsALargeMapAfterItsEqualKeys) {
    PatchMap map;
    std::vector<std::string> expected;
    // The 200 entries use 100 keys, each twice, so f7.blp holds "old 7" and "old 107" before the
    // list is read.
    for (int i = 0; i < 200; ++i) {
        const std::string key = "Data/f" + std::to_string(i % 100) + ".blp";
        PatchEntry entry;
        entry.patchFile = "old " + std::to_string(i);
        map.emplace(key, std::move(entry));
    }
    const std::string path = dir.File("short.pkv");
    MakeArchive(path, PatchArchiveFiles("DATA\\F7.BLP;Patches\\a.bin;base\r\n"
                                        "x.txt;Patches\\b.bin;enUS;Out\\x.txt\r\n"
                                        "data\\f7.blp;Patches\\c.bin;deDE\r\n"));
    OpenArchive archive(path);
    const OpenedPatchArchive opened{archive.handle()};
    CountedPatcher patcher(0);
    ASSERT_EQ(patcher.ReadPatchList(map, opened).Severity(), kSeverityOk);
    std::vector<std::string> sevens;
    // Looked up in a third spelling, which still finds the two old entries and the two from the
    // list.
    auto [it, end] = map.equal_range("data/F7.blp");
    for (; it != end; ++it)
        sevens.push_back(std::string(it->first) + " " + std::string(it->second.patchFile));
    EXPECT_EQ(sevens, (std::vector<std::string>{"Data/f7.blp old 7", "Data/f7.blp old 107",
                                                "DATA/F7.BLP Patches/a.bin", "data/f7.blp Patches/c.bin"}));
    auto target = map.find("Out/x.txt");
    ASSERT_NE(target, map.end());
    EXPECT_EQ(target->second.source, "x.txt");
    EXPECT_EQ(target->second.Group(), "enUS");
    // 200 old entries and one for each of the three lines: an equal key adds an entry and does not
    // replace one.
    EXPECT_EQ(map.size(), 203u);
}
