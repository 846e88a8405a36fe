// The patching sections of a patch script, against golden lines: loose files
// patched from backups, from the disk, by copy and from the base archive; the
// backup rebuild; and the patch archives that receive the archive patches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/LineWriter.h"
#include "Agent/AgentInstaller/Source/Base/LocalizationTable.h"
#include "Agent/ProductSpecific/PatchOptions.h"
#include "Agent/ProductSpecific/PatchScript.h"
#include "Agent/ProductSpecific/PatcherTestSupport.h"

namespace {

using Lines = std::vector<std::string>;

// The trailing separator matters because folder and file name are simply joined in the golden
// lines, as in "Inst\Data/a.txt".
const std::string kInstall = "Inst\\";
const std::string kBanner72 = "<!-- " + std::string(72, '=') + " -->";
const std::string kBanner38 = "<!-- " + std::string(38, '=') + " -->";

// Puts CR LF after every line, the last one included, so a golden text ends in a line break and an
// empty list gives an empty string. A section that ends its last line differently fails the
// comparison.
std::string Join(const Lines& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

// Opens the target element without closing it. A golden text built on it has to supply the
// "</target>" line itself, after the lines of all phases.
Lines DiskHeader() {
    return {"", "   " + kBanner72, "   <!-- Patching to files on disk -->", "   " + kBanner72,
            "   <target location=\"root\">"};
}

// This is also the complete output of a rebuild that finds no archive to write, and several tests
// compare against it alone.
Lines RebuildHeader() {
    return {"", "    " + kBanner72, "    <!-- Update (rebuild) backup.PKV archives -->", "    " + kBanner72};
}

Lines UpdatesHeader() {
    return {"", "    " + kBanner72, "    <!-- Update patch.PKV archives -->", "    " + kBanner72};
}

// Takes the left list by value and returns it extended, so a header can be followed by a braced
// list of lines and neither source is changed.
Lines operator+(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The order of the codes counts: backupOpened and carrySets in the script lists are indexed by
// position in this table, and the sections take the languages in the same order.
LanguageTable Languages(std::initializer_list<const char*> codes) {
    LanguageTable table;
    for (const char* code : codes) table.Append(code);
    return table;
}

// Gives -1 for a code the table lacks, so a caller that uses the result as a subscript must ask
// for a code it has put in.
int IndexOf(const LanguageTable& table, const char* code) {
    for (int i = 0; i < table.Count(); ++i)
        if (std::string(table.codes[i]) == code) return i;
    return -1;
}

struct EntrySpec {
    const char* group;
    const char* patchFile;
    uint32_t size;
};

// Sets neither a container nor the disk flag. An entry left like this counts as a new file, which
// the patch archive section writes as a "copypatch" without an archive around it. Both source
// names start out equal; tests that need them to differ overwrite one afterwards.
PatchEntry MakeEntry(const char* group, const char* patchFile, uint32_t size, const std::string& source) {
    PatchEntry entry;
    entry.SetGroup(group);
    entry.patchFile = patchFile;
    entry.size = size;
    entry.source = source;
    entry.altSource = source;
    return entry;
}

// A loose file of the install.
PatchEntry OnDisk(const char* group, const char* patchFile, uint32_t size, const std::string& source) {
    PatchEntry entry = MakeEntry(group, patchFile, size, source);
    // This flag decides which section owns the entry: the disk sections consume it, while the
    // patch archive section leaves it in the map.
    entry.onDisk = true;
    return entry;
}

// A file inside an installed archive.
PatchEntry InArchive(const char* group, const char* container, const char* patchFile, uint32_t size,
                     const std::string& source) {
    PatchEntry entry = MakeEntry(group, patchFile, size, source);
    // With a container and the located flag, the entry is patched inside an archive element that
    // opens this container, and entries with the same container share that element.
    entry.container = container;
    entry.located = true;
    return entry;
}

HardDiskFile BackupFile(const char* language, uint32_t size) {
    HardDiskFile file;
    file.present = true;
    // Copies at most four bytes, the length of codes such as "enUS" and "base", and writes no
    // terminator of its own.
    std::memcpy(file.language, language, std::min<size_t>(std::strlen(language), 4));
    file.size = size;
    return file;
}

// Backups and base archive named after the language, and switches for the product answers the
// sections ask.
class SectionPatcher : public patcher_test::CountedPatcher {
public:
    // Backups have to be switched on here, or the backup phase and the rebuild would write
    // nothing. The test for ignored backups turns the flag back on.
    SectionPatcher() : CountedPatcher(0) { ignoreBackupArchives = false; }

    std::string GetBackupSourceFolder(const char* language, const char*, int32_t) override {
        // The name leaves out the build, unlike the one from GetBackupArchiveName. Golden lines
        // can therefore tell the old archive that is read, backup-enUS.PKV, from the new one that
        // is written, backup-enUS-3000.PKV.
        return "Backup\\backup-" + std::string(language) + ".PKV";
    }
    std::string GetBackupArchiveName(const char* language, const char* build, int32_t) override {
        // An empty name makes the rebuild stop at this language, and the languages listed after it
        // are not rebuilt either.
        if (noBackupArchive.count(language)) return "";
        return "Backup\\backup-" + std::string(language) + "-" + build + ".PKV";
    }
    std::string GetBaseArchiveName() override { return "Data\\base.PKV"; }
    bool IsRootLanguage(const char* language) override { return !nonRoot.count(language); }
    bool IsLanguageInstalled(const std::string&, const char* language) override {
        return !notInstalled.count(language);
    }
    bool UsesBaseArchive(const char* language, bool) override { return !noBaseArchive.count(language); }
    bool DropAfterBackup(bool last, const char* group) override {
        // With the switch on, an entry survives until the last language has been handled;
        // otherwise the product's normal rule decides, with the group as its input.
        return keepUntilLast ? last : PatcherSpecific::DropAfterBackup(last, group);
    }
    const char* GetPatchArchiveName(bool base, int32_t index, const char* language, const char* build,
                                    int32_t type) override {
        // An empty name means that the language gets no patch archive, and its entries stay in the
        // map. Other languages get the inherited names, which carry a number from the second
        // archive on, as in patch-enUS-2.PKV.
        if (noPatchArchive.count(language)) return "";
        return CountedPatcher::GetPatchArchiveName(base, index, language, build, type);
    }

    // The sets list exceptions. While they are empty, every language is a root language, is
    // installed, uses the base archive and has names for its backup and patch archives, so a test
    // names only what it takes away.
    std::set<std::string> nonRoot, notInstalled, noBaseArchive, noBackupArchive, noPatchArchive;
    bool keepUntilLast = false;
};

// GoogleTest builds a new fixture for each test, so the options, map and lists start fresh there.
// A test that loops over cases inside one body shares them between rounds and has to reset what it
// depends on.
class PatchingSectionsTest : public patcher_test::PatcherTest {
protected:
    void SetUp() override {
        PatcherTest::SetUp();
        // The golden progress lines and error messages are made of these entries, so a changed
        // text here has to be changed in the expected lines as well.
        LocalizationTable& table = GetInstallerLocalization();
        table.Set("Installing%sInto%s", "Installing %s into %s");
        table.Set("Migrating%sInto%s", "Migrating %s into %s");
        table.Set("MeaningOfExtensionDDS", "textures");
        table.Set("MeaningOfExtensionWAV", "sounds");
        // The ampersand lets the tests see that the localised word is escaped too: it must come
        // out as "texts &amp; notes".
        table.Set("MeaningOfExtensionTXT", "texts & notes");
        // Stands in for extensions without a meaning of their own, such as xyz, dat and cfg in
        // these tests.
        table.Set("UnknownExtension", "files");
        table.Set("File%sNotFound", "{File%sNotFound}");
        // The two builds differ so that a mix-up shows: 2000 turns up in the base archive paths
        // that are read (Base2000), 3000 in the names of the backups that are written.
        options.sourceBaseBuildNumber = "2000";
        options.destBaseBuildNumber = "3000";
    }

    // The writer of one section, read back as text.
    class Script {
    public:
        // Creates the file empty before the writer opens it. The check is an EXPECT because a
        // fatal ASSERT returns from its function and cannot be used in a constructor.
        explicit Script(const std::string& path) : path_(path) {
            installer_test::WriteFile(path_, "");
            EXPECT_EQ(writer.Open(path_).Severity(), kSeverityOk);
        }
        // Closes the writer before reading, because lines still in its buffer would otherwise be
        // missing from the text. Call it once, after the last write.
        std::string Text() {
            writer.Close();
            return installer_test::ReadFile(path_);
        }
        LineWriter writer;

    private:
        std::string path_;
    };

    // Numbers the files within one test, so that a test running two sections, or one section in a
    // loop, gets a new file for every script.
    std::string NewScriptPath() { return dir.File("script" + std::to_string(scripts_++) + ".xml"); }

    // Runs the disk section over the fixture's map and lists and returns what it wrote. Without a
    // status argument the run must succeed; with one, the caller judges the result and still
    // receives the text written up to the failure. The run removes handled entries from the map
    // and fills the lists that Rebuild reads.
    std::string Disk(SectionPatcher& patcher, const LanguageTable& languages,
                     InstallerStatus* status = nullptr, const std::string& install = kInstall) {
        Script script(NewScriptPath());
        const InstallerStatus result = patcher.WriteDiskPatching(script.writer, install, languages, install,
                                                                 map, hardDisk, lists, options);
        if (status)
            *status = result;
        else
            EXPECT_EQ(result.Severity(), kSeverityOk) << result.Message();
        return script.Text();
    }

    // Works only from the lists, not from the patch map. A test either fills them by hand or calls
    // Disk first to have them collected.
    std::string Rebuild(SectionPatcher& patcher, const LanguageTable& languages) {
        Script script(NewScriptPath());
        const InstallerStatus result =
            patcher.WriteBackupRebuild(script.writer, languages, kInstall, options, lists);
        EXPECT_EQ(result.Severity(), kSeverityOk) << result.Message();
        return script.Text();
    }

    // Takes entries out of the map as it writes them, so what is left afterwards shows what no
    // archive took.
    std::string Updates(SectionPatcher& patcher, const LanguageTable& languages) {
        Script script(NewScriptPath());
        const InstallerStatus result =
            patcher.WritePatchArchiveUpdates(script.writer, kInstall, languages, options, map);
        EXPECT_EQ(result.Severity(), kSeverityOk) << result.Message();
        return script.Text();
    }

    // Flattens each collected line to "group|line" for comparison. The patch file name, which only
    // picks the progress text, is left out.
    static std::vector<std::string> LinesOf(const BackupLines& lines) {
        std::vector<std::string> out;
        for (const BackupLine& line : lines) out.push_back(line.group + "|" + line.line);
        return out;
    }

    PatchOptions options;
    // Entries come out in key order, not in the order a test inserts them: New/base.dat is written
    // before New/file.dat although it is added later.
    PatchMap map;
    HardDiskFileList hardDisk;
    // The link between the sections: disk patching collects backup lines here and the rebuild
    // writes them out. A test that loops assigns a new object to forget the earlier round.
    PatchScriptLists lists;

private:
    int scripts_ = 0;
};

// Counts matches that do not overlap, moving on by the length of the searched text, which
// therefore must not be empty.
size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

}  // namespace

// ---- Progress texts ----

TEST_F(PatchingSectionsTest, ProgressTextOnlyWhenTheExtensionChanges) {
    struct Case {
        bool migrating;
        const char* extension;
        const char* lastBefore;
        const char* archive;
        bool produced;
        const char* text;
        const char* lastAfter;
    };
    // The comparison ignores case, and when no message is due the remembered spelling stays: "dds"
    // after "DDS" leaves "DDS". The archive is shown without its folders, whether they are
    // separated by slashes or backslashes.
    const Case cases[] = {
        {false, "dds", "<none>", "Data_M3\\PC\\PKVs\\patch.PKV", true, "Installing textures into patch.PKV",
         "dds"},
        {false, "DDS", "dds", "Data_M3\\PC\\PKVs\\patch.PKV", false, "", "dds"},
        {false, "dds", "DDS", "patch.PKV", false, "", "DDS"},
        {true, "wav", "dds", "Data/patch-deDE.PKV", true, "Migrating sounds into patch-deDE.PKV", "wav"},
        {false, "xyz", "wav", "patch.PKV", true, "Installing files into patch.PKV", "xyz"},
        // The localised meaning is escaped with the rest of the text.
        {false, "txt", "<none>", "a&b.PKV", true, "Installing texts &amp; notes into a&amp;b.PKV", "txt"},
    };
    for (const Case& c : cases) {
        std::string last = c.lastBefore;
        std::string text;
        EXPECT_EQ(MakeProgressMessage(c.migrating, c.extension, last, c.archive, text), c.produced)
            << c.extension;
        // The content of the text is checked only when a message was produced; otherwise only the
        // return value and the remembered extension count.
        if (c.produced) {
            EXPECT_EQ(text, c.text);
        }
        EXPECT_EQ(last, c.lastAfter);
    }
}

// ---- Splitting ----

TEST_F(PatchingSectionsTest, SplitTurnsAlternateByHundredsForEachRun) {
    // The second round uses a new patcher and must see the same sequence, which proves that the
    // counter belongs to the patcher and not to the process.
    for (int run = 0; run < 2; ++run) {
        SectionPatcher patcher;
        // Values 0 to 99 give false, 100 to 199 true, 200 to 299 false, and so on. In the archive
        // section, true means that the entry goes into the current archive and false that it waits
        // for the next one.
        for (uint32_t value = 0; value < 450; ++value)
            ASSERT_EQ(patcher.TakeSplitTurn(), (value / 100) % 2 == 1) << "run " << run << " value " << value;
    }
}

// ---- Disk patching ----

TEST_F(PatchingSectionsTest, DiskPatchingFromBackupsAndFromTheDisk) {
    SectionPatcher patcher;
    patcher.baseVersionFolder = "BaseV\\";
    const LanguageTable languages = Languages({"enUS", "deDE"});
    // Without this mark a language's old backup counts as not available. Both are set, so the
    // absence of a deDE backup block below has another cause: its only candidate has already been
    // handled for enUS.
    lists.backupOpened[0] = lists.backupOpened[1] = true;
    // Three files for three outcomes: a.txt is language-neutral, b.txt belongs to enUS, and c.txt
    // has no patch and can only be carried over.
    patcher.backupContents["enUS"] = {{"Data/a.txt", 50}, {"Data/b.txt", 10}, {"Data/c.txt", 7}};
    patcher.backupContents["deDE"] = {{"Data/a.txt", 50}};
    hardDisk.emplace("Data/a.txt", BackupFile("base", 50));
    hardDisk.emplace("Data/b.txt", BackupFile("enUS", 10));
    hardDisk.emplace("Data/c.txt", BackupFile("enUS", 7));

    map.emplace("Data/a.txt", OnDisk("base", "p/a.bin", 60, "Data/a.txt"));
    // The patch gives size 5 but the old file has 10, and the script says "10?". For a.txt the
    // sizes are 60 and 50, and it says "60?". The golden size is the larger of the two.
    PatchEntry b = OnDisk("enUS", "p/b.bin", 5, "Data/b.txt");
    b.nonFatal = true;
    map.emplace("Data/b.txt", b);
    PatchEntry uninstall = OnDisk("base", "p/u.bin", 4, "Uninstall.exe");
    uninstall.inBaseVersion = true;
    map.emplace("Uninstall.exe", uninstall);
    // Each setting shows in a different place: uninstallSkip adds the uninstall attribute,
    // altTarget changes the "to" path to run2.sh, and noBackup keeps the file out of the lines
    // collected for the backups.
    PatchEntry run = OnDisk("enUS", "p/run.bin", 3, "Tools/run.sh");
    run.uninstallSkip = true;
    run.noBackup = true;
    run.altTarget = "Tools/run2.sh";
    map.emplace("Tools/run.sh", run);

    const std::string script = Disk(patcher, languages);
    // The two phases follow in a fixed order, first the backups and then the hard drive. The
    // comment for deDE appears in the second phase even though nothing follows it, while a backup
    // block is written only when it has lines.
    EXPECT_EQ(
        script,
        Join(DiskHeader() +
             Lines{
                 "    <!-- patching HD files with backup-enUS.PKV -->",
                 "    <archive origin=\"root\" channel=\"0\" path=\"Inst\\Backup\\backup-enUS.PKV\">",
                 "     <repack_into type=\"file\" conflict=\"replace\"><repack type=\"patch\" "
                 "input0=\"Data/a.txt\" input1=\"p/a.bin\" to=\"Inst\\Data/a.txt\" size=\"60?\" "
                 "/></repack_into>",
                 "     <nonfatal><repack_into type=\"file\" conflict=\"replace\"><repack type=\"patch\" "
                 "input0=\"Data/b.txt\" input1=\"p/b.bin\" to=\"Inst\\Data/b.txt\" size=\"10?\" "
                 "/></repack_into></nonfatal>",
                 "    </archive>",
                 "    <!-- patching HD files for enUS from the hard drive -->",
                 "    <repack_into type=\"file\" conflict=\"replace\"><repack type=\"patch\" "
                 "input0=\"BaseV\\Uninstall.exe\" input1=\"p/u.bin\" to=\"BaseV\\Uninstall.exe\" size=\"4?\" "
                 "/></repack_into>",
                 "    <repack_into type=\"file\" conflict=\"replace\" uninstall=\"skip\"><repack "
                 "type=\"patch\" "
                 "input0=\"Inst\\Tools/run.sh\" input1=\"p/run.bin\" to=\"Inst\\Tools/run2.sh\" size=\"3?\" "
                 "/></repack_into>",
                 "    <!-- patching HD files for deDE from the hard drive -->",
                 "   </target>",
             }));

    // The same patches as in the script, but aimed into the new backup archive: the target has no
    // install folder, the repack_into wrapper is gone and the indent is deeper.
    EXPECT_EQ(
        LinesOf(lists.fromBackup),
        (Lines{"enUS|      <repack type=\"patch\" input0=\"Data/a.txt\" input1=\"p/a.bin\" to=\"Data/a.txt\" "
               "size=\"60?\" />",
               "enUS|      <nonfatal><repack type=\"patch\" input0=\"Data/b.txt\" input1=\"p/b.bin\" "
               "to=\"Data/b.txt\" size=\"10?\" /></nonfatal>"}));
    EXPECT_EQ(LinesOf(lists.fromDisk),
              (Lines{"enUS|     <repack type=\"patch\" input0=\"BaseV\\Uninstall.exe\" input1=\"p/u.bin\" "
                     "to=\"Uninstall.exe\" size=\"4?\" />"}));
    EXPECT_TRUE(lists.fromBase.empty());
    EXPECT_TRUE(lists.pending.empty());
    // What the old backups carry into the new ones: everything they hold that no patch replaces.
    ASSERT_EQ(lists.carrySets[0].size(), 1u);
    // Files a.txt and b.txt are not carried, because their patched versions go into the new enUS
    // backup. A carried line states the exact size, without the question mark.
    EXPECT_EQ(lists.carrySets[0].begin()->second.line,
              "      <repack type=\"pkvcopy\" input0=\"Data/c.txt\" size=\"7\" />");
    ASSERT_EQ(lists.carrySets[1].size(), 1u);
    // The patch of a.txt was used up while enUS was handled, so for deDE the file looks unpatched
    // and its old copy is carried over.
    EXPECT_EQ(lists.carrySets[1].begin()->first, "Data/a.txt");
    EXPECT_TRUE(map.empty());
}

TEST_F(PatchingSectionsTest, BaseLooseFileIsPatchedFromTheFirstBackupOnly) {
    for (const bool keepUntilLast : {false, true}) {
        SCOPED_TRACE(keepUntilLast ? "kept until the last language" : "dropped after its backup line");
        // The fixture lives through both rounds, so entries and lines of the first would otherwise
        // distort the counts of the second.
        map.clear();
        lists = PatchScriptLists();
        hardDisk.clear();
        SectionPatcher patcher;
        patcher.keepUntilLast = keepUntilLast;
        const LanguageTable languages = Languages({"enUS", "deDE"});
        lists.backupOpened[0] = lists.backupOpened[1] = true;
        patcher.backupContents["enUS"] = {{"Data/a.txt", 50}};
        patcher.backupContents["deDE"] = {{"Data/a.txt", 50}};
        hardDisk.emplace("Data/a.txt", BackupFile("base", 50));
        map.emplace("Data/a.txt", OnDisk("base", "p/a.bin", 60, "Data/a.txt"));
        options.universal = true;  // the disk phase would patch a kept entry again

        const std::string script = Disk(patcher, languages);
        // The first count covers any language and the second only enUS. Both being 1 proves that
        // no block was written for deDE.
        EXPECT_EQ(Count(script, "<!-- patching HD files with backup-"), 1u) << script;
        EXPECT_EQ(Count(script, "<!-- patching HD files with backup-enUS.PKV -->"), 1u);
        // One patch line in total: the loose file exists once on disk, and a second patch would be
        // applied to a file that has already been changed.
        EXPECT_EQ(Count(script, "<repack_into type=\"file\""), 1u);
        // Each language's backup still receives the patched file while the entry is in the map.
        EXPECT_EQ(lists.fromBackup.size(), keepUntilLast ? 2u : 1u);
        if (keepUntilLast) {
            EXPECT_EQ(lists.fromBackup[1].group, "deDE");
        }
    }
}

TEST_F(PatchingSectionsTest, UniversalPatchWritesNoHardDrivePhaseAndCopiesNewFiles) {
    SectionPatcher patcher;
    options.universal = true;
    const LanguageTable languages = Languages({"base", "enUS"});
    map.emplace("New/file.dat", OnDisk("enUS", "p/new.bin", 9, "New/file.dat"));
    map.emplace("New/base.dat", OnDisk("base", "p/nb.bin", 8, "New/base.dat"));
    PatchEntry held = OnDisk("enUS", "p/held.bin", 1, "New/held.dat");
    // A loose entry that also names a container is not copied by this section and has to remain in
    // the map.
    held.container = "Data\\x.PKV";
    map.emplace("New/held.dat", held);
    map.emplace("New/fr.dat", OnDisk("frFR", "p/fr.bin", 2, "New/fr.dat"));
    PatchEntry noBackup = OnDisk("base", "p/nob.bin", 6, "New/nob.dat");
    // The file is still copied to the install. The flag only stops the line that would put it into
    // the backups.
    noBackup.noBackup = true;
    map.emplace("New/nob.dat", noBackup);
    // A file of the base version, whose folder this run does not know, is not written anywhere.
    PatchEntry uninstall = OnDisk("base", "p/u.bin", 4, "Uninstall.exe");
    uninstall.inBaseVersion = true;
    map.emplace("Uninstall.exe", uninstall);

    const std::string script = Disk(patcher, languages);
    // A universal patch leaves out even the comment lines of the hard drive phase, not only its
    // patches.
    EXPECT_EQ(script.find("from the hard drive"), std::string::npos);
    // All new files share one repack_into block, sorted by key and not grouped by language:
    // base.dat and nob.dat are neutral, and file.dat of enUS stands between them.
    EXPECT_EQ(
        script,
        Join(DiskHeader() +
             Lines{
                 "    <!-- copy patching HD files -->",
                 "\t  <repack_into type=\"file\" conflict=\"replace\">",
                 "\t\t\t<repack type=\"copypatch\" input0_channel1=\"p/nb.bin\" to=\"Inst\\New/base.dat\" "
                 "size=\"8?\" />",
                 "\t\t\t<repack type=\"copypatch\" input0_channel1=\"p/new.bin\" to=\"Inst\\New/file.dat\" "
                 "size=\"9?\" />",
                 "\t\t\t<repack type=\"copypatch\" input0_channel1=\"p/nob.bin\" to=\"Inst\\New/nob.dat\" "
                 "size=\"6?\" />",
                 "\t  </repack_into>",
                 "   </target>",
             }));
    // Only a language-neutral file goes into the backups from here, and only with a backup.
    EXPECT_EQ(LinesOf(lists.fromDisk),
              (Lines{"base|     <repack type=\"patch\" input0=\"Inst\\New/base.dat\" "
                     "input1=\"p/nb.bin\" to=\"New/base.dat\" size=\"8?\" />"}));
    // What stays is the file with a container and the one for frFR, which is not among the
    // languages. Uninstall.exe is gone although no line was written for it, so an entry missing
    // from the map does not prove that it was written.
    std::set<std::string> left;
    for (const auto& [key, entry] : map) left.insert(key);
    EXPECT_EQ(left, (std::set<std::string>{"New/fr.dat", "New/held.dat"}));
}

TEST_F(PatchingSectionsTest, BasePhaseKeepsABaseEntryUntilTheLastLanguage) {
    SectionPatcher patcher;
    // Without the base archive the patch lines are still written, under the same comment but with
    // no archive element around them.
    patcher.noBaseArchive = {"deDE"};
    patcher.notInstalled = {"frFR"};
    // Loose files whose unpatched version lies in the base archive. The flag moves them out of the
    // hard drive phase, where the three languages therefore have nothing but their comment lines.
    const auto reverted = [](const char* group, const char* patchFile, uint32_t size,
                             const std::string& source) {
        PatchEntry entry = OnDisk(group, patchFile, size, source);
        entry.fromBaseArchive = true;
        return entry;
    };
    // The script reads this file as Base2000, after the source build in the options, while the
    // line for the backup keeps Base1000 as listed.
    map.emplace("Data/x.cfg", reverted("base", "p/x.bin", 11, "Versions\\Base1000\\Data\\x.cfg"));
    map.emplace("Data/y.cfg", reverted("enUS", "p/y.bin", 12, "Data/y.cfg"));
    map.emplace("Data/z.cfg", reverted("deDE", "p/z.bin", 13, "Data/z.cfg"));
    // Both languages start with an old copy of x.cfg marked for carrying. It has to disappear from
    // each set once a base line supplies the patched file, or the new backup would receive the
    // file twice.
    lists.carrySets[0]["Data/x.cfg"] = BackupLine{"enUS", "", "carried"};
    lists.carrySets[1]["Data/x.cfg"] = BackupLine{"deDE", "", "carried"};

    // frFR is listed but not installed, so deDE is not the last language and the base entry stays.
    const std::string script = Disk(patcher, Languages({"enUS", "deDE", "frFR"}));
    // File x.cfg is patched on disk once, in the enUS block, although its entry stays in the map.
    // The deDE block has only z.cfg, and frFR gets a hard drive comment but no base block.
    EXPECT_EQ(
        script,
        Join(DiskHeader() +
             Lines{
                 "    <!-- patching HD files for enUS from the hard drive -->",
                 "    <!-- patching HD files for deDE from the hard drive -->",
                 "    <!-- patching HD files for frFR from the hard drive -->",
                 "    <!-- patching HD files from base.PKV -->",
                 "    <archive origin=\"root\" channel=\"0\" path=\"Inst\\Data\\base.PKV\">",
                 "     <repack_into type=\"file\" conflict=\"replace\"><repack type=\"patch\" "
                 "input0=\"Versions\\Base2000\\Data\\x.cfg\" input1=\"p/x.bin\" to=\"Inst\\Data/x.cfg\" "
                 "size=\"11?\" /></repack_into>",
                 "     <repack_into type=\"file\" conflict=\"replace\"><repack type=\"patch\" "
                 "input0=\"Data/y.cfg\" input1=\"p/y.bin\" to=\"Inst\\Data/y.cfg\" size=\"12?\" "
                 "/></repack_into>",
                 "    </archive>",
                 "    <!-- patching HD files from base.PKV -->",
                 "     <repack_into type=\"file\" conflict=\"replace\"><repack type=\"patch\" "
                 "input0=\"Data/z.cfg\" input1=\"p/z.bin\" to=\"Inst\\Data/z.cfg\" size=\"13?\" "
                 "/></repack_into>",
                 "   </target>",
             }));
    // Unlike the script, the lists hold x.cfg for both installed languages, since each backup
    // needs its own copy. Lines follow the language order and, within a language, the key order.
    EXPECT_EQ(
        LinesOf(lists.fromBase),
        (Lines{
            "enUS|     <repack type=\"patch\" input0=\"Versions\\Base1000\\Data\\x.cfg\" input1=\"p/x.bin\" "
            "to=\"Data/x.cfg\" size=\"11?\" />",
            "enUS|     <repack type=\"patch\" input0=\"Data/y.cfg\" input1=\"p/y.bin\" to=\"Data/y.cfg\" "
            "size=\"12?\" />",
            "deDE|     <repack type=\"patch\" input0=\"Versions\\Base1000\\Data\\x.cfg\" input1=\"p/x.bin\" "
            "to=\"Data/x.cfg\" size=\"11?\" />",
            "deDE|     <repack type=\"patch\" input0=\"Data/z.cfg\" input1=\"p/z.bin\" to=\"Data/z.cfg\" "
            "size=\"13?\" />"}));
    EXPECT_TRUE(lists.carrySets[0].empty());
    EXPECT_TRUE(lists.carrySets[1].empty());
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map.begin()->first, "Data/x.cfg");
}

TEST_F(PatchingSectionsTest, BasePhaseNamesTheSourceBaseBuild) {
    struct Case {
        const char* source;
        const char* input0;
    };
    // Only a folder made of "Base" and digits directly below "Versions" is rewritten, at any depth
    // and with either kind of slash. "Basement.cfg" has no digits after "Base", and
    // "Versions\Base1000" has nothing behind it, so both stay as they are.
    const Case cases[] = {
        {"Versions\\Base1000\\Data\\x.cfg", "Versions\\Base2000\\Data\\x.cfg"},
        {"Game\\Versions\\Base1\\x.cfg", "Game\\Versions\\Base2000\\x.cfg"},
        {"Versions/Base1000/Data/x.cfg", "Versions/Base2000/Data/x.cfg"},
        // Unchanged: no base-version segment, or nothing after it.
        {"Data\\x.cfg", "Data\\x.cfg"},
        {"Versions\\Base1000", "Versions\\Base1000"},
        {"Data\\Versions\\Basement.cfg", "Data\\Versions\\Basement.cfg"},
    };
    for (const Case& c : cases) {
        map.clear();
        lists = PatchScriptLists();
        SectionPatcher patcher;
        PatchEntry entry = OnDisk("base", "p/x.bin", 1, c.source);
        entry.fromBaseArchive = true;
        map.emplace("Data/x.cfg", entry);
        const std::string script = Disk(patcher, Languages({"enUS"}));
        // The search text runs on past the closing quote to "input1", so the whole path has to
        // match and not just its beginning.
        EXPECT_NE(script.find(std::string("<repack type=\"patch\" input0=\"") + c.input0 + "\" input1"),
                  std::string::npos)
            << c.source << "\n"
            << script;
        // The backup receives the file under the name the list gave.
        ASSERT_EQ(lists.fromBase.size(), 1u);
        EXPECT_NE(lists.fromBase[0].line.find(std::string("input0=\"") + c.source + "\""), std::string::npos);
    }
}

TEST_F(PatchingSectionsTest, StreamedInstallWithoutItsBaseArchiveStops) {
    struct Case {
        bool streaming;
        bool baseThere;
        bool usesBase;
        bool fails;
    };
    // Only the first row fails: the install is streamed, the archive is missing and the language
    // needs it. Each later row changes one of these three conditions and must succeed.
    const Case cases[] = {
        {true, false, true, true},
        {true, true, true, false},
        {false, false, true, false},
        {true, false, false, false},
    };
    // This test needs a real folder, because the outcome depends on whether the base archive
    // exists on disk; the made-up kInstall has no files.
    const std::string install = dir.Path() + "/";
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "streaming " << c.streaming << " base there " << c.baseThere
                                        << " uses base " << c.usesBase);
        map.clear();
        SectionPatcher patcher;
        patcher.streaming = c.streaming;
        if (!c.usesBase) patcher.noBaseArchive = {"enUS"};
        // Clears what an earlier row created. The second row makes the archive and the third must
        // run without it.
        std::filesystem::remove_all(dir.File("Data"));
        if (c.baseThere) {
            std::filesystem::create_directories(dir.File("Data"));
            installer_test::WriteFile(dir.File("Data/base.PKV"), "base");
        }
        PatchEntry entry = OnDisk("enUS", "p/y.bin", 1, "Data/y.cfg");
        entry.fromBaseArchive = true;
        map.emplace("Data/y.cfg", entry);

