#include "Bootstrapper/SetupWork/UiController.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>

#include "Shared/AppFinder/VersionScanner.h"
#include "testdata/SetupTestSupport.h"

namespace {

using namespace Bootstrapper;

// Owns the creator's reference.
struct Controller {
    GuiController* ui = new GuiController();
    ~Controller() { ui->Release(); }
    GuiController* operator->() const { return ui; }
};

TEST(UiControllerTest, ProgressOfAStageFraction) {
    struct Case {
        int32_t stage;
        float fraction;
        float overall;
        int bar;  // a progress bar scaled to 100
    };
    const Case cases[] = {
        {3, 0.5f, 0.325f, 33}, {0, 1.0f, 0.05f, 5},  {7, 0.0f, 0.95f, 95},
        {0, 0.0f, 0.0f, 0},    {7, 1.0f, 1.0f, 100}, {5, 1.0f, 0.65f, 65},
    };
    Controller ui;
    for (const Case& c : cases) {
        ui->SetProgress(c.stage, c.fraction);
        EXPECT_NEAR(ui->GetProgress(), c.overall, 1e-6) << c.stage << " " << c.fraction;
        EXPECT_EQ(int(std::lround(ui->GetProgress() * 100)), c.bar);
        EXPECT_EQ(ui->GetStage(), c.stage);
    }
    // A stage outside the table reads no memory beside it.
    ui->SetProgress(12, 0.5f);
    EXPECT_NEAR(ui->GetProgress(), 0.975f, 1e-6);
    ui->SetProgress(-3, 1.0f);
    EXPECT_NEAR(ui->GetProgress(), 0.05f, 1e-6);
}

TEST(UiControllerTest, StatusKeyOfEachStage) {
    const char* expected[] = {"Checking_Version", "Downloading_Setup", "Downloading_Setup",
                              "Updating_Agent",   "Updating_Agent",    "Updating_Client",
                              "Updating_Client",  "Launching_Client"};
    for (int stage = 0; stage < 8; ++stage) EXPECT_STREQ(GetStageStatusKey(stage), expected[stage]) << stage;
    EXPECT_STREQ(GetStageStatusKey(8), "Checking_Version");
    EXPECT_STREQ(GetStageStatusKey(-1), "Checking_Version");
}

TEST(UiControllerTest, FlagsAndErrorAreKept) {
    Controller ui;
    EXPECT_EQ(ui->GetErrorCode(), 0);
    EXPECT_FALSE(ui->IsCancelled());
    EXPECT_FALSE(ui->IsFinished());
    ui->SetError(8, "Extraction failed");
    ui->SetCancelled(true);
    ui->SetFinished();
    ui->SetWindowSuppressed(true);
    ui->SetFolderRequested(true);
    ui->SetWindowState(1);
    EXPECT_EQ(ui->GetErrorCode(), 8);
    EXPECT_EQ(ui->GetErrorMessage(), "Extraction failed");
    EXPECT_TRUE(ui->IsCancelled());
    EXPECT_TRUE(ui->IsFinished());
    EXPECT_TRUE(ui->IsWindowSuppressed());
    EXPECT_TRUE(ui->IsFolderRequested());
    EXPECT_FALSE(ui->IsFolderChosen());
    EXPECT_EQ(ui->GetWindowState(), 1);
    ui->SetError(3, nullptr);
    EXPECT_EQ(ui->GetErrorMessage(), "");
}

// The worker's reference and the window's: the object lives until the last goes.
TEST(UiControllerTest, LastReleaseDeletes) {
    GuiController* ui = new GuiController();
    ui->AddRef();
    std::thread worker([ui] {
        ui->SetProgress(7, 1.0f);
        ui->Release();
    });
    worker.join();
    EXPECT_NEAR(ui->GetProgress(), 1.0f, 1e-6);
    ui->Release();  // under the sanitizer a leak or a second delete shows here
}

// A reader must never see one error's code with another's message.
TEST(UiControllerTest, ErrorCodeAndMessageChangeTogether) {
    Controller ui;
    const std::string messages[2] = {std::string(300, 'a'), std::string(17, 'b')};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int round = 0; round < 20000; ++round) {
            const int which = round % 2;
            ui->SetError(which + 1, messages[which].c_str());
        }
        done = true;
    });
    int mismatches = 0, reads = 0;
    while (!done || reads < 1000) {
        const UiSnapshot s = ui->Snapshot();
        ++reads;
        if (s.errorCode == 0) continue;
        if (s.errorMessage != messages[s.errorCode - 1]) ++mismatches;
    }
    worker.join();
    EXPECT_EQ(mismatches, 0);
}

class SetupVersionScannerTest : public ::testing::Test {
protected:
    void Bundle(const std::string& relative) { SetupTest::MakeBundle(scratch_ / relative, "1.0.0.1"); }
    SetupTest::ScratchFolder scratch_;
};

TEST_F(SetupVersionScannerTest, Cases) {
    struct Case {
        const char* name;
        std::string app;                   // the application scanned for, below the scratch
        std::vector<std::string> bundles;  // below the scratch
        std::vector<std::string> folders;  // empty folders
        int32_t version;
        std::string path;
    };
    const Case cases[] = {
        {"highest, letter case aside",
         "c1/Client/Vexmoor Launcher.app",
         {"c1/Client/Vexmoor Launcher.17/Vexmoor Launcher.app",
          "c1/Client/vexmoor launcher.23/Vexmoor Launcher.app"},
         {},
         23,
         "c1/Client/vexmoor launcher.23/Vexmoor Launcher.app"},
        {"folder without the application",
         "c2/Agent.app",
         {"c2/Agent.3/Agent.app"},
         {"c2/Agent.12"},
         3,
         "c2/Agent.3/Agent.app"},
        {"a dot and no digits is 0",
         "c3/Agent.app",
         {"c3/Agent./Agent.app", "c3/Agent.beta.5/Agent.app"},
         {},
         0,
         "c3/Agent./Agent.app"},
        {"anchored at both ends", "c4/Agent.app", {"c4/Agent.7x/Agent.app"}, {}, -1, ""},
        {"no version folder", "c5/Agent.app", {}, {"c5/Other"}, -1, ""},
    };
    for (const Case& c : cases) {
        for (const std::string& b : c.bundles) Bundle(b);
        for (const std::string& f : c.folders) std::filesystem::create_directories(scratch_ / f);
        Agent::VersionScanner scanner;
        scanner.Scan((scratch_ / c.app).c_str());
        EXPECT_EQ(scanner.HasVersion(), c.version >= 0) << c.name;
        EXPECT_EQ(scanner.GetVersion(), c.version) << c.name;
        if (!c.path.empty()) {
            EXPECT_EQ(scanner.GetPath(), scratch_ / c.path) << c.name;
        }
    }
}

}  // namespace
