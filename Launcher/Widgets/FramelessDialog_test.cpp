// The frameless dialog base on an X server: dragging, the screen clamp at the release, the
// shortcuts it hands to the main window, language changes and the detach at the first resize.
#include "Launcher/Widgets/FramelessDialog.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QtTest/QTest>
#include <vector>

#include "Launcher/Core/Game.h"
#include "Launcher/ProductSpecific/ProductSpecific.h"
#include "Launcher/Widgets/testdata/WidgetTestSupport.h"

namespace {

// Records the keys that reach it.
class MainWindow : public QWidget {
public:
    std::vector<std::pair<int, Qt::KeyboardModifiers>> keys;

protected:
    void keyPressEvent(QKeyEvent* event) override { keys.push_back({event->key(), event->modifiers()}); }
};

class Dialog : public QFramelessDialog {
public:
    using QFramelessDialog::QFramelessDialog;
    void updateWindowTitle() override { ++retitles; }
    int retitles = 0;
};

class FramelessDialogOnScreen : public ::testing::Test {
protected:
    void TearDown() override {
        Kestrin::MainWindowInstance = nullptr;
        Kestrin::GameRegistry::Teardown();
    }
    // The pointer's press, moves and release as the window system hands them over, in global
    // positions.
    static void Send(QWidget* widget, QEvent::Type type, QPoint global, Qt::MouseButton button,
                     Qt::MouseButtons held) {
        QMouseEvent event(type, widget->mapFromGlobal(global), global, button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &event);
    }
    static void Drag(QWidget* widget, Qt::MouseButton button, QPoint from, QPoint to) {
        Send(widget, QEvent::MouseButtonPress, from, button, button);
        Send(widget, QEvent::MouseMove, (from + to) / 2, Qt::NoButton, button);
        Send(widget, QEvent::MouseMove, to, Qt::NoButton, button);
        Send(widget, QEvent::MouseButtonRelease, to, button, Qt::NoButton);
    }
    static void Show(QWidget* widget, QPoint at) {
        widget->move(at);
        widget->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(widget));
        widget->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(widget));
    }
};