        InstallerStatus status;
        const std::string script = Disk(patcher, Languages({"enUS"}), &status, install);
        // The missing archive is reported as a file error with its name in the text. The script
        // breaks off before the base block and the target element stays open, so after an error
        // the text is not a complete section.
        if (c.fails) {
            EXPECT_EQ(status.Severity(), kSeverityError);
            EXPECT_EQ(status.Code(), kCodeFileFailure);
            EXPECT_EQ(status.Message(), "{FileData\\base.PKVNotFound} {ContactTechSupport}");
            EXPECT_EQ(script.find("from base.PKV"), std::string::npos);
            EXPECT_EQ(script.find("</target>"), std::string::npos);
        } else {
            EXPECT_EQ(status.Severity(), kSeverityOk) << status.Message();
            EXPECT_NE(script.find("   </target>\r\n"), std::string::npos);
        }
    }
}

TEST_F(PatchingSectionsTest, IgnoredBackupsCollectNothingAndRebuildNothing) {
    SectionPatcher patcher;
    patcher.ignoreBackupArchives = true;
    const LanguageTable languages = Languages({"enUS"});
    // The old backup is marked as opened and has content, so the missing backup lines can only
    // come from the ignore flag.
    lists.backupOpened[0] = true;
    patcher.backupContents["enUS"] = {{"Data/a.txt", 5}, {"Data/c.txt", 7}};
    hardDisk.emplace("Data/a.txt", BackupFile("enUS", 5));
    hardDisk.emplace("Data/c.txt", BackupFile("enUS", 7));
    map.emplace("Data/a.txt", OnDisk("enUS", "p/a.bin", 6, "Data/a.txt"));
    PatchEntry reverted = OnDisk("enUS", "p/r.bin", 6, "Data/r.txt");
    reverted.fromBaseArchive = true;
    map.emplace("Data/r.txt", reverted);
    map.emplace("New/n.dat", OnDisk("base", "p/n.bin", 2, "New/n.dat"));

    const std::string disk = Disk(patcher, languages);
    EXPECT_EQ(disk.find("with backup-"), std::string::npos);
    // The base phase still patches the install; only the collecting for backups is switched off.
    // The same holds for n.dat, a neutral new file that would otherwise have left a line in
    // fromDisk.
    EXPECT_NE(disk.find("from base.PKV"), std::string::npos);
    EXPECT_TRUE(lists.fromBackup.empty());
    EXPECT_TRUE(lists.fromDisk.empty());
    EXPECT_TRUE(lists.fromBase.empty());
    EXPECT_TRUE(lists.carrySets[0].empty());

    // Uses the lists the disk run has just left behind. As they are empty, the rebuild writes its
    // header and no archive.
    EXPECT_EQ(Rebuild(patcher, languages), Join(RebuildHeader()));
}

