// The header and setup sections of a patch script, read back byte for byte
// against lines written out by hand.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Agent/AgentInstaller/Source/Base/InstallerDataFiles.h"
#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/LineWriter.h"
#include "Agent/AgentInstaller/Source/Operations/ArchiveOperations.h"
#include "Agent/AgentInstaller/Source/Operations/FileListParser.h"
#include "Agent/AgentInstaller/Source/Script/InstallScript.h"
#include "Agent/ProductSpecific/PatchArchiveKey.h"
#include "Agent/ProductSpecific/PatchArchiveKeyTestSupport.h"
#include "Agent/ProductSpecific/PatchOptions.h"
#include "Agent/ProductSpecific/PatchScript.h"
#include "Agent/ProductSpecific/PatcherTestSupport.h"

namespace {

namespace fs = std::filesystem;
using patcher_test::CountedPatcher;
using patcher_test::MakeArchive;
// Holds an archive open; not the script's archive element of the same name.
using ArchiveScope = patcher_test::OpenArchive;
using patcher_test::PatcherTest;

// Drives the patcher's section writers one by one or in script order, and compares the text they
// leave on disk with expected lines, including CR LF ends, attribute escaping and path form. The
// fixture points the installer's data folders at a temporary directory and sets the patch key;
// both are process-wide, so they are put back after each test. A full script runs from header
// through migration setup, patch archives, notes and delete markers to the end, with a count of
// open archive elements carried from the archive section to the closing one. The last test also
// loads the script and executes its archive elements.
const std::string kBanner = "  <!-- " + std::string(72, '=') + " -->";

// The lines joined, each ended by CR LF.
std::string Lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

// The path goes in as given, so callers must pass it in installer form and already escaped. The
// key stays a placeholder here, since the script resolves it through the replace line in its
// header.
std::string Archive(const std::string& path) {
    return "  <archive origin=\"root\" channel=\"1\" path=\"" + path + "\" signature=\"{PublicKey}\">";
}

// The copy argument is a whole attribute with its trailing space, or an empty string when the
// attribute is to be absent. That keeps the spacing exact in both forms.
std::string Repack(const std::string& container, const char* copy, const char* type, const char* size) {
    return std::string(
               "  <repack_into options=\"type_and_creator/D!kvDRV!\" conflict=\"replace\" container=\"") +
           container + "\" " + copy + "type=\"" + type + "\" streamingoptional=\"1\" size=\"" + size +
           "\" />";
}

LanguageTable Languages(const std::vector<const char*>& codes) {
    LanguageTable table;
    for (const char* code : codes) table.Append(code);
    return table;
}

class PatchScriptSetupTest : public PatcherTest {
protected:
    void SetUp() override {
        // The base goes first because dir, which the paths below are built from, belongs to it.
        PatcherTest::SetUp();
        temporary_ = dir.File("Temporary Data") + "/";
        SetInstallerDataFolders({dir.Path() + "/", "English", temporary_});
        // The ampersand in the folder name makes every expected line that holds this path also a
        // check of attribute escaping.
        install_ = InstallerUtil::ToInstallerPath(dir.File("Morrik & Co") + "/");
        ASSERT_TRUE(SetPatchArchiveKey(patch_key_test::TestKey().text));
    }
    void TearDown() override {
        // The key and the data folders outlive the test object, so they are reset here, before the
        // base takes down the directory they refer to.
        SetPatchArchiveKey("");
        ResetInstallerDataFolders();
        PatcherTest::TearDown();
    }

    // WriteScriptHeader is not told where to write. It takes the temporary folder from the
    // installer data folders, so this path must follow the folder set in SetUp.
    std::string ScriptPath() const { return temporary_ + "InstallerFileList.xml"; }
    std::string Script() const { return installer_test::ReadFile(ScriptPath()); }

    // A writer on a fresh file, for the sections that only append.
    std::unique_ptr<LineWriter> Writer() {
        // The same file name serves each writer of a test. Emptying it first keeps the text of an
        // earlier case out of the next comparison, since the sections append.
        installer_test::WriteFile(dir.File("section.txt"), "");
        auto writer = std::make_unique<LineWriter>();
        EXPECT_EQ(writer->Open(dir.File("section.txt")).Severity(), kSeverityOk);
        return writer;
    }
    std::string Written(LineWriter& writer) {
        // Closing comes before reading so that the whole section is on disk. The writer has to be
        // opened again before any further use.
        EXPECT_EQ(writer.Close().Severity(), kSeverityOk);
        return installer_test::ReadFile(dir.File("section.txt"));
    }

