// Painting the launcher's widgets against the plain Qt widget of the same size in the same run:
// BM_GlowButton a 200 × 40 glowing, shadowed QVPushButton against a QPushButton; BM_ShadowLabel a
// shadowed QTransparentLabel against a QLabel; BM_PulsingBarFrame one frame of a PulsingProgressBar
// with lead and highlight pictures against a QProgressBar; BM_OpacityStep one setOpacity step of an
// 800 × 450 picture label against a copy of a pixmap of that size. Counter "x_baseline": our time
// as a multiple of the baseline's. Runs on Qt's offscreen platform.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <cstdlib>

#include "Launcher/Widgets/ProgressBars.h"
#include "Launcher/Widgets/PushButton.h"
#include "Launcher/Widgets/TransparentLabel.h"
#include "bench/SideBySide.h"

namespace {

// The application is made on the first call and reused after that; every benchmark calls this
// first because widgets and pixmaps need a live QApplication. It is never deleted, so no Qt
// teardown runs from a static destructor at exit.
QApplication& App() {
    static QApplication* app = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // QApplication keeps a reference to argc and the argv pointer for its whole life, so these
        // must be static rather than locals of the lambda.
        static int argc = 1;
        static char name[] = "launcher_paint_bench";
        static char* argv[] = {name, nullptr};
        auto* made = new QApplication(argc, argv);
        QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
        return made;
    }();
    return *app;
}

// Paints the widget as a repaint does, into an image of its size.
void Paint(QWidget& widget, QImage& target) {
    // Passing DrawChildren alone drops render's default DrawWindowBackground flag, so the window
    // background is not filled in before the widget paints itself.
    widget.render(&target, QPoint(), QRegion(), QWidget::DrawChildren);
    // constBits reads the pixels without detaching; bits() could copy a shared image and add that
    // to the time.
    benchmark::DoNotOptimize(target.constBits());
}

void Report(benchmark::State& state, const BenchSupport::Seconds& seconds) {
    state.counters["x_baseline"] = seconds.Time();
}

// Both buttons get this same sheet, so the cost of style sheet drawing falls on both sides and the
// ratio reflects what the glow and shadow add.
const char kButtonSheet[] =
    "QPushButton { background: rgb(120, 20, 20); border: 2px solid rgb(220, 160, 60); color: white; "
    "font: bold 18px \"DejaVu Sans\"; }";

void BM_GlowButton(benchmark::State& state) {
    App();
    QVPushButton ours;
    ours.setStyleSheet(QLatin1String(kButtonSheet));
    ours.resize(200, 40);
    ours.setText(QStringLiteral("PLAY"));
    ours.setGlowOpacity(0.8);
    ours.setGlowRadius(6);
    ours.setGlowBrightness(2.0);
    // Properties are set by name: one the class does not declare becomes a dynamic property with
    // no error, so after a rename this would still run but measure a button without that setting.
    ours.setProperty("shadowOpacity", 0.6);
    ours.setProperty("shadowColor", QStringLiteral("black"));
    ours.setProperty("shadowRadius", 4);
    ours.setProperty("shadowDarkness", 1.0);
    QPushButton plain;
    plain.setStyleSheet(QLatin1String(kButtonSheet));
    plain.resize(200, 40);
    plain.setText(QStringLiteral("PLAY"));
    QImage target(200, 40, QImage::Format_ARGB32_Premultiplied);
    Report(state, BenchSupport::RunSideBySide(
                      state, 20, [&] { Paint(ours, target); }, [&] { Paint(plain, target); }));
}
BENCHMARK(BM_GlowButton)->Unit(benchmark::kMillisecond);

