// Dynamic properties the forms set on a button (an absent one counts as not set, an absent number
// as 0): "hoverArea" and "drawableArea" (QRect: the hit area; the drawable area also boxes and
// shrinks the text), "depression", "depressionX", "depressionY" (pressed offset), "hoverColor",
// "pressedColor", "shadowOpacity", "shadowColor", "shadowColorHover", "shadowDarkness",
// "shadowRadius", "glowColorHover", "glowColorPressed" and "glowComposition" ("lighten" or screen).
#include "Launcher/Widgets/PushButton.h"

#include <QCursor>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QResource>
#include <QStyleOptionButton>
#include <QStylePainter>

#include "Launcher/Sound/Sound.h"
#include "Launcher/Widgets/ImageEffects.h"

namespace {

bool Has(const QObject* object, const char* name) {
    return object->property(name).isValid();
}

double Number(const QObject* object, const char* name) {
    return object->property(name).toDouble();
}

QColor ColorOf(const QObject* object, const char* name) {
    return QColor(object->property(name).toString());
}

void PlaySound(const char* name) {
    Sound::PlayOnce(name, 100);
}

}  // namespace

QVPushButton::QVPushButton(QWidget* parent) : QPushButton(parent) {
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_LayoutUsesWidgetRect, true);
}

void QVPushButton::disableClickSound() {
    clickSoundEnabled = false;
}

bool QVPushButton::hitButton(const QPoint& pos) const {
    const QVariant hover = property("hoverArea");
    if (hover.isValid()) return hover.toRect().contains(pos);
    const QVariant drawable = property("drawableArea");
    if (drawable.isValid()) return drawable.toRect().contains(pos);
    return QAbstractButton::hitButton(pos);
}

void QVPushButton::enterEvent(QEvent* event) {
    QPushButton::enterEvent(event);
    if (Has(this, "hoverArea") || Has(this, "drawableArea")) {
        // The move handler decides from here whether the pointer is over the area. Qt marks the
        // button as under the mouse on entering; where the pointer came in decides instead, so
        // that entering straight into the area sounds as moving into it does.
        setMouseTracking(true);
        const auto* enter = dynamic_cast<const QEnterEvent*>(event);
        const bool inside = hitButton(enter ? enter->pos() : mapFromGlobal(QCursor::pos()));
        setAttribute(Qt::WA_UnderMouse, inside);
        if (inside && isEnabled()) PlaySound(":Hover.wav");
        return;
    }
    if (isEnabled() && testAttribute(Qt::WA_UnderMouse)) PlaySound(":Hover.wav");
}

void QVPushButton::mouseMoveEvent(QMouseEvent* event) {
    const bool inside = hitButton(event->pos());
    if (inside != testAttribute(Qt::WA_UnderMouse)) {
        setAttribute(Qt::WA_UnderMouse, inside);
        update();
        if (inside) PlaySound(":Hover.wav");
    }
    QAbstractButton::mouseMoveEvent(event);
}

void QVPushButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        setDown(false);
    }
    if (clickSoundEnabled && hitButton(event->pos())) PlaySound(":PageLink.wav");
    QAbstractButton::mouseReleaseEvent(event);
}

void QVPushButton::UpdateTextColor() {
    lastDown = isDown();
    lastEnabled = isEnabled();
    lastHovered = testAttribute(Qt::WA_UnderMouse);
    // Read from the palette the button's style sheet gave it; the sheet itself stays as the form
    // set it, and the body is drawn without the text instead of with an invisible one.
    textColor = palette().brush(QPalette::Current, QPalette::ButtonText).color();
    if (!lastEnabled) return;
    if (lastHovered && Has(this, "hoverColor")) textColor = ColorOf(this, "hoverColor");
    if (lastDown && Has(this, "pressedColor")) textColor = ColorOf(this, "pressedColor");
}

void QVPushButton::LayOutText() {
    paintedText = text();
    setText(QString());
    paintedFont = font();
    QFontMetrics metrics(paintedFont);
    QRect bounds = metrics.boundingRect(paintedText);
    textClip = QRect();
    const QVariant drawable = property("drawableArea");
    if (!drawable.isValid()) {
        textX = (width() - bounds.width()) / 2 - bounds.left();
        textY = (height() + bounds.height()) / 2 - bounds.bottom();
        return;
    }
    const QRect area = drawable.toRect();
    if (area.width() < bounds.width()) {
        // A font set in points has no pixel size yet: start from the size it is drawn at.
        if (paintedFont.pixelSize() <= 0) paintedFont.setPixelSize(QFontInfo(paintedFont).pixelSize());
        while (area.width() < bounds.width() && paintedFont.pixelSize() > 1) {
            paintedFont.setPixelSize(paintedFont.pixelSize() - 1);
            metrics = QFontMetrics(paintedFont);
            bounds = metrics.boundingRect(paintedText);
        }
        if (area.width() < bounds.width()) textClip = area;
    }
    textX = (area.width() - bounds.width()) / 2 - bounds.left() + area.left();
    textY = (area.height() + bounds.height()) / 2 - bounds.bottom() + area.top();
}

