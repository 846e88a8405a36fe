/*
 * Runs a Qt application around a game: a timer ticks Poll, which empties the event queue and then
 * lets the delegate do one step. The delegate also supplies titles, paths and window modes; for a
 * message it does not answer, the code here has a default or does nothing. Key events are caught
 * in notify and offered to the shortcuts, the menu and then the focused responder. Quitting is a
 * dialogue: Terminate asks the delegate, which may post a quit request and leave it to a later
 * poll to finish. The menu bar is loaded from the bundle, translated, and wired up by object name.
 */
#include "GameStub/Shell/GLApplication.h"

#include <sys/utsname.h>

#include <QAction>
#include <QClipboard>
#include <QFile>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <QWidget>
#include <QtUiTools/QUiLoader>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>

#include "GameStub/Shell/Keyboard.h"
#include "GameStub/Shell/ShellHelpers.h"
#include "GameStub/Shell/Shortcuts.h"
#include "Platform/Carbon/KeyLayout.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/StringsTable.h"
#include "Platform/Foundation/UserDefaults.h"
#include "System/SysInfo/SysInfo.h"

namespace Foundation = Vexmoor::Platform::Foundation;

namespace {

constexpr uint32_t kShortcutHide = 1;
constexpr uint32_t kShortcutHideOther = 2;
constexpr uint32_t kShortcutPreviousInputSource = 46;
constexpr uint32_t kShortcutNextInputSource = 47;
constexpr uint32_t kEventFlagsChanged = 12;
// Both limits must be met before another full screen toggle counts; the frame limit applies only
// where frames can be counted.
constexpr int64_t kToggleMinimumMilliseconds = 30;
constexpr int64_t kToggleMinimumFrames = 3;

uint64_t MonotonicMilliseconds() {
    // The steady clock does not go back, unlike the wall clock, so the difference of two readings
    // is a true duration.
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

bool IsModifierKey(int key) {
    switch (key) {
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
        case Qt::Key_Meta:
        case Qt::Key_Super_L:
        case Qt::Key_Super_R:
        case Qt::Key_CapsLock:
            return true;
        default:
            return false;
    }
}

// X keycodes are the evdev codes plus 8.
uint16_t VirtualKeyForXKeycode(uint32_t xKeycode) {
    // Built once by turning the virtual key table round: evdev code 30 is stored under X keycode
    // 38. emplace keeps the first entry, so when two virtual keys share an evdev code the lower
    // one wins.
    static const std::map<uint32_t, uint16_t> table = [] {
        std::map<uint32_t, uint16_t> t;
        for (uint32_t vk = 0; vk < 127; ++vk) {
            const uint32_t evdev = Vexmoor::Platform::Carbon::EvdevKeyForVirtualKey(vk);
            if (evdev != 0) t.emplace(evdev + 8, static_cast<uint16_t>(vk));
        }
        return t;
    }();
    const auto it = table.find(xKeycode);
    return it == table.end() ? 0xFFFF : it->second;
}

// A file that cannot be opened gives an empty string, which LocalizedTitle treats as no table.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void ReplaceAll(std::string& text, const std::string& marker, const std::string& with) {
    // The search goes on behind the inserted text, so a title that itself contains the marker is
    // not expanded again. The marker must not be empty, as it would then match without end.
    for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + with.size()))
        text.replace(at, marker.size(), with);
}

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    return home != nullptr ? home : "";
}

std::string ApplicationSupportFolder() {
    const char* data = std::getenv("XDG_DATA_HOME");
    // An empty XDG_DATA_HOME counts as unset. With HOME at /home/user the result is then
    // /home/user/.local/share/Vexmoor.
    const std::string base = data != nullptr && *data != '\0' ? data : HomeFolder() + "/.local/share";
    return base + "/Vexmoor";
}

}  // namespace

// --- Delegate --------------------------------------------------------------------------------------

