// The top-level window of a game: it keeps its frame in line with the game's display and
// full-screen flags, animates the zoom, centres the zoomed frame on the size the game wants, hands
// the full-screen action to the application, and is replaced by an identical window when its
// style (its window flags) must change, since some flags cannot change in place.
#pragma once

#include <QRect>
#include <QWidget>

#include "GameStub/Shell/GLLayerView.h"

class QPropertyAnimation;
class QScreen;

class GLCocoaWindow;

class GLCocoaWindowDelegate {
public:
    virtual ~GLCocoaWindowDelegate() = default;
    // The content size to use for a proposed one.
    virtual QSize WindowWillResize(GLCocoaWindow* window, QSize proposed) = 0;
};

class GLCocoaWindow : public QWidget {
public:
    explicit GLCocoaWindow(Qt::WindowFlags style = Qt::Window);
    ~GLCocoaWindow() override;

    void SetGLWindow(GLWindowRecord* record) { record_ = record; }
    GLWindowRecord* GLWindow() const { return record_; }
    // Not owned.
    void SetDelegate(GLCocoaWindowDelegate* delegate) { delegate_ = delegate; }
    GLCocoaWindowDelegate* Delegate() const { return delegate_; }
    // The content view (owned by the window as its child).
    void SetContentView(QWidget* view);
    QWidget* ContentView() const { return content_; }
    // The widget that takes the keys first (null: none).
    void SetFirstResponder(QWidget* responder);
    QWidget* FirstResponder() const { return firstResponder_; }

    // The frame (the content's geometry on the screen) the window may take on the screen.
    QRect ConstrainFrameRect(QRect frame, QScreen* screen) const;
    // The zoomed frame: the size the delegate wants, centred in the default frame.
    QRect StandardFrame(QRect defaultFrame);
    // Zooms to the standard frame of the window's screen, animated.
    void Zoom();
    // An animated change is a live resize of the content view from its start to its end.
    void SetFrame(QRect frame, bool animate);
    bool IsAnimating() const;
    QPropertyAnimation* Animation() const { return animation_; }
    static constexpr int kResizeMilliseconds = 200;

    // The window's level: normal (0), or above it (any higher level), which asks the window manager
    // to keep the window above normal ones (_NET_WM_STATE_ABOVE). The level is no part of the style.
    void SetLevel(int32_t level);
    int32_t Level() const { return level_; }

    // The window's toggle goes to the application.
    void ToggleFullScreen();

    // Replaces *window by a window with the style and everything else of the old one; nothing when
    // it has the style already.
    static void SetStyleMask(GLCocoaWindow** window, Qt::WindowFlags style);

private:
    void BeginLiveResize();
    void EndLiveResize();

    GLWindowRecord* record_ = nullptr;
    GLCocoaWindowDelegate* delegate_ = nullptr;
    QWidget* content_ = nullptr;
    QWidget* firstResponder_ = nullptr;
    QPropertyAnimation* animation_ = nullptr;
    bool performingZoom_ = false;
    int32_t level_ = kNormalWindowLevel;
};
