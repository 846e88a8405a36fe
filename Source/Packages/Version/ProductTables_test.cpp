#include "Packages/Version/ProductTables.h"

#include <gtest/gtest.h>

#include "Packages/Version/ComponentRegistry.h"
#include "Packages/Version/testdata/VersionTestSupport.h"

namespace {

using Version::ComponentBlueprint;
using Version::ComponentBlueprints;
using Version::ComponentRecord;
using Version::ComponentRegistry;
using Version::FourCC;
using Version::RegistryPathLocator;
namespace Registry = Vexmoor::Registry;

constexpr int32_t kRetail = 1;
constexpr int32_t kTest = 2;

TEST(BaseFolderNames, OnlyBaseAndDigits) {
    struct Case {
        const char* name;
        bool match;
        int32_t number;
    };
    const Case cases[] = {
        {"Base100", true, 100},
        {"base7", true, 7},
        {"BASE0012", true, 12},
        {"Base", false, 0},
        {"Base12x", false, 0},
        {"XBase12", false, 0},
        {"Base 1", false, 0},
        {"Base-1", false, 0},
        {"Base2147483647", true, 2147483647},
        {"Base2147483648", false, 0},
        {"Base99999999999999999999", false, 0},
    };
    for (const Case& c : cases) {
        int32_t number = -1;
        EXPECT_EQ(Version::MatchBaseFolderName(c.name, &number), c.match) << c.name;
        if (c.match) {
            EXPECT_EQ(number, c.number) << c.name;
        }
    }
    // Long names that almost match fail at once rather than by backtracking.
    const std::string almost = "Base" + std::string(100000, '1') + "x";
    int32_t number = 0;
    EXPECT_FALSE(Version::MatchBaseFolderName(almost.c_str(), &number));
}

TEST(ProductIndexes, BootstrapperAndAgentBuilds) {
    EXPECT_STREQ(Version::GetProductProgramCode(0), "DRV");
    EXPECT_STREQ(Version::GetProductProgramCode(2), "T2");
    EXPECT_STREQ(Version::GetProductProgramCode(3), "M3");
    EXPECT_STREQ(Version::GetProductProgramCode(4), "");
    EXPECT_EQ(Version::GetProductTable(1), &Version::MainGameTable);
    EXPECT_EQ(Version::GetProductTable(4), nullptr);
    EXPECT_TRUE(Version::IsTestProduct(2));

    struct AgentBuild {  // put back even when an assertion below ends the case
        Version::Build previous = Version::GetBuild();
        AgentBuild() { Version::SetBuild(Version::Build::Agent); }
        ~AgentBuild() { Version::SetBuild(previous); }
    } agent;
    EXPECT_STREQ(Version::GetProductProgramCode(0), "None");
    EXPECT_STREQ(Version::GetProductProgramCode(5), "CLNT");
    EXPECT_EQ(Version::GetProductTable(4), &Version::ThirdGameTable);
    EXPECT_TRUE(Version::IsTestProduct(3));
    EXPECT_FALSE(Version::IsTestProduct(2));
    ComponentRegistry none(0);
    EXPECT_TRUE(none.Blueprints().empty());
    EXPECT_EQ(none.GetProgramCode(), "None");
    ComponentRegistry client(5);
    ASSERT_EQ(client.Blueprints().size(), 1u);
    EXPECT_EQ(client.Blueprints()[0].program(), FourCC("CLNT"));
}

TEST(MainGameKey, SuffixIsAppliedOnce) {
    EXPECT_EQ(Version::GetMainGameKey().keyPath(), "Tharvex II Retail");
    EXPECT_EQ(Version::GetMainGameKey().root(), 2);
    Version::SetMainGameKeySuffix("PTR");
    EXPECT_EQ(Version::GetMainGameKey().keyPath(), "Tharvex II Retail\\PTR");
    Version::SetMainGameKeySuffix("Later");
    EXPECT_EQ(Version::GetMainGameKey().keyPath(), "Tharvex II Retail\\PTR");
    EXPECT_EQ(Version::GetMainGameKey().valueName(), "InstallPath");
    Version::ResetMainGameKeyForTesting();
    EXPECT_EQ(Version::GetMainGameKey().keyPath(), "Tharvex II Retail");
    Version::SetMainGameKeySuffix("Again");  // a reset lets the next suffix apply
    EXPECT_EQ(Version::GetMainGameKey().keyPath(), "Tharvex II Retail\\Again");
    Version::ResetMainGameKeyForTesting();
}

class MainGame : public VersionTest::TempFolder {
protected:
    void SetUp() override {
        TempFolder::SetUp();
        install_ = Path("Tharvex");
        SetInstallPath("Tharvex II Retail", Registry::RootLocalMachine, install_);
    }
    void Build(const std::string& relative) { Folder("Tharvex/" + relative); }
    std::string LatestApp(int32_t product) {
        std::string path = "old";
        Version::GetLatestGameAppPath(product, &path);
        return path;
    }
    std::string install_;
};

TEST_F(MainGame, NewestBuildFolderByNumber) {
    EXPECT_EQ(LatestApp(kRetail), "");
    Build("Versions/Base99/TX2.app");
    Build("Versions/Base100/TX2.app");
    Build("Versions/Base200");  // no application
    Build("Versions/Base300x/TX2.app");
    Build("Versions/Base");
    Write("Tharvex/Versions/Base400", std::string("a file, not a folder"));
    EXPECT_EQ(LatestApp(kRetail), "Versions/Base100/TX2.app");
}

TEST_F(MainGame, BuildFolderNamesAreRebuiltFromTheNumber) {
    Build("Versions/base7/TX2.app");
    EXPECT_EQ(LatestApp(kRetail), "Versions/Base7/TX2.app");
    Build("Versions/Base0012/TX2.app");
    EXPECT_EQ(LatestApp(kRetail), "Versions/Base12/TX2.app");
}

TEST_F(MainGame, TestProductLooksUnderTestFirst) {
    Build("Versions/Base500/TX2.app");
    Build("Test/Versions/Base3");  // no application: the scan goes on to "Versions"
    EXPECT_EQ(LatestApp(kTest), "Versions/Base500/TX2.app");
    Build("Test/Versions/Base2/TX2.app");
    EXPECT_EQ(LatestApp(kTest), "Test/Versions/Base2/TX2.app");
    EXPECT_EQ(LatestApp(kRetail), "Versions/Base500/TX2.app");
}

TEST_F(MainGame, FiltersChooseTheNewestFolderThatPasses) {
    Write("Tharvex/Versions/Base10/patch-deDE.TX2Archive", std::string("x"));
    Write("Tharvex/Versions/Base20/patch-enUS.TX2Archive", std::string("x"));
    std::string folder;
    ASSERT_TRUE(Version::FindLatestBaseFolder(kRetail, &folder, Version::HasLocalePatchArchive, "deDE"));
    EXPECT_EQ(folder, "Versions/Base10");
    ASSERT_TRUE(Version::FindLatestBaseFolder(kRetail, &folder, Version::HasLocalePatchArchive, "enUS"));
    EXPECT_EQ(folder, "Versions/Base20");
    EXPECT_FALSE(Version::FindLatestBaseFolder(kRetail, &folder, Version::HasLocalePatchArchive, "frFR"));
    EXPECT_EQ(folder, "");
    EXPECT_FALSE(Version::FindLatestBaseFolder(kRetail, &folder, Version::HasPatchArchive));
}

TEST(MainGameWithoutInstall, NothingIsFound) {
    // No install folder: no conditional locators, the fixed ones are still there.
    ComponentBlueprints table;
    Version::MainGameTable(kRetail, table);
    ASSERT_FALSE(table.empty());
    EXPECT_EQ(table[0]->component(), FourCC("1Plr"));
    EXPECT_EQ(table[0]->locators().size(), 4u);
    EXPECT_FALSE(Version::IsCoreModInstalled());
}

std::vector<std::string> RelativePaths(const ComponentBlueprint& b) {
    std::vector<std::string> out;
    for (const auto& l : b.locators()) {
        auto* r = dynamic_cast<const RegistryPathLocator*>(l.get());
        out.push_back(r ? std::to_string(l->kind()) + ":" + r->relativePath() : "?");
    }
    return out;
}

const ComponentBlueprint* FindBlueprint(const ComponentBlueprints& table, const char* program,
                                        const char* component) {
    for (const auto& b : table)
        if (b->program() == FourCC(program) && b->component() == FourCC(component)) return b.get();
    return nullptr;
}

TEST_F(MainGame, TableRowsFollowTheBuildFolders) {
    Build("Versions/Base100/TX2.app");
    Write("Tharvex/Versions/Base100/patch.TX2Archive", std::string("x"));
    Write("Tharvex/Versions/Base100/patch-enUS.TX2Archive", std::string("x"));
    ComponentBlueprints table;
    Version::MainGameTable(kRetail, table);
    // Per program code: campaign, game, 14 locales; then the service data, bundle and tools.
    ASSERT_EQ(table.size(), 2u * 16u + 3u);
    EXPECT_TRUE(Version::IsCoreModInstalled());

    const ComponentBlueprint* campaign = FindBlueprint(table, "T2B", "1Plr");
    ASSERT_TRUE(campaign);
    const std::vector<std::string> campaigns = RelativePaths(*campaign);
    ASSERT_EQ(campaigns.size(), 8u);
    EXPECT_EQ(campaigns[0], "6:Versions/Base100/patch.TX2Archive#Campaigns/Quor.TX2Campaign/Base.TX2Data");
    EXPECT_EQ(campaigns[3], "6:Versions/Base100/patch.TX2Archive#Campaigns/Core.TX2Campaign/Base.TX2Data");
    EXPECT_EQ(campaigns[4], "6:Campaigns/Quor.TX2Campaign/Base.TX2Data");

    const ComponentBlueprint* game = FindBlueprint(table, "T2", "Mac");
    ASSERT_TRUE(game);
    EXPECT_EQ(RelativePaths(*game), (std::vector<std::string>{"4:Versions/Base100/TX2.app"}));
    EXPECT_EQ(
        RelativePaths(*FindBlueprint(table, "T2", "enUS")),
        (std::vector<std::string>{"6:Versions/Base100/patch-enUS.TX2Archive#Mods/Core.TX2Mod/enUS.TX2Data",
                                  "6:Mods/Core.TX2Mod/enUS.TX2Data"}));
    EXPECT_EQ(RelativePaths(*FindBlueprint(table, "T2", "deDE")),
              (std::vector<std::string>{"6:Mods/Core.TX2Mod/deDE.TX2Data"}));
    EXPECT_EQ(RelativePaths(*FindBlueprint(table, "Orvl", "base")),
              (std::vector<std::string>{"6:Orvalis/Orvalis-patch.PKV", "6:Orvalis/Orvalis.PKV"}));
    EXPECT_EQ(RelativePaths(*FindBlueprint(table, "Orvl", "Mac")),
              (std::vector<std::string>{"8:Support/Orvalis.bundle", "9:Support/Orvalis.bundle"}));
    EXPECT_EQ(RelativePaths(*FindBlueprint(table, "Tool", "Mac")),
              (std::vector<std::string>{"6:Support/tools.PKV", "4:Tharvex II.app"}));

    ComponentBlueprints test;
    Version::MainGameTable(kTest, test);
    EXPECT_EQ(RelativePaths(*FindBlueprint(test, "Orvl", "base"))[0], "6:Test/Orvalis/Orvalis-patch.PKV");
    EXPECT_EQ(RelativePaths(*FindBlueprint(test, "Orvl", "Mac")),
              (std::vector<std::string>{"8:Test/Support/Orvalis.bundle", "9:Test/Support/Orvalis.bundle",
                                        "8:Support/Orvalis.bundle", "9:Support/Orvalis.bundle"}));
}

TEST_F(MainGame, RegistryFindsTheInstalledGame) {
    Bundle("Tharvex/Versions/Base100/TX2.app", VersionTest::Describe("T2", "Mac", "1.5.4.23456"));
    Bundle("Tharvex/Versions/Base99/TX2.app", VersionTest::Describe("T2", "Mac", "1.5.3.1"));
    ComponentRegistry* registry = ComponentRegistry::Get(kRetail);
    EXPECT_EQ(ComponentRegistry::Get(3), registry);  // later indexes are ignored
    EXPECT_EQ(registry->GetProgramCode(), "T2");
    EXPECT_EQ(registry->GetLastPostStatus(), 0);

    std::unique_ptr<ComponentRecord> record;
    ASSERT_TRUE(registry->Find("T2", "Mac", &record));
    EXPECT_EQ(record->version, "1.5.4.23456");
    EXPECT_EQ(record->location, install_ + "/Versions/Base100/TX2.app");
    EXPECT_TRUE(registry->IsInstalled("T2", "Mac"));
    EXPECT_FALSE(registry->IsInstalled("T2B", "Mac"));
    EXPECT_FALSE(registry->IsInstalled("T2", "Ma"));
    EXPECT_FALSE(registry->Find("T2", "Mac", nullptr));

    std::vector<ComponentRecord> all(3);
    ASSERT_TRUE(registry->CollectComponents(&all));
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].component, FourCC("Mac"));

    ComponentRegistry::Destroy();
    ComponentRegistry* third = ComponentRegistry::Get(3);
    EXPECT_EQ(third->GetProgramCode(), "M3");
    EXPECT_FALSE(third->CollectComponents(&all));
    EXPECT_TRUE(all.empty());
    ComponentRegistry::Destroy();
}

