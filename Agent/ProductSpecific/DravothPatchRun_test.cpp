// A "drv_patch" run of the patch-script driver over a generated installation of the game: the
// script it writes carries the game's languages, its cache cleanup and its product-code check,
// and the install-script reader takes it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "Agent/AgentInstaller/Source/Base/InstallerDataFiles.h"
#include "Agent/AgentInstaller/Source/Base/InstallerParameters.h"
#include "Agent/AgentInstaller/Source/Base/InstallerState.h"
#include "Agent/AgentInstaller/Source/Base/InstallerTemporaryData.h"
#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Engine/InstallerInitialize.h"
#include "Agent/AgentInstaller/Source/Engine/ProductKinds.h"
#include "Agent/AgentInstaller/Source/Operations/FileListParser.h"
#include "Agent/ProductSpecific/DravothPatcherSpecific.h"
#include "Agent/ProductSpecific/PatchArchiveKey.h"
#include "Agent/ProductSpecific/PatchArchiveKeyTestSupport.h"
#include "Agent/ProductSpecific/PatcherTestSupport.h"
#include "Agent/ProductSpecific/ProductSpecificsFactory.h"
#include "Packages/Streaming/StreamingLayer.h"

namespace {

namespace fs = std::filesystem;
using patcher_test::Files;

class DRVPatchRunTest : public patcher_test::PatcherTest {
protected:
    void SetUp() override {
        PatcherTest::SetUp();
        for (const char* key : {"File%sIsCorrupt", "TryDownloadingAgain", "CouldntOpenFile%s",
                                "InvalidProductCode", "UnableToInitializeStreaming"})
            GetInstallerLocalization().Set(key, (std::string("{") + key + "}").c_str());
        char cwd[4096] = {};
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        workingDirectory_ = cwd;
        ResetInstallerDataFolders();
        SetTemporaryItemsFolder(dir.File("TemporaryItems"));
        ForgetInstallerTemporaryDataFolder();
        ASSERT_FALSE(InstallerTemporaryDataFolder().empty());
        fs::create_directories(dir.File("boot"));
        // The installed game: its base and locale archives and a loose file.
        fs::create_directories(dir.File("game/Data/enUS"));
        patcher_test::MakeArchive(dir.File("game/Data/base-OSX.PKV"), {{"Interface\\a.txt", "base a"}});
        patcher_test::MakeArchive(dir.File("game/Data/enUS/locale-enUS.PKV"), {{"Strings.txt", "us"}});
        installer_test::WriteFile(dir.File("game/readme.txt"), "old readme");
        GetInstallerState().installerSourcePath = InstallerUtil::ToInstallerPath(dir.File("boot/"));
        SetInstallerParameter(dir.File("game/").c_str(), 30);
        ASSERT_TRUE(SetPatchArchiveKey(patch_key_test::TestKey().text));
    }
    void TearDown() override {
        if (Vexmoor::Streaming::IsInitialized()) Vexmoor::Streaming::ShutdownStreaming();
        GetInstallerRunPaths().startedStreaming = false;
        SetPatchArchiveKey("");
        ForgetInstallerTemporaryDataFolder();
        SetTemporaryItemsFolder("");
        ResetInstallerDataFolders();
        if (chdir(workingDirectory_.c_str()) != 0)
            ADD_FAILURE() << "could not return to " << workingDirectory_;
        PatcherTest::TearDown();
    }

    // A signed patch archive in the source folder, with every list the driver reads.
    void MakePatch(const std::string& name, Files files) {
        for (const char* list : {"patch.lst", "revert.lst", "hdfiles.lst", "delete.lst"}) {
            const bool given =
                std::any_of(files.begin(), files.end(), [list](const auto& f) { return f.first == list; });
            if (!given) files.emplace_back(list, "\r\n");
        }
        patcher_test::MakeArchive(dir.File("boot/" + name), files);
        patch_key_test::SignArchive(dir.File("boot/" + name), patch_key_test::TestKey());
        SetInstallerParameter(name.c_str(), 20);
    }
    static std::string Script() {
        return installer_test::ReadFile(
            InstallerUtil::ToPosixPath(GetInstallerDataFolders().temporaryFolder) + "InstallerFileList.xml");
    }

