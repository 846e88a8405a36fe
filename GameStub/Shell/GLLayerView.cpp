/*
 * Gives a game that draws with OpenGL a Qt widget to live in, turning Qt's events into calls on
 * the game's window delegate. The Qt handlers reduce an event to plain points, button numbers and
 * modifier flags; methods such as MouseButton and KeyDown then apply the rules, convert positions
 * to GL pixels and call the delegate. That delegate is looked up through the window record for
 * each message, so without a record no message reaches the game. Text entry turns on markedText_,
 * the open composition, which key, mouse and focus changes all consult or close. Window news comes
 * in through event filters, one of which can correct a resize before the view sees it.
 */
#include "GameStub/Shell/GLLayerView.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QWheelEvent>
#include <QWindow>
#include <cmath>

#include "GameStub/Shell/GLCocoaWindow.h"
#include "GameStub/Shell/KeyMapping.h"
#include "GameStub/Shell/Keyboard.h"
#include "GameStub/Shell/ScreenProfile.h"
#include "Platform/Foundation/Bundle.h"

namespace {

// A game key code, passed to the delegate as it is. The kKey constants below are hardware key
// codes, compared with event.keyCode, and need OsGameKeyForScanCode before the game gets them.
constexpr uint32_t kGameKeyBackspace = 8;
constexpr uint16_t kKeyReturn = 36;
constexpr uint16_t kKeyTab = 48;
constexpr uint16_t kKeyEscape = 53;
constexpr uint16_t kKeyEnter = 76;
// The arrows fill the range from kKeyLeft to kKeyUp, 123 to 126. DoCommand also uses kKeyLeft as a
// border: command keys below it carry characters, the arrows do not.
constexpr uint16_t kKeyLeft = 123;
constexpr uint16_t kKeyUp = 126;
constexpr int32_t kButtonLeft = 0;
constexpr int32_t kButtonRight = 1;

// The results for left and right must stay equal to kButtonLeft and kButtonRight, which
// ButtonNumber compares them with. Further buttons share the number 5, so the game cannot tell
// them apart.
int32_t ButtonOf(Qt::MouseButton button) {
    switch (button) {
        case Qt::LeftButton:
            return 0;
        case Qt::RightButton:
            return 1;
        case Qt::MiddleButton:
            return 2;
        case Qt::BackButton:
            return 3;
        case Qt::ForwardButton:
            return 4;
        default:
            return 5;
    }
}

ShellPoint PointOf(const QPointF& p) {
    return {p.x(), p.y()};
}

// Sees the window's resizes before its layout hands them to the view: the object filters of the
// window come after the layout.
class OutsideResizeFilter : public QObject {
public:
    // The view is the QObject parent and so owns the filter; nobody else has to delete it.
    explicit OutsideResizeFilter(GLLayerView* view) : QObject(view), view_(view) {}
    // Only spontaneous resizes, those from the window system, are checked; sizes the program sets
    // itself pass untouched. Returning true swallows the event, so neither the layout nor the view
    // reacts to the refused size.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Resize || !event->spontaneous() || watched != view_->window())
            return false;
        return view_->ConstrainOutsideResize(static_cast<QResizeEvent*>(event), watched == view_);
    }

private:
    GLLayerView* view_;
};

// The table is created on first use, so SetGLViewDeviceFunctions may be called before any view
// exists. Its entries can be null, and each caller checks before calling.
GLViewDeviceFunctions& ViewDevice() {
    static GLViewDeviceFunctions functions;
    return functions;
}

}  // namespace

void SetGLViewDeviceFunctions(const GLViewDeviceFunctions& functions) {
    ViewDevice() = functions;
}

// Alt becomes Option and Meta becomes Command, while Control stays Control. Shift with Meta, for
// example, gives kEventFlagShift | kEventFlagCommand; modifiers not listed here are dropped.
uint64_t ShellFlagsForModifiers(Qt::KeyboardModifiers m) {
    uint64_t flags = 0;
    if (m & Qt::ShiftModifier) flags |= kEventFlagShift;
    if (m & Qt::ControlModifier) flags |= kEventFlagControl;
    if (m & Qt::AltModifier) flags |= kEventFlagOption;
    if (m & Qt::MetaModifier) flags |= kEventFlagCommand;
    if (m & Qt::KeypadModifier) flags |= kEventFlagNumericPad;
    return flags;
}

GLLayerView::GLLayerView(GLWindowRecord* record, QWidget* parent)
    : QWidget(parent),
      ClampedCursorView(
          this, Vexmoor::Platform::Foundation::GetMainBundlePath() + "/Contents/Helpers/ClampCursorProcess") {
    // The X window is the GL drawable: Qt paints nothing into it.
    setAttribute(Qt::WA_NativeWindow);
    // With this attribute Qt also expects paintEngine() to offer no engine of its own, and it
    // keeps its backing store away from the widget.
    setAttribute(Qt::WA_PaintOnScreen);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_InputMethodEnabled);
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, Qt would send moves only while a button is held, and the game would lose
    // plain pointer motion.
    setMouseTracking(true);
    SetGLWindow(record);
    bool value = false;
    if (ReadUserDefaultBool("disable-expose-fix", &value)) disableExposeFix_ = value;
    // The callback holds a bare pointer to this view, which is why the destructor has to
    // unregister it.
    OsSetInputSourceChangedCallback(&GLLayerView::InputSourceChanged, this);
    WatchWindow();
    display_ = FindMyDisplay();
    // Installed on the application because application filters run before those of any single
    // object, and so before the window's layout has resized the view. ConstrainOutsideResize
    // relies on size() still being the old one.
    qApp->installEventFilter(new OutsideResizeFilter(this));
    ResetCursorRects();
    CreateTrackingArea();
    // The application's notice that the display settings changed: any screen coming, going or
    // changing its geometry or resolution.
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
        WatchScreen(screen);
        ScreenParametersChanged();
    });
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, [this](QScreen*) { ScreenParametersChanged(); });
    connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this,
            [this](QScreen*) { ScreenParametersChanged(); });
    // Screens already present raise no screenAdded signal, so they are hooked up here; later ones
    // go through the handler above.
    for (QScreen* screen : QGuiApplication::screens()) WatchScreen(screen);
    if (GameStub::ScreenProfileWatcher* profiles = GameStub::ScreenProfileWatcher::Shared()) {
        connect(profiles, &GameStub::ScreenProfileWatcher::ProfileChanged, this, [this](int screen) {
            if (screen == int(FindMyDisplay())) WindowDidChangeScreenProfile();
        });
        WindowDidChangeScreenProfile();
    }
    // Taken before connecting, so that the handler below has a true starting state and reports
    // only real changes between active and not active.
    applicationActive_ = QGuiApplication::applicationState() == Qt::ApplicationActive;
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // Inactive, hidden and suspended are all one resignation.
        const bool active = state == Qt::ApplicationActive;
        if (active == applicationActive_) return;
        applicationActive_ = active;
        if (active)
            ApplicationDidBecomeActive();
        else
            ApplicationDidResignActive();
    });
}

