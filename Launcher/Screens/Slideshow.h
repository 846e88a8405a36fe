// The timing behind the install screen's slideshow: the product's pictures in order, each shown
// for a while and then cross-faded into the next, or stepped at once by the user's arrows. It
// draws nothing; the progress screen shows what its signals say.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

class Slideshow : public QObject {
    Q_OBJECT
public:
    // How long each slide stays fully shown.
    explicit Slideshow(int seconds);

    void addImage(const QString& path);
    // Shows the first picture on the front layer and starts its time.
    void start();
    // The current slide's caption from the slideshow translation; empty when it has none.
    QString slideText() const;

Q_SIGNALS:
    // Shows the picture and caption on the front layer (opaque), or on the back layer behind the
    // fading front picture.
    void slideChanged(QString image, QString text, bool useFront);
    void fadeImage(qreal opacity);
    void fadeText(qreal opacity);
    // Declared for the screen; stepping wraps around and never reaches either.
    void reachedBeginning();
    void reachedEnd();

public Q_SLOTS:
    void onNextSlideSlow();
    void onNextSlideFast();
    void onPrevSlideFast();

private Q_SLOTS:
    void fading();

private:
    void nextSlide(bool fast);
    void prevSlide(bool fast);
    void beginTransition();
    void finishTransition();
    void showSlide(bool useFront);

    int currentIndex = 0;
    QStringList images;
    QTimer slideTimer;
    int elapsed = 0;
    QTimer fadeTimer;
    bool transitioning = false;
};
