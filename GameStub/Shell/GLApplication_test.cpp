/*
 * Plays the parts around the shell's application object and checks what it does with them: a
 * recording delegate stands for the game, a hand-moved clock gives time and frame numbers, and a
 * responder widget collects keys. The fixtures stack up: the base one creates the application, the
 * keys one adds a US keymap and a responder, and the menus one adds a temporary bundle with a form
 * and a strings file. Tests call the application or send it Qt events, then read what the
 * delegate, responder or opener recorded. The responder source and URL opener are plain function
 * pointers, so their state sits in globals and static members that must be reset between tests.
 */
#include "GameStub/Shell/GLApplication.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <QAction>
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "GameStub/Shell/GLLayerView.h"
#include "GameStub/Shell/KeyMapping.h"
#include "GameStub/Shell/Keyboard.h"
#include "GameStub/Shell/ShellHelpers.h"
#include "GameStub/Shell/Shortcuts.h"
#include "Platform/Carbon/KeyLayout.h"
#include "Platform/Foundation/UserDefaults.h"

namespace {

namespace fs = std::filesystem;

// Leaves the base class's quit handshake in place, so quit tests run the real
// ApplicationShouldTerminate and CancelTerminate; just the game's side of the conversation is
// recorded.
class RecordingDelegate : public GLApplicationDelegate {
public:
    // The toggle hook is announced through a flag, which lets one delegate cover both the
    // application's own toggle and the delegate's.
    bool RespondsTo(GLDelegateMessage message) const override {
        if (message == GLDelegateMessage::kToggleFullScreen) return ownsToggle;
        return GLApplicationDelegate::RespondsTo(message);
    }
    // The count goes up before the comparison, so setting agreeAfterPolls to polls + 1 makes the
    // very next poll agree. With 3 polls done and agreeAfterPolls at 4, the next call counts to 4
    // and returns true. A negative value switches agreement off.
    bool ApplicationPoll() override {
        ++polls;
        return agreeAfterPolls >= 0 && polls >= agreeAfterPolls;
    }
    std::optional<std::string> ApplicationTitle() override { return title; }
    std::optional<std::string> ApplicationLocale() override { return locale; }
    int32_t WindowMode() override { return mode; }
    // The new mode is taken over at once, so a following WindowMode() reports it and a second
    // toggle starts from the mode the first one set.
    void ApplyWindowMode(int32_t m) override {
        applied.push_back(m);
        mode = m;
    }
    void PostQuitRequest() override { ++quitRequests; }
    void ToggleFullScreen() override { ++ownToggles; }

    int polls = 0;
    int agreeAfterPolls = -1;  // never
    int quitRequests = 0;
    int ownToggles = 0;
    bool ownsToggle = false;
    int32_t mode = kWindowModeWindowed;
    std::vector<int32_t> applied;
    std::optional<std::string> title = std::string("Tharvex II");
    std::optional<std::string> locale = std::string("en");
};

// Both readings stand still until a test changes them, so the gap between two toggles is exactly
// the amount the test added.
class FakeClock : public GLApplicationClock {
public:
    uint64_t Milliseconds() override { return ms; }
    uint64_t FrameNumber() override { return frame; }
    uint64_t ms = 1000;
    uint64_t frame = 100;
};

// Is both a widget and a key responder, so a test can tell which way a key came: downs, ups and
// flags fill from the application's direct dispatch, widgetKeyPresses from Qt's ordinary delivery.
class Responder : public QWidget, public GLKeyResponder {
public:
    void KeyDown(const ShellKeyEvent& event, QKeyEvent*) override { downs.push_back(event); }
    void KeyUp(const ShellKeyEvent& event, QKeyEvent*) override { ups.push_back(event); }
    void FlagsChanged(const ShellKeyEvent& event, QKeyEvent*) override { flags.push_back(event); }
    std::vector<ShellKeyEvent> downs, ups, flags;
    int widgetKeyPresses = 0;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        ++widgetKeyPresses;
        QWidget::keyPressEvent(event);
    }
};

// SetFirstResponderSource takes a function pointer without context, so the current responder has
// to be reachable from a global.
Responder* g_responder = nullptr;
GLKeyResponder* TheResponder() {
    return g_responder;
}

// X keycode of a virtual key code.
quint32 XKeycode(uint32_t virtualKey) {
    // X keycodes lie 8 above the kernel's evdev codes: evdev 35 becomes X keycode 43. KeyEventFor
    // starts from the X keycode, so a missing offset would turn the event into a different key.
    return Vexmoor::Platform::Carbon::EvdevKeyForVirtualKey(virtualKey) + 8;
}

