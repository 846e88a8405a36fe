// The application object of the game's shell: it polls the game from one 1 ms timer (which Qt also
// fires inside modal loops and menu tracking), hands key events straight to the focused responder,
// builds and localises the menu bar from the bundle's "ApplicationMenu.ui", switches between the
// three window modes, and quits only when the game has agreed to.
// The room Shell/ holds keyboard input sources and key texts, the key mapping of the current
// layout, shortcut matching, log lines and screen helpers, the cursor clamp and its clamp process,
// the application object (poll timer, quit handshake, full-screen toggle, menus from
// "ApplicationMenu.ui", the machine going to sleep as the login manager's "PrepareForSleep" on the
// system bus, logged once where there is no such bus or manager), the GL view (its screen's colour
// profile from the root window's `_ICC_PROFILE` properties) and the game window (levels above
// normal as `_NET_WM_STATE_ABOVE`), the progress window and styled alert; over XKB keymaps in
// `Source/Platform/Carbon/` (compiled from names or read from the X server) standing in for the
// platform's input sources and key layouts.
#pragma once

#include <QApplication>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "GameStub/Shell/KeyEvent.h"
#include "GameStub/Shell/SystemSleep.h"

class QKeyEvent;
class QMenu;
class QMenuBar;
class QTimer;

// Window modes.
inline constexpr int32_t kWindowModeWindowed = 0;
inline constexpr int32_t kWindowModeWindowedFullScreen = 1;
inline constexpr int32_t kWindowModeFullScreen = 2;

enum class GLTerminateReply { kCancel, kNow, kLater };

// The delegate's messages; the application asks `RespondsTo` before sending each one.
enum class GLDelegateMessage {
    kApplicationTitle,
    kApplicationLocale,
    kApplicationPoll,
    kWindowMode,
    kApplyWindowMode,
    kToggleFullScreen,
    kGameScreenshotsPath,
    kGamePreferencesPath,
    kGameLogsPath,
    kGameHomeURL,
    kGameTechnicalSupportForumURL,
    kGameSupportPortalURL,
};

class GLApplication;

// The base of the game's application delegate: the quit handshake, and hooks the game overrides.
class GLApplicationDelegate {
public:
    virtual ~GLApplicationDelegate() = default;

    // The base class answers the hooks it implements; a game that adds an optional one answers
    // it too.
    virtual bool RespondsTo(GLDelegateMessage message) const;

    // The quit handshake: before the first poll, now; when the run loop is to be stopped, the
    // game is asked to quit and the request cancelled; once the game has agreed, now; otherwise
    // the game is asked and the answer waits for the poll that follows its agreement.
    virtual GLTerminateReply ApplicationShouldTerminate(GLApplication& application);
    // Answers a pending quit request with no.
    void CancelTerminate(GLApplication& application);

    virtual std::optional<std::string> ApplicationTitle() { return std::nullopt; }
    // The game's tick; true to quit.
    virtual bool ApplicationPoll() { return false; }
    virtual std::optional<std::string> ApplicationLocale() { return std::nullopt; }
    virtual int32_t WindowMode() { return kWindowModeWindowed; }
    virtual void ApplyWindowMode(int32_t /*mode*/) {}
    // The game starts its own orderly quit.
    virtual void PostQuitRequest() {}

    // Optional: the delegate toggles the mode itself.
    virtual void ToggleFullScreen() {}
    // Optional: folders and pages of the Help menu (empty: none).
    virtual std::string GameScreenshotsPath() { return {}; }
    virtual std::string GamePreferencesPath() { return {}; }
    virtual std::string GameLogsPath() { return {}; }
    virtual std::string GameHomeURL() { return {}; }
    virtual std::string GameTechnicalSupportForumURL() { return {}; }
    virtual std::string GameSupportPortalURL() { return {}; }

    bool shouldTerminate = false;
    bool shouldTerminateReplyRequested = false;
    bool callStopOnRunloop = false;
};

// The Edit menu's standard actions: the menu's actions named "undo", "cut", "copy", "paste" and
// "selectAll" go to the first responder.
enum class GLEditAction { kUndo, kCut, kCopy, kPaste, kSelectAll };

// Receives key events directly from the application's dispatch (the game's view).
class GLKeyResponder {
public:
    virtual ~GLKeyResponder() = default;
    virtual void KeyDown(const ShellKeyEvent& event, QKeyEvent* qtEvent) = 0;
    virtual void KeyUp(const ShellKeyEvent& event, QKeyEvent* qtEvent) = 0;
    virtual void FlagsChanged(const ShellKeyEvent& event, QKeyEvent* qtEvent) = 0;
    // An Edit action; one the responder does not validate shows disabled and is not sent.
    virtual void PerformEditAction(GLEditAction /*action*/) {}
    virtual bool ValidateEditAction(GLEditAction /*action*/) { return false; }
};

// Time and GL frame number for the full-screen toggle's debounce.
class GLApplicationClock {
public:
    virtual ~GLApplicationClock() = default;
    virtual uint64_t Milliseconds() = 0;
    virtual uint64_t FrameNumber() = 0;
};

class GLApplication : public QApplication {
public:
    GLApplication(int& argc, char** argv);
    ~GLApplication() override;

