// The content view of a game window: a native widget whose X window is the GL drawable. It turns
// mouse, wheel, key, input-method and window events into the messages of the game's window
// delegate, in GL pixels (origin at the top left, scaled to the drawable) and game key codes, and
// asks the game's window record to update its context and present.
#pragma once

#include <QColorSpace>
#include <QCursor>
#include <QWidget>
#include <cstdint>
#include <string>

#include "GameStub/Shell/ClampCursor.h"
#include "GameStub/Shell/GLApplication.h"
#include "Platform/AppKit/NSView.h"

class QInputMethodEvent;
class QResizeEvent;
class QScreen;

// The window delegate's messages; the view asks `RespondsTo` before sending each one.
enum class GLWindowMessage {
    kModifiersChanged,
    kMouseMove,
    kMouseDown,
    kMouseUp,
    kMouseWheel,
    kKeyDown,
    kKeyUp,
    kCharacter,
    kIMECompositionHasStarted,
    kIMECompositionHasChanged,
    kIMECompositionHasEnded,
    kIMECompositionRect,
    kIMELanguageHasChanged,
    kApplicationActivated,
    kApplicationDeactivated,
    kResizedWindow,
    kResizeWindow,
    kMovedWindow,
    kChangedKeyWindow,
    kCloseWindow,
    kScreenConfigurationCanged,
    kEditUndo,
    kEditCut,
    kEditCopy,
    kEditPaste,
    kEditSelectAll,
};

class GLWindowRecord;

// The game's window delegate. Positions and sizes are GL pixels; text is UTF-16 units.
class GLWindowDelegate {
public:
    virtual ~GLWindowDelegate() = default;
    virtual bool RespondsTo(GLWindowMessage message) const = 0;
    virtual void ModifiersChanged(uint64_t /*flags*/) {}
    virtual void MouseMove(ShellPoint /*location*/, ShellPoint /*delta*/) {}
    virtual void MouseDown(ShellPoint /*location*/, int32_t /*button*/, int32_t /*count*/) {}
    virtual void MouseUp(ShellPoint /*location*/, int32_t /*button*/, int32_t /*count*/) {}
    virtual void MouseWheel(ShellPoint /*location*/, double /*horizontal*/, double /*vertical*/) {}
    virtual void KeyDown(uint32_t /*gameKey*/, bool /*repeating*/) {}
    virtual void KeyUp(uint32_t /*gameKey*/, bool /*repeating*/) {}
    virtual void Character(uint16_t /*unit*/, bool /*repeating*/) {}
    virtual void IMECompositionHasStarted() {}
    virtual void IMECompositionHasChanged(const std::u16string& /*text*/, int32_t /*cursor*/) {}
    virtual void IMECompositionHasEnded(const std::u16string& /*text*/) {}
    virtual ShellRect IMECompositionRect() { return {}; }
    virtual void IMELanguageHasChanged() {}
    virtual void ApplicationActivated() {}
    virtual void ApplicationDeactivated() {}
    virtual void ResizedWindow(GLWindowRecord* /*window*/, ShellPoint /*size*/) {}
    // Answers the content size to use for the proposed one.
    virtual ShellPoint ResizeWindow(GLWindowRecord* /*window*/, ShellPoint /*current*/, ShellPoint proposed) {
        return proposed;
    }
    virtual void MovedWindow(GLWindowRecord* /*window*/, ShellPoint /*topLeft*/) {}
    virtual void ChangedKeyWindow(GLWindowRecord* /*window*/, bool /*becameKey*/) {}
    virtual void CloseWindow(GLWindowRecord* /*window*/) {}
    // The name is the one the games use.
    virtual void screenConfigurationCanged() {}
    virtual void EditUndo() {}
    virtual void EditCut() {}
    virtual void EditCopy() {}
    virtual void EditPaste() {}
    virtual void EditSelectAll() {}
};

// The game's window record, as the view reads it.
class GLWindowRecord {
public:
    virtual ~GLWindowRecord() = default;
    virtual GLWindowDelegate* Delegate() { return nullptr; }
    bool fullScreen = false;
    bool windowedFullScreen = false;
    double minAspect = 0;  // width / height, 0 none
    double maxAspect = 0;
    double width = 0;  // the record's size
    double height = 0;
    // The context: its drawable's size in pixels, and whether positions are left unscaled.
    bool hasContext = false;
    double drawableWidth = 0;
    double drawableHeight = 0;
    bool noScaling = false;
    // The context's drawable changed (the game's context wrapper updates its view).
    virtual void UpdateView(NSView* /*view*/) {}
    // The display the window belongs to (its place in the application's screen list).
    uint32_t displayId = 0;
    // The game's mode query.
    virtual int32_t Mode() { return 0; }
};

