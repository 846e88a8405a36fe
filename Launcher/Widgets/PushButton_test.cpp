// The glow push button: its sounds on the in-memory output device, its hit area, and its layers
// as painted (pixels of grab()).
#include "Launcher/Widgets/PushButton.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QSignalSpy>
#include <QtTest/QTest>
#include <cstdlib>
#include <memory>

#include "Launcher/Sound/Sound.h"
#include "Launcher/Widgets/testdata/WidgetTestSupport.h"
#include "Platform/Carbon/MemoryDevice.h"

namespace {

namespace Carbon = Vexmoor::Platform::Carbon;
using Carbon::MemoryDevice;
using Carbon::MemoryEvent;
using WidgetTest::CountPixels;

constexpr uint8_t kHover = 0x11, kClick = 0x22, kMarker = 0x33;

class ButtonSounds : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        WidgetTest::App();
        resources_ = new WidgetTest::Resources({{"Hover.wav", WidgetTest::Wav(kHover)},
                                                {"PageLink.wav", WidgetTest::Wav(kClick)},
                                                {"Marker.wav", WidgetTest::Wav(kMarker)}});
        ASSERT_TRUE(resources_->ok());
    }
    static void TearDownTestSuite() {
        delete resources_;
        resources_ = nullptr;
    }
    void SetUp() override {
        device_ = std::make_shared<MemoryDevice>();
        Carbon::SetOutputDevicesForTesting({device_});
        button_.resize(200, 40);
        button_.setText(QStringLiteral("Play"));
    }
    void TearDown() override {
        Sound::Shutdown();
        Carbon::ClearOutputDevicesForTesting();
    }

    int Played(uint8_t which) const { return Played(device_->Events(), which); }
    static int Played(const std::vector<MemoryEvent>& events, uint8_t which) {
        int count = 0;
        for (const MemoryEvent& e : events)
            if (e.kind == MemoryEvent::Kind::Buffer && !e.bytes.empty() && e.bytes[0] == which) ++count;
        return count;
    }
    // Everything started before has reached the device: the output serves its channels in rounds,
    // and a second marker started after the first one played comes a full round later.
    void Settle() {
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(Sound::PlayOnce(":Marker.wav", 100));
            ++markers_;
            ASSERT_TRUE(device_->WaitFor(
                [&](const std::vector<MemoryEvent>& events) { return Played(events, kMarker) == markers_; },
                60000));
        }
    }
    void Move(QPoint pos) {
        QMouseEvent move(QEvent::MouseMove, pos, button_.mapToGlobal(pos), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(&button_, &move);
    }
    void Enter(QPoint pos = QPoint(0, 0)) {
        QEnterEvent enter(pos, pos, button_.mapToGlobal(pos));
        QCoreApplication::sendEvent(&button_, &enter);
    }

    static WidgetTest::Resources* resources_;
    std::shared_ptr<MemoryDevice> device_;
    int markers_ = 0;
    QVPushButton button_;
};

WidgetTest::Resources* ButtonSounds::resources_ = nullptr;

TEST_F(ButtonSounds, WithAHoverAreaOnlyMovingIntoItPlaysTheHoverSound) {
    button_.setProperty("hoverArea", QRect(50, 10, 100, 20));
    Enter(QPoint(10, 5));
    Move(QPoint(12, 5));
    Settle();
    EXPECT_EQ(Played(kHover), 0) << "entering outside the area";
    Move(QPoint(60, 15));
    Move(QPoint(70, 18));
    Settle();
    EXPECT_EQ(Played(kHover), 1);
    EXPECT_TRUE(button_.testAttribute(Qt::WA_UnderMouse));
    Move(QPoint(160, 15));
    EXPECT_FALSE(button_.testAttribute(Qt::WA_UnderMouse));
    Move(QPoint(149, 29));  // the area's edges belong to it
    Settle();
    EXPECT_EQ(Played(kHover), 2);
}

TEST_F(ButtonSounds, EnteringStraightIntoTheAreaPlaysTheHoverSoundOnce) {
    button_.setProperty("hoverArea", QRect(50, 10, 100, 20));
    Enter(QPoint(60, 15));
    Move(QPoint(61, 15));
    Settle();
    EXPECT_EQ(Played(kHover), 1);
    EXPECT_TRUE(button_.testAttribute(Qt::WA_UnderMouse));
}

