/*
 * Checks the third game's patch rules and the base patcher operations they rely on: names,
 * interning, language search and selection, display name and creation by product code. The
 * language tests build throwaway install folders with MakeInstall and compare tables through
 * Languages, which joins the codes with commas. Since a patcher remembers its first language
 * search, each new folder that is meant to be searched needs a new patcher object.
 */
#include "Agent/ProductSpecific/M3PatcherSpecific.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/SymbolTable.h"
#include "Agent/ProductSpecific/PatcherTestSupport.h"
#include "Agent/ProductSpecific/ProductSpecificsFactory.h"

namespace {

namespace fs = std::filesystem;
using patcher_test::PatcherTest;

// Joins the entries up to Count() in table order, so a comparison checks order and duplicates as
// well as membership.
std::string Languages(const LanguageTable& table) {
    std::string out;
    for (int i = 0; i < table.Count(); ++i) out += std::string(out.empty() ? "" : ",") + table.codes[i];
    return out;
}

// An install folder whose data folder holds the named archives.
std::string MakeInstall(const installer_test::TempDir& dir, const char* name,
                        std::initializer_list<const char*> files) {
    // The trailing slash is needed because the patcher appends "Data_M3" directly to the folder.
    const std::string folder = dir.File(name) + "/";
    // Made even when no files are named, which gives an install with a data folder but no
    // languages.
    fs::create_directories(folder + "Data_M3/PC/PKVs");
    // One byte is enough: the language search asks whether a file exists and does not read it.
    for (const char* file : files) installer_test::WriteFile(folder + "Data_M3/PC/PKVs/" + file, "x");
    return InstallerUtil::ToInstallerPath(folder);
}

}  // namespace

