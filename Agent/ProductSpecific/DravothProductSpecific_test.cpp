/*
 * Runs the game's and the language pack's rules against small made-up installations in a temporary
 * folder and checks the conditions, symbols and error messages they leave. A test usually builds
 * the files, records the folder as a previous installation or in the registry, sets the product
 * code and locales, and then calls SetInstallConditions or Execute. Conditions, symbols and
 * product data are shared tables, so a test that runs the rules repeatedly clears the conditions
 * in between. Other tests cover the archive and disc lists, the factory and the stored install
 * path.
 */
#include "Agent/ProductSpecific/DravothProductSpecific.h"

#include <gtest/gtest.h>

#include "Agent/AgentInstaller/Source/Base/InstallerState.h"
#include "Agent/AgentInstaller/Source/Base/ProductDefinitionTables.h"
#include "Agent/AgentInstaller/Source/Data/InstallerVolumes.h"
#include "Agent/AgentInstaller/Source/Engine/InstallerEngine.h"
#include "Agent/AgentInstaller/Source/Engine/InstallerInitialize.h"
#include "Agent/ProductSpecific/DravothPatcherSpecific.h"
#include "Agent/ProductSpecific/DravothTestSupport.h"
#include "Agent/ProductSpecific/ProductSpecificsFactory.h"

namespace {

using drv_test::IsSet;
using drv_test::MakeGame;
using drv_test::Set;
using drv_test::TempDir;
using drv_test::Touch;

// Repeats the list of the rules, which is local to their source file; a locale added there has to
// be added here to be covered.
constexpr const char* kGameLocales[] = {"enGB", "frFR", "deDE", "esES", "enUS", "esMX", "ruRU", "enCN",
                                        "enTW", "zhCN", "zhTW", "koKR", "ptBR", "ptPT", "itIT"};

// Adds two helpers to the shared fixture: one to set up a previous installation, one to name the
// conditions that an early exit must leave unset.
class DRVProductTest : public drv_test::DRVTest {
protected:
    // The game recorded as the previous installation, as installer initialisation records it.
    void Existing(const char* version) {
        MakeGame(game_.Path(), version);
        // This symbol takes the recorded-installation route through the rules, whereas RecordGame
        // in other tests takes the registry route.
        GetSymbols().Set("OriginalInstallPath", Root().c_str());
    }
    // Every condition the rules may set after the install type.
    static std::vector<std::string> LaterConditions() {
        // The install types belong in the list because the rules clear them first and choose one
        // only after the box level check.
        std::vector<std::string> names = {"SlimInstall",
                                          "UpgradeInstall",
                                          "CleanInstall",
                                          "Find-Install",
                                          "Install-Classic",
                                          "Install-Expansion1",
                                          "Install-Expansion4",
                                          "Primary-Install-enUS",
                                          "Install-enUS",
                                          "DRV",
                                          "ClassicMoviesInstalled",
                                          "LowResClassicMoviesInstalled",
                                          "UpdateUninstall",
                                          "Streaming"};
        for (const char* locale : kGameLocales) names.push_back(std::string("has-") + locale);
        return names;
    }
};

}  // namespace