// Creates a fresh application for each test, since Qt allows one at a time. The application does
// not own the delegate and clock; they are declared before app_ so that they are destroyed after
// it.
class GLApplicationTest : public testing::Test {
protected:
    void SetUp() override {
        app_ = std::make_unique<GLApplication>(argc_, argv_);
        app_->SetDelegate(&delegate_);
        app_->SetClock(&clock_);
    }
    void TearDown() override {
        // The global outlives the fixture; clearing it keeps a later test from being handed this
        // test's deleted widget.
        g_responder = nullptr;
        app_.reset();
    }
    // QApplication takes argc by reference and needs argc and argv valid for its whole life.
    // Static storage gives that, also to the further applications one test creates.
    static inline int argc_ = 1;
    static inline char name_[] = "GameStubShellApp_tests";
    static inline char* argv_[] = {name_, nullptr};
    RecordingDelegate delegate_;
    FakeClock clock_;
    std::unique_ptr<GLApplication> app_;
};

// --- Quitting --------------------------------------------------------------------------------------

TEST_F(GLApplicationTest, AQuitRequestBeforeTheFirstPollQuitsAtOnce) {
    // No Poll() has run, so the handshake answers at once and the game is not asked, which the
    // zero count of quit requests confirms.
    app_->Terminate();
    EXPECT_TRUE(app_->HasTerminated());
    EXPECT_EQ(delegate_.quitRequests, 0);
}

TEST_F(GLApplicationTest, StoppingTheLoopCancelsTheRequestAndStopsOnThePollAfterTheGameAgrees) {
    // With this flag the delegate asks the game to quit but cancels the request, so nothing stays
    // pending after Terminate(). The loop must still end later, as stopped rather than terminated.
    delegate_.callStopOnRunloop = true;
    app_->Poll();
    app_->Terminate();
    EXPECT_FALSE(app_->HasTerminated());
    EXPECT_FALSE(app_->IsTerminatePending());
    EXPECT_EQ(delegate_.quitRequests, 1);
    // agreeAfterPolls is still -1 here, so this poll shows that asking the game does not by itself
    // stop the loop.
    app_->Poll();
    EXPECT_FALSE(app_->HasStopped());
    delegate_.agreeAfterPolls = delegate_.polls + 1;
    app_->Poll();
    EXPECT_TRUE(app_->HasStopped());
    EXPECT_FALSE(app_->HasTerminated());
}

TEST_F(GLApplicationTest, AnOrdinaryRequestWaitsForThePollThatFollowsTheGamesAgreement) {
    app_->Poll();
    app_->Terminate();
    EXPECT_TRUE(app_->IsTerminatePending());
    // The wait is noted on both sides, in the application's pending flag and in the delegate's
    // reply flag. The poll on which the game agrees must clear both.
    EXPECT_TRUE(delegate_.shouldTerminateReplyRequested);
    EXPECT_EQ(delegate_.quitRequests, 1);
    app_->Poll();
    EXPECT_FALSE(app_->HasTerminated());
    delegate_.agreeAfterPolls = delegate_.polls + 1;
    app_->Poll();
    EXPECT_TRUE(app_->HasTerminated());
    EXPECT_FALSE(app_->IsTerminatePending());
    EXPECT_FALSE(delegate_.shouldTerminateReplyRequested);
    // The game is not polled once it has agreed.
    const int polls = delegate_.polls;
    app_->Poll();
    EXPECT_EQ(delegate_.polls, polls);
}

TEST_F(GLApplicationTest, CancellingAnswersThePendingRequestWithNo) {
    app_->Poll();
    app_->Terminate();
    ASSERT_TRUE(app_->IsTerminatePending());
    // Cancelling clears the pending state on both sides but does not withdraw the quit already
    // posted to the game, so its agreement can still arrive.
    delegate_.CancelTerminate(*app_);
    EXPECT_FALSE(app_->IsTerminatePending());
    EXPECT_FALSE(delegate_.shouldTerminateReplyRequested);
    EXPECT_FALSE(app_->HasTerminated());
    // A later agreement of the game ends it through the poll.
    delegate_.agreeAfterPolls = delegate_.polls + 1;
    app_->Poll();
    EXPECT_TRUE(app_->HasTerminated());
}