// ---- Backup rebuild ----

TEST_F(PatchingSectionsTest, BackupRebuildGathersEachLanguagesLines) {
    SectionPatcher patcher;
    // Placed before itIT in the table, so that the test shows the later language being dropped as
    // well, although itIT has a base line waiting.
    patcher.noBackupArchive = {"frFR"};
    const LanguageTable languages = Languages({"enUS", "deDE", "frFR", "itIT"});
    // Only enUS has an old backup to read from. Lines that take their input from it are written
    // for enUS alone, so "backup d" of deDE appears nowhere.
    lists.backupOpened[IndexOf(languages, "enUS")] = true;
    lists.carrySets[0]["Data/c.txt"] = BackupLine{"enUS", "", "carry c"};
    // A line of the group "base" goes into each language's archive: "disk v" is written for both
    // enUS and deDE. "backup b" reaches only enUS, because deDE has no opened backup.
    lists.fromBackup = {
        {"enUS", "p/a.dds", "backup a"}, {"deDE", "p/d.dds", "backup d"}, {"base", "p/b.DDS", "backup b"}};
    lists.fromBase = {
        {"enUS", "p/x.dds", "base x"}, {"deDE", "p/y.wav", "base y"}, {"itIT", "p/i.dds", "base i"}};
    lists.fromDisk = {{"enUS", "p/u.wav", "disk u"}, {"base", "p/v.wav", "disk v"}};

    const std::string open =
        "    <repack_into type=\"pkv\" options=\"type_and_creator/D!kvDRV!\" conflict=\"replace\" ";
    // The order within an archive is carried files, backup lines, base lines, disk lines. The last
    // extension is remembered across these groups: "base x" is another dds after "backup a" and
    // gets no progress line, while "disk u" changes to wav and does. The carried line has no patch
    // file name and so falls back to the general word "files".
    EXPECT_EQ(
        Rebuild(patcher, languages),
        Join(RebuildHeader() +
             Lines{
                 "    <!-- updating backup.PKV -->", open + "container=\"Backup\\backup-enUS-3000.PKV\">",
                 "     <archive origin=\"root\" channel=\"0\" path=\"Inst\\Backup\\backup-enUS.PKV\">",
                 "     <progress message=\"Installing files into backup-enUS-3000.PKV\" />", "carry c",
                 "     <progress message=\"Installing textures into backup-enUS-3000.PKV\" />", "backup a",
                 "backup b", "     </archive>",
                 "     <archive origin=\"root\" channel=\"0\" path=\"Inst\\Data\\base.PKV\">", "base x",
                 "     </archive>",
                 "     <progress message=\"Installing sounds into backup-enUS-3000.PKV\" />", "disk u",
                 "disk v", "    </repack_into>",
                 // No old backup of deDE was opened: only the base and disk lines.
                 "    <!-- updating backup.PKV -->", open + "container=\"Backup\\backup-deDE-3000.PKV\">",
                 "     <archive origin=\"root\" channel=\"0\" path=\"Inst\\Data\\base.PKV\">",
                 "     <progress message=\"Installing sounds into backup-deDE-3000.PKV\" />", "base y",
                 "     </archive>", "disk v", "    </repack_into>",
                 // frFR has no backup archive name: no language after it is rebuilt.
             }));
}

