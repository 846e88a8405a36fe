#include "Agent/ProductSpecific/TX2Layout.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "Agent/AgentInstaller/Source/Base/InstallerTestSupport.h"
#include "Agent/AgentInstaller/Source/Script/Conditions.h"

namespace {

namespace fs = std::filesystem;

void MakeDataFile(const std::string& root, const std::string& relative) {
    fs::create_directories(fs::path(root + "/" + relative).parent_path());
    installer_test::WriteFile(root + "/" + relative, "data");
}

}  // namespace

TEST(TX2LayoutTest, DatasetFilter) {
    struct Case {
        std::vector<std::string> names;
        std::vector<const char*> set;
        bool included;
    };
    const Case cases[] = {
        {{"Kyvel", "deDE"}, {"Install-Kyvel", "Install-deDE"}, true},
        {{"Kyvel", "deDE"}, {"Install-Kyvel"}, false},
        {{"Kyvel", "deDE"}, {"Install-deDE"}, false},
        // Two box levels (or two locales) in one list never apply.
        {{"Ostrane", "Kyvel"}, {}, false},
        {{"Ostrane", "Kyvel"}, {"Install-Ostrane", "Install-Kyvel"}, false},
        {{"Common", "frFR"}, {"Install-frFR"}, false},
        // "None" is no choice: the later box level is taken and only its condition asked.
        {{"None", "Quor"}, {"Install-Quor"}, true},
        {{"None", "Quor"}, {"Install-None"}, false},
        // ...but once a box level is chosen, a later "None" is a different one.
        {{"Quor", "None"}, {"Install-Quor"}, false},
        {{"Common"}, {}, true},
        {{"AllBoxLevels"}, {}, false},
        {{"AllBoxLevels"}, {"Install-AllBoxLevels"}, true},
        {{"Win32"}, {}, false},
        {{"Win32"}, {"Win32"}, true},
        {{"Kyvel", "Win32"}, {"Install-Kyvel"}, false},
        {{}, {}, true},
        // Names are compared exactly: a lower-case level is an ordinary condition.
        {{"kyvel"}, {"Install-kyvel"}, false},
    };
    for (const Case& c : cases) {
        std::string trace;
        for (const std::string& n : c.names) trace += n + " ";
        SCOPED_TRACE(trace);
        GetConditions().ClearAll();
        for (const char* name : c.set) GetConditions().SetSystem(name, true);
        EXPECT_EQ(TX2Layout::IsComponentIncluded(c.names), c.included);
    }
    GetConditions().ClearAll();
}

TEST(TX2LayoutTest, BoxLevelsNeedModuleAndCampaignData) {
    installer_test::TempDir game;
    const std::string root = game.Path() + "/";
    MakeDataFile(game.Path(), "Campaigns/Kyvel.TX2Campaign/Base.TX2Data");
    EXPECT_FALSE(TX2Layout::IsBoxLevelInstalled("KYV", root));  // its module data is missing
    MakeDataFile(game.Path(), "Mods/Kyvel.TX2Mod/Base.TX2Data");
    EXPECT_TRUE(TX2Layout::IsBoxLevelInstalled("KYV", root));
    EXPECT_TRUE(TX2Layout::IsCampaignInstalled(TX2Layout::BoxLevel::Kyvel, game.Path()));
    EXPECT_FALSE(TX2Layout::IsBoxLevelInstalled("QNR", root));
    EXPECT_FALSE(TX2Layout::IsBoxLevelInstalled("T2", root));

    MakeDataFile(game.Path(), "Mods/Ostrane.TX2Mod/Base.TX2Data");
    MakeDataFile(game.Path(), "Campaigns/Ostrane.TX2Campaign/Base.TX2Data");
    EXPECT_TRUE(TX2Layout::IsBoxLevelInstalled("T2", root));
    EXPECT_FALSE(TX2Layout::IsBoxLevelInstalled("t2", root));
    EXPECT_FALSE(TX2Layout::IsBoxLevelInstalled("", root));

    // A folder where the data file should be is not the data.
    EXPECT_FALSE(TX2Layout::IsCoreDataPresent(root));
    fs::create_directories(game.Path() + "/Mods/Core.TX2Mod/Base.TX2Data");
    EXPECT_FALSE(TX2Layout::IsCoreDataPresent(root));
    installer_test::TempDir other;
    MakeDataFile(other.Path(), "Mods/Core.TX2Mod/Base.TX2Data");
    // The installer's back-slash form of the root.
    std::string backslashed = other.Path();
    for (char& ch : backslashed)
        if (ch == '/') ch = '\\';
    EXPECT_TRUE(TX2Layout::IsCoreDataPresent(backslashed));
}