// One change of display mode can fire several of these signals. They may all lead to the same
// call, because ScreenParametersChanged folds a burst into one notice.
void GLLayerView::WatchScreen(QScreen* screen) {
    const auto changed = [this] { ScreenParametersChanged(); };
    connect(screen, &QScreen::geometryChanged, this, changed);
    connect(screen, &QScreen::availableGeometryChanged, this, changed);
    connect(screen, &QScreen::physicalSizeChanged, this, changed);
    connect(screen, &QScreen::physicalDotsPerInchChanged, this, changed);
    connect(screen, &QScreen::logicalDotsPerInchChanged, this, changed);
    connect(screen, &QScreen::orientationChanged, this, changed);
    connect(screen, &QScreen::refreshRateChanged, this, changed);
}

// Reads the profile of the screen the window is on now. A missing watcher, an empty profile or one
// Qt cannot parse all end in a default QColorSpace, so no stale profile is kept from the previous
// screen.
void GLLayerView::WindowDidChangeScreenProfile() {
    GameStub::ScreenProfileWatcher* const profiles = GameStub::ScreenProfileWatcher::Shared();
    const QByteArray profile =
        profiles != nullptr ? profiles->IccProfile(int(FindMyDisplay())) : QByteArray();
    const QColorSpace space = profile.isEmpty() ? QColorSpace() : QColorSpace::fromIccProfile(profile);
    colorSpace_ = space.isValid() ? space : QColorSpace();
}

// A top window that is not a GLCocoaWindow, such as a plain widget hosting the view, counts as
// having the normal level.
int32_t GLLayerView::WindowLevel() const {
    const auto* const top = dynamic_cast<const GLCocoaWindow*>(window());
    return top != nullptr ? top->Level() : kNormalWindowLevel;
}

// Gathers a burst of screen signals into one delegate call. The first signal queues the call and
// sets the flag; the others return at once until the event loop has run it.
void GLLayerView::ScreenParametersChanged() {
    if (screenChangePending_) return;
    screenChangePending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the game is told, so that a screen change caused by the game's own
            // answer queues a fresh notice instead of being lost.
            screenChangePending_ = false;
            if (GLWindowDelegate* d = Delegate(GLWindowMessage::kScreenConfigurationCanged))
                d->screenConfigurationCanged();
        },
        Qt::QueuedConnection);
}

GLLayerView::~GLLayerView() {
    OsSetInputSourceChangedCallback(nullptr, nullptr);
    // The window may outlive the view, for instance when the view is only a child in it.
    if (watchedWindow_ != nullptr) watchedWindow_->removeEventFilter(this);
}

void GLLayerView::InputSourceChanged(void* view) {
    auto* const self = static_cast<GLLayerView*>(view);
    if (GLWindowDelegate* d = self->Delegate(GLWindowMessage::kIMELanguageHasChanged))
        d->IMELanguageHasChanged();
}

void GLLayerView::SetGLWindow(GLWindowRecord* record) {
    record_ = record;
}

// Returns null when there is no record, no delegate, or a delegate that does not answer this
// message, so each caller needs just one check. It is asked anew for every message rather than
// kept, since the delegate can change in between.
GLWindowDelegate* GLLayerView::Delegate(GLWindowMessage message) const {
    GLWindowDelegate* const d = record_ != nullptr ? record_->Delegate() : nullptr;
    return d != nullptr && d->RespondsTo(message) ? d : nullptr;
}

// Moves the event filter to the current top window. Called at construction and after each change
// of parent; the early return keeps the filter in place when the top window is the same.
void GLLayerView::WatchWindow() {
    QWidget* const top = window();
    if (top == watchedWindow_) return;
    if (watchedWindow_ != nullptr) watchedWindow_->removeEventFilter(this);
    watchedWindow_ = top;
    watchedWindow_->installEventFilter(this);
}

// --- Conversions -----------------------------------------------------------------------------------

ShellPoint GLLayerView::Scale() const {
    // Gives the factor from view units to GL pixels. With a context the device ratio divides out
    // again, leaving drawable size over record size: at ratio 2, a drawable of 1920 and a width of
    // 960, 1920 / 2 / 960 is 1, times 2 is 2. Without a context, with noScaling or with an empty
    // record, it is just the device ratio.
    ShellPoint s{1, 1};
    if (record_ != nullptr && record_->hasContext && !record_->noScaling && record_->width > 0 &&
        record_->height > 0) {
        const double ratio = devicePixelRatioF();
        s.x = record_->drawableWidth / ratio / record_->width;
        s.y = record_->drawableHeight / ratio / record_->height;
    }
    const double ratio = devicePixelRatioF();
    s.x *= ratio;
    s.y *= ratio;
    return s;
}