TEST_F(PatchingSectionsTest, BackupRebuildSkipsLanguagesWithoutBackups) {
    SectionPatcher patcher;
    // A line is waiting for enUS, yet no archive is written: being a root language is a condition
    // of its own.
    patcher.nonRoot = {"enUS"};
    lists.fromDisk = {{"enUS", "p/u.wav", "disk u"}};
    EXPECT_EQ(Rebuild(patcher, Languages({"enUS"})), Join(RebuildHeader()));

    // With nothing collected at all, a language's archive is left alone.
    SectionPatcher other;
    lists = PatchScriptLists();
    // Carried files alone do not count as something collected. Without at least one patched file
    // there is no reason to rewrite the archive, even though the old backup is open.
    lists.carrySets[0]["Data/c.txt"] = BackupLine{"deDE", "", "carry c"};
    lists.backupOpened[0] = true;
    EXPECT_EQ(Rebuild(other, Languages({"deDE"})), Join(RebuildHeader()));
}

// ---- Patch archive updates ----

TEST_F(PatchingSectionsTest, PatchArchiveUpdatesWriteOneArchivePerLanguage) {
    SectionPatcher patcher;
    // Two entries of one container whose extensions differ only in case: they share one archive
    // element and one progress line.
    map.emplace("Textures/a.dds", InArchive("base", "Data\\common.PKV", "p/a.dds", 1, "Textures/a.dds"));
    map.emplace("Textures/b.DDS", InArchive("base", "Data\\common.PKV", "p/b.dds", 2, "Textures/b.DDS"));
    PatchEntry loose = InArchive("base", "Data\\common.PKV", "p/c.wav", 3, "Sounds/c.wav");
    loose.source = "Sub/Sounds/c.wav";
    // Makes the script read the file by its source name, Sub/Sounds/c.wav, while it is still
    // stored under its key, Sounds/c.wav. The other entries use the key for both.
    loose.useSource = true;
    map.emplace("Sounds/c.wav", loose);
    map.emplace("New/n.txt", MakeEntry("base", "p/n.txt", 4, "New/n.txt"));
    // A file taken over unchanged from an earlier patch archive. It becomes a "pkvcopy" line
    // inside an archive element that opens that older archive.
    map.emplace("Old/o.dat", PatchEntry::CarryOver("Data\\patch.PKV", 5, "base"));
    map.emplace("Gone/g.dat", PatchEntry::DeleteMarker("base"));
    PatchEntry viewed = InArchive("enUS", "Data\\enUS.PKV", "p/t.dds", 6, "Text/t.dds");
    // The view leaves no trace in this golden text, because the extra archives it calls for are
    // written only from patch index one on.
    viewed.view = "Views\\Text\\";
    map.emplace("Text/t.dds", viewed);
    map.emplace("Data/disk.txt", OnDisk("base", "p/disk.bin", 7, "Data/disk.txt"));

    const std::string open =
        "    <repack_into type=\"pkv\" options=\"type_and_creator/D!kvDRV!\" conflict=\"replace\" ";
    // Each archive is filled in the same order: delete markers, migrated files, new files, then
    // patches by container. The comment lines of these steps are written even when a step is
    // empty, as the enUS block shows. Entries of the group "base" go to patch.PKV, those of enUS
    // to patch-enUS.PKV.
    EXPECT_EQ(
        Updates(patcher, Languages({"base", "enUS"})),
        Join(
            UpdatesHeader() +
            Lines{
                "",
                "    " + kBanner38,
                "    <!-- Write patches to Data_M3\\PC\\PKVs\\patch.PKV -->",
                "    " + kBanner38,
                open + "container=\"Data_M3\\PC\\PKVs\\patch.PKV\">",
                "     <!-- write delete markers -->",
                "     <repack type=\"deletemarker\" to=\"Gone/g.dat\" size=\"0\" />",
                "     <!-- migrate previous files -->",
                "     <archive origin=\"target\" channel=\"0\" path=\"Data\\patch.PKV\">",
                "     <progress message=\"Migrating files into patch.PKV\" />",
                "      <repack type=\"pkvcopy\" input0=\"Old/o.dat\" size=\"5?\" />",
                "     </archive>",
                "     <!-- ========== apply patches ========== -->",
                "     <!-- apply copypatches -->",
                "     <progress message=\"Installing texts &amp; notes into patch.PKV\" />",
                "     <repack type=\"copypatch\" input0_channel1=\"p/n.txt\" to=\"New/n.txt\" size=\"4?\" />",
                "     <!-- apply patches to data from Data\\common.PKV -->",
                "     <archive origin=\"target\" channel=\"0\" path=\"Data\\common.PKV\">",
                "      <progress message=\"Installing textures into patch.PKV\" />",
                "      <repack type=\"patch\" input0=\"Textures/a.dds\" input1=\"p/a.dds\" "
                "to=\"Textures/a.dds\" "
                "size=\"1?\" />",
                "      <repack type=\"patch\" input0=\"Textures/b.DDS\" input1=\"p/b.dds\" "
                "to=\"Textures/b.DDS\" "
                "size=\"2?\" />",
                "      <progress message=\"Installing sounds into patch.PKV\" />",
                "      <repack type=\"patch\" input0=\"Sub/Sounds/c.wav\" input1=\"p/c.wav\" "
                "to=\"Sounds/c.wav\" "
                "size=\"3?\" />",
                "     </archive>",
                "    </repack_into>",
                "",
                "    " + kBanner38,
                "    <!-- Write patches to Data_M3\\PC\\PKVs\\patch-enUS.PKV -->",
                "    " + kBanner38,
                open + "container=\"Data_M3\\PC\\PKVs\\patch-enUS.PKV\">",
                "     <!-- write delete markers -->",
                "     <!-- migrate previous files -->",
                "     <!-- ========== apply patches ========== -->",
                "     <!-- apply copypatches -->",
                "     <!-- apply patches to data from Data\\enUS.PKV -->",
                "     <archive origin=\"target\" channel=\"0\" path=\"Data\\enUS.PKV\">",
                "      <progress message=\"Installing textures into patch-enUS.PKV\" />",
                "      <repack type=\"patch\" input0=\"Text/t.dds\" input1=\"p/t.dds\" to=\"Text/t.dds\" "
                "size=\"6?\" />",
                "     </archive>",
                "    </repack_into>",
            }));
    // The loose file is the disk sections' business.
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map.begin()->first, "Data/disk.txt");
}