bool GLApplicationDelegate::RespondsTo(GLDelegateMessage message) const {
    // The base class answers only these messages. For others, such as kToggleFullScreen or the
    // paths of the help menu, a delegate must claim them itself or the caller takes its fallback.
    switch (message) {
        case GLDelegateMessage::kApplicationTitle:
        case GLDelegateMessage::kApplicationLocale:
        case GLDelegateMessage::kApplicationPoll:
        case GLDelegateMessage::kWindowMode:
        case GLDelegateMessage::kApplyWindowMode:
            return true;
        default:
            return false;
    }
}

// Answers now when no polling takes place or the game has already agreed, cancel when Poll is to
// end the event loop itself, and later when the game must first handle the posted quit request. In
// the last case shouldTerminateReplyRequested tells Poll that an answer is owed.
GLTerminateReply GLApplicationDelegate::ApplicationShouldTerminate(GLApplication& application) {
    if (!application.IsPolling()) return GLTerminateReply::kNow;
    if (callStopOnRunloop) {
        PostQuitRequest();
        return GLTerminateReply::kCancel;
    }
    if (shouldTerminate) return GLTerminateReply::kNow;
    PostQuitRequest();
    shouldTerminateReplyRequested = true;
    return GLTerminateReply::kLater;
}

void GLApplicationDelegate::CancelTerminate(GLApplication& application) {
    // Without this answer terminatePending_ would stay set and Terminate would ignore further
    // requests.
    if (shouldTerminateReplyRequested) application.ReplyToApplicationShouldTerminate(false);
    shouldTerminateReplyRequested = false;
}

// --- Application -----------------------------------------------------------------------------------

GLApplication::GLApplication(int& argc, char** argv) : QApplication(argc, argv) {}

GLApplication::~GLApplication() {
    DestroyPollTimers();
    delete mainMenu_;
}

GLApplication* GLApplication::Shared() {
    // Null when there is no application object or it is of another class; the window mode
    // functions allow for that.
    return dynamic_cast<GLApplication*>(QCoreApplication::instance());
}

void GLApplication::ApplicationDidFinishLaunching() {
    const std::string resources =
        bundlePath_.empty() ? Foundation::GetMainBundleResourcesPath() : bundlePath_ + "/Contents/Resources";
    if (!resources.empty()) {
        // The old bar is deleted only once a new one has been loaded, so a missing or unreadable
        // menu file leaves the present menu in place. Polling starts in either case.
        if (QMenuBar* bar = LoadMenu(resources + "/ApplicationMenu.ui")) {
            delete mainMenu_;
            mainMenu_ = bar;
            ConnectActions(bar);
        }
    }
    // The title is set once the event loop runs, when the window system has taken the menu.
    QTimer::singleShot(10, this, [this] { SetMenuTitle(); });
    StartPollTimer();
    WatchSystemSleep();
}

void GLApplication::WatchSystemSleep() {
    sleepWatcher_ = std::make_unique<GameStub::SystemSleepWatcher>([this] { SystemWillSleep(); });
}

bool GLApplication::IsWatchingSystemSleep() const {
    return sleepWatcher_ != nullptr && sleepWatcher_->IsWatching();
}

void GLApplication::SystemWillSleep() {
    // Goes through the delegate like other mode changes, so without a delegate that answers it has
    // no effect.
    GLApplicationSetWindowMode(kWindowModeWindowed);
}

QMenuBar* GLApplication::LoadMenu(const std::string& uiPath) {
    QFile file(QString::fromStdString(uiPath));
    if (!file.open(QIODevice::ReadOnly)) return nullptr;
    QUiLoader loader;
    QWidget* const form = loader.load(&file);
    if (form == nullptr) return nullptr;
    // The form may be the menu bar itself or a widget that holds it. A bar inside is detached
    // first, because deleting the form deletes its children; a form that is the bar is kept. The
    // caller owns the result.
    QMenuBar* bar = qobject_cast<QMenuBar*>(form);
    if (bar == nullptr) {
        bar = form->findChild<QMenuBar*>();
        if (bar != nullptr) {
            bar->setParent(nullptr);
            // The form owns the menus' actions: they move with the bar.
            for (QAction* action : form->findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly))
                action->setParent(bar);
        }
        delete form;
    }
    // Only texts change here, not object names, so ConnectActions can still find the items.
    if (bar != nullptr) LocalizeMenuBar(bar);
    return bar;
}

