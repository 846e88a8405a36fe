#include "Agent/ProductSpecific/TX2ProductSpecific.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Agent/AgentInstaller/Source/Base/InstallerState.h"
#include "Agent/AgentInstaller/Source/Base/InstallerTestSupport.h"
#include "Agent/AgentInstaller/Source/Base/LocalizationTable.h"
#include "Agent/AgentInstaller/Source/Base/SymbolTable.h"
#include "Agent/AgentInstaller/Source/Script/Conditions.h"
#include "Agent/ProductSpecific/MainGameProductSpecifics.h"
#include "Agent/ProductSpecific/ProductSpecificsFactory.h"
#include "Agent/ProductSpecific/TX2LPProductSpecific.h"
#include "Packages/Version/ComponentRegistry.h"
#include "System/Prefs/Registry.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kFlags = 4;
// The flags under which the version components look the game's folder up.
constexpr uint32_t kComponentFlags = Vexmoor::Registry::RootLocalMachine;

void MakeDataFile(const std::string& root, const std::string& relative) {
    fs::create_directories(fs::path(root + "/" + relative).parent_path());
    installer_test::WriteFile(root + "/" + relative, "data");
}

// A game bundle of the given version in the build folder "Versions/Base<build>".
void MakeBuild(const std::string& root, int build, const char* version) {
    const std::string contents = root + "/Versions/Base" + std::to_string(build) + "/TX2.app/Contents";
    fs::create_directories(contents);
    std::ofstream(contents + "/Info.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
        << "<key>VexmoorFileVersion</key><string>" << version << "</string>\n</dict>\n</plist>\n";
}

// The registry's files, the installer's tables, conditions and state, all fresh for one test and
// put back after it.
class TX2Fixture : public ::testing::Test {
protected:
    void SetUp() override {
        Vexmoor::Registry::SetFolders(prefs_.Path(), shared_.Path());
        Clean();
    }
    void TearDown() override {
        Clean();
        Vexmoor::Registry::DeleteKey(TX2::kRegistryKey, kFlags);
        Vexmoor::Registry::DeleteKey(TX2::kRegistryKey, kComponentFlags);
        Vexmoor::Registry::DeleteKey("Other Key", kFlags);
        Vexmoor::Registry::Flush();
        Vexmoor::Registry::SetFolders("", "");
    }
    static void Clean() {
        GetConditions().ClearAll();
        GetSymbols().Clear();
        GetInstallerProductDefs().Clear();
        GetInstallerProductData().Clear();
        GetInstallerLocalization().Clear();
        GetInstallerState().installLocales.clear();
        GetInstallerState().installFolder.clear();
        Version::ComponentRegistry::Destroy();
    }
    bool NothingWritten() const { return fs::is_empty(prefs_.Path()) && fs::is_empty(shared_.Path()); }
    static bool IsSet(const char* name) { return GetConditions().IsSet(name); }

    installer_test::TempDir prefs_;
    installer_test::TempDir shared_;
};

}  // namespace

TEST_F(TX2Fixture, NamesItsBundlesArchivesAndTags) {
    TX2ProductSpecific game;
    TX2LPProductSpecific pack;
    EXPECT_EQ(game.GetApplicationName(), "Tharvex II.app");
    EXPECT_EQ(pack.GetApplicationName(), "TX2.app");
    EXPECT_EQ(game.GetProductTag(), "T2");
    EXPECT_EQ(pack.GetProductTag(), "T2");
    EXPECT_TRUE(game.QueryProductFlag());
    EXPECT_TRUE(pack.QueryProductFlag());
    const char* const expected[] = {
        "{BootstrapEXE}",
        "{Bundle}Internal.pkv",
        "{BootstrapPath}Internal.pkv",
        "{BootstrapPath}Installer UI.pkv",
        "{BootstrapPath}Installer UI 1.pkv",
        "{BootstrapPath}Installer Tome.pkv",
        "{BootstrapPath}Installer Tome 1.pkv",
    };
    ASSERT_EQ(game.GetInstallerArchives().size(), std::size(expected));
    ASSERT_EQ(pack.GetInstallerArchives().size(), std::size(expected) - 1);
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(game.GetInstallerArchives()[i].path, expected[i]);
        EXPECT_EQ(game.GetInstallerArchives()[i].openFlags, 0);
        if (i + 1 < std::size(expected)) {
            EXPECT_EQ(pack.GetInstallerArchives()[i].path, expected[i]);
        }
    }
    // The language pack leaves its datasets alone.
    GetConditions().ClearAll();
    EXPECT_TRUE(pack.IsComponentIncluded({"Ostrane", "Kyvel"}));
    EXPECT_FALSE(game.IsComponentIncluded({"Ostrane", "Kyvel"}));
    EXPECT_EQ(game.GetGameDataLayout()->productIndex(), TX2::kGameKind);
}

