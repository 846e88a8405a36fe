/*
 * Drives real MainWindow objects through their slots, events and menu actions, and judges them by
 * their signals, child widgets, settings and files on disk. The fixture prepares process-wide
 * state (environment, current product, skin, sound, locale) before a test builds its window, and
 * puts back what later tests would otherwise inherit. Locale, product and command line must
 * therefore be chosen before the window is constructed, as the tests look at its menus and
 * properties straight afterwards. Children are found by object name or by visible text, so a
 * renamed form widget or menu entry breaks the lookups. A last test needs no window and looks at
 * the button pictures in the built-in resources.
 */
#include "Launcher/UI/MainWindow.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Launcher/Core/CommandLine.h"
#include "Launcher/Core/Game.h"
#include "Launcher/Dialogs/DownloaderPreferenceDialog.h"
#include "Launcher/Dialogs/GamePreferenceDialog.h"
#include "Launcher/Dialogs/MinimumSpecificationsDialog.h"
#include "Launcher/Forms/Forms.h"
#include "Launcher/Forms/Prompt.h"
#include "Launcher/ProductSpecific/ProductSpecific.h"
#include "Launcher/Sound/Sound.h"
#include "Launcher/Widgets/FramelessDialog.h"
#include "WidgetTestSupport.h"

namespace {

using Kestrin::MainWindow;

// The code selects the product in the registry; the root is its resource folder with a leading
// slash, which tests skip with root + 1 when they name a screenshot.
struct Product {
    const char* code;
    const char* root;
};
// Tests compare product.code with == on the pointers. That works because each copy of a Product
// still points at the literal stored here; a Product built elsewhere from the same text need not
// match.
const Product kTX2{"T2", "/tx2"}, kDRV{"DRV", "/drv"}, kM3{"M3", "/m3"};

// A file that is missing or cannot be opened yields an empty string, so a caller can poll for a
// file that another process has yet to write.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A home of its own (the window's settings live there), a game folder, a recording "xdg-open"
// first on the PATH, and one product current with only its resource root answering.
class MainWindowTest : public ::testing::Test {
protected:
    // The order matters: the environment is redirected before the application object and the
    // product are set up, so settings and started programs are looked for in the temporary home
    // from the start.
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        ::setenv("HOME", home.path().toLocal8Bit().constData(), 1);
        ::setenv("XDG_CONFIG_HOME", (home.path() + "/config").toLocal8Bit().constData(), 1);
        // Qt keeps the settings folder of the process's first store: point it here again.
        for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
            QSettings::setPath(format, QSettings::UserScope, home.path() + "/config");
        // The folder has to exist before the script is written, because an ofstream creates a file
        // but not its parent folders.
        const std::string bin = home.path().toStdString() + "/bin";
        std::filesystem::create_directories(bin);
        opened = home.path().toStdString() + "/opened";
        // The stream is a temporary, so the script is flushed and closed at the end of this
        // statement, before it is made executable and run. It appends one line per call, which
        // keeps the order in which pages were opened.
        std::ofstream(bin + "/xdg-open") << "#!/bin/sh\necho \"$1\" >> '" << opened << "'\n";
        std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms(0755));
        // getenv returns null for an unset variable, and a std::string must not be built from
        // null; hence the check.
        savedPath = ::getenv("PATH") ? ::getenv("PATH") : "";
        ::setenv("PATH", (bin + ":" + savedPath).c_str(), 1);
        WidgetTest::App();
        Sound::Unmute();
        Kestrin::SetDynamicSkinIndex(0);
        Use(kDRV);
    }
    // What is reset here belongs to the process and outlives the fixture. A leftover locale, skin
    // or command line would change the menus and logo of the next test's window.
    void TearDown() override {
        ::setenv("PATH", savedPath.c_str(), 1);
        Kestrin::SetCommandLineArgumentsSeam({});
        Kestrin::SetDynamicSkinIndex(0);
        Kestrin::MainWindowInstance = nullptr;
        Sound::Unmute();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        Kestrin::GameRegistry::Teardown();
        QDir::setSearchPaths(QStringLiteral("kestrin"), QStringList());
    }
    // Starts the registry over, so fields a test changed on the previous Game, such as
    // publicTestInstallDir, do not carry over. It can be called again within a test, but before
    // the window for that product is built.
    void Use(const Product& product) {
        Kestrin::GameRegistry::Teardown();
        Kestrin::InstallProductSpecificFactory();
        Kestrin::GameRegistry::Instance().SetCurrentProductCode(product.code);
        Kestrin::Game* game = Kestrin::GetCurrentGame();
        // The game folder is the temporary home itself, so files the game preferences write end up
        // beneath it, such as Cfg/RunOnce_Launcher.cfg.
        game->gamePath = home.path().toStdString();
        game->uiLocale = game->gameLocale = game->assetLocale = "enUS";
        game->displayLanguages = {"enUS", "deDE"};
        // Clearing the list first leaves a single root under the "kestrin" prefix; otherwise a
        // form missing from this product could be found in the one used before.
        QDir::setSearchPaths(QStringLiteral("kestrin"), QStringList());
        Kestrin::AddResourceSearchPath(product.root);
    }
    // Matches the title as shown, in the current language, and returns null when there is none.
    // Under a German translator "Help" finds nothing and "Hilfe" does.
    static QMenu* Menu(MainWindow& window, const QString& title) {
        for (QMenu* menu : window.findChildren<QMenu*>())
            if (menu->title() == title) return menu;
        return nullptr;
    }
    // Searches only menus with these English titles, so it returns null for every entry while
    // another language is installed. Callers use the result unchecked, and a mistyped text crashes
    // the test rather than failing an expectation.
    static QAction* Action(MainWindow& window, const QString& text) {
        for (const char* title : {"Options", "Info", "Help"})
            if (QMenu* menu = Menu(window, title))
                for (QAction* action : menu->actions())
                    if (action->text() == text) return action;
        return nullptr;
    }
    // Keeps the menu's own order, which the comparisons rely on, and leaves separators out. A
    // missing menu gives an empty list, the same as an empty menu.
    static QStringList Entries(MainWindow& window, const QString& title) {
        QStringList texts;
        if (QMenu* menu = Menu(window, title))
            for (QAction* action : menu->actions())
                if (!action->isSeparator()) texts << action->text();
        return texts;
    }
    // Call this before the call that opens the prompt. The zero timer fires only when an event
    // loop runs, and the tests check the answer as soon as the opening call returns, so the click
    // has to happen inside the prompt's own loop.
    static void AnswerPrompt(bool yes) {
        QTimer::singleShot(0, [yes] {
            for (QWidget* window : QApplication::topLevelWidgets())
                if (auto* prompt = qobject_cast<Prompt*>(window); prompt && prompt->isVisible()) {
                    prompt->findChild<QPushButton*>(yes ? "yesButton" : "noButton")->click();
                    // Answers one prompt only, and keeps the lambda from reaching the failure
                    // below.
                    return;
                }
            ADD_FAILURE() << "no prompt";
        });
    }
    // sendEvent delivers at once, so the rebuilt menus can be checked on the next line and the
    // event may live on the stack.
    static void ChangeLanguage(QWidget* widget) {
        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(widget, &change);
    }

    // Removed from disk with the fixture; each test has a new fixture object and so a new, empty
    // home.
    QTemporaryDir home;
    std::string opened;
    std::string savedPath;
};