QImage QVPushButton::TextLayer(const QColor& color, bool opaqueWhite) const {
    QImage image(size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(opaqueWhite ? QColor(Qt::white).rgba() : 0u);
    QPainter painter(&image);
    if (!textClip.isNull()) painter.setClipRect(textClip);
    painter.setFont(paintedFont);
    painter.setPen(color);
    painter.drawText(textX, textY, paintedText);
    return image;
}

void QVPushButton::paintEvent(QPaintEvent* event) {
    const double shadowOpacity = Number(this, "shadowOpacity");
    if (glowOpacity_ == 0 && shadowOpacity == 0) {
        QPushButton::paintEvent(event);
        return;
    }
    if (!textColor.isValid() || isDown() != lastDown || isEnabled() != lastEnabled ||
        testAttribute(Qt::WA_UnderMouse) != lastHovered)
        UpdateTextColor();

    {
        // The body as the style draws it (the sheets' border images), without the text.
        QStylePainter body(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        option.text.clear();
        body.drawControl(QStyle::CE_PushButton, option);
    }
    if ((textX == 0 && textY == 0) || !text().isEmpty()) LayOutText();

    const bool down = isDown(), enabled = isEnabled(), hovered = testAttribute(Qt::WA_UnderMouse);
    QPainter painter(this);
    if (down) {
        const int depression = property("depression").toInt();
        const int dx = Has(this, "depressionX") ? property("depressionX").toInt() : depression;
        const int dy = Has(this, "depressionY") ? property("depressionY").toInt() : depression;
        painter.setTransform(QTransform::fromTranslate(dx, dy));
    }
    const QRectF whole(0, 0, width(), height());

    if (enabled && shadowOpacity > 0) {
        const char* colorName = hovered && Has(this, "shadowColorHover") ? "shadowColorHover" : "shadowColor";
        QImage shadow = TextLayer(ColorOf(this, colorName), true);
        shadow =
            Kestrin::ShadowImage(shadow, property("shadowRadius").toInt(), Number(this, "shadowDarkness"),
                                 shadowOpacity, QPainter::CompositionMode_Multiply);
        QImage mask = shadow.createHeuristicMask(false);
        mask.invertPixels(QImage::InvertRgb);
        shadow.setAlphaChannel(mask);
        painter.setCompositionMode(QPainter::CompositionMode_Multiply);
        painter.drawImage(whole, shadow, QRectF(shadow.rect()));
    }

    if (enabled && glowOpacity_ > 0) {
        QString colorName = glowColor_;
        if (hovered && Has(this, "glowColorHover")) colorName = property("glowColorHover").toString();
        if (down && Has(this, "glowColorPressed")) colorName = property("glowColorPressed").toString();
        const QPainter::CompositionMode mode =
            property("glowComposition").toString() == QLatin1String("lighten")
                ? QPainter::CompositionMode_Lighten
                : QPainter::CompositionMode_Screen;
        const QImage glow = Kestrin::GlowImage(TextLayer(QColor(colorName), false), glowRadius_,
                                               glowBrightness_, glowOpacity_, mode);
        painter.setCompositionMode(mode);
        painter.drawImage(whole, glow, QRectF(glow.rect()));
    }

    const QString texture =
        textImagePath_ + (enabled ? QStringLiteral(".png") : QStringLiteral("_disabled.png"));
    QImage text;
    if (!textImagePath_.isEmpty() && QResource(texture, QLocale()).isValid()) {
        text = TextLayer(Qt::white, false);
        const QImage alpha = text.convertToFormat(QImage::Format_Alpha8);
        QImage picture(texture);
        // The picture is made for the button's size; another size is fitted to it.
        if (picture.size() != text.size()) picture = picture.scaled(text.size());
        text = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        text.setAlphaChannel(alpha);
    } else {
        text = TextLayer(textColor, false);
    }
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawImage(whole, text, QRectF(text.rect()));
    painter.end();
}