TEST_F(GLApplicationTest, TheTimerPollsTheGameFromTheEventLoopUntilItQuits) {
    delegate_.agreeAfterPolls = 5;
    app_->StartPollTimer();
    // Nothing but the game's agreement ends this loop: the timer's fifth tick returns true, and
    // exec() comes back with the timer already destroyed. If quitting broke, the test would hang
    // here rather than fail.
    EXPECT_EQ(app_->exec(), 0);
    EXPECT_EQ(delegate_.polls, 5);
    EXPECT_TRUE(app_->HasTerminated());
    EXPECT_FALSE(app_->HasPollTimer());
}

TEST_F(GLApplicationTest, AQuitFromTheLoopWithStopOnRunloopEndsTheLoopAfterAgreement) {
    delegate_.callStopOnRunloop = true;
    app_->StartPollTimer();
    // Asked from the loop once the game has been polled; the game agrees a few ticks later.
    QTimer::singleShot(0, app_.get(), [this] {
        // A repeating zero-interval timer comes round on each pass of the loop and does nothing
        // until polling has begun. A request made earlier would be answered at once and would miss
        // the path that stops the loop.
        QTimer* const asker = new QTimer(app_.get());
        QObject::connect(asker, &QTimer::timeout, app_.get(), [this, asker] {
            if (!app_->IsPolling()) return;
            // Stopped before the request so that it is made once; the test expects exactly one
            // quit request.
            asker->stop();
            app_->Terminate();
            // Counted from the polls already done: if 2 have run, the game agrees on poll 5.
            delegate_.agreeAfterPolls = delegate_.polls + 3;
        });
        asker->start(0);
    });
    EXPECT_EQ(app_->exec(), 0);
    EXPECT_TRUE(app_->HasStopped());
    EXPECT_EQ(delegate_.quitRequests, 1);
}

// --- Full screen -----------------------------------------------------------------------------------