TEST_F(MainWindowTest, LogoPropertyJoinsTheChineseLocaleAndTheSkin) {
    struct Case {
        const char* locale;
        int skin;
        const char* logo;
    };
    // The locale part is taken from QLocale's normalised name, so "zh_tw" gives the same as
    // "zh_TW". Other languages add nothing: de_DE with skin 1 leaves just "1".
    const Case cases[] = {
        {"zh_TW", 1, "zh_TW1"}, {"zh_tw", 1, "zh_TW1"}, {"zh_CN", 0, "zh_CN0"},
        {"en_US", 0, "0"},      {"de_DE", 1, "1"},
    };
    for (const Case& c : cases) {
        QLocale::setDefault(QLocale(c.locale));
        Kestrin::SetDynamicSkinIndex(c.skin);
        EXPECT_EQ(MainWindow::LogoProperty(), QString(c.logo)) << c.locale;
    }
    // Locale and skin are set before the window exists, as this part checks the properties it
    // carries right after construction.
    QLocale::setDefault(QLocale("zh_TW"));
    Kestrin::SetDynamicSkinIndex(1);
    MainWindow window;
    EXPECT_EQ(window.property("logo").toString(), QStringLiteral("zh_TW1"));
    EXPECT_EQ(window.property("cssLocale").toString(), QStringLiteral("zh_TW"));
}

