// The label of the slide show and news texts: as a text label it draws its text over whatever lies
// behind it with a soft darkened drop shadow ("shadowRadius", "shadowOpacity", "shadowColor",
// "shadowDarkness") in a box narrowed to the wrapped text's balanced width; as a picture label it
// shows a picture that can be faded.
#pragma once

#include <QFont>
#include <QLabel>
#include <QPixmap>
#include <QRect>

namespace Kestrin {

// Narrows rect to the narrowest width at which the wrapped text keeps its number of lines, plus 4
// pixels, centred in the old width (at its right with Qt::AlignRight). An empty text changes nothing.
void FitTextRect(QRect& rect, const QString& text, const QFont& font, int flags);

}  // namespace Kestrin

class QTransparentLabel : public QLabel {
    Q_OBJECT
public:
    explicit QTransparentLabel(QWidget* parent = nullptr);

    // 0.0 to 1.0: the opacity of text, shadow and picture.
    void setOpacity(double value);
    // The most pixels a picture may have to be shown: more than any slide of a screen needs.
    static constexpr qint64 kMaxPicturePixels = qint64(4096) * 4096;
    // Reads the picture at the path when its size is within the cap; false leaves *out as it was.
    static bool readPicture(const QString& path, QPixmap* out);
    // Shows the picture at the path; a path that cannot be loaded, or a picture past the cap,
    // leaves the label empty.
    void loadPixmap(const QString& path);

    QRect textRectForTesting() const { return textRect; }

public Q_SLOTS:
    void setText(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap picture;
    QRect textRect;
    bool showsPixmap = false;
    bool loadFailed = false;
    int alpha = 255;
    bool textRectValid = false;
};