ShellPoint GLLayerView::ConvertPointToGLPixel(ShellPoint p) const {
    const ShellPoint s = Scale();
    return {p.x * s.x, p.y * s.y};
}

ShellPoint GLLayerView::ConvertPointFromGLPixel(ShellPoint p) const {
    const ShellPoint s = Scale();
    // A drawable of zero width or height makes the scale zero; the coordinate is then passed on
    // unscaled rather than divided by zero.
    return {s.x != 0 ? p.x / s.x : p.x, s.y != 0 ? p.y / s.y : p.y};
}

ShellRect GLLayerView::ConvertRectToGLPixel(ShellRect r) const {
    const ShellPoint o = ConvertPointToGLPixel({r.x, r.y});
    const ShellPoint z = ConvertSizeToGLPixel({r.width, r.height});
    return {o.x, o.y, z.x, z.y};
}

ShellRect GLLayerView::ConvertRectFromGLPixel(ShellRect r) const {
    const ShellPoint o = ConvertPointFromGLPixel({r.x, r.y});
    const ShellPoint z = ConvertSizeFromGLPixel({r.width, r.height});
    return {o.x, o.y, z.x, z.y};
}

// --- Mouse -----------------------------------------------------------------------------------------

void GLLayerView::SendModifiers(uint64_t flags) {
    // The flag silences only the modifier reports that go along with other input. FlagsChanged
    // calls the delegate directly, so real modifier keys still get through.
    if (disableExposeFix_) return;
    if (GLWindowDelegate* d = Delegate(GLWindowMessage::kModifiersChanged)) d->ModifiersChanged(flags);
}

// Turns notches into whole steps of 120, keeping the sign. Up to 0.09999 is noise and gives 0;
// anything above counts as at least one step. So 0.2 gives 120, 2.5 rounds up to 3 and gives 360,
// and -1.4 gives -120.
double GLLayerView::WheelAmount(double d) {
    const double magnitude = std::fabs(d);
    if (magnitude <= 0.09999) return 0;
    const double amount = std::max(120.0, 120.0 * std::floor(magnitude + 0.5));
    return d < 0 ? -amount : amount;
}

void GLLayerView::ScrollWheel(ShellPoint viewLocation, double deltaX, double deltaY, uint64_t flags) {
    // Shift turns a purely sideways scroll into a vertical one. If there is any vertical movement,
    // both axes stay as they came.
    if ((flags & kEventFlagShift) && deltaY == 0) {
        deltaY = deltaX;
        deltaX = 0;
    }
    const double horizontal = WheelAmount(deltaX);
    const double vertical = WheelAmount(deltaY);
    // Movement too small for a step ends here, before the modifiers are sent or remembered.
    if (horizontal == 0 && vertical == 0) return;
    SendModifiers(flags);
    lastModifierFlags_ = flags;
    if (GLWindowDelegate* d = Delegate(GLWindowMessage::kMouseWheel))
        d->MouseWheel(ConvertPointToGLPixel(viewLocation), horizontal, vertical);
}

// Maps Command with the left button to the right button when emulation is on, and returns -1 for
// an event the game must not see. The aim is one right press and one right release, even if both
// buttons overlap. If the real right button is held when Command-left is pressed, that press gives
// -1, the real right release gives -1, and the left release at last gives the right release.
int32_t GLLayerView::ButtonNumber(int32_t button, bool press, uint64_t flags) {
    // Recorded even when emulation is off, so the state is correct if it is switched on while the
    // button is held.
    if (button == kButtonRight) rightButtonHeld_ = press;
    if (!OsCommandClickEmulation()) return button;
    if (button == kButtonLeft) {
        if (press && (flags & kEventFlagCommand)) {
            emulatingRightClick_ = true;
            return rightButtonHeld_ ? -1 : kButtonRight;
        }
        // The release follows the remembered press, not the flags: Command may have been let go
        // before the button.
        if (!press && emulatingRightClick_) {
            emulatingRightClick_ = false;
            return rightButtonHeld_ ? -1 : kButtonRight;
        }
        return kButtonLeft;
    }
    if (button == kButtonRight && emulatingRightClick_) return -1;
    return button;
}

void GLLayerView::MouseButton(ShellPoint viewLocation, int32_t button, bool press, int32_t clicks,
                              uint64_t flags) {
    // A click closes the composition first, so the game gets the typed text before the press,
    // which may move its focus elsewhere.
    if (press && HasMarkedText()) CancelIMEComposition();
    SendModifiers(flags);
    const int32_t number = ButtonNumber(button, press, flags);
    if (number < 0) return;
    // buttonDown_ has room for 32 buttons. FixMouseStateOnWindowModeChange later reads it to find
    // presses still without a release.
    if (number < 32) buttonDown_[number] = press;
    lastModifierFlags_ = flags;
    const ShellPoint location = ConvertPointToGLPixel(viewLocation);
    if (press) {
        if (GLWindowDelegate* d = Delegate(GLWindowMessage::kMouseDown))
            d->MouseDown(location, number, clicks);
    } else {
        if (GLWindowDelegate* d = Delegate(GLWindowMessage::kMouseUp)) d->MouseUp(location, number, clicks);
        MouseMovedOrUp();
    }
}

// Releases every button the game believes is held, at the current pointer position. Each entry is
// cleared before the game is called, so a nested call does not release the same button twice.
void GLLayerView::FixMouseStateOnWindowModeChange() {
    const QPointF at = mapFromGlobal(QCursor::pos());
    for (int32_t b = 0; b < 32; ++b) {
        if (!buttonDown_[b]) continue;
        buttonDown_[b] = false;
        if (GLWindowDelegate* d = Delegate(GLWindowMessage::kMouseUp))
            d->MouseUp(ConvertPointToGLPixel(PointOf(at)), b, 1);
    }
}