// Tries the delegate, then the two bundle names, then Qt's application name. Until that last step
// an empty string counts as missing: an empty delegate title and no display name lead on to
// CFBundleName.
std::string GLApplication::Title() const {
    if (delegate_ != nullptr && delegate_->RespondsTo(GLDelegateMessage::kApplicationTitle)) {
        const std::optional<std::string> title = delegate_->ApplicationTitle();
        if (title && !title->empty()) return *title;
    }
    const std::string bundle = bundlePath_.empty() ? Foundation::GetMainBundlePath() : bundlePath_;
    for (const char* key : {"CFBundleDisplayName", "CFBundleName"}) {
        const std::string value = Foundation::LocalizedString(bundle, key, "", "InfoPlist");
        if (!value.empty()) return value;
    }
    return QCoreApplication::applicationName().toStdString();
}

std::optional<std::string> GLApplication::Locale() const {
    if (delegate_ != nullptr && delegate_->RespondsTo(GLDelegateMessage::kApplicationLocale))
        return delegate_->ApplicationLocale();
    return std::nullopt;
}

std::string GLApplication::LocalizedTitle(const std::string& title) const {
    // Only text wholly in braces is a key: "{QUIT}" looks up QUIT, while "Quit" comes back
    // unchanged. The size is tested first because front and back need a non-empty string.
    if (title.size() < 2 || title.front() != '{' || title.back() != '}') return title;
    const std::string key = title.substr(1, title.size() - 2);
    const std::string bundle = bundlePath_.empty() ? Foundation::GetMainBundlePath() : bundlePath_;
    const std::optional<std::string> locale = Locale();
    // The delegate's locale goes before the bundle's preference; a missing or empty one leaves the
    // choice to the bundle.
    const std::string localization =
        locale && !locale->empty() ? *locale : Foundation::PreferredBundleLocalization(bundle);
    Foundation::StringsTable table;
    const std::string data =
        ReadFile(bundle + "/Contents/Resources/" + localization + ".lproj/Application.strings");
    std::string text;
    // The order matters: the parse fills the table before count looks in it. A missing file, a
    // failed parse and an absent key all lead to the bundle's own lookup.
    if (!data.empty() && Foundation::ParseStringsTable(data.data(), data.size(), &table) &&
        table.count(key) != 0)
        text = table[key];
    else
        text = Foundation::LocalizedString(bundle, key, key, "Application");
    // Replaced last, so it works for text from either source: with the title Demo, "About
    // @{APP_TITLE}" becomes "About Demo".
    ReplaceAll(text, "@{APP_TITLE}", Title());
    return text;
}

void GLApplication::LocalizeMenu(QMenu* menu) {
    if (menu == nullptr) return;
    menu->setTitle(QString::fromStdString(LocalizedTitle(menu->title().toStdString())));
    for (QAction* action : menu->actions()) {
        // A submenu is translated through its own menu, whose title its action shows, and the
        // recursion reaches items at any depth.
        if (action->menu() != nullptr) {
            LocalizeMenu(action->menu());
        } else {
            action->setText(QString::fromStdString(LocalizedTitle(action->text().toStdString())));
        }
    }
}

void GLApplication::LocalizeMenuBar(QMenuBar* bar) {
    for (QAction* action : bar->actions()) {
        if (action->menu() != nullptr)
            LocalizeMenu(action->menu());
        else
            action->setText(QString::fromStdString(LocalizedTitle(action->text().toStdString())));
    }
}

