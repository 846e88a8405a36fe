/*
 * Checks the patch rules with tables of cases, small install trees in temporary folders and a
 * registry moved to temporary folders. The trees are extended step by step and asked again, which
 * shows that no earlier answer is kept. The script tests write through a real LineWriter and read
 * the file back, so line ends are covered as well. Tests that fill the process-wide localisation
 * table use a fixture that clears it on both sides, and the one that changes the process-wide game
 * key does so in a child process.
 */
#include "Agent/ProductSpecific/TX2PatchRules.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "Agent/AgentInstaller/Source/Base/InstallerTestSupport.h"
#include "Agent/AgentInstaller/Source/Base/LineWriter.h"
#include "Agent/AgentInstaller/Source/Base/LocalizationTable.h"
#include "Packages/Version/ComponentLocator.h"
#include "Packages/Version/ProductTables.h"
#include "System/Prefs/Registry.h"

namespace {

namespace fs = std::filesystem;
using TX2Patch::ParseProductLocale;

// Creates the folders above the file first, so one call is enough for a path of any depth. The
// default bytes serve the tests in which only the file's presence counts.
void MakeDataFile(const std::string& root, const std::string& relative, const std::string& bytes = "data") {
    fs::create_directories(fs::path(root + "/" + relative).parent_path());
    installer_test::WriteFile(root + "/" + relative, bytes);
}

std::string Utf16(const char* text, bool mark = true) {
    std::string bytes = mark ? std::string("\xFF\xFE", 2) : std::string();
    // Handles ASCII only, as the high byte is fixed at zero. The braces build a string of exactly
    // two characters, which keeps the NUL; "de" after the mark becomes FF FE 64 00 65 00.
    for (const char* c = text; *c; ++c) bytes += std::string{*c, '\0'};
    return bytes;
}

// The localisation table is shared by the whole process, so each test here starts from an empty
// one and leaves none of its texts to the next.
class Localized : public ::testing::Test {
protected:
    void SetUp() override { GetInstallerLocalization().Clear(); }
    void TearDown() override { GetInstallerLocalization().Clear(); }
};

}  // namespace

TEST(TX2PatchRulesTest, PatchArchiveNames) {
    struct Case {
        bool isBase;
        int32_t index;
        const char* language;
        const char* build;
        int32_t type;
        const char* name;
    };
    // The first row combines two rules: index 1 is the second archive and gets "-2", and any patch
    // type other than 0 moves the build under "Test". The row with base data, "deDE" and no build
    // shows that the language is ignored for base data while the build is still required.
    const Case cases[] = {
        {false, 1, "frFR", "16939", 2, "Test\\Versions\\Base16939\\patch-frFR-2.TX2Archive"},
        {false, 0, "frFR", "16939", 0, "Versions\\Base16939\\patch-frFR.TX2Archive"},
        {false, 0, "deDE", "", 0, ""},
        {true, 0, "base", "16939", 0, "Versions\\Base16939\\patch.TX2Archive"},
        {true, 2, "base", "16939", 1, "Test\\Versions\\Base16939\\patch-3.TX2Archive"},
        {true, 0, "base", "", 0, ""},
        {true, 5, "deDE", "", 2, ""},
        // The service's archive needs no build.
        {false, 0, "orvl", "", 0, "Orvalis\\Orvalis-patch.PKV"},
        {false, 3, "ORVL", "16939", 1, "Test\\Orvalis\\Orvalis-patch.PKV"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TX2Patch::PatchArchiveName(c.isBase, c.index, c.language, c.build, c.type), c.name);
    }
}

