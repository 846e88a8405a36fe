#include "Launcher/Screens/Slideshow.h"

#include <QCoreApplication>

namespace {

constexpr int kFadeTick = 50;
// The phases of a slow transition, in milliseconds since it began: the old caption fades out,
// then the old picture over the new one, a pause, and the new caption fades in.
constexpr int kCaptionOut = 1000;
constexpr int kPictureOut = 3000;
constexpr int kPause = 3200;
constexpr int kCaptionIn = 4200;

}  // namespace

Slideshow::Slideshow(int seconds) {
    slideTimer.setSingleShot(true);
    slideTimer.setInterval(seconds * 1000);
    fadeTimer.setInterval(kFadeTick);
    connect(&slideTimer, &QTimer::timeout, this, &Slideshow::onNextSlideSlow);
    connect(&fadeTimer, &QTimer::timeout, this, &Slideshow::fading);
}

void Slideshow::addImage(const QString& path) {
    images.append(path);
}

void Slideshow::start() {
    currentIndex = 0;
    // Nothing to show and nothing to time without pictures.
    if (images.isEmpty()) return;
    showSlide(true);
    slideTimer.start();
}

QString Slideshow::slideText() const {
    const QByteArray source =
        QStringLiteral("slide%1").arg(currentIndex + 1, 2, 10, QLatin1Char('0')).toLatin1();
    const QString text = QCoreApplication::translate("Slideshow", source.constData());
    return text == QLatin1String(source) ? QString() : text;
}

void Slideshow::onNextSlideSlow() {
    nextSlide(false);
}

void Slideshow::onNextSlideFast() {
    nextSlide(true);
}

void Slideshow::onPrevSlideFast() {
    prevSlide(true);
}

void Slideshow::nextSlide(bool fast) {
    if (images.isEmpty()) return;
    // During a transition the index already stands on the incoming slide.
    if (!transitioning) currentIndex = (currentIndex + 1) % int(images.size());
    if (fast)
        finishTransition();
    else
        beginTransition();
}

void Slideshow::prevSlide(bool fast) {
    if (images.isEmpty()) return;
    currentIndex = currentIndex == 0 ? int(images.size()) - 1 : currentIndex - 1;
    if (fast)
        finishTransition();
    else
        beginTransition();
}

void Slideshow::beginTransition() {
    elapsed = 0;
    slideTimer.stop();
    fadeTimer.start();
    transitioning = true;
}

void Slideshow::finishTransition() {
    fadeTimer.stop();
    transitioning = false;
    slideTimer.start();
    Q_EMIT fadeImage(1.0);
    Q_EMIT fadeText(1.0);
    showSlide(true);
}

void Slideshow::fading() {
    elapsed += fadeTimer.interval();
    if (elapsed == kCaptionOut) showSlide(false);
    if (elapsed <= kCaptionOut) {
        Q_EMIT fadeText(qreal(kCaptionOut - elapsed) / 1000.0);
    } else if (elapsed <= kPictureOut) {
        Q_EMIT fadeImage(qreal(kPictureOut - elapsed) / 2000.0);
    } else if (elapsed <= kPause) {
        // Both pictures settled; the new caption waits.
    } else if (elapsed <= kCaptionIn) {
        Q_EMIT fadeText(qreal(elapsed - kPause) / 1000.0);
    } else {
        finishTransition();
    }
}

void Slideshow::showSlide(bool useFront) {
    Q_EMIT slideChanged(images.at(currentIndex), slideText(), useFront);
}