TEST_F(TX2Fixture, TheProductCodesMakeTheirRules) {
    RegisterProductSpecifics();
    for (const char* code : {"t2", "t2t", "t2b", "T2"}) {
        SCOPED_TRACE(code);
        EXPECT_NE(dynamic_cast<TX2ProductSpecific*>(CreateProductSpecifics(code).get()), nullptr);
    }
    EXPECT_NE(dynamic_cast<TX2LPProductSpecific*>(CreateProductSpecifics("tx2_lp").get()), nullptr);
    for (ProductKind kind : {kProductKindDRV, kProductKindM3, kProductKindTX2Patcher, kProductKindDRVLP})
        EXPECT_EQ(MakeMainGameProductSpecifics(kind), nullptr) << kind;
    SetProductSpecificsFactory({});
}

TEST_F(TX2Fixture, ConflictResolutionTwoBecomesThreeOutsideBundlesAndSupport) {
    struct Case {
        int32_t resolution;
        const char* path;
        int32_t expected;
    };
    const Case cases[] = {
        {2, "Mods\\Core.TX2Mod\\Base.TX2Data", 3},
        {2, "Support\\patch-deDE.txt", 2},
        {2, "Versions\\Base100\\TX2.app\\Contents\\Info.plist", 2},
        // Case as written: other spellings are ordinary paths.
        {2, "support\\readme.txt", 3},
        {2, "TX2.APP\\x", 3},
        {1, "Mods\\x", 1},
        {1, "Support\\x", 1},
        {3, "Mods\\x", 3},
        {0, "", 0},
    };
    TX2ProductSpecific game;
    TX2LPProductSpecific pack;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(game.AdjustConflictResolution(c.resolution, c.path), c.expected);
        EXPECT_EQ(pack.AdjustConflictResolution(c.resolution, c.path), c.resolution);
    }
}

TEST_F(TX2Fixture, ConditionsComeFromTheOriginalInstallPathWithoutARegistryValue) {
    installer_test::TempDir game;
    MakeDataFile(game.Path(), "Mods/Kyvel.TX2Mod/Base.TX2Data");
    MakeDataFile(game.Path(), "Campaigns/Kyvel.TX2Campaign/Base.TX2Data");
    MakeDataFile(game.Path(), "Mods/Core.TX2Mod/Base.TX2Data");
    GetSymbols().Set("OriginalInstallPath", (game.Path() + "/").c_str());
    GetInstallerProductDefs().Set("ProductTypeCode", "KYV");
    GetInstallerProductData().Set("ProductLocaleCode", "enUS");

    TX2ProductSpecific().SetInstallConditions();
    EXPECT_TRUE(IsSet("Installed"));
    EXPECT_TRUE(IsSet("Multi-Installed"));
    EXPECT_TRUE(IsSet("Install-Ostrane"));
    EXPECT_FALSE(IsSet("Install-Kyvel"));
    EXPECT_TRUE(IsSet("Install-Quor"));
    EXPECT_FALSE(IsSet("SlimInstall"));
    EXPECT_TRUE(IsSet("UpgradeInstall"));
    EXPECT_FALSE(IsSet("CleanInstall"));
    EXPECT_TRUE(IsSet("Install-enUS"));

    // Another box level's code over the same folder is not installed.
    GetInstallerProductDefs().Set("ProductTypeCode", "QNR");
    TX2ProductSpecific().SetInstallConditions();
    EXPECT_FALSE(IsSet("Installed"));
}