TEST(TX2PatchRulesTest, NamesOfNotesListsAndArchives) {
    // Upper case is asked as well because the service is recognised without regard to case.
    EXPECT_EQ(TX2Patch::PatchNotesName("ORVL"), "");
    EXPECT_EQ(TX2Patch::PatchNotesName("orvl"), "");
    EXPECT_EQ(TX2Patch::PatchNotesName("koKR"), "Support\\patch-koKR.txt");
    // Comparing the optional with a string also demands that it holds a value, so nullopt would
    // fail here although it too means no list name.
    EXPECT_EQ(TX2Patch::OptionalListName(0), "");
    EXPECT_EQ(TX2Patch::OptionalListName(2), "expansion2only.lst");
    EXPECT_EQ(TX2Patch::OptionalListName(3), "expansion3only.lst");
    // The indexes 4 and -1 lie just outside the two ends of the valid range.
    EXPECT_EQ(TX2Patch::OptionalListName(4), std::nullopt);
    EXPECT_EQ(TX2Patch::OptionalListName(-1), std::nullopt);
    // This name is built with forward slashes, unlike the patch archive names above.
    EXPECT_EQ(TX2Patch::BaseArchiveName(), "Mods/Core.TX2Mod/Base-OSX.PKV");
    EXPECT_EQ(TX2Patch::PartialArchiveName(3), "tx2-partial-3.PKV");
}

TEST(TX2PatchRulesTest, LanguagePatterns) {
    struct Case {
        std::string pattern;
        const char* language;
        std::string extra;
        std::string expanded;
    };
    // The rows with "$$" and with 600 characters reach the limit in two ways. Twice 400 characters
    // make 800, which are cut to 511. Of the 600 pattern characters 512 are read, and the last of
    // those is then cut off. "base" has just four characters and so comes through whole.
    const std::vector<Case> cases = {
        {"Data\\*\\$", "esMX", "x.txt", "Data\\esMX\\x.txt"},
        {"**$$", "deDE", "ab", "deDEdeDEabab"},
        {"plain", "deDE", "x", "plain"},
        {"", "deDE", "x", ""},
        {"Mods\\Core.TX2Mod\\*.TX2Data", "base", "", "Mods\\Core.TX2Mod\\base.TX2Data"},
        // Only four characters of the language; the result is cut to the work area.
        {"*", "enUSx", "", "enUS"},
        {"$$", "x", std::string(400, 'a'), std::string(511, 'a')},
        {std::string(600, 'p'), "x", "", std::string(511, 'p')},
    };
    for (const Case& c : cases) {
        // Shortened because one of the patterns is 600 characters long.
        SCOPED_TRACE(c.pattern.substr(0, 40));
        EXPECT_EQ(TX2Patch::ExpandLanguagePattern(c.pattern, c.language, c.extra), c.expanded);
    }
}

TEST_F(Localized, InstalledLanguagesAreAskedPerFolder) {
    // Both texts are set so that the whole message can be compared further down.
    GetInstallerLocalization().Set("NoLanguagesInstalled", "No languages.");
    GetInstallerLocalization().Set("ContactTechSupport", "Call us.");
    installer_test::TempDir game;
    installer_test::TempDir empty;
    const std::string folder = game.Path() + "/";
    // The shared data as the layout spells it: "Base", where the language is "base".
    MakeDataFile(game.Path(), "Mods/Core.TX2Mod/Base.TX2Data");
    MakeDataFile(game.Path(), "Mods/Core.TX2Mod/deDE.TX2Data");
    MakeDataFile(game.Path(), "Mods/Core.TX2Mod/xxXX.TX2Data");  // not a known language
    TX2Patch::InstalledLanguages found = TX2Patch::FindInstalledLanguages(folder);
    // The unknown "xxXX" file is not reported, because the folder is never listed: only names of
    // known languages are looked for.
    EXPECT_EQ(found.languages, (std::vector<std::string>{"base", "deDE"}));
    // Two languages were found, so the status stays at its default, which is no failure.
    EXPECT_FALSE(found.status.IsFailure());

    MakeDataFile(game.Path(), "Orvalis/Orvalis.PKV");
    found = TX2Patch::FindInstalledLanguages(folder);
    // "orvl" comes second although its file was made last, since the order is that of
    // KnownLanguages and not of the files.
    EXPECT_EQ(found.languages, (std::vector<std::string>{"base", "orvl", "deDE"}));

    // Another folder in the same process gets its own answer.
    found = TX2Patch::FindInstalledLanguages(empty.Path() + "/");
    EXPECT_TRUE(found.languages.empty());
    EXPECT_EQ(found.status.Severity(), 3);
    EXPECT_EQ(found.status.Code(), 108);
    // Only the parts in braces are replaced; the plain "(SetLanguage)" at the end stays.
    EXPECT_EQ(found.status.Message(), "No languages. Call us. (SetLanguage)");
}