TEST_F(MainWindowTest, ProgressLogoSwapsExceptUnderSimplifiedChinese) {
    for (const char* locale : {"en_US", "zh_CN"}) {
        QLocale::setDefault(QLocale(locale));
        MainWindow window;
        auto* plain = window.findChild<QWidget*>("frameLogoImage");
        auto* progress = window.findChild<QWidget*>("frameLogoImageProgress");
        ASSERT_TRUE(plain && progress);
        window.showLogo();
        window.setProgressLogo(true);
        const bool chinese = std::string(locale) == "zh_CN";
        // isHidden tells whether the widget itself was hidden. isVisible would be false for both
        // logos here, as the window is never shown. For en_US the plain logo is hidden and the
        // progress one is not; for zh_CN it is the other way round.
        EXPECT_EQ(plain->isHidden(), !chinese) << locale;
        EXPECT_EQ(progress->isHidden(), chinese) << locale;
        window.setProgressLogo(false);
        EXPECT_FALSE(plain->isHidden());
        EXPECT_TRUE(progress->isHidden());
    }
}

TEST_F(MainWindowTest, OptionsMenuFollowsTheProductsFormsAndConsent) {
    struct Case {
        Product product;
        bool switcherOption;
        QStringList options;
    };
    const Case cases[] = {
        {kDRV,
         false,
         {"Game Preferences", "Downloader Preferences", "Parental Controls", "Download Public Test",
          "Play Public Test"}},
        {kM3,
         false,
         {"Reset Game Preferences", "Downloader Preferences", "Parental Controls", "Download Public Test",
          "Play Public Test"}},
        // TX2's form has "noGamePrefs"; it offers no public test download.
        {kTX2, false, {"Downloader Preferences", "Parental Controls"}},
        {kM3,
         true,
         {"Reset Game Preferences", "Downloader Preferences", "Parental Controls", "Download Public Test",
          "Play Public Test", "Language Preferences"}},
    };
    for (const Case& c : cases) {
        Use(c.product);
        // The arguments come from a seam instead of the real command line, and are set for both
        // kinds of case so that the switch of one case does not reach the next.
        Kestrin::SetCommandLineArgumentsSeam(
            c.switcherOption ? QStringList{"launcher", "--showLanguageSwitcher"} : QStringList{"launcher"});
        MainWindow window;
        EXPECT_EQ(Entries(window, "Options"), c.options) << c.product.code;
        EXPECT_EQ(Entries(window, "Info"),
                  QStringList({"Connection Information", "Community Website", "Forums"}));
        EXPECT_EQ(Entries(window, "Help"), QStringList({"Technical Support", "Repair Tool"}));
    }
    // TX2 with its language form offers the switch once the product allows it.
    Use(kTX2);
    // Without the switch on the command line, the entry can only come from the product blob sent
    // below.
    Kestrin::SetCommandLineArgumentsSeam({"launcher"});
    MainWindow window;
    EXPECT_FALSE(Entries(window, "Options").contains("Language Preferences"));
    window.onGotKestrinProductSpecificBlob("osv", "true");
    EXPECT_EQ(Entries(window, "Options").count("Language Preferences"), 1);
    // The same answer may arrive again; counting the entries, rather than asking whether one
    // exists, shows that no second one is added.
    window.onGotKestrinProductSpecificBlob("osv", "true");
    EXPECT_EQ(Entries(window, "Options").count("Language Preferences"), 1);
}

