// The slideshow's stepping and cross-fade: wrap-around both ways, fast steps during a slow
// transition, the phases of the fade, captions from the slideshow translation, and the timer
// that starts a transition.
#include "Launcher/Screens/Slideshow.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTranslator>
#include <QtTest/QTest>
#include <memory>
#include <vector>

#include "WidgetTestSupport.h"

namespace {

// What the screen would show: the last picture per layer and every opacity in order.
struct Viewer {
    explicit Viewer(Slideshow& show) {
        QObject::connect(&show, &Slideshow::slideChanged,
                         [this](const QString& image, const QString& text, bool front) {
                             (front ? this->front : back) = image;
                             (front ? frontText : backText) = text;
                             changes.push_back({image, front});
                         });
        QObject::connect(&show, &Slideshow::fadeImage, [this](qreal o) { images.push_back(o); });
        QObject::connect(&show, &Slideshow::fadeText, [this](qreal o) { texts.push_back(o); });
    }
    QString front, back, frontText, backText;
    std::vector<std::pair<QString, bool>> changes;
    std::vector<qreal> images, texts;
};

// One tick of the transition, as the fade timer gives it.
void Tick(Slideshow& show, int times = 1) {
    for (int i = 0; i < times; ++i) ASSERT_TRUE(QMetaObject::invokeMethod(&show, "fading"));
}

std::unique_ptr<Slideshow> Make(int pictures, int seconds = 3600) {
    WidgetTest::App();
    auto show = std::make_unique<Slideshow>(seconds);
    for (int i = 0; i < pictures; ++i) show->addImage(QStringLiteral("p%1").arg(i));
    return show;
}

TEST(Slideshow, FastStepsWrapAroundBothWays) {
    struct Case {
        int pictures;
        std::vector<bool> forward;  // true next, false previous
        std::vector<QString> shown;
    };
    const Case cases[] = {
        {3, {true, true, true}, {"p1", "p2", "p0"}},
        {3, {false, false}, {"p2", "p1"}},
        {1, {true, false}, {"p0", "p0"}},
    };
    for (const Case& c : cases) {
        auto show = Make(c.pictures);
        Viewer viewer(*show);
        show->start();
        EXPECT_EQ(viewer.front, QStringLiteral("p0"));
        for (size_t i = 0; i < c.forward.size(); ++i) {
            if (c.forward[i])
                show->onNextSlideFast();
            else
                show->onPrevSlideFast();
            EXPECT_EQ(viewer.front, c.shown[i]) << c.pictures << " step " << i;
        }
    }
}

TEST(Slideshow, ASlowTransitionFadesCaptionPictureAndCaptionThenSettles) {
    auto show = Make(2);
    Viewer viewer(*show);
    show->start();
    show->onNextSlideSlow();
    Tick(*show, 19);
    EXPECT_TRUE(viewer.back.isEmpty());
    Tick(*show);  // 1000 ms: the incoming picture goes behind the old one
    EXPECT_EQ(viewer.back, QStringLiteral("p1"));
    EXPECT_EQ(viewer.front, QStringLiteral("p0"));
    ASSERT_EQ(viewer.texts.size(), 20u);
    EXPECT_DOUBLE_EQ(viewer.texts.front(), 0.95);
    EXPECT_DOUBLE_EQ(viewer.texts.back(), 0.0);
    Tick(*show, 40);  // to 3000 ms: the old picture fades out
    ASSERT_EQ(viewer.images.size(), 40u);
    EXPECT_DOUBLE_EQ(viewer.images.front(), 0.975);
    EXPECT_DOUBLE_EQ(viewer.images.back(), 0.0);
    Tick(*show, 4);  // to 3200 ms: a pause
    EXPECT_EQ(viewer.texts.size(), 20u);
    EXPECT_EQ(viewer.images.size(), 40u);
    Tick(*show, 20);  // to 4200 ms: the new caption fades in
    EXPECT_DOUBLE_EQ(viewer.texts.back(), 1.0);
    EXPECT_EQ(viewer.front, QStringLiteral("p0"));
    Tick(*show);  // past it: settled on the front layer
    EXPECT_EQ(viewer.front, QStringLiteral("p1"));
    EXPECT_DOUBLE_EQ(viewer.images.back(), 1.0);
}

TEST(Slideshow, FastStepsDuringASlowTransitionCompleteItAtOnce) {
    struct Case {
        bool next;
        QString settled;
    };
    for (const Case& c : {Case{true, QStringLiteral("p1")}, Case{false, QStringLiteral("p0")}}) {
        auto show = Make(3);
        Viewer viewer(*show);
        show->start();
        show->onNextSlideSlow();
        Tick(*show, 30);
        if (c.next)
            show->onNextSlideFast();  // onto the incoming slide, no second step
        else
            show->onPrevSlideFast();  // back to the outgoing slide
        EXPECT_EQ(viewer.front, c.settled) << c.next;
        EXPECT_DOUBLE_EQ(viewer.images.back(), 1.0);
        EXPECT_DOUBLE_EQ(viewer.texts.back(), 1.0);
        // Settled: the next fast step moves on from there.
        show->onNextSlideFast();
        EXPECT_EQ(viewer.front, c.next ? QStringLiteral("p2") : QStringLiteral("p1")) << c.next;
    }
}

// Translates the first slide's caption only.
class Captions : public QTranslator {
public:
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char*, int) const override {
        if (qstrcmp(context, "Slideshow") == 0 && qstrcmp(source, "slide01") == 0)
            return QStringLiteral("The first slide");
        return QString();
    }
};

TEST(Slideshow, CaptionsComeFromTheTranslationOrStayEmpty) {
    auto show = Make(2);
    Captions captions;
    QCoreApplication::installTranslator(&captions);
    Viewer viewer(*show);
    show->start();
    EXPECT_EQ(viewer.frontText, QStringLiteral("The first slide"));
    show->onNextSlideFast();
    EXPECT_EQ(viewer.frontText, QString());
    QCoreApplication::removeTranslator(&captions);
}

TEST(Slideshow, TheSlideTimeStartsATransition) {
    auto show = Make(2, 0);
    Viewer viewer(*show);
    show->start();
    // With the fade timer running the transition reaches the next slide by itself.
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer.front == QStringLiteral("p1"); }, 60000));
    EXPECT_EQ(viewer.back, QStringLiteral("p1"));
}

TEST(Slideshow, WithoutPicturesNothingIsShown) {
    auto show = Make(0);
    Viewer viewer(*show);
    show->start();
    show->onNextSlideFast();
    show->onPrevSlideFast();
    show->onNextSlideSlow();
    EXPECT_TRUE(viewer.changes.empty());
}

}  // namespace
