// The progress screen's logic on Qt's offscreen platform: what each screen type shows, how
// progress records reach the stages (recalibration, the per-mille form), the hover swap, the
// impediment and failure prompts, leaving, the page addresses and which view gets them, links,
// captions, the new-player page and the background.
#include "Launcher/Screens/ProgressScreen.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <fstream>
#include <functional>
#include <iterator>

#include "Launcher/AgentClient/AgentErrors.h"
#include "Launcher/Core/LogPaths.h"
#include "Launcher/Screens/Slideshow.h"
#include "Launcher/Screens/testdata/ProgressScreenTestSupport.h"
#include "Launcher/Widgets/FramelessDialog.h"
#include "Launcher/Widgets/ProgressBars.h"
#include "Launcher/Widgets/PushButton.h"
#include "Launcher/Widgets/TransparentLabel.h"
#include "Launcher/Widgets/UpdateUI.h"
#include "Launcher/Widgets/WebView.h"
#include "System/Log/Log.h"
#include "System/Time/Clock.h"

namespace {

using Kestrin::UpdateProgressData;
using ProgressTest::ScreenTest;

// The whole address that buildPageUrl(2) must give for T2 when UseProduct gets no base address. It
// is compared as text, so the order of the query parameters counts as much as their values; user
// is the installed version and target the build number.
const char kNews[] =
    "http://127.0.0.1:9/T2/enUS/launcher/news?type=retail&ptr=false&beta=false&user=41&target=42";
// The same for link 1: the path and the query differ by link and product, and for one product the
// query stays the same from link to link.
const char kPatchNotes[] =
    "http://127.0.0.1:9/T2/enUS/launcher/patchnotes?type=retail&ptr=false&beta=false&user=41&target=42";
const char kRebaseline[] = "http://127.0.0.1:9/T2/enUS/launcher/rebaseline";

// Stages of 100, 200 and 300 bytes with thresholds 0, 0.3 and 0.6; `done` bytes of stage 0.
UpdateProgressData Staged(double progress, int64_t done, int64_t firstTotal = 100) {
    // The overall progress and the bytes are set independently, so a record need not add up.
    // Staged(0.1, 50) is half of stage 0, Staged(0.5, 100) is stage 0 complete. Changing
    // firstTotal alone gives a record whose stage size differs from the last one, which is what
    // starts a recalibration.
    UpdateProgressData data;
    data.SetProgress(progress);
    data.SetStage(0, firstTotal, done, 0, 0, 0.0);
    data.SetStage(1, 200, 0, 0, 0, 0.3);
    data.SetStage(2, 300, 0, 0, 0, 0.6);
    return data;
}

// A record of the other form: one stage with a total of 1000 and the threshold 1.0, stages 1 and 2
// left unset. The cast cuts the fraction off, so 0.4537 becomes 453 of 1000; tests that read the
// bar back count on that.
UpdateProgressData PerMille(double progress) {
    UpdateProgressData data;
    data.SetProgress(progress);
    data.SetStage(0, 1000, int64_t(progress * 1000), 0, 0, 1.0);
    return data;
}

// Finds the screen's widgets by their object names in the form. The helpers are public because the
// checks in the table of screen types call them through a ProgressScreenTest reference from inside
// a derived test class, where C++ refuses access to protected members.
class ProgressScreenTest : public ScreenTest {
public:
    QVPushButton* Play(ProgressScreen& s) { return Child<QVPushButton>(s, "playButton"); }
    PulsingProgressBar* Bar(ProgressScreen& s) { return Child<PulsingProgressBar>(s, "progressBar"); }
    QWidget* Widget(ProgressScreen& s, const char* name) { return Child<QWidget>(s, name); }
    QVWebView* First(ProgressScreen& s) { return Child<QVWebView>(s, "webView"); }
    QLabel* Percentage(ProgressScreen& s) { return Child<QLabel>(s, "completionPercentageText"); }
};

// Each case starts from a screen of type 5 and switches it to the type under test, so what is
// checked is the effect of setScreenType and not of the constructor. The loop first puts the
// widgets into a state the type must change.
TEST_F(ProgressScreenTest, EachScreenTypeShowsItsStatusAndEffects) {
    // Page addresses need the web engine, which wants a display.
    ON_X_SERVER();
    ProgressTest::PageServer pages;
    UseProduct({"T2", "/tx2"}, pages.Base());
    // Built after UseProduct, since the addresses depend on the product and on the server's base.
    // The checks below capture them by reference and run within this test, while they still exist.
    const QUrl news(ProgressScreen::buildPageUrl(2)), notes(ProgressScreen::buildPageUrl(1)),
        rebaseline(Kestrin::GetProductLink(3));
    using Check = std::function<void(ProgressScreenTest&, ProgressScreen&)>;
    struct Case {
        int type;
        const char* status;  // null: the status before (Initializing... of type 5)
        int buildOptimized;  // times the sound played
        Check check;
    };
    const Case cases[] = {
        {1, "Installing...", 0,
         [&](ProgressScreenTest& t, ProgressScreen& s) {
             // The loop enabled the button beforehand, so finding it disabled shows that entering
             // an install takes Play away until onGameIsPlayable(true) gives it back.
             EXPECT_FALSE(t.Play(s)->isEnabled());
             s.onGameIsPlayable(true);
             EXPECT_TRUE(t.Play(s)->isEnabled());
             EXPECT_TRUE(Shows(s.secondWebView(), news));
             // The first page of a screen goes to the second view, because useFirstWebView starts
             // out false; the first view must still be empty here.
             EXPECT_TRUE(t.First(s)->url().isEmpty());
         }},
        {2, "Reconfiguring game files. Please wait.", 0,
         [&](ProgressScreenTest& t, ProgressScreen& s) {
             EXPECT_TRUE(Shows(s.secondWebView(), rebaseline));
             EXPECT_FALSE(t.Widget(s, "progressBarWidget")->isHidden());
             s.requestExit();
             EXPECT_TRUE(s.exitPromptForTesting()->isVisible());
             // The prompt may break its text into lines to fit, so line breaks are turned into
             // spaces before the wording is compared. The other prompt checks do the same.
             EXPECT_EQ(s.exitPromptForTesting()
                           ->findChild<QLabel*>("textBrowser")
                           ->text()
                           .replace(QLatin1Char('\n'), QLatin1Char(' ')),
                       QStringLiteral("Are you sure you want to stop the optimization process?"));
         }},
        {9, "Reconfiguring game files. Please wait.", 0,
         [&](ProgressScreenTest&, ProgressScreen& s) {
             EXPECT_TRUE(Shows(s.secondWebView(), rebaseline));
             // Read without calling requestExit first: the question's wording must already be
             // right once the screen has this type, not just at the moment the prompt opens.
             EXPECT_EQ(s.exitPromptForTesting()
                           ->findChild<QLabel*>("textBrowser")
                           ->text()
                           .replace(QLatin1Char('\n'), QLatin1Char(' ')),
                       QStringLiteral("Are you sure you want to stop the optimization process?"));
         }},
        {3, "Install complete", 1,
         [&](ProgressScreenTest& t, ProgressScreen& s) {
             EXPECT_TRUE(t.Play(s)->isEnabled());
             // The loop set this bar's range to 0 to 0. An install that completes with no
             // measurable range gets a full bar of 1000 of 1000 in its place; a bar with a real
             // range is covered by the next test.
             EXPECT_EQ(t.Bar(s)->maximum(), 1000);
             EXPECT_EQ(t.Bar(s)->value(), 1000);
         }},
        {4, "Canceling...", 0,
         [&](ProgressScreenTest& t, ProgressScreen& s) {
             EXPECT_FALSE(t.Play(s)->isEnabled());
             EXPECT_EQ(t.Bar(s)->color(), QStringLiteral("red"));
             // A range of 0 to 0 is Qt's way to say that the length of the work is unknown, so a
             // cancel in progress shows activity and no share done.
             EXPECT_EQ(t.Bar(s)->minimum(), 0);
             EXPECT_EQ(t.Bar(s)->maximum(), 0);
         }},
        {5, "Initializing...", 0,
         [&](ProgressScreenTest& t, ProgressScreen& s) {
             EXPECT_TRUE(t.Widget(s, "progressBarWidget")->isHidden());
         }},
        {6, nullptr, 0, nullptr},
        {7, nullptr, 0, nullptr},
        {8, "Initializing...", 0,
         [&](ProgressScreenTest& t, ProgressScreen& s) {
             EXPECT_FALSE(t.Widget(s, "progressBarWidget")->isHidden());
             EXPECT_FALSE(t.Widget(s, "updatingProgressBarArt")->isHidden());
             // The patch notes, then again into the other view when the screen re-translates.
             EXPECT_TRUE(Shows(s.secondWebView(), notes));
             EXPECT_TRUE(Shows(t.First(s), notes));
         }},
        {10, "Game is up to date", 1, nullptr},
        {11, "Repairing...", 0,
         [&](ProgressScreenTest& t, ProgressScreen& s) {
             // During a repair the play button serves as the skip button. Type 11 shows it
             // disabled with the progress area hidden, type 12 enables it and brings the area
             // back, and type 13 returns it to PLAY.
             EXPECT_EQ(t.Play(s)->text(), QStringLiteral("Skip"));
             EXPECT_FALSE(t.Play(s)->isEnabled());
             EXPECT_TRUE(t.Widget(s, "progressBarWidget")->isHidden());
             EXPECT_TRUE(t.Widget(s, "updatingProgressBarArt")->isHidden());
             EXPECT_EQ(t.Bar(s)->value(), 0);
         }},
        {12, "Repairing...", 0,
         [&](ProgressScreenTest& t, ProgressScreen& s) {
             EXPECT_EQ(t.Percentage(s)->text(), QStringLiteral("0.0%"));
             EXPECT_TRUE(t.Play(s)->isEnabled());
             EXPECT_FALSE(t.Widget(s, "progressBarWidget")->isHidden());
         }},
        {13, "Repair complete.", 0,
         [&](ProgressScreenTest& t, ProgressScreen& s) {
             EXPECT_EQ(t.Play(s)->text(), QStringLiteral("PLAY"));
             EXPECT_FALSE(t.Play(s)->isEnabled());
             EXPECT_EQ(t.Bar(s)->color(), QStringLiteral("green"));
             // Compared with the bar's own maximum and not with a number, because the type
             // promises a full bar whatever its range is.
             EXPECT_EQ(t.Bar(s)->value(), t.Bar(s)->maximum());
             EXPECT_TRUE(t.Percentage(s)->text().isEmpty());
         }},
        {14, "Game is up to date", 0,
         [&](ProgressScreenTest& t, ProgressScreen& s) {
             EXPECT_TRUE(t.Play(s)->isEnabled());
             EXPECT_TRUE(Shows(s.secondWebView(), news));
         }},
        {15, "Launching...", 0, nullptr},
        {16, "Game is up to date", 0,
         [&](ProgressScreenTest& t, ProgressScreen& s) { EXPECT_TRUE(t.Play(s)->isEnabled()); }},
        {17, "Downloading data for an upcoming patch.", 0,
         [&](ProgressScreenTest& t, ProgressScreen& s) { EXPECT_TRUE(t.Play(s)->isEnabled()); }},
        {99, nullptr, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // The sound device keeps its record across the cases, so each case counts the difference
        // from here and not the total.
        const int before = Played(ProgressTest::kBuildOptimized);
        // Type 5 sets the status to Initializing..., which types that leave the status alone (6, 7
        // and the unknown 99) must still show after the switch.
        ProgressScreen screen(5);
        // The button starts in the opposite state of what the case expects. Types 1, 4, 11 and 13
        // must disable it and so begin enabled; types 3, 12, 14, 16 and 17 must enable it and so
        // begin disabled. A type that forgot the button would fail.
        Play(screen)->setEnabled(c.type == 1 || c.type == 11 || c.type == 4 || c.type == 13);
        if (c.type == 3) Bar(screen)->setRange(0, 0);
        screen.setScreenType(c.type);
        EXPECT_EQ(screen.getScreenType(), c.type);
        EXPECT_EQ(Status(screen), QString::fromLatin1(c.status ? c.status : "Initializing..."));
        if (c.check) c.check(*this, screen);
        EXPECT_EQ(Played(ProgressTest::kBuildOptimized) - before, c.buildOptimized);
    }
}

TEST_F(ProgressScreenTest, AtInstallCompleteAFilledBarKeepsItsRange) {
    ProgressScreen screen(1);
    // A bar that already has a real range, here 200 of 500, must come through the switch to type 3
    // untouched. The filling to 1000 of 1000 in the table above starts from a range of 0 to 0.
    Bar(screen)->setRange(0, 500);
    Bar(screen)->setValue(200);
    screen.setScreenType(3);
    EXPECT_EQ(Bar(screen)->maximum(), 500);
    EXPECT_EQ(Bar(screen)->value(), 200);
}

TEST_F(ProgressScreenTest, RecordsAreIgnoredWhileTheVersionIsChecked) {
    ProgressScreen screen(7);
    const QString status = Status(screen);
    screen.onUpdateProgress(Staged(0.1, 50));
    screen.onUpdateProgress(PerMille(0.5));
    // In type 7 a record is dropped altogether, not just left undrawn. This differs from a
    // recalibration, where records are still stored while the display stands still.
    EXPECT_FALSE(screen.lastProgressForTesting().HasData());
    EXPECT_FALSE(screen.isStagedDisplay());
    EXPECT_EQ(Status(screen), status);
    EXPECT_TRUE(Child<QLabel>(screen, "stage1InfoLabel")->text().isEmpty());
}

TEST_F(ProgressScreenTest, StagedRecordsAfterPerMilleOnesNeverRecalibrateAtFirst) {
    ProgressScreen screen(1);
    screen.onUpdateProgress(PerMille(0.2));
    EXPECT_FALSE(screen.isStagedDisplay());
    EXPECT_TRUE(Widget(screen, "updatingProgressBarArt")->isHidden());
    // Sizes differ from the per-mille record's, yet the first staged record is compared with itself.
    screen.onUpdateProgress(Staged(0.1, 50));
    EXPECT_TRUE(screen.isStagedDisplay());
    EXPECT_FALSE(screen.isRecalibrating());
    EXPECT_FALSE(Widget(screen, "updatingProgressBarArt")->isHidden());
    // Stage 0 has 50 of its 100 bytes. In these expected texts a value below 100 carries one
    // decimal and a value from 100 on carries none, hence 50.0 beside 100, and later 130/150.
    EXPECT_EQ(Child<QLabel>(screen, "stage1InfoLabel")->text(), QStringLiteral("(50.0/100 Bytes)"));
    EXPECT_TRUE(Status(screen).startsWith(QStringLiteral("TOTAL DOWNLOAD REMAINING:")));

    // Back to the per-mille form: the stages go and the status says so.
    screen.onUpdateProgress(PerMille(0.3));
    EXPECT_FALSE(screen.isStagedDisplay());
    EXPECT_TRUE(Widget(screen, "updatingProgressBarArt")->isHidden());
    EXPECT_EQ(Status(screen), QStringLiteral("Initializing..."));
    // PerMille(0.3) carries 300 of 1000, and that count goes to the bar directly. The stored
    // record is the new one as well, so the change of form replaces the staged record rather than
    // keeping it.
    EXPECT_EQ(Bar(screen)->value(), 300);
    EXPECT_EQ(screen.lastProgressForTesting().GetProgress(), 0.3);
}

TEST_F(ProgressScreenTest, AChangedStageSizeRecalibratesForTwoSecondsAndChangesNothingMeanwhile) {
    // Kept in a string of its own because the folder option takes a plain character pointer and
    // the path is needed again when the log is read at the end.
    const std::string logs = (ProgressTest::fs::current_path() / "agent-client").string();
    ProgressTest::fs::create_directories(logs);
    // A file an earlier test left open would keep taking the lines: the folder counts at the open.
    Vexmoor::Log::CloseAllFiles(Vexmoor::Log::kChannelAgentClient);
    Vexmoor::Log::SetChannelOption(Vexmoor::Log::kChannelAgentClient, Vexmoor::Log::kOptionFolder,
                                   logs.c_str());
    ProgressScreen screen(1);
    screen.onUpdateProgress(Staged(0.1, 50));
    QLabel* info = Child<QLabel>(screen, "stage1InfoLabel");
    ASSERT_EQ(info->text(), QStringLiteral("(50.0/100 Bytes)"));

    QElapsedTimer elapsed;
    // Started before the record that begins the recalibration, so the measured time covers the
    // whole pause and cannot come out shorter than it.
    elapsed.start();
    // Progress and downloaded bytes are the same as in the record before; the total of stage 0
    // alone goes from 100 to 150. The change of size by itself must therefore be enough to
    // recalibrate.
    screen.onUpdateProgress(Staged(0.1, 50, 150));
    EXPECT_TRUE(screen.isRecalibrating());
    EXPECT_EQ(Status(screen), QStringLiteral("Recalibrating..."));
    EXPECT_TRUE(Widget(screen, "updatingProgressBarArt")->isHidden());
    EXPECT_TRUE(Bar(screen)->isHidden());
    // Staged records meanwhile: stored, not shown.
    screen.onUpdateProgress(Staged(0.2, 120, 150));
    EXPECT_EQ(info->text(), QStringLiteral("(50.0/100 Bytes)"));
    EXPECT_EQ(Status(screen), QStringLiteral("Recalibrating..."));
    // The stored record has moved on to the new size although the label still shows the old one.
    // This is what lets the display go on from the latest sizes afterwards.
    EXPECT_EQ(screen.lastProgressForTesting().GetStageDownloadTotal(0), 150);

    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen.isRecalibrating(); }, ProgressTest::kBound));
    // A lower bound and no upper one: a loaded machine may deliver the end of the pause late,
    // which is no error, but it must not come before two seconds.
    EXPECT_GE(elapsed.elapsed(), 2000);
    EXPECT_FALSE(Widget(screen, "updatingProgressBarArt")->isHidden());
    EXPECT_FALSE(Bar(screen)->isHidden());
    // The panels kept their look until the next staged record.
    EXPECT_EQ(info->text(), QStringLiteral("(50.0/100 Bytes)"));
    // The record stored during the pause already had a total of 150, so this one brings no changed
    // size: it is drawn at once and starts no second recalibration.
    screen.onUpdateProgress(Staged(0.25, 130, 150));
    EXPECT_EQ(info->text(), QStringLiteral("(130/150 Bytes)"));
    EXPECT_FALSE(screen.isRecalibrating());

    // The developer's trace in the Agent client's log.
    Vexmoor::Log::CloseAllFiles(Vexmoor::Log::kChannelAgentClient);
    Vexmoor::Log::SetChannelOption(Vexmoor::Log::kChannelAgentClient, Vexmoor::Log::kOptionFolder,
                                   static_cast<const char*>(nullptr));
    std::ifstream in(logs + "/" + Kestrin::GetAgentClientLogPath());
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Both lines are looked for in order. The search for the update line starts at the
    // recalibration line, so an update logged earlier, such as the one for the first record, does
    // not count as the one that followed the pause.
    const size_t recalibrating = log.find("Recalibrating\n");
    ASSERT_NE(recalibrating, std::string::npos) << log;
    EXPECT_NE(log.find("updateUI.Update\n", recalibrating), std::string::npos) << log;
}