TEST_F(ButtonSounds, WithoutAnAreaEnteringAnEnabledButtonPlaysTheHoverSound) {
    Enter();
    EXPECT_TRUE(button_.testAttribute(Qt::WA_UnderMouse));
    button_.setEnabled(false);
    Enter();
    Settle();
    EXPECT_EQ(Played(kHover), 1);
}

TEST_F(ButtonSounds, AReleaseOutsideTheAreaNeitherClicksNorSounds) {
    button_.setProperty("hoverArea", QRect(50, 10, 100, 20));
    QSignalSpy clicked(&button_, &QAbstractButton::clicked);
    QTest::mousePress(&button_, Qt::LeftButton, {}, QPoint(60, 15));
    QTest::mouseRelease(&button_, Qt::LeftButton, {}, QPoint(10, 5));
    Settle();
    EXPECT_EQ(clicked.count(), 0);
    EXPECT_EQ(Played(kClick), 0);

    QTest::mousePress(&button_, Qt::LeftButton, {}, QPoint(60, 15));
    QTest::mouseRelease(&button_, Qt::LeftButton, {}, QPoint(65, 16));
    Settle();
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_EQ(Played(kClick), 1);
}

TEST_F(ButtonSounds, WithoutTheClickSoundHoversStillSound) {
    button_.disableClickSound();
    button_.setProperty("drawableArea", QRect(0, 0, 200, 40));
    QSignalSpy clicked(&button_, &QAbstractButton::clicked);
    Enter(QPoint(20, 20));
    Move(QPoint(22, 20));
    QTest::mouseClick(&button_, Qt::LeftButton, {}, QPoint(20, 20));
    Settle();
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_EQ(Played(kClick), 0);
    EXPECT_EQ(Played(kHover), 1);
}

TEST_F(ButtonSounds, ARightReleaseInsideReleasesThePressAndStillSounds) {
    QSignalSpy clicked(&button_, &QAbstractButton::clicked);
    button_.setDown(true);
    QTest::mouseRelease(&button_, Qt::RightButton, {}, QPoint(20, 20));
    Settle();
    EXPECT_FALSE(button_.isDown());
    EXPECT_EQ(clicked.count(), 0);
    EXPECT_EQ(Played(kClick), 1);
    // Outside the widget: no sound.
    QTest::mouseRelease(&button_, Qt::RightButton, {}, QPoint(300, 20));
    Settle();
    EXPECT_EQ(Played(kClick), 1);
}

// A 200 × 40 button on a dark body with a green left border, white text in a large font.
std::unique_ptr<QVPushButton> Painted(bool effects) {
    auto button = std::make_unique<QVPushButton>();
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: rgb(0, 0, 80); border: none; border-left: 10px solid "
                       "rgb(0, 255, 0); color: white; "
                       "font: bold 20px \"DejaVu Sans\"; }"));
    button->resize(200, 40);
    button->setText(QStringLiteral("PLAY"));
    if (effects) {
        button->setProperty("shadowOpacity", 1.0);
        button->setProperty("shadowColor", QStringLiteral("black"));
        button->setProperty("shadowRadius", 4);
        button->setProperty("shadowDarkness", 1.0);
        button->setGlowOpacity(1.0);
        button->setGlowRadius(6);
        button->setGlowBrightness(3.0);
        button->setGlowColor(QStringLiteral("red"));
    }
    return button;
}

// The glow's blur spreads a faint tint over the whole button: colours are compared with a margin.
bool Near(const QColor& c, int r, int g, int b, int margin = 24) {
    return std::abs(c.red() - r) <= margin && std::abs(c.green() - g) <= margin &&
           std::abs(c.blue() - b) <= margin;
}

bool IsBody(const QColor& c) {
    return Near(c, 0, 0, 80);
}

bool IsBorder(const QColor& c) {
    return Near(c, 0, 255, 0);
}

