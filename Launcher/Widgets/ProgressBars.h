// The install and update progress bars: PulsingProgressBar paints a lead image at the end of the
// fill and, where the style asks, a highlight sweeping along it, and names its colour state for the
// style sheets; PlayOnDemand::ProgressBar and Kestrin::UpdateUIProgressBar turn a progress record
// into the bar's value and colour and into the place and visibility of the two stage arrows.
#pragma once

#include <QPixmap>
#include <QProgressBar>
#include <QString>
#include <vector>

class QTimeLine;

namespace Kestrin {
class UpdateProgressData;
}

class PulsingProgressBar : public QProgressBar {
    Q_OBJECT
    Q_PROPERTY(QString color READ color WRITE setColor)
    Q_PROPERTY(QString leadImage READ leadImage WRITE setLeadImage)
    Q_PROPERTY(QString highlightImage READ highlightImage WRITE setHighlightImage)
public:
    explicit PulsingProgressBar(QWidget* parent = nullptr);
    ~PulsingProgressBar() override;

    // The colour state the style sheets select on ("red", "yellow", "green", "done", "empty");
    // a new name re-polishes the bar, the same name changes nothing.
    QString color() const { return color_; }
    void setColor(const QString& color);
    QString leadImage() const { return leadImage_; }
    void setLeadImage(const QString& path) { leadImage_ = path; }
    QString highlightImage() const { return highlightImage_; }
    void setHighlightImage(const QString& path) { highlightImage_ = path; }

    // The sweep ends at the end of its current pass, for good.
    void stopPulsing();

    QTimeLine* timeLineForTesting() const { return timeLine; }

public Q_SLOTS:
    void nextAnimationFrame();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The part of rect along the bar's axis of the length, at the start (or the end) of the fill.
    QRect axisRect(const QRect& rect, int length, bool atEnd) const;
    static QPixmap cachedPixmap(const QString& path);

    QTimeLine* timeLine;
    bool pulsing = true;
    int lastFrame_ = 0;
    QString color_;
    QString leadImage_;
    QString highlightImage_;
};

namespace PlayOnDemand {

class ProgressBar {
public:
    struct Segment {
        bool visible = true;
        double startThreshold = 0.0;
    };

    explicit ProgressBar(int segmentCount);
    virtual ~ProgressBar();
    // Segments of the stages still ahead become visible with their start; the value follows the
    // record's progress in thousandths.
    virtual void Update(const Kestrin::UpdateProgressData& data);

    const Segment& GetSegment(int i) const { return segments[size_t(i)]; }
    int GetValue() const { return value; }

protected:
    std::vector<Segment> segments;
    int segmentCount;
    int value = 0;
};

}  // namespace PlayOnDemand

namespace Kestrin {

class UpdateUIProgressBar : public PlayOnDemand::ProgressBar {
public:
    // Owns none of them; any may be null.
    UpdateUIProgressBar(PulsingProgressBar* bar, QWidget* stage2Arrow, QWidget* stage3Arrow);
    // Arrows where the later stages begin, the colour of the current stage, the value.
    void Update(const UpdateProgressData& data) override;

private:
    PulsingProgressBar* bar;
    QWidget* stage2Arrow;
    QWidget* stage3Arrow;
};

}  // namespace Kestrin