TEST_F(DRVProductTest, NamesItsBundleArchivesAndDiscs) {
    DRVProductSpecific game;
    DRVLPProductSpecific pack;
    EXPECT_EQ(game.GetApplicationName(), "Dravoth Realms.app");
    EXPECT_EQ(pack.GetApplicationName(), "Dravoth Realms.app");
    EXPECT_EQ(game.GetProductTag(), "DRV");
    EXPECT_EQ(pack.GetProductTag(), "DRV");
    EXPECT_EQ(game.GetInstallFolder(), "");

    // Written out apart from the constructor's loops, so that an error in a loop bound or in the
    // numbering shows up. Order counts, as the lists are compared whole.
    std::vector<std::string> expected = {
        "{BootstrapEXE}", "{Bundle}standalone.PKV", "{BootstrapPath}Installer UI.pkv",
        "{BootstrapPath}Installer Tome.pkv", "{BootstrapPath}Installer Tome.pkve"};
    for (int n = 1; n <= 15; ++n)
        expected.push_back("{BootstrapPath}Installer Tome " + std::to_string(n) + ".pkv");
    expected.push_back("{BootstrapPath}Installer Tome 1.pkve");
    expected.push_back("{CD0}Installer UI.pkv");
    expected.push_back("{CD0}Installer Tome.pkv");
    expected.push_back("{CD0}Installer Tome 1.pkv");
    // The symbol's number is one below the tome's: {CD1} goes with tome 2, {CD14} with tome 15.
    for (int k = 1; k <= 14; ++k)
        expected.push_back("{CD" + std::to_string(k) + "}Installer Tome " + std::to_string(k + 1) + ".pkv");
    // Checks the expected list itself: 5 fixed paths, 15 numbered tomes, 1 more tome, 3 on the
    // first disc and 14 on the others make 38.
    ASSERT_EQ(expected.size(), 38u);
    std::vector<std::string> archives;
    for (const InstallerArchiveTemplate& entry : game.GetInstallerArchives()) {
        archives.push_back(entry.path);
        EXPECT_EQ(entry.openFlags, 0);
    }
    EXPECT_EQ(archives, expected);

    archives.clear();
    for (const InstallerArchiveTemplate& entry : pack.GetInstallerArchives()) archives.push_back(entry.path);
    EXPECT_EQ(archives, (std::vector<std::string>{"{BootstrapEXE}", "{Bundle}Internal.pkv",
                                                  "{BootstrapPath}Internal.pkv", "{Bundle}standalone.PKV",
                                                  "{BootstrapPath}standalone.PKV"}));
    ASSERT_EQ(game.GetDiscNames().size(), 15u);
    EXPECT_EQ(game.GetDiscNames().front(), "Dravoth Realms Disc 1");
    EXPECT_EQ(game.GetDiscNames().back(), "Dravoth Realms Disc 15");
    EXPECT_EQ(pack.GetDiscNames(), game.GetDiscNames());
    EXPECT_EQ(game.GetGameDataLayout()->productIndex(), DRV::kGameKind);
}

TEST_F(DRVProductTest, TheProductCodesMakeTheirRules) {
    RegisterProductSpecifics();
    // The lambdas capture nothing, so they convert to plain function pointers. A dynamic_cast of a
    // null pointer gives null, so a code that yields no rules fails its row instead of crashing.
    const struct {
        const char* code;
        bool (*is)(BaseProductSpecific*);
    } cases[] = {
        {"drv", [](BaseProductSpecific* p) { return dynamic_cast<DRVProductSpecific*>(p) != nullptr; }},
        {"drvt", [](BaseProductSpecific* p) { return dynamic_cast<DRVProductSpecific*>(p) != nullptr; }},
        {"drvb", [](BaseProductSpecific* p) { return dynamic_cast<DRVProductSpecific*>(p) != nullptr; }},
        {"drv_migpatch",
         [](BaseProductSpecific* p) { return dynamic_cast<DRVProductSpecific*>(p) != nullptr; }},
        {"drv_lp", [](BaseProductSpecific* p) { return dynamic_cast<DRVLPProductSpecific*>(p) != nullptr; }},
        {"drv_patch", [](BaseProductSpecific* p) { return dynamic_cast<DRVPatcherSpecific*>(p) != nullptr; }},
    };
    for (const auto& c : cases) {
        std::unique_ptr<BaseProductSpecific> made = CreateProductSpecifics(c.code);
        EXPECT_TRUE(c.is(made.get())) << c.code;
    }
    // The patcher has a class of its own, made elsewhere, so this factory has to decline its kind
    // just as it declines a foreign product.
    EXPECT_EQ(MakeDRVProductSpecifics(kProductKindDRVPatcher), nullptr);
    EXPECT_EQ(MakeDRVProductSpecifics(kProductKindTX2), nullptr);
    // The registered factory is global; resetting it keeps it from reaching later tests.
    SetProductSpecificsFactory({});
}

