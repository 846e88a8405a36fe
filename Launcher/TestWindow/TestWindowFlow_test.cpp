// The flow controller over the offline back end, driven from the test window as a developer would,
// with a stand-in for the user-interface controller that answers each state as the real one does:
// a new install from Start Test to the game launched, and an installed game through its Agent and
// launcher updates to play. No Agent is found, started or asked.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "Launcher/Core/CommandLine.h"
#include "Launcher/Core/Game.h"
#include "Launcher/Core/Relaunch.h"
#include "Launcher/Flow/CrashReporting.h"
#include "Launcher/Flow/FlowController.h"
#include "Launcher/Flow/testdata/SignalJournal.h"
#include "Launcher/MockBackend/MockEngine.h"
#include "Launcher/ProductSpecific/ProductSpecific.h"
#include "Launcher/TestWindow/TestWindow.h"
#include "Launcher/TestWindow/testdata/TestWindowSupport.h"
#include "WidgetTestSupport.h"

namespace {

using namespace Kestrin;

// The flow's logs go to a folder of this process's own.
const bool g_privateFolder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "test-window-flow-XXXXXX").string();
    if (mkdtemp(pattern.data()) && chdir(pattern.c_str()) == 0) {
        static const std::string folder = pattern;
        std::filesystem::create_directories("Logs");
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        });
    }
    return true;
}();

class FlowFromTheTestWindow : public ::testing::Test {
protected:
    void SetUp() override {
        WidgetTest::App();
        TestWindowTesting::ResetEngine();
        InstallProductSpecificFactory();
        SetCrashReportingSeam([] {});
        SetRelaunchFlag(false);
        FlowController::ResetGameRunningWaitForTesting();
        SetCommandLineArgumentsSeam({"launcher", "--game=DRV", "--developerwindow"});
        GameRegistry::Instance().SetCurrentProductCode("DRV");
        // The offline back end in the real one's place; the flow does not own it.
        flow_ = std::make_unique<FlowController>(MockEngine::Instance());
        journal_ = std::make_unique<FlowTesting::SignalJournal>(flow_.get());
        window_ = std::make_unique<TestWindow>();
        // The user-interface controller's part: the mode, then the flow's start.
        QObject::connect(window_.get(), &TestWindow::startTestExecution, flow_.get(),
                         [this](ApplicationMode mode) {
                             flow_->SetApplicationMode(mode);
                             flow_->Start();
                         });
        QObject::connect(flow_.get(), &FlowController::fatalErrorOccurred, flow_.get(),
                         [](const QString& text) { ADD_FAILURE() << text.toStdString(); });
        QObject::connect(flow_.get(), &FlowController::errorOccurred, flow_.get(),
                         [](const QString& text) { ADD_FAILURE() << text.toStdString(); });
        QObject::connect(flow_.get(), &FlowController::gameUpdateProgressed, flow_.get(),
                         [this](const UpdateProgressData& data) { progress_.push_back(data); });
        // The states that ask the back end of their own accord.
        journal_->On("enteredCheckInstalledState()", [this] { flow_->CheckInstalled(); });
        journal_->On("enteredCheckAgentState()", [this] { flow_->UpdateAgent(); });
        journal_->On("enteredCheckClientState()", [this] { flow_->UpdateLauncher(); });
        journal_->On("kestrinIsReady()", [this] { flow_->RequestClientInfoRefresh(); });
        journal_->On("enteredRefreshClientInfoState()", [this] { flow_->FetchClientInfo(); });
        journal_->On("enteredCheckVersionState()", [this] { flow_->CheckVersion(); });
        journal_->On("enteredUpdateSkippedState()", [this] { flow_->GameIsReady(); });
        journal_->On("enteredInstallOptionsState()", [this] { flow_->GetInstallSetup(); });
        journal_->On("enteredInstallCompleteState()", [this] { flow_->GameIsReady(); });
        window_->show();
    }
    void TearDown() override {
        journal_.reset();
        flow_.reset();
        window_.reset();
        SetCommandLineArgumentsSeam({});
        SetCrashReportingSeam(nullptr);
        TestWindowTesting::ResetEngine();
    }

