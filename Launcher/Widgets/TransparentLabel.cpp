/*
 * Paints a label either as text with an optional soft shadow or as a picture that can be faded.
 * setText only marks the text box stale; the next paintEvent measures it again through
 * FitTextRect. loadPixmap reads through readPicture and keeps the unfaded picture, from which
 * setOpacity makes its faded copies. Two flags choose what paintEvent does: nothing after a failed
 * load, the base class's painting for a picture, its own drawing for text. The alpha set by
 * setOpacity is applied to text and shadow at paint time.
 */
#include "Launcher/Widgets/TransparentLabel.h"

#include <QFontMetrics>
#include <QImage>
#include <QImageReader>
#include <QLayout>
#include <QPainter>
#include <QVariant>
#include <algorithm>

#include "Launcher/Widgets/ImageEffects.h"

namespace Kestrin {

// Measures the wrapped text, then keeps trying a box one pixel narrower than the last result. It
// stops when the text grows taller, which means one more line, when nothing changes any more, or
// when a word sticks out and the measured width rises.
void FitTextRect(QRect& rect, const QString& text, const QFont& font, int flags) {
    if (text.isEmpty()) return;
    const QFontMetrics metrics(font);
    QRect best = metrics.boundingRect(rect, flags, text);
    QRect trial = best;
    trial.setRight(trial.right() - 1);
    QRect candidate = metrics.boundingRect(trial, flags, text);
    while (candidate.height() == best.height() && candidate != best && candidate.width() <= best.width()) {
        trial.setRight(candidate.right() - 1);
        best = candidate;
        candidate = metrics.boundingRect(trial, flags, text);
    }
    // For a box 300 wide and text 200 wide the width becomes 204 and the shift 48, or 96 when
    // aligned right. The minimum keeps the box from growing.
    const int width = std::min(rect.width(), best.width() + 4);
    const int shift = (flags & Qt::AlignRight) ? rect.width() - width : (rect.width() - width) / 2;
    rect.setLeft(rect.left() + shift);
    rect.setRight(rect.left() + width - 1);
}

}  // namespace Kestrin

QTransparentLabel::QTransparentLabel(QWidget* parent) : QLabel(parent) {}

// QLabel::setText is not virtual, so a call through a QLabel pointer would skip this reset and
// leave the old box in use.
void QTransparentLabel::setText(const QString& text) {
    QLabel::setText(text);
    textRectValid = false;
}

void QTransparentLabel::setOpacity(double value) {
    alpha = int(255 * value);
    if (showsPixmap) {
        // Starts from the picture as loaded, not from the one on show, so repeated fades do not
        // add up.
        QImage image = picture.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QImage mask(image.size(), QImage::Format_Grayscale8);
        mask.fill(QColor(alpha, alpha, alpha, 255));
        image.setAlphaChannel(mask);
        QLabel::setPixmap(QPixmap::fromImage(image));
    }
    update();
}

bool QTransparentLabel::readPicture(const QString& path, QPixmap* out) {
    QImageReader reader(path);
    // The header's size first: a small file can describe a picture of gigabytes, which the
    // decoder would allocate before drawing a line of it.
    const QSize size = reader.size();
    // Widened to 64 bits before multiplying, so huge sizes cannot overflow. A picture of exactly
    // the cap passes.
    if (!size.isValid() || qint64(size.width()) * size.height() > kMaxPicturePixels) return false;
    QImage image;
    if (!reader.read(&image)) return false;
    *out = QPixmap::fromImage(std::move(image));
    return !out->isNull();
}

void QTransparentLabel::loadPixmap(const QString& path) {
    showsPixmap = false;
    if (readPicture(path, &picture)) {
        // One picture that could not be read must not blank the later ones.
        loadFailed = false;
        QLabel::setPixmap(picture);
        showsPixmap = true;
    } else {
        // The base label still holds the previous pixmap; this flag is what stops paintEvent from
        // drawing it.
        loadFailed = true;
    }
}

void QTransparentLabel::paintEvent(QPaintEvent* event) {
    if (loadFailed) return;
    if (showsPixmap) {
        QLabel::paintEvent(event);
        return;
    }
    const int flags = int(alignment()) | Qt::AlignHCenter | Qt::TextWordWrap | Qt::TextJustificationForced;
    const bool hasRadius = property("shadowRadius").isValid();
    const int radius = property("shadowRadius").toInt();
    if (!textRectValid) {
        // Runs any pending layout first, so the box is measured from the label's final size.
        if (parentWidget() && parentWidget()->layout()) parentWidget()->layout()->activate();
        textRect = QRect(0, 0, width(), height());
        if (hasRadius) textRect.adjust(radius, 0, -radius, 0);
        Kestrin::FitTextRect(textRect, text(), font(), flags);
        textRectValid = true;
    }
    QPainter painter(this);
    const double shadowOpacity = property("shadowOpacity").toDouble();
    if (shadowOpacity > 0) {
        QImage shadow(size(), QImage::Format_ARGB32_Premultiplied);
        // White is neutral when multiplied, so only the text's shadow darkens what lies behind.
        shadow.fill(QColor(Qt::white).rgba());
        {
            QPainter text(&shadow);
            QColor color(property("shadowColor").toString());
            color.setAlpha(alpha);
            text.setPen(color);
            text.setFont(font());
            text.drawText(textRect, flags, this->text());
        }
        // At alpha 127 a radius of 10 becomes int(4.98) = 4, so the shadow shrinks as it fades.
        const double f = alpha / 255.0;
        shadow = Kestrin::ShadowImage(shadow, int(radius * f), property("shadowDarkness").toDouble(),
                                      shadowOpacity * f, QPainter::CompositionMode_Multiply);
        painter.setCompositionMode(QPainter::CompositionMode_Multiply);
        painter.drawImage(QRectF(0, 0, width(), height()), shadow, QRectF(shadow.rect()));
    }
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    QColor pen = palette().color(QPalette::Current, QPalette::WindowText);
    pen.setAlpha(alpha);
    painter.setPen(pen);
    painter.setFont(font());
    painter.drawText(textRect, flags, text());
    painter.end();
}