void GLApplication::SetMenuTitle() {
    // The timer may fire with no menu loaded, and first must not be called on an empty list.
    if (mainMenu_ == nullptr || mainMenu_->actions().isEmpty()) return;
    QAction* const first = mainMenu_->actions().first();
    const QString title = QString::fromStdString(Title());
    if (first->menu() != nullptr) first->menu()->setTitle(title);
    first->setText(title);
}

void GLApplication::ConnectActions(QMenuBar* bar) {
    using Action = void (GLApplication::*)();
    // The keys are object names from the menu file; an item with a name in neither map stays
    // unconnected. The null entry stands for ToggleFullScreen, whose parameter keeps it from
    // fitting the Action type.
    static const std::map<std::string, Action> actions = {
        {"menuItemRevealApplicationSupport", &GLApplication::RevealApplicationSupport},
        {"menuItemRevealApplicationPreferences", &GLApplication::RevealApplicationPreferences},
        {"menuItemRevealApplication", &GLApplication::RevealApplication},
        {"menuItemRevealOrvalis", &GLApplication::RevealOrvalis},
        {"menuItemRevealGameScreenshots", &GLApplication::RevealGameScreenshots},
        {"menuItemRevealGamePreferences", &GLApplication::RevealGamePreferences},
        {"menuItemRevealGameLogs", &GLApplication::RevealGameLogs},
        {"menuItemGotoGameHomepage", &GLApplication::GotoGameHomepage},
        {"menuItemGotoMacTechnicalSupportForum", &GLApplication::GotoTechnicalSupportForum},
        {"menuItemGotoGameSupportPortal", &GLApplication::GotoGameSupportPortal},
        {"menuItemCopySupportInfo", &GLApplication::CopySupportInfo},
        {"menuItemToggleFullScreen", nullptr},
    };
    // Static storage matters: the aboutToShow handlers use this map long after ConnectActions has
    // returned.
    static const std::map<std::string, GLEditAction> editActions = {
        {"undo", GLEditAction::kUndo},           {"cut", GLEditAction::kCut},
        {"copy", GLEditAction::kCopy},           {"paste", GLEditAction::kPaste},
        {"selectAll", GLEditAction::kSelectAll},
    };
    // Edit items are enabled as the first responder validates them when their menu opens, and
    // asked again when one is chosen (a shortcut may come long after).
    const auto validate = [this](GLEditAction edit) {
        GLKeyResponder* const responder = FirstResponder();
        return responder != nullptr && responder->ValidateEditAction(edit);
    };
    for (QMenu* menu : bar->findChildren<QMenu*>()) {
        QObject::connect(menu, &QMenu::aboutToShow, this, [menu, validate] {
            for (QAction* action : menu->actions()) {
                const auto edit = editActions.find(action->objectName().toStdString());
                // Items that are not edit actions keep the enabled state they have.
                if (edit != editActions.end()) action->setEnabled(validate(edit->second));
            }
        });
    }
    for (QAction* action : bar->findChildren<QAction*>()) {
        const auto edit = editActions.find(action->objectName().toStdString());
        if (edit != editActions.end()) {
            const GLEditAction which = edit->second;
            QObject::connect(action, &QAction::triggered, this, [this, which, validate] {
                if (validate(which)) FirstResponder()->PerformEditAction(which);
            });
            continue;
        }
        const auto it = actions.find(action->objectName().toStdString());
        if (it == actions.end()) continue;
        if (it->second == nullptr) {
            QObject::connect(action, &QAction::triggered, this, [this] { ToggleFullScreen(nullptr); });
        } else {
            const Action member = it->second;
            QObject::connect(action, &QAction::triggered, this, [this, member] { (this->*member)(); });
        }
    }
}

// --- Polling and quitting --------------------------------------------------------------------------

void GLApplication::StartPollTimer() {
    if (pollTimer_ != nullptr) return;
    pollTimer_ = new QTimer(this);
    pollTimer_->setInterval(1);
    QObject::connect(pollTimer_, &QTimer::timeout, this, [this] { Poll(); });
    pollTimer_->start();
}