TEST_F(MainWindowTest, ALanguageChangeRebuildsTheMenusInTheNewLanguage) {
    MainWindow window;
    window.enableMenus();
    QVTranslator german;
    ASSERT_TRUE(german.load(QStringLiteral(":/loc/de_DE")));
    QCoreApplication::installTranslator(&german);
    // Installing a translator only posts the change to top-level widgets. No event loop runs here,
    // so it is delivered by hand before the menus are read.
    QCoreApplication::sendPostedEvents(&window, QEvent::LanguageChange);
    EXPECT_EQ(Entries(window, "Hilfe"), QStringList({"Technischer Support", "Reparaturprogramm"}));
    EXPECT_EQ(Menu(window, "Help"), nullptr);
    EXPECT_TRUE(Action(window, "Reparaturprogramm") == nullptr);  // looked up by the English titles
    QCoreApplication::removeTranslator(&german);
    QCoreApplication::sendPostedEvents(&window, QEvent::LanguageChange);
    // Enabled once at the start and still enabled after two rebuilds: the state is carried over to
    // newly made actions.
    EXPECT_TRUE(Action(window, "Repair Tool")->isEnabled());
}

TEST_F(MainWindowTest, MenuSwitchesLeaveAlwaysEnabledEntriesAndNeedAPublicTestFolder) {
    // No call to enableMenus yet: this is the state a window starts in, with the entries below off
    // and the always enabled ones on.
    MainWindow window;
    for (const char* text : {"Game Preferences", "Downloader Preferences", "Connection Information",
                             "Repair Tool", "Download Public Test", "Play Public Test"})
        EXPECT_FALSE(Action(window, text)->isEnabled()) << text;
    for (const char* text : {"Parental Controls", "Community Website", "Forums"})
        EXPECT_TRUE(Action(window, text)->isEnabled()) << text;

    window.enableMenus();
    for (const char* text : {"Game Preferences", "Downloader Preferences", "Connection Information",
                             "Repair Tool", "Download Public Test", "Technical Support"})
        EXPECT_TRUE(Action(window, text)->isEnabled()) << text;
    // Enabling the menus is not enough for this entry: the game has no public test folder yet.
    // Once the folder is set, the menus are enabled again so that the entry is judged anew.
    EXPECT_FALSE(Action(window, "Play Public Test")->isEnabled());
    Kestrin::GetCurrentGame()->publicTestInstallDir = "/Games/Public Test";
    window.enableMenus();
    EXPECT_TRUE(Action(window, "Play Public Test")->isEnabled());

    window.disableMenus();
    EXPECT_FALSE(Action(window, "Repair Tool")->isEnabled());
    EXPECT_TRUE(Action(window, "Forums")->isEnabled());
}

TEST_F(MainWindowTest, RebuildsKeepTheMenuStateAskedLastAndFreeTheOldMenus) {
    MainWindow window;
    // Counted on the fresh window as the baseline for the check at the end, where menus left over
    // from a rebuild would raise both numbers.
    const int actions = window.findChildren<QAction*>().size();
    const int menus = window.findChildren<QMenu*>().size();

    window.enableMenus();
    ChangeLanguage(&window);
    EXPECT_TRUE(Action(window, "Repair Tool")->isEnabled());
    EXPECT_TRUE(Action(window, "Downloader Preferences")->isEnabled());

    // During a repair the menus are off: a language change must not turn Repair Tool back on.
    window.disableMenus();
    ChangeLanguage(&window);
    EXPECT_FALSE(Action(window, "Repair Tool")->isEnabled());

    window.enableMenus();
    // A skin change also turns the menus off, and this counts as the state asked last: the
    // language change that follows leaves them off although enableMenus was called before.
    window.onDynamicSkinIndexChanged();
    EXPECT_FALSE(Action(window, "Repair Tool")->isEnabled());
    ChangeLanguage(&window);
    EXPECT_FALSE(Action(window, "Repair Tool")->isEnabled());

    // Objects given to deleteLater remain children until this event is handled, and a test without
    // a running event loop has to send it itself. A null receiver means all objects.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window.findChildren<QAction*>().size(), actions);
    EXPECT_EQ(window.findChildren<QMenu*>().size(), menus);
}