TEST_F(DRVProductTest, TheDiscTemplatesResolveThroughTheNamedVolumes) {
    // Fifteen stand-in discs, each holding the tomes its templates name.
    class Discs : public VolumeSource {
    public:
        // The object installs itself as the global volume source and its destructor takes it out
        // again, so the pointer does not outlive this test even if an assertion ends it early.
        Discs() { SetVolumeSource(this); }
        ~Discs() override { SetVolumeSource(nullptr); }
        std::vector<EjectableVolume> ListEjectableVolumes() override { return volumes; }
        bool IsOnEjectableVolume(const std::string&) override { return true; }
        std::vector<EjectableVolume> volumes;
    } discs;
    TempDir mounts;
    // The numbers run from 1 as on the discs, and each volume's name has to match the one the game
    // lists exactly.
    for (int n = 1; n <= 15; ++n) {
        const std::string name = "Dravoth Realms Disc " + std::to_string(n);
        const std::string root = mounts.File(std::to_string(n));
        Touch(root, {"Installer Tome " + std::to_string(n) + ".pkv"});
        if (n == 1) Touch(root, {"Installer Tome.pkv"});
        discs.volumes.push_back({name, root + "/"});
    }
    // A volume of another name that holds a tome is not a disc of the game.
    Touch(mounts.File("other"), {"Installer Tome 3.pkv"});
    // Placed at the front on purpose: a lookup by position instead of by name would give {CD0}
    // this folder and shift all the others.
    discs.volumes.insert(discs.volumes.begin(), {"Other Disc", mounts.File("other") + "/"});

    DRVProductSpecific game;
    InstallerTomeSymbolTable symbols;
    SetDiscArchiveSymbols(game, symbols);
    // Symbol k has to lead to disc k + 1, so {CD0} resolves to the folder of disc 1.
    for (int k = 0; k < 15; ++k) {
        const std::string root = InstallerUtil::ToInstallerPath(mounts.File(std::to_string(k + 1)) + "/");
        EXPECT_EQ(symbols.Expand("{CD" + std::to_string(k) + "}"), root) << k;
    }
    EXPECT_EQ(symbols.Expand("{CD1}Installer Tome 2.pkv"),
              InstallerUtil::ToInstallerPath(mounts.File("2") + "/Installer Tome 2.pkv"));

    // A disc that is not mounted, or lacks its tome, leaves its templates unresolved ("?").
    discs.volumes.pop_back();
    // Disc 15 is now gone and disc 14 has lost its tome, so {CD14} and {CD13} fail for different
    // reasons while {CD12} still resolves to disc 13.
    std::filesystem::remove(mounts.File("14/Installer Tome 14.pkv"));
    // A fresh table is needed, since the first one still holds the folders resolved with all discs
    // present.
    InstallerTomeSymbolTable fewer;
    SetDiscArchiveSymbols(game, fewer);
    // Only the symbol turns into "?"; the text after it is kept.
    EXPECT_EQ(fewer.Expand("{CD14}Installer Tome 15.pkv"), "?Installer Tome 15.pkv");
    EXPECT_EQ(fewer.Expand("{CD13}"), "?");
    EXPECT_EQ(fewer.Expand("{CD12}"), InstallerUtil::ToInstallerPath(mounts.File("13") + "/"));
    // The language pack's archives name no disc.
    InstallerTomeSymbolTable none;
    SetDiscArchiveSymbols(DRVLPProductSpecific(), none);
    EXPECT_EQ(none.Expand("{CD0}"), "?");
}

TEST_F(DRVProductTest, AFifthGenerationGameWithItsBoxLevelStopsAfterTheBoxLevels) {
    Existing("5.0.1.100");
    // Enough for the first expansion with enUS speech and low resolution classic cinematics. The
    // files exist from the start, so their flags staying clear in the first pass shows that the
    // rules stopped before looking at them.
    Touch(game_.Path(),
          {"Data\\expansion.PKV", "Data\\enUS\\locale-enUS.PKV", "Data\\enUS\\expansion-speech-enUS.PKV",
           "Data\\enUS\\Interface\\Cinematics\\Logo_800.avi",
           "Data\\enUS\\Interface\\Cinematics\\DRV_Intro_800.avi"});
    GetSymbols().Set("ProductCode", "CDM");
    GetInstallerProductData().Set("ProductLocaleCode", "enUS");
    DRVProductSpecific().SetInstallConditions();
    for (const char* name : {"Classic-Installed", "Expansion1-Installed", "HigherOrEqualBoxLevel-Installed",
                             "5x-Installed", "CreateDesktopShortcut"})
        EXPECT_TRUE(IsSet(name)) << name;
    // "DRV" and the locale conditions are among these, so the common tail of the rules must have
    // been skipped as well.
    for (const std::string& name : LaterConditions()) EXPECT_FALSE(IsSet(name)) << name;
    EXPECT_FALSE(IsSet("Expansion2-Installed"));

    // Without the box level the fifth generation gets the slim install.
    GetConditions().ClearAll();
    // Same files, different product code: the box level is no longer met, the early exit is not
    // taken, and the locale and cinematics are recorded this time.
    GetSymbols().Set("ProductCode", "RMW");
    DRVProductSpecific().SetInstallConditions();
    EXPECT_TRUE(IsSet("SlimInstall"));
    EXPECT_FALSE(IsSet("HigherOrEqualBoxLevel-Installed"));
    EXPECT_TRUE(IsSet("has-enUS"));
    EXPECT_TRUE(IsSet("LowResClassicMoviesInstalled"));
}

