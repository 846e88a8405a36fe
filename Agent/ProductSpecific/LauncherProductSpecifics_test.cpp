#include "Agent/ProductSpecific/LauncherProductSpecifics.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "Agent/AgentInstaller/Source/Base/InstallerTestSupport.h"
#include "Agent/AgentInstaller/Source/Script/Conditions.h"
#include "Agent/ProductSpecific/ProductSpecificsFactory.h"
#include "Packages/Version/ComponentRegistry.h"
#include "Packages/Version/ProductTables.h"
#include "Packages/Version/testdata/VersionTestSupport.h"
#include "System/Prefs/Registry.h"

namespace {

namespace fs = std::filesystem;

TEST(LauncherProductSpecificsTest, TheCodesOfTheLauncherKindMakeItsRules) {
    for (const char* code : {"clnt", "CLTT", "orvb", "lnv"}) {
        std::unique_ptr<BaseProductSpecific> rules = CreateProductSpecifics(code);
        EXPECT_EQ(rules, nullptr) << "no factory yet: " << code;
    }
    RegisterProductSpecifics();
    const struct {
        const char* code;
        const char* application;  // null: none
    } cases[] = {{"clnt", "OrvalisClient.app"},
                 {"lnvt", "OrvalisClient.app"},
                 {"m3", "Morrik III.app"},
                 {"t2", "Tharvex II.app"},
                 {"tq", nullptr},
                 {"simple_patch", ""}};
    for (const auto& c : cases) {
        std::unique_ptr<BaseProductSpecific> rules = CreateProductSpecifics(c.code);
        ASSERT_EQ(rules != nullptr, c.application != nullptr) << c.code;
        if (rules) {
            EXPECT_EQ(rules->GetApplicationName(), c.application) << c.code;
        }
    }
    SetProductSpecificsFactory({});
}

TEST(LauncherProductSpecificsTest, BothProductsKeepNothingAndStreamNothing) {
    installer_test::TempDir prefs;
    installer_test::TempDir shared;
    Vexmoor::Registry::SetFolders(prefs.Path(), shared.Path());
    KestrinProductSpecific launcher;
    LunvaleProductSpecific lunvale;
    const struct {
        BaseProductSpecific* rules;
        const char* application;
        const char* tag;
    } cases[] = {{&launcher, "OrvalisClient.app", "clnt"}, {&lunvale, "lunvale.app", "lunv"}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.rules->GetApplicationName(), c.application);
        EXPECT_EQ(c.rules->GetProductTag(), c.tag);
        EXPECT_FALSE(c.rules->UsesStreamingInstallerData());
        EXPECT_FALSE(c.rules->IsStreamingInstall());
        ASSERT_EQ(c.rules->GetInstallerArchives().size(), 9u);
        EXPECT_EQ(c.rules->GetInstallerArchives()[5].path, "{BootstrapPath}Installer Tome.pkv");
        EXPECT_TRUE(c.rules->StoreInstallPath("/Applications/Launcher/"));
        Vexmoor::Registry::Flush();
        EXPECT_TRUE(fs::is_empty(prefs.Path()) && fs::is_empty(shared.Path())) << c.tag;

        Conditions& conditions = GetConditions();
        conditions.ClearAll();
        conditions.SetSystem("Installed", true);
        c.rules->SetInstallConditions();
        EXPECT_TRUE(conditions.IsSet("CleanInstall"));
        EXPECT_TRUE(conditions.IsSet("Installed"));
        EXPECT_FALSE(conditions.IsSet("UpgradeInstall"));
        conditions.ClearAll();
    }
    Vexmoor::Registry::SetFolders("", "");
}

TEST(LauncherProductSpecificsTest, TheLauncherLayoutHoldsTheLauncherBlueprints) {
    Version::SetBuild(Version::Build::Agent);
    Version::ComponentRegistry::Destroy();
    {
        KestrinProductSpecific launcher;
        Version::ComponentRegistry* layout = launcher.GetGameDataLayout();
        ASSERT_NE(layout, nullptr);
        EXPECT_EQ(layout->productIndex(), 5);
        EXPECT_EQ(layout->GetProgramCode(), "CLNT");
        EXPECT_FALSE(layout->Blueprints().empty());
    }
    {
        // Kind 6 has no table: a layout without blueprints.
        LunvaleProductSpecific lunvale;
        Version::ComponentRegistry* layout = lunvale.GetGameDataLayout();
        ASSERT_NE(layout, nullptr);
        EXPECT_TRUE(layout->Blueprints().empty());
    }
    // Of the tables: index 0 is empty and index 3 is index 2's.
    Version::ComponentRegistry empty(0);
    empty.Refill();
    EXPECT_TRUE(empty.Blueprints().empty());
    EXPECT_EQ(Version::GetProductTable(3), Version::GetProductTable(2));
    Version::SetBuild(Version::Build::Bootstrapper);
}

class LauncherLayoutTest : public VersionTest::TempFolder {};

TEST_F(LauncherLayoutTest, ALauncherRecordedOnlyForTheMachineIsFound) {
    Version::SetBuild(Version::Build::Agent);
    Version::ComponentRegistry::Destroy();
    // Installed for all users: no per-user record, only the machine-wide one.
    Bundle("Apps/OrvalisClient.app", VersionTest::Describe("CLNT", "Game", "4321"));
    SetInstallPath("Kestrin", Vexmoor::Registry::RootLocalMachine, Path("Apps"));
    {
        KestrinProductSpecific launcher;
        Version::ComponentRegistry* layout = launcher.GetGameDataLayout();
        ASSERT_NE(layout, nullptr);
        std::unique_ptr<Version::ComponentRecord> record;
        ASSERT_TRUE(layout->Find("CLNT", "Game", &record));
        EXPECT_EQ(record->location, Path("Apps") + "/OrvalisClient.app");
    }
    Version::ComponentRegistry::Destroy();
    Version::SetBuild(Version::Build::Bootstrapper);
}

}  // namespace