TEST_F(TX2Fixture, TheRecordedFolderWinsAndTheKeyMayBeNamed) {
    installer_test::TempDir recorded;
    installer_test::TempDir named;
    installer_test::TempDir symbol;
    MakeDataFile(recorded.Path(), "Mods/Core.TX2Mod/Base.TX2Data");
    MakeDataFile(named.Path(), "Mods/Quor.TX2Mod/Base.TX2Data");
    MakeDataFile(named.Path(), "Campaigns/Quor.TX2Campaign/Base.TX2Data");
    MakeDataFile(symbol.Path(), "Mods/Kyvel.TX2Mod/Base.TX2Data");
    MakeDataFile(symbol.Path(), "Campaigns/Kyvel.TX2Campaign/Base.TX2Data");
    GetSymbols().Set("OriginalInstallPath", (symbol.Path() + "/").c_str());
    ASSERT_TRUE(Vexmoor::Registry::SetAliasPath(TX2::kRegistryKey, TX2::kInstallPathValue, kFlags,
                                                (recorded.Path() + "/").c_str()));
    ASSERT_TRUE(Vexmoor::Registry::SetAliasPath("Other Key", "Where", kFlags, (named.Path() + "/").c_str()));

    TX2ProductSpecific().SetInstallConditions();
    EXPECT_TRUE(IsSet("UpgradeInstall"));  // the recorded folder, not the symbol's
    EXPECT_TRUE(IsSet("Install-Kyvel"));
    EXPECT_TRUE(IsSet("Install-Quor"));

    // The product data names the key; the product definitions come before it.
    GetInstallerProductData().Set("OriginalInstallPathRegistryKey", "Nothing Here/Value");
    GetConditions().ClearAll();
    TX2ProductSpecific().SetInstallConditions();
    EXPECT_FALSE(IsSet("Install-Kyvel"));  // nothing recorded there: the symbol's folder
    GetInstallerProductDefs().Set("OriginalInstallPathRegistryKey", "Other Key/Where");
    GetConditions().ClearAll();
    TX2ProductSpecific().SetInstallConditions();
    EXPECT_FALSE(IsSet("Install-Quor"));
    EXPECT_TRUE(IsSet("Install-Kyvel"));
    EXPECT_FALSE(IsSet("UpgradeInstall"));
    EXPECT_TRUE(IsSet("CleanInstall"));
}

TEST_F(TX2Fixture, LocaleConditionsFromTheStoredListOrTheProductLocale) {
    GetInstallerProductData().Set("ProductLocaleCode", "enUS");
    GetInstallerState().installLocales = {"deDE", "frFR"};
    TX2ProductSpecific game;
    game.SetInstallConditions();
    EXPECT_TRUE(IsSet("Install-deDE"));
    EXPECT_TRUE(IsSet("Install-frFR"));
    EXPECT_FALSE(IsSet("Install-enUS"));

    // No locale condition is ever taken away.
    GetInstallerState().installLocales.clear();
    game.SetInstallConditions();
    EXPECT_TRUE(IsSet("Install-enUS"));
    EXPECT_TRUE(IsSet("Install-deDE"));
}

TEST_F(TX2Fixture, TheInstallPathIsStoredAsAnAliasAndWrittenBack) {
    installer_test::TempDir game;
    TX2ProductSpecific product;
    Vexmoor::Registry::SetString(TX2::kRegistryKey, "Pending", kFlags, "not yet written");
    EXPECT_FALSE(product.StoreInstallPath(game.Path() + "/missing/"));
    EXPECT_TRUE(NothingWritten());

    ASSERT_TRUE(TX2LPProductSpecific().StoreInstallPath(game.Path() + "/"));
    EXPECT_FALSE(NothingWritten());
    char stored[1024] = {};
    ASSERT_TRUE(
        Vexmoor::Registry::GetAliasPath(TX2::kRegistryKey, "InstallPath", kFlags, stored, sizeof stored));
    EXPECT_TRUE(fs::equivalent(stored, game.Path())) << stored;
}

