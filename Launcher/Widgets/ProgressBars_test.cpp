// The staged progress bar and the progress presenter: a record's stages, arrows, colour, value,
// percentage and status texts, and the pulsing bar's pictures by their pixels.
#include "Launcher/Widgets/ProgressBars.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOptionProgressBar>
#include <QTimeLine>
#include <QtTest/QTest>

#include "Launcher/Core/UpdateProgressData.h"
#include "Launcher/Widgets/UpdateUI.h"
#include "Launcher/Widgets/testdata/WidgetTestSupport.h"

namespace {

using Kestrin::UpdateProgressData;
using Kestrin::UpdateUI;

// A base class is constructed before the members of the classes derived from it, so App() runs
// before their widgets are created; Qt needs the application object first.
struct WithApp {
    WithApp() { WidgetTest::App(); }
};

// The progress screen's widgets, named as its forms name them.
struct Screen : WithApp {
    // The presenter receives just the screen and the bar, so the labels, stages and arrows have to
    // be in place under their object names before it is made.
    Screen() {
        screen.resize(600, 300);
        status = new QLabel(&screen);
        status->setObjectName(QStringLiteral("statusText"));
        // This text turns up inside the span tags that the status line test expects.
        status->setProperty("spanStyle", QStringLiteral("s"));
        percentage = new QLabel(&screen);
        percentage->setObjectName(QStringLiteral("completionPercentageText"));
        for (int i = 1; i <= 3; ++i) {
            auto* stage = new QWidget(&screen);
            stage->setObjectName(QStringLiteral("stage%1Widget").arg(i));
            auto* title = new QLabel(stage);
            title->setObjectName(QStringLiteral("stage%1Label").arg(i));
            auto* info = new QLabel(stage);
            info->setObjectName(QStringLiteral("stage%1InfoLabel").arg(i));
            stages[i - 1] = stage;
        }
        for (int i = 2; i <= 3; ++i) {
            auto* arrow = new QWidget(&screen);
            arrow->setObjectName(QStringLiteral("stage%1Arrow").arg(i));
        }
        bar = new PulsingProgressBar(&screen);
        bar->setObjectName(QStringLiteral("progressBar"));
        // The bar takes its value in thousandths, so the range has to reach 1000 or Qt would
        // ignore the larger values.
        bar->setRange(0, 1000);
        // The width of 498 is what the expected arrow margins are calculated from.
        bar->setGeometry(0, 200, 498, 20);
        presenter = std::make_unique<UpdateUI>(&screen, bar);
        // isVisible() is true only when the ancestors are shown as well, so the visibility checks
        // depend on this call.
        screen.show();
    }
    // findChild() searches the whole tree, which is how it reaches the labels nested in the stage
    // widgets. It returns null for a name that does not exist.
    QLabel* Label(const char* format, int i) const {
        return screen.findChild<QLabel*>(QString::fromLatin1(format).arg(i));
    }
    QWidget* Arrow(int i) const { return screen.findChild<QWidget*>(QStringLiteral("stage%1Arrow").arg(i)); }

