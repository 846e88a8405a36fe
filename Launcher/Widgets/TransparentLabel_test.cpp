// The shadow label: the balanced text box, opacity of pictures and texts, and what a failed load
// leaves, by the pixels it renders.
#include "Launcher/Widgets/TransparentLabel.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QPainter>
#include <QTemporaryDir>

#include "Launcher/Widgets/testdata/WidgetTestSupport.h"

namespace {

using Kestrin::FitTextRect;

// The flags paintEvent adds to the label's own alignment, so the box measured here wraps as the
// painted text does.
const int kFlags = Qt::AlignHCenter | Qt::TextWordWrap | Qt::TextJustificationForced;

// Sized in pixels, not points, so the widths do not depend on the screen's resolution.
QFont CaptionFont() {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(16);
    return font;
}

// The narrowest box width at which the wrapped text keeps the line count it has at `width`,
// found by trying every width.
int BalancedWidth(const QString& text, const QFont& font, int width, int flags) {
    const QFontMetrics metrics(font);
    const int height = metrics.boundingRect(QRect(0, 0, width, 1000), flags, text).height();
    int best = width;
    for (int w = width; w > 0; --w) {
        const QRect box = metrics.boundingRect(QRect(0, 0, w, 1000), flags, text);
        // Narrowing can only add lines, so the first change of height ends the search.
        if (box.height() != height) break;
        // Keeps the measured width of the text, which can be smaller than the width tried.
        best = box.width();
    }
    return best;
}

// At three quarters of its one-line width the caption has to wrap, which leaves the second line
// short and gives the box room to shrink.
TEST(FitTextRect, ACaptionIsNarrowedToItsBalancedWidthPlusFour) {
    WidgetTest::App();
    const QString caption = QStringLiteral("Explore the frozen wastes of the north and beyond");
    const QFont font = CaptionFont();
    const int width = QFontMetrics(font).horizontalAdvance(caption) * 3 / 4;
    const int balanced = BalancedWidth(caption, font, width, kFlags);
    // Guards the test itself: were there nothing to narrow, the checks below would prove little.
    ASSERT_LT(balanced + 4, width);
    struct Case {
        int flags;
        int left;
    } const cases[] = {
        {kFlags, 10 + (width - balanced - 4) / 2},
        {kFlags | Qt::AlignRight, 10 + width - balanced - 4},
    };
    for (const Case& c : cases) {
        QRect rect(10, 5, width, 100);
        // Only the left edge and the width may change. Centred, half of the spare width goes to
        // the left of the box; aligned right, all of it does.
        FitTextRect(rect, caption, font, c.flags);
        EXPECT_EQ(rect.width(), balanced + 4);
        EXPECT_EQ(rect.left(), c.left);
        EXPECT_EQ(rect.top(), 5);
        EXPECT_EQ(rect.height(), 100);
        // Still two lines in the narrowed box.
        EXPECT_EQ(QFontMetrics(font).boundingRect(rect, c.flags, caption).height(),
                  QFontMetrics(font).boundingRect(QRect(0, 0, width, 100), c.flags, caption).height());
    }
}

TEST(FitTextRect, AnEmptyTextOrAOneWordTextThatFits) {
    WidgetTest::App();
    QRect rect(0, 0, 300, 40);
    FitTextRect(rect, QString(), CaptionFont(), kFlags);
    EXPECT_EQ(rect, QRect(0, 0, 300, 40));
    // The empty text left the rectangle untouched, so it can be used again here at its full 300
    // pixels.
    FitTextRect(rect, QStringLiteral("Word"), CaptionFont(), kFlags);
    EXPECT_EQ(rect.width(), QFontMetrics(CaptionFont()).boundingRect(QStringLiteral("Word")).width() + 4);
    EXPECT_EQ(rect.left(), (300 - rect.width()) / 2);
}

// What the label paints over a transparent background.
QImage Render(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(0);
    // DrawChildren alone leaves out the window background, so each pixel's alpha comes from what
    // the label painted itself.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// 0 means that nothing at all was painted, 255 that some pixel is fully opaque.
int MaxAlpha(const QImage& image) {
    int most = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) most = std::max(most, qAlpha(image.pixel(x, y)));
    return most;
}

struct Caption {
    Caption() {
        label.setFont(CaptionFont());
        label.resize(260, 80);
        QPalette palette = label.palette();
        // Pure blue text over nothing keeps red and green at 0 even on smoothed edges, so any
        // other colour in the picture stands out.
        palette.setColor(QPalette::WindowText, QColor(0, 0, 255));
        label.setPalette(palette);
        label.setText(QStringLiteral("Explore the frozen wastes of the north"));
    }
    QTransparentLabel label;
};

TEST(TransparentLabel, WithoutAShadowOnlyTheTextIsDrawnInsideItsBalancedBox) {
    WidgetTest::App();
    Caption caption;
    const QImage image = Render(caption.label);
    // The box is worked out while painting, so it has to be read after the render.
    const QRect box = caption.label.textRectForTesting();
    EXPECT_LT(box.width(), 260);
    int inside = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() == 0) continue;
            ASSERT_TRUE(box.contains(x, y)) << x << "," << y;
            EXPECT_EQ(c.red(), 0);
            EXPECT_EQ(c.green(), 0);
            ++inside;
        }
    // Without this an empty picture would pass, as the checks in the loop skip clear pixels.
    EXPECT_GT(inside, 100);
    WidgetTest::SaveShot(&caption.label, QStringLiteral("transparent-label-plain"));
}

