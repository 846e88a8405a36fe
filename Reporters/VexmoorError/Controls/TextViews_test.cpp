// The dialog's text controls under Qt's offscreen platform: the placeholder drawn only while the view
// is empty and unfocused (read back from the pixels), Tab and Alt+Tab, the focus ring's choice, and
// the vertically centred text rectangle.
#include "Reporters/VexmoorError/Controls/TextViews.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

namespace {

// One application object serves all tests in the process, made at the first call. The argument
// count and array are static because QApplication keeps referring to them, and the platform
// variable has to be set before the constructor reads it.
QApplication& App() {
    static int argc = 1;
    static char name[] = "controls-test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return new QApplication(argc, argv);
    }();
    return *app;
}

// Pixels of the placeholder's grey in the view's picture.
int GreyPixels(QWidget* view) {
    // Grabbing runs the view's paintEvent into a picture, so the count shows what is really drawn
    // rather than what ShowsPlaceholder claims.
    const QImage image = view->grab().toImage();
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The placeholder's 0x80 lies in the middle of this range, while black text and a
            // white background fall outside. Equal channels leave out coloured pixels.
            if (c.red() == c.green() && c.green() == c.blue() && c.red() > 0x50 && c.red() < 0xB0) ++count;
        }
    return count;
}

class TextViewsTest : public ::testing::Test {
protected:
    // Builds a line edit, the ring frame with the text view inside, and a second line edit, in
    // that order; the Tab test relies on the view lying between the two edits. The window owns
    // them all through Qt's parent links, so the plain pointers are not deleted here.
    void SetUp() override {
        App();
        window_ = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window_.get());
        before_ = new QLineEdit;
        ring_ = new FocusRingScrollView;
        auto* inner = new QVBoxLayout(ring_);
        view_ = new ExtendedTextView;
        inner->addWidget(view_);
        after_ = new QLineEdit;
        layout->addWidget(before_);
        layout->addWidget(ring_);
        layout->addWidget(after_);
        window_->resize(300, 300);
        window_->show();
        QApplication::setActiveWindow(window_.get());
        // Focus and ring both depend on an active window. A failed assertion here keeps the test
        // body from running.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    }
    std::unique_ptr<QWidget> window_;
    QLineEdit* before_ = nullptr;
    QLineEdit* after_ = nullptr;
    FocusRingScrollView* ring_ = nullptr;
    ExtendedTextView* view_ = nullptr;
};

TEST_F(TextViewsTest, ThePlaceholderShowsOnlyWhileEmptyAndUnfocused) {
    view_->SetPlaceholderString(QStringLiteral("Describe what you were doing when it happened"));
    // Moves the focus away first, as the placeholder is not drawn in a focused view.
    after_->setFocus();
    const int shown = GreyPixels(view_);
    EXPECT_TRUE(view_->ShowsPlaceholder());
    EXPECT_GT(shown, 40) << "the grey text is drawn";

    view_->setFocus();
    ASSERT_TRUE(view_->hasFocus());
    EXPECT_FALSE(view_->ShowsPlaceholder());
    // Compared with a quarter of the first count rather than with zero, which leaves room for
    // greys the style itself draws.
    EXPECT_LT(GreyPixels(view_), shown / 4) << "focused: gone";

    // With the focus elsewhere again, only the text can be what hides the placeholder.
    after_->setFocus();
    view_->setPlainText(QStringLiteral("x"));
    EXPECT_FALSE(view_->ShowsPlaceholder());
    EXPECT_LT(GreyPixels(view_), shown / 4) << "holding text: gone";
}

TEST_F(TextViewsTest, TabMovesTheFocusAndAltTabTypesATab) {
    view_->setFocus();
    QTest::keyClick(view_, Qt::Key_Tab);
    EXPECT_TRUE(after_->hasFocus());
    // The focus moved and the key left no tab character behind.
    EXPECT_TRUE(view_->toPlainText().isEmpty());

    view_->setFocus();
    QTest::keyClick(view_, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(before_->hasFocus());

    // Typing before and after Alt+Tab shows that the tab lands at the cursor and the view keeps
    // the focus.
    view_->setFocus();
    QTest::keyClicks(view_, QStringLiteral("a"));
    QTest::keyClick(view_, Qt::Key_Tab, Qt::AltModifier);
    QTest::keyClicks(view_, QStringLiteral("b"));
    EXPECT_TRUE(view_->hasFocus());
    EXPECT_EQ(view_->toPlainText().toStdString(), "a\tb");
}

TEST_F(TextViewsTest, TheFocusRingFollowsAnEditableTextViewInside) {
    view_->setFocus();
    EXPECT_TRUE(ring_->ShouldDrawFocusRing());
    after_->setFocus();
    EXPECT_FALSE(ring_->ShouldDrawFocusRing());
    // Changed while the focus is outside: the ring is decided on focus changes, not when the
    // read-only state changes, so the view has to gain the focus afterwards.
    view_->setReadOnly(true);
    view_->setFocus();
    EXPECT_FALSE(ring_->ShouldDrawFocusRing()) << "a read-only text view gets no ring";
}

TEST(VerticallyCenteredText, DrawingRect) {
    struct Case {
        const char* name;
        QRect bounds;
        int textHeight;
        bool editing;
        QRect expected;
    };
    // The odd case has 21 - 10 = 11 pixels to spare; half of that rounds down to 5 above the text,
    // and the sixth stays below it. Equal and higher text both skip the narrowing.
    const Case cases[] = {
        {"lower text is centred", QRect(0, 10, 100, 40), 20, false, QRect(0, 20, 100, 20)},
        {"an odd difference rounds down", QRect(0, 0, 100, 21), 10, false, QRect(0, 5, 100, 10)},
        {"text as high as the bounds", QRect(0, 0, 100, 20), 20, false, QRect(0, 0, 100, 20)},
        {"higher text keeps the bounds", QRect(0, 0, 100, 20), 30, false, QRect(0, 0, 100, 20)},
        {"editing keeps the bounds", QRect(0, 10, 100, 40), 20, true, QRect(0, 10, 100, 40)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DrawingRectForBounds(c.bounds, c.textHeight, c.editing), c.expected) << c.name;
}

}  // namespace
