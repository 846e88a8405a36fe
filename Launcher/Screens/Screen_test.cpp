/*
 * Checks the Screen base class with real Qt events: language changes are sent and the posted
 * retranslate event is flushed by hand, so a test can look at the state before and after it
 * arrives. The key cases send their key to a sibling button and count clicks on the default one.
 * The fixture makes one product current for each test and drops it afterwards.
 */
#include "Launcher/Screens/Screen.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "Launcher/Core/Game.h"
#include "Launcher/ProductSpecific/ProductSpecific.h"
#include "WidgetTestSupport.h"

namespace {

class CountingScreen : public Screen {
public:
    CountingScreen() : Screen(3) {}
    void retranslate() override { ++retranslations; }
    int retranslations = 0;
};

// sendEvent delivers synchronously: on return the restyle has run and just the posted retranslate
// event is outstanding.
void ChangeLanguage(QWidget* widget) {
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(widget, &change);
}

class ScreenBase : public ::testing::Test {
protected:
    void SetUp() override {
        WidgetTest::App();
        Kestrin::InstallProductSpecificFactory();
        Kestrin::GameRegistry::Instance().SetCurrentProductCode("T2");
        Kestrin::GetCurrentGame()->uiLocale = "enUS";
    }
    // The registry is one instance for the whole process, so a locale set by one test must not
    // outlive it.
    void TearDown() override { Kestrin::GameRegistry::Teardown(); }
};

TEST_F(ScreenBase, EachLanguageChangeRetranslatesOnceWhenItsEventArrives) {
    CountingScreen screen;
    ChangeLanguage(&screen);
    ChangeLanguage(&screen);
    // Nothing yet: the re-translation waits behind the switch's own events.
    EXPECT_EQ(screen.retranslations, 0);
    QCoreApplication::sendPostedEvents(&screen, Screen::kRetranslateEvent);
    // The two posted events are not merged, so two changes give two calls. The flush below finds
    // the queue empty and adds none.
    EXPECT_EQ(screen.retranslations, 2);
    QCoreApplication::sendPostedEvents(&screen, Screen::kRetranslateEvent);
    EXPECT_EQ(screen.retranslations, 2);

    QEvent direct(QEvent::Type(Screen::kRetranslateEvent));
    EXPECT_TRUE(QCoreApplication::sendEvent(&screen, &direct));
    EXPECT_EQ(screen.retranslations, 3);
}

TEST_F(ScreenBase, WithoutRetranslateALanguageChangeOnlyRestyles) {
    Screen screen(1);
    auto* label = new QLabel(&screen);
    label->setText("kept");
    // The TX2 style fix for Korean turns 10px into 14px; a change under Korean restyles.
    label->setStyleSheet(QStringLiteral("QLabel { font: 10px \"A\"; }"));
    // The locale has to be set before the event, because the restyle runs inside ChangeLanguage.
    Kestrin::GetCurrentGame()->uiLocale = "koKR";
    ChangeLanguage(&screen);
    QCoreApplication::sendPostedEvents(&screen, Screen::kRetranslateEvent);
    EXPECT_EQ(label->styleSheet(), QStringLiteral("QLabel { font: 14px \"A\"; }"));
    EXPECT_EQ(label->text(), QStringLiteral("kept"));
    EXPECT_EQ(screen.getScreenType(), 1);
}

TEST_F(ScreenBase, RequestExitAgreesAtOnceAndTheTypeAndButtonAreKept) {
    Screen screen(7);
    QSignalSpy approved(&screen, &Screen::exitApproved);
    screen.requestExit();
    EXPECT_EQ(approved.count(), 1);

    EXPECT_EQ(screen.getScreenType(), 7);
    screen.setScreenType(2);
    EXPECT_EQ(screen.getScreenType(), 2);
    EXPECT_EQ(screen.getDefaultButton(), nullptr);
    // Declared after the screen, the button is destroyed first and leaves its parent's child list,
    // so the parent does not delete a stack object.
    QPushButton button(&screen);
    screen.setDefaultButton(&button);
    EXPECT_EQ(screen.getDefaultButton(), &button);
    EXPECT_EQ(screen.parentWidget(), nullptr);
}

// Every screen's keys end in the base, which presses the default button for Return and Enter
// (the install and progress screens have no key handling of their own).
TEST_F(ScreenBase, ReturnAndEnterPressTheDefaultButtonOnlyWhileItCanBePressed) {
    struct Case {
        const char* name;
        Qt::Key key;
        bool hasDefault, enabled, shown;
        int clicks;
    };
    const Case cases[] = {
        {"Return", Qt::Key_Return, true, true, true, 1},
        {"Enter on the keypad", Qt::Key_Enter, true, true, true, 1},
        {"another key", Qt::Key_X, true, true, true, 0},
        {"a disabled button", Qt::Key_Return, true, false, true, 0},
        {"a hidden button", Qt::Key_Return, true, true, false, 0},
        {"no default button", Qt::Key_Return, false, true, true, 0},
    };
    for (const Case& c : cases) {
        Screen screen(0);
        auto* button = new QPushButton(&screen);
        auto* other = new QPushButton(&screen);
        // Without a default the button is still enabled and shown, so zero clicks proves that the
        // screen does not choose a button by itself.
        if (c.hasDefault) screen.setDefaultButton(button);
        button->setEnabled(c.enabled);
        // A child counts as visible only when its ancestors are shown too; without this the first
        // two cases would give no click.
        screen.show();
        button->setVisible(c.shown);
        QSignalSpy clicked(button, &QPushButton::clicked);
        QSignalSpy otherClicked(other, &QPushButton::clicked);
        // The key goes to the focused child first, which passes what it does not take on.
        QTest::keyClick(other, c.key);
        EXPECT_EQ(clicked.count(), c.clicks) << c.name;
        // A click here would mean that the sibling acted on the key itself instead of passing it
        // up to the screen.
        EXPECT_EQ(otherClicked.count(), 0) << c.name;
    }
}

}  // namespace