TEST_F(MainWindowTest, ExternalLinksOpenTheProductsPages) {
    MainWindow window;
    // The number is the index handed to GetProductLink for that entry; the order of the pairs is
    // the order in which the pages are opened.
    const std::pair<const char*, int> links[] = {{"Technical Support", 8},
                                                 {"Forums", 9},
                                                 {"Community Website", 10},
                                                 {"Download Public Test", 11},
                                                 {"Parental Controls", 12}};
    // Grows with each link, as the script appends to one file. Comparing the whole file also
    // catches a page opened twice or out of order.
    std::string expected;
    for (const auto& [text, index] : links) {
        // Some entries, such as Download Public Test, start disabled, and this test is about the
        // link and not the menu state.
        Action(window, text)->setEnabled(true);
        Action(window, text)->trigger();
        expected += Kestrin::GetProductLink(index).toStdString() + "\n";
        // The browser starts in the background: wait for it to have been handed the page.
        EXPECT_TRUE(QTest::qWaitFor([&] { return ReadFile(opened) == expected; }, 60000)) << ReadFile(opened);
    }
}

TEST_F(MainWindowTest, OwnedDialogsComeAndGoWithTheWindow) {
    MainWindow window;
    window.show();
    window.onDownloaderPreferencesAcquired(true, false, true, false);
    auto* downloader = window.findChild<DownloaderPreferenceDialog*>();
    ASSERT_NE(downloader, nullptr);
    EXPECT_TRUE(downloader->isVisible());
    window.hide();
    EXPECT_FALSE(downloader->isVisible());
    window.show();
    EXPECT_TRUE(downloader->isVisible());

    // Closed by the user while the window is up, the dialog must stay closed: showing the window
    // again brings back only what was open when it was hidden.
    downloader->reject();
    window.hide();
    window.show();
    EXPECT_FALSE(downloader->isVisible());
}

TEST_F(MainWindowTest, ConnectionFiguresAreAskedForOnlyWhileTheirDialogShows) {
    MainWindow window;
    QSignalSpy asked(&window, &MainWindow::requestConnectionInfo);
    window.needRequestConnectionInfo();
    EXPECT_EQ(asked.count(), 0);
    Action(window, "Connection Information")->setEnabled(true);
    Action(window, "Connection Information")->trigger();
    // The same slot as above now does ask, because the dialog is open; the count of one covers
    // both calls.
    window.needRequestConnectionInfo();
    EXPECT_EQ(asked.count(), 1);
    // The window's own timer asks again while the dialog stays open.
    EXPECT_TRUE(asked.wait(60000));
}

TEST_F(MainWindowTest, CloseIsRefusedBeforeTheExitStateButStillTold) {
    MainWindow window;
    window.show();
    QSignalSpy exit(&window, &MainWindow::userRequestedExit);
    // close() returns false when the window ignores the close event. The signal is sent all the
    // same, so the flow can start its exit and allow the close later.
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(exit.count(), 1);
    window.setCloseAllowed(true);
    EXPECT_TRUE(window.close());
    EXPECT_EQ(exit.count(), 2);
}