TEST(TransparentLabel, ShadowAndTextFadeWithTheOpacity) {
    WidgetTest::App();
    Caption caption;
    caption.label.setProperty("shadowRadius", 10);
    caption.label.setProperty("shadowOpacity", 0.8);
    caption.label.setProperty("shadowDarkness", 8.0);
    caption.label.setProperty("shadowColor", QStringLiteral("black"));
    QWidget backdrop;
    backdrop.resize(260, 80);
    backdrop.setStyleSheet(QStringLiteral("background: rgb(200, 200, 200);"));
    // A shadow that is multiplied in needs something to darken, so the label is put on a grey
    // surface.
    caption.label.setParent(&backdrop);
    const QImage full = backdrop.grab().toImage();
    caption.label.setOpacity(0.5);
    const QImage half = backdrop.grab().toImage();
    WidgetTest::SaveShot(&backdrop, QStringLiteral("transparent-label-shadow-half"));
    // Counts neutral greys clearly below the backdrop's 200. The blue text has unequal channels
    // and is left out, so only the shadow is counted.
    auto darkened = [](QColor c) { return c.red() < 190 && c.red() == c.green() && c.green() == c.blue(); };
    // The shadow darkens the backdrop around the text, less and over a smaller radius at half.
    EXPECT_GT(WidgetTest::CountPixels(full, darkened), WidgetTest::CountPixels(half, darkened));
    EXPECT_GT(WidgetTest::CountPixels(half, darkened), 0);

    // The backdrop is declared after the caption and destroyed first, and it would delete any
    // child it still has. The label is a member, not a heap object, so it must be taken out before
    // then.
    caption.label.setParent(nullptr);
    caption.label.setOpacity(1.0);
    EXPECT_EQ(MaxAlpha(Render(caption.label)), 255);
    // An invalid value removes the property, which reads as 0 and turns the shadow off, so the
    // next alpha is the text's alone.
    caption.label.setProperty("shadowOpacity", QVariant());
    caption.label.setOpacity(0.5);
    // 255 * 0.5 is 127.5, cut to 127.
    EXPECT_EQ(MaxAlpha(Render(caption.label)), 127);
}

TEST(TransparentLabel, AnEmptyTextPaintsNothingAndKeepsTheFullBoxLessTheInset) {
    WidgetTest::App();
    QWidget backdrop;
    backdrop.resize(200, 50);
    backdrop.setStyleSheet(QStringLiteral("background: rgb(200, 200, 200);"));
    auto* label = new QTransparentLabel(&backdrop);
    label->resize(200, 50);
    label->setProperty("shadowRadius", 6);
    label->setProperty("shadowOpacity", 0.8);
    label->setProperty("shadowColor", QStringLiteral("black"));
    const QImage image = backdrop.grab().toImage();
    EXPECT_EQ(WidgetTest::CountPixels(image, [](QColor c) { return c != QColor(200, 200, 200); }), 0);
    // The radius of 6 is taken off both sides, 200 - 12 = 188, and an empty text is not narrowed
    // any further.
    EXPECT_EQ(label->textRectForTesting(), QRect(6, 0, 188, 50));
}

TEST(TransparentLabel, PicturesFadeAndAFailedLoadBlanksOnlyUntilTheNextGoodOne) {
    WidgetTest::App();
    QTemporaryDir folder;
    const QString good = folder.filePath(QStringLiteral("slide.png"));
    QImage red(40, 30, QImage::Format_ARGB32);
    red.fill(QColor(255, 0, 0));
    ASSERT_TRUE(red.save(good));
    const QString bad = folder.filePath(QStringLiteral("broken.png"));
    // Creates an empty file: the path exists, but there is no picture to read in it.
    QFile(bad).open(QIODevice::WriteOnly);

    QTransparentLabel label;
    label.resize(40, 30);
    label.loadPixmap(good);
    EXPECT_EQ(Render(label).pixelColor(20, 15), QColor(255, 0, 0));
    label.setOpacity(0.5);
    EXPECT_EQ(label.pixmap(Qt::ReturnByValue).toImage().pixelColor(20, 15).alpha(), 127);
    EXPECT_EQ(qAlpha(Render(label).pixel(20, 15)), 127);

    label.loadPixmap(bad);
    // The good picture was on show just before, so this proves that a failed load hides it.
    EXPECT_EQ(MaxAlpha(Render(label)), 0);
    label.loadPixmap(good);
    // Fully opaque again although the opacity was last set to 0.5: a new picture is shown unfaded
    // until setOpacity is called again.
    EXPECT_EQ(Render(label).pixelColor(20, 15), QColor(255, 0, 0));

    // A picture past the pixel cap is refused from its header, however small its file; one at
    // the cap is shown.
    const struct {
        int width, height;
        bool shown;
    } sizes[] = {{5000, 4000, false}, {4096, 4096, true}, {1, 16777217, false}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        const QString path = folder.filePath(QStringLiteral("big-%1x%2.%3")
                                                 .arg(size.width)
                                                 .arg(size.height)
                                                 .arg(size.height > 65535 ? "ppm" : "png"));
        if (size.height > 65535) {
            // Made from its header alone: no picture of that height is drawn here.
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            // The header promises millions of pixels but only 64 bytes follow. That is enough,
            // since the size alone must lead to the refusal.
            file.write(QByteArray("P6\n") + QByteArray::number(size.width) + " " +
                       QByteArray::number(size.height) + "\n255\n" + QByteArray(64, '\xff'));
        } else {
            QImage big(size.width, size.height, QImage::Format_RGB32);
            big.fill(QColor(255, 0, 0));
            ASSERT_TRUE(big.save(path));
        }
        label.loadPixmap(path);
        EXPECT_EQ(MaxAlpha(Render(label)) > 0, size.shown);
        // Puts a visible picture back, so that a blank label in the next round is the result of
        // that round's load.
        label.loadPixmap(good);
    }
}

}  // namespace
