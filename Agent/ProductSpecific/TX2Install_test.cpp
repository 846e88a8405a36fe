// A "t2" run of the installer engine with the main game's own rules: an install script with
// box-level and locale datasets installs only what this machine's conditions select.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Agent/AgentInstaller/Source/Base/InstallerDataFiles.h"
#include "Agent/AgentInstaller/Source/Base/InstallerElevation.h"
#include "Agent/AgentInstaller/Source/Base/InstallerParameters.h"
#include "Agent/AgentInstaller/Source/Base/InstallerTestSupport.h"
#include "Agent/AgentInstaller/Source/Base/ShutdownQueue.h"
#include "Agent/AgentInstaller/Source/Engine/InstallerRun.h"
#include "Agent/AgentInstaller/Source/Engine/ProductKinds.h"
#include "Agent/AgentInstaller/Source/Script/ScriptTestSupport.h"
#include "Agent/ProductSpecific/ProductSpecificsFactory.h"
#include "Packages/Pakvane/SFile.h"
#include "Packages/Pakvane/SFileWrite.h"
#include "System/Prefs/Registry.h"

namespace {

namespace fs = std::filesystem;
using installer_test::TempDir;

// Answers Done to both requests without running a command or making a link, so an installation
// under test continues as if elevation had succeeded.
class AcceptingElevation : public InstallerElevation {
public:
    ElevationResult Run(const std::string&, const std::string&) override { return ElevationResult::Done; }
    ElevationResult CreateLink(const ShortcutRequest&) override { return ElevationResult::Done; }
};

using Files = std::vector<std::pair<std::string, std::string>>;

// Returns void because the ASSERT macros need it; a failed one leaves only this helper, not the
// calling SetUp. Each entry is created with its full size, written in one call and closed before
// the next begins.
void MakeArchive(const std::string& path, const Files& files) {
    using namespace Vexmoor::Pakvane;
    uint64_t archive = 0;
    ASSERT_TRUE(SFileCreateArchiveOnPath(path.c_str(), 0, 0, &archive, nullptr));
    for (const auto& [name, bytes] : files) {
        SFileHandle file = nullptr;
        ASSERT_TRUE(SFileCreateFile(archive, name.c_str(), uint32_t(bytes.size()), 0, &file)) << name;
        ASSERT_TRUE(SFileWriteFile(file, bytes.data(), uint32_t(bytes.size())));
        SFileCloseFile(file);
    }
    ASSERT_TRUE(SFileCloseArchive(archive));
}

// The parent folders come first, since writing a file does not create them.
void MakeDataFile(const std::string& root, const std::string& relative) {
    fs::create_directories(fs::path(root + "/" + relative).parent_path());
    installer_test::WriteFile(root + "/" + relative, "data");
}

// Each folder name reveals which dataset ran. Locale datasets sit inside a box level, so
// Ostrane-deDE needs both Ostrane and deDE selected. The Common folder is outside all datasets and
// is always expected, whereas the dataset named Common inside Quor creates the Quor folder.
const char kScript[] =
    "<install><target location=\"user\">"
    "<create_folder path=\"Common\"/>"
    "<dataset name=\"Ostrane\"><create_folder path=\"Ostrane\"/>"
    "<dataset name=\"deDE\"><create_folder path=\"Ostrane-deDE\"/></dataset>"
    "<dataset name=\"frFR\"><create_folder path=\"Ostrane-frFR\"/></dataset></dataset>"
    "<dataset name=\"Kyvel\"><create_folder path=\"Kyvel\"/></dataset>"
    "<dataset name=\"Quor\"><dataset name=\"Common\"><create_folder path=\"Quor\"/></dataset></dataset>"
    "<dataset name=\"UpgradeInstall\"><create_folder path=\"Upgrade\"/></dataset>"
    "<dataset name=\"CleanInstall\"><create_folder path=\"Clean\"/></dataset>"
    "</target></install>";

class TX2InstallTest : public script_test::ScriptTest {
protected:
    void SetUp() override {
        script_test::ScriptTest::SetUp();
        // Redirects the registry to temporary folders before anything is recorded, keeping the
        // tests away from the user's real preferences.
        Vexmoor::Registry::SetFolders(prefs_.Path(), shared_.Path());
        fs::create_directories(dir_.File("boot"));
        fs::create_directories(dir_.File("app"));
        fs::create_directories(Product());
        SetInstallerDataFolders({dir_.File("app") + "/", "English", ""});
        RegisterProductSpecifics();
        SetInstallerElevation(&elevation_);
        // The product locale is enUS, for which the script has no dataset, so a run that falls
        // back to it creates no locale folder.
        MakeArchive(
            dir_.File("boot/Installer Tome.pkv"),
            {{"ProductDefs.xml", "<product_defs>\nProductCode t2\nProductTypeCode T2\n</product_defs>"},
             {"ProductData.xml",
              "<product_data>\nDisplayProductName Tharvex II\nProductName Tharvex II\n"
              "ProductLocaleCode enUS\n</product_data>"},
             {"Localization.xml", "<localization>\nError Error\nWarning Warning\n</localization>"},
             {"InstallCD\\InstallerFileList\\InstallerFileList.xml", kScript}});
    }
    // Undoes the process-wide settings while the fixture's members still exist. The elevation
    // pointer is cleared because it refers to a member, and the key is deleted and flushed before
    // the registry folders are reset, so the deletion reaches the temporary ones.
    void TearDown() override {
        ShutdownInstaller();
        DeleteQueuedPaths();
        SetProductSpecificsFactory({});
        SetInstallerElevation(nullptr);
        SetInstallerDataFolders({});
        Vexmoor::Registry::DeleteKey("Tharvex II Retail", 4);
        Vexmoor::Registry::Flush();
        Vexmoor::Registry::SetFolders("", "");
        script_test::ScriptTest::TearDown();
    }
    std::string Product() const { return dir_.File("Product"); }
    // The boot folder is passed with a trailing slash and the product folder without one. An empty
    // locale list leaves the choice to the product's own data.
    int Run(const std::vector<std::string>& locales) {
        SetInstallerParameter((dir_.File("boot") + "/").c_str(), 25);
        SetInstallerParameter(Product().c_str(), 17);
        return RunProductInstallation("t2", locales);
    }
    // Names are checked in a fixed order, so expected lists must follow it. A folder outside this
    // list would go unnoticed.
    std::vector<std::string> Installed() const {
        std::vector<std::string> names;
        for (const char* name :
             {"Common", "Ostrane", "Ostrane-deDE", "Ostrane-frFR", "Kyvel", "Quor", "Upgrade", "Clean"})
            if (fs::is_directory(Product() + "/" + name)) names.push_back(name);
        return names;
    }