void GLApplication::DestroyPollTimers() {
    if (pollTimer_ == nullptr) return;
    pollTimer_->stop();
    // Poll calls this from inside the timer's own timeout signal, so the timer must outlive the
    // call; deleteLater frees it once control is back in the event loop. The null pointer lets
    // StartPollTimer make a new one.
    pollTimer_->deleteLater();
    pollTimer_ = nullptr;
}

void GLApplication::Poll() {
    isPolling_ = true;
    // Outside modal loops and menus the queue is emptied first, so the game sees this tick's input.
    if (!inPoll_ && activeModalWidget() == nullptr && activePopupWidget() == nullptr) {
        inPoll_ = true;
        // Emptying the queue can fire the poll timer again. That nested Poll finds inPoll_ set,
        // skips both parts and returns, so the delegate is not entered twice.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        inPoll_ = false;
    }
    // With a dialog or menu open the queue is left alone but the game is still polled. Once the
    // game has agreed to end, it is not polled again.
    if (inPoll_ || delegate_ == nullptr || delegate_->shouldTerminate) return;
    inPoll_ = true;
    if (delegate_->RespondsTo(GLDelegateMessage::kApplicationPoll))
        delegate_->shouldTerminate = delegate_->ApplicationPoll();
    if (delegate_->shouldTerminate) {
        // The timer goes first, so no tick comes while the application winds down. One of three
        // endings follows: leave the event loop, give the answer owed to a pending Terminate, or,
        // when the game ended by itself, call Terminate, which the base delegate now lets through.
        DestroyPollTimers();
        if (delegate_->callStopOnRunloop) {
            stopped_ = true;
            QCoreApplication::exit(0);
        } else if (delegate_->shouldTerminateReplyRequested) {
            // Cleared before answering, so a later CancelTerminate has nothing left to refuse.
            delegate_->shouldTerminateReplyRequested = false;
            ReplyToApplicationShouldTerminate(true);
        } else {
            Terminate();
        }
    }
    inPoll_ = false;
}

void GLApplication::Terminate() {
    // A second request is ignored while one is pending or done. After kCancel neither flag is set,
    // so quitting can be asked for again.
    if (terminated_ || terminatePending_) return;
    const GLTerminateReply reply =
        delegate_ != nullptr ? delegate_->ApplicationShouldTerminate(*this) : GLTerminateReply::kNow;
    if (reply == GLTerminateReply::kNow) {
        terminated_ = true;
        DestroyPollTimers();
        QCoreApplication::quit();
    } else if (reply == GLTerminateReply::kLater) {
        terminatePending_ = true;
    }
}

void GLApplication::ReplyToApplicationShouldTerminate(bool terminate) {
    // An answer without a pending question does nothing. A refusal clears the pending state and
    // leaves the timer running, ready for another request.
    if (!terminatePending_) return;
    terminatePending_ = false;
    if (terminate) {
        terminated_ = true;
        DestroyPollTimers();
        QCoreApplication::quit();
    }
}

// --- Window modes ----------------------------------------------------------------------------------