void GLLayerView::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() != Qt::NoButton) {
        // Qt reports no crossing while a button holds the mouse: the area follows the drag itself.
        const bool inside = rect().contains(event->pos());
        // The area was just rebuilt and the pointer is in it: the state is settled silently, with
        // no MouseEntered. Any other case goes through TrackMouse, which reports a crossing.
        if (inside && tracked_ == Tracked::kAssumedInside)
            tracked_ = Tracked::kInside;
        else
            TrackMouse(inside);
    }
    const uint64_t flags = ShellFlagsForModifiers(event->modifiers());
    SendModifiers(flags);
    ShellPoint at = PointOf(event->localPos());
    // The position goes through the clamp and back. In a window 600 high, y 100 becomes 500
    // counted from the bottom, is clamped, and returns as 600 - 500 = 100 before being mapped into
    // the view.
    if (CursorClampMode() == kInProcess) {
        // The clamp works in window coordinates with the origin at the bottom left.
        const QPoint inWindow = mapTo(window(), event->pos());
        const ShellPoint clamped =
            ClampedWindowLocation({double(inWindow.x()), double(window()->height() - inWindow.y())});
        const QPoint back = mapFrom(window(), QPoint(int(clamped.x), int(window()->height() - clamped.y)));
        at = PointOf(back);
    }
    // Kept across calls so that motion comes from global positions, independent of the clamp
    // above. The delta stays in Qt's global units, while the position is converted to GL pixels.
    static QPointF last;
    const QPointF global = event->globalPos();
    const ShellPoint delta{global.x() - last.x(), global.y() - last.y()};
    last = global;
    if (GLWindowDelegate* d = Delegate(GLWindowMessage::kMouseMove))
        d->MouseMove(ConvertPointToGLPixel(at), delta);
    lastModifierFlags_ = flags;
    MouseMovedOrUp();
}

void GLLayerView::mousePressEvent(QMouseEvent* event) {
    MouseButton(PointOf(event->localPos()), ButtonOf(event->button()), true, 1,
                ShellFlagsForModifiers(event->modifiers()));
}

void GLLayerView::mouseDoubleClickEvent(QMouseEvent* event) {
    MouseButton(PointOf(event->localPos()), ButtonOf(event->button()), true, 2,
                ShellFlagsForModifiers(event->modifiers()));
}

void GLLayerView::mouseReleaseEvent(QMouseEvent* event) {
    MouseButton(PointOf(event->localPos()), ButtonOf(event->button()), false, 1,
                ShellFlagsForModifiers(event->modifiers()));
}

void GLLayerView::wheelEvent(QWheelEvent* event) {
    // Qt counts eighths of a degree, 120 to a notch.
    ScrollWheel(PointOf(event->position()), event->angleDelta().x() / 120.0, event->angleDelta().y() / 120.0,
                ShellFlagsForModifiers(event->modifiers()));
}

// --- Keys and text ---------------------------------------------------------------------------------

bool GLLayerView::IsCommandKey(uint16_t keyCode) const {
    return keyCode == kKeyReturn || keyCode == kKeyTab || keyCode == kKeyEscape || keyCode == kKeyEnter ||
           (keyCode >= kKeyLeft && keyCode <= kKeyUp);
}

// Sends UTF-16 units one at a time, so a character outside the basic plane reaches the game as two
// calls, high surrogate first. Empty text sends nothing.
void GLLayerView::SendCharacters(const std::u16string& text, bool repeating) {
    GLWindowDelegate* const d = Delegate(GLWindowMessage::kCharacter);
    if (d == nullptr) return;
    for (char16_t unit : text) d->Character(static_cast<uint16_t>(unit), repeating);
}

void GLLayerView::SendKeyPress(uint32_t gameKey) {
    if (GLWindowDelegate* d = Delegate(GLWindowMessage::kKeyDown)) d->KeyDown(gameKey, false);
    if (GLWindowDelegate* d = Delegate(GLWindowMessage::kKeyUp)) d->KeyUp(gameKey, false);
}

// Handles Return, Tab, Escape, Enter and the arrows during text input, at most once per key event.
// The text goes straight to SendCharacters, since InsertText would drop a lone control character
// such as the one from Return.
void GLLayerView::DoCommand(const ShellKeyEvent& event, const std::u16string& text) {
    if (commandHandledForEvent_) return;
    commandHandledForEvent_ = true;
    if (GLWindowDelegate* d = Delegate(GLWindowMessage::kKeyDown))
        d->KeyDown(OsGameKeyForScanCode(event.keyCode), false);
    if (event.keyCode < kKeyLeft) SendCharacters(text, false);
}

