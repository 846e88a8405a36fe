// A "drv" run of the installer engine with the role-playing game's own rules: the installer archive
// is found on a mounted install disc, and the script's box-level and locale datasets install what
// this machine's conditions select.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "Agent/AgentInstaller/Source/Base/InstallerDataFiles.h"
#include "Agent/AgentInstaller/Source/Base/InstallerElevation.h"
#include "Agent/AgentInstaller/Source/Base/InstallerMessages.h"
#include "Agent/AgentInstaller/Source/Base/InstallerParameters.h"
#include "Agent/AgentInstaller/Source/Base/ShutdownQueue.h"
#include "Agent/AgentInstaller/Source/Data/InstallerVolumes.h"
#include "Agent/AgentInstaller/Source/Engine/InstallerRun.h"
#include "Agent/ProductSpecific/DravothTestSupport.h"
#include "Agent/ProductSpecific/PatcherTestSupport.h"
#include "Agent/ProductSpecific/ProductSpecificsFactory.h"

namespace {

namespace fs = std::filesystem;
using drv_test::TempDir;

class AcceptingElevation : public InstallerElevation {
public:
    ElevationResult Run(const std::string&, const std::string&) override { return ElevationResult::Done; }
    ElevationResult CreateLink(const ShortcutRequest&) override { return ElevationResult::Done; }
};

// The mounted install discs of the test.
class Discs : public VolumeSource {
public:
    Discs() { SetVolumeSource(this); }
    ~Discs() override { SetVolumeSource(nullptr); }
    std::vector<EjectableVolume> ListEjectableVolumes() override { return volumes; }
    bool IsOnEjectableVolume(const std::string& path) override {
        for (const EjectableVolume& volume : volumes)
            if (path.rfind(volume.mountPath, 0) == 0) return true;
        return false;
    }
    std::vector<EjectableVolume> volumes;
};

const char kScript[] =
    "<install><target location=\"user\">"
    "<create_folder path=\"Common\"/>"
    "<dataset name=\"Classic\"><create_folder path=\"Classic\"/>"
    "<dataset name=\"enUS\"><create_folder path=\"Classic-enUS\"/></dataset>"
    "<dataset name=\"deDE\"><create_folder path=\"Classic-deDE\"/></dataset></dataset>"
    "<dataset name=\"Expansion1\"><create_folder path=\"Expansion1\"/></dataset>"
    "<dataset name=\"Expansion2\"><dataset name=\"common\"><create_folder "
    "path=\"Expansion2\"/></dataset></dataset>"
    "<dataset name=\"UpgradeInstall\"><create_folder path=\"Upgrade\"/></dataset>"
    "<dataset name=\"CleanInstall\"><create_folder path=\"Clean\"/></dataset>"
    "</target></install>";

class DRVInstallTest : public drv_test::DRVTest {
protected:
    void SetUp() override {
        DRVTest::SetUp();
        fs::create_directories(dir_.File("boot"));
        fs::create_directories(dir_.File("app"));
        fs::create_directories(Product());
        SetInstallerDataFolders({dir_.File("app") + "/", "English", ""});
        RegisterProductSpecifics();
        SetInstallerElevation(&elevation_);
    }
    void TearDown() override {
        ShutdownInstaller();
        DeleteQueuedPaths();
        SetProductSpecificsFactory({});
        SetInstallerElevation(nullptr);
        ResetInstallerDataFolders();
        DRVTest::TearDown();
    }
    // The first install disc, holding the installer archive.
    void MountDisc(const std::string& name, const std::string& productCode) {
        const std::string root = dir_.File(name);
        fs::create_directories(root);
        patcher_test::MakeArchive(
            root + "/Installer Tome.pkv",
            {{"ProductDefs.xml", "<product_defs>\nProductCode " + productCode + "\n</product_defs>"},
             {"ProductData.xml",
              "<product_data>\nDisplayProductName Dravoth Realms\nProductName Dravoth Realms\n"
              "ProductLocaleCode enUS\n</product_data>"},
             {"Localization.xml", "<localization>\nError Error\nWarning Warning\n</localization>"},
             {"InstallCD\\InstallerFileList\\InstallerFileList.xml", kScript}});
        discs_.volumes.push_back({name, root + "/"});
    }
    std::string Product() const { return dir_.File("Product"); }
    int Run(const std::vector<std::string>& locales) {
        SetInstallerParameter((dir_.File("boot") + "/").c_str(), 25);
        SetInstallerParameter(Product().c_str(), 17);
        return RunProductInstallation("drv", locales);
    }
    std::vector<std::string> Installed() const {
        std::vector<std::string> names;
        for (const char* name : {"Common", "Classic", "Classic-enUS", "Classic-deDE", "Expansion1",
                                 "Expansion2", "Upgrade", "Clean"})
            if (fs::is_directory(Product() + "/" + name)) names.push_back(name);
        return names;
    }

    TempDir dir_;
    Discs discs_;
    AcceptingElevation elevation_;
};

}  // namespace

// A fresh install asks to find an existing game ("Find-Install"); with no game there it still
// installs into the folder the host named, not into the machine's default location.
TEST_F(DRVInstallTest, AFreshInstallGoesIntoTheNamedFolder) {
    MountDisc("Dravoth Realms Disc 1", "DRV");
    ASSERT_EQ(Run({}), 0) << GetInstallerMessages().GetMessage(InstallerMessages::kError);
    const std::vector<std::string> installed = Installed();
    EXPECT_NE(std::find(installed.begin(), installed.end(), "Clean"), installed.end());
    EXPECT_NE(std::find(installed.begin(), installed.end(), "Common"), installed.end());
}

TEST_F(DRVInstallTest, TheInstallerArchiveComesFromTheFirstDisc) {
    MountDisc("Dravoth Realms Disc 1", "DRV");
    drv_test::MakeGame(Product(), "3.3.5.900");
    ASSERT_EQ(Run({"deDE"}), 0) << GetInstallerMessages().GetMessage(InstallerMessages::kError);
    // The base game's code upgrades the classic game and the first expansion, in the product's
    // locale and the chosen one.
    EXPECT_EQ(Installed(), (std::vector<std::string>{"Common", "Classic", "Classic-enUS", "Classic-deDE",
                                                     "Expansion1", "Upgrade"}));
}

TEST_F(DRVInstallTest, ADiscOfAnotherNameIsNotTheGamesDisc) {
    MountDisc("Some Other Disc", "DRV");
    drv_test::MakeGame(Product(), "3.3.5.900");
    EXPECT_NE(Run({}), 0);
    EXPECT_TRUE(Installed().empty());
}

TEST_F(DRVInstallTest, AnUpgradeOverTheSecondExpansionKeepsItsLevels) {
    MountDisc("Dravoth Realms Disc 1", "RMW");
    drv_test::MakeGame(Product(), "3.3.5.900");
    drv_test::Touch(Product(), {"Data\\expansion.PKV", "Data\\rimeward.PKV"});
    ASSERT_EQ(Run({}), 0) << GetInstallerMessages().GetMessage(InstallerMessages::kError);
    EXPECT_EQ(Installed(), (std::vector<std::string>{"Common", "Classic", "Classic-enUS", "Expansion1",
                                                     "Expansion2", "Upgrade"}));
}