TEST_F(PatchingSectionsTest, ViewedContainerNestsThePatchArchivesFromPatchIndexOne) {
    // Index 0 is the case without nesting. 1 and 3 must give the same four archives, so the number
    // of nested archives does not grow with the index.
    for (const int32_t patchIndex : {0, 1, 3}) {
        SCOPED_TRACE(patchIndex);
        map.clear();
        options.patchIndex = patchIndex;
        SectionPatcher patcher;
        PatchEntry viewed = InArchive("enUS", "Data\\enUS.PKV", "p/t.dds", 6, "Text/t.dds");
        viewed.view = "Views\\Text\\";
        map.emplace("Text/t.dds", viewed);
        const std::string script = Updates(patcher, Languages({"enUS"}));

        const std::string opened =
            "     <archive origin=\"target\" channel=\"0\" path=\"Data\\enUS.PKV\">\r\n";
        const std::string patch = "      <progress message=\"Installing textures into ";
        const size_t from = script.find(opened);
        ASSERT_NE(from, std::string::npos) << script;
        const size_t to = script.find(patch, from);
        ASSERT_NE(to, std::string::npos);
        // The text between the opening of the container and the first progress line, which is
        // exactly where nested archives have to be opened. It is empty when there are none.
        const std::string nested = script.substr(from + opened.size(), to - from - opened.size());
        const size_t end = script.find("    </repack_into>", to);
        const std::string repack = "size=\"6?\" />\r\n";
        // Everything after the single patch line up to the end of the script, so the check below
        // also catches stray lines behind the block.
        const std::string closing = script.substr(script.find(repack) + repack.size());
        if (patchIndex == 0) {
            EXPECT_EQ(nested, "");
            // Without nesting, only the container itself is closed.
            EXPECT_EQ(Count(script.substr(0, end), "     </archive>"), 1u);
            continue;
        }
        // The first archive has no number and the others run from 2 to 4. They are marked optional
        // and opened inside the container, so all of them surround the patch line.
        EXPECT_EQ(
            nested,
            Join({
                "     <archive origin=\"target\" channel=\"0\" path=\"Versions\\Base$\\Patch.TX2Archive\" "
                "view=\"Views\\Text\\\" optional=\"1\">",
                "     <archive origin=\"target\" channel=\"0\" path=\"Versions\\Base$\\Patch-2.TX2Archive\" "
                "view=\"Views\\Text\\\" optional=\"1\">",
                "     <archive origin=\"target\" channel=\"0\" path=\"Versions\\Base$\\Patch-3.TX2Archive\" "
                "view=\"Views\\Text\\\" optional=\"1\">",
                "     <archive origin=\"target\" channel=\"0\" path=\"Versions\\Base$\\Patch-4.TX2Archive\" "
                "view=\"Views\\Text\\\" optional=\"1\">",
            }));
        // Five elements have to be closed, the four nested archives and the container around them;
        // one too few would leave the XML unbalanced.
        EXPECT_EQ(closing, Join({"     </archive>", "     </archive>", "     </archive>", "     </archive>",
                                 "     </archive>", "    </repack_into>"}));
    }
}