TEST_F(ProgressScreenTest, RepairAndToolRecordsMoveTheBarAlone) {
    ProgressScreen screen(12);
    // 0.4537 shows as 453 on the bar and as 45.3%. The value is cut and not rounded, since
    // rounding 45.37 would give 45.4%, so the text agrees with the bar and does not run ahead of
    // it.
    screen.onRepairProgress(PerMille(0.4537));
    EXPECT_EQ(Bar(screen)->value(), 453);
    EXPECT_EQ(Percentage(screen)->text(), QStringLiteral("45.3%"));
    EXPECT_EQ(Status(screen), QStringLiteral("Repairing..."));
    // Type 5 hides the progress area. The tool's record must bring it back by itself, with no
    // further change of screen type, and put the given tool name into the status.
    screen.setScreenType(5);
    screen.onToolsPatchText(PerMille(1.0), QStringLiteral("the Agent"));
    EXPECT_EQ(Status(screen), QStringLiteral("Updating the Agent"));
    EXPECT_FALSE(Widget(screen, "progressBarWidget")->isHidden());
    // A finished download reads 100% without a decimal, while the table of screen types expects
    // 0.0% at the start.
    EXPECT_EQ(Percentage(screen)->text(), QStringLiteral("100%"));
}

TEST_F(ProgressScreenTest, HoveringTheStagesSwapsInfosAndPercentageExceptWhileChecking) {
    struct Case {
        int type;
        bool swaps;
    };
    // Here the type is given to the constructor. Swapping is expected in the types with staged
    // work or a repair under way (1, 8, 12), while in 5, 6, 16 and 17 the percentage must stay in
    // view under the pointer.
    for (const Case c : {Case{1, true}, Case{8, true}, Case{12, true}, Case{5, false}, Case{6, false},
                         Case{16, false}, Case{17, false}}) {
        SCOPED_TRACE(c.type);
        ProgressScreen screen(c.type);
        QWidget* art = Widget(screen, "updatingProgressBarArt");
        QLabel* info = Child<QLabel>(screen, "stage2InfoLabel");
        QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        // sendEvent hands the event straight to the widget and through its event filters, so the
        // swap can be tested without a real pointer and even where the type keeps the stage area
        // hidden.
        QCoreApplication::sendEvent(art, &enter);
        EXPECT_EQ(!info->isHidden(), c.swaps);
        EXPECT_EQ(Percentage(screen)->isHidden(), c.swaps);
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(art, &leave);
        // Leaving must end in the resting state in every case, including those where entering
        // changed nothing.
        EXPECT_TRUE(info->isHidden());
        EXPECT_FALSE(Percentage(screen)->isHidden());
    }
}