TEST(TX2PatchRulesTest, InstalledExpansionsAreCountedPerFolder) {
    installer_test::TempDir game;
    const std::string folder = game.Path() + "/";
    // The campaign folders do not exist yet, which counts as zero and not as an error.
    EXPECT_EQ(TX2Patch::CountInstalledExpansions(folder), 0);
    MakeDataFile(game.Path(), "Campaigns/Kyvel.TX2Campaign/Base.TX2Assets");
    MakeDataFile(game.Path(), "Campaigns/Quor.TX2Campaign/Base.TX2Data");  // not the assets
    // Kyvel is the one counted. Quor has a campaign folder by now, but without the assets file
    // that is not enough.
    EXPECT_EQ(TX2Patch::CountInstalledExpansions(folder), 1);
    MakeDataFile(game.Path(), "Campaigns/Ostrane.TX2Campaign/Base.TX2Assets");
    MakeDataFile(game.Path(), "Campaigns/Quor.TX2Campaign/Base.TX2Assets");
    // With its assets file added, Quor now counts beside the data file it already had.
    EXPECT_EQ(TX2Patch::CountInstalledExpansions(folder), 3);
}

TEST(TX2PatchRulesTest, ProductLocaleTexts) {
    struct Case {
        const char* what;
        std::string bytes;
        std::optional<std::string> locale;
    };
    // The literals for the surrogate row are split because a hex escape takes in every hex digit
    // after it, so "\xD8a" would be read as one number. In the row of four 0xE9 characters the
    // mark takes 3 bytes and each character 2, of which three fit into 10 bytes; the locale is
    // then the first 4 bytes after the mark, two characters. Text in UTF-16 without a mark ends at
    // its first zero byte, which leaves "e".
    const std::vector<Case> cases = {
        {"UTF-16 enSG", Utf16("enSG"), "enUS"},
        {"UTF-16 deDE with a line end", Utf16("deDE\r\n"), "deDE"},
        {"UTF-16 short", Utf16("fr"), "fr"},
        {"UTF-16 mark only", Utf16(""), std::nullopt},
        {"UTF-16 odd byte", Utf16("koKR") + "x", "koKR"},
        {"UTF-16 non-ASCII stays within the start",
         std::string("\xFF\xFE\xE9\x00\xE9\x00\xE9\x00\xE9\x00", 10), std::string("\xC3\xA9\xC3\xA9")},
        // Four bytes of the UTF-8 text: the replacement character and one letter.
        {"UTF-16 unpaired surrogate",
         std::string("\xFF\xFE\x00\xD8"
                     "a\0b\0",
                     8),
         std::string("\xEF\xBF\xBD"
                     "a")},
        {"8-bit", "frFR\r\n", "frFR"},
        {"8-bit enSG", "enSG", "enUS"},
        {"8-bit short", "ab", "ab"},
        {"8-bit NUL", std::string("e\0US", 4), "e"},
        {"UTF-16 without its mark is 8-bit", Utf16("enUS", false), "e"},
        {"empty", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Compares optionals, so a missing locale is told apart from an empty string.
        EXPECT_EQ(ParseProductLocale(c.bytes), c.locale);
    }
}

TEST(TX2PatchRulesTest, TheInstalledLocaleComesFromTheCoreDataWithoutChangingTheWorkingFolder) {
    installer_test::TempDir prefs, shared, game;
    // Done before any key is touched, so the test reads and writes its own registry and not the
    // one of the user who runs it.
    Vexmoor::Registry::SetFolders(prefs.Path(), shared.Path());
    // A data folder opens as an archive.
    MakeDataFile(game.Path(), "Mods/Core.TX2Mod/Base.TX2Data/ProductLocale.txt", Utf16("enSG"));
    // Kept to show at the end that opening the archive did not change the working folder.
    char before[1024];
    ASSERT_NE(::getcwd(before, sizeof before), nullptr);

    // Starts with a locale that no file in this test holds, so an unchanged value can be
    // recognised.
    std::string locale = "koKR";
    EXPECT_FALSE(TX2Patch::MatchesProductLocale("enUS", locale));  // no game recorded: unchanged
    EXPECT_EQ(locale, "koKR");
    // From here on the game is recorded, and the locator can lead to the data folder made above.
    ASSERT_TRUE(Vexmoor::Registry::SetAliasPath("Tharvex II Retail", "InstallPath",
                                                Vexmoor::Registry::RootLocalMachine,
                                                (game.Path() + "/").c_str()));
    // The file says "enSG", which is read as "enUS" and written back to the caller.
    EXPECT_TRUE(TX2Patch::MatchesProductLocale("enUS", locale));
    EXPECT_EQ(locale, "enUS");
    // The same file does not match its own spelling, since only the installed locale is mapped and
    // not the expected one.
    EXPECT_FALSE(TX2Patch::MatchesProductLocale("enSG", locale));
    MakeDataFile(game.Path(), "Mods/Core.TX2Mod/Base.TX2Data/ProductLocale.txt", "deDE");
    // The file was rewritten between two calls in one process, so this passes only if it is read
    // anew. It also covers the 8-bit form.
    EXPECT_TRUE(TX2Patch::MatchesProductLocale("deDE", locale));
    // An empty file leaves the caller's value.
    MakeDataFile(game.Path(), "Mods/Core.TX2Mod/Base.TX2Data/ProductLocale.txt", "");
    locale = "enSG";
    // Nothing was parsed, yet the caller's "enSG" still becomes "enUS", because the mapping is
    // applied once more after the read.
    EXPECT_TRUE(TX2Patch::MatchesProductLocale("enUS", locale));

    char after[1024];
    ASSERT_NE(::getcwd(after, sizeof after), nullptr);
    EXPECT_STREQ(before, after);
    // The key is removed and flushed while the temporary folders are still in use, and only then
    // are the folders set back.
    Vexmoor::Registry::DeleteKey("Tharvex II Retail", Vexmoor::Registry::RootLocalMachine);
    Vexmoor::Registry::Flush();
    Vexmoor::Registry::SetFolders("", "");
}

TEST_F(Localized, TheScriptTailByteForByte) {
    // Each text is its own key with "L:" in front, so a symbol that was swapped or left unexpanded
    // shows up in the comparison.
    for (const char* key :
         {"StartMenu_TX2PTR", "StartMenuFolderName", "BadStartMenuFolderName",
          "StartMenuUninstallShortcutName", "StartMenuShortcutName", "StartMenuTX2EditorShortcutName",
          "StartMenuManualShortcutName", "OrvalisAccountShortcutName", "OrvalisAccountShortcutTooltip",
          "TechSupportShortcutName", "TechSupportShortcutTooltip"})
        GetInstallerLocalization().Set(key, (std::string("L:") + key).c_str());
    installer_test::TempDir folder;
    const std::string path = folder.File("InstallerFileList.xml");

    struct Case {
        int32_t archives;
        std::string baseFolder;
        std::string uninstallPath;  // as the attribute holds it
    };
    // The first case has no open archive and a plain folder. The second closes two archives and
    // has a folder with '&' and with the name of a symbol the table does hold, which would turn
    // into "L:StartMenuFolderName" if it were expanded.
    const std::vector<Case> cases = {
        {0, "Versions\\Base100\\", "Versions\\Base100\\Uninstall.exe"},
        // The user's folder is escaped and never taken for symbols.
        {2, "\\Games\\A&B {StartMenuFolderName}\\", "\\Games\\A&amp;B {StartMenuFolderName}\\Uninstall.exe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.baseFolder);
        // Both cases use the same path, so the file is emptied before each of them.
        installer_test::WriteFile(path, "");
        LineWriter writer;
        ASSERT_FALSE(writer.Open(path).IsFailure());
        // The call also closes the writer, which is why the file can be read right after it.
        EXPECT_FALSE(TX2Patch::WriteScriptEnd(writer, c.archives, c.baseFolder).IsFailure());
        std::string expected;
        // The script lines are passed without line ends; the "\r\n" expected here comes from the
        // writer.
        for (int32_t i = 0; i < c.archives; ++i) expected += "  </archive>\r\n";
        expected +=
            "\r\n"
            "<if true_condition=\"Win32\">\r\n"
            "<if true_condition=\"koKR\">\r\n"
            "<target destination=\"start_menu_user_root\">\r\n"
            "<delete type=\"file\" path=\"\\Tharvex II\\L:StartMenu_TX2PTR.lnk\" optional=\"1\" />\r\n"
            "<delete type=\"folder\" path=\"\\Tharvex II\" optional=\"1\" />\r\n"
            "</target>\r\n"
            "</if>\r\n"
            "</if>\r\n"
            "<pass>\r\n"
            "<if true_condition=\"Win32\">\r\n"
            "<if true_condition=\"zhCN\">\r\n"
            "<target destination=\"start_menu_root\">\r\n"
            "<delete type=\"recursive_folder\" path=\"\\L:StartMenuFolderName\" />\r\n"
            "<delete type=\"recursive_folder\" path=\"\\L:BadStartMenuFolderName\" />\r\n"
            "<create_folder path=\"\\L:StartMenuFolderName\" />\r\n"
            "</target>\r\n"
            "</if>\r\n"
            "</if>\r\n"
            "</pass>\r\n"
            "<pass>\r\n"
            "<if true_condition=\"Win32\">\r\n"
            "<if true_condition=\"zhCN\">\r\n"
            "<target destination=\"start_menu\">\r\n"
            "<create_shortcut path=\"" +
            c.uninstallPath +
            "\" shortcut_name=\"L:StartMenuUninstallShortcutName\" "
            "tooltip=\"L:StartMenuUninstallShortcutName\" "
            "optional=\"1\" />\r\n"
            "<source location=\"user\">\r\n"
            "<create_shortcut path=\"Tharvex II.exe\" shortcut_name=\"L:StartMenuShortcutName\" "
            "tooltip=\"L:StartMenuShortcutName\" optional=\"1\" />\r\n"
            "<create_shortcut path=\"Support\\TX2Editor.exe\" "
            "shortcut_name=\"L:StartMenuTX2EditorShortcutName\" "
            "tooltip=\"L:StartMenuTX2EditorShortcutName\" optional=\"1\" />\r\n"
            "<create_shortcut path=\"Support\\Manual.url\" shortcut_name=\"L:StartMenuManualShortcutName\" "
            "tooltip=\"L:StartMenuManualShortcutName\" optional=\"1\" />\r\n"
            "<create_shortcut path=\"Support\\OrvalisAccount.url\" "
            "shortcut_name=\"L:OrvalisAccountShortcutName\" "
            "tooltip=\"L:OrvalisAccountShortcutTooltip\" optional=\"1\" />\r\n"
            "<create_shortcut path=\"Support\\TechSupport.url\" shortcut_name=\"L:TechSupportShortcutName\" "
            "tooltip=\"L:TechSupportShortcutTooltip\" optional=\"1\" />\r\n"
            "</source></target>\r\n"
            "</if>\r\n"
            "</if>\r\n"
            "</pass>\r\n"
            "\r\n"
            "</install>\r\n";
        // The whole text is compared, so a moved, missing or extra line fails as surely as a wrong
        // word.
        EXPECT_EQ(installer_test::ReadFile(path), expected);
    }
}

// The localised texts stand in attributes: a text with markup characters, or a name the table
// lacks (which reads "<name>"), is escaped, so the script around it stays readable.
TEST_F(Localized, TheTailEscapesTheLocalisedTextsOfItsAttributes) {
    struct Case {
        const char* value;  // of every symbol, or none
        const char* written;
    };
    // The first row needs all four escapes: '&', '"', '<' and '>'. The second sets no texts at
    // all, so the lookup answers with the name in angle brackets.
    const Case cases[] = {
        {"Tom & \"Jerry\" <1>", "Tom &amp; &quot;Jerry&quot; &lt;1&gt;"},
        {nullptr, "&lt;StartMenuFolderName&gt;"},
    };
    installer_test::TempDir folder;
    const std::string path = folder.File("InstallerFileList.xml");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        // The second case depends on an empty table and would otherwise still see the texts of the
        // first.
        GetInstallerLocalization().Clear();
        if (c.value)
            for (const char* key : {"StartMenuFolderName", "StartMenuUninstallShortcutName"})
                GetInstallerLocalization().Set(key, c.value);
        installer_test::WriteFile(path, "");
        LineWriter writer;
        ASSERT_FALSE(writer.Open(path).IsFailure());
        EXPECT_FALSE(TX2Patch::WriteScriptEnd(writer, 0, "Versions\\Base100\\").IsFailure());
        const std::string tail = installer_test::ReadFile(path);
        // Searched for instead of comparing the whole tail, as most symbols have no text in this
        // test. This line is the shortest one with the folder name in it.
        EXPECT_NE(tail.find(std::string("<create_folder path=\"\\") + c.written + "\" />\r\n"),
                  std::string::npos)
            << tail;
        // Asked only with a text set: without one, each symbol would read as its own name, and the
        // expected text names the folder symbol, not the shortcut.
        if (c.value) {
            EXPECT_NE(tail.find(std::string("<create_shortcut path=\"Versions\\Base100\\Uninstall.exe\" "
                                            "shortcut_name=\"") +
                                c.written + "\" tooltip=\"" + c.written + "\" optional=\"1\" />\r\n"),
                      std::string::npos)
                << tail;
        }
        // These two look through the whole tail for the raw forms, so an unescaped text is caught
        // in lines that are not checked one by one.
        EXPECT_EQ(tail.find("<1>"), std::string::npos);
        EXPECT_EQ(tail.find("<StartMenu"), std::string::npos);
    }
}

TEST_F(Localized, ExpectedVersionErrors) {
    InstallerStatus status = TX2Patch::ExpectedVersionError(3);
    EXPECT_EQ(status.Severity(), 3);
    EXPECT_EQ(status.Code(), 108);
    // The table is empty, so the message is the symbol itself with its braces. Index 3 brings in
    // build 6080.
    EXPECT_EQ(status.Message(), "{Tharvex IIExpectedVersion3.0.0.6080}");
    // Index 1 has no build of its own and shows 0.
    EXPECT_EQ(TX2Patch::ExpectedVersionError(1).Message(), "{Tharvex IIExpectedVersion1.0.0.0}");
    // The key is stored without braces; they belong only to the symbol in a text.
    GetInstallerLocalization().Set("Tharvex IIExpectedVersion4.0.0.8874", "Install version 4 first.");
    EXPECT_EQ(TX2Patch::ExpectedVersionError(4).Message(), "Install version 4 first.");
}

TEST(TX2PatchRulesTest, TheSubNameKeyKeepsSeventyNineCharacters) {
    // The key is process-wide: changed in a child of its own, started afresh, since earlier tests of
    // the binary may have left threads whose locks a plain fork would copy held.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child does the whole check and hands back its result as the exit code, 0 for a match, so
    // the key of the test process stays as it was. The prefix "Tharvex II Retail\" takes 18 of the
    // 79 characters, which leaves room for 61 of the 100 letters.
    EXPECT_EXIT(
        {
            const std::string name(100, 'n');
            TX2Patch::ApplySubNameRegistryKey(name.c_str());
            const std::string expected = ("Tharvex II Retail\\" + name).substr(0, 79);
            std::exit(Version::GetMainGameKey().keyPath() == expected ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