namespace {

// The block of one patch archive.
std::string ArchiveBlock(const std::string& script, const std::string& name) {
    // Searches for the complete comment line with the full archive name, and returns an empty
    // string when that archive was not begun. The block ends before its closing repack_into line.
    const size_t from = script.find("    <!-- Write patches to " + name + " -->");
    if (from == std::string::npos) return {};
    return script.substr(from, script.find("    </repack_into>", from) - from);
}

// The "to" of every repack line, in order.
std::vector<std::string> Targets(const std::string& block) {
    // Lines without a "to" attribute, such as "pkvcopy" and the progress lines, do not show up in
    // the result.
    std::vector<std::string> out;
    for (size_t at = block.find(" to=\""); at != std::string::npos; at = block.find(" to=\"", at + 1)) {
        // Skips the five characters of the search text, which are a blank, "to", the equals sign
        // and the opening quote. The value runs up to the next quote.
        const size_t start = at + 5;
        out.push_back(block.substr(start, block.find('"', start) - start));
    }
    return out;
}

// Pads the number to three digits, so that key order equals number order up to 999: f099 comes
// before f100. The split tests rely on this to know which entry gets which turn.
std::string Numbered(const char* prefix, int n, const char* extension) {
    char name[32];
    std::snprintf(name, sizeof name, "%s%03d.%s", prefix, n, extension);
    return name;
}

// The end is not included: from 100 to 200 gives the names f100 to f199.
std::vector<std::string> NumberedRange(const char* prefix, int from, int to, const char* extension) {
    std::vector<std::string> out;
    for (int n = from; n < to; ++n) out.push_back(Numbered(prefix, n, extension));
    return out;
}

}  // namespace

