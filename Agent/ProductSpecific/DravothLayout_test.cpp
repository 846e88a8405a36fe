/*
 * Checks the layout rules against small folders of generated files: the presence tests get a root
 * and answer directly, while the box-level, locale and validation rules read shared symbols,
 * conditions and product data, and some answer by setting further conditions. Most tests walk a
 * table whose rows give the files or settings to prepare and the expected outcome, with a trace
 * that names the failing row. Because the shared stores outlive a single call, the loops clear or
 * overwrite what the next row depends on. Several tests are sequences instead, where each step
 * builds on the files and settings left by the one before.
 */
#include "Agent/ProductSpecific/DravothLayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "Agent/AgentInstaller/Source/Base/InstallerState.h"
#include "Agent/ProductSpecific/DravothTestSupport.h"

namespace {

using drv_test::IsSet;
using drv_test::Set;
using drv_test::Touch;

// Adds nothing of its own. The tests use the inherited game_ folder as the recorded installation
// and Root() for the same folder in installer form.
class DRVLayoutTest : public drv_test::DRVTest {};

using RootTest = std::function<bool(const std::string& root)>;

// Fixes the locale argument so that a two-argument test fits the same table column as the
// expansion tests, which take just a root. The lambda keeps the bare pointer, not a copy of the
// text, so the locale must outlive the returned function; the string literals in the table do.
RootTest ForLocale(bool (*test)(const std::string&, const std::string&), const char* locale) {
    return [test, locale](const std::string& root) { return test(locale, root); };
}

}  // namespace