// The level of a normal window; windows of higher levels stay above normal ones.
constexpr int32_t kNormalWindowLevel = 0;

// What the view asks of the GL layer, which installs it when the layer starts: presenting the
// current device, and starting and ending its live resize. Unset entries do nothing.
struct GLViewDeviceFunctions {
    void (*present)() = nullptr;
    void (*beginLiveResize)() = nullptr;
    void (*endLiveResize)() = nullptr;
};
void SetGLViewDeviceFunctions(const GLViewDeviceFunctions& functions);

class GLLayerView : public QWidget, public GLKeyResponder, private ClampViewHost, public ClampedCursorView {
public:
    GLLayerView(GLWindowRecord* record, QWidget* parent = nullptr);
    ~GLLayerView() override;

    GLWindowRecord* GLWindow() const { return record_; }
    void SetGLWindow(GLWindowRecord* record);

    // The X window and geometry as the GL layer reads them.
    NSView* LayerView() { return &nsView_; }

    // Conversions between view points and GL pixels.
    ShellPoint ConvertPointToGLPixel(ShellPoint point) const;
    ShellPoint ConvertPointFromGLPixel(ShellPoint point) const;
    ShellPoint ConvertSizeToGLPixel(ShellPoint size) const { return ConvertPointToGLPixel(size); }
    ShellPoint ConvertSizeFromGLPixel(ShellPoint size) const { return ConvertPointFromGLPixel(size); }
    ShellRect ConvertRectToGLPixel(ShellRect rect) const;
    ShellRect ConvertRectFromGLPixel(ShellRect rect) const;

    // A wheel delta (in notches) as the game's amount: 0 up to 0.09999, else a multiple of 120.
    static double WheelAmount(double delta);
    // A wheel event of the view: deltas in notches.
    void ScrollWheel(ShellPoint viewLocation, double deltaX, double deltaY, uint64_t flags);
    // The button number of a press (or release) with the emulation rules; -1 drops the event.
    int32_t ButtonNumber(int32_t button, bool press, uint64_t flags);
    void MouseButton(ShellPoint viewLocation, int32_t button, bool press, int32_t clicks, uint64_t flags);
    // Releases every button the game saw pressed (a window-mode change loses the releases).
    void FixMouseStateOnWindowModeChange();

    void EnableTextInput(bool on);
    bool TextInputEnabled() const { return textInput_; }
    bool HasMarkedText() const { return !markedText_.empty(); }
    void InsertText(const std::u16string& text, bool replacing);
    void SetMarkedText(const std::u16string& text, int32_t selected, bool replacing);
    void UnmarkText();
    void CancelIMEComposition();
    // The composition's rectangle in view coordinates (the input method's cursor rectangle).
    QRect CompositionRect() const;

    // The size the window's content takes for a proposed one, by the delegate or the aspect limits.
    // A resize from outside (the window manager, the user) that the limits do not allow is
    // replaced by the allowed size at once; full screen and maximised windows are left as they are.
    ShellPoint ConstrainContentSize(ShellPoint current, ShellPoint proposed);
    // For a resize of the window from outside, before the view has its share: true when the
    // window was resized to what the limits allow instead.
    bool ConstrainOutsideResize(QResizeEvent* event, bool viewIsWindow);

    void ApplicationDidBecomeActive();
    void ApplicationDidResignActive();
    void WindowKeyChanged(bool becameKey);
    void ViewStartLiveResize();
    void ViewEndLiveResize();
    // The drawable changed: the record's context is told, and the view's display found again.
    void UpdateLayer();
    // The display (its place in the application's screen list) holding the window frame's origin,
    // else the main display; and the one found last.
    uint32_t FindMyDisplay() const;
    uint32_t GetDisplay() const { return display_; }
    // The display settings changed (screens added or removed, their geometry or resolution): the
    // game hears of it once per turn of the event loop, however many parts changed at once.
    void ScreenParametersChanged();