TEST_F(ProgressScreenTest, ThePlayButtonSoundsOnceAndAsksOnce) {
    ProgressScreen screen(3);
    QSignalSpy play(&screen, &ProgressScreen::userRequestedPlay);
    Play(screen)->click();
    EXPECT_EQ(play.count(), 1);
    // The click disables the button, and Qt ignores clicks on a disabled button, so an impatient
    // second click cannot ask for the game twice. It comes back through onGameIsPlayable(true), as
    // checked below.
    EXPECT_FALSE(Play(screen)->isEnabled());
    // It fades in on a player thread of its own.
    EXPECT_TRUE(
        device_->WaitFor([](const auto& events) { return Count(events, ProgressTest::kPlayButton) == 1; },
                         ProgressTest::kBound));

    screen.onGameIsPlayable(true);
    EXPECT_TRUE(Play(screen)->isEnabled());
    screen.onGameIsPlayable(false);
    EXPECT_FALSE(Play(screen)->isEnabled());
}

// Impediments ------------------------------------------------------------------------------------

TEST_F(ProgressScreenTest, ImpedimentPromptsByCode) {
    struct Case {
        int code;
        QString text;
        bool cancel;  // the second button is there
        Qt::WindowModality modality;
    };
    // Code 802 is the one whose text uses the message, as the name of the disc, and the one that
    // blocks the application while it waits. The other prompts are modeless so that progress
    // records keep arriving, and the code without a text of its own gets a single button.
    const Case cases[] = {
        {801, Kestrin::GetInsufficientSpaceText(), true, Qt::NonModal},
        {802, Kestrin::GetInsertDiscText(QStringLiteral("Disc 2")), true, Qt::ApplicationModal},
        {803, Kestrin::GetUpdateDownloadFailedText(), true, Qt::NonModal},
        {2311, QStringLiteral("An unknown error (2311) has occured when attempting to download data."), false,
         Qt::NonModal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        ProgressScreen screen(1);
        screen.onUpdateImpeded(c.code, QStringLiteral("Disc 2"));
        Prompt* prompt = screen.impedimentPromptForTesting();
        ASSERT_NE(prompt, nullptr);
        EXPECT_TRUE(prompt->isVisible());
        EXPECT_EQ(
            prompt->findChild<QLabel*>("textBrowser")->text().replace(QLatin1Char('\n'), QLatin1Char(' ')),
            c.text);
        EXPECT_EQ(!prompt->findChild<QVPushButton*>("noButton")->isHidden(), c.cancel);
        EXPECT_EQ(prompt->windowModality(), c.modality);
        EXPECT_EQ(prompt->windowIcon().isNull(), false);
        // While it is open, nothing else is asked.
        screen.onUpdateImpeded(803, QString());
        // The same pointer means that the second impediment, though it has another code, neither
        // replaced the open prompt nor stacked a new one on it.
        EXPECT_EQ(screen.impedimentPromptForTesting(), prompt);
        // The prompt is taken away without an answer. The screen holds it in a QPointer, which
        // turns null when the prompt is destroyed, so the screen's own destruction does not meet a
        // dangling pointer.
        prompt->hide();
        delete prompt;
    }
}

TEST_F(ProgressScreenTest, AnImpedimentAnsweredOkIsQuietForTenSecondsUnlessItsCodeChanges) {
    Vexmoor::Time::FakeClock clock;
    // The quiet time is measured on this clock, so the test steps through ten-second waits without
    // waiting. Everything that follows runs at a standstill until a wait step advances it.
    Vexmoor::Time::SetClockSource(&clock);
    struct Step {
        const char* what;  // "ok", "cancel", "not-impeded", "wait <s>"; or an impediment code as text
        // What the number means depends on the step: the impediment code for impede, the seconds
        // to advance for wait, and nothing for the others, which carry 0.
        int code;
        bool shown;
    };
    // Steps count from 0. The OK at step 3 silences 801 at once and still after 9 seconds (step
    // 6); at exactly 10 seconds it asks again (step 8). The OK at step 9 does not silence 803 at
    // step 10, as the code differs. When not-impeded closes the open prompt at step 16, 803 is
    // quiet too at step 17 and asks again 10 seconds later, at step 20.
    const Step steps[] = {
        // Cancel starts no quiet time.
        {"impede", 801, true},     {"cancel", 0, false},   {"impede", 801, true},     {"ok", 0, false},
        {"impede", 801, false},    {"wait", 9, false},     {"impede", 801, false},    {"wait", 1, false},
        {"impede", 801, true},     {"ok", 0, false},       {"impede", 803, true},     {"cancel", 0, false},
        {"wait", 10, false},       {"impede", 803, true},  {"cancel", 0, false},      {"impede", 803, true},
        {"not-impeded", 0, false}, {"impede", 803, false}, {"not-impeded", 0, false}, {"wait", 10, false},
        {"impede", 803, true},
    };
    ProgressScreen screen(8);
    QSignalSpy approved(&screen, &Screen::exitApproved);
    // Counts the answers with the second button, which come at steps 1, 11 and 14. The prompt that
    // closes by itself on not-impeded must not count as giving up.
    QSignalSpy givenUp(&screen, &ProgressScreen::userRequestedCancelUpdate);
    int i = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(i++);
        const std::string what = s.what;
        if (what == "impede") {
            Prompt* before = screen.impedimentPromptForTesting();
            screen.onUpdateImpeded(s.code, QString());
            EXPECT_EQ(screen.impedimentPromptForTesting() != before, s.shown);
        } else if (what == "ok") {
            screen.impedimentPromptForTesting()->findChild<QVPushButton*>("yesButton")->click();
        } else if (what == "cancel") {
            screen.impedimentPromptForTesting()->findChild<QVPushButton*>("noButton")->click();
        } else if (what == "not-impeded") {
            screen.onUpdateNotImpeded();
        } else {
            // The table holds seconds while the clock advances in nanoseconds, so 9 becomes
            // 9,000,000,000. The cast comes first so that the product is computed in 64 bits; in a
            // 32-bit int it would overflow.
            clock.Advance(uint64_t(s.code) * 1'000'000'000);
        }
        if (what != "impede") {
            // The event loop does not run between the step and this check, so the screen has to
            // let go of the prompt within the answer itself. Otherwise an impediment arriving
            // right after would find the old prompt and be swallowed.
            EXPECT_EQ(screen.impedimentPromptForTesting(), nullptr);
        }
    }
    // Cancel during an update gives the update up; the screen itself never leaves.
    EXPECT_EQ(givenUp.count(), 3);
    EXPECT_EQ(approved.count(), 0);
    // The clock is a local object of this test. The global source must stop pointing to it before
    // the test returns, or later tests would read a destroyed clock.
    Vexmoor::Time::SetClockSource(nullptr);
}

TEST_F(ProgressScreenTest, TheOneButtonOfAnUnknownImpedimentGivesUpWhatCanBeStartedAgainAndNeverLeaves) {
    struct Case {
        int type;
        bool escape;
        int cancels, skips;
        bool asksAgainAtOnce;  // not when it counted as the OK of a retry
    };
    // The single button means what the phase allows: it cancels an install (type 1) and skips a
    // repair (11, 12). In types 8 and 16 it raises neither signal and counts as an OK, which
    // starts the quiet time. Escape must do the same as the button, so both ways are spread over
    // the phases.
    const Case cases[] = {
        {1, false, 1, 0, true}, {1, true, 1, 0, true},   {12, false, 0, 1, true},
        {11, true, 0, 1, true}, {8, false, 0, 0, false}, {16, true, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        ProgressScreen screen(c.type);
        QSignalSpy cancels(&screen, &ProgressScreen::userRequestedCancelInstall);
        QSignalSpy skips(&screen, &ProgressScreen::userRequestedSkipRepair);
        QSignalSpy exits(&screen, &Screen::exitApproved);
        screen.onUpdateImpeded(2600, QString());
        Prompt* prompt = screen.impedimentPromptForTesting();
        ASSERT_NE(prompt, nullptr);
        if (c.escape)
            prompt->reject();
        else
            prompt->findChild<QVPushButton*>("yesButton")->click();
        EXPECT_EQ(cancels.count(), c.cancels);
        EXPECT_EQ(skips.count(), c.skips);
        EXPECT_EQ(exits.count(), 0);
        EXPECT_EQ(screen.impedimentPromptForTesting(), nullptr);
        // The same code again a moment later, well within ten seconds. Where the answer gave up
        // the work the prompt opens anew; where it counted as an OK the call stays silent.
        screen.onUpdateImpeded(2600, QString());
        EXPECT_EQ(screen.impedimentPromptForTesting() != nullptr, c.asksAgainAtOnce);
    }
}

TEST_F(ProgressScreenTest, FailuresAskOnceAndNoAnswerLeaves) {
    struct Case {
        int code;
        const char* answer;  // "yes", "no", "escape"
        QString text;
    };
    const Case cases[] = {
        {801, "yes", Kestrin::GetInsufficientSpaceText()},
        {801, "no", Kestrin::GetInsufficientSpaceText()},
        {2231, "yes",
         QStringLiteral("An unknown error (2231) has occured when attempting to download data.")},
        {2231, "escape",
         QStringLiteral("An unknown error (2231) has occured when attempting to download data.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        ProgressScreen screen(13);
        QSignalSpy exits(&screen, &Screen::exitApproved);
        // The message must not show up in the prompt: the expected texts depend on the code alone.
        screen.onUpdateFailed(c.code, QStringLiteral("ignored"));
        Prompt* prompt = screen.failurePromptForTesting();
        ASSERT_NE(prompt, nullptr);
        EXPECT_EQ(
            prompt->findChild<QLabel*>("textBrowser")->text().replace(QLatin1Char('\n'), QLatin1Char(' ')),
            c.text);
        EXPECT_EQ(prompt->windowModality(), Qt::NonModal);
        // A second failure with another code arrives while the first is unanswered. The open
        // prompt stays, and with it the first cause.
        screen.onUpdateFailed(803, QString());
        EXPECT_EQ(screen.failurePromptForTesting(), prompt);
        const std::string answer = c.answer;
        if (answer == "escape")
            prompt->reject();
        else
            prompt->findChild<QVPushButton*>(answer == "yes" ? "yesButton" : "noButton")->click();
        EXPECT_EQ(exits.count(), 0);
        EXPECT_EQ(screen.failurePromptForTesting(), nullptr);
        // Answered: the next failure asks again.
        screen.onUpdateFailed(c.code, QString());
        EXPECT_NE(screen.failurePromptForTesting(), nullptr);
    }
}

// Leaving ----------------------------------------------------------------------------------------

TEST_F(ProgressScreenTest, LeavingAsksOnlyDuringAnUnfinishedInstallOrAReconfiguration) {
    struct Case {
        int type;
        bool installed;
        bool asks;
    };
    // Type 1 asks just while the game is not installed. Types 2 and 9 ask either way, because
    // breaking off a reconfiguration is worth a question even when the game is there. The other
    // types leave at once.
    const Case cases[] = {{1, false, true},  {1, true, false},  {2, true, true},   {9, false, true},
                          {3, false, false}, {8, false, false}, {12, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        Kestrin::GetCurrentGame()->installed = c.installed;
        ProgressScreen screen(c.type);
        QSignalSpy approved(&screen, &Screen::exitApproved);
        screen.requestExit();
        EXPECT_EQ(approved.count(), c.asks ? 0 : 1);
        // The prompt can be asked for its visibility even where no question was put, so it exists
        // from the start and is shown and hidden; impediment and failure prompts are made when
        // needed and dropped once answered.
        EXPECT_EQ(screen.exitPromptForTesting()->isVisible(), c.asks);
        if (!c.asks) continue;
        if (c.type == 1) {
            EXPECT_EQ(screen.exitPromptForTesting()
                          ->findChild<QLabel*>("textBrowser")
                          ->text()
                          .replace(QLatin1Char('\n'), QLatin1Char(' ')),
                      QStringLiteral("Install not complete.  Are you sure you wish to cancel?"));
        }
        // No: the screen stays. Yes: it leaves, once.
        screen.exitPromptForTesting()->findChild<QVPushButton*>("noButton")->click();
        EXPECT_EQ(approved.count(), 0);
        screen.requestExit();
        screen.exitPromptForTesting()->findChild<QVPushButton*>("yesButton")->click();
        // After a Yes the player may ask to leave again before the window has gone. The question
        // and its button may be used a second time, yet exitApproved must have been sent once in
        // all.
        screen.requestExit();
        screen.exitPromptForTesting()->findChild<QVPushButton*>("yesButton")->click();
        EXPECT_EQ(approved.count(), 1);
    }
}

TEST_F(ProgressScreenTest, TheLeavingQuestionGoesOnceTheInstallHasEnded) {
    struct Case {
        int next;
        bool installed;
        bool stays;
    };
    // Complete, canceling, repaired, or the game found installed: nothing is unfinished any more.
    const Case cases[] = {
        {3, false, false}, {4, false, false}, {10, true, false}, {1, true, false}, {1, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.next);
        Kestrin::GetCurrentGame()->installed = false;
        ProgressScreen screen(1);
        QSignalSpy approved(&screen, &Screen::exitApproved);
        screen.requestExit();
        ASSERT_TRUE(screen.exitPromptForTesting()->isVisible());
        // The state of the game changes behind the open question. The screen looks at it again
        // when its type is set, even to the same type 1, and takes the question away if the game
        // is now installed.
        Kestrin::GetCurrentGame()->installed = c.installed;
        screen.setScreenType(c.next);
        EXPECT_EQ(screen.exitPromptForTesting()->isVisible(), c.stays);
        // Withdrawing the question is not an answer to it: the screen closes the prompt without
        // approving the exit.
        EXPECT_EQ(approved.count(), 0);
    }
}

// Pages and links --------------------------------------------------------------------------------

TEST_F(ProgressScreenTest, PageAddressesCarryChannelVersionAndBuild) {
    struct Case {
        ProgressTest::Product product;
        int link;
        const char* url;
    };
    // The suffix of the product code decides the channel: T2 is retail, T2-beta sets type=beta
    // with beta=true, DRV-ptr sets type=ptr with ptr=true. The suffix does not appear in the path,
    // which keeps the plain product code.
    const Case cases[] = {
        {{"T2", "/tx2"}, 2, kNews},
        {{"T2", "/tx2"}, 1, kPatchNotes},
        {{"T2-beta", "/tx2"},
         1,
         "http://127.0.0.1:9/T2/enUS/launcher/patchnotes?type=beta&ptr=false&beta=true&user=41&target=42"},
        {{"DRV-ptr", "/drv"},
         4,
         "http://127.0.0.1:9/DRV/enUS/launcher2/public-test?type=ptr&ptr=true&beta=false&user=41&target=42"},
    };
    for (const Case& c : cases) {
        UseProduct(c.product);
        EXPECT_EQ(ProgressScreen::buildPageUrl(c.link), QString::fromLatin1(c.url)) << c.product.code;
    }
}

TEST_F(ProgressScreenTest, PagesAlternateBetweenTheViewsAndThePublicTestShowsItsOwnNews) {
    // Page addresses need the web engine, which wants a display.
    ON_X_SERVER();
    ProgressTest::PageServer pages;
    UseProduct({"DRV-ptr", "/drv"}, pages.Base());
    ProgressScreen screen(1);
    // On the public test channel link 4 takes the place of link 2, which the retail product uses
    // for its news.
    const QUrl ptrNews(ProgressScreen::buildPageUrl(4));
    EXPECT_TRUE(Shows(screen.secondWebView(), ptrNews));
    EXPECT_TRUE(First(screen)->url().isEmpty());
    screen.setScreenType(2);
    // Each new page goes to the view not used last: the news went to the second view, so the
    // rebaseline page goes to the first and the news remains loaded behind it. The patch notes
    // then take the second view again.
    EXPECT_TRUE(Shows(First(screen), QUrl(Kestrin::GetProductLink(3))));
    EXPECT_TRUE(Shows(screen.secondWebView(), ptrNews));
    // The rebaseline page gives way to the patch notes when the update screen takes over.
    QSignalSpy menu(&screen, &ProgressScreen::enableMenuBar);
    screen.onSwitchToUpdateUI();
    EXPECT_EQ(menu.count(), 1);
    EXPECT_TRUE(Shows(screen.secondWebView(), QUrl(ProgressScreen::buildPageUrl(1))));
    screen.onSwitchToUpdateUI();
    EXPECT_EQ(menu.count(), 2);
    // The second switch sends the menu signal again but loads nothing: the patch notes are already
    // shown, so the first view still has the rebaseline page. Had they been loaded again, they
    // would have replaced it here.
    EXPECT_TRUE(Shows(First(screen), QUrl(Kestrin::GetProductLink(3))));
}

TEST_F(ProgressScreenTest, OnlyTheParsedHostOfAPageHostShowsInside) {
    Kestrin::SetLauncherPageHosts(
        {QStringLiteral("https://news.example.com"), QStringLiteral("http://127.0.0.1:8080")});
    struct Case {
        const char* url;
        bool inside;
    };
    const Case cases[] = {
        {"https://news.example.com/story", true},
        {"https://NEWS.example.com:443/story?x=1", true},
        {"https://news.example.com.evil.example/story", false},
        {"https://news.example.com@evil.example/story", false},
        {"https://evil.example/https://news.example.com", false},
        {"http://news.example.com/story", false},
        {"https://news.example.com:8443/story", false},
        {"http://127.0.0.1:8080/page", true},
        {"http://127.0.0.1/page", false},
        {"file:///etc/passwd", false},
        // Qt and the engine read these two differently: the engine goes to evil.example.
        {"https://evil.example\\@news.example.com/", false},
        {"https://evil.example%5C@news.example.com/", false},
        {"https://user@news.example.com/story", false},
        {"https://news.example.com\\story", false},
        {"data:text/html,<script>1</script>", false},
        {"javascript:alert(1)", false},
        {"blob:https://news.example.com/1234", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Kestrin::IsLauncherPage(QUrl(QString::fromLatin1(c.url))), c.inside) << c.url;
    Kestrin::SetLauncherPageHosts(Kestrin::GetLauncherPageHosts());
}

TEST_F(ProgressScreenTest, ClickedLinksShowInsideOrLeaveForTheBrowserWithASound) {
    // Page addresses need the web engine, which wants a display.
    ON_X_SERVER();
    ProgressTest::PageServer pages;
    UseProduct({"T2", "/tx2"}, pages.Base());
    // The page hosts are one setting for the whole process, so they are remembered here and put
    // back at the end, or later tests would treat this server's port as the launcher's own.
    const QStringList hosts = Kestrin::GetLauncherPageHosts();
    Kestrin::SetLauncherPageHosts({QString::fromStdString(pages.Base())});
    ProgressScreen screen(14);
    ASSERT_TRUE(Shows(screen.secondWebView(), QUrl(ProgressScreen::buildPageUrl(2))));
    const QUrl story(QString::fromStdString(pages.Base() + "/story"));
    screen.onWebLinkClicked(story);
    // The second view already holds the news, so a link to a page host opens in the first. Nothing
    // goes to the system browser, which the empty list confirms.
    EXPECT_TRUE(Shows(First(screen), story));
    EXPECT_TRUE(Opened().empty());

    screen.onWebLinkClicked(QUrl(QStringLiteral("http://127.0.0.1.evil.example/story")));
    screen.onWebLinkClicked(QUrl(QStringLiteral("file:///etc/passwd")));
    screen.onWebLinkClicked(QUrl(QStringLiteral("javascript:alert(1)")));
    // Of the three links the http one alone reaches the browser, with one sound. The file and
    // javascript links are dropped altogether: neither handed to the system nor loaded inside, so
    // the view keeps its page.
    EXPECT_EQ(Opened(), std::vector<std::string>{"http://127.0.0.1.evil.example/story"});
    EXPECT_EQ(Played(ProgressTest::kExternalLink), 1);
    EXPECT_EQ(First(screen)->url(), story);
    Kestrin::SetLauncherPageHosts(hosts);
}

// Slideshow, new-player page and background ------------------------------------------------------

TEST_F(ProgressScreenTest, TheSlideshowTakesTheWebAreaAndItsButtonsStepIt) {
    ProgressScreen screen(1);
    QWidget* area = Widget(screen, "slideshowWidget");
    auto* next = Child<QVPushButton>(screen, "nextSlideButton");
    auto* prev = Child<QVPushButton>(screen, "prevSlideButton");
    screen.startSlideshow();  // nothing set up: nothing shown
    EXPECT_TRUE(area->isHidden());
    screen.setupSlideshow({QStringLiteral(":/none/a.png"), QStringLiteral(":/none/b.png")});
    // The slideshow does not exist until setupSlideshow has been called, so the spy can be
    // attached no earlier; it must still come before startSlideshow, which already announces the
    // first slide.
    QSignalSpy changed(screen.slideshowForTesting(), &Slideshow::slideChanged);
    screen.startSlideshow();
    EXPECT_FALSE(area->isHidden());
    EXPECT_FALSE(next->isHidden());
    EXPECT_FALSE(prev->isHidden());
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toString(), QStringLiteral(":/none/a.png"));
    next->click();
    ASSERT_EQ(changed.count(), 2);
    EXPECT_EQ(changed.at(1).at(0).toString(), QStringLiteral(":/none/b.png"));
    // The slots are called directly here, as the slideshow would at its ends. A button disabled at
    // one end must come back as soon as the other one steps away from that end.
    screen.onFirstSlideReached();
    EXPECT_FALSE(prev->isEnabled());
    next->click();
    EXPECT_TRUE(prev->isEnabled());
    screen.onLastSlideReached();
    EXPECT_FALSE(next->isEnabled());
    prev->click();
    EXPECT_TRUE(next->isEnabled());
    // One change for the start and one for each of the three clicks: next, next, prev. The
    // pictures need not exist for the slides to be announced.
    EXPECT_EQ(changed.count(), 4);
    // A page hides it again.
    screen.setScreenType(14);
    EXPECT_TRUE(area->isHidden());
    EXPECT_TRUE(next->isHidden());
}

TEST_F(ProgressScreenTest, CaptionsShowOnlyWhenTheyHaveTextAndAreFittedUnderKorean) {
    const QString caption = QStringLiteral(
        "A caption long enough that it cannot stand on one line of the slideshow's caption label, whatever "
        "the font, because it goes on and on past the width of the screen's web area and further still");
    struct Case {
        QLocale locale;
        bool fitted;
    };
    for (const Case& c : {Case{QLocale(QLocale::English, QLocale::UnitedStates), false},
                          Case{QLocale(QLocale::Korean, QLocale::SouthKorea), true}}) {
        SCOPED_TRACE(c.locale.name().toStdString());
        // Set before the screen is made, so that the screen works under this locale from its
        // constructor on.
        QLocale::setDefault(c.locale);
        ProgressScreen screen(1);
        auto* label = Child<QTransparentLabel>(screen, "slideshowLabel");
        EXPECT_TRUE(label->isHidden());
        screen.onSlideChanged(QStringLiteral(":/none/a.png"), caption, true);
        EXPECT_FALSE(label->isHidden());
        // Under Korean the screen breaks the caption itself before giving it to the label, which
        // shows as added line breaks. Under English the label receives the text unchanged.
        EXPECT_EQ(label->text() != caption, c.fitted) << label->text().toStdString();
        EXPECT_EQ(label->text().contains(QLatin1Char('\n')), c.fitted);
        screen.onSlideChanged(QStringLiteral(":/none/b.png"), QString(), false);
        EXPECT_TRUE(label->isHidden());
    }
    // The web engine's threads read the default locale too: it changes only while this test runs.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

TEST_F(ProgressScreenTest, TheNewPlayerPageOnlyWhereTheFormAsksForItWhileInstalling) {
    struct Case {
        ProgressTest::Product product;
        int type;
        bool shown;
    };
    const Case cases[] = {
        {{"DRV", "/drv"}, 1, true}, {{"DRV", "/drv"}, 8, false}, {{"T2", "/tx2"}, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.product.code);
        UseProduct(c.product);
        ProgressScreen screen(c.type);
        ASSERT_EQ(screen.showNewPlayerPage(), c.shown);
        // The page uses the area of the slideshow and hides both web views. Where it is refused
        // the views stay as they were, so the caller can show something else.
        EXPECT_EQ(!Widget(screen, "slideshowWidget")->isHidden(), c.shown);
        EXPECT_EQ(First(screen)->isHidden(), c.shown);
        EXPECT_EQ(screen.secondWebView()->isHidden(), c.shown);
        if (!c.shown) continue;
        Child<QVPushButton>(screen, "storyButton")->click();
        Child<QVPushButton>(screen, "guideButton")->click();
        // The order follows the clicks: story first, which opens link 7, then guide, which opens
        // link 6.
        EXPECT_EQ(Opened(), (std::vector<std::string>{Kestrin::GetProductLink(7).toStdString(),
                                                      Kestrin::GetProductLink(6).toStdString()}));
        // Showing it again ties the buttons once.
        ASSERT_TRUE(screen.showNewPlayerPage());
        Child<QVPushButton>(screen, "storyButton")->click();
        // Two openings from before and one from this click. If showing the page again had
        // connected the buttons a second time, this click would have opened the link twice and the
        // count would be 4.
        EXPECT_EQ(Opened().size(), 3u);
        // A page shown later is seen.
        screen.setScreenType(14);
        EXPECT_FALSE(First(screen)->isHidden());
    }
}

TEST_F(ProgressScreenTest, TheBackgroundFollowsTheSkinIndex) {
    UseProduct({"M3", "/m3"});
    // No page and no slideshow: re-translating re-applies the background.
    ProgressScreen screen(5);
    QWidget* background = Widget(screen, "backgroundWidget");
    const QString image0 = background->property("image0").toString();
    const QString image1 = background->property("image1").toString();
    // An empty name would be found at every position of the style sheet and make the counts below
    // meaningless.
    ASSERT_FALSE(image0.isEmpty());
    // The sequence goes to the second picture, back, and then to the second twice. The repeat
    // shows that applying the same skin again replaces the rule and does not append another, as
    // the count must stay at 1.
    for (int skin : {1, 0, 1, 1}) {
        Kestrin::SetDynamicSkinIndex(skin);
        screen.onDynamicSkinIndexChanged();
        const QString sheet = background->styleSheet();
        EXPECT_EQ(sheet.count(image1), skin ? 1 : 0) << skin;
        EXPECT_EQ(sheet.count(image0), skin ? 0 : 1) << skin;
    }
    // The skin index belongs to the process and not to the screen, so it goes back to 0 for the
    // tests that follow.
    Kestrin::SetDynamicSkinIndex(0);
}

TEST_F(ProgressScreenTest, ReTranslationMakesANewPresenterWithNumberedTitles) {
    // Page addresses need the web engine, which wants a display.
    ON_X_SERVER();
    ProgressTest::PageServer pages;
    UseProduct({"T2", "/tx2"}, pages.Base());
    ProgressScreen screen(1);
    screen.onUpdateProgress(Staged(0.5, 100));
    QLabel* second = Child<QLabel>(screen, "stage2Label");
    EXPECT_EQ(second->text(), QStringLiteral("PLAYABLE"));
    Kestrin::UpdateUI* before = screen.presenterForTesting();
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(&screen, &change);
    // The language change does not re-translate on the spot; it leaves an event of the screen's
    // own in the queue. This delivers that kind of event at once, without running the loop.
    QCoreApplication::sendPostedEvents(&screen, Screen::kRetranslateEvent);
    EXPECT_NE(screen.presenterForTesting(), before);
    // The title lost its number when the record was drawn. Seeing the number again shows that the
    // new presenter has written its starting titles over what the old one left.
    EXPECT_EQ(second->text(), QStringLiteral("2 PLAYABLE"));
    // The news page stays where it is in one view and goes to the other.
    EXPECT_TRUE(Shows(First(screen), QUrl(ProgressScreen::buildPageUrl(2))));
}

TEST_F(ProgressScreenTest, AFormWithoutTheOptionalWidgetsStillWorks) {
    // No product root answers: the form is missing and every widget with it.
    QDir::setSearchPaths(QStringLiteral("kestrin"), QStringList());
    Kestrin::AddResourceSearchPath(QStringLiteral("/nothing"));
    ProgressScreen screen(1);
    screen.setupSlideshow({QStringLiteral(":/none/a.png")});
    screen.startSlideshow();
    screen.onSlideChanged(QStringLiteral(":/none/a.png"), QStringLiteral("text"), true);
    screen.slideshowFadeImage(0.5);
    screen.slideshowFadeText(0.5);
    EXPECT_FALSE(screen.showNewPlayerPage());
    // Goes through all the types on one screen, so each also follows from another. Every step that
    // touches a widget has to check for null first, as the members stay null when the form has
    // none.
    for (int type = 1; type <= 17; ++type) screen.setScreenType(type);
    screen.onUpdateProgress(Staged(0.1, 50));
    screen.onUpdateProgress(PerMille(0.5));
    screen.onGameIsPlayable(true);
    screen.on_playButton_clicked();
    screen.retranslate();
    // The type is still recorded although there was nothing to draw, so whoever asks the screen
    // for its phase gets the last one set.
    EXPECT_EQ(screen.getScreenType(), 17);
}

}  // namespace
