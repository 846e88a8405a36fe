// Keeping the cursor inside the game's view: in process, by moving it back to the view's edge
// whenever a move would leave it, or through the clamp process, a helper program that the view
// starts and steers by messages written to its standard input. Clamping is suspended while the
// user drags the window by its title bar or resizes the view.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "GameStub/Shell/ShellHelpers.h"

// Whether moving the mouse moves the cursor (a pointer grab of the view's window stands for the
// platform's association). The view's window installs the function; null: only remembered.
using MouseAssociationFunction = void (*)(bool associated);
void SetMouseAssociationFunction(MouseAssociationFunction function);
// Makes the association a pointer grab of the view's window: dissociated, the window holds the
// pointer (null: no window, only remembered).
void SetMouseAssociationWindow(QWindow* window);
void AssociateMouseAndCursor(bool associated);
bool IsMouseAssociated();

struct ClampState {
    bool enabled;
    bool movingWindow;
    bool resizingView;
    bool appWantsDissociation;
    float left;
    float top;
    float right;
    float bottom;
};

// Where the view and its window are, as the clamp code needs them. Screen coordinates have their
// origin at the bottom left of the first screen.
class ClampViewHost {
public:
    virtual ~ClampViewHost() = default;
    virtual ShellRect ViewFrameInScreen() const = 0;
    virtual ShellRect WindowFrameInScreen() const = 0;
    virtual ShellPoint MouseLocationInScreen() const = 0;
    virtual bool LeftButtonDown() const = 0;
    // The main display's height in pixels.
    virtual double MainDisplayHeight() const = 0;
    // Moves the cursor to a point in display coordinates (origin at the top left).
    virtual void WarpCursor(ShellPoint display) = 0;
    virtual ShellPoint ScreenToWindow(ShellPoint screen) const = 0;
};

class ClampCursorConnection {
public:
    explicit ClampCursorConnection(std::string programPath);
    virtual ~ClampCursorConnection();
    ClampCursorConnection(const ClampCursorConnection&) = delete;
    ClampCursorConnection& operator=(const ClampCursorConnection&) = delete;

    bool IsRunning();
    bool Start();
    void Stop();
    bool SetEnabled(bool enabled);
    bool StartAndClamp(const ClampViewHost& view);
    bool SetRect(const ClampViewHost& view);
    bool BeginWindowMove();
    bool EndWindowMove(const ClampViewHost& view, bool ended);
    bool Refresh();
    bool SetMouseDissociation(bool dissociate);
    bool BeginLiveResize();
    bool EndLiveResize(const ClampViewHost& view);

    const ClampState& State() const { return state_; }
    // The wait status of the last process that ended (for tests).
    int LastExitStatus() const { return lastStatus_; }
    pid_t ProcessId() const { return process_; }

private:
    void ApplyAssociation();
    bool Alive();
    bool Send(const void* data, size_t size);
    bool SendOpcode(uint8_t opcode);
    bool SendOpcodeAndByte(uint8_t opcode, uint8_t value);

    pid_t process_ = -1;
    std::string path_;
    int writeEnd_ = -1;
    ClampState state_{};
    int lastStatus_ = 0;
};

class ClampedCursorView {
public:
    enum Mode : int32_t { kNoClamping = 0, kInProcess = 1, kClampProcess = 2 };

    ClampedCursorView(ClampViewHost* host, std::string clampProgram);
    virtual ~ClampedCursorView();

    bool IsUsingClampProcess() const { return clampMode_ == kClampProcess && connection_ != nullptr; }
    int32_t CursorClampMode() const { return clampMode_; }
    void SetCursorClampMode(int32_t mode);
    void TryToEnableClamping();
    void SetClampProcessLocation(const std::string& path);
    bool IsClampProcessModeAllowed() const { return clampProcessAllowed_; }
    void SetClampProcessModeAllowed(bool allowed);
    void SetAppWantsMouseDissociation(bool wants);

    void ViewWillStartLiveResize();
    void ViewDidEndLiveResize();
    void WindowDidBecomeKey();
    void WindowDidResignKey();
    bool IsCursorOverTitleBar() const;
    void WindowWillMove();
    void WindowDidMove();
    void MouseMovedOrUp();
    void WindowDidResize();
    void WindowWillClose();
    // The event's location clamped to the view in mode 1 (the cursor warped there), in window
    // coordinates; in other modes the location as it is.
    ShellPoint ClampedWindowLocation(ShellPoint eventWindowLocation);

    ClampCursorConnection* Connection() { return connection_; }

private:
    ClampViewHost* host_;
    int32_t clampMode_ = kNoClamping;
    bool clampProcessAllowed_ = true;
    bool movingWindow_ = false;
    bool resizingView_ = false;
    bool appWantsDissociation_ = false;
    ClampCursorConnection* connection_ = nullptr;
};