TEST_F(MainGame, RegistryMovesPastALocatorWhoseFileIsMissing) {
    // The archive named first does not exist; the plain file of the next locator answers.
    Write("Tharvex/Orvalis/Orvalis.PKV/VexmoorComponent.xml", VersionTest::Describe("Orvl", "base", "12"));
    ComponentRegistry registry(kRetail);
    std::unique_ptr<ComponentRecord> record;
    ASSERT_TRUE(registry.Find("Orvl", "base", &record));
    EXPECT_EQ(record->version, "12");
    EXPECT_EQ(record->location, install_ + "/Orvalis/Orvalis.PKV");
}

class OnlineGame : public VersionTest::TempFolder {};

TEST_F(OnlineGame, InfoPlistVersionAnswersTheTestProgramOnly) {
    // Installed for all users: the per-user key is missing, the machine-wide one answers.
    SetInstallPath("Dravoth Realms", Registry::RootLocalMachine, Path("Dravoth"));
    Write("Dravoth/Dravoth Realms.app/Contents/Info.plist",
          "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleVersion</key>"
          "<string>0.3.0.11111</string></dict></plist>");
    ComponentRegistry registry(0);
    EXPECT_EQ(registry.GetProgramCode(), "DRV");
    std::unique_ptr<ComponentRecord> record;
    EXPECT_FALSE(registry.Find("DRV", "Game", &record));
    ASSERT_TRUE(registry.Find("DRVT", "Game", &record));
    EXPECT_EQ(record->version, "11111");
    EXPECT_EQ(record->location, Path("Dravoth") + "/Dravoth Realms.app");

    ComponentBlueprints table;
    Version::OnlineGameTable(0, table);
    // Per program code: the game and 12 locales; then the tools and the service bundle.
    ASSERT_EQ(table.size(), 3u * 13u + 2u);
    EXPECT_EQ(RelativePaths(*FindBlueprint(table, "DRV", "enUS")),
              (std::vector<std::string>{"6:Data/enUS/patch-enUS-2.PKV", "6:Data/enUS/patch-enUS.PKV",
                                        "6:Data/enUS/locale-enUS.PKV"}));
    for (const auto& b : table)
        for (const auto& l : b->locators())
            EXPECT_EQ(dynamic_cast<const RegistryPathLocator&>(*l).alternateRoot(), 2);
}

TEST(ThirdGame, Rows) {
    ComponentBlueprints table;
    Version::ThirdGameTable(3, table);
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(RelativePaths(*FindBlueprint(table, "M3", "Game")),
              (std::vector<std::string>{"4:Morrik III.app"}));
    EXPECT_EQ(RelativePaths(*FindBlueprint(table, "Orvl", "Mac")),
              (std::vector<std::string>{"8:Morrik III.app/Contents/MacOS/orvalis.bundle"}));
}

}  // namespace
