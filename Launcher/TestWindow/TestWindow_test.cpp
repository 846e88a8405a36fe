// The developer test window: Start Test and the facts it hands the offline back end, the groups
// that open and close as the phases go, and each control's faked answer as the offline back end
// queues it (progress with its stage thresholds and states, launcher updates, errors, minimum
// specifications, the background download, the launch outcome), plus the closing of the window.
#include "Launcher/TestWindow/TestWindow.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSlider>
#include <QTimer>
#include <QtTest/QTest>
#include <functional>
#include <memory>

#include "Launcher/TestWindow/TestWindowConnection.h"
#include "Launcher/TestWindow/testdata/TestWindowSupport.h"
#include "WidgetTestSupport.h"

namespace {

using namespace Kestrin;
using namespace TestWindowTesting;

// The facts are filled by position, so {true, false, true, false} reads as installed and
// available; a field added in the middle would silently shift the meaning of such a list.
// Start({}) stands for a game that is not installed, with no background download.
struct PreLaunch {
    bool installed = false;
    bool upToDate = false;
    bool available = false;
    bool complete = false;
};

// Gives each test a fresh window on a freshly reset engine. Tests that loop over cases replace
// window_ themselves but leave the engine as it is, so they call Drain before the step whose
// results they count.
class TestWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Qt needs its application object before the first widget is constructed, so this comes
        // ahead of the window.
        WidgetTest::App();
        ResetEngine();
        window_ = std::make_unique<TestWindow>();
        window_->show();
        // Results queued while the window was built and shown are taken off here, so that a test
        // starts counting from none.
        Drain();
    }
    void TearDown() override {
        // The window goes before the engine is reset, so that nothing its destruction does to the
        // engine can reach the next test.
        window_.reset();
        ResetEngine();
    }

    template <class Widget>
    Widget* W(const char* name) {
        // Finds a descendant at any depth by object name and widget class; a name that exists on
        // another class counts as not found. The check is an EXPECT because an ASSERT returns
        // without a value and cannot be used in a function that returns one.
        auto* widget = window_->findChild<Widget*>(QLatin1String(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QGroupBox* Group(const char* name) { return W<QGroupBox>(name); }
    QSlider* Slider(const char* name) { return W<QSlider>(name); }
    QCheckBox* Box(const char* name) { return W<QCheckBox>(name); }
    // Reads the field the developer sees, not the state in a queued result; the two are checked
    // separately.
    QString State() { return W<QLineEdit>("progressStateLineEdit")->text(); }

    // Ticks the pre-launch boxes as a developer would and presses Start Test; the mode emitted.
    int Start(const PreLaunch& facts) {
        // Clicks only when the box differs from the wanted state, since a click toggles. A click
        // on a disabled box does nothing, so facts of up to date without installed would leave the
        // up-to-date box unticked.
        auto tick = [&](const char* name, bool on) {
            QCheckBox* box = Box(name);
            if (box->isChecked() != on) box->click();
        };
        // The order matters: the installed box enables the up-to-date box, and the available box
        // enables the complete box. Ticked the other way round, the dependent clicks would be
        // lost.
        tick("gameInstalledCheckBox", facts.installed);
        tick("gameUpToDateCheckBox", facts.upToDate);
        tick("bgdlAvailableCheckBox", facts.available);
        tick("bgdlCompleteCheckBox", facts.complete);
        // A list rather than a single value, so that a signal sent twice shows up as a wrong
        // count.
        std::vector<int> started;
        QObject::connect(window_.get(), &TestWindow::startTestExecution,
                         [&](ApplicationMode mode) { started.push_back(mode); });
        // The slot runs inside click(), as the connection is direct, so the list can be read on
        // the next line without running an event loop.
        W<QPushButton>("advStartButton")->click();
        EXPECT_EQ(started.size(), 1u);
        // 0 is neither of the modes the tests expect (1 installed, 2 not installed), so a missing
        // signal also fails the caller's comparison, and front() is not called on an empty list.
        return started.empty() ? 0 : started.front();
    }
    // An installed game's progress group opens once the Agent and the launcher have updated.
    void ThroughUpdates() {
        // Needs an earlier Start with an installed game. The launcher update group stays disabled
        // until the Agent update ends, so the second click would do nothing if it came first.
        W<QPushButton>("agentUpdateButton")->click();
        W<QPushButton>("kestrinUpdateButton")->click();
        EXPECT_TRUE(Group("progressGroupBox")->isEnabled());
    }
    // Moves a slider as a drag does, which runs its handler.
    void Move(const char* name, int position) { Slider(name)->setSliderPosition(position); }

    // Assigning a new window builds it before the old one is destroyed, so two exist for a moment.
    // Pointers that W returned for the old window are dead afterwards and must be looked up again.
    std::unique_ptr<TestWindow> window_;
};

// Returns null for an empty handle, so that a test can stop with ASSERT_NE instead of reading
// through it. It takes a non-const reference, which a temporary cannot bind to: the caller has to
// keep the handle in a variable while it reads the result.
UpdateProgressResult* GameProgress(ResultHandle& handle) {
    return handle.IsEmpty() ? nullptr : handle.Get<UpdateProgressResult>();
}

TEST_F(TestWindowTest, TheWindowFitsItsScreenAndItsLastControlCanBeScrolledTo) {
    // The available area leaves out space the desktop reserves, such as a panel, and geometry()
    // leaves out the window's frame.
    const QRect area = window_->screen()->availableGeometry();
    // Adds the screen size to any failure below, as the outcome depends on the screen the test
    // runs on.
    SCOPED_TRACE(std::to_string(area.width()) + "x" + std::to_string(area.height()));
    EXPECT_TRUE(area.contains(window_->geometry())) << window_->geometry().height();
    // The controls below the window's edge are reached by scrolling.
    auto* scroll = W<QScrollArea>("testWindowScrollArea");
    QPushButton* last = W<QPushButton>("downloadInfoButton");
    scroll->ensureWidgetVisible(last);
    Drain();
    // The button's rectangle is taken in the viewport's coordinates after the scroll, and the
    // whole of it has to lie inside; a button cut off at the edge fails.
    const QRect shown(last->mapTo(scroll->viewport(), QPoint(0, 0)), last->size());
    EXPECT_TRUE(scroll->viewport()->rect().contains(shown));
    WidgetTest::SaveShot(window_.get(), QStringLiteral("test-window-fits-screen"));
}

TEST_F(TestWindowTest, StartTestHandsTheFactsOnAndOpensThePostLaunchPhase) {
    struct Case {
        const char* what;
        PreLaunch facts;
        int mode;
        bool backgroundGroup;
    };
    // The background group shows when a download is available and not yet complete, with or
    // without an installed game: the second row shows it, while the last row, available and
    // complete, does not.
    const Case cases[] = {
        {"not installed", {false, false, false, false}, 2, false},
        {"not installed, background download running", {false, false, true, false}, 2, true},
        {"installed", {true, false, false, false}, 1, false},
        {"installed and up to date, background download running", {true, true, true, false}, 1, true},
        {"installed, background download done", {true, true, true, true}, 1, false},
    };
    for (const Case& c : cases) {
        // Start Test hides the pre-launch group and opens the next phase, so a window serves for
        // one case; the closed groups are checked before Start is called.
        window_ = std::make_unique<TestWindow>();
        window_->show();
        EXPECT_FALSE(Group("postLaunchGroup")->isEnabled()) << c.what;
        EXPECT_FALSE(Group("thresholdsGroupBox")->isEnabled()) << c.what;
        EXPECT_EQ(Start(c.facts), c.mode) << c.what;
        EXPECT_FALSE(Group("preLaunchGroup")->isVisible()) << c.what;
        EXPECT_TRUE(Group("postLaunchGroup")->isEnabled()) << c.what;
        const bool installed = c.facts.installed;
        // Without a game there is no Agent or launcher update to fake: progress comes at once.
        EXPECT_EQ(Group("agentUpdateGroupBox")->isVisible(), installed) << c.what;
        EXPECT_EQ(Group("agentUpdateGroupBox")->isEnabled(), installed) << c.what;
        EXPECT_EQ(Group("kestrinUpdateGroupBox")->isVisible(), installed) << c.what;
        // The launcher update is already in view but waits for the Agent update to end.
        EXPECT_FALSE(Group("kestrinUpdateGroupBox")->isEnabled()) << c.what;
        EXPECT_EQ(Group("progressGroupBox")->isEnabled(), !installed) << c.what;
        EXPECT_EQ(Group("bgdlProgressGroupBox")->isVisible(), c.backgroundGroup) << c.what;
        // An installed game starts with the thresholds ticked and state 1003; otherwise the box is
        // clear and the state is 1002.
        EXPECT_EQ(State(), installed ? QStringLiteral("1003") : QStringLiteral("1002")) << c.what;
        EXPECT_EQ(Box("thresholdCheckBox")->isChecked(), installed) << c.what;
        // Enabled within the progress group, which an installed game opens later.
        QGroupBox* progress = Group("progressGroupBox");
        EXPECT_TRUE(Box("thresholdCheckBox")->isEnabledTo(progress)) << c.what;
        for (const char* slider : {"redSlider", "yellowSlider", "greenSlider"})
            EXPECT_TRUE(Slider(slider)->isEnabledTo(progress)) << c.what << " " << slider;

        // The offline back end answers the flow with those facts.
        Drain();
        // The engine queues its answer as a result, which Only then fetches.
        MockEngine::Instance()->CheckGamePresent(Game("DRV"));
        ResultHandle present = Only();
        ASSERT_FALSE(present.IsEmpty()) << c.what;
        const GamePresentResult* r = present.Get<GamePresentResult>();
        EXPECT_EQ(r->present, installed) << c.what;
        // A game that is not up to date answers 0.5, and so does one that is not installed.
        EXPECT_EQ(r->updateProgress, c.facts.upToDate ? 1.0 : 0.5) << c.what;
        // The engine reports a background download for an installed game only. In the second case
        // the box is ticked and the group shows, yet the answer is false.
        EXPECT_EQ(r->backgroundDownloadAvailable, installed && c.facts.available) << c.what;
        EXPECT_EQ(r->backgroundDownloadComplete, installed && c.facts.complete) << c.what;
    }
}

TEST_F(TestWindowTest, ThePreLaunchBoxesEnableTheirDependents) {
    QCheckBox* installed = Box("gameInstalledCheckBox");
    QCheckBox* upToDate = Box("gameUpToDateCheckBox");
    EXPECT_FALSE(upToDate->isEnabled());
    installed->click();
    EXPECT_TRUE(upToDate->isEnabled());
    upToDate->click();
    // The second click on this box unticks it, which is what disables its dependent.
    installed->click();
    // Disabled again, the box keeps its tick.
    EXPECT_FALSE(upToDate->isEnabled());
    EXPECT_TRUE(upToDate->isChecked());
    EXPECT_FALSE(Box("bgdlCompleteCheckBox")->isEnabled());
    // The installed box is clear by now, so this also shows that the background download boxes do
    // not depend on it.
    Box("bgdlAvailableCheckBox")->click();
    EXPECT_TRUE(Box("bgdlCompleteCheckBox")->isEnabled());
}

TEST_F(TestWindowTest, TheDownloadPastRedMarksTheThresholdsReadyOnce) {
    // Without an installed game the progress group is open at once and the thresholds start
    // unticked, which is the state this test needs.
    Start({});
    Drain();
    // The red slider starts at 1000, so 500 lies below it and the 1500 used further down lies past
    // it.
    Move("downloadSlider", 500);
    ResultHandle below = Only();
    ASSERT_NE(GameProgress(below), nullptr);
    EXPECT_FALSE(Box("thresholdCheckBox")->isChecked());
    EXPECT_EQ(GameProgress(below)->state, 1002);
    // Without thresholds the progress is one stage.
    EXPECT_TRUE(GameProgress(below)->thresholds.empty());
    EXPECT_EQ(GameProgress(below)->downloadCurrent.size(), 1u);
    EXPECT_EQ(GameProgress(below)->type, 10);

    Move("downloadSlider", 1500);
    ResultHandle past = Only();
    ASSERT_NE(GameProgress(past), nullptr);
    EXPECT_TRUE(Box("thresholdCheckBox")->isChecked());
    EXPECT_EQ(State(), QStringLiteral("1003"));
    EXPECT_EQ(GameProgress(past)->state, 1003);
    ASSERT_EQ(GameProgress(past)->thresholds.size(), 2u);
    // These are the starting yellow and green positions over the slider's full 10000: 3300 gives
    // 0.33 and 6700 gives 0.67. Red is not sent; it decides when the thresholds become ready.
    EXPECT_DOUBLE_EQ(GameProgress(past)->thresholds[0], 0.33);
    EXPECT_DOUBLE_EQ(GameProgress(past)->thresholds[1], 0.67);
    // Two thresholds cut the download into three stages, with one entry for each.
    EXPECT_EQ(GameProgress(past)->downloadCurrent.size(), 3u);

    // Once ready, a state the developer types stays.
    W<QLineEdit>("progressStateLineEdit")->setText(QStringLiteral("1100"));
    // This is past red as well, but the box is already ticked, so the state is not set to 1003
    // again and the typed 1100 goes out.
    Move("downloadSlider", 2500);
    ResultHandle later = Only();
    ASSERT_NE(GameProgress(later), nullptr);
    EXPECT_EQ(GameProgress(later)->state, 1100);
}

TEST_F(TestWindowTest, TheProgressSliderCarriesTheOthersAndItsEndFinishes) {
    Start({});
    W<QLineEdit>("progressSizeLineEdit")->setText(QStringLiteral("1000"));
    W<QLineEdit>("progressUpdatesLineEdit")->setText(QStringLiteral("not a number"));
    Box("gameIsPlayableCheckBox")->click();
    Drain();
    // Moving the update slider pulls the download slider up with it, as an update cannot be ahead
    // of its download.
    Move("updateSlider", 2000);
    EXPECT_EQ(Slider("downloadSlider")->sliderPosition(), 2000);
    Move("progressSlider", 5000);
    EXPECT_EQ(Slider("downloadSlider")->sliderPosition(), 5000);
    EXPECT_EQ(Slider("updateSlider")->sliderPosition(), 5000);
    std::vector<ResultHandle> results = Drain();
    // One result for each of the two moves: the sliders that were carried along queue none of
    // their own.
    ASSERT_EQ(results.size(), 2u);
    const UpdateProgressResult* half = GameProgress(results[1]);
    EXPECT_DOUBLE_EQ(half->progress, 0.5);
    EXPECT_FALSE(half->complete);
    EXPECT_TRUE(half->playable);
    EXPECT_EQ(half->downloadTotal.front(), 1000);
    EXPECT_EQ(half->updateTotal.front(), 0);  // the updates field held no number

    // A lower progress leaves the others where they are.
    Move("progressSlider", 1000);
    EXPECT_EQ(Slider("downloadSlider")->sliderPosition(), 5000);
    // Drops the report of the move to 1000, so that Only below sees the one from the end of the
    // slider.
    Drain();
    // Goes to the maximum as the End key would, without the test having to know the slider's
    // range.
    Slider("progressSlider")->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(State(), QStringLiteral("1004"));
    ResultHandle done = Only();
    ASSERT_NE(GameProgress(done), nullptr);
    EXPECT_EQ(GameProgress(done)->state, 1004);
    EXPECT_TRUE(GameProgress(done)->complete);
    EXPECT_DOUBLE_EQ(GameProgress(done)->progress, 1.0);
}

TEST_F(TestWindowTest, AnInstalledGameReportsItsProgressAsAnUpdate) {
    Start({true, false, false, false});
    ThroughUpdates();
    Drain();
    // 100 is below red at 1000, yet two thresholds are expected, because Start ticks their box for
    // an installed game. The type is 12 here, against 10 for a first install.
    Move("downloadSlider", 100);
    ResultHandle handle = Only();
    ASSERT_NE(GameProgress(handle), nullptr);
    EXPECT_EQ(GameProgress(handle)->type, 12);
    EXPECT_EQ(GameProgress(handle)->thresholds.size(), 2u);
}

TEST_F(TestWindowTest, RebaseToDoTakesTheThresholdsAwayAndBack) {
    Start({true, false, false, false});
    ASSERT_TRUE(Box("thresholdCheckBox")->isChecked());
    // Alternates so that the box really changes on every pass; setting it to the value it has
    // would send no signal. The last pass shows that the thresholds can be taken away again after
    // they came back.
    for (const bool rebase : {true, false, true}) {
        Box("rebaseCheckBox")->setChecked(rebase);
        EXPECT_EQ(Box("thresholdCheckBox")->isChecked(), !rebase);
        Drain();
        // The version answer follows the same box: a rebase is reported as needed while it is
        // ticked.
        MockEngine::Instance()->CheckVersion(Game("DRV"));
        ResultHandle version = Only();
        ASSERT_FALSE(version.IsEmpty());
        EXPECT_EQ(version.Get<VersionResult>()->needsRebase, rebase);
    }
}

TEST_F(TestWindowTest, TheAgentUpdateEndsAndOpensTheLauncherUpdate) {
    Start({true, false, false, false});
    Drain();
    QSlider* slider = Slider("agentUpdateSlider");
    Move("agentUpdateSlider", slider->maximum() / 3);
    ResultHandle partway = Only();
    ASSERT_FALSE(partway.IsEmpty());
    const auto* progress = partway.Get<UpdateProgressResult>();
    EXPECT_EQ(progress->type, 2);
    // The position is a whole number, so the expected value repeats the integer division: with a
    // maximum of 100 it would be 33 / 100, not one third.
    EXPECT_DOUBLE_EQ(progress->progress, double(slider->maximum() / 3) / slider->maximum());
    EXPECT_FALSE(progress->complete);
    EXPECT_TRUE(Group("agentUpdateGroupBox")->isVisible());

    // Dragged to its end, the slider reports once, though its group closes under it.
    slider->triggerAction(QAbstractSlider::SliderToMaximum);
    ResultHandle done = Only();
    ASSERT_FALSE(done.IsEmpty());
    EXPECT_TRUE(done.Get<UpdateProgressResult>()->complete);
    EXPECT_DOUBLE_EQ(done.Get<UpdateProgressResult>()->progress, 1.0);
    EXPECT_FALSE(Group("agentUpdateGroupBox")->isVisible());
    EXPECT_TRUE(Group("kestrinUpdateGroupBox")->isEnabled());
    // The progress group still waits for the launcher update.
    EXPECT_FALSE(Group("progressGroupBox")->isEnabled());
}

TEST_F(TestWindowTest, LauncherUpdateReportsAndTheUpdateAvailableBox) {
    // The rule behind the rows: a critical update ticks the ready box at any position, and so does
    // a move partway. At 0 or at the end of an update that is not critical, the box keeps what it
    // had.
    struct Case {
        const char* what;
        bool critical;
        bool readyBefore;
        int position;  // -1: the maximum
        bool readyAfter;
    };
    const Case cases[] = {
        {"critical at 0", true, false, 0, true},
        {"critical partway", true, false, 40, true},
        {"critical at the end", true, false, -1, true},
        {"at 0, unticked", false, false, 0, false},
        {"at 0, ticked", false, true, 0, true},
        {"partway", false, false, 40, true},
        {"at the end, unticked", false, false, -1, false},
    };
    for (const Case& c : cases) {
        window_ = std::make_unique<TestWindow>();
        window_->show();
        Start({true, false, false, false});
        W<QPushButton>("agentUpdateButton")->click();
        Box("kestrinUpdateCritical")->setChecked(c.critical);
        // Set after the critical box, so that the slider's move has to do the ticking: the
        // critical rows start from a clear box.
        Box("kestrinUpdateReady")->setChecked(c.readyBefore);
        // setValue does not run the handler that Move runs. If 10 counted as a move partway it
        // would tick the ready box, and the row "at 0, unticked" could not end unticked.
        QSlider* slider = Slider("kestrinUpdateSlider");
        // Away from the start first, so that a move to 0 is a move.
        slider->setValue(10);
        Drain();
        if (c.position < 0)
            slider->triggerAction(QAbstractSlider::SliderToMaximum);
        else
            Move("kestrinUpdateSlider", c.position);
        ResultHandle handle = Only();
        ASSERT_FALSE(handle.IsEmpty()) << c.what;
        const auto* r = handle.Get<KestrinUpdateProgressResult>();
        EXPECT_EQ(Box("kestrinUpdateReady")->isChecked(), c.readyAfter) << c.what;
        // The result carries the ready box as it stands after the move, not as it was before.
        EXPECT_EQ(r->updateApplied, c.readyAfter) << c.what;
        EXPECT_EQ(r->criticalUpdate, c.critical) << c.what;
        const bool done = c.position < 0;
        EXPECT_EQ(r->complete, done) << c.what;
        EXPECT_EQ(Group("kestrinUpdateGroupBox")->isVisible(), !done) << c.what;
        EXPECT_EQ(Group("progressGroupBox")->isEnabled(), done) << c.what;
    }
}

TEST_F(TestWindowTest, RepairProgressAndItsEnd) {
    Start({true, true, false, false});
    Drain();
    Move("repairSlider", 33);
    W<QPushButton>("repairDoneButton")->click();
    std::vector<ResultHandle> results = Drain();
    ASSERT_EQ(results.size(), 2u);
    for (ResultHandle& handle : results) EXPECT_EQ(handle.Get<UpdateProgressResult>()->type, 37);
    // The repair slider ends at 99, so position 33 is exactly a third.
    EXPECT_DOUBLE_EQ(results[0].Get<UpdateProgressResult>()->progress, 33.0 / 99.0);
    EXPECT_FALSE(results[0].Get<UpdateProgressResult>()->complete);
    EXPECT_TRUE(results[1].Get<UpdateProgressResult>()->complete);
}

TEST_F(TestWindowTest, BackgroundDownloadFinishedQueuesACompleteResultWithoutAGame) {
    // Available and not complete, the combination that brings up the background group.
    Start({true, true, true, false});
    ASSERT_TRUE(Group("bgdlProgressGroupBox")->isVisible());
    Drain();
    W<QPushButton>("bgdlFinishedButton")->click();
    ResultHandle handle = Only();
    ASSERT_FALSE(handle.IsEmpty());
    const auto* r = handle.Get<BackfillProgressResult>();
    EXPECT_EQ(r->type, 41);
    EXPECT_TRUE(r->downloadComplete);
    EXPECT_EQ(r->uid, "");
    EXPECT_FALSE(Group("bgdlProgressGroupBox")->isVisible());
    // A finished download has nothing to stop.
    MockEngine::Instance()->StopBackgroundDownload(Game("DRV"));
    EXPECT_TRUE(Drain().empty());
}

TEST_F(TestWindowTest, TheThresholdSlidersKeepRedYellowGreenInOrder) {
    struct Case {
        const char* slider;
        int value;
        int red, yellow, green;
    };
    // The sliders start at red 1000, yellow 3300 and green 6700. The one that moves keeps its
    // value and pushes the others just far enough: red at 5000 lifts yellow to 5000 and leaves
    // green at 6700, and green at 2000 lowers yellow to 2000 and leaves red at 1000. Equal values
    // are allowed.
    const Case cases[] = {
        {"redSlider", 5000, 5000, 5000, 6700},    {"redSlider", 9000, 9000, 9000, 9000},
        {"redSlider", 200, 200, 3300, 6700},      {"greenSlider", 2000, 1000, 2000, 2000},
        {"greenSlider", 500, 500, 500, 500},      {"yellowSlider", 200, 200, 200, 6700},
        {"yellowSlider", 8000, 1000, 8000, 8000},
    };
    for (const Case& c : cases) {
        // Every row counts from the starting positions, which a new window brings back.
        window_ = std::make_unique<TestWindow>();
        window_->show();
        Start({});
        Slider(c.slider)->setValue(c.value);
        EXPECT_EQ(Slider("redSlider")->value(), c.red) << c.slider << " " << c.value;
        EXPECT_EQ(Slider("yellowSlider")->value(), c.yellow) << c.slider << " " << c.value;
        EXPECT_EQ(Slider("greenSlider")->value(), c.green) << c.slider << " " << c.value;
    }
}

TEST_F(TestWindowTest, TypedErrorsAndMinimumSpecificationsTravelWithTheNextReport) {
    Start({});
    // Sends key events, so the field signals an edit by the user; setText would not send
    // textEdited.
    QTest::keyClicks(W<QLineEdit>("errorLineEdit"), QStringLiteral("Disk on fire"));
    QLineEdit* code = W<QLineEdit>("errorCodeLineEdit");
    // Typed keys join the text already in the field, so it is emptied first.
    code->clear();
    QTest::keyClicks(code, QStringLiteral("2300"));
    Drain();
    W<QPushButton>("reportErrorButton")->click();
    ResultHandle typed = Only();
    ASSERT_NE(GameProgress(typed), nullptr);
    EXPECT_EQ(GameProgress(typed)->errorText, "Disk on fire");
    EXPECT_EQ(GameProgress(typed)->errorCode, 2300);

    // A code that is no number counts as 0.
    code->clear();
    QTest::keyClicks(code, QStringLiteral("x"));
    W<QPushButton>("reportErrorButton")->click();
    ResultHandle notANumber = Only();
    ASSERT_NE(GameProgress(notANumber), nullptr);
    EXPECT_EQ(GameProgress(notANumber)->errorCode, 0);

    // Findings go with the report in place of the message; one that stops play sets its own code.
    QLineEdit* os = W<QLineEdit>("minSpecOSLineEdit");
    QTest::keyClicks(os, QStringLiteral("10.3"));
    // Return makes the field signal that the edit is finished, without the focus having to move.
    QTest::keyClick(os, Qt::Key_Return);
    QLineEdit* cpu = W<QLineEdit>("minSpecCPULineEdit");
    QTest::keyClicks(cpu, QStringLiteral("G3"));
    QTest::keyClick(cpu, Qt::Key_Return);
    W<QPushButton>("reportErrorButton")->click();
    ResultHandle findings = Only();
    ASSERT_NE(GameProgress(findings), nullptr);
    EXPECT_EQ(GameProgress(findings)->systemRequirements,
              (std::map<std::string, std::string>{{"cpu", "G3"}, {"os", "10.3"}}));
    // The code field still holds "x", which counted as 0 above, so 2510 comes from the findings.
    // The message field was not cleared either, yet no text is sent.
    EXPECT_EQ(GameProgress(findings)->errorCode, 2510);
    EXPECT_EQ(GameProgress(findings)->state, 1200);
    EXPECT_EQ(GameProgress(findings)->errorText, "");

    // With play still allowed, a finding is reported but stops nothing: the code falls back to 0
    // and the state from 1200 to 1002.
    Box("minSpecPlayableCheckBox")->click();
    // An emptied field takes its finding away.
    cpu->clear();
    QTest::keyClick(cpu, Qt::Key_Return);
    W<QPushButton>("reportErrorButton")->click();
    ResultHandle playable = Only();
    ASSERT_NE(GameProgress(playable), nullptr);
    EXPECT_EQ(GameProgress(playable)->systemRequirements,
              (std::map<std::string, std::string>{{"os", "10.3"}}));
    EXPECT_EQ(GameProgress(playable)->errorCode, 0);
    EXPECT_EQ(GameProgress(playable)->state, 1002);
}

TEST_F(TestWindowTest, TheInstallCancelEnds) {
    for (const bool installed : {false, true}) {
        window_ = std::make_unique<TestWindow>();
        window_->show();
        Start({installed, false, false, false});
        // Without a game the progress group is open from the start; an installed game has to get
        // through both updates first. Their reports are drained before the cancel is counted.
        if (installed) ThroughUpdates();
        Drain();
        W<QPushButton>("installCancelButton")->click();
        ResultHandle handle = Only();
        ASSERT_FALSE(handle.IsEmpty());
        // The type tells what was cancelled: 13 for a first install, 14 for the update of an
        // installed game.
        EXPECT_EQ(handle.Get<DeleteResult>()->type, installed ? 14 : 13);
        EXPECT_TRUE(handle.Get<DeleteResult>()->complete);
    }
}

TEST_F(TestWindowTest, TheLaunchOutcomeEndsThePostLaunchPhase) {
    // The first pair names its type and the second takes it over. Both hold a const char*, so
    // names of different lengths fit in one list.
    for (const auto& [button, succeeded] :
         {std::pair{"gameLaunchedButton", true}, {"gameLaunchFailedButton", false}}) {
        window_ = std::make_unique<TestWindow>();
        window_->show();
        Start({true, true, false, false});
        Drain();
        W<QPushButton>(button)->click();
        ResultHandle handle = Only();
        ASSERT_FALSE(handle.IsEmpty()) << button;
        // Both outcomes share type 21 and differ in the succeeded flag; a failed launch closes the
        // phase just as a successful one does.
        EXPECT_EQ(handle.Get<LaunchResult>()->type, 21);
        EXPECT_EQ(handle.Get<LaunchResult>()->succeeded, succeeded) << button;
        EXPECT_FALSE(Group("postLaunchGroup")->isEnabled()) << button;
    }
}

TEST_F(TestWindowTest, TheLocaleButtonAsksForTheTypedLocale) {
    Start({true, true, false, false});
    std::vector<std::vector<std::string>> asked;
    QObject::connect(
        window_.get(), &TestWindow::requestLoadLocalization,
        [&](const std::string& locale, const std::string& assetLocale, const std::string& region) {
            asked.push_back({locale, assetLocale, region});
        });
    W<QLineEdit>("localeLineEdit")->setText(QStringLiteral("frFR"));
    W<QPushButton>("localePushButton")->click();
    // Comparing the whole list also checks that the signal came exactly once.
    EXPECT_EQ(asked, (std::vector<std::vector<std::string>>{{"frFR", "", ""}}));
}

TEST_F(TestWindowTest, DownloadInfoShowsAndHidesTheConnectionPanel) {
    test_window_connection* panel = window_->GetConnectionPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(panel->isVisible());
    Start({});
    QPushButton* button = W<QPushButton>("downloadInfoButton");
    button->click();
    EXPECT_TRUE(panel->isVisible());
    // The panel is a window of its own, not a part laid out inside the test window.
    EXPECT_TRUE(panel->isWindow());
    button->click();
    EXPECT_FALSE(panel->isVisible());
}

TEST_F(TestWindowTest, ClosingTheWindowEndsTheEventLoopWithZero) {
    const std::pair<const char*, std::function<void(TestWindow&)>> cases[] = {
        {"close", [](TestWindow& w) { w.close(); }},
        {"escape", [](TestWindow& w) { QTest::keyClick(&w, Qt::Key_Escape); }},
    };
    for (const auto& [what, closing] : cases) {
        window_ = std::make_unique<TestWindow>();
        window_->show();
        TestWindow* window = window_.get();
        // Runs once the loop below has started, since an exit requested before exec() would have
        // no effect on it. The copy closing = closing is needed because a C++17 lambda cannot
        // capture a structured binding by name.
        QTimer::singleShot(0, window, [window, closing = closing] { closing(*window); });
        // Only ends a loop that the window failed to end.
        QTimer hang;
        // The timer lives for one pass and stops when it is destroyed, so it cannot end the loop
        // of the next case. Its 99 after two minutes turns a hang into a failed comparison with 0.
        hang.setSingleShot(true);
        QObject::connect(&hang, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        hang.start(120000);
        EXPECT_EQ(QCoreApplication::exec(), 0) << what;
        // Closing hides the window without destroying it; window_ still owns it, so the pointer
        // can be read here.
        EXPECT_FALSE(window->isVisible()) << what;
    }
}

TEST_F(TestWindowTest, OnTheXServer) {
    ON_X_SERVER();
    ResetEngine();
    window_ = std::make_unique<TestWindow>();
    window_->show();
    // A window system maps and paints a window some time after show() returns, so the shots and
    // the mouse clicks have to wait for it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    EXPECT_EQ(window_->windowTitle(), QStringLiteral("Kestrin Tester"));
    WidgetTest::SaveShot(window_.get(), QStringLiteral("test-window-pre-launch"));
    // The developer ticks and clicks on the window itself.
    QCheckBox* installed = Box("gameInstalledCheckBox");
    // Clicks near the left edge, where the tick mark is. A check box ignores clicks beyond its
    // mark and label, and the default point, the centre, can fall there when the layout stretches
    // the box.
    QTest::mouseClick(installed, Qt::LeftButton, {}, QPoint(8, installed->height() / 2));
    EXPECT_TRUE(installed->isChecked());
    std::vector<int> started;
    QObject::connect(window_.get(), &TestWindow::startTestExecution,
                     [&](ApplicationMode mode) { started.push_back(mode); });
    QTest::mouseClick(W<QPushButton>("advStartButton"), Qt::LeftButton);
    // Mode 1 because the installed box was ticked by the mouse; the braces make a list holding the
    // single value 1.
    EXPECT_EQ(started, std::vector<int>{1});
    WidgetTest::SaveShot(window_.get(), QStringLiteral("test-window-post-launch"));
    QTest::mouseClick(W<QPushButton>("downloadInfoButton"), Qt::LeftButton);
    // Being a separate window, the panel needs its own wait before it can be captured.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_->GetConnectionPanel()));
    WidgetTest::SaveShot(window_->GetConnectionPanel(), QStringLiteral("test-window-connection"));
}

}  // namespace