void GLApplication::ToggleFullScreen(const ShellKeyEvent* event) {
    // A held key sends repeats that would flip the mode back and forth. The menu passes null and
    // is held back only by the limits below.
    if (event != nullptr && event->type == kEventKeyDown && event->isARepeat) return;
    const int64_t now =
        static_cast<int64_t>(clock_ != nullptr ? clock_->Milliseconds() : MonotonicMilliseconds());
    // Without a clock object or a frame source the time limit alone decides.
    const bool countFrames = clock_ != nullptr || frameSource_ != nullptr;
    const int64_t frame = static_cast<int64_t>(clock_ != nullptr         ? clock_->FrameNumber()
                                               : frameSource_ != nullptr ? frameSource_()
                                                                         : 0);
    if (!toggleInitialised_) {
        // As if the last toggle were just long enough ago, so the first one counts.
        lastToggleTime_ = static_cast<uint64_t>(now - kToggleMinimumMilliseconds);
        // The subtraction may go below zero: frame 1 gives -2, which survives the unsigned field
        // because it is cast back to signed before use, and 1 - (-2) = 3 meets the limit.
        lastToggleFrame_ = static_cast<uint64_t>(frame - kToggleMinimumFrames);
        toggleInitialised_ = true;
    }
    // After a toggle at 1000 ms and frame 50, one at 1020 ms is dropped, one at 1040 ms and frame
    // 52 as well, and one at 1040 ms and frame 53 counts. A dropped toggle leaves the stored
    // values alone, so it does not lengthen the wait.
    if (now - static_cast<int64_t>(lastToggleTime_) < kToggleMinimumMilliseconds) return;
    if (countFrames && frame - static_cast<int64_t>(lastToggleFrame_) < kToggleMinimumFrames) return;
    lastToggleTime_ = static_cast<uint64_t>(now);
    lastToggleFrame_ = static_cast<uint64_t>(frame);

    // A delegate that handles the toggle itself takes over here, after the limits, and no window
    // mode is read or set.
    if (delegate_ != nullptr && delegate_->RespondsTo(GLDelegateMessage::kToggleFullScreen)) {
        delegate_->ToggleFullScreen();
        return;
    }
    const int32_t mode = GLApplicationGetWindowMode();
    // Both kinds of full screen go back to windowed; the stored preference only picks which kind
    // is entered. Another mode value is left alone.
    if (mode == kWindowModeWindowedFullScreen || mode == kWindowModeFullScreen) {
        GLApplicationSetWindowMode(kWindowModeWindowed);
    } else if (mode == kWindowModeWindowed) {
        bool preferWindowed = false;
        ReadUserDefaultBool("preferWindowedFullscreen", &preferWindowed);
        GLApplicationSetWindowMode(preferWindowed ? kWindowModeWindowedFullScreen : kWindowModeFullScreen);
    }
}

int32_t GLApplicationGetWindowMode() {
    GLApplication* const app = GLApplication::Shared();
    GLApplicationDelegate* const delegate = app != nullptr ? app->Delegate() : nullptr;
    // Windowed is the answer whenever no delegate can say otherwise, so callers need no null
    // checks of their own.
    if (delegate == nullptr || !delegate->RespondsTo(GLDelegateMessage::kWindowMode))
        return kWindowModeWindowed;
    return delegate->WindowMode();
}

void GLApplicationSetWindowMode(int32_t mode) {
    GLApplication* const app = GLApplication::Shared();
    GLApplicationDelegate* const delegate = app != nullptr ? app->Delegate() : nullptr;
    if (delegate != nullptr && delegate->RespondsTo(GLDelegateMessage::kApplyWindowMode))
        delegate->ApplyWindowMode(mode);
}

// --- Keys ------------------------------------------------------------------------------------------

ShellKeyEvent GLApplication::KeyEventFor(const QKeyEvent& event) {
    ShellKeyEvent key;
    const bool modifier = IsModifierKey(event.key());
    // A modifier key gives a flags change for both press and release, so the event type no longer
    // tells the two apart.
    key.type = modifier ? kEventFlagsChanged : event.type() == QEvent::KeyPress ? kEventKeyDown : kEventKeyUp;
    key.keyCode = VirtualKeyForXKeycode(event.nativeScanCode());
    key.isARepeat = event.isAutoRepeat();
    const Qt::KeyboardModifiers m = event.modifiers();
    if (m & Qt::ShiftModifier) key.modifierFlags |= kEventFlagShift;
    if (m & Qt::ControlModifier) key.modifierFlags |= kEventFlagControl;
    if (m & Qt::AltModifier) key.modifierFlags |= kEventFlagOption;
    if (m & Qt::MetaModifier) key.modifierFlags |= kEventFlagCommand;
    if (m & Qt::KeypadModifier) key.modifierFlags |= kEventFlagNumericPad;
    return key;
}