TEST_F(PatcherTest, ThirdGamePatcherNamesItsArchivesNotesAndManifest) {
    M3PatcherSpecific patcher;
    struct Case {
        bool base;
        int32_t index;
        const char* language;
        const char* expected;
    };
    // Index 0 carries no number, and others show index + 1, so 2 becomes "-3" and 4 becomes "-5".
    // The two base rows with index 0 differ in language and must give the same name.
    const Case cases[] = {
        {false, 2, "deDE", "Data_M3\\PC\\PKVs\\patch-deDE-3.PKV"},
        {false, 0, "frFR", "Data_M3\\PC\\PKVs\\patch-frFR.PKV"},
        {true, 0, "deDE", "Data_M3\\PC\\PKVs\\patch.PKV"},
        {true, 0, "enUS", "Data_M3\\PC\\PKVs\\patch.PKV"},
        {true, 4, "enUS", "Data_M3\\PC\\PKVs\\patch-5.PKV"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(patcher.GetPatchArchiveName(c.base, c.index, c.language, "", 0), c.expected)
            << c.base << " " << c.index << " " << c.language;
    EXPECT_EQ(patcher.GetPatchNotesName("enGB"), "patch-enGB.txt");
    EXPECT_EQ(patcher.GetPartialArchiveName(3, "", ""), "m3-partial-3.PKV");
    EXPECT_STREQ(patcher.GetManifestName(), "Morrik III.mfil");
    EXPECT_EQ(patcher.GetBaseArchiveName(), "Data_M3\\PC\\PKVs\\\\base-OSX.pkv");
    EXPECT_EQ(patcher.GetProductTag(), "M3");
    EXPECT_EQ(patcher.GetApplicationName(), "Morrik III.app");
    EXPECT_TRUE(patcher.ignoreBackupArchives);
    EXPECT_STREQ(patcher.GetOptionalListName(0), "");
    EXPECT_EQ(patcher.GetOptionalListName(1), nullptr);
    // Has to stop the test on failure, since the next line reads element 3.
    ASSERT_EQ(patcher.GetInstallerArchives().size(), 4u);
    EXPECT_EQ(patcher.GetInstallerArchives()[3].path, "{BootstrapPath}m3-final.PKV");

    std::string expanded;
    patcher.ExpandLanguagePattern(expanded, "Data\\*\\locale-*.PKV", "koKR", "unused");
    EXPECT_EQ(expanded, "Data\\koKR\\locale-koKR.PKV");
    // 600 stars would expand to 2400 characters. The result stops at 511, which is 127 whole codes
    // (508) and three characters of the next.
    patcher.ExpandLanguagePattern(expanded, std::string(600, '*').c_str(), "abcd", "");
    EXPECT_EQ(expanded.size(), 511u);

    // Patch index 3 selects build 6080, and the index itself becomes the first number of the
    // version.
    const InstallerStatus expectedVersion = patcher.GetExpectedVersionError(3);
    EXPECT_EQ(expectedVersion.Severity(), kSeverityError);
    EXPECT_EQ(expectedVersion.Message(), "{Morrik IIIExpectedVersion3.0.0.6080}");
    EXPECT_EQ(expectedVersion.Code(), 108);
}

TEST_F(PatcherTest, InternedNamesShareOneCopyAndANameThatDoesNotFitIsRefused) {
    M3PatcherSpecific patcher;
    const char* first = patcher.InternName("Data\\a.PKV");
    const char* second = patcher.InternName("Data\\b.PKV");
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, second);
    // A separate string with the same text must give the stored pointer, which shows that names
    // are matched by content and not by address.
    EXPECT_EQ(patcher.InternName(std::string("Data\\a.PKV").c_str()), first);
    // Compares pointers, not text: both calls build "patch.PKV" and must end up at one stored
    // copy.
    EXPECT_EQ(patcher.GetPatchArchiveName(true, 0, "enUS", "", 0),
              patcher.GetPatchArchiveName(true, 0, "deDE", "", 0));

    // Filling the pool: a name that would be cut is refused rather than stored cut, so two long
    // names sharing a prefix cannot end up as one container.
    const std::string big(PatcherSpecific::kNamePoolSize / 2, 'x');
    // Each of the two long names takes half the pool plus its last character and terminator, so
    // the first fits and the second cannot.
    ASSERT_NE(patcher.InternName((big + "1").c_str()), nullptr);
    EXPECT_EQ(patcher.InternName((big + "2").c_str()), nullptr);
    // Null also answers an empty name, so a null result does not by itself mean that the pool is
    // full.
    EXPECT_EQ(patcher.InternName(""), nullptr);
    // What was stored stays found.
    EXPECT_EQ(patcher.InternName("Data\\b.PKV"), second);
}

TEST_F(PatcherTest, InstalledLanguagesNeedBothArchivesAndAreFoundOncePerRun) {
    {
        // Each language has just one half of its pair here, deDE the audio and frFR the text, so
        // neither counts.
        const std::string folder = MakeInstall(dir, "audioOnly", {"deDE_Audio.PKV", "frFR_Text.PKV"});
        const std::string other = MakeInstall(dir, "complete", {"deDE_Audio.PKV", "deDE_Text.PKV"});
        M3PatcherSpecific patcher;
        LanguageTable table;
        // The second folder is complete, yet the same patcher must repeat the failure it stored
        // for the first.
        for (const std::string& f : {folder, other}) {
            const InstallerStatus status = patcher.GetInstalledLanguages(f, table);
            EXPECT_EQ(status.Severity(), kSeverityError) << f;
            EXPECT_EQ(status.Code(), 108);
            EXPECT_EQ(status.Message(), "{NoLanguagesInstalled} {ContactTechSupport} (SetLanguage)");
            // Even with the error status the table is filled, with "base" alone.
            EXPECT_EQ(Languages(table), "base");
        }
    }
    // A new run looks again.
    const std::string folder = MakeInstall(
        dir, "two", {"enUS_Audio.PKV", "enUS_Text.PKV", "zhTW_Audio.PKV", "zhTW_Text.PKV", "koKR_Text.PKV"});
    M3PatcherSpecific patcher;
    LanguageTable table;
    // koKR has only its text archive and is left out; the other two appear in the order of the
    // patcher's language list, after "base".
    EXPECT_EQ(patcher.GetInstalledLanguages(folder, table).Severity(), kSeverityOk);
    EXPECT_EQ(Languages(table), "base,enUS,zhTW");
}

// Selection is the overlap of two sets. Installed are base, enUS, deDE and frFR; named are deDE
// and koKR by map entries and base by the migration. That leaves base and deDE, in the order of
// the installed table.
TEST_F(PatcherTest, SelectedLanguagesAreInstalledOnesThatAnEntryOrMigrationNames) {
    const std::string folder = MakeInstall(dir, "three",
                                           {"enUS_Audio.PKV", "enUS_Text.PKV", "deDE_Audio.PKV",
                                            "deDE_Text.PKV", "frFR_Audio.PKV", "frFR_Text.PKV"});
    M3PatcherSpecific patcher;
    PatchMap map;
    PatchEntry entry;
    entry.SetGroup("deDE");
    map.emplace("a.txt", entry);
    entry.SetGroup("koKR");  // named but not installed
    map.emplace("b.txt", entry);
    patcher.migrateList[1] = {"x.PKV", "base", 0, false, 0};
    LanguageTable table;
    // A leftover entry beyond the result, which the selection must clear rather than leave behind.
    std::strcpy(table.codes[5], "junk");
    EXPECT_EQ(patcher.SelectPatchLanguages(table, folder, map).Severity(), kSeverityOk);
    EXPECT_EQ(Languages(table), "base,deDE");
    EXPECT_EQ(table.codes[5][0], 0);

    // A failed language search leaves the table empty and returns the failure.
    M3PatcherSpecific none;
    LanguageTable empty;
    // Differs from GetInstalledLanguages, which leaves "base" in the table on the same failure.
    EXPECT_EQ(none.SelectPatchLanguages(empty, MakeInstall(dir, "none", {}), map).Code(), 108);
    EXPECT_EQ(empty.Count(), 0);
}

TEST_F(PatcherTest, DisplayNameShowsTheVersionsOrTheToolsForm) {
    // The display name takes the product's name from the installer's product data, so it has to be
    // set before the first call.
    GetInstallerProductData().Set("ProductName", "Morrik III");
    M3PatcherSpecific patcher;
    patcher.sourceVersion = "1.0.0.6080";
    patcher.targetVersion = "1.1.0.8874";
    EXPECT_EQ(patcher.GetDisplayName(),
              "Morrik III (<span class=\"ver\">1.0.0.6080</span> - <span class=\"ver\">1.1.0.8874</span>)");
    // With this flag set, the source version is dropped and only the target version is shown.
    patcher.toolsPatch = true;
    EXPECT_EQ(patcher.GetDisplayName(), "Morrik III Tools (<span class=\"ver\">1.1.0.8874</span>)");
    // A version holding a conversion is shown as it stands.
    patcher.targetVersion = "%s%n";
    EXPECT_EQ(patcher.GetDisplayName(), "Morrik III Tools (<span class=\"ver\">%s%n</span>)");
}

// The rows show how the two flags act: "base" fits with both clear and fails with either one set,
// "orvl" fits with the second set and the first clear, and other codes follow the first flag. An
// empty group fits. Case counts, so "Base" is treated like an ordinary language.
TEST(PatcherLanguageTest, LanguageFitsSelectionTable) {
    struct Case {
        const char flags[2];
        const char* group;
        bool fits;
    };
    const Case cases[] = {
        {{'x', 'x'}, "", true},     {{0, 0}, "base", true},      {{0, 'x'}, "base", false},
        {{'x', 0}, "base", false},  {{'x', 'x'}, "orvl", false}, {{0, 0}, "orvl", false},
        {{0, 'x'}, "orvl", true},   {{0, 0}, "enUS", false},     {{'x', 0}, "enUS", true},
        {{'x', 'x'}, "deDE", true}, {{0, 0}, "Base", false},     {{'x', 0}, "Base", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PatcherSpecific::LanguageFitsSelection(c.flags, c.group), c.fits)
            << int(c.flags[0]) << "," << int(c.flags[1]) << " " << c.group;
}

// Only the first four characters count, so "enUSx" matches "enUS", while "enus" fails because case
// matters.
TEST(PatcherLanguageTest, HasLanguageComparesFourCharactersUpToTheEnd) {
    LanguageTable table;
    table.Append("base");
    table.Append("enUS");
    // Entry 2 is still empty and ends the table, so a search must stop there and not find this
    // one.
    std::strcpy(table.codes[3], "frFR");  // after the ending entry
    struct Case {
        const char* code;
        bool has;
    };
    const Case cases[] = {{"enUS", true}, {"enUSx", true}, {"enus", false}, {"frFR", false}, {"base", true}};
    for (const Case& c : cases) EXPECT_EQ(PatcherSpecific::HasLanguage(c.code, table), c.has) << c.code;

    // A full table has no ending entry, so the search has to stop at kEntries by itself, and
    // Append must refuse one more.
    LanguageTable full;
    for (int i = 0; i < LanguageTable::kEntries; ++i) EXPECT_TRUE(full.Append("zzzz"));
    EXPECT_FALSE(full.Append("enUS"));
    EXPECT_FALSE(PatcherSpecific::HasLanguage("enUS", full));
}

// Pins which answers the simple patcher replaces and which it inherits: tag, application name,
// store key and install path are its own, while the manifest, archive names and archive list come
// from the third game.
TEST_F(PatcherTest, SimplePatchAnswersClntAndTheThirdGameNames) {
    SimplePatcherSpecific patcher;
    EXPECT_EQ(patcher.GetProductTag(), "clnt");
    EXPECT_EQ(patcher.GetApplicationName(), "");
    EXPECT_EQ(patcher.GetVirtualStoreKey(), nullptr);
    EXPECT_FALSE(patcher.StoreInstallPath("/Applications/x"));
    EXPECT_STREQ(patcher.GetManifestName(), "Morrik III.mfil");
    EXPECT_EQ(patcher.GetPartialArchiveName(2, "", ""), "m3-partial-2.PKV");
    EXPECT_STREQ(patcher.GetPatchArchiveName(false, 1, "enUS", "", 0), "Data_M3\\PC\\PKVs\\patch-enUS-2.PKV");
    EXPECT_TRUE(patcher.ignoreBackupArchives);
    EXPECT_EQ(patcher.GetInstallerArchives().size(), 4u);

    // A folder without the game's data still patches: its only language is "base".
    LanguageTable table;
    EXPECT_EQ(patcher.GetInstalledLanguages(dir.Path() + "/", table).Severity(), kSeverityOk);
    EXPECT_EQ(Languages(table), "base");
}

// Pins answers that code handling any product may ask of a patcher, most of them plain flags.
TEST_F(PatcherTest, PatcherAnswersOfTheBaseOperations) {
    M3PatcherSpecific patcher;
    patcher.baseVersionFolder = "C:\\Base\\";
    EXPECT_EQ(patcher.GetInstallFolder(), "C:\\Base\\");
    EXPECT_FALSE(patcher.IsComponentIncluded({"x"}));
    EXPECT_EQ(patcher.QueryProductNumber(), 8);
    EXPECT_TRUE(patcher.SkipsSystemCheck());
    EXPECT_FALSE(patcher.QueryPatcherFlag());
    EXPECT_FALSE(patcher.LoadsProductDefinitions());
    EXPECT_FALSE(patcher.IsStreamingInstall());
    EXPECT_STREQ(patcher.GetVirtualStoreKey(),
                 "Software\\Classes\\VirtualStore\\MACHINE\\SOFTWARE\\Vexmoor Entertainment\\Morrik III");
}

TEST_F(PatcherTest, TheCodesM3PatchAndSimplePatchMakeThePatchers) {
    // Must come first: it makes the product codes known to CreateProductSpecifics.
    RegisterProductSpecifics();
    const std::unique_ptr<BaseProductSpecific> m3 = CreateProductSpecifics("m3_patch");
    ASSERT_NE(dynamic_cast<M3PatcherSpecific*>(m3.get()), nullptr);
    // The simple patcher derives from M3PatcherSpecific and would pass the cast above too; the tag
    // tells the two apart.
    EXPECT_EQ(m3->GetProductTag(), "M3");
    const std::unique_ptr<BaseProductSpecific> simple = CreateProductSpecifics("simple_patch");
    ASSERT_NE(dynamic_cast<SimplePatcherSpecific*>(simple.get()), nullptr);
    EXPECT_EQ(simple->GetProductTag(), "clnt");
    // The product kind of the full install gives rules that are not a patcher, although they share
    // the tag "M3". The temporary owner lives until the end of the statement, so the raw pointer
    // is valid for the cast.
    EXPECT_EQ(dynamic_cast<PatcherSpecific*>(MakeProductSpecifics(kProductKindM3).get()), nullptr);
    // The factory is process-wide state, so it is cleared for the tests that follow.
    SetProductSpecificsFactory(nullptr);
}