    // Owns the widgets that the raw pointers below refer to. The presenter is declared last and is
    // therefore destroyed first, while those widgets still exist.
    QWidget screen;
    QLabel* status;
    QLabel* percentage;
    QWidget* stages[3];
    PulsingProgressBar* bar;
    std::unique_ptr<UpdateUI> presenter;
};

// Stages of the given sizes and thresholds 0, 0.3, 0.6.
UpdateProgressData Staged(double progress, int64_t total0, int64_t done0, int64_t total1 = 0,
                          int64_t done1 = 0, int64_t total2 = 0, int64_t done2 = 0) {
    // Stages left out of the call have zero bytes but keep their thresholds, so the current stage
    // depends on the progress alone. The two zeros after the bytes are the total and finished file
    // counts.
    UpdateProgressData data;
    data.SetProgress(progress);
    data.SetStage(0, total0, done0, 0, 0, 0.0);
    data.SetStage(1, total1, done1, 0, 0, 0.3);
    data.SetStage(2, total2, done2, 0, 0, 0.6);
    return data;
}

// Checks the state before any record has arrived, then that ShowLabels(true) swaps the percentage
// for the stage infos.
TEST(UpdateUI, APresenterStartsWithNumberedTitlesAndThePercentageShown) {
    Screen s;
    for (int i = 1; i <= 3; ++i) {
        EXPECT_FALSE(s.Label("stage%1InfoLabel", i)->isVisible()) << i;
        EXPECT_FALSE(s.stages[i - 1]->property("complete").toBool());
    }
    EXPECT_TRUE(s.percentage->isVisible());
    EXPECT_EQ(s.presenter->GetStageLabels(0).title, QStringLiteral("1 SETUP"));
    EXPECT_EQ(s.presenter->GetStageLabels(2).title, QStringLiteral("3 OPTIMAL"));
    s.presenter->ShowLabels(true);
    EXPECT_TRUE(s.Label("stage%1InfoLabel", 2)->isVisible());
    EXPECT_FALSE(s.percentage->isVisible());
}

// Cutting instead of rounding matters near the end: 0.9999 must read 99.9%, so that 100% appears
// only when the progress is complete.
TEST(UpdateUI, ThePercentageHasOneDecimalTruncatedAndOneHundredAtTheEnd) {
    Screen s;
    const struct {
        double progress;
        const char* text;
    } cases[] = {{0.4537, "45.3%"}, {0.9999, "99.9%"}, {1.0, "100%"}, {0.0, "0.0%"}, {0.05, "5.0%"}};
    for (const auto& c : cases) {
        s.presenter->UpdateBar(Staged(c.progress, 100, 10));
        EXPECT_EQ(s.percentage->text(), QLatin1String(c.text)) << c.progress;
    }
}

// The info text depends on the bytes as well as on the stage's place. In the second row stage 0 is
// already passed but still shows its missing bytes, and stage 2 is ahead but empty because all its
// 2500 bytes are there. In the third row both early stages have zero bytes: the passed one shows
// nothing, the current one "(0 Bytes)".
TEST(UpdateUI, StageInfosFollowTheirBytes) {
    Screen s;
    // Progress 0.5 over 0, 0.3, 0.6: stage 1 is current, stage 0 complete, stage 2 ahead.
    struct Case {
        // Totals and finished amounts in bytes. The finished amount is shown in the unit of the
        // total, so 1500000 of 2000000000 reads 0.00 of 2.00GB.
        int64_t total0, done0, total1, done1, total2, done2;
        const char *info0, *info1, *info2;
    } const cases[] = {
        {5000000, 5000000, 5000000, 0, 0, 0, "", "(5.00MB)", "(0 Bytes)"},
        {5000000, 1234000, 2000000000, 1500000, 2500, 2500, "(1.24/5.00MB)", "(0.00/2.00GB)", ""},
        {0, 0, 0, 0, 999, 1, "", "(0 Bytes)", "(1.00/999 Bytes)"},
    };
    for (const Case& c : cases) {
        s.presenter->Update(Staged(0.5, c.total0, c.done0, c.total1, c.done1, c.total2, c.done2));
        EXPECT_EQ(s.Label("stage%1InfoLabel", 1)->text(), QLatin1String(c.info0));
        EXPECT_EQ(s.Label("stage%1InfoLabel", 2)->text(), QLatin1String(c.info1));
        EXPECT_EQ(s.Label("stage%1InfoLabel", 3)->text(), QLatin1String(c.info2));
    }
    // The current stage is the one whose title has no number.
    EXPECT_EQ(s.Label("stage%1Label", 1)->text(), QStringLiteral("1 SETUP"));
    EXPECT_EQ(s.Label("stage%1Label", 2)->text(), QStringLiteral("PLAYABLE"));
    EXPECT_EQ(s.Label("stage%1Label", 3)->text(), QStringLiteral("3 OPTIMAL"));
    // These flags follow the progress of 0.5, not the bytes: stage 0 counts as complete although
    // the second row left it unfinished.
    const bool active[] = {false, true, false}, complete[] = {true, false, false};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(s.stages[i]->property("active").toBool(), active[i]) << i;
        EXPECT_EQ(s.stages[i]->property("complete").toBool(), complete[i]) << i;
    }
}