TEST_F(TX2Fixture, LanguagePackChecksTheNewestInstalledBuild) {
    installer_test::TempDir game;
    const std::string folder = game.Path() + "/";
    GetInstallerLocalization().Set("LanguagePackVersionError", "This pack needs version 1, not %s.");
    GetInstallerState().installFolder = "untouched";
    TX2LPProductSpecific pack;

    // No "GamePath": success, no test, no install folder.
    ASSERT_TRUE(Vexmoor::Registry::SetAliasPath(TX2::kRegistryKey, "InstallPath", kFlags, folder.c_str()));
    ASSERT_TRUE(
        Vexmoor::Registry::SetAliasPath(TX2::kRegistryKey, "InstallPath", kComponentFlags, folder.c_str()));
    MakeBuild(game.Path(), 100, "2.0.1.0");
    EXPECT_FALSE(pack.Execute(nullptr).IsFailure());
    EXPECT_EQ(GetInstallerState().installFolder, "untouched");

    ASSERT_TRUE(Vexmoor::Registry::SetAliasPath(TX2::kRegistryKey, "GamePath", kFlags, folder.c_str()));
    InstallerStatus status = pack.Execute(nullptr);
    EXPECT_EQ(status.Severity(), 3);
    EXPECT_EQ(status.Code(), 100);
    EXPECT_EQ(status.Message(), "This pack needs version 1, not 2.0.1.0.");
    EXPECT_NE(GetInstallerState().installFolder, "untouched");

    // Only the newest build counts.
    MakeBuild(game.Path(), 101, "1.9.0.7");
    EXPECT_FALSE(pack.Execute(nullptr).IsFailure());
    MakeBuild(game.Path(), 102, "3.0.0.6080");
    EXPECT_EQ(pack.Execute(nullptr).Message(), "This pack needs version 1, not 3.0.0.6080.");
    // A newest build whose version cannot be read is passed.
    fs::create_directories(game.Path() + "/Versions/Base103/TX2.app");
    EXPECT_FALSE(pack.Execute(nullptr).IsFailure());

    // The product data may name the key; there is no game folder under it.
    GetInstallerProductData().Set("BaseInstallPathRegistryKey", "Other Key");
    EXPECT_FALSE(pack.Execute(nullptr).IsFailure());
}

TEST_F(TX2Fixture, LanguagePackConditions) {
    installer_test::TempDir game;
    GetInstallerProductData().Set("ProductLocaleCode", "frFR");
    TX2LPProductSpecific pack;
    pack.SetInstallConditions();
    EXPECT_FALSE(IsSet("Installed"));
    EXPECT_TRUE(IsSet("Install-Ostrane"));
    EXPECT_TRUE(IsSet("Install-frFR"));

    ASSERT_TRUE(
        Vexmoor::Registry::SetAliasPath(TX2::kRegistryKey, "GamePath", kFlags, (game.Path() + "/").c_str()));
    pack.SetInstallConditions();
    EXPECT_TRUE(IsSet("Installed"));
}

TEST_F(TX2Fixture, LanguagePackHasConditionsFromTheFoundLocaleComponents) {
    installer_test::TempDir game;
    // A data folder opens as an archive too: each holds the component description of its locale.
    for (const char* locale : {"deDE", "frFR", "xxXX"}) {
        const std::string data = game.Path() + "/Mods/Core.TX2Mod/" + locale + ".TX2Data";
        fs::create_directories(data);
        installer_test::WriteFile(data + "/VexmoorComponent.xml",
                                  std::string("<r><component><product>T2</product><name>") + locale +
                                      "</name><version>1.0.0.1</version></component></r>");
    }
    ASSERT_TRUE(Vexmoor::Registry::SetAliasPath(TX2::kRegistryKey, "InstallPath", kComponentFlags,
                                                (game.Path() + "/").c_str()));
    GetInstallerProductData().Set("ProductLocaleCode", "deDE");
    TX2LPProductSpecific().SetInstallConditions();
    EXPECT_TRUE(IsSet("Has_deDE"));
    EXPECT_TRUE(IsSet("Has_frFR"));
    EXPECT_FALSE(IsSet("Has_enUS"));
    EXPECT_FALSE(IsSet("Has_xxXX"));  // not a locale of the game's components
}

TEST_F(TX2Fixture, NothingRecordedLooksAtTheTopOfTheDisk) {
    GetInstallerProductDefs().Set("ProductTypeCode", "T2");
    TX2ProductSpecific().SetInstallConditions();
    // No game data at the top of this machine's disk: the conditions of an empty install.
    ASSERT_FALSE(fs::exists("/Mods/Core.TX2Mod/Base.TX2Data"));
    EXPECT_FALSE(IsSet("Installed"));
    EXPECT_FALSE(IsSet("UpgradeInstall"));
    EXPECT_TRUE(IsSet("Install-Kyvel"));
    EXPECT_TRUE(IsSet("Install-Quor"));
    EXPECT_TRUE(IsSet("CleanInstall"));
}
