/*
 * Draws a progress bar with optional pictures over it and feeds it from an update record. A
 * looping time line drives the frame slot, which asks for repaints, and painting reads the time
 * line's current value to place the highlight. UpdateUIProgressBar::Update lets its base class
 * work out segments and value first, then hands them to the arrows and the bar. The bar's range is
 * set elsewhere and must cover 0 to 1000, because Qt ignores values outside it.
 */
#include "Launcher/Widgets/ProgressBars.h"

#include <QPainter>
#include <QPixmapCache>
#include <QStyleOptionProgressBar>
#include <QTimeLine>

#include "Launcher/Core/UpdateProgressData.h"
#include "Launcher/Widgets/WindowStyle.h"

PulsingProgressBar::PulsingProgressBar(QWidget* parent)
    : QProgressBar(parent), timeLine(new QTimeLine(1800, this)) {
    timeLine->setFrameRange(0, 60);
    timeLine->setEasingCurve(QEasingCurve::Linear);
    // Zero means endless repetition, so the sweep goes on until nextAnimationFrame() stops it.
    timeLine->setLoopCount(0);
    connect(timeLine, &QTimeLine::frameChanged, this, &PulsingProgressBar::nextAnimationFrame);
    timeLine->start();
}

PulsingProgressBar::~PulsingProgressBar() {
    // Deleting a child takes it off its parent's list, so QObject does not delete it a second
    // time.
    delete timeLine;
}

void PulsingProgressBar::setColor(const QString& color) {
    if (color == color_) return;
    color_ = color;
    Kestrin::RepolishWidget(this);
}

void PulsingProgressBar::stopPulsing() {
    pulsing = false;
}

void PulsingProgressBar::nextAnimationFrame() {
    const int frame = timeLine->currentFrame();
    // A frame lower than the last one seen means that a new pass has begun.
    const bool wrapped = frame < lastFrame_;
    lastFrame_ = frame;
    // The state test also stops recursion: setCurrentTime() below can emit frameChanged and
    // re-enter this slot, by then with the time line no longer running.
    if (!pulsing && timeLine->state() == QTimeLine::Running &&
        (frame + 1 >= timeLine->endFrame() || wrapped)) {
        // On a busy machine the timer skips frames, the pass's last one among them: the sweep ends
        // on that frame whichever frame the timer reached past it.
        timeLine->stop();
        if (frame + 1 != timeLine->endFrame()) {
            const int frames = timeLine->endFrame() - timeLine->startFrame();
            // Aims at the middle of the last frame so that rounding cannot pick a neighbour: 1800
            // * 59.5 / 60 is 1785 ms, which is frame 59.
            timeLine->setCurrentTime(int(timeLine->duration() * (frames - 0.5) / frames));
        }
    }
    if (isVisible()) update();
}

QPixmap PulsingProgressBar::cachedPixmap(const QString& path) {
    // The pixmap cache serves the whole application, hence the prefix. A failed load is not
    // stored, so the next paint tries the path again.
    const QString key = QStringLiteral("pulsingProgress-%1").arg(path);
    QPixmap picture;
    if (QPixmapCache::find(key, &picture)) return picture;
    // A picture that cannot be read is drawn as nothing.
    if (picture.load(path)) QPixmapCache::insert(key, picture);
    return picture;
}

QRect PulsingProgressBar::axisRect(const QRect& rect, int length, bool atEnd) const {
    const bool inverted = invertedAppearance();
    if (orientation() == Qt::Horizontal) {
        // Filled from the left, or from the right when inverted.
        const bool fromRight = inverted != atEnd;
        // QRect::right() is left + width - 1, hence the + 1: the last 10 pixels of 0 to 199 start
        // at 190.
        return fromRight ? QRect(rect.right() - length + 1, rect.top(), length, rect.height())
                         : QRect(rect.left(), rect.top(), length, rect.height());
    }
    // Filled from the bottom, or from the top when inverted.
    const bool fromTop = inverted != atEnd;
    return fromTop ? QRect(rect.left(), rect.top(), rect.width(), length)
                   : QRect(rect.left(), rect.bottom() - length + 1, rect.width(), length);
}