GLKeyResponder* GLApplication::FirstResponder() const {
    if (responderSource_ != nullptr) return responderSource_();
    // Null when nothing has the focus or the focused widget is no responder, so callers test the
    // result before use.
    return dynamic_cast<GLKeyResponder*>(focusWidget());
}

void GLApplication::HideApplication() {
    hidden_ = true;
    // Windows that are already hidden are passed over, since showMinimized would bring them up.
    for (QWidget* window : topLevelWidgets())
        if (window->isVisible()) window->showMinimized();
}

bool GLApplication::MenuHandlesKeyEquivalent(QKeyEvent* event) {
    if (mainMenu_ == nullptr || event->key() == 0 || event->key() == Qt::Key_unknown) return false;
    // The keypad bit is dropped so that a keypad key matches a shortcut written without it. Only
    // an exact match triggers; the first step of a longer sequence does not.
    const QKeySequence pressed(static_cast<int>(event->modifiers() & ~Qt::KeypadModifier) | event->key());
    for (QAction* action : mainMenu_->findChildren<QAction*>()) {
        // Disabled items and those that open a submenu are skipped, so their keys go on to the
        // responder.
        if (!action->isEnabled() || action->menu() != nullptr) continue;
        for (const QKeySequence& shortcut : action->shortcuts()) {
            if (shortcut.matches(pressed) == QKeySequence::ExactMatch) {
                action->trigger();
                return true;
            }
        }
    }
    return false;
}

// True when the event was handled here.
bool GLApplication::DispatchKey(QKeyEvent* event) {
    const ShellKeyEvent key = KeyEventFor(*event);
    GLKeyResponder* const responder = FirstResponder();
    if (key.type == kEventKeyDown) {
        // These shortcuts come before the menu and the game. Returning false lets Qt deliver the
        // event in its usual way as well.
        if (MatchShortcut(kShortcutHide, key) || MatchShortcut(kShortcutHideOther, key)) {
            HideApplication();
            return false;
        }
        if (MatchShortcut(kShortcutPreviousInputSource, key)) {
            OsSelectAdjacentInputSource(true);
            return false;
        }
        if (MatchShortcut(kShortcutNextInputSource, key)) {
            OsSelectAdjacentInputSource(false);
            return false;
        }
        // Asked before the responder, so a key used as a menu shortcut does not also reach the
        // game as a key press.
        if (MenuHandlesKeyEquivalent(event)) return true;
        if (responder == nullptr) return false;
        responder->KeyDown(key, event);
        return true;
    }
    // Releases and modifier changes skip shortcuts and menu, so a responder can see the release of
    // a key whose press it was not given.
    if (responder == nullptr) return false;
    if (key.type == kEventKeyUp)
        responder->KeyUp(key, event);
    else
        responder->FlagsChanged(key, event);
    return true;
}