// The bounding box of the pixels right of the border that are not the plain body.
QRect Drawn(const QImage& image) {
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 10; x < image.width(); ++x)
            if (!IsBody(image.pixelColor(x, y))) box |= QRect(x, y, 1, 1);
    return box;
}

TEST(ButtonPainting, WithoutGlowOrShadowItPaintsAsAPushButtonAndKeepsItsText) {
    WidgetTest::App();
    auto ours = Painted(false);
    QPushButton plain;
    plain.setStyleSheet(ours->styleSheet());
    plain.resize(200, 40);
    plain.setText(QStringLiteral("PLAY"));
    EXPECT_EQ(ours->grab().toImage(), plain.grab().toImage());
    EXPECT_EQ(ours->text(), QStringLiteral("PLAY"));
}

TEST(ButtonPainting, TheTextLayersTakeOverTheTextAndAreRedoneForANewOne) {
    WidgetTest::App();
    auto button = Painted(true);
    const QString sheet = button->styleSheet();
    const QImage first = button->grab().toImage();
    EXPECT_TRUE(button->text().isEmpty());
    EXPECT_EQ(button->paintedTextForTesting(), QStringLiteral("PLAY"));
    // The form's sheet is still the button's: its body and text colour hold at every paint.
    EXPECT_EQ(button->styleSheet(), sheet);
    EXPECT_TRUE(IsBody(first.pixelColor(195, 2)));
    EXPECT_TRUE(IsBorder(first.pixelColor(2, 20)));
    EXPECT_GT(CountPixels(first, [](QColor c) { return c.red() > 200 && c.green() > 200 && c.blue() > 200; }),
              20);

    button->setText(QStringLiteral("New"));
    const QImage second = button->grab().toImage();
    EXPECT_EQ(button->paintedTextForTesting(), QStringLiteral("New"));
    EXPECT_TRUE(button->text().isEmpty());
    EXPECT_NE(first, second);
    EXPECT_EQ(button->grab().toImage(), second);
}

TEST(ButtonPainting, PressedTheTextShadowAndGlowShiftButTheBodyStays) {
    WidgetTest::App();
    struct Case {
        const char* what;
        QVariant depression, x, y;
        QPoint shift;
    } const cases[] = {
        {"depression alone", 3, {}, {}, {3, 3}},
        {"X and Y", 3, 5, 2, {5, 2}},
        {"Y only", {}, {}, 4, {0, 4}},
    };
    for (const Case& c : cases) {
        auto button = Painted(true);
        button->setProperty("depression", c.depression);
        button->setProperty("depressionX", c.x);
        button->setProperty("depressionY", c.y);
        const QRect up = Drawn(button->grab().toImage());
        button->setDown(true);
        const QImage pressed = button->grab().toImage();
        EXPECT_EQ(Drawn(pressed), up.translated(c.shift).intersected(QRect(10, 0, 190, 40))) << c.what;
        EXPECT_TRUE(IsBorder(pressed.pixelColor(0, 0))) << c.what;
        EXPECT_TRUE(IsBorder(pressed.pixelColor(9, 39))) << c.what;
    }
}

TEST(ButtonPainting, ShadowAndGlowSpreadBeyondTheTextOnlyWhileEnabled) {
    WidgetTest::App();
    auto effects = Painted(true);
    auto plainText = Painted(true);
    plainText->setGlowOpacity(0.0);
    plainText->setProperty("shadowOpacity", 0.001);  // painted by the layers, without visible effects
    const QRect text = Drawn(plainText->grab().toImage());
    const QRect spread = Drawn(effects->grab().toImage());
    EXPECT_TRUE(spread.contains(text));
    EXPECT_GT(spread.width(), text.width());

    effects->setEnabled(false);
    plainText->setEnabled(false);
    EXPECT_EQ(effects->grab().toImage(), plainText->grab().toImage());
}