    // Patch archives in a folder whose name needs escaping, with the partial archives asked for.
    std::vector<std::string> MakePatchFolder(const std::vector<int>& partials) {
        const std::string folder = dir.File("Patches & More");
        fs::create_directories(folder);
        // These are plain text files, not archives. The script writer is expected to list partial
        // archives by their presence on disk, so their content does not matter.
        for (int n : partials)
            installer_test::WriteFile(folder + "/m3-partial-" + std::to_string(n) + ".PKV", "partial");
        const std::string first = folder + "/m3-patch.PKV";
        const std::string second = folder + "/m3-final.PKV";
        MakeArchive(first,
                    {{"Patch.html", "<p>notes</p>"}, {"Patch.txt", "notes"}, {"patch-deDE.txt", "Hinweise"}});
        MakeArchive(second, {{"patch.cmd", ""}});
        // The order is part of the result: tests expect the archive elements in the order of this
        // list, after any partial archives.
        return {first, second};
    }

    std::string temporary_;
    std::string install_;  // installer form, with a character the attributes escape
};

}  // namespace

TEST_F(PatchScriptSetupTest, TheSectionsOfASmallPatchReadAsWrittenByHand) {
    // With partials 1, 2 and 4 present, the expected script names 1 and 2 only, because the search
    // stops at the first missing number.
    const std::vector<std::string> paths = MakePatchFolder({1, 2, 4});
    ArchiveScope first(paths[0]);
    ArchiveScope second(paths[1]);
    const std::vector<OpenedPatchArchive> archives{{first.handle()}, {second.handle()}};

    CountedPatcher patcher(0);
    patcher.migrationMode = 2;
    // The run patches deDE and frFR, so the enUS entry yields no line. The .pkve archive is the
    // one expected to be marked as encrypted.
    patcher.reuseList = {
        {1, {"Data\\one.pkve", "deDE"}}, {2, {"Data\\two.PKV", "enUS"}}, {3, {"Data\\x&y.PKV", "frFR"}}};
    // The last number of an entry is held against the last argument of WriteMigrationSetup, which
    // is 2 here. Entries with 1 and 2 are written and the one with 3 is not; the one with 0 would
    // pass but is enUS, a language this run does not patch.
    patcher.migrateList = {{1, {"Data/old.PKV", "deDE", 1234, true, 1}},
                           {2, {"Data/later.PKV", "deDE", 99, false, 3}},
                           {3, {"Data/big.PKV", "frFR", (int64_t(1) << 32) + 1234, false, 2}},
                           {4, {"Data/other.PKV", "enUS", 5, false, 0}}};
    // The path lies below the install folder and is given with forward slashes, so the script is
    // expected to name it relative to that folder and with backslashes.
    GetSymbols().Set("InternalArchive",
                     (InstallerUtil::ToPosixPath(install_) + "Patches/internal.pkv").c_str());
    PatchMap map;
    // Of these four entries just the two deDE delete markers may reach the script. The frFR marker
    // belongs to another language, and the carried-over file is no marker although its language
    // matches.
    map.emplace("Old/gone.txt", PatchEntry::DeleteMarker("deDE"));
    map.emplace("Old/other.txt", PatchEntry::DeleteMarker("frFR"));
    map.emplace("Data/a&b.txt", PatchEntry::DeleteMarker("deDE"));
    map.emplace("Data/keep.txt", PatchEntry::CarryOver("x.pkv", 5, "deDE"));
    PatchOptions options;
    options.patchVersion = "1.0.2 \"beta\" & <test>";
    const LanguageTable languages = Languages({"deDE", "frFR"});

    LineWriter writer;
    InstallerStatus status = patcher.WriteScriptHeader(writer, options, install_);
    // MergeIfWorse keeps the most severe status of the sequence, so the one assertion after the
    // calls covers every section.
    status.MergeIfWorse(patcher.WriteMigrationSetup(writer, install_, languages, 2));
    int32_t open = 0;
    status.MergeIfWorse(patcher.WritePatchArchives(writer, archives, open));
    std::vector<NoteCopy> notes;
    status.MergeIfWorse(patcher.WritePatchNotes(writer, install_, notes, languages));
    patcher.WriteDeleteMarkers(writer, map, "deDE", status);
    status.MergeIfWorse(patcher.WriteScriptEnd(writer, open));
    ASSERT_EQ(status.Severity(), kSeverityOk) << status.Message();
    // Two partial archives and the two opened ones make four, which is also the number of closing
    // archive tags that WriteScriptEnd has to write.
    EXPECT_EQ(open, 4);
    EXPECT_TRUE(notes.empty());

    // The install folder and the patch folder, each in installer form, escaped.
    const std::string installed = InstallerUtil::ReplaceAll(install_, "&", "&amp;");
    const std::string patches =
        InstallerUtil::ReplaceAll(InstallerUtil::ToInstallerPath(dir.File("Patches & More")), "&", "&amp;") +
        "\\";
    const std::string expected = Lines({
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>",
        "<install>",
        "",
        kBanner,
        "  <!-- Setup -->",
        kBanner,
        "  <pad_install_size megabytes=\"50\" />",
        "  <log message=\"1.0.2 &quot;beta&quot; &amp; &lt;test&gt;\" />",
        "  <replace symbol=\"PublicKey\" with=\"" + patch_key_test::TestKey().text + "\" />",
        "  <replace symbol=\"OriginalInstallPath\" with=\"" + installed + "\" />",
        "  <!-- Add in the reuse Archives for migration -->",
        "  <reuse_archive encrypted=\"yes\" path=\"Data\\one.pkve\" />",
        "  <reuse_archive path=\"Data\\x&amp;y.PKV\" />",
        "",
        "  <!-- Add in the migration patch path for reading primers -->",
        "  <reuse_archive path=\"Patches\\internal.pkv\" />",
        "",
        "  <!-- Add in the streaming install tags for migration -->",
        "  <target location=\"user\">",
        Repack("Data/old.PKV", "pkvcopy=\"true\" ", "streampkv", "1234d?"),
        Repack("Data/big.PKV", "", "streampkv", "1234d?"),
        "  </target>",
        "",
        kBanner,
        "  <!-- Patching -->",
        kBanner,
        "  <!-- Open patch archives -->",
        Archive(patches + "m3-partial-1.PKV"),
        Archive(patches + "m3-partial-2.PKV"),
        Archive(patches + "m3-patch.PKV"),
        Archive(patches + "m3-final.PKV"),
        "    <!-- patch notes -->",
        "    <repack_into type=\"file\" conflict=\"replace\">",
        "     <nonfatal><repack input0_channel1=\"Patch.html\" to=\"" + installed +
            "Patch.html\" size=\"12\" /></nonfatal>",
        "     <nonfatal><repack input0_channel1=\"Patch.txt\" to=\"" + installed +
            "Patch.txt\" size=\"5\" /></nonfatal>",
        "     <nonfatal><repack input0_channel1=\"patch-deDE.txt\" to=\"" + installed +
            "patch-deDE.txt\" size=\"8\" /></nonfatal>",
        "    </repack_into>",
        "     <!-- write delete markers -->",
        "     <repack type=\"deletemarker\" to=\"Data/a&amp;b.txt\" size=\"0\" />",
        "     <repack type=\"deletemarker\" to=\"Old/gone.txt\" size=\"0\" />",
        "  </archive>",
        "  </archive>",
        "  </archive>",
        "  </archive>",
        "",
        "</install>",
    });
    // Nothing in this test closes the writer, so the comparison also relies on WriteScriptEnd
    // leaving the complete script on disk.
    EXPECT_EQ(Script(), expected);
}