// Sends the key itself and then its text. While a composition is open the key belongs to the input
// method and is held back, unless Option is the only modifier. Command keys in text input are held
// back too, because DoCommand sends them.
void GLLayerView::KeyDown(const ShellKeyEvent& event, QKeyEvent* qtEvent) {
    OsCheckKeyboardLayoutType(&event);
    SendModifiers(event.modifierFlags);
    lastModifierFlags_ = event.modifierFlags;
    // Read once, before the game is called: if its KeyDown handler switches text input, this key
    // still finishes in the mode it began in.
    const bool textInput = textInput_;
    // Only the upper 16 bits are compared, so flags in the lower half do not matter. Option
    // together with Shift does not count.
    const bool optionOnly = (event.modifierFlags & 0xFFFF0000u) == kEventFlagOption;
    const bool command = textInput && IsCommandKey(event.keyCode);
    if (!(HasMarkedText() && !optionOnly) && !command) {
        if (GLWindowDelegate* d = Delegate(GLWindowMessage::kKeyDown))
            d->KeyDown(OsGameKeyForScanCode(event.keyCode), event.isARepeat);
    }
    const std::u16string text = qtEvent != nullptr ? qtEvent->text().toStdU16String() : std::u16string();
    if (textInput) {
        // An input method may hand the same key event over twice: its command counts once.
        const uint64_t stamp =
            qtEvent != nullptr ? (uint64_t(qtEvent->timestamp()) << 16) ^ qtEvent->nativeScanCode() : 0;
        // The stamp joins time and scan code to recognise a repeated delivery. Auto-repeats, and
        // calls without a Qt event, always count as new, so a held arrow key keeps working.
        if (qtEvent == nullptr || stamp != commandEventStamp_ || qtEvent->isAutoRepeat()) {
            commandEventStamp_ = stamp;
            commandHandledForEvent_ = false;
        }
        if (command)
            DoCommand(event, text);
        else if (!HasMarkedText())
            InsertText(text, false);
        return;
    }
    // Outside text input, the text cached for this key and these modifiers wins over what Qt
    // reports; Qt's text is used only when there is no entry.
    const std::string* const cached = OsCachedKeyText(event.keyCode, event.modifierFlags);
    if (cached != nullptr)
        SendCharacters(QString::fromStdString(*cached).toStdU16String(), event.isARepeat);
    else
        SendCharacters(text, event.isARepeat);
}

void GLLayerView::KeyUp(const ShellKeyEvent& event, QKeyEvent*) {
    OsCheckKeyboardLayoutType(&event);
    lastModifierFlags_ = event.modifierFlags;
    SendModifiers(event.modifierFlags);
    if (GLWindowDelegate* d = Delegate(GLWindowMessage::kKeyUp))
        d->KeyUp(OsGameKeyForScanCode(event.keyCode), event.isARepeat);
}

void GLLayerView::FlagsChanged(const ShellKeyEvent& event, QKeyEvent*) {
    lastModifierFlags_ = event.modifierFlags;
    if (GLWindowDelegate* d = Delegate(GLWindowMessage::kModifiersChanged))
        d->ModifiersChanged(event.modifierFlags);
}

void GLLayerView::PerformEditAction(GLEditAction action) {
    switch (action) {
        case GLEditAction::kUndo:
            if (GLWindowDelegate* d = Delegate(GLWindowMessage::kEditUndo)) d->EditUndo();
            break;
        case GLEditAction::kCut:
            if (GLWindowDelegate* d = Delegate(GLWindowMessage::kEditCut)) d->EditCut();
            break;
        case GLEditAction::kCopy:
            if (GLWindowDelegate* d = Delegate(GLWindowMessage::kEditCopy)) d->EditCopy();
            break;
        case GLEditAction::kPaste:
            if (GLWindowDelegate* d = Delegate(GLWindowMessage::kEditPaste)) d->EditPaste();
            break;
        case GLEditAction::kSelectAll:
            if (GLWindowDelegate* d = Delegate(GLWindowMessage::kEditSelectAll)) d->EditSelectAll();
            break;
    }
}

// Only undo depends on the game answering its message. The other actions are reported as available
// even if PerformEditAction would find no receiver.
bool GLLayerView::ValidateEditAction(GLEditAction action) {
    return action != GLEditAction::kUndo || Delegate(GLWindowMessage::kEditUndo) != nullptr;
}

void GLLayerView::keyPressEvent(QKeyEvent* event) {
    // A modifier key does not come back as a key-down type, so pressing Shift alone takes the
    // FlagsChanged path and gives the game no KeyDown.
    const ShellKeyEvent key = GLApplication::KeyEventFor(*event);
    if (key.type == kEventKeyDown)
        KeyDown(key, event);
    else
        FlagsChanged(key, event);
}

void GLLayerView::keyReleaseEvent(QKeyEvent* event) {
    const ShellKeyEvent key = GLApplication::KeyEventFor(*event);
    if (key.type == kEventKeyUp)
        KeyUp(key, event);
    else
        FlagsChanged(key, event);
}

void GLLayerView::EnableTextInput(bool on) {
    // The composition is closed while text input is still on, so its text is delivered before the
    // mode ends.
    if (!on && HasMarkedText()) CancelIMEComposition();
    textInput_ = on;
}

// Delivers finished text. With no composition open it goes out as characters; otherwise it ends
// the composition, and a last character in the ASCII range is split off as a key press. Committing
// "ok." ends the composition with "ok" and then sends key down, character and key up for the full
// stop.
void GLLayerView::InsertText(const std::u16string& given, bool replacing) {
    // Works on a copy because CancelIMEComposition passes markedText_ itself, and the next line
    // may empty the text.
    std::u16string text = given;
    if (text.size() == 1 && text[0] < 32 && text[0] != u' ') text.clear();
    if (markedText_.empty()) {
        // The text being replaced is already in the game, which can only remove it by a Backspace.
        if (replacing) SendKeyPress(kGameKeyBackspace);
        SendCharacters(text, false);
        return;
    }
    // Nothing to commit, but a composition is open: it is closed with an empty result so that the
    // game does not keep waiting for its end.
    if (text.empty()) {
        UnmarkText();
        return;
    }
    GLWindowDelegate* const ended = Delegate(GLWindowMessage::kIMECompositionHasEnded);
    const char16_t last = text.back();
    if (last > 127) {
        if (ended != nullptr) ended->IMECompositionHasEnded(text);
    } else {
        // The input method commits with the key that ended it: that key reaches the game as one.
        if (ended != nullptr) ended->IMECompositionHasEnded(text.substr(0, text.size() - 1));
        const uint32_t gameKey = OsGameKeyForCharacter(last);
        if (GLWindowDelegate* d = Delegate(GLWindowMessage::kKeyDown)) d->KeyDown(gameKey, false);
        SendCharacters(std::u16string(1, last), false);
        if (GLWindowDelegate* d = Delegate(GLWindowMessage::kKeyUp)) d->KeyUp(gameKey, false);
    }
    markedText_.clear();
}