TEST_F(GLApplicationTest, TogglesTooCloseInTimeOrFramesChangeTheModeOnce) {
    // The second toggle counts when at least 30 ms and at least 3 frames have passed; one of the
    // two is not enough. 29 ms fails despite 10 frames, and 2 frames fail despite 100 ms. An
    // applied count of 1 means the second toggle was dropped.
    const struct {
        const char* name;
        uint64_t addMs;
        uint64_t addFrames;
        size_t applied;
    } cases[] = {
        {"10 ms later", 10, 10, 1},
        {"29 ms later", 29, 10, 1},
        {"2 frames later", 100, 2, 1},
        {"30 ms and 3 frames later", 30, 3, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this reset, make_unique would construct the new application while the old one
        // still existed, because the assignment releases the old one last. A new application also
        // starts with no remembered toggle, so the first toggle of each case is accepted.
        app_.reset();  // one application at a time
        app_ = std::make_unique<GLApplication>(argc_, argv_);
        app_->SetDelegate(&delegate_);
        app_->SetClock(&clock_);
        delegate_.applied.clear();
        delegate_.mode = kWindowModeWindowed;
        app_->ToggleFullScreen(nullptr);
        clock_.ms += c.addMs;
        clock_.frame += c.addFrames;
        app_->ToggleFullScreen(nullptr);
        EXPECT_EQ(delegate_.applied.size(), c.applied);
        clock_.ms += 1000;
        clock_.frame += 1000;
    }
}

TEST_F(GLApplicationTest, ARepeatedKeyDoesNotToggle) {
    ShellKeyEvent repeat;
    // No toggle has gone before, so it is the repeat flag and not the debounce that holds this one
    // back.
    repeat.isARepeat = true;
    app_->ToggleFullScreen(&repeat);
    EXPECT_TRUE(delegate_.applied.empty());
}

TEST_F(GLApplicationTest, TheModeFollowsThePreferenceAndTheDelegateMayToggleItself) {
    // mkdtemp writes the chosen name over the trailing X characters, so it needs a writable
    // buffer, which the string supplies.
    std::string pattern = (std::filesystem::temp_directory_path() / "glapplicationXXXXXX").string();
    const std::string folder = mkdtemp(pattern.data());
    // The shell's preferences and the test's store are given the same folder and domain, so the
    // toggle reads what the test writes there instead of the user's own settings.
    ShellSetUserDefaultsStore(folder, "com.vexmoor.tharvex2.test");
    Vexmoor::Platform::Foundation::UserDefaults store("com.vexmoor.tharvex2.test", folder);

    // The preference matters on the way into full screen: "yes" leads to mode 1, "no" or no value
    // to mode 2. From either full-screen mode the toggle leads back to windowed.
    const struct {
        int32_t from;
        const char* preferWindowed;  // null: not set
        int32_t to;
    } cases[] = {
        {kWindowModeWindowed, "yes", kWindowModeWindowedFullScreen},
        {kWindowModeWindowed, "no", kWindowModeFullScreen},
        {kWindowModeWindowed, nullptr, kWindowModeFullScreen},
        {kWindowModeWindowedFullScreen, "yes", kWindowModeWindowed},
        {kWindowModeFullScreen, "no", kWindowModeWindowed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " " + (c.preferWindowed ? c.preferWindowed : "unset"));
        if (c.preferWindowed != nullptr)
            ASSERT_TRUE(store.Set(
                "preferWindowedFullscreen",
                Vexmoor::Platform::Foundation::PlistValue::Boolean(std::string(c.preferWindowed) == "yes")));
        else
            store.Remove("preferWindowedFullscreen");
        delegate_.mode = c.from;
        delegate_.applied.clear();
        app_->ToggleFullScreen(nullptr);
        ASSERT_EQ(delegate_.applied.size(), 1u);
        EXPECT_EQ(delegate_.applied[0], c.to);
        EXPECT_EQ(GLApplicationGetWindowMode(), c.to);
        // All cases share one application, so the clock must move past the debounce's 30 ms and 3
        // frames or the next toggle would be dropped.
        clock_.ms += 100;
        clock_.frame += 10;
    }

    delegate_.mode = 7;  // unknown: left alone
    delegate_.applied.clear();
    app_->ToggleFullScreen(nullptr);
    EXPECT_TRUE(delegate_.applied.empty());

    clock_.ms += 100;
    clock_.frame += 10;
    // Once the delegate answers for the toggle, its own method is called and ApplyWindowMode is
    // not.
    delegate_.ownsToggle = true;
    app_->ToggleFullScreen(nullptr);
    EXPECT_EQ(delegate_.ownToggles, 1);
    EXPECT_TRUE(delegate_.applied.empty());

    ShellSetUserDefaultsStore("", "");
    fs::remove_all(folder);
}

TEST_F(GLApplicationTest, WithoutAnApplicationTheWindowModeIsWindowed) {
    // The delegate outlives the application here, so its empty list can show that setting a mode
    // without an application reaches nobody.
    app_.reset();
    EXPECT_EQ(GLApplicationGetWindowMode(), kWindowModeWindowed);
    GLApplicationSetWindowMode(kWindowModeFullScreen);  // nothing to tell
    EXPECT_TRUE(delegate_.applied.empty());
}

// --- Keys ------------------------------------------------------------------------------------------

class GLApplicationKeys : public GLApplicationTest {
protected:
    // Builds the key mapping from a named US layout rather than the machine's keyboard, so virtual
    // key codes mean the same on every machine. The shortcut table is shared by the whole process
    // and is therefore reset both here and in TearDown.
    void SetUp() override {
        GLApplicationTest::SetUp();
        sources_ = Vexmoor::Platform::Carbon::KeyboardSources::FromNames("pc104", "us", "");
        ASSERT_TRUE(sources_);
        record_.sources = sources_.get();
        OsBuildKeyMapping(&mapping_, &record_);
        // Hands over a pointer to a fixture member, so TearDown must replace it with null before
        // the fixture goes.
        OsSetKeyMapping(&mapping_);
        TheShortcutTable() = GLShortcutTable{};
        parent_ = std::make_unique<QWidget>();
        responder_ = new Responder;
        // From here parent_ owns the responder and deletes it; responder_ is just a view of it and
        // must not be deleted separately.
        responder_->setParent(parent_.get());
        g_responder = responder_;
        app_->SetFirstResponderSource(&TheResponder);
    }
    void TearDown() override {
        // The widgets go first because Qt needs the application alive for as long as widgets
        // exist; the base TearDown destroys it at the end.
        parent_.reset();
        OsSetKeyMapping(nullptr);
        TheShortcutTable() = GLShortcutTable{};
        GLApplicationTest::TearDown();
    }
    // sendEvent runs the application's notify before it returns, so results can be checked
    // straight away. The X keycode goes in as the native scan code, from which the shell derives
    // the virtual key; the Qt key and modifiers are given separately and must describe the same
    // key.
    void Send(QEvent::Type type, int key, Qt::KeyboardModifiers modifiers, uint32_t virtualKey) {
        QKeyEvent event(type, key, modifiers, XKeycode(virtualKey), 0, 0);
        QApplication::sendEvent(responder_, &event);
    }
    std::unique_ptr<Vexmoor::Platform::Carbon::KeyboardSources> sources_;
    OsInputSourceRecord record_;
    OsKeyMappingRecord mapping_{};
    std::unique_ptr<QWidget> parent_;
    Responder* responder_ = nullptr;
};

TEST_F(GLApplicationKeys, AKeyWithoutAShortcutReachesTheResponderOnce) {
    Send(QEvent::KeyPress, Qt::Key_H, Qt::ShiftModifier, 4);
    ASSERT_EQ(responder_->downs.size(), 1u);
    EXPECT_EQ(responder_->downs[0].keyCode, 4);
    EXPECT_EQ(responder_->downs[0].modifierFlags, kEventFlagShift);
    EXPECT_EQ(responder_->widgetKeyPresses, 0);  // not also through the widget
    Send(QEvent::KeyRelease, Qt::Key_H, Qt::NoModifier, 4);
    EXPECT_EQ(responder_->ups.size(), 1u);
    // A modifier's own press arrives as a flags change and not as a key down, so downs stays at 1.
    Send(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier, 56);
    EXPECT_EQ(responder_->flags.size(), 1u);
    EXPECT_EQ(responder_->downs.size(), 1u);
}

TEST_F(GLApplicationKeys, WithoutAResponderTheWidgetGetsTheKey) {
    g_responder = nullptr;
    Send(QEvent::KeyPress, Qt::Key_H, Qt::NoModifier, 4);
    EXPECT_EQ(responder_->widgetKeyPresses, 1);
    EXPECT_TRUE(responder_->downs.empty());
}

TEST_F(GLApplicationKeys, HideShortcutHidesTheApplicationAndStillDeliversTheKey) {
    TheShortcutTable().entries[1] = {72, kEventFlagCommand, 1};  // H
    // A count of 2 takes in the entry written at index 1; entry 0 keeps its default value.
    TheShortcutTable().count = 2;
    QWidget window;
    window.show();
    // Qt's Meta modifier corresponds to the shell's command flag, which is what makes this press
    // match the table entry.
    Send(QEvent::KeyPress, Qt::Key_H, Qt::MetaModifier, 4);
    EXPECT_TRUE(app_->IsHidden());
    EXPECT_TRUE(window.isMinimized());
    // Not routed by the dispatch: the widget's own handling gets it.
    EXPECT_TRUE(responder_->downs.empty());
    EXPECT_EQ(responder_->widgetKeyPresses, 1);
}

// --- Menus from the form file ----------------------------------------------------------------------

class GLApplicationMenus : public GLApplicationKeys {
protected:
    void SetUp() override {
        GLApplicationKeys::SetUp();
        std::string pattern = (std::filesystem::temp_directory_path() / "glbundleXXXXXX").string();
        bundle_ = mkdtemp(pattern.data());
        fs::create_directories(bundle_ + "/Contents/Resources/en.lproj");
        // The temporary stream closes at the end of the statement, so the file is complete on disk
        // before a menu is loaded. ITEM_QUIT holds the placeholder twice to check that both places
        // are filled, and MISSING_KEY is left out on purpose.
        std::ofstream(bundle_ + "/Contents/Resources/en.lproj/Application.strings")
            << "\"MENU_GAME\" = \"@{APP_TITLE}\";\n\"ITEM_ABOUT\" = \"About @{APP_TITLE}\";\n"
               "\"ITEM_QUIT\" = \"Quit @{APP_TITLE} (@{APP_TITLE})\";\n";
        // The form mixes the kinds of title the localiser has to tell apart: keys in a full pair
        // of braces, plain text, a key with no string, and "{Home" with an opening brace alone.
        // menuFolders is nested in Help so that submenus are covered too.
        std::ofstream(bundle_ + "/Contents/Resources/ApplicationMenu.ui") << R"(<?xml version="1.0"?>
<ui version="4.0">
 <class>Form</class>
 <widget class="QMainWindow" name="Form">
  <widget class="QMenuBar" name="menubar">
   <widget class="QMenu" name="menuGame">
    <property name="title"><string>{MENU_GAME}</string></property>
    <addaction name="actionAbout"/>
    <addaction name="actionQuit"/>
   </widget>
   <widget class="QMenu" name="menuHelp">
    <property name="title"><string>Help</string></property>
    <widget class="QMenu" name="menuFolders">
     <property name="title"><string>{MISSING_KEY}</string></property>
     <addaction name="menuItemRevealGameLogs"/>
    </widget>
    <addaction name="menuFolders"/>
    <addaction name="menuItemGotoGameHomepage"/>
   </widget>
   <widget class="QMenu" name="menuEdit">
    <property name="title"><string>Edit</string></property>
    <addaction name="undo"/>
    <addaction name="paste"/>
   </widget>
   <addaction name="menuGame"/>
   <addaction name="menuEdit"/>
   <addaction name="menuHelp"/>
  </widget>
  <action name="undo"><property name="text"><string>Undo</string></property></action>
  <action name="paste"><property name="text"><string>Paste</string></property></action>
  <action name="actionAbout"><property name="text"><string>{ITEM_ABOUT}</string></property></action>
  <action name="actionQuit">
   <property name="text"><string>{ITEM_QUIT}</string></property>
   <property name="shortcut"><string>Ctrl+Q</string></property>
  </action>
  <action name="menuItemRevealGameLogs"><property name="text"><string>Logs</string></property></action>
  <action name="menuItemGotoGameHomepage"><property name="text"><string>{Home</string></property></action>
 </widget>
</ui>
)";
        app_->SetResourceBundle(bundle_);
        // The list is static because the opener is a plain function pointer, so entries from an
        // earlier test would otherwise still be in it.
        opened_.clear();
        app_->SetURLOpener(&Record);
    }
    void TearDown() override {
        fs::remove_all(bundle_);
        GLApplicationKeys::TearDown();
    }
    static bool Record(const char* url) {
        opened_.push_back(url);
        return true;
    }
    // Needs the menu bar to be loaded first. findChild searches all levels below the bar by object
    // name and gives null for an unknown name.
    QAction* Find(const char* name) { return app_->MainMenu()->findChild<QAction*>(name); }
    QMenu* FindMenu(const char* name) { return app_->MainMenu()->findChild<QMenu*>(name); }
    std::string bundle_;
    static inline std::vector<std::string> opened_;
};

TEST_F(GLApplicationMenus, TitlesInBracesAreLocalisedAndOthersStay) {
    app_->ApplicationDidFinishLaunching();
    ASSERT_NE(app_->MainMenu(), nullptr);
    // Takes two steps: "{MENU_GAME}" is looked up and gives "@{APP_TITLE}", which is then replaced
    // by the delegate's title.
    EXPECT_EQ(FindMenu("menuGame")->title().toStdString(), "Tharvex II");
    EXPECT_EQ(Find("actionAbout")->text().toStdString(), "About Tharvex II");
    EXPECT_EQ(Find("actionQuit")->text().toStdString(), "Quit Tharvex II (Tharvex II)");
    EXPECT_EQ(FindMenu("menuHelp")->title().toStdString(), "Help");
    EXPECT_EQ(Find("menuItemRevealGameLogs")->text().toStdString(), "Logs");
    EXPECT_EQ(Find("menuItemGotoGameHomepage")->text().toStdString(), "{Home");
    // A key with no value shows the key, as the bundle's lookup answers.
    EXPECT_EQ(FindMenu("menuFolders")->title().toStdString(), "MISSING_KEY");
    EXPECT_TRUE(app_->HasPollTimer());
    app_->DestroyPollTimers();
}

TEST_F(GLApplicationMenus, AMenuKeyEquivalentIsHandledByTheMenuAlone) {
    app_->ApplicationDidFinishLaunching();
    app_->DestroyPollTimers();
    int triggered = 0;
    QObject::connect(Find("actionQuit"), &QAction::triggered, [&] { ++triggered; });
    // Control and Q match the form's "Ctrl+Q". The press must stop at the menu, so neither the
    // responder nor the widget may see it.
    Send(QEvent::KeyPress, Qt::Key_Q, Qt::ControlModifier, 12);
    EXPECT_EQ(triggered, 1);
    EXPECT_TRUE(responder_->downs.empty());
    EXPECT_EQ(responder_->widgetKeyPresses, 0);
}

// Overrides two page hooks but adds just the logs one to RespondsTo. If the application called a
// hook without asking first, the home page would turn up among the opened addresses.
class PagesDelegate : public RecordingDelegate {
public:
    bool RespondsTo(GLDelegateMessage message) const override {
        return message == GLDelegateMessage::kGameLogsPath || RecordingDelegate::RespondsTo(message);
    }
    std::string GameLogsPath() override { return "/tmp/tharvex logs"; }
    std::string GameHomeURL() override { return "https://example.invalid/"; }  // not answered
};

TEST_F(GLApplicationMenus, HelpActionsAskTheDelegateOnlyForWhatItAnswers) {
    PagesDelegate pages;
    app_->SetDelegate(&pages);
    app_->ApplicationDidFinishLaunching();
    app_->DestroyPollTimers();
    Find("menuItemRevealGameLogs")->trigger();
    Find("menuItemGotoGameHomepage")->trigger();
    ASSERT_EQ(opened_.size(), 1u);
    // The path becomes a file URL with its space kept as it is, not percent-encoded.
    EXPECT_EQ(opened_[0], "file:///tmp/tharvex logs");
}

// Answers for paste at all times and for undo while a flag is set, so a test can withdraw an
// action between the menu's check and the click.
class EditDelegate : public GLWindowDelegate {
public:
    bool RespondsTo(GLWindowMessage m) const override {
        return m == GLWindowMessage::kEditPaste || (answersUndo && m == GLWindowMessage::kEditUndo);
    }
    void EditUndo() override { edits.push_back("undo"); }
    void EditPaste() override { edits.push_back("paste"); }
    bool answersUndo = false;
    std::vector<std::string> edits;
};

class EditRecord : public GLWindowRecord {
public:
    GLWindowDelegate* Delegate() override { return &delegate; }
    EditDelegate delegate;
};

GLLayerView* g_view = nullptr;
GLKeyResponder* TheView() {
    return g_view;
}

TEST_F(GLApplicationMenus, EditActionsReachTheGamesViewAndUndoOnlyWhileTheGameAnswersIt) {
    EditRecord record;
    // Puts the real view in the chain: the menu action goes to the application, on to the first
    // responder, and through the view to the record's delegate.
    GLLayerView view(&record);
    g_view = &view;
    app_->SetFirstResponderSource(&TheView);
    app_->ApplicationDidFinishLaunching();
    app_->DestroyPollTimers();
    QMenu* const edit = FindMenu("menuEdit");
    ASSERT_NE(edit, nullptr);
    // The items' enabled state is brought up to date when the menu is about to open. No menu opens
    // in this test, so the signal is emitted by hand.
    emit edit->aboutToShow();
    EXPECT_FALSE(Find("undo")->isEnabled());
    EXPECT_TRUE(Find("paste")->isEnabled());
    Find("paste")->trigger();

    record.delegate.answersUndo = true;
    emit edit->aboutToShow();
    EXPECT_TRUE(Find("undo")->isEnabled());
    Find("undo")->trigger();
    // The game stops answering while the item still shows enabled (its shortcut): not sent.
    record.delegate.answersUndo = false;
    Find("undo")->trigger();
    // The list holds two entries although undo was triggered twice, which shows that validation
    // runs again at the time of sending and not just when the menu opens.
    EXPECT_EQ(record.delegate.edits, (std::vector<std::string>{"paste", "undo"}));

    // Without a first responder nothing is enabled.
    g_view = nullptr;
    emit edit->aboutToShow();
    EXPECT_FALSE(Find("paste")->isEnabled());
    // Qt does not fire a disabled action, so the count stays at 2.
    Find("paste")->trigger();
    EXPECT_EQ(record.delegate.edits.size(), 2u);
}

TEST_F(GLApplicationMenus, TheSupportTextEndsWithTheInputSourceLines) {
    app_->SetGLDescription("GL Renderer: llvmpipe\n");
    app_->CopySupportInfo();
    const std::string text = QApplication::clipboard()->text().toStdString();
    EXPECT_NE(text.find("System: Linux"), std::string::npos);
    // Searching for one string across the join checks the order as well: the input source section
    // follows the GL lines directly, and the line break between them comes from the description
    // itself.
    EXPECT_NE(text.find("GL Renderer: llvmpipe\nOther:\n\n\t\tInput Source ID: "), std::string::npos);
    EXPECT_NE(text.find("\t\tKeyboard Layout: "), std::string::npos);
}

TEST_F(GLApplicationMenus, AFormWithoutAMenuBarGivesNone) {
    std::ofstream(bundle_ + "/plain.ui") << R"(<?xml version="1.0"?>
<ui version="4.0"><class>F</class><widget class="QWidget" name="F"/></ui>
)";
    // This form is valid but its top widget is a plain QWidget without a menu bar; the next path
    // does not exist. Both give null.
    EXPECT_EQ(app_->LoadMenu(bundle_ + "/plain.ui"), nullptr);
    EXPECT_EQ(app_->LoadMenu(bundle_ + "/missing.ui"), nullptr);
}