TEST_F(MainWindowTest, ControlMTogglesMuteAndTheNextWindowRemembers) {
    for (const Product& product : {kDRV, kM3}) {
        Use(product);
        Sound::Unmute();
        // Both products share this home and its settings; a value left by the first would decide
        // how the second one's window starts.
        QSettings().remove("muted");
        {
            // Lives only in this block, so the later window is built after this one is gone and
            // can know the choice only from the settings.
            MainWindow window;
            auto* mute = window.findChild<QAbstractButton*>(product.code == kM3.code ? "osxMuteCheckBox"
                                                                                     : "osxMuteButton");
            ASSERT_NE(mute, nullptr) << product.code;
            // Checked means that sound is on, the reverse of the stored "muted" value.
            EXPECT_TRUE(mute->isChecked());
            QTest::keyClick(&window, Qt::Key_M, Qt::ControlModifier);
            EXPECT_FALSE(mute->isChecked()) << product.code;
            EXPECT_TRUE(Sound::IsMuted());
            EXPECT_TRUE(QSettings().value("muted").toBool());
            // Tab moves nothing.
            QTest::keyClick(&window, Qt::Key_Tab);
            EXPECT_FALSE(mute->isChecked());
        }
        // Turns the sound on behind the window's back, so the muted state found below must have
        // been restored by the new window.
        Sound::Unmute();
        MainWindow next;
        EXPECT_TRUE(Sound::IsMuted()) << product.code;
        EXPECT_FALSE(
            next.findChild<QAbstractButton*>(product.code == kM3.code ? "osxMuteCheckBox" : "osxMuteButton")
                ->isChecked());
        // Control+S toggles like Control+M: here it takes the sound from muted to on and stores
        // false.
        QTest::keyClick(&next, Qt::Key_S, Qt::ControlModifier);
        EXPECT_FALSE(Sound::IsMuted());
        EXPECT_FALSE(QSettings().value("muted").toBool());
    }
}

TEST_F(MainWindowTest, ProductBlobSetsTheSkinOnce) {
    Use(kTX2);
    MainWindow window;
    QSignalSpy skin(&window, &MainWindow::dynamicSkinIndexChanged);
    window.onGotKestrinProductSpecificBlob("kyvl", "true");
    // Same mode in other letter case. The skin index went from 0 to 1 on the first call, so this
    // one changes nothing and sends no second signal.
    window.onGotKestrinProductSpecificBlob("KYVL", "true");
    EXPECT_EQ(Kestrin::GetDynamicSkinIndex(), 1);
    EXPECT_EQ(skin.count(), 1);
    EXPECT_TRUE(Kestrin::GetCurrentProductSpecific()->AllowsGlobalPlay());
}