TEST_F(FramelessDialogOnScreen, ALeftDragMovesTheDialogAndTheReleaseKeepsFiftyPixelsOnScreen) {
    ON_X_SERVER();
    Dialog dialog;
    dialog.resize(300, 200);
    EXPECT_TRUE(dialog.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(dialog.testAttribute(Qt::WA_TranslucentBackground));
    Show(&dialog, QPoint(400, 300));
    const QPoint start = dialog.pos();
    Drag(&dialog, Qt::LeftButton, start + QPoint(10, 10), start + QPoint(110, 60));
    EXPECT_EQ(dialog.pos(), start + QPoint(100, 50));
    // Almost off the left edge: the release brings 50 pixels back.
    Drag(&dialog, Qt::LeftButton, dialog.pos() + QPoint(10, 10), QPoint(-5000, 400));
    EXPECT_EQ(dialog.pos().x(), 49 - 299);
}

TEST_F(FramelessDialogOnScreen, ARightDragOrADragWhileAnotherWindowIsActiveMovesNothing) {
    ON_X_SERVER();
    Dialog dialog;
    dialog.resize(300, 200);
    // Placed where the screen clamp would move it: no clamp may run either.
    Show(&dialog, QPoint(-280, 300));
    const QPoint start = dialog.pos();
    Drag(&dialog, Qt::RightButton, start + QPoint(290, 10), start + QPoint(600, 200));
    EXPECT_EQ(dialog.pos(), start);

    QWidget other;
    other.resize(100, 100);
    Show(&other, QPoint(700, 700));
    ASSERT_FALSE(dialog.isActiveWindow());
    Send(&dialog, QEvent::MouseButtonPress, start + QPoint(290, 10), Qt::LeftButton, Qt::LeftButton);
    Send(&dialog, QEvent::MouseMove, start + QPoint(490, 110), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(dialog.pos(), start);
}

TEST_F(FramelessDialogOnScreen, ControlMAndControlSReachTheMainWindowOtherKeysStay) {
    ON_X_SERVER();
    MainWindow main;
    Kestrin::MainWindowInstance = &main;
    Dialog dialog;
    EXPECT_EQ(dialog.parentWidget(), &main);
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool forwarded;
    } const cases[] = {
        {Qt::Key_M, Qt::ControlModifier, true},  {Qt::Key_S, Qt::ControlModifier, true},
        {Qt::Key_M, Qt::MetaModifier, false},    {Qt::Key_M, Qt::NoModifier, false},
        {Qt::Key_X, Qt::ControlModifier, false},
    };
    // A dialog of another owner, so that keys it leaves do not travel on to the main window.
    QWidget owner;
    Dialog owned(&owner);
    for (const Case& c : cases) {
        main.keys.clear();
        QTest::keyClick(&owned, c.key, c.modifiers);
        EXPECT_EQ(main.keys.size(), c.forwarded ? 1u : 0u) << c.key << " " << int(c.modifiers);
    }
    // Keys it leaves go to the dialog's own handling: Escape rejects it.
    owned.show();
    QTest::keyClick(&owned, Qt::Key_Escape);
    EXPECT_FALSE(owned.isVisible());
    EXPECT_EQ(owned.result(), QDialog::Rejected);
}

TEST_F(FramelessDialogOnScreen, ALanguageChangeRestylesAtOnceAndRetitlesWhenItsEventArrives) {
    ON_X_SERVER();
    Kestrin::InstallProductSpecificFactory();
    Kestrin::GameRegistry::Instance().SetCurrentProductCode("T2");
    Kestrin::GetCurrentGame()->uiLocale = "enUS";
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    Dialog dialog;
    auto* label = new QLabel(&dialog);
    label->setStyleSheet(QStringLiteral("QLabel { font: 10px \"A\"; }"));
    EXPECT_EQ(dialog.property("cssLocale").toString(), QStringLiteral("de_DE"));

    QLocale::setDefault(QLocale(QLocale::Korean, QLocale::SouthKorea));
    Kestrin::GetCurrentGame()->uiLocale = "koKR";
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(&dialog, &change);
    EXPECT_EQ(label->styleSheet(), QStringLiteral("QLabel { font: 14px \"A\"; }"));
    EXPECT_EQ(dialog.retitles, 0);
    QCoreApplication::sendPostedEvents(&dialog, QFramelessDialog::kRetitleEvent);
    EXPECT_EQ(dialog.retitles, 1);
    EXPECT_EQ(dialog.property("cssLocale").toString(), QStringLiteral("de_DE"));
    QLocale::setDefault(saved);
}

TEST_F(FramelessDialogOnScreen, ANonModalDialogIsCentredOnItsParentAndLeavesItAtItsFirstResize) {
    ON_X_SERVER();
    QWidget parent;
    parent.resize(600, 400);
    Show(&parent, QPoint(100, 100));
    Dialog dialog(&parent);
    dialog.resize(200, 100);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(dialog.parentWidget(), nullptr);
    EXPECT_TRUE(dialog.isVisible());
    // Where Qt centres a dialog of that size on that parent (it allows for a frame it cannot see).
    struct Reference : QDialog {
        using QDialog::adjustPosition;
    } reference;
    reference.resize(200, 100);
    reference.adjustPosition(&parent);
    EXPECT_EQ(dialog.pos(), reference.pos());
    EXPECT_TRUE(parent.frameGeometry().contains(dialog.frameGeometry()));

    Dialog modal(&parent);
    modal.setWindowModality(Qt::ApplicationModal);
    modal.resize(200, 100);
    modal.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&modal));
    modal.resize(250, 120);
    EXPECT_EQ(modal.parentWidget(), &parent);
}

}  // namespace