bool GLApplication::notify(QObject* receiver, QEvent* event) {
    // Key events reach the responder once, at the first widget Qt hands them to, and do not travel
    // on to its parents.
    if (!inDispatch_ && receiver->isWidgetType() &&
        (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
        // While this is set, key events sent from within the dispatch go straight to Qt. A
        // responder that hands its event on would otherwise come back here again and again.
        inDispatch_ = true;
        const bool handled = DispatchKey(static_cast<QKeyEvent*>(event));
        inDispatch_ = false;
        if (handled) {
            event->accept();
            return true;
        }
    }
    return QApplication::notify(receiver, event);
}

// --- Help menu -------------------------------------------------------------------------------------

void GLApplication::Reveal(const std::string& path) {
    // Empty means there is nothing to show; without the test the URL would be a bare file prefix.
    if (path.empty()) return;
    Open("file://" + path);
}

void GLApplication::Open(const std::string& url) {
    if (url.empty()) return;
    // A function set as opener_ receives the URL in place of the system's opener.
    if (opener_ != nullptr)
        opener_(url.c_str());
    else
        Vexmoor::System::OpenURL(url.c_str());
}

void GLApplication::RevealApplicationSupport() {
    Reveal(ApplicationSupportFolder());
}

void GLApplication::RevealApplicationPreferences() {
    const std::string identifier = Foundation::UserDefaults::DomainForBundle(
        bundlePath_.empty() ? Foundation::GetMainBundlePath() : bundlePath_);
    const std::string folder = Vexmoor::System::GetPreferencesFolder();
    // Both parts are needed: an empty folder would give a path at the file system root, an empty
    // identifier a file named just ".plist".
    if (identifier.empty() || folder.empty()) return;
    Reveal(folder + "/" + identifier + ".plist");
}

void GLApplication::RevealApplication() {
    Reveal(bundlePath_.empty() ? Foundation::GetMainBundlePath() : bundlePath_);
}

void GLApplication::RevealOrvalis() {
    const std::string shared = Vexmoor::System::GetSharedFolder();
    // Tested here because the joined path is not empty and would pass the check in Reveal.
    if (!shared.empty()) Reveal(shared + "/Orvalis");
}

// Calls the delegate only when it claims the message and otherwise gives an empty string, which
// Reveal and Open ignore, so the menu item then does nothing.
#define DELEGATE_VALUE(message, call)                                                              \
    (delegate_ != nullptr && delegate_->RespondsTo(GLDelegateMessage::message) ? delegate_->call() \
                                                                               : std::string())

void GLApplication::RevealGameScreenshots() {
    Reveal(DELEGATE_VALUE(kGameScreenshotsPath, GameScreenshotsPath));
}
void GLApplication::RevealGamePreferences() {
    Reveal(DELEGATE_VALUE(kGamePreferencesPath, GamePreferencesPath));
}
void GLApplication::RevealGameLogs() {
    Reveal(DELEGATE_VALUE(kGameLogsPath, GameLogsPath));
}
void GLApplication::GotoGameHomepage() {
    Open(DELEGATE_VALUE(kGameHomeURL, GameHomeURL));
}
void GLApplication::GotoTechnicalSupportForum() {
    Open(DELEGATE_VALUE(kGameTechnicalSupportForumURL, GameTechnicalSupportForumURL));
}
void GLApplication::GotoGameSupportPortal() {
    Open(DELEGATE_VALUE(kGameSupportPortalURL, GameSupportPortalURL));
}

#undef DELEGATE_VALUE

std::string GLApplication::SupportInfo() const {
    std::string text;
    struct utsname name {};
    // A part whose source cannot be read is left out, so the report gets shorter but is still
    // made.
    if (uname(&name) == 0)
        text += std::string("System: ") + name.sysname + " " + name.release + " " + name.version + " " +
                name.machine + "\n";
    std::ifstream cpu("/proc/cpuinfo");
    // The file repeats the model for each logical processor, and the first is enough. From "model
    // name : X" the part after the colon is kept with its space, giving "Processor: X".
    for (std::string line; std::getline(cpu, line);) {
        if (line.rfind("model name", 0) == 0) {
            text += "Processor:" + line.substr(line.find(':') + 1) + "\n";
            break;
        }
    }
    std::ifstream memory("/proc/meminfo");
    for (std::string line; std::getline(memory, line);) {
        if (line.rfind("MemTotal:", 0) == 0) {
            // "MemTotal:" is nine characters long, so the rest begins with the padding before the
            // number.
            text += "Memory:" + line.substr(9) + "\n";
            break;
        }
    }
    // Added as it stands, so it must bring its own line breaks to keep the next heading on a line
    // of its own.
    text += glDescription_;
    text += "Other:\n\n";
    const OsInputSourceRecord* const source = OsCurrentInputSource();
    text += "\t\tInput Source ID: " + OsInputSourceId(source) + "\n";
    text += std::string("\t\tKeyboard Layout: ") + OsKeyboardLayoutTypeName(source) + "\n";
    return text;
}

void GLApplication::CopySupportInfo() {
    clipboard()->setText(QString::fromStdString(SupportInfo()));
}