// --- Going to sleep ---------------------------------------------------------------------------------

// A bus of the test's own standing in for the system bus, and a login manager on it that the test
// plays: the shell hears "PrepareForSleep" and puts the full-screen game back into a window.
class PrivateSystemBus {
public:
    // With --fork the command returns once the daemon runs in the background, so pclose does not
    // wait for the daemon's whole life. The address is printed first and the process id second,
    // and they must be read in that order. If a step fails, the members keep their empty values
    // and Running() answers false.
    PrivateSystemBus() {
        FILE* out = popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
        if (out == nullptr) return;
        char line[512] = {};
        // The line read ends in a newline, which must not become part of the bus address.
        if (fgets(line, sizeof line, out) != nullptr) address_ = QString::fromUtf8(line).trimmed();
        if (fgets(line, sizeof line, out) != nullptr) pid_ = std::atoi(line);
        pclose(out);
    }
    ~PrivateSystemBus() {
        QDBusConnection::disconnectFromBus("fake-login1");
        // The forked daemon would outlive the test if it were not told to end. The check matters
        // because kill with a process id of 0 signals the caller's whole process group.
        if (pid_ > 0) kill(pid_, SIGTERM);
    }
    bool Running() const { return !address_.isEmpty() && pid_ > 0; }
    const QString& Address() const { return address_; }

private:
    QString address_;
    pid_t pid_ = 0;
};