void BM_ShadowLabel(benchmark::State& state) {
    App();
    const QString text = QStringLiteral("Explore the frozen wastes of the north and the cities beyond them");
    QTransparentLabel ours;
    ours.resize(400, 80);
    ours.setText(text);
    ours.setProperty("shadowRadius", 10);
    ours.setProperty("shadowDarkness", 8.0);
    ours.setProperty("shadowOpacity", 0.8);
    ours.setProperty("shadowColor", QStringLiteral("black"));
    QLabel plain;
    plain.resize(400, 80);
    // QLabel does not wrap by default; without this the baseline would lay the sentence out as a
    // single line.
    plain.setWordWrap(true);
    plain.setAlignment(Qt::AlignHCenter);
    plain.setText(text);
    QImage target(400, 80, QImage::Format_ARGB32_Premultiplied);
    Report(state, BenchSupport::RunSideBySide(
                      state, 20, [&] { Paint(ours, target); }, [&] { Paint(plain, target); }));
}
BENCHMARK(BM_ShadowLabel)->Unit(benchmark::kMillisecond);

void BM_PulsingBarFrame(benchmark::State& state) {
    App();
    // The process id keeps two runs at the same time from writing or removing each other's
    // pictures.
    const QString folder = QDir::tempPath() + QStringLiteral("/launcher_paint_bench_%1").arg(::getpid());
    QDir().mkpath(folder);
    // The setters below take file paths, so the pictures are written to disk before the bar is
    // given them.
    QImage lead(12, 20, QImage::Format_ARGB32);
    lead.fill(QColor(255, 220, 120));
    lead.save(folder + QStringLiteral("/lead.png"));
    QImage highlight(60, 20, QImage::Format_ARGB32);
    // Alpha 120 of 255 is about 47 %, so drawing the highlight means blending it rather than
    // copying opaque pixels.
    highlight.fill(QColor(255, 255, 255, 120));
    highlight.save(folder + QStringLiteral("/highlight.png"));
    PulsingProgressBar ours;
    ours.resize(460, 20);
    ours.setRange(0, 1000);
    // 450 of 1000 is 45 %, which leaves both a filled and an empty part to paint; the plain bar
    // below gets the same range and value.
    ours.setValue(450);
    ours.setLeadImage(folder + QStringLiteral("/lead.png"));
    ours.setHighlightImage(folder + QStringLiteral("/highlight.png"));
    QProgressBar plain;
    plain.resize(460, 20);
    plain.setRange(0, 1000);
    plain.setValue(450);
    QImage target(460, 20, QImage::Format_ARGB32_Premultiplied);
    Report(state, BenchSupport::RunSideBySide(
                      state, 50, [&] { Paint(ours, target); }, [&] { Paint(plain, target); }));
    QDir(folder).removeRecursively();
}
BENCHMARK(BM_PulsingBarFrame)->Unit(benchmark::kMillisecond);

void BM_OpacityStep(benchmark::State& state) {
    App();
    const QString path =
        QDir::tempPath() + QStringLiteral("/launcher_paint_bench_slide_%1.png").arg(::getpid());
    QImage slide(800, 450, QImage::Format_RGB32);
    // Each channel wraps at 256, so the picture varies everywhere: pixel (300, 10) gets red 44,
    // green 10 and blue 54.
    for (int y = 0; y < 450; ++y)
        for (int x = 0; x < 800; ++x) slide.setPixel(x, y, qRgb(x % 256, y % 256, (x + y) % 256));
    slide.save(path);
    QTransparentLabel ours;
    ours.resize(800, 450);
    ours.loadPixmap(path);
    // Loaded once, outside the timed steps, so decoding the PNG is not part of the baseline.
    const QPixmap picture(path);
    double opacity = 0.0;
    // Neither side paints into an image here: the setter call alone is timed against the pixmap
    // copy.
    Report(state, BenchSupport::RunSideBySide(
                      state, 10,
                      [&] {
                          // Captured by reference, the value carries over between calls: it climbs
                          // by 0.05 and returns to 0 once it has reached 1.0. Each call therefore
                          // passes a different opacity from the last, and a setter that skips
                          // unchanged values could not shorten the step.
                          opacity = opacity >= 1.0 ? 0.0 : opacity + 0.05;
                          ours.setOpacity(opacity);
                      },
                      [&] {
                          // copy() duplicates the pixels; plain assignment would only share them
                          // and cost almost nothing.
                          QPixmap copy = picture.copy();
                          benchmark::DoNotOptimize(copy.cacheKey());
                      }));
    QFile::remove(path);
}
BENCHMARK(BM_OpacityStep)->Unit(benchmark::kMillisecond);

}  // namespace