TEST_F(PatchingSectionsTest, SplittingSendsTheFirstHundredToTheSecondArchive) {
    std::string scripts[2];
    // Two runs in one process split alike: the count starts again with every run.
    for (std::string& script : scripts) {
        map.clear();
        for (int n = 0; n < 250; ++n)
            map.emplace(Numbered("f", n, "dat"),
                        InArchive("enUS", "Data\\c.PKV", "p/f.bin", 1, Numbered("f", n, "dat")));
        // A new patcher for every run starts the split count at zero; reusing one would go on
        // counting at 250 and change the division.
        SectionPatcher patcher;
        patcher.allowPatchSplitting = true;
        script = Updates(patcher, Languages({"enUS"}));
        EXPECT_TRUE(map.empty());
    }
    EXPECT_EQ(scripts[0], scripts[1]);

    // All entries are in one container, so entry number and turn agree: 0 to 99 wait, 100 to 199
    // are written now, and 200 to 249 wait again.
    EXPECT_EQ(Targets(ArchiveBlock(scripts[0], "Data_M3\\PC\\PKVs\\patch-enUS.PKV")),
              NumberedRange("f", 100, 200, "dat"));
    // The second archive takes everything still waiting, in key order and without another split:
    // 100 names and then 50, which makes 150.
    std::vector<std::string> second = NumberedRange("f", 0, 100, "dat");
    for (const std::string& name : NumberedRange("f", 200, 250, "dat")) second.push_back(name);
    EXPECT_EQ(Targets(ArchiveBlock(scripts[0], "Data_M3\\PC\\PKVs\\patch-enUS-2.PKV")), second);
    // Once the map is empty no further archive is begun.
    EXPECT_EQ(ArchiveBlock(scripts[0], "Data_M3\\PC\\PKVs\\patch-enUS-3.PKV"), "");
}

TEST_F(PatchingSectionsTest, SplittingCountsEveryEntryInEveryContainersPass) {
    // 50 entries of A, then 100 of B. A's pass: values 0-149, B's: 150-299, so B's entries take
    // 200-299 and none lands in the first archive.
    for (int n = 0; n < 50; ++n)
        map.emplace(Numbered("a", n, "dat"), InArchive("enUS", "A.PKV", "p/a", 1, "a"));
    for (int n = 0; n < 100; ++n)
        map.emplace(Numbered("b", n, "dat"), InArchive("enUS", "B.PKV", "p/b", 1, "b"));
    SectionPatcher patcher;
    patcher.allowPatchSplitting = true;
    const std::string script = Updates(patcher, Languages({"enUS"}));
    // In the pass for A, the turns 100 to 149 would mean "write now", but they fall on entries of
    // B and have no effect there. A's own entries have the turns 0 to 49 and wait as well.
    EXPECT_TRUE(Targets(ArchiveBlock(script, "Data_M3\\PC\\PKVs\\patch-enUS.PKV")).empty()) << script;
    EXPECT_EQ(Targets(ArchiveBlock(script, "Data_M3\\PC\\PKVs\\patch-enUS-2.PKV")).size(), 150u);
}

TEST_F(PatchingSectionsTest, SplitCopyPatchesStillGetAnArchive) {
    // Only new files: after the first archive the patch map holds nothing of the language, but
    // what the split kept back must still be written.
    for (int n = 0; n < 150; ++n) map.emplace(Numbered("n", n, "dat"), MakeEntry("enUS", "p/n", 1, "n"));
    // These entries have no container, so they are written as new files, and the split applies to
    // them in the same way as to patches.
    SectionPatcher patcher;
    patcher.allowPatchSplitting = true;
    const std::string script = Updates(patcher, Languages({"enUS"}));
    EXPECT_EQ(Targets(ArchiveBlock(script, "Data_M3\\PC\\PKVs\\patch-enUS.PKV")),
              NumberedRange("n", 100, 150, "dat"));
    // The first 100 files were held back by turns 0 to 99. A second archive is begun for them
    // although the language has nothing else left to write.
    EXPECT_EQ(Targets(ArchiveBlock(script, "Data_M3\\PC\\PKVs\\patch-enUS-2.PKV")),
              NumberedRange("n", 0, 100, "dat"));
}

