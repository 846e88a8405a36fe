// The "disc" element: finding the disc among ejectable volumes, in the installer source folder,
// or by waiting for it while the impediment tells the user which disc to insert.
#include "Agent/AgentInstaller/Source/Operations/DiscOperations.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "Agent/AgentInstaller/Source/Base/InstallerHost.h"
#include "Agent/AgentInstaller/Source/Base/InstallerMessages.h"
#include "Agent/AgentInstaller/Source/Base/InstallerState.h"
#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/LocalizedFormat.h"
#include "Agent/AgentInstaller/Source/Base/SymbolTable.h"
#include "Agent/AgentInstaller/Source/Data/InstallerDisc.h"
#include "Agent/AgentInstaller/Source/Operations/FileListParser.h"
#include "Agent/AgentInstaller/Source/Script/InstallerDataTestSupport.h"

using namespace installer_data_test;
using InstallerUtil::FormatLocalized;
using InstallerUtil::ToInstallerPath;

namespace {

class DiscOperationsTest : public InstallerDataTest {
protected:
    void SetUp() override {
        InstallerDataTest::SetUp();
        GetInstallerMessages().ClearImpediment();
        for (const char* key : {"InstallNetworkDownloadFailed"}) GetInstallerLocalization().Set(key, key);
    }
    void TearDown() override {
        GetInstallerMessages().ClearImpediment();
        InstallerDataTest::TearDown();
    }
    static std::unique_ptr<RequestCD> Disc(const char* title, const char* checkFile,
                                           const char* name = "Disc 1") {
        auto disc = std::make_unique<RequestCD>();
        disc->volumeTitle = title;
        disc->checkFile = checkFile;
        disc->discName = name;
        return disc;
    }
    // Waits for the impediment the waiting thread publishes (bounded generously, never guessed).
    static bool ImpedimentPublished() {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (GetInstallerMessages().GetImpediment() != kImpedimentInsertDisc) {
            if (std::chrono::steady_clock::now() > limit) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    FolderVolumes volumes;
};

TEST_F(DiscOperationsTest, ValidationWantsANameAndATitleOrCheckFile) {
    struct Case {
        const char* title;
        const char* checkFile;
        const char* name;
        std::string message;
    };
    const Case cases[] = {
        {"T", "f", "",
         FormatLocalized("CD name left unspecified. {ContactTechSupport} (RequestCD::Validate)")},
        {"", "", "D",
         FormatLocalized(
             "CD title and check file left unspecified. {ContactTechSupport} (RequestCD::Validate)")},
        {"T", "", "D", ""},
        {"", "f", "D", ""},
    };
    for (const Case& c : cases) {
        const InstallerStatus status = Disc(c.title, c.checkFile, c.name)->Validate();
        EXPECT_EQ(status.Severity(), c.message.empty() ? kSeverityOk : kSeverityError);
        EXPECT_EQ(status.Message(), c.message);
    }
}

TEST_F(DiscOperationsTest, AVolumeIsFoundByTitleIgnoringCaseOrByItsCheckFile) {
    volumes.Add("other", dir.File("other"));
    volumes.Add("game disc", dir.File("game disc"));
    installer_test::WriteFile(dir.File("other/setup.dat"), "x");
    struct Case {
        const char* title;
        const char* checkFile;
        std::string root;
    };
    const Case cases[] = {
        {"GAME DISC", "", ToInstallerPath(dir.File("game disc") + "/")},
        {"", "setup.dat", ToInstallerPath(dir.File("other") + "/")},
        {"Other", "setup.dat", ToInstallerPath(dir.File("other") + "/")},
    };
    for (const Case& c : cases) {
        auto disc = Disc(c.title, c.checkFile);
        EXPECT_EQ(disc->Execute().Severity(), kSeverityOk);
        EXPECT_EQ(GetInstallerState().sourcePath, c.root);
        EXPECT_EQ(GetInstallerState().disc.discName, "Disc 1");
        EXPECT_EQ(GetInstallerState().disc.volumeTitle, c.title);
    }
    CloseCD close;
    EXPECT_EQ(close.Execute().Severity(), kSeverityOk);
    EXPECT_EQ(GetInstallerState().sourcePath, "");
    EXPECT_EQ(GetInstallerState().disc.discName, "");
}

TEST_F(DiscOperationsTest, ACheckFileInTheInstallerSourceFolderAsksForNoDisc) {
    const std::string source = ToInstallerPath(dir.File("source") + "/");
    installer_test::WriteFile(dir.File("source/Data.pkv"), "x");
    Vexmoor::File::CreateDirectory(dir.File("source").c_str(), true, false);
    installer_test::WriteFile(dir.File("source/Data.pkv"), "x");
    GetInstallerState().installerSourcePath = source;
    auto disc = Disc("DISC", "Data.pkv");
    EXPECT_EQ(disc->Preload().Severity(), kSeverityOk);
    EXPECT_EQ(GetInstallerState().sourcePath, source);
    GetInstallerState().sourcePath.clear();
    EXPECT_EQ(disc->Execute().Severity(), kSeverityOk);
    EXPECT_EQ(GetInstallerState().sourcePath, source);
    EXPECT_EQ(GetInstallerMessages().GetImpediment(), 0);
    EXPECT_EQ(GetInstallerState().disc.discName, "") << "the disc record is not changed";
}

TEST_F(DiscOperationsTest, TheWaitAsksForTheDiscUntilItComesAndReloadsItsProductData) {
    GetInstallerProductData().Set("Old", "1");
    auto disc = Disc("DISC2", "Data.pkv", "Game Disc 2");
    auto running = std::async(std::launch::async, [&] { return disc->Execute(); });
    ASSERT_TRUE(ImpedimentPublished());
    EXPECT_EQ(GetInstallerMessages().GetMessage(InstallerMessages::kImpediment), "Game Disc 2");

    // The disc arrives, with its installer archive.
    const std::string root = dir.File("disc2");
    Vexmoor::File::CreateDirectory(root.c_str(), true, false);
    installer_test::WriteFile(root + "/Data.pkv", "x");
    MakeArchive(root + "/Installer UI.PKV",
                {{"InstallCD\\ALL\\Unpack\\ProductData.xml", "<product_data>FromDisc yes\n</product_data>"}});
    volumes.Add("disc2", root);
    const InstallerStatus status = running.get();
    EXPECT_EQ(status.Severity(), kSeverityOk);
    EXPECT_EQ(GetInstallerState().sourcePath, ToInstallerPath(root + "/"));
    EXPECT_EQ(GetInstallerMessages().GetImpediment(), 0);
    EXPECT_EQ(GetInstallerProductData().Expand("{FromDisc}"), "yes");
    EXPECT_FALSE(GetInstallerProductData().Contains("Old")) << "the table was emptied first";
}

TEST_F(DiscOperationsTest, ACancelWhileWaitingEndsTheInstall) {
    auto disc = Disc("DISC2", "Data.pkv");
    auto running = std::async(std::launch::async, [&] { return disc->Execute(); });
    ASSERT_TRUE(ImpedimentPublished());
    GetInstallerHost().RequestHalt();
    const InstallerStatus status = running.get();
    EXPECT_EQ(status.Severity(), kSeverityHalted);
    EXPECT_EQ(status.Message(), FormatLocalized("{InstallCanceled}"));
}

TEST_F(DiscOperationsTest, AWebInstallDoesNotWaitAndHalts) {
    GetInstallerProductData().Set("Web_Install", "1");
    auto disc = Disc("DISC2", "Data.pkv");
    const InstallerStatus status = disc->Execute();
    EXPECT_EQ(status.Severity(), kSeverityError);
    EXPECT_EQ(status.Message(), "InstallNetworkDownloadFailed");
    EXPECT_EQ(status.Code(), kCodeNone);
    EXPECT_TRUE(GetInstallerHost().IsHaltRequested());
    EXPECT_EQ(GetInstallerMessages().GetImpediment(), 0);
}

TEST_F(DiscOperationsTest, TheElementReadsItsAttributesAndEndsTheDisc) {
    GetSymbols().Set("N", "2");
    InstallScript script;
    const std::string xml =
        "<install><disc name=\"Disc {N}\" with_title=\"VOL\" with_file=\"a\\b\"></disc></install>";
    const InstallerStatus read = LoadInstallScriptFromMemory(xml.data(), xml.size(), script);
    ASSERT_EQ(read.Severity(), kSeverityOk) << read.Message();
    const RequestCD* request = nullptr;
    size_t at = 0;
    for (; at < script.Size() && !request; ++at) request = dynamic_cast<const RequestCD*>(script.At(at));
    ASSERT_NE(request, nullptr);
    ASSERT_LT(at, script.Size());
    EXPECT_EQ(request->discName, "Disc 2");
    EXPECT_EQ(request->volumeTitle, "VOL");
    EXPECT_EQ(request->checkFile, "a\\b");
    EXPECT_NE(dynamic_cast<const CloseCD*>(script.At(at)), nullptr);
}

}  // namespace