// Keeps the game's view of the composition in step: started when text appears where there was
// none, changed for each non-empty update, and ended with empty text when it vanishes. Going from
// empty to empty sends none of these.
void GLLayerView::SetMarkedText(const std::u16string& text, int32_t selected, bool replacing) {
    if (replacing) SendKeyPress(kGameKeyBackspace);
    if (markedText_.empty() && !text.empty()) {
        if (GLWindowDelegate* d = Delegate(GLWindowMessage::kIMECompositionHasStarted))
            d->IMECompositionHasStarted();
    }
    // Has to be read before markedText_ is overwritten, as it tells a composition that just closed
    // from one that was never open.
    const bool wasOpen = !markedText_.empty();
    markedText_ = text;
    if (!text.empty()) {
        if (GLWindowDelegate* d = Delegate(GLWindowMessage::kIMECompositionHasChanged))
            d->IMECompositionHasChanged(text, selected);
    } else if (wasOpen) {
        if (GLWindowDelegate* d = Delegate(GLWindowMessage::kIMECompositionHasEnded))
            d->IMECompositionHasEnded(std::u16string());
    }
}

void GLLayerView::UnmarkText() {
    SetMarkedText(std::u16string(), 0, false);
}

void GLLayerView::CancelIMEComposition() {
    if (!HasMarkedText()) return;
    // The text typed so far is committed, not thrown away. The input method is reset only
    // afterwards, when no composition is open here, so it cannot commit the same text into it
    // again.
    InsertText(markedText_, false);
    markedText_.clear();
    if (QInputMethod* im = QGuiApplication::inputMethod()) im->reset();
}

void GLLayerView::inputMethodEvent(QInputMethodEvent* event) {
    const std::u16string commit = event->commitString().toStdU16String();
    const bool replacing = event->replacementLength() != 0;
    // The commit comes before the preedit because one event can finish a word and start the next.
    // The commit closes the old composition, and SetMarkedText then opens a new one.
    if (!commit.empty()) InsertText(commit, replacing);
    const std::u16string preedit = event->preeditString().toStdU16String();
    if (!preedit.empty() || HasMarkedText()) {
        // Without a cursor attribute the cursor sits at the end of the preedit text.
        int32_t cursor = static_cast<int32_t>(preedit.size());
        for (const QInputMethodEvent::Attribute& a : event->attributes())
            if (a.type == QInputMethodEvent::Cursor) cursor = a.start;
        // If there was a commit, it has already been given the replacement; asking again would
        // delete twice.
        SetMarkedText(preedit, cursor, replacing && commit.empty());
    }
    event->accept();
}

QRect GLLayerView::CompositionRect() const {
    GLWindowDelegate* const d = Delegate(GLWindowMessage::kIMECompositionRect);
    if (d == nullptr) return {};
    // The game answers in GL pixels, while Qt wants the rectangle in the widget's units to place
    // the candidate window.
    const ShellRect r = ConvertRectFromGLPixel(d->IMECompositionRect());
    return QRect(int(r.x), int(r.y), int(r.width), int(r.height));
}

QVariant GLLayerView::inputMethodQuery(Qt::InputMethodQuery query) const {
    switch (query) {
        case Qt::ImEnabled:
            return textInput_;
        case Qt::ImCursorRectangle:
            return CompositionRect();
        case Qt::ImCursorPosition:
        case Qt::ImAnchorPosition:
            // The game's text is not exposed to the input method: it is told of an empty text with
            // the cursor at 0.
            return 0;
        case Qt::ImSurroundingText:
        case Qt::ImCurrentSelection:
            return QString();
        default:
            return QWidget::inputMethodQuery(query);
    }
}

// --- Window ----------------------------------------------------------------------------------------

ShellPoint GLLayerView::ConstrainContentSize(ShellPoint current, ShellPoint proposed) {
    // A game that handles the message decides alone, in GL pixels, and the record's aspect limits
    // are not applied on top.
    if (GLWindowDelegate* d = Delegate(GLWindowMessage::kResizeWindow)) {
        const ShellPoint answer =
            d->ResizeWindow(record_, ConvertSizeToGLPixel(current), ConvertSizeToGLPixel(proposed));
        return ConvertSizeFromGLPixel(answer);
    }
    ShellPoint size = proposed;  // x width, y height
    if (record_ == nullptr || size.y <= 0) return size;
    const double ratio = size.x / size.y;
    // A limit of zero or less means none. Either correction only shrinks: with a maximum of 2,
    // 1000 by 400 becomes 800 by 400; with a minimum of 1.5, 600 by 600 becomes 600 by 400.
    if (record_->maxAspect > 0 && record_->maxAspect < ratio)
        size.x = std::floor(record_->maxAspect * size.y);
    else if (record_->minAspect > 0 && record_->minAspect > ratio)
        size.y = std::floor(size.x / record_->minAspect);
    return size;
}

// Returns an index into Qt's current list of screens, so it may go stale when screens come or go.
// If the corner lies on no screen, the primary screen is used, and failing that index 0.
uint32_t GLLayerView::FindMyDisplay() const {
    const QList<QScreen*> screens = QGuiApplication::screens();
    // The frame's origin is its bottom left corner, as screen coordinates count from the bottom.
    const QPoint origin = window()->frameGeometry().bottomLeft();
    for (int i = 0; i < screens.size(); ++i)
        if (screens[i]->geometry().contains(origin)) return uint32_t(i);
    const int main = screens.indexOf(QGuiApplication::primaryScreen());
    return main > 0 ? uint32_t(main) : 0;
}