// Uses the login manager's path, interface and signal name, with true for going to sleep and false
// for waking. The result says whether the message was queued for sending, not whether anyone
// received it.
bool EmitPrepareForSleep(QDBusConnection& login, bool start) {
    QDBusMessage signal = QDBusMessage::createSignal("/org/freedesktop/login1",
                                                     "org.freedesktop.login1.Manager", "PrepareForSleep");
    signal << start;
    return login.send(signal);
}

TEST_F(GLApplicationTest, ASleepNoticeOnTheSystemBusPutsAFullScreenGameBackIntoAWindow) {
    PrivateSystemBus bus;
    ASSERT_TRUE(bus.Running()) << "dbus-daemon did not start";
    // The address is needed while the shell connects, and it is removed before the next assertion
    // so that a failure cannot leave it set for later tests.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.Address().toUtf8().constData(), 1);
    QDBusConnection login = QDBusConnection::connectToBus(bus.Address(), "fake-login1");
    ASSERT_TRUE(login.isConnected());
    // The name must be on the bus before watching starts, because the shell expects to find a
    // login manager there.
    ASSERT_TRUE(login.registerService("org.freedesktop.login1"));
    app_->WatchSystemSleep();
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    ASSERT_TRUE(app_->IsWatchingSystemSleep());

    delegate_.mode = kWindowModeFullScreen;
    // Waking up says false: nothing to do.
    ASSERT_TRUE(EmitPrepareForSleep(login, false));
    ASSERT_TRUE(EmitPrepareForSleep(login, true));
    // The signal comes through the event loop, so the test pumps events in slices of up to 50 ms
    // and stops as soon as a mode is applied. The 60 seconds are an upper limit that turns a lost
    // signal into a failed check instead of a hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (delegate_.applied.empty() && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(delegate_.applied, std::vector<int32_t>{kWindowModeWindowed});
    EXPECT_EQ(delegate_.mode, kWindowModeWindowed);
}

TEST_F(GLApplicationTest, WithoutASystemBusTheShellGoesOnWithoutSleepNotices) {
    // No socket exists at this path, so the connection fails whether or not the machine has a
    // system bus of its own.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/vexmoor-no-bus", 1);
    app_->WatchSystemSleep();
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    EXPECT_FALSE(app_->IsWatchingSystemSleep());
    app_->SystemWillSleep();  // still works when asked directly
    // The delegate was in windowed mode already, and the mode is applied to it all the same.
    EXPECT_EQ(delegate_.applied, std::vector<int32_t>{kWindowModeWindowed});
}

}  // namespace

int main(int argc, char** argv) {
    // Qt reads the platform name when an application is constructed, so this must come before the
    // first fixture. It lets the tests run without a display and replaces a value set outside. No
    // application is created here, since each test makes its own.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