// The cases share one screen and their order matters. The last record has nothing left to report,
// so its expected text is the one that the case before it put there.
TEST(UpdateUI, TheStatusLineShowsWhatIsLeftAndKeepsItsTextWhenNothingIs) {
    Screen s;
    // What is left is summed over the stages: 13000000 + 100000 bytes make 13.1MB. The rate of
    // 2000 appears as 2.00KB/s.
    UpdateProgressData downloading = Staged(0.1, 13000000, 0, 100000, 0);
    downloading.SetDownloadRate(2000);
    UpdateProgressData noRate = downloading;
    noRate.SetDownloadRate(0);
    UpdateProgressData updating = Staged(0.4, 100, 100, 100, 100);
    // Replaces stage 1 of the record with one whose bytes are complete but which has 3 of 7 files
    // done, so the line changes from bytes to files.
    updating.SetStage(1, 100, 100, 7, 3, 0.3);
    UpdateProgressData allUpdated = Staged(0.9, 100, 100, 100, 100);
    // With 4 of 4 files done the line drops its counts.
    allUpdated.SetStage(2, 0, 0, 4, 4, 0.6);
    struct Case {
        const char* what;
        UpdateProgressData data;
        const char* status;
    } const cases[] = {
        {"downloading", downloading,
         "TOTAL DOWNLOAD REMAINING: <span s>13.1</span>MB (<span s>2.00</span>KB/s)"},
        {"no rate", noRate, "TOTAL DOWNLOAD REMAINING: <span s>13.1</span>MB"},
        {"updating", updating, "UPDATING FILES ( 3 / 7 )"},
        {"every file updated", allUpdated, "UPDATING FILES"},
        {"nothing left", Staged(1.0, 100, 100), "UPDATING FILES"},
    };
    for (const Case& c : cases) {
        s.presenter->Update(c.data);
        EXPECT_EQ(s.status->text(), QLatin1String(c.status)) << c.what;
    }
}

// Progress 1.0 lies past the last stage: the colour index becomes 3, "done", and no segment is
// ahead any more, which hides both arrows.
TEST(UpdateUI, AtTheEndEveryStageIsCompleteNoneActiveAndTheBarDone) {
    Screen s;
    s.presenter->Update(Staged(1.0, 100, 100, 100, 100, 100, 100));
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(s.stages[i]->property("complete").toBool()) << i;
        EXPECT_FALSE(s.stages[i]->property("active").toBool()) << i;
        EXPECT_EQ(s.Label("stage%1InfoLabel", i + 1)->text(), QString()) << i;
    }
    EXPECT_EQ(s.bar->color(), QStringLiteral("done"));
    EXPECT_EQ(s.bar->value(), 1000);
    EXPECT_FALSE(s.Arrow(2)->isVisible());
    EXPECT_FALSE(s.Arrow(3)->isVisible());
}

// The finished bytes stay at 0 of 10 throughout, so arrows and colour change through the progress
// alone.
TEST(UpdateUIProgressBar, ArrowsMarkTheStagesAheadOnTheBar) {
    Screen s;
    UpdateProgressData data;
    data.SetProgress(0.0);
    data.SetStage(0, 10, 0, 0, 0, 0.0);
    data.SetStage(1, 10, 0, 0, 0, 0.35);
    data.SetStage(2, 10, 0, 0, 0, 0.8);
    s.presenter->UpdateBar(data);
    EXPECT_TRUE(s.Arrow(2)->isVisible());
    EXPECT_TRUE(s.Arrow(3)->isVisible());
    // The bar is 498 wide: 498 * 0.35 = 174.3 and 498 * 0.8 = 398.4, both cut to whole pixels.
    EXPECT_EQ(s.Arrow(2)->styleSheet(), QStringLiteral("#stage2Arrow{margin-left:174px;}"));
    EXPECT_EQ(s.Arrow(3)->styleSheet(), QStringLiteral("#stage3Arrow{margin-left:398px;}"));
    EXPECT_EQ(s.bar->color(), QStringLiteral("red"));

    // 0.5 lies between the thresholds 0.35 and 0.8, so only the second arrow is still ahead, and
    // it keeps its place.
    data.SetProgress(0.5);
    s.presenter->UpdateBar(data);
    EXPECT_FALSE(s.Arrow(2)->isVisible());
    EXPECT_TRUE(s.Arrow(3)->isVisible());
    EXPECT_EQ(s.Arrow(3)->styleSheet(), QStringLiteral("#stage3Arrow{margin-left:398px;}"));
    EXPECT_EQ(s.bar->color(), QStringLiteral("yellow"));
    EXPECT_EQ(s.bar->value(), 500);

    // 0.9 is past both thresholds, which leaves no arrow.
    data.SetProgress(0.9);
    s.presenter->UpdateBar(data);
    EXPECT_EQ(s.bar->color(), QStringLiteral("green"));
    EXPECT_FALSE(s.Arrow(3)->isVisible());
}