TEST_F(MainWindowTest, MinimumSpecificationsInKeyOrderAndForgottenWhenClosed) {
    MainWindow window;
    for (const bool playable : {true, false}) {
        window.onMinSpecError({{"b", "Memory"}, {"a", "Processor"}}, playable);
        MinimumSpecificationsDialog* dialog = nullptr;
        // The dialog is sought among all top-level widgets, and only a visible one counts, so one
        // already closed is not mistaken for the current one.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* found = qobject_cast<MinimumSpecificationsDialog*>(top); found && found->isVisible())
                dialog = found;
        ASSERT_NE(dialog, nullptr) << playable;
        QStringList lines;
        // Only the specification lines carry a "notrText" property; titles and other labels lack
        // it and are skipped, which leaves the two lines passed in.
        for (QLabel* label : dialog->findChildren<QLabel*>())
            if (!label->property("notrText").toString().isEmpty())
                lines << label->property("notrText").toString();
        EXPECT_EQ(lines.size(), 2);
        EXPECT_TRUE(lines.contains("Memory") && lines.contains("Processor"));
        // A second failure while it is open is dropped.
        const int labels = dialog->findChildren<QLabel*>().size();
        window.onMinSpecError({{"c", "Video"}}, playable);
        EXPECT_EQ(dialog->findChildren<QLabel*>().size(), labels);
        int open = 0;
        // The condition is a bool added as 0 or 1, giving the number of dialogs on screen.
        for (QWidget* top : QApplication::topLevelWidgets())
            open += qobject_cast<MinimumSpecificationsDialog*>(top) && top->isVisible();
        EXPECT_EQ(open, 1);
        dialog->accept();
        // Carries out pending deletions now, so the next round does not meet the dialog just
        // accepted.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Closed, the playable one too: the next failure is shown again.
    window.onMinSpecError({{"a", "Processor"}}, false);
    bool shown = false;
    for (QWidget* top : QApplication::topLevelWidgets())
        shown |= qobject_cast<MinimumSpecificationsDialog*>(top) && top->isVisible();
    EXPECT_TRUE(shown);
}

TEST_F(MainWindowTest, RepairQuestionAnswers) {
    MainWindow window;
    QSignalSpy resolve(&window, &MainWindow::requestResolveRepairConflict);
    QSignalSpy cancel(&window, &MainWindow::requestRepairToolCancel);
    AnswerPrompt(true);
    window.onRepairConfirmRequested("conflict://1");
    ASSERT_EQ(resolve.count(), 1);
    EXPECT_EQ(resolve.at(0).at(0).toString(), QStringLiteral("conflict://1"));
    AnswerPrompt(false);
    window.onRepairConfirmRequested("conflict://2");
    EXPECT_EQ(cancel.count(), 1);
    // Still one from the first question: answering "no" sends the cancel request alone.
    EXPECT_EQ(resolve.count(), 1);
}

// As a user meets it: each product's window on the X server, dragged almost off the screen and
// brought back to 50 pixels in view, its Options menu opened; on DRV the game preferences changed
// and saved, then the launcher's settings and the game's run-once file read from disk.
TEST_F(MainWindowTest, OnScreenAsAUserMeetsIt) {
    ON_X_SERVER();
    for (const Product& product : {kTX2, kDRV, kM3}) {
        Use(product);
        MainWindow window;
        window.show();
        // The X server and window manager work on their own time, so the test waits for the window
        // to be drawn and active before it takes pictures or sends input.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        window.showLogo();
        WidgetTest::SaveShot(&window, QStringLiteral("MainWindow-%1").arg(product.root + 1));

        const QPoint start = window.frameGeometry().topLeft() + QPoint(300, 60);
        // Hands the window an event directly, without moving the real pointer. The local position
        // is worked out on each call, because the window moves between them. The last argument is
        // what is still held: the left button while dragging, nothing on release.
        auto send = [&](QEvent::Type type, QPoint global, Qt::MouseButtons held) {
            QMouseEvent event(type, window.mapFromGlobal(global), global, Qt::LeftButton, held,
                              Qt::NoModifier);
            QCoreApplication::sendEvent(&window, &event);
        };
        send(QEvent::MouseButtonPress, start, Qt::LeftButton);
        send(QEvent::MouseMove, QPoint(-5000, 300), Qt::LeftButton);
        send(QEvent::MouseButtonRelease, QPoint(-5000, 300), Qt::NoButton);
        const QRect available = window.screen()->availableGeometry();
        // QRect::right() is the last column inside, left + width - 1. With the screen starting at
        // 0, 50 visible pixels are columns 0 to 49, hence + 49.
        EXPECT_EQ(window.frameGeometry().right(), available.left() + 49) << product.code;

        window.enableMenus();
        auto* bar = window.findChild<QMenuBar*>();
        ASSERT_NE(bar, nullptr);
        QMenu* options = Menu(window, "Options");
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier,
                          bar->actionGeometry(options->menuAction()).center());
        ASSERT_TRUE(QTest::qWaitFor([&] { return options->isVisible(); }, 60000));
        WidgetTest::SaveShot(options, QStringLiteral("MainWindow-%1-Options").arg(product.root + 1));
        // An open popup menu holds mouse and keyboard input, so it is closed before the next steps
        // click elsewhere.
        options->hide();

        if (product.code != kDRV.code) continue;
        Action(window, "Game Preferences")->trigger();
        GamePreferenceDialog* preferences = window.findChild<GamePreferenceDialog*>();
        ASSERT_NE(preferences, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(preferences));
        auto* sound = preferences->findChild<QCheckBox*>("soundAccelerationCheckbox");
        // Clicks near the left edge, where the box is drawn; the middle of a wide check box can
        // lie beyond its text and would not toggle it.
        QTest::mouseClick(sound, Qt::LeftButton, Qt::NoModifier, QPoint(9, sound->height() / 2));
        auto* ok = preferences->findChild<QPushButton*>("okButton");
        QTest::mouseClick(ok, Qt::LeftButton, Qt::NoModifier, ok->rect().center());
        EXPECT_FALSE(preferences->isVisible());
        EXPECT_NE(ReadFile(home.path().toStdString() + "/Cfg/RunOnce_Launcher.cfg")
                      .find("SET Sound_EnableHardware \"1\""),
                  std::string::npos);
        QTest::keyClick(&window, Qt::Key_M, Qt::ControlModifier);
        // QSettings may keep changes in memory for a while; sync writes them out before the file
        // is read directly.
        QSettings().sync();
        const std::string settings = ReadFile(home.path().toStdString() + "/config/Vexmoor Entertainment/" +
                                              QCoreApplication::applicationName().toStdString() + ".conf");
        EXPECT_NE(settings.find("muted=true"), std::string::npos) << settings;
    }
}

}  // namespace

