// Product style sheets on widget trees, the screen clamp on an X server, re-polishing after a
// property change, and the shortcut modifier.
#include "Launcher/Widgets/WindowStyle.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QtTest/QTest>

#include "Launcher/Core/Game.h"
#include "Launcher/ProductSpecific/ProductSpecific.h"
#include "Launcher/Widgets/testdata/WidgetTestSupport.h"

namespace {

using namespace Kestrin;

// A registry whose current game is TX2 with the given text locale.
class StyleSheets : public ::testing::Test {
protected:
    // The application comes first because no QWidget can be made without one. No locale is set
    // here: each test passes one or writes uiLocale itself.
    void SetUp() override {
        WidgetTest::App();
        InstallProductSpecificFactory();
        GameRegistry::Instance().SetCurrentProductCode("T2");
    }
    void TearDown() override { GameRegistry::Teardown(); }
};

// The 10px is what the koKR rewrite turns into 14px, so the size tells a rewritten sheet from the
// original.
const QString kSheet = QStringLiteral("QLabel { font: 10px \"Vexmoor Wide\"; color: red; }");

TEST_F(StyleSheets, AWidgetWithoutASheetIsLeftAlone) {
    QLabel label;
    // The empty sheet returns before the property is written, so no empty original can shadow a
    // sheet set later.
    ApplyProductStyleSheet(&label, "koKR");
    EXPECT_FALSE(label.property("original-styleSheet").isValid());
    EXPECT_TRUE(label.styleSheet().isEmpty());
}

TEST_F(StyleSheets, EveryRewriteStartsFromTheStoredOriginal) {
    QLabel label;
    label.setStyleSheet(kSheet);
    ApplyProductStyleSheet(&label, "koKR");
    EXPECT_EQ(label.property("original-styleSheet").toString(), kSheet);
    EXPECT_TRUE(label.styleSheet().contains(QStringLiteral("14px"))) << label.styleSheet().toStdString();
    // Back to a locale without changes: the original again, not the Korean rewrite.
    ApplyProductStyleSheet(&label, "enUS");
    EXPECT_EQ(label.styleSheet(), kSheet);
    ApplyProductStyleSheet(&label, "zhCN");
    // The first zhCN result serves as the expectation for the second, so the test holds whatever
    // that locale changes. A rewrite of the rewrite could differ from it.
    const QString chinese = label.styleSheet();
    ApplyProductStyleSheet(&label, "zhCN");
    EXPECT_EQ(label.styleSheet(), chinese);
    EXPECT_EQ(label.property("original-styleSheet").toString(), kSheet);
}

TEST_F(StyleSheets, EveryDescendantIsRewrittenWithTheCurrentGamesTextLocale) {
    GetCurrentGame()->uiLocale = "koKR";
    QWidget top;
    top.setStyleSheet(QStringLiteral("QWidget { font: 12px \"A\"; }"));
    // The children are owned by their parents and go with `top`, which is on the stack.
    auto* child = new QWidget(&top);
    auto* grandchild = new QLabel(child);
    grandchild->setStyleSheet(kSheet);
    // Two widgets have no sheet: `child`, which sits between two styled ones, and `bare`, a leaf.
    // Skipping `child` must not cut off the grandchild below it.
    auto* bare = new QLabel(child);
    ApplyProductStyleSheets(&top);
    EXPECT_EQ(top.styleSheet(), QStringLiteral("QWidget { font: 14px \"A\"; }"));
    EXPECT_TRUE(grandchild->styleSheet().contains(QStringLiteral("14px")));
    EXPECT_EQ(grandchild->property("original-styleSheet").toString(), kSheet);
    EXPECT_FALSE(child->property("original-styleSheet").isValid());
    EXPECT_FALSE(bare->property("original-styleSheet").isValid());

    // Both sheets now hold 14px, made from 12px and 10px. Only the stored originals can tell the
    // two sizes apart again.
    GetCurrentGame()->uiLocale = "deDE";
    ApplyProductStyleSheets(&top);
    EXPECT_EQ(top.styleSheet(), QStringLiteral("QWidget { font: 12px \"A\"; }"));
    EXPECT_EQ(grandchild->styleSheet(), kSheet);
}

TEST(RepolishWidget, ARuleOnAChangedDynamicPropertyTakesEffect) {
    WidgetTest::App();
    QLabel label(QStringLiteral("text"));
    label.setStyleSheet(
        QStringLiteral("QLabel { color: #0000ff; } QLabel[active=\"true\"] { color: #ff0000; }"));
    // The sheet's colour reaches the palette when the widget is polished, and this widget is never
    // shown, so the polish is asked for here.
    label.ensurePolished();
    EXPECT_EQ(label.palette().color(QPalette::WindowText), QColor(0, 0, 255));
    label.setProperty("active", true);
    // The widget counts as polished already, so this call does nothing and the label stays blue.
    // That shows the later change to red is the work of RepolishWidget.
    label.ensurePolished();
    EXPECT_EQ(label.palette().color(QPalette::WindowText), QColor(0, 0, 255));
    RepolishWidget(&label);
    EXPECT_EQ(label.palette().color(QPalette::WindowText), QColor(255, 0, 0));
    // The way back matters too: the red of the earlier polish must not outlast the rule that gave
    // it.
    label.setProperty("active", false);
    RepolishWidget(&label);
    EXPECT_EQ(label.palette().color(QPalette::WindowText), QColor(0, 0, 255));
}

TEST(IsMetaModifierHeld, ControlIsTheShortcutModifier) {
    // Control counts alone or together with Shift, since only its own flag is tested; Meta alone
    // does not.
    struct Case {
        Qt::KeyboardModifiers modifiers;
        bool held;
    } const cases[] = {
        {Qt::ControlModifier, true},
        {Qt::ControlModifier | Qt::ShiftModifier, true},
        {Qt::MetaModifier, false},
        {Qt::NoModifier, false},
        {Qt::AltModifier | Qt::ShiftModifier, false},
    };
    for (const Case& c : cases) {
        const QKeyEvent event(QEvent::KeyPress, Qt::Key_M, c.modifiers);
        EXPECT_EQ(IsMetaModifierHeld(&event), c.held) << int(c.modifiers);
    }
}

// A frameless window of 300 × 200 with, when asked, a "clampSize" child at (20, 30) of 100 × 50.
struct Window {
    explicit Window(bool withClamp) {
        // Without a frame, frameGeometry() equals the client geometry, so the expected positions
        // need no allowance for a window manager's borders.
        widget.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        widget.resize(300, 200);
        if (withClamp) {
            // The extra level puts the clamp child at (10, 10) + (10, 20) = (20, 30) in the
            // window. Its own pos() would give (10, 20), so a clamp that skipped mapTo would miss
            // the expected positions.
            auto* holder = new QWidget(&widget);
            holder->setGeometry(10, 10, 200, 150);
            auto* clamp = new QWidget(holder);
            clamp->setObjectName(QStringLiteral("clampSize"));
            clamp->setGeometry(10, 20, 100, 50);
        }
        widget.show();
        // EXPECT is used because the fatal ASSERT macros return from the function, which a
        // constructor does not allow.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&widget));
    }
    QWidget widget;
};

TEST(ClampToScreenOnScreen, AWindowOffAnyEdgeComesBackWithFiftyPixelsOfItsArea) {
    // In the parent process this returns after the child's run; everything below runs only in the
    // child, on a 1280 × 1024 display.
    ON_X_SERVER();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // The table's numbers rest on this size: the last column is 1279 and the last row 1023.
    ASSERT_EQ(screen, QRect(0, 0, 1280, 1024));
    // The clamp area lies at (20, 30) to (119, 79) in the window; the frame is 300 × 200.
    struct Case {
        const char* what;
        bool clamp;
        // Off the left, the clamp's right edge, 119 in the window, must land on column 49, so x is
        // 49 - 119 = -70. Off the right, its left edge, 20, must land on 1279 - 49 = 1230, so x is
        // 1210. Without a clamp child the edges are the frame's, 0 and 299. The last row starts
        // exactly on the limit and must not move.
        QPoint from, to;
    } const cases[] = {
        {"off the left", true, {-2000, 100}, {49 - 119, 100}},
        {"off the right", true, {5000, 100}, {1279 - 49 - 20, 100}},
        {"off the top", true, {400, -900}, {400, 49 - 79}},
        {"off the bottom", true, {400, 3000}, {400, 1023 - 49 - 30}},
        {"off a corner", true, {-2000, -2000}, {49 - 119, 49 - 79}},
        {"the frame: off the left", false, {-2000, 100}, {49 - 299, 100}},
        {"the frame: off the bottom right", false, {5000, 5000}, {1279 - 49, 1023 - 49}},
        {"inside", true, {400, 300}, {400, 300}},
        {"just enough on the left", true, {49 - 119, 10}, {49 - 119, 10}},
    };
    for (const Case& c : cases) {
        // A new window for each case keeps one case's final position out of the next.
        Window window(c.clamp);
        window.widget.move(c.from);
        ClampToScreen(&window.widget);
        EXPECT_EQ(window.widget.pos(), c.to) << c.what;
    }
}

}  // namespace