// The full record matters most here: a staged one would turn "done" at 1.0, while a single bar
// stays "empty". The value still follows the progress.
TEST(UpdateUIProgressBar, ASingleBarRecordIsEmptyWhateverItsProgress) {
    Screen s;
    for (const double progress : {0.0, 0.5, 1.0}) {
        UpdateProgressData data;
        data.SetProgress(progress);
        data.SetStage(0, 1000, int64_t(progress * 1000), 0, 0, 1.0);
        data.SetSingleBar(true);
        s.presenter->Update(data);
        EXPECT_EQ(s.bar->color(), QStringLiteral("empty")) << progress;
        EXPECT_EQ(s.bar->value(), int(progress * 1000));
    }
}

// Counts how often the widgets using it are polished.
class CountingStyle : public QProxyStyle {
public:
    // The proxy takes ownership of the Fusion style it wraps.
    CountingStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}
    // Overriding one polish() hides the base class's other overloads, which is why the using
    // declaration follows.
    void polish(QWidget* widget) override {
        ++polishes;
        QProxyStyle::polish(widget);
    }
    using QProxyStyle::polish;
    int polishes = 0;
};

// setColor() must not re-polish for a colour that is already set, since
// UpdateUIProgressBar::Update passes one with each record.
TEST(PulsingProgressBar, OneColourTwiceIsPolishedOnce) {
    WidgetTest::App();
    // Declared before the bar so that it outlives it; setStyle() does not take ownership.
    CountingStyle style;
    PulsingProgressBar bar;
    bar.setStyle(&style);
    // Read after setStyle(), which may polish the bar itself, so that only the polishes caused by
    // setColor() are compared.
    const int before = style.polishes;
    bar.setColor(QStringLiteral("red"));
    bar.setColor(QStringLiteral("red"));
    EXPECT_EQ(style.polishes, before + 1);
    bar.setColor(QStringLiteral("green"));
    EXPECT_EQ(style.polishes, before + 2);
    // Puts the bar back on the application's style while the counting one still exists.
    bar.setStyle(nullptr);
}

// A half-filled bar with a red 10-pixel lead picture and a blue 30-pixel highlight, solid colours
// that can be recognised in a grabbed image. The pictures are declared before the bar and so
// outlive it.
struct PictureBar : WithApp {
    PictureBar()
        : pictures({{"bar/lead.png", WidgetTest::Png(QColor(255, 0, 0), QSize(10, 20))},
                    {"bar/highlight.png", WidgetTest::Png(QColor(0, 0, 255), QSize(30, 20))}}) {
        bar.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        // Percentage text over the bar would disturb the pixel checks.
        bar.setTextVisible(false);
        bar.resize(200, 20);
        bar.setRange(0, 1000);
        bar.setValue(500);
    }
    WidgetTest::Resources pictures;
    PulsingProgressBar bar;
};

// Matches near-pure red only; the limits leave room for small colour differences.
bool Red(QColor c) {
    return c.red() > 200 && c.green() < 40 && c.blue() < 40;
}
bool Blue(QColor c) {
    return c.blue() > 200 && c.red() < 40 && c.green() < 40;
}

TEST(PulsingProgressBar, TheLeadImageSitsAtTheEndOfTheFill) {
    WidgetTest::App();
    PictureBar p;
    ASSERT_TRUE(p.pictures.ok());
    p.bar.setLeadImage(QStringLiteral(":bar/lead.png"));
    p.bar.setProperty("leadImageAdjust", 3);
    // grab() renders through paintEvent(), so the bar need not be shown.
    const QImage image = p.bar.grab().toImage();
    QStyleOptionProgressBar option;
    option.initFrom(&p.bar);
    option.state |= QStyle::State_Horizontal;
    // Asks the style for the same contents rectangle that the bar uses, instead of assuming that
    // it fills the widget.
    const QRect contents = p.bar.style()->subElementRect(QStyle::SE_ProgressBarContents, &option, &p.bar);
    // If the contents are the full 200 pixels, the end is 100 + 3 = 103 and the picture covers 93
    // to 102.
    const int end = contents.left() + contents.width() / 2 + 3;  // the fill plus the adjustment
    for (int x = 0; x < image.width(); ++x) {
        const bool lead = x >= end - 10 && x < end;
        EXPECT_EQ(Red(image.pixelColor(x, contents.center().y())), lead) << x;
    }
    // Without range nothing is drawn over the bar.
    p.bar.setRange(0, 0);
    EXPECT_EQ(WidgetTest::CountPixels(p.bar.grab().toImage(), Red), 0);
}