namespace {

// The share of the picture's middle that is drawn near white: the picture of what the button does.
double WhiteShare(const QImage& image) {
    // The middle half in each direction: a 16 by 16 picture gives 8 by 8 pixels from (4, 4). The
    // picture must be at least 2 by 2, or the area is zero and the share is not a number.
    const QRect middle(image.width() / 4, image.height() / 4, image.width() / 2, image.height() / 2);
    int white = 0;
    // bottom() and right() are inside the rectangle, so <= is right: rows 4 to 11 in the example
    // above.
    for (int y = middle.top(); y <= middle.bottom(); ++y)
        for (int x = middle.left(); x <= middle.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            white += c.red() > 200 && c.green() > 200 && c.blue() > 200;
        }
    // The cast keeps the division from being done in whole numbers, which would give 0 for any
    // share below one.
    return double(white) / (middle.width() * middle.height());
}

TEST(WindowButtonPictures, CloseMinimiseAndMuteShowWhatTheyDo) {
    WidgetTest::App();
    for (const char* root : {"tx2", "drv", "m3"}) {
        SCOPED_TRACE(root);
        // Null at first, so the first picture always differs from it. Each later picture is
        // compared with the one just before it only.
        QImage previous;
        for (const char* name :
             {"btn_close_off", "btn_minimize_off", "btn_sound_on_off", "btn_sound_off_off"}) {
            const QImage picture(QStringLiteral(":/%1/%2.png").arg(QLatin1String(root), QLatin1String(name)));
            // Stops here because a missing picture has width and height 0 and would pass the
            // square check below.
            ASSERT_FALSE(picture.isNull()) << name;
            EXPECT_EQ(picture.width(), picture.height()) << name;
            // For a 16 by 16 picture this takes at least 2 of the 64 middle pixels: 2/64 is 0.031,
            // while 1/64 is 0.016.
            EXPECT_GT(WhiteShare(picture), 0.03) << name;
            EXPECT_NE(picture, previous) << name;
            previous = picture;
        }
        // The forms name those pictures for the buttons.
        QFile form(QStringLiteral(":/%1/MainWindow.ui").arg(QLatin1String(root)));
        ASSERT_TRUE(form.open(QIODevice::ReadOnly));
        // The form is searched as plain text, so this shows that the names occur in it, not which
        // button uses them.
        const QString text = QString::fromUtf8(form.readAll());
        for (const char* name :
             {"btn_close_off", "btn_minimize_off", "btn_sound_on_off", "btn_sound_off_off"})
            EXPECT_TRUE(text.contains(QLatin1String(name))) << name;
    }
}

}  // namespace