    // The colour profile of the view's screen changed (or was set or removed): the view takes the
    // screen's colour space when the screen has a profile that describes one, else none.
    void WindowDidChangeScreenProfile();
    // The colour space the view's pictures are meant for; invalid (none) when its screen has none.
    const QColorSpace& ColorSpace() const { return colorSpace_; }

    // The level of the view's window (0 normal; above 0 stays above normal windows).
    int32_t WindowLevel() const;

    // The cursor of the view's cursor rectangle, which is its bounds; a different cursor resets
    // the rectangle.
    void SetCursor(const QCursor& cursor);
    const QCursor& Cursor() const { return cursor_; }
    void ResetCursorRects();
    // The wanted visibility of the cursor inside the view; applied at once while the mouse is in
    // the view, and on every entry (leaving shows the cursor).
    void SetCursorVisible(bool visible);
    bool IsCursorVisible() const { return cursorVisible_; }
    // The mouse location lies in the view's bounds.
    bool CursorInView() const;

    // The tracking area: the bounds, reporting entries and exits while the application is active,
    // also during a drag, and taking the mouse as inside until it is seen leaving.
    static constexpr uint32_t kTrackingOptions = 0x541;
    struct TrackingArea {
        ShellRect rect;
        uint32_t options;
    };
    void CreateTrackingArea();
    void ReleaseTrackingArea();
    // Replaces the area by one over the current bounds.
    void UpdateTrackingAreas();
    const TrackingArea* CurrentTrackingArea() const { return hasTrackingArea_ ? &trackingArea_ : nullptr; }
    void MouseEntered();
    void MouseExited();

    // GLKeyResponder
    void KeyDown(const ShellKeyEvent& event, QKeyEvent* qtEvent) override;
    void KeyUp(const ShellKeyEvent& event, QKeyEvent* qtEvent) override;
    void FlagsChanged(const ShellKeyEvent& event, QKeyEvent* qtEvent) override;
    // The Edit actions go to the game; Undo is enabled only when the game answers it.
    void PerformEditAction(GLEditAction action) override;
    bool ValidateEditAction(GLEditAction action) override;

    QPaintEngine* paintEngine() const override { return nullptr; }
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    // ClampViewHost
    ShellRect ViewFrameInScreen() const override;
    ShellRect WindowFrameInScreen() const override;
    ShellPoint MouseLocationInScreen() const override;
    bool LeftButtonDown() const override;
    double MainDisplayHeight() const override;
    void WarpCursor(ShellPoint display) override;
    ShellPoint ScreenToWindow(ShellPoint screen) const override;

    GLWindowDelegate* Delegate(GLWindowMessage message) const;
    void SendModifiers(uint64_t flags);
    void SendCharacters(const std::u16string& text, bool repeating);
    void SendKeyPress(uint32_t gameKey);
    bool IsCommandKey(uint16_t keyCode) const;
    void DoCommand(const ShellKeyEvent& event, const std::u16string& text);
    ShellPoint Scale() const;
    void WatchWindow();
    void SendResized();
    static void InputSourceChanged(void* view);
    // Where the mouse is for the tracking area: inside (true) or not, as Qt or a drag reports it.
    void TrackMouse(bool inside);
    static void ApplyCursorVisible(bool visible);
    void WatchScreen(QScreen* screen);

    GLWindowRecord* record_ = nullptr;
    NSView nsView_;
    QWidget* watchedWindow_ = nullptr;
    std::u16string markedText_;
    bool textInput_ = false;
    bool disableExposeFix_ = false;
    bool commandHandledForEvent_ = false;
    // The key event the command flag belongs to.
    uint64_t commandEventStamp_ = 0;
    bool buttonDown_[32] = {};
    uint64_t lastModifierFlags_ = 0;
    bool emulatingRightClick_ = false;
    bool rightButtonHeld_ = false;
    bool liveResize_ = false;
    QCursor cursor_;
    bool cursorVisible_ = true;
    bool hasTrackingArea_ = false;
    TrackingArea trackingArea_{};
    // Unknown until the mouse is first seen crossing (the area assumes it inside).
    enum class Tracked { kAssumedInside, kInside, kOutside } tracked_ = Tracked::kAssumedInside;
    bool screenChangePending_ = false;
    bool applicationActive_ = false;
    uint32_t display_ = 0;
    bool constraining_ = false;
    QColorSpace colorSpace_;
};

// Event flags of Qt modifiers.
uint64_t ShellFlagsForModifiers(Qt::KeyboardModifiers modifiers);