TEST_F(PatchScriptSetupTest, TheHeaderReplacesAnEarlierScriptAndFailsWithoutAFolderToWriteIn) {
    installer_test::WriteFile(dir.File("Temporary Data"), "");  // a file where the folder would be
    // One writer serves all three attempts, so a failed header must leave it closed for the next
    // attempt to open it.
    LineWriter writer;
    CountedPatcher patcher(0);
    InstallerStatus status = patcher.WriteScriptHeader(writer, PatchOptions(), install_);
    EXPECT_EQ(status.Severity(), kSeverityError);
    EXPECT_FALSE(writer.IsOpen());

    // With no temporary folder set there is no place for the script, and the file failure code is
    // expected along with the error.
    SetInstallerDataFolders({dir.Path() + "/", "English", ""});
    status = patcher.WriteScriptHeader(writer, PatchOptions(), install_);
    EXPECT_EQ(status.Severity(), kSeverityError);
    EXPECT_EQ(status.Code(), kCodeFileFailure);
    EXPECT_FALSE(writer.IsOpen());

    fs::remove(dir.File("Temporary Data"));
    SetInstallerDataFolders({dir.Path() + "/", "English", temporary_});
    fs::create_directories(temporary_);
    // The earlier script is much longer than the new one. If it were overwritten in place without
    // being cut, the x characters would remain behind the new text and the checks below would find
    // them.
    installer_test::WriteFile(ScriptPath(), std::string(10000, 'x'));
    ASSERT_EQ(patcher.WriteScriptHeader(writer, PatchOptions(), install_).Severity(), kSeverityOk);
    ASSERT_EQ(patcher.WriteScriptEnd(writer, 0).Severity(), kSeverityOk);
    const std::string script = Script();
    // Searching backwards from position 0 can match at the very start only, which makes this a
    // test for the beginning of the script.
    EXPECT_EQ(script.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<install>\r\n\r\n", 0), 0u);
    EXPECT_NE(script.find("  <log message=\"\" />\r\n"), std::string::npos);
    EXPECT_EQ(script.find("xxxx"), std::string::npos);
    // The expected tail has 14 characters: two for the line end before the tag, ten for the tag
    // and two for its own line end.
    EXPECT_EQ(script.substr(script.size() - 14), "\r\n</install>\r\n");
}

TEST_F(PatchScriptSetupTest, MigrationSetupCases) {
    const std::string reuseComment = "  <!-- Add in the reuse Archives for migration -->";
    const std::string primerComment = "  <!-- Add in the migration patch path for reading primers -->";
    const std::string tags =
        "  <!-- Add in the streaming install tags for migration -->\r\n  <target location=\"user\">\r\n";
    struct Case {
        const char* name;
        bool migrate;
        int32_t mode;
        const char* internalArchive;  // null: the symbol is not defined
        std::string expected;
    };
    // The cases keep plain pointers into this string, so it has to outlive the array.
    const std::string inside = InstallerUtil::ToPosixPath(install_) + "Sub/primers.pkv";
    const Case cases[] = {
        // Reuse archives and the internal archive are set, yet without a migrate entry nothing is written.
        {"no migrate entry", false, 2, inside.c_str(), ""},
        {"copy migration, no internal archive", true, 1, nullptr,
         Lines({reuseComment, "  <reuse_archive path=\"Data\\a.PKV\" />", ""}) + tags +
             Lines({Repack("Data/m.PKV", "", "migratepkv", "7d?"), "  </target>"})},
        {"an internal archive outside the install folder keeps its path", true, 3, "/elsewhere/p.pkv",
         Lines({reuseComment, "  <reuse_archive path=\"Data\\a.PKV\" />", "", primerComment,
                "  <reuse_archive path=\"\\elsewhere\\p.pkv\" />", ""}) +
             tags + Lines({Repack("Data/m.PKV", "", "streampkv", "7d?"), "  </target>"})},
        {"an internal archive inside it becomes relative", true, 0, inside.c_str(),
         Lines({reuseComment, "  <reuse_archive path=\"Data\\a.PKV\" />", "", primerComment,
                "  <reuse_archive path=\"Sub\\primers.pkv\" />", ""}) +
             tags + Lines({Repack("Data/m.PKV", "", "streampkv", "7d?"), "  </target>"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Symbols are process-wide. Without this, an InternalArchive set earlier would still be
        // defined in the case that expects none.
        GetSymbols().Clear();
        if (c.internalArchive) GetSymbols().Set("InternalArchive", c.internalArchive);
        CountedPatcher patcher(0);
        // Mode 1 gives the type migratepkv, while modes 0 and 3 give streampkv, as mode 2 does in
        // the full script above.
        patcher.migrationMode = c.mode;
        patcher.reuseList = {{1, {"Data\\a.PKV", "base"}}};
        if (c.migrate) patcher.migrateList = {{1, {"Data/m.PKV", "base", 7, false, 0}}};
        auto writer = Writer();
        EXPECT_EQ(patcher.WriteMigrationSetup(*writer, install_, Languages({"base"}), 1).Severity(),
                  kSeverityOk);
        EXPECT_EQ(Written(*writer), c.expected);
    }
}

TEST_F(PatchScriptSetupTest, WithoutReuseArchivesTheReuseCommentIsLeftOut) {
    CountedPatcher patcher(0);
    // A filled list is enough for the section to appear, even if none of its entries passes the
    // language filter: the target element is then written with nothing inside. With an empty list
    // the section is left out altogether.
    patcher.migrateList = {{1, {"Data/m.PKV", "deDE", 7, false, 0}}};
    auto writer = Writer();
    EXPECT_EQ(patcher.WriteMigrationSetup(*writer, install_, Languages({"enUS"}), 0).Severity(), kSeverityOk);
    // The only migrate entry is of a language the run does not patch.
    EXPECT_EQ(Written(*writer), Lines({"", "  <!-- Add in the streaming install tags for migration -->",
                                       "  <target location=\"user\">", "  </target>"}));
}

TEST_F(PatchScriptSetupTest, PatchArchivesAddToTheCountAndAnEmptyListOpensNone) {
    const std::string header =
        Lines({"", kBanner, "  <!-- Patching -->", kBanner, "  <!-- Open patch archives -->"});
    CountedPatcher patcher(0);
    {
        auto writer = Writer();
        // The count starts at 2 to show that the call adds to it and does not set it: it stays 2
        // for an empty list and becomes 3 after one archive.
        int32_t open = 2;
        EXPECT_EQ(patcher.WritePatchArchives(*writer, {}, open).Severity(), kSeverityOk);
        EXPECT_EQ(open, 2);
        EXPECT_EQ(Written(*writer), header);
    }
    // Partial archives 2 and 3 without a first one: none of them is opened.
    const std::vector<std::string> paths = MakePatchFolder({2, 3});
    ArchiveScope only(paths[1]);
    auto writer = Writer();
    int32_t open = 2;
    EXPECT_EQ(patcher.WritePatchArchives(*writer, {{only.handle()}}, open).Severity(), kSeverityOk);
    EXPECT_EQ(open, 3);
    const std::string path =
        InstallerUtil::ReplaceAll(InstallerUtil::ToInstallerPath(paths[1]), "&", "&amp;");
    EXPECT_EQ(Written(*writer), header + Lines({Archive(path)}));
}

// A product that keeps its language notes in a folder of their own, and has none for enUS.
class NotesFolderPatcher : public CountedPatcher {
public:
    NotesFolderPatcher() : CountedPatcher(0) {}
    // The name is the target below the install folder; the name looked up in the archive stays
    // patch-<language>.txt. For frFR, patch-frFR.txt goes to Notes\frFR.txt, and an empty result
    // means the language's notes are not copied.
    std::string GetPatchNotesName(const char* language) override {
        return std::string(language) == "enUS" ? "" : std::string("Notes\\") + language + ".txt";
    }
};

TEST_F(PatchScriptSetupTest, PatchNotesAreCopiedOnlyWhenTheArchivesHoldThem) {
    const std::string archivePath = dir.File("notes.pkv");
    // Patch.html is missing, so no line is expected for it. The itIT notes are present but empty
    // and still get a line with size 0, since presence decides and not length.
    MakeArchive(archivePath, {{"Patch.txt", "abc"},
                              {"patch-frFR.txt", "notes fr"},
                              {"patch-itIT.txt", ""},
                              {"patch-enUS.txt", "us"}});
    // WritePatchNotes is given no handle and looks among the archives that are open, so this scope
    // has to last until the call is done.
    ArchiveScope archive(archivePath);
    NotesFolderPatcher patcher;
    std::vector<NoteCopy> notes;
    auto writer = Writer();
    EXPECT_EQ(patcher.WritePatchNotes(*writer, "C\\", notes, Languages({"deDE", "frFR", "itIT", "enUS"}))
                  .Severity(),
              kSeverityOk);
    EXPECT_TRUE(notes.empty());
    // deDE's notes are not in the archives; enUS's have no place in the install folder.
    EXPECT_EQ(
        Written(*writer),
        Lines(
            {"    <!-- patch notes -->", "    <repack_into type=\"file\" conflict=\"replace\">",
             "     <nonfatal><repack input0_channel1=\"Patch.txt\" to=\"C\\Patch.txt\" size=\"3\" "
             "/></nonfatal>",
             "     <nonfatal><repack input0_channel1=\"patch-frFR.txt\" to=\"C\\Notes\\frFR.txt\" size=\"8\" "
             "/></nonfatal>",
             "     <nonfatal><repack input0_channel1=\"patch-itIT.txt\" to=\"C\\Notes\\itIT.txt\" size=\"0\" "
             "/></nonfatal>",
             "    </repack_into>"}));
}

TEST_F(PatchScriptSetupTest, DeleteMarkersOfALanguageAreWrittenOnceAndLeaveTheMap) {
    PatchMap map;
    map.emplace("b.dat", PatchEntry::DeleteMarker("enUS"));
    // The first four characters of the group decide the language, so this marker counts as enUS.
    // The enGB marker below shares its key and must survive, which is why removal has to go by
    // entry and not by key.
    map.emplace("a.txt", PatchEntry::DeleteMarker("enUS\\Data"));
    map.emplace("a.txt", PatchEntry::DeleteMarker("enGB"));
    map.emplace("c.txt", PatchEntry::CarryOver("x.pkv", 1, "enUS"));
    CountedPatcher patcher(0);
    InstallerStatus status;
    auto writer = Writer();
    patcher.WriteDeleteMarkers(*writer, map, "enUS", status);
    // The second call finds no enUS marker left and writes just the comment line, which shows that
    // the first call took the entries out of the map.
    patcher.WriteDeleteMarkers(*writer, map, "enUS", status);
    EXPECT_EQ(status.Severity(), kSeverityOk);
    // Keys by extension first: "dat" before "txt".
    EXPECT_EQ(Written(*writer), Lines({"     <!-- write delete markers -->",
                                       "     <repack type=\"deletemarker\" to=\"b.dat\" size=\"0\" />",
                                       "     <repack type=\"deletemarker\" to=\"a.txt\" size=\"0\" />",
                                       "     <!-- write delete markers -->"}));
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(map.find("a.txt")->second.Group(), "enGB");
    EXPECT_EQ(map.count("c.txt"), 1u);
}

// The key the header names is the one the script's archive elements check each patch archive
// against: an archive signed with it opens, one signed with another key does not.
TEST_F(PatchScriptSetupTest, TheScriptsArchiveElementsCheckSignaturesAgainstTheHeadersKey) {
    const std::vector<std::string> paths = MakePatchFolder({});
    // Both archives are signed before they are opened below. They get different keys, so at most
    // one of them can match the key in the header.
    patch_key_test::SignArchive(paths[0], patch_key_test::TestKey());
    patch_key_test::SignArchive(paths[1], patch_key_test::MakeKeyPair(3));
    std::vector<OpenedPatchArchive> archives;
    // The scopes keep the archives open while only their handles are passed on. Holding them by
    // pointer lets the vector grow without moving an open scope.
    std::vector<std::unique_ptr<ArchiveScope>> opened;
    for (const std::string& path : paths) {
        opened.push_back(std::make_unique<ArchiveScope>(path));
        archives.push_back({opened.back()->handle()});
    }

    struct Case {
        const char* name;
        std::string key;  // empty: the built-in key
        bool firstOpens;
    };
    // The second archive is signed with neither key and must fail in both cases. The first one
    // opens only when the header names the test key.
    const Case cases[] = {{"the test key", patch_key_test::TestKey().text, true},
                          {"the built-in key", "", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(SetPatchArchiveKey(c.key));
        CountedPatcher patcher(0);
        LineWriter writer;
        int32_t open = 0;
        ASSERT_EQ(patcher.WriteScriptHeader(writer, PatchOptions(), install_).Severity(), kSeverityOk);
        ASSERT_EQ(patcher.WritePatchArchives(writer, archives, open).Severity(), kSeverityOk);
        ASSERT_EQ(patcher.WriteScriptEnd(writer, open).Severity(), kSeverityOk);

        // Symbols and installer state are emptied before loading, so the key the archive elements
        // use can come only from the script's own replace line.
        GetSymbols().Clear();
        GetInstallerState().ResetAll();
        InstallScript script;
        const InstallerStatus loaded = LoadInstallScriptFromFile(ScriptPath(), script);
        ASSERT_FALSE(loaded.IsFailure()) << loaded.Message();
        // The pointers belong to the script and are valid only while it lives. They keep script
        // order, so index 0 is the archive signed with the test key.
        std::vector<FileOperation*> openers;
        for (size_t i = 0; i < script.Size(); ++i)
            if (dynamic_cast<::OpenArchive*>(script.At(i))) openers.push_back(script.At(i));
        ASSERT_EQ(openers.size(), 2u);
        EXPECT_EQ(openers[0]->Execute().IsFailure(), !c.firstOpens);
        const InstallerStatus second = openers[1]->Execute();
        EXPECT_TRUE(second.IsFailure());
        // The message is checked as well, because a missing or unreadable file would also make the
        // operation fail.
        EXPECT_NE(second.Message().find("IsCorrupt"), std::string::npos) << second.Message();
        GetInstallerState().ResetAll();
    }
}