TEST(PulsingProgressBar, TheHighlightStaysInsideTheFillAndNothingIsDrawnWithoutARange) {
    WidgetTest::App();
    PictureBar p;
    ASSERT_TRUE(p.pictures.ok());
    p.bar.setHighlightImage(QStringLiteral(":bar/highlight.png"));
    QTimeLine* timeLine = p.bar.timeLineForTesting();
    // Pausing keeps the time line from moving on between setting a time and grabbing the image.
    timeLine->setPaused(true);
    int seen = 0;
    // With 100 pixels filled, these times give shifts of 13, 35 and 56, so the 30-pixel picture
    // should lie inside the fill each time.
    for (const int time : {600, 900, 1200}) {
        timeLine->setCurrentTime(time);
        const QImage image = p.bar.grab().toImage();
        for (int y = 0; y < image.height(); ++y)
            for (int x = 100; x < image.width(); ++x)
                ASSERT_FALSE(Blue(image.pixelColor(x, y))) << time << ": " << x;
        seen += WidgetTest::CountPixels(image, Blue);
    }
    // Without this the loop would also pass if no highlight were drawn at all.
    EXPECT_GT(seen, 0);
    p.bar.setRange(0, 0);
    EXPECT_EQ(WidgetTest::CountPixels(p.bar.grab().toImage(), Blue), 0);
}

// The generous timeouts allow for a slow machine; one pass takes 1.8 seconds.
TEST(PulsingProgressBar, StopPulsingEndsTheSweepAtTheEndOfItsPass) {
    WidgetTest::App();
    PulsingProgressBar bar;
    bar.show();
    QTimeLine* timeLine = bar.timeLineForTesting();
    EXPECT_EQ(timeLine->state(), QTimeLine::Running);
    EXPECT_EQ(timeLine->duration(), 1800);
    EXPECT_EQ(timeLine->loopCount(), 0);
    // Waits until a pass is well under way, so that stopPulsing() is called in the middle of it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return timeLine->currentFrame() > 5; }, 60000));
    bar.stopPulsing();
    ASSERT_TRUE(QTest::qWaitFor([&] { return timeLine->state() == QTimeLine::NotRunning; }, 60000));
    // The last frame of a pass is 59, one before the end frame of 60.
    EXPECT_EQ(timeLine->currentFrame() + 1, timeLine->endFrame());
}

// The timer skips frames on a busy machine: a pass whose last frame was skipped still ends on it.
TEST(PulsingProgressBar, AStoppedSweepEndsOnItsLastFrameWhenTheTimerSkipsIt) {
    WidgetTest::App();
    struct Case {
        const char* name;
        int from, to;  // frames the timer reached, in that order
    } cases[] = {{"wrapped past the end", 50, 2}, {"reached the end frame", 50, 60}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PulsingProgressBar bar;
        bar.show();
        QTimeLine* timeLine = bar.timeLineForTesting();
        ASSERT_EQ(timeLine->state(), QTimeLine::Running);
        bar.stopPulsing();
        // Turns a frame into its time in the pass: frame 50 is 1800 * 50 / 60 = 1500 ms.
        const auto timeOf = [&](int frame) { return timeLine->duration() * frame / timeLine->endFrame(); };
        timeLine->setCurrentTime(timeOf(c.from));
        // Frame 50 neither ends the pass nor lies below an earlier frame, so the sweep has to go
        // on even after stopPulsing().
        EXPECT_EQ(timeLine->state(), QTimeLine::Running);
        // The 5 ms move the time off the frame's edge. Frame 2 becomes 65 ms, below the 50 seen
        // before; frame 60 becomes 1805 ms, past the pass's length.
        timeLine->setCurrentTime(timeOf(c.to) + 5);
        EXPECT_EQ(timeLine->state(), QTimeLine::NotRunning);
        EXPECT_EQ(timeLine->currentFrame() + 1, timeLine->endFrame());
    }
}

}  // namespace