bool GLLayerView::ConstrainOutsideResize(QResizeEvent* event, bool viewIsWindow) {
    if (constraining_ || record_ == nullptr || record_->fullScreen || record_->windowedFullScreen)
        return false;
    QWidget* const top = window();
    if (top->isMaximized() || top->isFullScreen() || !event->oldSize().isValid()) return false;
    // The window manager has resized the window already; the size the game's limits allow is
    // asked for at once, before the view or the game see the other.
    const QSize current = viewIsWindow ? event->oldSize() : size();
    // What the window has besides the view. A window of 820 by 640 around a view of 800 by 600
    // leaves 20 by 40. Dragged to 1020 by 640, the view would be 1000 by 600; a maximum aspect of
    // 1.5 allows 900 by 600, so the window is set to 920 by 640.
    const QSize around = event->oldSize() - current;
    const QSize proposed = event->size() - around;
    if (proposed.isEmpty()) return false;
    const ShellPoint s = ConstrainContentSize({double(current.width()), double(current.height())},
                                              {double(proposed.width()), double(proposed.height())});
    const QSize wanted(int(s.x), int(s.y));
    if (wanted == proposed || wanted.isEmpty()) return false;
    // Guards against re-entry: a resize event arriving during this call must not be constrained
    // again.
    constraining_ = true;
    top->resize(wanted + around);
    constraining_ = false;
    return true;
}

// Refreshes the geometry record and hands it to the window record. The view's frame is relative to
// its parent, the window's is on the desktop without its borders. winId() creates the native
// window if there is none yet.
void GLLayerView::UpdateLayer() {
    display_ = FindMyDisplay();
    nsView_.frame = {double(x()), double(y()), double(width()), double(height())};
    const QRect top = window()->geometry();
    nsView_.windowFrame = {double(top.x()), double(top.y()), double(top.width()), double(top.height())};
    nsView_.hasWindow = true;
    nsView_.nativeWindow = static_cast<unsigned long>(winId());
    if (record_ != nullptr) record_->UpdateView(&nsView_);
}

void GLLayerView::SendResized() {
    UpdateLayer();
    // The layer above is updated in every case, but the game hears of the size only in windowed
    // mode and not during a live resize; ViewEndLiveResize then sends the final size once.
    if (record_ == nullptr || record_->fullScreen || record_->windowedFullScreen || liveResize_) return;
    if (GLWindowDelegate* d = Delegate(GLWindowMessage::kResizedWindow))
        d->ResizedWindow(record_, ConvertSizeToGLPixel({double(width()), double(height())}));
}

void GLLayerView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    UpdateTrackingAreas();
    SendResized();
    WindowDidResize();
}

void GLLayerView::ViewStartLiveResize() {
    liveResize_ = true;
    if (ViewDevice().beginLiveResize != nullptr) ViewDevice().beginLiveResize();
    ViewWillStartLiveResize();
}

void GLLayerView::ViewEndLiveResize() {
    // Must be cleared before SendResized, which would otherwise stay silent about the final size.
    liveResize_ = false;
    SendResized();
    // After the game heard of the new size: its next frame is drawn for it.
    if (ViewDevice().endLiveResize != nullptr) ViewDevice().endLiveResize();
    ViewDidEndLiveResize();
}

void GLLayerView::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
}

void GLLayerView::paintEvent(QPaintEvent*) {
    // Qt has nothing to draw, so an uncovered window is answered by presenting the game's picture
    // again.
    if (ViewDevice().present != nullptr) ViewDevice().present();
}

// --- Cursor and tracking area ----------------------------------------------------------------------

void GLLayerView::ResetCursorRects() {
    setCursor(cursor_);
}

void GLLayerView::SetCursor(const QCursor& cursor) {
    // Bitmap cursors share one shape value, so their pixmaps are compared as well. The cache key
    // identifies the pixmap rather than its pixels, which avoids comparing images.
    const bool same =
        cursor.shape() == cursor_.shape() && cursor.hotSpot() == cursor_.hotSpot() &&
        (cursor.shape() != Qt::BitmapCursor || cursor.pixmap().cacheKey() == cursor_.pixmap().cacheKey());
    if (same) return;
    cursor_ = cursor;
    ResetCursorRects();
}

void GLLayerView::ApplyCursorVisible(bool visible) {
    if (SystemCursorVisible() != visible) SetSystemCursorVisible(visible);
}

void GLLayerView::SetCursorVisible(bool visible) {
    cursorVisible_ = visible;
    // The wish is always stored but applied only over the view. Outside it the pointer is left
    // alone, and MouseEntered applies the stored value later.
    if (CursorInView()) ApplyCursorVisible(visible);
}

bool GLLayerView::CursorInView() const {
    const QPoint p = mapFromGlobal(QCursor::pos());
    return p.x() >= 0 && p.y() >= 0 && p.x() < width() && p.y() < height();
}

void GLLayerView::CreateTrackingArea() {
    trackingArea_ = {{0, 0, double(width()), double(height())}, kTrackingOptions};
    hasTrackingArea_ = true;
    // This state equals neither inside nor outside, so the next crossing in either direction is
    // reported by TrackMouse.
    tracked_ = Tracked::kAssumedInside;
}

void GLLayerView::ReleaseTrackingArea() {
    hasTrackingArea_ = false;
}

void GLLayerView::UpdateTrackingAreas() {
    ReleaseTrackingArea();
    CreateTrackingArea();
}

