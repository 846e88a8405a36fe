// The window's state machine over a scripted worker and a clock the test moves: when the window
// shows which page, how a close or a quit cancels the run, and when the application ends.
#include "Bootstrapper/Shell/Shell.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>

#include "Bootstrapper/Shell/ShellTestSupport.h"
#include "Packages/URL/Report.h"
#include "ScriptedTracker.h"

namespace {

using namespace ShellTest;
namespace AppKit = Vexmoor::Platform::AppKit;

using ShellStates = ShellFixture;

TEST_F(ShellStates, AWorkerDoneWithinTwoSecondsNeverShowsTheWindow) {
    Launch();
    TickAt(10);
    EXPECT_EQ(State(), kWindowWaiting);
    worker_->Finish();
    WaitForWorkerEnd();
    EXPECT_FALSE(Ended());
    TickAt(1990);
    EXPECT_TRUE(Ended());
    EXPECT_FALSE(Window()->isVisible());
    EXPECT_TRUE(record_.joined) << "the run was waited for before the application ended";
}

TEST_F(ShellStates, AnEarlyErrorShowsTheErrorPageAtOnceCentred) {
    Launch();
    TickAt(50);
    ui_->SetError(16, "Disk full");
    TickAt(100);
    EXPECT_EQ(State(), kWindowError);
    EXPECT_TRUE(Window()->isVisible());
    EXPECT_EQ(Window()->tabView->currentIndex(), 1);
    const QRect screen = Window()->screen()->availableGeometry();
    EXPECT_LE((Window()->frameGeometry().center() - screen.center()).manhattanLength(), 8);
    // It stays on the error page past the progress page's delay.
    TickAt(2500);
    EXPECT_EQ(State(), kWindowError);
    EXPECT_EQ(Window()->tabView->currentIndex(), 1);
    EXPECT_FALSE(Ended());
}

TEST_F(ShellStates, TheProgressPageAfterTwoSecondsUnlessSuppressed) {
    const struct {
        bool suppressed;
        int32_t at1999, at2000;
    } cases[] = {{false, kWindowWaiting, kWindowProgress}, {true, kWindowWaiting, kWindowWaiting}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.suppressed ? "suppressed" : "shown");
        TearDown();
        SetUp();
        Launch();
        ui_->SetWindowSuppressed(c.suppressed);
        TickAt(1999);
        EXPECT_EQ(State(), c.at1999);
        EXPECT_FALSE(Window()->isVisible());
        TickAt(2000);
        EXPECT_EQ(State(), c.at2000);
        EXPECT_EQ(Window()->isVisible(), !c.suppressed);
        if (!c.suppressed) {
            EXPECT_EQ(Window()->tabView->currentIndex(), 0);
        }
    }
}

TEST_F(ShellStates, ErrorCodeZeroNeverShowsTheErrorPage) {
    Launch();
    ui_->SetError(0, "nothing");
    TickAt(100);
    EXPECT_EQ(State(), kWindowWaiting);
    TickAt(2100);
    EXPECT_EQ(State(), kWindowProgress);
    ui_->SetError(0, "still nothing");
    TickAt(2200);
    EXPECT_EQ(State(), kWindowProgress);
    EXPECT_EQ(Window()->tabView->currentIndex(), 0);
}