    std::string workingDirectory_;
};

}  // namespace

TEST_F(DRVPatchRunTest, ThePatchScriptCarriesTheGamesLanguagesAndCaches) {
    MakePatch("drv-patch.PKV", {{"patch.cmd", "PatchVersion 3.3.5.901\r\nProductCode DRV\r\n"},
                                {"patch.lst",
                                 "readme.txt;readme.txt.patch;base\r\n"
                                 "Strings.txt;Strings.txt.patch;enUS\r\n"},
                                {"readme.txt.patch", "patch data"},
                                {"Strings.txt.patch", "patch data"}});
    std::unique_ptr<BaseProductSpecific> patcher = MakeProductSpecifics(kProductKindDRVPatcher);
    ASSERT_NE(dynamic_cast<DRVPatcherSpecific*>(patcher.get()), nullptr);
    const InstallerStatus status = patcher->Execute(nullptr);
    ASSERT_LE(status.Severity(), kSeverityWarning) << status.Message();
    const std::string text = Script();

    // The game's cache cleanup follows the temporary-file cleanup, for the one installed language.
    size_t last = 0;
    for (const std::string mark :
         {"<!-- cleaning up WDBs -->",
          "    <delete type=\"recursive_folder\" path=\"Cache\\WDB\" optional=\"1\" />",
          "    <create_folder path=\"Cache\\WDB\\enUS\" uninstall=\"recursive\" />",
          "    <delete type=\"recursive_folder\" path=\"Data\\enUS\\WDB\" optional=\"1\" />",
          "<!-- Patching -->", "signature=\"{PublicKey}\">",
          // The new patches go to the game's patch archives: the base one, then the language's.
          "    <!-- Write patches to Data\\patch.PKV -->",
          "<repack type=\"copypatch\" input0_channel1=\"readme.txt.patch\" to=\"readme.txt\"",
          "    <!-- Write patches to Data\\enUS\\patch-enUS.PKV -->",
          "<repack type=\"copypatch\" input0_channel1=\"Strings.txt.patch\" to=\"Strings.txt\"",
          "</install>"}) {
        const size_t at = text.find(mark, last);
        ASSERT_NE(at, std::string::npos) << mark << " after offset " << last << " in\n" << text;
        last = at;
    }
    EXPECT_EQ(text.find("Cache\\WDB\\base"), std::string::npos);
    EXPECT_NE(text.find(InstallerUtil::ToInstallerPath(dir.File("boot/drv-patch.PKV"))), std::string::npos);

    InstallScript script;
    const InstallerStatus read = LoadInstallScriptFromFile(
        InstallerUtil::ToPosixPath(GetInstallerDataFolders().temporaryFolder) + "InstallerFileList.xml",
        script);
    EXPECT_LE(read.Severity(), kSeverityWarning) << read.Message();
}

TEST_F(DRVPatchRunTest, AProductCodeOfMoreThanFourCharactersStopsTheRun) {
    GetInstallerLocalization().Set("InvalidProductCode", "{InvalidProductCode%d:%s}");
    MakePatch("drv-patch.PKV", {{"patch.cmd", "PatchVersion 3.3.5.901\r\nProductCode DRVXX\r\n"}});
    const InstallerStatus status = DRVPatcherSpecific().Execute(nullptr);
    EXPECT_EQ(status.Severity(), kSeverityError);
    EXPECT_EQ(status.Code(), kCodeGeneric);
    EXPECT_EQ(status.Message(), "{InvalidProductCode5:DRVXX} {ContactTechSupport}");
}