TEST_F(DRVProductTest, ALaterGenerationIsTooNewForTheInstaller) {
    MakeGame(game_.Path(), "6.0.0.0");
    // Only the registry knows this game. Both calls below depend on that: the first finds the
    // folder through it, and Execute reads the version for its message from it.
    RecordGame(game_.Path());
    GetSymbols().Set("ProductCode", "DRV");
    DRVProductSpecific game;
    // Has to come before Execute, which refuses the game on the strength of the condition set
    // here.
    game.SetInstallConditions();
    EXPECT_TRUE(IsSet("DRVTooNew"));
    for (const char* name : {"SlimInstall", "UpgradeInstall", "CleanInstall", "Install-Classic"})
        EXPECT_FALSE(IsSet(name)) << name;
    const InstallerStatus status = game.Execute(nullptr);
    EXPECT_EQ(status.Severity(), kSeverityError);
    EXPECT_EQ(status.Code(), kCodeNone);
    // The key comes back unchanged, which lets the test see both versions in it.
    EXPECT_EQ(status.Message(), "{Dravoth Realms.appExpectedVersion5.0.0.0OrOlderButYouHave6.0.0.0}");

    // Without the registry key the check goes on to the package's own requirements.
    GetInstallerProductData().RemoveWorking("BaseInstallRegistryKey");
    // DRVTooNew is still set at this point; what lets Execute pass is that there is no key left to
    // read a folder from.
    EXPECT_EQ(game.Execute(nullptr).Severity(), kSeverityOk);
}