    TempDir prefs_;
    TempDir shared_;
    TempDir dir_;
    AcceptingElevation elevation_;
};

}  // namespace

// Existing data is looked up in the recorded game folder, while the script creates its folders
// under Product(), so the two never mix. With Kyvel's files already there, Kyvel is skipped and
// Upgrade replaces Clean; choosing deDE leaves out Ostrane-frFR.
TEST_F(TX2InstallTest, AnUpgradeOverKyvelInstallsTheOtherBoxLevelsInTheChosenLocale) {
    // The game is recorded where Kyvel and the core data already are.
    TempDir game;
    MakeDataFile(game.Path(), "Mods/Kyvel.TX2Mod/Base.TX2Data");
    MakeDataFile(game.Path(), "Campaigns/Kyvel.TX2Campaign/Base.TX2Data");
    MakeDataFile(game.Path(), "Mods/Core.TX2Mod/Base.TX2Data");
    ASSERT_TRUE(
        Vexmoor::Registry::SetAliasPath("Tharvex II Retail", "InstallPath", 4, (game.Path() + "/").c_str()));

    ASSERT_EQ(Run({"deDE"}), 0);
    EXPECT_EQ(Installed(),
              (std::vector<std::string>{"Common", "Ostrane", "Ostrane-deDE", "Quor", "Upgrade"}));
}

// The install path is recorded here too, but its folder is empty, so a record without game data
// still counts as a clean install: Kyvel is included and Clean appears instead of Upgrade.
TEST_F(TX2InstallTest, ACleanInstallTakesEveryBoxLevelAndTheProductLocale) {
    TempDir game;
    ASSERT_TRUE(
        Vexmoor::Registry::SetAliasPath("Tharvex II Retail", "InstallPath", 4, (game.Path() + "/").c_str()));
    ASSERT_EQ(Run({}), 0);
    EXPECT_EQ(Installed(), (std::vector<std::string>{"Common", "Ostrane", "Kyvel", "Quor", "Clean"}));
}