void GLLayerView::TrackMouse(bool inside) {
    // While the application is inactive the stored state is left as it was, so a crossing missed
    // then can still be noticed by a later call.
    if (!hasTrackingArea_ || QGuiApplication::applicationState() != Qt::ApplicationActive) return;
    const Tracked now = inside ? Tracked::kInside : Tracked::kOutside;
    if (tracked_ == now) return;
    tracked_ = now;
    if (inside)
        MouseEntered();
    else
        MouseExited();
}

void GLLayerView::MouseEntered() {
    ApplyCursorVisible(cursorVisible_);
}

void GLLayerView::MouseExited() {
    // The pointer is shown outside the view whatever the game wants there; cursorVisible_ keeps
    // the game's wish for the next entry.
    ApplyCursorVisible(true);
}

void GLLayerView::ApplicationDidBecomeActive() {
    const QPointF at = mapFromGlobal(QCursor::pos());
    // The pointer may have moved while the application was inactive. The game gets its new
    // position with a zero delta, so that a camera steered by deltas does not jump.
    if (GLWindowDelegate* d = Delegate(GLWindowMessage::kMouseMove))
        d->MouseMove(ConvertPointToGLPixel(PointOf(at)), {0, 0});
    bool value = false;
    // Read again on each activation, so a changed setting needs no restart. A missing setting
    // counts as false here.
    disableExposeFix_ = ReadUserDefaultBool("disable-expose-fix", &value) && value;
    if (GLWindowDelegate* d = Delegate(GLWindowMessage::kApplicationActivated)) d->ApplicationActivated();
}

void GLLayerView::ApplicationDidResignActive() {
    if (GLWindowDelegate* d = Delegate(GLWindowMessage::kApplicationDeactivated)) d->ApplicationDeactivated();
}

void GLLayerView::WindowKeyChanged(bool becameKey) {
    if (becameKey) {
        WindowDidBecomeKey();
    } else {
        WindowDidResignKey();
        // Closed before the game hears that it lost the keyboard, so the composed text still
        // arrives while the game considers the window active.
        CancelIMEComposition();
    }
    if (GLWindowDelegate* d = Delegate(GLWindowMessage::kChangedKeyWindow))
        d->ChangedKeyWindow(record_, becameKey);
}

bool GLLayerView::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::ParentChange:
            // A new parent can mean a new top window, and the filter for closing, moving and
            // activation has to follow it.
            WatchWindow();
            break;
        case QEvent::Enter:
            TrackMouse(true);
            break;
        case QEvent::Leave:
            TrackMouse(false);
            break;
        default:
            break;
    }
    return QWidget::event(event);
}

bool GLLayerView::eventFilter(QObject* watched, QEvent* event) {
    if (watched != watchedWindow_ && watched != this) return false;
    switch (event->type()) {
        case QEvent::Close:
            // The close button asks the game; the window stays until the game closes it.
            // The program's own close() is not asked about.
            if (!event->spontaneous()) return false;
            // A game that does not handle the message cannot decide about closing, so the whole
            // application is asked to terminate instead.
            if (GLWindowDelegate* d = Delegate(GLWindowMessage::kCloseWindow))
                d->CloseWindow(record_);
            else if (GLApplication* app = GLApplication::Shared())
                app->Terminate();
            event->ignore();
            return true;
        case QEvent::Move: {
            UpdateLayer();
            if (GLWindowDelegate* d = Delegate(GLWindowMessage::kMovedWindow)) {
                // Reports the corner of the view, not of the window frame, in device pixels
                // rounded down: at ratio 1.5, x 101 gives 151.5 and is sent as 151.
                const QPoint topLeft = mapToGlobal(QPoint(0, 0));
                const double ratio = devicePixelRatioF();
                d->MovedWindow(record_, {std::floor(topLeft.x() * ratio), std::floor(topLeft.y() * ratio)});
            }
            WindowDidMove();
            break;
        }
        case QEvent::WindowActivate:
            WindowKeyChanged(true);
            break;
        case QEvent::WindowDeactivate:
            WindowKeyChanged(false);
            break;
        default:
            break;
    }
    // Apart from the close request, events are only observed; returning false lets the window
    // handle them as usual.
    return false;
}

// --- The clamp's view of the view ------------------------------------------------------------------

ShellRect GLLayerView::ViewFrameInScreen() const {
    // Qt's global coordinates count from the top left, so this and the next two methods pass them
    // through a conversion before the clamp compares them.
    const QPoint g = mapToGlobal(QPoint(0, 0));
    return DisplayToScreenRect({double(g.x()), double(g.y()), double(width()), double(height())});
}

ShellRect GLLayerView::WindowFrameInScreen() const {
    const QRect f = window()->frameGeometry();
    return DisplayToScreenRect({double(f.x()), double(f.y()), double(f.width()), double(f.height())});
}

ShellPoint GLLayerView::MouseLocationInScreen() const {
    const QPoint p = QCursor::pos();
    return DisplayToScreenPoint({double(p.x()), double(p.y())});
}

bool GLLayerView::LeftButtonDown() const {
    return QGuiApplication::mouseButtons() & Qt::LeftButton;
}

double GLLayerView::MainDisplayHeight() const {
    QScreen* const s = QGuiApplication::primaryScreen();
    return s != nullptr ? s->geometry().height() : 0;
}

void GLLayerView::WarpCursor(ShellPoint display) {
    // The fraction is cut off, so 99.9 lands on 99.
    QCursor::setPos(int(display.x), int(display.y));
}

ShellPoint GLLayerView::ScreenToWindow(ShellPoint screen) const {
    const ShellPoint d = ScreenToDisplayPoint(screen);
    const QPoint w = window()->mapFromGlobal(QPoint(int(d.x), int(d.y)));
    // Turned to count from the bottom, as mouseMoveEvent does before it calls the clamp: in a
    // window 600 high, y 100 becomes 500.
    return {double(w.x()), double(window()->height() - w.y())};
}