    // The process's application object when it is one of these; null otherwise.
    static GLApplication* Shared();

    // Not owned.
    void SetDelegate(GLApplicationDelegate* delegate) { delegate_ = delegate; }
    GLApplicationDelegate* Delegate() const { return delegate_; }
    // Not owned; null: the monotonic clock, and the frame number given to SetFrameNumberSource.
    void SetClock(GLApplicationClock* clock) { clock_ = clock; }
    // Where the GL frame number comes from (the game wires its device's); null: the frame test is
    // left out.
    void SetFrameNumberSource(uint64_t (*source)()) { frameSource_ = source; }
    // Where the focused responder comes from; null: the focus widget when it is a responder.
    void SetFirstResponderSource(GLKeyResponder* (*source)()) { responderSource_ = source; }

    // Loads the menu bar from "ApplicationMenu.ui" in the bundle's resources, localises it,
    // connects the Help actions and starts the poll timer.
    void ApplicationDidFinishLaunching();
    // Loads and localises a menu bar from a form file; null when it holds none.
    QMenuBar* LoadMenu(const std::string& uiPath);
    QMenuBar* MainMenu() const { return mainMenu_; }

    std::string Title() const;
    std::optional<std::string> Locale() const;
    // Where "Application.strings" is looked up (empty: the main bundle).
    void SetResourceBundle(const std::string& bundlePath) { bundlePath_ = bundlePath; }
    void LocalizeMenu(QMenu* menu);
    void LocalizeMenuBar(QMenuBar* bar);
    // Gives the menu bar's first menu the application's title.
    void SetMenuTitle();

    void StartPollTimer();
    void DestroyPollTimers();
    bool HasPollTimer() const { return pollTimer_ != nullptr; }
    bool IsPolling() const { return isPolling_; }
    // One tick of the game.
    void Poll();

    // A quit request (the menu's Quit, the window manager): the delegate decides.
    void Terminate();
    void ReplyToApplicationShouldTerminate(bool terminate);
    bool IsTerminatePending() const { return terminatePending_; }
    bool HasTerminated() const { return terminated_; }
    // True once the loop was stopped rather than terminated.
    bool HasStopped() const { return stopped_; }

    // The machine is about to sleep: a full-screen game goes back into a window (mode 0).
    void SystemWillSleep();
    // Starts listening for the system's sleep notices (ApplicationDidFinishLaunching does).
    void WatchSystemSleep();
    bool IsWatchingSystemSleep() const;

    // Toggles between windowed and full screen; null event for a menu item.
    void ToggleFullScreen(const ShellKeyEvent* event);

    // Hides (minimises) every window; the hide shortcuts' action.
    void HideApplication();
    bool IsHidden() const { return hidden_; }

    // The Help menu's actions.
    void RevealApplicationSupport();
    void RevealApplicationPreferences();
    void RevealApplication();
    void RevealOrvalis();
    void RevealGameScreenshots();
    void RevealGamePreferences();
    void RevealGameLogs();
    void GotoGameHomepage();
    void GotoTechnicalSupportForum();
    void GotoGameSupportPortal();
    void CopySupportInfo();
    // The support text (the machine, its processor, memory and GL, then the input source).
    std::string SupportInfo() const;
    // The GL lines of the support text (the game's renderer probe fills them).
    void SetGLDescription(const std::string& text) { glDescription_ = text; }
    // Where reveals and pages go (tests record them); null: the system's opener.
    void SetURLOpener(bool (*opener)(const char* url)) { opener_ = opener; }

    // The shell's key event of a Qt key event: the virtual key code of its X keycode, the flags.
    static ShellKeyEvent KeyEventFor(const QKeyEvent& event);

    bool notify(QObject* receiver, QEvent* event) override;

private:
    bool DispatchKey(QKeyEvent* event);
    bool MenuHandlesKeyEquivalent(QKeyEvent* event);
    GLKeyResponder* FirstResponder() const;
    void Reveal(const std::string& path);
    void Open(const std::string& url);
    std::string LocalizedTitle(const std::string& title) const;
    void ConnectActions(QMenuBar* bar);

    GLApplicationDelegate* delegate_ = nullptr;
    GLApplicationClock* clock_ = nullptr;
    uint64_t (*frameSource_)() = nullptr;
    GLKeyResponder* (*responderSource_)() = nullptr;
    bool (*opener_)(const char*) = nullptr;
    QTimer* pollTimer_ = nullptr;
    std::unique_ptr<GameStub::SystemSleepWatcher> sleepWatcher_;
    QMenuBar* mainMenu_ = nullptr;
    std::string bundlePath_;
    std::string glDescription_;
    bool isPolling_ = false;
    bool inPoll_ = false;
    bool inDispatch_ = false;
    bool terminatePending_ = false;
    bool terminated_ = false;
    bool stopped_ = false;
    bool hidden_ = false;
    bool toggleInitialised_ = false;
    uint64_t lastToggleTime_ = 0;
    uint64_t lastToggleFrame_ = 0;
};

// The delegate's window mode when it answers one, else windowed.
int32_t GLApplicationGetWindowMode();
// Asks the delegate to apply the mode when it takes one.
void GLApplicationSetWindowMode(int32_t mode);