TEST_F(DRVProductTest, TheTargetVersionRefusesAnInstalledBuildNotOlder) {
    MakeGame(game_.Path(), "3.3.0.900");
    RecordGame(game_.Path());
    GetInstallerProductData().Set("3xxTo33xSoundMigration", "1");
    const struct {
        const char* target;
        const char* expected;
        bool migrate;
    } cases[] = {
        {"3.3.5.901", "", true},
        {"3.3.5.900", "{Dravoth Realms.appExpectedVersion3.3.5.900OrOlderButYouHave3.3.0.900}", false},
        {"2.4.3.9000", "{Dravoth Realms.appExpectedVersion2.4.3.9000OrOlderButYouHave3.3.0.900}", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        // Without this, the condition set by the first row would still be there in the rows that
        // expect it unset.
        GetConditions().ClearAll();
        GetInstallerProductData().Set("TargetVersion", c.target);
        const InstallerStatus status = DRVProductSpecific().Execute(nullptr);
        // An empty message stands for a passed check.
        EXPECT_EQ(status.Message(), c.expected);
        EXPECT_EQ(IsSet("MigrateSoundData"), c.migrate);
    }
    // No game recorded: an unread version passes the target check and counts as 0.0.0.0.
    GetInstallerProductData().RemoveWorking("BaseInstallRegistryKey");
    // Set beforehand so that the test proves Execute switches it off, not merely that it leaves it
    // alone.
    Set("MigrateSoundData");
    EXPECT_EQ(DRVProductSpecific().Execute(nullptr).Severity(), kSeverityOk);
    EXPECT_FALSE(IsSet("MigrateSoundData"));
}

TEST_F(DRVProductTest, AFreshInstallClearsWhatAnEarlierInstallationLeft) {
    // Leftovers of an imagined earlier pass. No folder is recorded, so the rules take the clean
    // path and have to clear these themselves.
    for (const char* locale : kGameLocales) Set(std::string("has-") + locale);
    for (const char* name :
         {"ClassicMoviesInstalled", "DRVWrongLocale", "CleanUpExistingInstall", "UpgradeInstall"})
        Set(name);
    GetSymbols().Set("ProductCode", "DRV");
    GetInstallerProductData().Set("ProductLocaleCode", "enUS");
    DRVProductSpecific().SetInstallConditions();
    for (const char* name : {"CleanInstall", "Find-Install", "Install-Classic", "Install-Expansion1",
                             "Primary-Install-enUS", "Install-enUS", "DRV", "CreateDesktopShortcut"})
        EXPECT_TRUE(IsSet(name)) << name;
    for (const char* locale : kGameLocales) EXPECT_FALSE(IsSet(std::string("has-") + locale)) << locale;
    // The levels above the first expansion stay unset for the product code "DRV", and with no
    // install folder there is no uninstall record to update.
    for (const char* name :
         {"ClassicMoviesInstalled", "DRVWrongLocale", "CleanUpExistingInstall", "UpgradeInstall",
          "Install-Expansion2", "Install-Expansion3", "Install-Expansion4", "UpdateUninstall"})
        EXPECT_FALSE(IsSet(name)) << name;
}

TEST_F(DRVProductTest, InstallingAgainTakesTheFreshPathOverAnExistingGame) {
    Existing("3.3.5.900");
    Set("InstallAgainButtonClicked");
    // The button has to clear this condition, so it starts out set.
    Set("UpdateUninstall");
    DRVProductSpecific().SetInstallConditions();
    EXPECT_TRUE(IsSet("CleanInstall"));
    EXPECT_FALSE(IsSet("Find-Install"));
    EXPECT_FALSE(IsSet("UpdateUninstall"));
    // The recorded game is not examined at all on this path, not even for the level that is
    // otherwise taken as given.
    EXPECT_FALSE(IsSet("Classic-Installed"));
}

TEST_F(DRVProductTest, AnUpgradeRecordsTheInstalledLocalesAndCinematics) {
    Existing("3.3.5.900");
    const std::string movies = "Data\\enUS\\Interface\\Cinematics\\";
    // There is deliberately no locale archive for enUS, though its cinematics exist: the primary
    // locale is used for the cinematics, while the locale symbol has to move on to deDE.
    Touch(game_.Path(),
          {"Data\\expansion.PKV", "Data\\deDE\\locale-deDE.PKV", "Data\\deDE\\expansion-speech-deDE.PKV",
           "Data\\frFR\\locale-frFR.PKV", movies + "DRV_Intro_VQ_800.avi", movies + "DRV_Intro_VQ_1024.avi"});
    GetSymbols().Set("ProductCode", "CDX");
    GetInstallerProductData().Set("ProductLocaleCode", "enUS/deDE/frFR");
    // enGB is neither installed nor in the product's list, so "Install-enGB" below can come only
    // from here.
    GetInstallerState().installLocales = {"enGB", "frFR"};
    DRVProductSpecific().SetInstallConditions();
    for (const char* name :
         {"UpgradeInstall", "Classic-Installed", "Expansion1-Installed", "has-deDE", "Install-deDE",
          "Install-enGB", "Install-frFR", "Primary-Install-enUS", "Expansion1MoviesInstalled",
          "LowResExpansion1MoviesInstalled", "CDX", "CDM", "Install-Expansion1"})
        EXPECT_TRUE(IsSet(name)) << name;
    // frFR lacks the first expansion's speech; the second expansion's levels are not wanted.
    for (const char* name :
         {"has-frFR", "CleanInstall", "Find-Install", "Install-Expansion2", "5x-Installed"})
        EXPECT_FALSE(IsSet(name)) << name;
    // The first listed locale that is installed.
    EXPECT_EQ(GetSymbols().Expand("{ProductLocaleCode}"), "deDE");
}

TEST_F(DRVProductTest, TheProductCodeAndTheUsersShortcutChoice) {
    // "CDX" brings "CDM" with it, "CDM" does not bring "CDX", and an unrelated code brings
    // neither.
    const struct {
        const char* code;
        std::vector<const char*> set;
        std::vector<const char*> unset;
    } cases[] = {
        {"CDX", {"CDX", "CDM"}, {}},
        {"CDM", {"CDM"}, {"CDX"}},
        {"RMW", {"RMW"}, {"CDM"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        GetConditions().ClearAll();
        GetSymbols().Set("ProductCode", c.code);
        DRVProductSpecific().SetInstallConditions();
        for (const char* name : c.set) EXPECT_TRUE(IsSet(name)) << name;
        for (const char* name : c.unset) EXPECT_FALSE(IsSet(name)) << name;
    }
    // A shortcut the user turned off stays off.
    GetConditions().ClearAll();
    // Marks the choice as made while the shortcut condition itself stays clear, which is how a
    // shortcut turned off looks to the rules.
    Set("CreateDesktopShortcutHasChanged");
    DRVProductSpecific().SetInstallConditions();
    EXPECT_FALSE(IsSet("CreateDesktopShortcut"));
}

TEST_F(DRVProductTest, TheLanguagePackChecksTheRecordedGame) {
    GetInstallerProductData().Set("ProductLocaleCode", "deDE");
    DRVLPProductSpecific pack;
    InstallerStatus status = pack.Execute(nullptr);
    EXPECT_EQ(status.Message(), "The game is not installed.");
    EXPECT_EQ(status.Code(), kCodeNone);
    EXPECT_EQ(status.Severity(), kSeverityError);

    RecordGame(game_.Path());
    // A recorded game without the deDE archive is just what a language pack needs, so this check
    // passes.
    EXPECT_EQ(pack.Execute(nullptr).Severity(), kSeverityOk);
    // The pack's own archive is the only thing added, so the refusal that follows can be put down
    // to it alone.
    Touch(game_.Path(), {"Data\\deDE\\locale-deDE.PKV"});
    status = pack.Execute(nullptr);
    EXPECT_EQ(status.Message(), "This language is installed already.");
    EXPECT_EQ(status.Severity(), kSeverityError);
}

TEST_F(DRVProductTest, TheLanguagePackFindsTheExistingLocale) {
    const std::string movies = "Data\\enGB\\Interface\\Cinematics\\";
    // The second expansion's archive is there without the first's, which shows that the levels are
    // probed separately. Of the two locales, enGB comes before frFR in the pack's search order.
    Touch(game_.Path(), {"Data\\rimeward.PKV", "Data\\enGB\\locale-enGB.PKV", "Data\\frFR\\locale-frFR.PKV",
                         movies + "DRV_Intro_JX_1280.avi", movies + "DRV_Gloomgate_1280.avi"});
    RecordGame(game_.Path());
    GetInstallerProductData().Set("ProductLocaleCode", "deDE");
    // The pack accepts deDE only, so the enGB it finds has to count as wrong.
    GetInstallerState().allowedNames = {"deDE"};
    DRVLPProductSpecific().SetInstallConditions();
    for (const char* name :
         {"Classic-Installed", "Expansion2-Installed", "Install-deDE", "Install-Expansion2", "has-enGB",
          "DRVWrongLocale", "1280ResRimewardMoviesInstalled"})
        EXPECT_TRUE(IsSet(name)) << name;
    // The 1280 cinematics set their own flag and not the general one. "Install-Expansion3" is
    // withdrawn because the installed game ends at the second expansion.
    for (const char* name :
         {"Expansion1-Installed", "Install-Expansion3", "has-frFR", "RimewardMoviesInstalled"})
        EXPECT_FALSE(IsSet(name)) << name;
    EXPECT_EQ(GetSymbols().Expand("{ExistingLocaleCode}"), "enGB");

    // A locale the pack accepts is not wrong.
    GetConditions().ClearAll();
    GetInstallerState().allowedNames = {"deDE", "enGB"};
    DRVLPProductSpecific().SetInstallConditions();
    EXPECT_FALSE(IsSet("DRVWrongLocale"));
}

TEST_F(DRVProductTest, StoreInstallPathRecordsTheFolderAndTheLauncher) {
    DRVProductSpecific game;
    // The folder does not exist, so the first value cannot be stored, and the rules must return
    // before anything is flushed.
    EXPECT_FALSE(game.StoreInstallPath(game_.Path() + "/missing/"));
    EXPECT_TRUE(NothingWritten());

    drv_test::MakeFolders(game_.Path(), {DRV::kLauncherName});
    // The slash matters: the launcher's name is appended directly to the path.
    ASSERT_TRUE(DRVLPProductSpecific().StoreInstallPath(game_.Path() + "/"));
    EXPECT_FALSE(NothingWritten()) << "flushed";
    char stored[1024] = {};
    ASSERT_TRUE(Vexmoor::Registry::GetAliasPath(DRV::kRegistryKey, "InstallPath", 4, stored, sizeof stored));
    // Compares the files the two paths lead to, not their text, so another spelling of the same
    // folder still passes.
    EXPECT_TRUE(std::filesystem::equivalent(stored, game_.Path())) << stored;
    ASSERT_TRUE(Vexmoor::Registry::GetAliasPath(DRV::kRegistryKey, "GamePath", 4, stored, sizeof stored));
    EXPECT_TRUE(std::filesystem::equivalent(stored, game_.Path() + "/" + DRV::kLauncherName)) << stored;
}