// Positive rows are paired with near misses: the same file is offered to the test of a
// neighbouring expansion or locale, so a test that accepts any archive fails here.
TEST_F(DRVLayoutTest, PresenceTestsFindTheirArchives) {
    using namespace DRVLayout;
    const struct {
        const char* what;
        // Paths are relative to the row's root and use back slashes. A row may turn an archive
        // name into a folder: "Data\expansion3.PKV\x" creates the file x below it, so the name
        // exists on disk but must not count as an archive.
        std::vector<std::string> files;
        // A std::function rather than a function pointer, since the capturing lambdas from
        // ForLocale do not convert to one.
        RootTest test;
        bool expected;
    } cases[] = {
        {"second expansion by its name", {"Data\\rimeward.PKV"}, HasExpansion2Archive, true},
        {"no first expansion beside it", {"Data\\rimeward.PKV"}, HasExpansion1Archive, false},
        {"first expansion by its name", {"Data\\expansion.PKV"}, HasExpansion1Archive, true},
        {"no second expansion beside it", {"Data\\expansion.PKV"}, HasExpansion2Archive, false},
        {"first expansion numbered", {"Data\\expansion1.PKV"}, HasExpansion1Archive, true},
        {"second expansion numbered", {"Data\\expansion2.PKV"}, HasExpansion2Archive, true},
        {"third expansion", {"Data\\expansion3.PKV"}, HasExpansion3Archive, true},
        {"fourth expansion", {"Data\\expansion4.PKV"}, HasExpansion4Archive, true},
        {"the third is not the fourth", {"Data\\expansion3.PKV"}, HasExpansion4Archive, false},
        {"alternate data", {"Data\\alternate.PKV"}, HasAlternateArchive, true},
        {"a folder is no archive", {"Data\\expansion3.PKV\\x"}, HasExpansion3Archive, false},
        {"locale archive", {"Data\\deDE\\locale-deDE.PKV"}, ForLocale(HasLocaleArchive, "deDE"), true},
        {"another locale's archive",
         {"Data\\deDE\\locale-deDE.PKV"},
         ForLocale(HasLocaleArchive, "frFR"),
         false},
        {"locale without a code", {"Data\\deDE\\locale-deDE.PKV"}, ForLocale(HasLocaleArchive, ""), false},
        {"first speech by name",
         {"Data\\frFR\\expansion-speech-frFR.PKV"},
         ForLocale(HasExpansion1Speech, "frFR"),
         true},
        {"first speech numbered",
         {"Data\\frFR\\expansion1-speech-frFR.PKV"},
         ForLocale(HasExpansion1Speech, "frFR"),
         true},
        {"second locale data by name",
         {"Data\\frFR\\rimeward-locale-frFR.PKV"},
         ForLocale(HasExpansion2LocaleData, "frFR"),
         true},
        {"second speech numbered",
         {"Data\\frFR\\expansion2-speech-frFR.PKV"},
         ForLocale(HasExpansion2LocaleData, "frFR"),
         true},
        {"first speech is not the second",
         {"Data\\frFR\\expansion1-speech-frFR.PKV"},
         ForLocale(HasExpansion2LocaleData, "frFR"),
         false},
        {"third speech",
         {"Data\\esES\\expansion3-speech-esES.PKV"},
         ForLocale(HasExpansion3Speech, "esES"),
         true},
        {"fourth speech",
         {"Data\\esES\\expansion4-speech-esES.PKV"},
         ForLocale(HasExpansion4Speech, "esES"),
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each row; in a shared one the files of earlier rows would make the
        // negative rows succeed.
        drv_test::TempDir root;
        Touch(root.Path(), c.files);
        // The slash is added before the conversion because the locale and alternate tests append
        // their relative path directly to the root.
        EXPECT_EQ(c.test(InstallerUtil::ToInstallerPath(root.Path() + "/")), c.expected);
    }

    // The expansion archives give a root its trailing separator; the other tests take it as it is.
    drv_test::TempDir root;
    Touch(root.Path(), {"Data\\expansion.PKV", "Data\\deDE\\locale-deDE.PKV"});
    // Without the trailing separator a root ending in "x" leads the locale test to
    // "xData\deDE\locale-deDE.PKV", which does not exist, although the archive itself was created
    // above.
    const std::string bare = InstallerUtil::ToInstallerPath(root.Path());
    EXPECT_TRUE(HasExpansion1Archive(bare));
    EXPECT_FALSE(HasLocaleArchive("deDE", bare));
}

// A relative path such as "Data\alternate.PKV" could otherwise be looked up from the current
// directory, so the result alone is not enough: the number of file calls is checked too.
TEST_F(DRVLayoutTest, AnEmptyRootAsksTheFileLayerNothing) {
    drv_test::FileSpy spy;
    EXPECT_FALSE(DRVLayout::HasAlternateArchive(""));
    EXPECT_FALSE(DRVLayout::HasLocaleArchive("deDE", ""));
    EXPECT_FALSE(DRVLayout::HasClassicMovies("deDE", ""));
    EXPECT_EQ(spy.Calls(), 0);
    // The spy sees what does reach the layer.
    DRVLayout::HasAlternateArchive(Root());
    // Keeps the zero above meaningful, since a spy that never counted would pass that check as
    // well.
    EXPECT_GT(spy.Calls(), 0);
}

TEST_F(DRVLayoutTest, CinematicsNeedEveryFileWithItsExactCase) {
    using namespace DRVLayout;
    const std::string movies = "Data\\enUS\\Interface\\Cinematics\\";
    // Takes the names by value and prefixes the copy, so the shared list stays bare and can be
    // used for further rows.
    auto in = [&](std::vector<std::string> names) {
        for (std::string& name : names) name = movies + name;
        return names;
    };
    // The mixed case is deliberate test data: the 800 intro has a small x and the 1280 intro a
    // capital X. Making the two alike breaks the first row.
    const std::vector<std::string> third = {"DRV3x_Intro_800.avi", "DRV3X_Intro_1280.avi", "DRV3x_Intro.sbt",
                                            "DRV3x_Intro.mp3",     "Goblin_800.avi",       "Goblin_1280.avi",
                                            "Goblin.sbt",          "Goblin.mp3",           "Howlkin_800.avi",
                                            "Howlkin_1280.avi",    "Howlkin.sbt",          "Howlkin.mp3"};
    std::vector<std::string> smallX = third;
    // Relies on the order of the list above, where index 1 is the 1280 intro. Reordering the list
    // would replace a different file and change what the row proves.
    smallX[1] = "DRV3x_Intro_1280.avi";
    // Drops the final entry, "Howlkin.mp3", leaving 11 of the 12 files, so a check that stops
    // before the end of its set is caught.
    std::vector<std::string> missingLast(third.begin(), third.end() - 1);
    using Test = bool (*)(const std::string&, const std::string&);
    const struct {
        const char* what;
        std::vector<std::string> files;
        // A plain function pointer is enough here, as all cinematic tests share one signature and
        // the locale is passed in the loop.
        Test test;
        bool expected;
    } cases[] = {
        {"third expansion set", in(third), HasExpansion3Movies, true},
        {"the 1280 intro with a small x", in(smallX), HasExpansion3Movies, false},
        {"one file missing", in(missingLast), HasExpansion3Movies, false},
        {"classic low-res", in({"Logo_800.avi", "DRV_Intro_800.avi"}), HasClassicMoviesLowRes, true},
        {"classic needs both sets", in({"Logo_800.avi", "DRV_Intro_800.avi"}), HasClassicMovies, false},
        {"classic both sets",
         in({"Logo_800.avi", "DRV_Intro_800.avi", "Logo_1024.avi", "DRV_Intro_1024.avi"}), HasClassicMovies,
         true},
        {"first expansion both", in({"DRV_Intro_VQ_800.avi", "DRV_Intro_VQ_1024.avi"}), HasExpansion1Movies,
         true},
        {"first expansion high-res", in({"DRV_Intro_VQ_1024.avi"}), HasExpansion1MoviesHighRes, true},
        {"second expansion low-res with 1280",
         in({"DRV_Intro_JX_800.avi", "DRV_Gloomgate_800.avi", "DRV_Intro_JX_1280.avi",
             "DRV_Gloomgate_1280.avi"}),
         HasExpansion2Movies, true},
        {"second expansion without low-res",
         in({"DRV_Intro_JX_1024.avi", "DRV_Gloomgate_1024.avi", "DRV_Intro_JX_1280.avi",
             "DRV_Gloomgate_1280.avi"}),
         HasExpansion2Movies, false},
        {"second expansion 1280", in({"DRV_Intro_JX_1280.avi", "DRV_Gloomgate_1280.avi"}),
         HasExpansion2Movies1280, true},
        {"patched second expansion", in({"DRV_Rimefall_800.avi", "DRV_Rimefall_1024.avi"}),
         HasPatchedExpansion2Movies, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        drv_test::TempDir root;
        Touch(root.Path(), c.files);
        const std::string r = InstallerUtil::ToInstallerPath(root.Path() + "/");
        EXPECT_EQ(c.test("enUS", r), c.expected);
        // The files all lie under enUS, so this must fail for every row, including those that
        // succeed for enUS.
        EXPECT_FALSE(c.test("deDE", r)) << "another locale's folder";
    }
}

// Each code is checked with a recorded installation or without one, and near codes such as "drv"
// and "DRVX" show that the match is exact in case and length.
TEST_F(DRVLayoutTest, BoxLevelCodesAskForTheirContent) {
    // The first and third expansions are present and the second and fourth are not. That gap shows
    // that a code looks for its own archive: "SNF" succeeds while the lower "RMW" fails.
    Touch(game_.Path(), {"Data\\expansion1.PKV", "Data\\expansion3.PKV"});
    const struct {
        const char* code;
        bool withInstall;
        bool expected;
    } cases[] = {
        {"DRV", true, true}, {"DRT", true, true},  {"DRT", false, false}, {"drv", true, false},
        {"CDM", true, true}, {"CDX", true, true},  {"CDX", false, false}, {"RMW", true, false},
        {"SNF", true, true}, {"ASV", true, false}, {"", true, false},     {"DRVX", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.code) + (c.withInstall ? " installed" : " no install"));
        // Removes the path recorded by the previous row; otherwise the rows without an
        // installation would still find the game folder.
        GetSymbols().Clear();
        if (c.withInstall) GetSymbols().Set("OriginalInstallPath", game_.Path().c_str());
        EXPECT_EQ(DRVLayout::HasHigherOrEqualBoxLevel(c.code), c.expected);
    }
    // Without a recorded installation no folder is asked.
    GetSymbols().Clear();
    {
        // The inner block ends the spy's life before the last check, so it watches just this one
        // call.
        drv_test::FileSpy spy;
        EXPECT_FALSE(DRVLayout::HasHigherOrEqualBoxLevel("CDX"));
        EXPECT_EQ(spy.Calls(), 0);
    }
    // The base game's codes ask nothing of the folder: any recorded installation holds it.
    GetSymbols().Set("OriginalInstallPath", (game_.Path() + "/missing").c_str());
    // The recorded folder does not exist, yet the answer is true: for this code the recorded path
    // itself is the evidence.
    EXPECT_TRUE(DRVLayout::HasHigherOrEqualBoxLevel("DRT"));
}

TEST_F(DRVLayoutTest, LocaleContentFollowsTheInstalledExpansions) {
    Touch(game_.Path(), {"Data\\frFR\\locale-frFR.PKV"});
    // Recorded so that the calls with an empty root below have a folder to fall back to.
    GetSymbols().Set("OriginalInstallPath", Root().c_str());
    // These two conditions decide which archives the locale needs: the locale archive for the
    // classic game and a speech archive for the first expansion.
    Set("Classic-Installed");
    Set("Expansion1-Installed");
    // The locale archive is there, but neither first-expansion speech archive is.
    DRVLayout::RecordLocaleContent("frFR", "", false);
    EXPECT_FALSE(IsSet("has-frFR"));
    EXPECT_FALSE(IsSet("Install-frFR"));

    // Completes the set, so the same locale that was refused a moment ago is now recorded; the
    // true argument also asks for the install mark.
    Touch(game_.Path(), {"Data\\frFR\\expansion-speech-frFR.PKV"});
    DRVLayout::RecordLocaleContent("frFR", "", true);
    EXPECT_TRUE(IsSet("has-frFR"));
    EXPECT_TRUE(IsSet("Install-frFR"));

    // A locale the product does not offer is not marked for install; an untouched "has-" stays.
    GetConditions().ClearAll();
    Set("Classic-Installed");
    // Limits the product to deDE, which makes esES a locale that may not be marked even though the
    // call asks for it.
    GetInstallerState().allowedNames = {"deDE"};
    // Set by hand, with no esES archive in the folder, to show that the call does not clear the
    // condition in that case.
    Set("has-esES");
    DRVLayout::RecordLocaleContent("esES", Root(), true);
    EXPECT_TRUE(IsSet("has-esES")) << "no locale archive: left as it was";
    EXPECT_FALSE(IsSet("Install-esES"));
}

// Covers both ways of choosing the levels. With the match setting the installed conditions decide
// and the code is ignored, as "DRV" with the fourth installed keeps 5; without it the code decides
// and the installed conditions are ignored, as "ASV" with just the classic game also keeps 5.
TEST_F(DRVLayoutTest, BoxLevelInstallConditions) {
    // Ordered from lowest to highest, because the loop compares a level's index with the number
    // kept.
    const std::vector<std::string> levels = {"Install-Classic", "Install-Expansion1", "Install-Expansion2",
                                             "Install-Expansion3", "Install-Expansion4"};
    const struct {
        const char* what;
        bool match;
        std::vector<std::string> installed;
        const char* code;
        // For example, 3 means that indices 0 to 2 are set, Classic to Expansion2, and 3 and 4 are
        // clear. The lowest value in the table is 2: even the base game keeps Expansion1 along
        // with Classic.
        int kept;  // levels set, from Classic up
    } cases[] = {
        {"matched to expansions 1 and 2", true, {"Expansion1-Installed", "Expansion2-Installed"}, "ASV", 3},
        {"matched to the classic game", true, {"Classic-Installed"}, "ASV", 2},
        {"matched to the third", true, {"Expansion3-Installed"}, "DRV", 4},
        {"matched to the fourth", true, {"Expansion4-Installed"}, "DRV", 5},
        {"matched to nothing", true, {}, "DRV", 5},
        {"code of the fourth", false, {"Classic-Installed"}, "ASV", 5},
        {"code of the third", false, {}, "SNF", 4},
        {"code of the second", false, {}, "RMW", 3},
        {"code of the first", false, {}, "CDX", 2},
        {"code of the base game", false, {}, "DRT", 2},
        {"unknown code", false, {}, "XYZ", 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GetConditions().ClearAll();
        // Drops the match setting of earlier rows, which would otherwise still apply to the rows
        // that test the product code.
        GetInstallerProductData().Clear();
        if (c.match) GetInstallerProductData().Set("MatchInstalledBoxLevelToUsersBoxLevel", "1");
        GetSymbols().Set("ProductCode", c.code);
        for (const std::string& name : c.installed) Set(name);
        DRVLayout::SetBoxLevelInstallConditions(false);
        for (size_t i = 0; i < levels.size(); ++i) EXPECT_EQ(IsSet(levels[i]), int(i) < c.kept) << levels[i];
        const bool first = std::count(c.installed.begin(), c.installed.end(), "Expansion1-Installed") > 0;
        const bool second = std::count(c.installed.begin(), c.installed.end(), "Expansion2-Installed") > 0;
        // The sound conditions belong to the match mode and follow their own expansion: the row
        // with just the third installed sets neither.
        EXPECT_EQ(IsSet("Has-Expansion1-Sound"), c.match && first);
        EXPECT_EQ(IsSet("Has-Expansion2-Sound"), c.match && second);
        for (const std::string& name : c.installed) EXPECT_TRUE(IsSet(name)) << "kept without reset";
    }

    // A reset forgets what was installed before the rules run.
    GetConditions().ClearAll();
    for (const char* name : {"Classic-Installed", "Expansion2-Installed", "Alternate-Installed",
                             "5x-Installed", "HigherOrEqualBoxLevel-Installed"})
        Set(name);
    // The last row left no match setting and the product code "XYZ", so this call works by an
    // unknown code and keeps all five levels.
    DRVLayout::SetBoxLevelInstallConditions(true);
    for (const char* name : {"Classic-Installed", "Expansion2-Installed", "Alternate-Installed",
                             "5x-Installed", "HigherOrEqualBoxLevel-Installed"})
        EXPECT_FALSE(IsSet(name)) << name;
    EXPECT_TRUE(IsSet("Install-Expansion4")) << "nothing installed: every level";
}

// The rows show that two parts decide. A higher first part is a later generation and asks for an
// older game, 4 against 3; a lower last part is an older build and asks for a newer one, 800
// against 900.
TEST_F(DRVLayoutTest, AnExistingInstallationIsCheckedAgainstThePackage) {
    const std::string name = "Dravoth Realms.app";
    const struct {
        const char* what;
        // With null the folder is still recorded as the installation but has no bundle, so the
        // message gives the wanted version and no "ButYouHave" part.
        const char* installed;  // null: no game bundle
        // "3.0x3" reads as 3, 3, 0, 0. The minimum build is therefore 0, and the installed build
        // 17 passes.
        const char* minimum;
        const char* expected;  // empty: success
    } cases[] = {
        {"older build", "3.3.5.800", "3.3.5.900",
         "{Dravoth Realms.appExpectedVersion3.3.5.900OrNewerButYouHave3.3.5.800}"},
        {"later generation", "4.0.0.950", "3.3.5.900",
         "{Dravoth Realms.appExpectedVersion3.3.5.900OrOlderButYouHave4.0.0.950}"},
        {"the middle parts are not compared", "3.0.0.900", "3.3.5.900", ""},
        {"no game", nullptr, "3.3.5.900", "{Dravoth Realms.appExpectedVersion3.3.5.900OrNewer}"},
        {"hexadecimal and short minimum", "3.3.5.17", "3.0x3", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        drv_test::TempDir game;
        if (c.installed) drv_test::MakeGame(game.Path(), c.installed);
        GetSymbols().Set("OriginalInstallPath", InstallerUtil::ToInstallerPath(game.Path() + "/").c_str());
        GetInstallerProductData().Set("VersionGreaterThanOrEqual", c.minimum);
        const InstallerStatus status = DRVLayout::ValidateExistingInstallation();
        EXPECT_EQ(status.Message(), c.expected);
        // The severity follows from the first character of the expected text: an empty string
        // begins with its terminator, which means success.
        EXPECT_EQ(status.Severity(), *c.expected ? kSeverityError : kSeverityOk);
        // The code is the same for success and failure, so callers have to tell them apart by
        // severity.
        EXPECT_EQ(status.Code(), kCodeNone);
    }
}

// Runs as one sequence: requirements are added one at a time, and each failure is then cured by
// adding what was asked for, so the steps cannot be reordered.
TEST_F(DRVLayoutTest, ValidationAsksForTheBoxLevelAndTheLocale) {
    // Nothing required: nothing is checked.
    EXPECT_EQ(DRVLayout::ValidateExistingInstallation().Severity(), kSeverityOk);
    GetInstallerProductData().Set("VersionGreaterThanOrEqual", "3.3.5.900");
    // No installation path is recorded yet, which gives this plain sentence rather than the
    // version message used for a recorded folder without a game.
    InstallerStatus status = DRVLayout::ValidateExistingInstallation();
    EXPECT_EQ(status.Message(), "The game is not installed.");
    EXPECT_EQ(status.Severity(), kSeverityError);

    drv_test::MakeGame(game_.Path(), "3.3.5.900");
    GetSymbols().Set("OriginalInstallPath", Root().c_str());
    // The version is already sufficient, so the next failure comes from the box level alone, and
    // its message names the code in place of the application.
    GetInstallerProductData().Set("RequiredProductCode", "RMW");
    EXPECT_EQ(DRVLayout::ValidateExistingInstallation().Message(), "{RMWExpectedVersion3.3.5.900}");
    Touch(game_.Path(), {"Data\\rimeward.PKV"});
    EXPECT_EQ(DRVLayout::ValidateExistingInstallation().Severity(), kSeverityOk);

    // The locale is only checked once the product's rules found it wrong.
    GetInstallerProductDefs().Set("LocCodeList", "deDE/frFR");
    GetInstallerProductData().Set("ProductLocaleCode", "deDE");
    EXPECT_EQ(DRVLayout::ValidateExistingInstallation().Severity(), kSeverityOk);
    Set("DRVWrongLocale");
    EXPECT_EQ(DRVLayout::ValidateExistingInstallation().Message(),
              "{NoLanguagesInstalled} {ContactTechSupport}");
    // Forgets what the previous check found in the folder, so that the locale archive added next
    // is seen.
    InstallerUtil::ClearLocationCaches();
    Touch(game_.Path(), {"Data\\enUS\\locale-enUS.PKV"});
    status = DRVLayout::ValidateExistingInstallation();
    EXPECT_EQ(status.Message(),
              "{InstallationIsLocale{Pretty_enUS}ButPatchIsForLocale{Pretty_deDE}/{Pretty_frFR}}");
    EXPECT_EQ(status.Code(), kCodeNone);
}

// Covers the limits on combining names: two different levels or two locales fail even when both
// conditions are set, while a repeated level counts as one and an empty list matches.
TEST_F(DRVLayoutTest, DatasetsFollowTheirBoxLevelAndLocale) {
    const struct {
        // A name that is neither a level, a locale, "common" nor "None" is looked up as a
        // condition exactly as written. "AllBoxLevels" and the small "classic" therefore fail
        // here, as no such conditions are set.
        std::vector<std::string> names;
        std::vector<std::string> conditions;
        bool expected;
    } cases[] = {
        {{"Expansion2", "deDE"}, {"Install-Expansion2", "Install-deDE"}, true},
        {{"Expansion2", "deDE"}, {"Install-Expansion2"}, false},
        {{"Expansion2", "deDE"}, {"Install-deDE"}, false},
        {{"Classic", "Expansion1"}, {"Install-Classic", "Install-Expansion1"}, false},
        {{"Classic", "Classic"}, {"Install-Classic"}, true},
        {{"common"}, {}, true},
        {{"None"}, {}, true},
        {{"Classic", "None"}, {"Install-Classic"}, true},
        {{"enUS", "enGB"}, {"Install-enUS", "Install-enGB"}, false},
        {{"Streaming"}, {}, false},
        {{"Streaming"}, {"Streaming"}, true},
        {{"Expansion1", "common", "Streaming"}, {"Install-Expansion1", "Streaming"}, true},
        {{"AllBoxLevels"}, {}, false},
        {{"classic"}, {"Install-Classic"}, false},  // names compare with their case
        {{}, {}, true},
    };
    for (const auto& c : cases) {
        // Conditions of earlier rows would satisfy later ones, such as the "Streaming" row that
        // expects failure.
        GetConditions().ClearAll();
        for (const std::string& name : c.conditions) Set(name);
        std::string trace;
        for (const std::string& name : c.names) trace += name + " ";
        EXPECT_EQ(DRVLayout::MatchesBoxLevelAndLocale(c.names), c.expected) << trace;
    }
}