    template <class Widget>
    Widget* W(const char* name) {
        auto* widget = window_->findChild<Widget*>(QLatin1String(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    void Click(const char* name) { W<QPushButton>(name)->click(); }
    void Shot(const char* step) {
        WidgetTest::SaveShot(window_.get(), QStringLiteral("test-window-flow-") + step);
    }
    // Runs the application until the flow ends it; bounded so that a stuck flow fails.
    int RunToTheEnd() {
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        guard.start(120000);
        return QCoreApplication::exec();
    }

    std::unique_ptr<FlowController> flow_;
    std::unique_ptr<FlowTesting::SignalJournal> journal_;
    std::unique_ptr<TestWindow> window_;
    std::vector<UpdateProgressData> progress_;
};

TEST_F(FlowFromTheTestWindow, ANewInstallFromStartTestToTheGameLaunched) {
    // The developer's part: the user's clicks on the screens, and the Agent's progress faked on the
    // window's sliders.
    journal_->On("enteredInstallWelcomeState()", [this] {
        Shot("welcome");
        flow_->RequestInstall();
    });
    journal_->On("installSetupAcquired()", [this] {
        EXPECT_EQ(GetCurrentGame()->requiredSpace, 15100000000);
        EXPECT_EQ(GetCurrentGame()->defaultInstallDir, "C:\\Program Files\\DRV");
        flow_->SubmitInstallTicket(
            {{"target_dir", "/games/DRV"}, {"target_language", "\"enUS\""}, {"force_install", "0"}});
    });
    journal_->On("enteredInstallingState()", [this] {
        W<QSlider>("downloadSlider")->setSliderPosition(1500);
        W<QSlider>("progressSlider")->setSliderPosition(5000);
        Shot("installing");
        W<QSlider>("progressSlider")->triggerAction(QAbstractSlider::SliderToMaximum);
    });
    journal_->On("enteredGameIsReadyState()", [this] { flow_->RequestPlay(); });
    journal_->On("enteredLaunchingState()", [this] {
        Click("gameLaunchedButton");
        Shot("launched");
    });

    QTimer::singleShot(0, window_.get(), [this] { Click("advStartButton"); });
    EXPECT_EQ(RunToTheEnd(), 0);

    EXPECT_EQ(flow_->GetApplicationMode(), kModeInstaller);
    EXPECT_EQ(journal_->NotedStartingWith("entered"),
              (std::vector<std::string>{"enteredCheckInstalledState()", "enteredInstallWelcomeState()",
                                        "enteredInstallOptionsState()", "enteredInstallingState()",
                                        "enteredInstallCompleteState()", "enteredGameIsReadyState()",
                                        "enteredLaunchingState()", "enteredExitState()"}));
    // Three reports following the sliders: the download past red made the thresholds ready, so
    // each has three stages.
    ASSERT_EQ(progress_.size(), 3u);
    for (const UpdateProgressData& data : progress_) EXPECT_EQ(data.GetStageCount(), 3);
    EXPECT_LT(progress_[0].GetProgress(), progress_[1].GetProgress());
    EXPECT_LT(progress_[1].GetProgress(), progress_[2].GetProgress());
    EXPECT_EQ(journal_->CountOf("installCompleted()"), 1u);
    EXPECT_TRUE(GetCurrentGame()->installed);
    EXPECT_FALSE(W<QGroupBox>("postLaunchGroup")->isEnabled());
}

TEST_F(FlowFromTheTestWindow, AnInstalledGameThroughItsUpdatesToPlay) {
    journal_->On("enteredCheckAgentState()", [this] {
        flow_->UpdateAgent();
        W<QSlider>("agentUpdateSlider")->setSliderPosition(50);
        Click("agentUpdateButton");
    });
    journal_->On("enteredCheckClientState()", [this] {
        flow_->UpdateLauncher();
        Click("kestrinUpdateButton");
    });
    journal_->On("enteredGameIsReadyState()", [this] {
        Shot("ready");
        flow_->RequestPlay();
    });
    journal_->On("enteredLaunchingState()", [this] { Click("gameLaunchedButton"); });

    W<QCheckBox>("gameInstalledCheckBox")->click();
    W<QCheckBox>("gameUpToDateCheckBox")->click();
    QTimer::singleShot(0, window_.get(), [this] { Click("advStartButton"); });
    EXPECT_EQ(RunToTheEnd(), 0);

    EXPECT_EQ(flow_->GetApplicationMode(), kModeLauncher);
    EXPECT_EQ(
        journal_->NotedStartingWith("entered"),
        (std::vector<std::string>{
            "enteredCheckInstalledState()", "enteredCheckAgentState()", "enteredCheckClientState()",
            "enteredRefreshClientInfoState()", "enteredCheckVersionState()", "enteredUpdateSkippedState()",
            "enteredGameIsReadyState()", "enteredLaunchingState()", "enteredExitState()"}));
    // The Agent's update showed its progress halfway.
    EXPECT_EQ(journal_->CountOf("toolsPatchText(Kestrin::UpdateProgressData,QString)"), 1u);
    EXPECT_EQ(journal_->CountOf("kestrinIsReady()"), 1u);
    EXPECT_TRUE(GetCurrentGame()->installed);
    EXPECT_EQ(GetCurrentGame()->installDir, "C:/Program Files/DRV");
    EXPECT_FALSE(*GetRelaunchFlag());
}

}  // namespace