TEST_F(PatchingSectionsTest, LanguageWithoutPatchArchiveNameKeepsItsEntries) {
    SectionPatcher patcher;
    // The language comes first in the table, which shows that it is skipped and that frFR after it
    // is still handled. This differs from the backup rebuild, where a missing name ends the whole
    // run.
    patcher.noPatchArchive = {"deDE"};
    map.emplace("d.dds", InArchive("deDE", "Data\\deDE.PKV", "p/d", 1, "d.dds"));
    map.emplace("f.dds", InArchive("frFR", "Data\\frFR.PKV", "p/f", 1, "f.dds"));
    const std::string script = Updates(patcher, Languages({"deDE", "frFR"}));
    EXPECT_EQ(script.find("deDE.PKV"), std::string::npos);
    EXPECT_EQ(Targets(ArchiveBlock(script, "Data_M3\\PC\\PKVs\\patch-frFR.PKV")),
              (std::vector<std::string>{"f.dds"}));
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map.begin()->first, "d.dds");
}

TEST_F(PatchingSectionsTest, CarriedFileWithoutSourceArchiveEndsTheLanguage) {
    // Nothing can write it; the language must not ask for archive after archive.
    SectionPatcher patcher;
    // The null pointer leaves the entry without an archive to copy from.
    map.emplace("o.dat", PatchEntry::CarryOver(nullptr, 5, "enUS"));
    const std::string script = Updates(patcher, Languages({"enUS"}));
    // One archive is begun, the entry remains, and no second archive follows. As long as entries
    // remain in the map the language would otherwise go on to the next number without end.
    EXPECT_EQ(Count(script, "<!-- Write patches to "), 1u);
    EXPECT_EQ(map.size(), 1u);
}

TEST_F(PatchingSectionsTest, MigratedFilesAreGroupedBySourceArchive) {
    SectionPatcher patcher;
    map.emplace("a.dat", PatchEntry::CarryOver("Data\\one.PKV", 1, "enUS"));
    map.emplace("b.dat", PatchEntry::CarryOver("Data\\two.PKV", 2, "enUS"));
    map.emplace("c.wav", PatchEntry::CarryOver("Data\\one.PKV", 3, "enUS"));
    // Two entries that must stay behind: this one belongs to another language, and e.dat is a
    // patch for a file in one.PKV and not a file to be carried over.
    map.emplace("d.dat", PatchEntry::CarryOver("Data\\one.PKV", 4, "deDE"));
    map.emplace("e.dat", InArchive("enUS", "Data\\one.PKV", "p/e", 5, "e.dat"));

    Script script(NewScriptPath());
    InstallerStatus status;
    // Called directly, without the surrounding section, so the text holds only the migration step
    // and the map shows exactly what this step removes.
    patcher.WriteMigratedFiles(script.writer, map, "enUS", "Data\\patch-enUS.PKV", false, status);
    EXPECT_EQ(status.Severity(), kSeverityOk);
    // The files a.dat and c.wav stand together in one.PKV although b.dat lies between them in the
    // map, so each source archive is opened once. Progress lines follow the change of extension
    // within that order.
    EXPECT_EQ(script.Text(), Join({
                                 "     <!-- migrate previous files -->",
                                 "     <archive origin=\"target\" channel=\"0\" path=\"Data\\one.PKV\">",
                                 "     <progress message=\"Migrating files into patch-enUS.PKV\" />",
                                 "      <repack type=\"pkvcopy\" input0=\"a.dat\" size=\"1?\" />",
                                 "     <progress message=\"Migrating sounds into patch-enUS.PKV\" />",
                                 "      <repack type=\"pkvcopy\" input0=\"c.wav\" size=\"3?\" />",
                                 "     </archive>",
                                 "     <archive origin=\"target\" channel=\"0\" path=\"Data\\two.PKV\">",
                                 "     <progress message=\"Migrating files into patch-enUS.PKV\" />",
                                 "      <repack type=\"pkvcopy\" input0=\"b.dat\" size=\"2?\" />",
                                 "     </archive>",
                             }));
    std::set<std::string> left;
    for (const auto& [key, entry] : map) left.insert(key);
    EXPECT_EQ(left, (std::set<std::string>{"d.dat", "e.dat"}));
}

TEST_F(PatchingSectionsTest, ViewAttributeIsEscaped) {
    // Below index one the view is not written at all, and there would be nothing to escape.
    options.patchIndex = 1;
    SectionPatcher patcher;
    PatchEntry viewed = InArchive("enUS", "Data\\enUS.PKV", "p/t.dds", 6, "Text/t.dds");
    viewed.view = "Views\\a\"b&c\\";
    map.emplace("Text/t.dds", viewed);
    const std::string script = Updates(patcher, Languages({"enUS"}));
    // The quote and the ampersand are replaced and the backslashes stay. The count is 4 because
    // each nested archive repeats the attribute.
    EXPECT_EQ(Count(script, " view=\"Views\\a&quot;b&amp;c\\\" optional=\"1\">"), 4u) << script;
}

TEST_F(PatchingSectionsTest, FailedWriteEndsTheSectionBetweenBlocks) {
    // Every flush to this device fails as a full disk does.
    LineWriter full;
    // Opening this Linux device succeeds and only writing to it fails, so the error appears when
    // the writer empties its buffer and not at the start.
    ASSERT_EQ(full.Open("/dev/full").Severity(), kSeverityOk);

    SectionPatcher patcher;
    const LanguageTable languages = Languages({"enUS"});
    lists.backupOpened[0] = true;
    std::map<std::string, uint32_t>& held = patcher.backupContents["enUS"];
    // Enough backup lines to fill the writer's buffer before the disk phase.
    for (int n = 0; n < 100; ++n) {
        // The name goes into the old backup, the hard disk list and the patch map, which makes
        // each file a candidate for the backup phase.
        const std::string name = Numbered("Data/b", n, "txt");
        held[name] = 1;
        hardDisk.emplace(name, BackupFile("enUS", 1));
        map.emplace(name, OnDisk("enUS", "p/b.bin", 1, name));
    }
    // This file is in neither the backup nor the disk list, so only the later hard drive phase
    // could take it, and its entry shows whether that phase ran.
    map.emplace("Tools/late.sh", OnDisk("enUS", "p/late.bin", 1, "Tools/late.sh"));
    const InstallerStatus disk =
        patcher.WriteDiskPatching(full, kInstall, languages, kInstall, map, hardDisk, lists, options);
    EXPECT_GT(disk.Severity(), kSeverityWarning);
    // The disk phase did not run: its entry is still waiting.
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map.begin()->first, "Tools/late.sh");

    // The patch archives of enUS fill a fresh buffer; frFR's archive is not begun.
    LineWriter fullAgain;
    ASSERT_EQ(fullAgain.Open("/dev/full").Severity(), kSeverityOk);
    map.clear();
    for (int n = 0; n < 100; ++n)
        map.emplace(Numbered("a", n, "dds"), InArchive("enUS", "A.PKV", "p/a", 1, "a"));
    // Belongs to the second language, so it remains only if the section stops before beginning
    // that language's archive.
    map.emplace("later.dds", InArchive("frFR", "F.PKV", "p/f", 1, "later.dds"));
    const InstallerStatus updates =
        patcher.WritePatchArchiveUpdates(fullAgain, kInstall, Languages({"enUS", "frFR"}), options, map);
    EXPECT_GT(updates.Severity(), kSeverityWarning);
    // As in the disk section, the block in progress is carried through and uses up its entries,
    // and the error takes effect before the next block.
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map.begin()->first, "later.dds");
}
