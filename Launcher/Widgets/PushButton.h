// The push button of every launcher form: its text may carry a blurred drop shadow and a coloured
// glow, be filled with a texture picture, take per-state colours and shift while pressed; a hit
// area smaller than the widget may be set; hovering and clicking play the interface sounds.
// Set up by the forms' properties and style sheets (see the dynamic properties in PushButton.cpp).
#pragma once

#include <QColor>
#include <QFont>
#include <QPushButton>
#include <QRect>
#include <QString>

class QVPushButton : public QPushButton {
    Q_OBJECT
    Q_PROPERTY(double glowBrightness READ glowBrightness WRITE setGlowBrightness)
    Q_PROPERTY(double glowOpacity READ glowOpacity WRITE setGlowOpacity)
    Q_PROPERTY(QString glowColor READ glowColor WRITE setGlowColor)
    Q_PROPERTY(int glowRadius READ glowRadius WRITE setGlowRadius)
    Q_PROPERTY(QString textImagePath READ textImagePath WRITE setTextImagePath)
public:
    explicit QVPushButton(QWidget* parent = nullptr);

    // The screens' main buttons play sounds of their own; hover sounds stay.
    void disableClickSound();

    double glowBrightness() const { return glowBrightness_; }
    void setGlowBrightness(double value) { glowBrightness_ = value; }
    double glowOpacity() const { return glowOpacity_; }
    void setGlowOpacity(double value) { glowOpacity_ = value; }
    QString glowColor() const { return glowColor_; }
    void setGlowColor(const QString& value) { glowColor_ = value; }
    int glowRadius() const { return glowRadius_; }
    void setGlowRadius(int value) { glowRadius_ = value; }
    // A resource path without extension: ".png", or "_disabled.png" while disabled, is added.
    QString textImagePath() const { return textImagePath_; }
    void setTextImagePath(const QString& value) { textImagePath_ = value; }

    // What the text layers draw, for tests: the text taken over from the button, its font and the
    // origin of its baseline.
    QString paintedTextForTesting() const { return paintedText; }
    QFont paintedFontForTesting() const { return paintedFont; }
    QPoint textOriginForTesting() const { return QPoint(textX, textY); }

protected:
    bool hitButton(const QPoint& pos) const override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void UpdateTextColor();
    void LayOutText();
    QImage TextLayer(const QColor& color, bool opaqueWhite) const;

    double glowBrightness_ = 0.0;
    double glowOpacity_ = 0.0;
    QString glowColor_ = QStringLiteral("white");
    int glowRadius_ = 0;
    QString textImagePath_;

    QColor textColor;
    QString paintedText;
    QFont paintedFont;
    int textY = 0;
    int textX = 0;
    // Set when the text does not fit its drawable area even at the smallest font: it is cut there.
    QRect textClip;
    bool clickSoundEnabled = true;
    bool lastDown = false;
    bool lastEnabled = false;
    bool lastHovered = false;
};