void PulsingProgressBar::paintEvent(QPaintEvent* event) {
    QProgressBar::paintEvent(event);
    QStyleOptionProgressBar option;
    initStyleOption(&option);
    const bool horizontal = orientation() == Qt::Horizontal;
    if (horizontal) option.state |= QStyle::State_Horizontal;
    option.invertedAppearance = invertedAppearance();
    const QRect contents = style()->subElementRect(QStyle::SE_ProgressBarContents, &option, this);
    // An empty range would divide by zero below; the base class has already drawn its part.
    if (maximum() == minimum()) return;
    const int axis = horizontal ? contents.width() : contents.height();
    const int filled = int(double(axis) * (value() - minimum()) / (maximum() - minimum()));

    QPainter painter(this);
    painter.save();
    if (!leadImage_.isEmpty()) {
        const QPixmap lead = cachedPixmap(leadImage_);
        // Without this dynamic property the adjustment is 0.
        const int adjust = property("leadImageAdjust").toInt();
        const QRect track = axisRect(contents, adjust + filled, false);
        const int leadLength = horizontal ? lead.width() : lead.height();
        // The picture's length at the far end of the track.
        const QRect leadRect = axisRect(track, leadLength, true);
        painter.setClipRect(leadRect);
        painter.drawPixmap(leadRect, lead);
    }
    if (!highlightImage_.isEmpty()) {
        const QPixmap highlight = cachedPixmap(highlightImage_);
        const QRect fill = axisRect(contents, filled, false);
        const int length = horizontal ? highlight.width() : highlight.height();
        // Runs from -length, just before the fill, to filled, just past it. With a 30-pixel
        // picture, 100 pixels filled and the value at 0.5, the shift is 65 - 30 = 35.
        const int shift = int(timeLine->currentValue() * (length + filled) - length);
        QRect sweep = axisRect(fill, length, false);
        if (horizontal)
            sweep.translate(invertedAppearance() ? -shift : shift, 0);
        else
            sweep.translate(0, invertedAppearance() ? shift : -shift);
        // This clip replaces the lead picture's clip instead of narrowing it.
        painter.setClipRect(axisRect(fill, filled - 2, false));
        painter.drawPixmap(sweep, highlight);
    }
    painter.restore();
}

namespace PlayOnDemand {

ProgressBar::ProgressBar(int count)
    : segments(size_t(count > 0 ? count : 0)), segmentCount(count > 0 ? count : 0) {}

ProgressBar::~ProgressBar() = default;

void ProgressBar::Update(const Kestrin::UpdateProgressData& data) {
    const int current = data.GetCurrentStage();
    for (int i = 0; i < segmentCount; ++i) {
        Segment& segment = segments[size_t(i)];
        // With stage 1 current only segment 2 is visible. A segment that is not visible keeps its
        // last threshold.
        segment.visible = current < i;
        if (segment.visible) segment.startThreshold = data.GetStageThreshold(i);
    }
    value = int(data.GetProgress() * 1000);
}

}  // namespace PlayOnDemand

namespace Kestrin {

UpdateUIProgressBar::UpdateUIProgressBar(PulsingProgressBar* bar, QWidget* stage2Arrow, QWidget* stage3Arrow)
    : PlayOnDemand::ProgressBar(3), bar(bar), stage2Arrow(stage2Arrow), stage3Arrow(stage3Arrow) {}

void UpdateUIProgressBar::Update(const UpdateProgressData& data) {
    // Must come first: the segments and the value read below are set here.
    ProgressBar::Update(data);
    const int barWidth = bar ? bar->width() : 0;
    const struct {
        QWidget* arrow;
        const char* rule;
        int segment;
    } arrows[] = {{stage2Arrow, "#stage2Arrow{margin-left:%1px;}", 1},
                  {stage3Arrow, "#stage3Arrow{margin-left:%1px;}", 2}};
    for (const auto& a : arrows) {
        if (!a.arrow) continue;
        const Segment& segment = GetSegment(a.segment);
        a.arrow->setVisible(segment.visible);
        // The margin is cut to whole pixels: 498 * 0.35 gives 174. Without a bar it is 0.
        a.arrow->setStyleSheet(QString::fromLatin1(a.rule).arg(int(barWidth * segment.startThreshold)));
    }
    if (!bar) return;
    // -1 lies outside the colour table and so selects "empty".
    const int stage = data.IsSingleBar() ? -1 : data.GetCurrentStage();
    static const char* const colors[] = {"red", "yellow", "green", "done"};
    bar->setColor(QLatin1String(stage >= 0 && stage <= 3 ? colors[stage] : "empty"));
    bar->setValue(GetValue());
    // setValue() returns early when the value is unchanged, so the repaint is requested
    // separately.
    bar->update();
}

}  // namespace Kestrin
