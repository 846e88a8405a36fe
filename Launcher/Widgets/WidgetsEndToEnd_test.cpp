// As a user meets them on an X server: a dialog with a glow button and the progress area is dragged
// off the screen with the pointer and comes back, the button sounds when hovered and clicked, and
// an install's progress records shown one by one are saved as screenshots.
#include <gtest/gtest.h>

#include <QLabel>
#include <QSignalSpy>
#include <QStyleFactory>
#include <QtTest/QTest>
#include <memory>

#include "Launcher/Core/UpdateProgressData.h"
#include "Launcher/Sound/Sound.h"
#include "Launcher/Widgets/FramelessDialog.h"
#include "Launcher/Widgets/ProgressBars.h"
#include "Launcher/Widgets/PushButton.h"
#include "Launcher/Widgets/UpdateUI.h"
#include "Launcher/Widgets/testdata/WidgetTestSupport.h"
#include "Platform/Carbon/MemoryDevice.h"

namespace {

namespace Carbon = Vexmoor::Platform::Carbon;
using Carbon::MemoryEvent;

constexpr uint8_t kHover = 0x11, kClick = 0x22;
constexpr int kBound = 60000;

int Played(const std::vector<MemoryEvent>& events, uint8_t which) {
    int count = 0;
    for (const MemoryEvent& e : events)
        if (e.kind == MemoryEvent::Kind::Buffer && !e.bytes.empty() && e.bytes[0] == which) ++count;
    return count;
}

// The pointer as the user moves it, through the X server.
void Pointer(const std::string& actions) {
    const std::string command = std::string(XDOTOOL_PROGRAM) + " " + actions;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

QLabel* AddLabel(QWidget* parent, const char* name, QRect where) {
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(where);
    return label;
}

// A 500 × 300 dialog: a dark panel, the three stage panels, the bar with its arrows, the status and
// percentage texts, and a glowing "Play" button.
struct ProgressDialog {
    ProgressDialog() {
        dialog.resize(500, 300);
        auto* panel = new QWidget(&dialog);
        panel->setGeometry(0, 0, 500, 300);
        panel->setStyleSheet(QStringLiteral(
            "QWidget { background: rgb(20, 24, 40); color: rgb(200, 200, 210); font: 12px \"DejaVu Sans\"; }"
            "QWidget[active=\"true\"] QLabel { color: white; font-weight: bold; }"));
        for (int i = 1; i <= 3; ++i) {
            auto* stage = new QWidget(panel);
            stage->setObjectName(QStringLiteral("stage%1Widget").arg(i));
            stage->setGeometry(20 + (i - 1) * 155, 20, 150, 60);
            AddLabel(stage, qPrintable(QStringLiteral("stage%1Label").arg(i)), QRect(0, 0, 150, 25));
            AddLabel(stage, qPrintable(QStringLiteral("stage%1InfoLabel").arg(i)), QRect(0, 30, 150, 25));
        }
        for (int i = 2; i <= 3; ++i) {
            auto* arrow = new QWidget(panel);
            arrow->setObjectName(QStringLiteral("stage%1Arrow").arg(i));
            arrow->setGeometry(20, 150, 10, 10);
        }
        bar = new PulsingProgressBar(panel);
        bar->setObjectName(QStringLiteral("progressBar"));
        bar->setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        bar->setTextVisible(false);
        bar->setRange(0, 1000);
        bar->setGeometry(20, 165, 460, 20);
        auto* status = AddLabel(panel, "statusText", QRect(20, 195, 400, 20));
        status->setProperty("spanStyle", QStringLiteral("style=\"color:#ffd040\""));
        AddLabel(panel, "completionPercentageText", QRect(420, 195, 60, 20));
        button = new QVPushButton(panel);
        button->setObjectName(QStringLiteral("playButton"));
        button->setGeometry(20, 235, 160, 44);
        button->setStyleSheet(QStringLiteral(
            "QPushButton { background: rgb(120, 20, 20); border: 2px solid rgb(220, 160, 60); color: white; "
            "font: bold 18px \"DejaVu Sans\"; }"));
        button->setText(QStringLiteral("PLAY"));
        button->setGlowOpacity(0.8);
        button->setGlowRadius(4);
        button->setGlowBrightness(2.0);
        button->setGlowColor(QStringLiteral("orange"));
        button->setProperty("shadowOpacity", 0.6);
        button->setProperty("shadowColor", QStringLiteral("black"));
        button->setProperty("shadowRadius", 3);
        button->setProperty("shadowDarkness", 1.0);
        presenter = std::make_unique<Kestrin::UpdateUI>(panel, bar);
    }
    QFramelessDialog dialog;
    PulsingProgressBar* bar;
    QVPushButton* button;
    std::unique_ptr<Kestrin::UpdateUI> presenter;
};

// The install as the Agent reports it: downloads of 40, 25 and 120 MB finishing at 0.3, 0.6 and 1.
std::vector<Kestrin::UpdateProgressData> Install() {
    const int64_t totals[] = {40000000, 25000000, 120000000};
    const double ends[] = {0.3, 0.6, 1.0};
    std::vector<Kestrin::UpdateProgressData> records;
    for (const double progress : {0.0, 0.12, 0.29, 0.45, 0.61, 0.8, 0.97, 1.0}) {
        Kestrin::UpdateProgressData data;
        data.SetProgress(progress);
        data.SetDownloadRate(progress < 1.0 ? 2500000 : 0);
        double start = 0.0;
        for (int i = 0; i < 3; ++i) {
            const double share = std::clamp((progress - start) / (ends[i] - start), 0.0, 1.0);
            data.SetStage(i, totals[i], int64_t(totals[i] * share), 10, progress >= ends[i] ? 10 : 0, start);
            start = ends[i];
        }
        records.push_back(data);
    }
    return records;
}

TEST(WidgetsEndToEnd, DraggedOffScreenItComesBackTheButtonSoundsAndTheInstallShows) {
    ON_X_SERVER();
    if (::access(XDOTOOL_PROGRAM, X_OK) != 0) GTEST_SKIP() << "xdotool is not installed";
    WidgetTest::Resources sounds(
        {{"Hover.wav", WidgetTest::Wav(kHover)}, {"PageLink.wav", WidgetTest::Wav(kClick)}});
    ASSERT_TRUE(sounds.ok());
    auto device = std::make_shared<Carbon::MemoryDevice>();
    Carbon::SetOutputDevicesForTesting({device});

    {
        ProgressDialog p;
        p.dialog.move(300, 300);
        p.dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&p.dialog));
        p.dialog.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&p.dialog));
        ASSERT_EQ(p.dialog.pos(), QPoint(300, 300));

        // Taken by its right edge and dragged to the screen's left edge: almost all of it is off.
        Pointer(
            "mousemove --sync 790 310 mousedown 1 mousemove --sync 600 310 mousemove --sync 300 310 "
            "mousemove --sync 5 310");
        ASSERT_TRUE(QTest::qWaitFor([&] { return p.dialog.pos() == QPoint(5 - 490, 300); }, kBound))
            << p.dialog.pos().x();
        Pointer("mouseup 1");
        // At the release 50 columns of it come back.
        ASSERT_TRUE(QTest::qWaitFor([&] { return p.dialog.pos() == QPoint(49 - 499, 300); }, kBound))
            << p.dialog.pos().x();
        WidgetTest::SaveShot(&p.dialog, QStringLiteral("e2e-dialog-clamped"));

        // Back in view, the button sounds when the pointer comes over it and when it is clicked.
        p.dialog.move(300, 300);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return p.dialog.geometry().topLeft() == QPoint(300, 300); }, kBound));
        QSignalSpy clicked(p.button, &QAbstractButton::clicked);
        const QPoint centre = p.button->mapToGlobal(p.button->rect().center());
        Pointer("mousemove --sync 100 100");
        Pointer("mousemove --sync " + std::to_string(centre.x()) + " " + std::to_string(centre.y()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return p.button->testAttribute(Qt::WA_UnderMouse); }, kBound));
        EXPECT_TRUE(device->WaitFor([](const std::vector<MemoryEvent>& e) { return Played(e, kHover) == 1; },
                                    kBound));
        Pointer("click 1");
        ASSERT_TRUE(QTest::qWaitFor([&] { return clicked.count() == 1; }, kBound));
        EXPECT_TRUE(device->WaitFor([](const std::vector<MemoryEvent>& e) { return Played(e, kClick) == 1; },
                                    kBound));

        // The install's records, one after another.
        const QRect barArea(p.bar->mapTo(&p.dialog, QPoint(0, 0)), p.bar->size());
        int filledBefore = -1, shot = 0;
        for (const Kestrin::UpdateProgressData& record : Install()) {
            p.presenter->Update(record);
            // Every other shot as with the pointer over the bar: the stage infos instead of the percentage.
            p.presenter->ShowLabels(shot % 2 == 1);
            QApplication::processEvents();
            const QImage image = p.dialog.grab().toImage();
            WidgetTest::SaveShot(&p.dialog, QStringLiteral("e2e-install-%1").arg(shot++));
            const QColor fill = p.bar->palette().color(QPalette::Highlight);
            const int filled = WidgetTest::CountPixels(image.copy(barArea), [&](QColor c) {
                return std::abs(c.red() - fill.red()) < 30 && std::abs(c.green() - fill.green()) < 30 &&
                       std::abs(c.blue() - fill.blue()) < 30;
            });
            EXPECT_GE(filled, filledBefore) << record.GetProgress();
            filledBefore = filled;
        }
        EXPECT_EQ(p.dialog.findChild<QLabel*>(QStringLiteral("completionPercentageText"))->text(),
                  QStringLiteral("100%"));
        EXPECT_EQ(p.bar->color(), QStringLiteral("done"));
        EXPECT_GT(filledBefore, 460 * 10);
    }
    Sound::Shutdown();
    Carbon::ClearOutputDevicesForTesting();
}

}  // namespace