TEST(ButtonPainting, TheTextureFillsTheTextAndItsDisabledFormWhenDisabled) {
    WidgetTest::App();
    WidgetTest::Resources textures(
        {{"skin/play.png", WidgetTest::Png(QColor(255, 0, 0), QSize(200, 40))},
         {"skin/play_disabled.png", WidgetTest::Png(QColor(255, 255, 0), QSize(200, 40))}});
    ASSERT_TRUE(textures.ok());
    auto button = Painted(true);
    button->setTextImagePath(QStringLiteral(":skin/play"));
    auto red = [](QColor c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; };
    auto yellow = [](QColor c) { return c.red() > 200 && c.green() > 200 && c.blue() < 60; };
    const QImage enabled = button->grab().toImage();
    EXPECT_GT(CountPixels(enabled, red), 50);
    EXPECT_EQ(CountPixels(enabled, yellow), 0);
    button->setEnabled(false);
    const QImage disabled = button->grab().toImage();
    EXPECT_GT(CountPixels(disabled, yellow), 50);
    EXPECT_EQ(CountPixels(disabled, red), 0);
}

TEST(ButtonPainting, ANarrowDrawableAreaShrinksTheFontUntilTheTextFits) {
    WidgetTest::App();
    auto button = Painted(true);
    const QRect area(20, 5, 40, 30);
    button->setProperty("drawableArea", area);
    button->grab();
    const QFont font = button->paintedFontForTesting();
    EXPECT_LT(font.pixelSize(), 20);
    EXPECT_LE(QFontMetrics(font).boundingRect(QStringLiteral("PLAY")).width(), area.width());
    QFont larger = font;
    larger.setPixelSize(font.pixelSize() + 1);
    EXPECT_GT(QFontMetrics(larger).boundingRect(QStringLiteral("PLAY")).width(), area.width());
    // Centred in the area.
    const QRect drawn = Drawn(button->grab().toImage());
    EXPECT_NEAR(drawn.center().x(), area.center().x(), 3);
}

TEST(ButtonPainting, AnAreaNoFontFitsStopsAtOnePixelAndCutsTheText) {
    WidgetTest::App();
    auto button = Painted(true);
    button->setGlowOpacity(0.0);
    button->setProperty("shadowOpacity", 0.001);
    button->setStyleSheet(QString());
    button->setFont(QFont(QStringLiteral("DejaVu Sans"), 14));  // in points: no pixel size of its own
    button->setText(QStringLiteral("A rather long caption"));
    button->setProperty("drawableArea", QRect(30, 10, 1, 20));
    const QImage image = button->grab().toImage();
    EXPECT_EQ(button->paintedFontForTesting().pixelSize(), 1);
    // Nothing of the text leaves the area; the body elsewhere is as the style draws it alone.
    auto plain = std::make_unique<QVPushButton>();
    plain->resize(200, 40);
    const QImage body = plain->grab().toImage();
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 200; ++x)
            if (x < 25 || x > 36) {
                const QColor b = body.pixelColor(x, y);
                ASSERT_TRUE(Near(image.pixelColor(x, y), b.red(), b.green(), b.blue(), 4)) << x << "," << y;
            }
}

TEST(ButtonPainting, HoverAndPressedColoursWhileEnabledPressedWinning) {
    WidgetTest::App();
    auto button = Painted(true);
    button->setGlowOpacity(0.0);
    button->setProperty("shadowOpacity", 0.001);
    button->setProperty("hoverColor", QStringLiteral("#00ff00"));
    button->setProperty("pressedColor", QStringLiteral("#ffff00"));
    auto count = [&](int r, int g, int b) {
        return CountPixels(button->grab().toImage(), [&](QColor c) { return Near(c, r, g, b, 12); });
    };
    EXPECT_GT(count(255, 255, 255), 30) << "at rest: the sheet's colour";
    button->setAttribute(Qt::WA_UnderMouse, true);
    EXPECT_GT(count(0, 255, 0) - CountPixels(Painted(false)->grab().toImage(), IsBorder), 30) << "hovered";
    button->setDown(true);
    EXPECT_GT(count(255, 255, 0), 30) << "hovered and pressed";
    EXPECT_LT(count(255, 255, 255), 5);
    button->setDown(false);
    button->setEnabled(false);
    EXPECT_EQ(count(255, 255, 0), 0) << "disabled";
    EXPECT_LE(count(0, 255, 0), CountPixels(Painted(false)->grab().toImage(), IsBorder)) << "disabled";
}

}  // namespace