// A quit while progress shows: answered later, "cancel" reported, the window closed a second
// after the quit or when the worker ends, whichever comes first; the application then ends, the
// worker having seen the cancel.
TEST_F(ShellStates, AQuitDuringProgressCancelsAndEndsWithinASecond) {
    const struct {
        const char* name;
        bool workerHonoursCancel;
        uint32_t lastTickOpen;  // the last tick at which the window is still open
        uint32_t closingTick;
    } cases[] = {{"the worker ignores the cancel", false, 3999, 4000},
                 {"the worker ends on the cancel", true, 0, 3010}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        Vexmoor::Publisher::ScriptedTracker tracker;
        ASSERT_NE(tracker.Port(), 0);
        ReportV2::Detail::Reset();
        Tracker::SetRegionEndpoint(Tracker::Region::US, tracker.AnnounceUrl());
        launch_->GetUtil().Attach(&launch_->GetLocator());

        Launch(c.workerHonoursCancel);
        TickAt(2000);
        ASSERT_EQ(State(), kWindowProgress);
        now_ = 3000;
        application_->Terminate();
        EXPECT_TRUE(application_->IsTerminatePending()) << "the quit is answered later";
        EXPECT_FALSE(Ended());
        EXPECT_TRUE(ui_->IsCancelled());
        ASSERT_TRUE(tracker.WaitForServed(1));
        EXPECT_NE(tracker.Requests()[0].find(",sta=cancel"), std::string::npos) << tracker.Requests()[0];

        if (c.workerHonoursCancel) {
            WaitForWorkerEnd();
        } else {
            TickAt(c.lastTickOpen);
            EXPECT_TRUE(Window()->isVisible());
            EXPECT_FALSE(Ended());
        }
        TickAt(c.closingTick);
        EXPECT_FALSE(Window()->isVisible());
        EXPECT_TRUE(Ended());
        EXPECT_FALSE(application_->IsTerminatePending());
        EXPECT_TRUE(record_.joined);
        EXPECT_TRUE(record_.sawCancel) << "the application ended once the worker had seen the cancel";
        ReportV2::Detail::Reset();
        Tracker::SetRegionEndpoint(Tracker::Region::US, "");
    }
}

TEST_F(ShellStates, ClosingTheWindowOnTheErrorPageEndsAtTheNextTick) {
    Launch();
    ui_->SetError(8, "Extraction failed");
    TickAt(100);
    ASSERT_EQ(State(), kWindowError);
    now_ = 5000;
    // The window's close only raises the cancel flag; the shell closes it itself.
    EXPECT_FALSE(Window()->close());
    EXPECT_TRUE(Window()->isVisible());
    EXPECT_TRUE(ui_->IsCancelled());
    EXPECT_FALSE(Ended());
    TickAt(5010);
    EXPECT_FALSE(Window()->isVisible());
    EXPECT_TRUE(Ended());
    EXPECT_TRUE(record_.sawCancel);
}

TEST_F(ShellStates, AQuitBeforeTheRunIsMadeEndsAtOnce) {
    delegate_ = std::make_unique<BootstrapperAppDelegate>();
    application_->SetDelegate(delegate_.get());
    EXPECT_EQ(delegate_->ApplicationShouldTerminate(), AppKit::TerminateReply::kNow);
}

TEST_F(ShellStates, TheSameErrorCodeTwiceUpdatesTheTextsOnce) {
    Launch();
    ui_->SetError(16, "Disk full");
    TickAt(100);
    TickAt(110);
    const QString shown = Window()->errorLabel->text();
    EXPECT_TRUE(shown.contains("Disk full")) << shown.toStdString();
    // A text the view did not write stays until the code changes.
    Window()->errorLabel->setText("untouched");
    Window()->errorURLButton->setText("untouched");
    ui_->SetError(16, "Disk full again");
    TickAt(120);
    EXPECT_EQ(Window()->errorLabel->text(), "untouched");
    EXPECT_EQ(Window()->errorURLButton->text(), "untouched");
    ui_->SetError(6, "Download failed");
    TickAt(130);
    EXPECT_TRUE(Window()->errorLabel->text().contains("Download failed"));
    EXPECT_EQ(Window()->errorURLButton->text(), "Error code: VXMPTS00006");
}

TEST_F(ShellStates, ATerminationSignalIsAQuitRequest) {
    Launch(false);
    TickAt(2000);
    ASSERT_EQ(State(), kWindowProgress);
    ASSERT_EQ(::raise(SIGTERM), 0);
    // The signal arrives as a quit on the main thread's events.
    while (!ui_->IsCancelled()) QApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(application_->IsTerminatePending());
    EXPECT_FALSE(Ended());
}

}  // namespace
