/*
 * Holds the cursor in the view either by warping it back or by steering a child process through a
 * pipe on its standard input. ClampedCursorView picks the mode and turns window events into calls
 * on ClampCursorConnection, which owns the process, the pipe's write end and the clamp state.
 * Messages are an opcode byte, followed for some by one byte or four floats, so their order on the
 * pipe matters. The mouse association is global to the program and is worked out again when the
 * clamp flags change. A process found dead leads to Stop, which closes the pipe and turns clamping
 * off.
 */
#include "GameStub/Shell/ClampCursor.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QPointer>
#include <QWindow>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

extern char** environ;

namespace {

MouseAssociationFunction g_associate = nullptr;
bool g_associated = true;

// How long a process asked to end gets before it is killed.
constexpr int kTerminateGraceMilliseconds = 500;

// Writes without letting a reader that went away end this process with SIGPIPE: the signal is
// blocked on this thread for the write and a pending one is taken back.
bool WriteAll(int fd, const void* data, size_t size) {
    sigset_t pipeSignal, old;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &old);
    const auto* bytes = static_cast<const uint8_t*>(data);
    bool ok = true;
    while (size > 0) {
        // A pipe may take only part of the data: with 10 of 16 bytes written, the loop goes on
        // with the last 6.
        const ssize_t n = write(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        bytes += n;
        size -= size_t(n);
    }
    // The pending signal must be taken before the old mask returns, or it would be delivered at
    // that moment. The zero timeout keeps this from waiting when none is pending.
    if (!ok && errno == EPIPE) {
        const timespec none{0, 0};
        sigtimedwait(&pipeSignal, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return ok;
}

// Becomes null by itself when the window is destroyed, so GrabWithWindow then does nothing.
QPointer<QWindow> g_grabWindow;

void GrabWithWindow(bool associated) {
    if (!g_grabWindow) return;
    g_grabWindow->setMouseGrabEnabled(!associated);
}

}  // namespace

void SetMouseAssociationWindow(QWindow* window) {
    // The old window gives up its grab before it is forgotten; afterwards nothing here could
    // release it.
    if (g_grabWindow) g_grabWindow->setMouseGrabEnabled(false);
    g_grabWindow = window;
    SetMouseAssociationFunction(window ? &GrabWithWindow : nullptr);
}

void SetMouseAssociationFunction(MouseAssociationFunction function) {
    g_associate = function;
}

void AssociateMouseAndCursor(bool associated) {
    g_associated = associated;
    if (g_associate) g_associate(associated);
}

bool IsMouseAssociated() {
    return g_associated;
}

ClampCursorConnection::ClampCursorConnection(std::string programPath) : path_(std::move(programPath)) {}

ClampCursorConnection::~ClampCursorConnection() {
    if (IsRunning()) Stop();
}

// Also reaps: once waitpid reports the end, the status is kept and the id dropped, because the
// system may reuse the number. The write end stays open, which is how Alive and Send tell a
// process that ended on its own from one that was stopped.
bool ClampCursorConnection::IsRunning() {
    if (process_ <= 0) return false;
    int status = 0;
    const pid_t done = waitpid(process_, &status, WNOHANG);
    if (done == 0) return true;
    if (done == process_) {
        lastStatus_ = status;
        process_ = -1;
    }
    return false;
}

bool ClampCursorConnection::Start() {
    if (IsRunning() || path_.empty() || access(path_.c_str(), R_OK | X_OK) != 0) return false;
    state_.enabled = false;
    int fds[2];
    // Close-on-exec keeps both ends out of the child, which gets just the copy that dup2 puts on
    // descriptor 0. A write end inherited there would keep its input from reaching end of file.
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    char* argv[] = {path_.data(), nullptr};
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, path_.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's read end closed, a write after the child's death fails with EPIPE instead
    // of filling a pipe that nobody reads.
    close(fds[0]);
    if (failed != 0) {
        close(fds[1]);
        return false;
    }
    process_ = pid;
    writeEnd_ = fds[1];
    ApplyAssociation();
    return true;
}

// Asks with SIGTERM, polls every 5 ms for up to 500 ms, then uses SIGKILL, which cannot be
// ignored, so the blocking wait can return. The steps after that run even when the process is
// already gone.
void ClampCursorConnection::Stop() {
    if (IsRunning()) {
        kill(process_, SIGTERM);
        int status = 0;
        pid_t done = 0;
        for (int waited = 0; waited < kTerminateGraceMilliseconds; waited += 5) {
            done = waitpid(process_, &status, WNOHANG);
            if (done != 0) break;
            const timespec step{0, 5 * 1000 * 1000};
            nanosleep(&step, nullptr);
        }
        if (done == 0) {
            kill(process_, SIGKILL);
            done = waitpid(process_, &status, 0);
        }
        if (done == process_) lastStatus_ = status;
    }
    process_ = -1;
    if (writeEnd_ >= 0) close(writeEnd_);
    writeEnd_ = -1;
    state_.enabled = false;
    ApplyAssociation();
}

// The mouse is dissociated while the process clamps or the app wants it, except during a window
// move or a resize. Enabled, running, not moving and not resizing passes resizingView, which is
// false; during a resize the same expression passes true.
void ClampCursorConnection::ApplyAssociation() {
    const bool dissociate = (state_.enabled && process_ > 0) || state_.appWantsDissociation;
    AssociateMouseAndCursor(dissociate && !state_.movingWindow ? state_.resizingView : true);
}

bool ClampCursorConnection::Alive() {
    if (IsRunning()) return true;
    // The process ended on its own: the connection stops, which gives the mouse back.
    if (writeEnd_ >= 0) Stop();
    return false;
}

bool ClampCursorConnection::Send(const void* data, size_t size) {
    if (!IsRunning() || writeEnd_ < 0) {
        if (writeEnd_ >= 0) Stop();
        return false;
    }
    if (WriteAll(writeEnd_, data, size)) return true;
    if (!IsRunning()) Stop();
    return false;
}

bool ClampCursorConnection::SendOpcode(uint8_t opcode) {
    return Send(&opcode, 1);
}

// Two writes make one message; when the opcode cannot be sent, its value is held back.
bool ClampCursorConnection::SendOpcodeAndByte(uint8_t opcode, uint8_t value) {
    return SendOpcode(opcode) && Send(&value, 1);
}

bool ClampCursorConnection::SetEnabled(bool enabled) {
    if (!Alive()) return false;
    state_.enabled = enabled;
    ApplyAssociation();
    return SendOpcodeAndByte(3, enabled ? 1 : 0);
}

// Each step runs only if the one before worked. A later failure does not undo the start, so
// TryToEnableClamping calls Stop itself.
bool ClampCursorConnection::StartAndClamp(const ClampViewHost& view) {
    return Start() && SetEnabled(true) && SetRect(view);
}

bool ClampCursorConnection::SetRect(const ClampViewHost& view) {
    if (!Alive()) return false;
    const ShellRect frame = view.ViewFrameInScreen();
    const double h = view.MainDisplayHeight();
    const double lowerLeftX = frame.x, lowerLeftY = frame.y;
    const double upperRightX = frame.x + frame.width, upperRightY = frame.y + frame.height;
    // Screen y counts up from the bottom and the message's y down from the top. A view at (100,
    // 200) of 640 by 480 on a display 1000 high gives left 100, top 1000 - 680 + 1 = 321, right
    // 739 and bottom 799.
    state_.left = float(lowerLeftX);
    state_.top = float(h - upperRightY + 1);
    state_.right = float(upperRightX - 1);
    state_.bottom = float(h - lowerLeftY - 1);
    if (!SendOpcode(4)) return false;
    for (float value : {state_.left, state_.top, state_.right, state_.bottom})
        if (!Send(&value, sizeof value)) return false;
    return true;
}

bool ClampCursorConnection::BeginWindowMove() {
    if (!Alive()) return false;
    state_.movingWindow = true;
    ApplyAssociation();
    return SendOpcode(0);
}

bool ClampCursorConnection::EndWindowMove(const ClampViewHost& view, bool ended) {
    if (!Alive()) return false;
    SetRect(view);
    // A move reported in the middle of a drag sends the new rectangle but leaves movingWindow set,
    // so the mouse stays free until the drag ends.
    if (state_.movingWindow && ended) {
        state_.movingWindow = false;
        ApplyAssociation();
    }
    return SendOpcode(1);
}

bool ClampCursorConnection::Refresh() {
    if (!Alive()) return false;
    return SendOpcode(2);
}

bool ClampCursorConnection::SetMouseDissociation(bool dissociate) {
    if (!Alive()) return false;
    state_.appWantsDissociation = dissociate;
    ApplyAssociation();
    return SendOpcodeAndByte(5, dissociate ? 1 : 0);
}

bool ClampCursorConnection::BeginLiveResize() {
    if (!Alive()) return false;
    state_.resizingView = true;
    ApplyAssociation();
    // Turns clamping off in the process but leaves state_.enabled as it is, so that EndLiveResize
    // can send the old value again.
    return SendOpcodeAndByte(3, 0);
}

bool ClampCursorConnection::EndLiveResize(const ClampViewHost& view) {
    if (!Alive()) return false;
    state_.resizingView = false;
    ApplyAssociation();
    bool ok = SetEnabled(state_.enabled) && SetRect(view);
    if (ok && state_.enabled) ok = Refresh();
    return ok;
}

ClampedCursorView::ClampedCursorView(ClampViewHost* host, std::string clampProgram)
    : host_(host), connection_(new ClampCursorConnection(std::move(clampProgram))) {}

ClampedCursorView::~ClampedCursorView() {
    delete connection_;
}

void ClampedCursorView::SetCursorClampMode(int32_t mode) {
    if (mode == kClampProcess && !clampProcessAllowed_) mode = kInProcess;
    if (mode == clampMode_) return;
    if (clampMode_ == kClampProcess && connection_) connection_->Stop();
    // Set before trying, since TryToEnableClamping returns early during a drag or resize. The mode
    // then stands without a process, and WindowDidBecomeKey can start one later.
    clampMode_ = mode;
    if (mode == kClampProcess) {
        if (connection_)
            TryToEnableClamping();
        else
            clampMode_ = kInProcess;
    }
}

void ClampedCursorView::TryToEnableClamping() {
    if (movingWindow_ || resizingView_ || !connection_) return;
    if (connection_->StartAndClamp(*host_)) {
        connection_->Refresh();
        clampMode_ = kClampProcess;
    } else {
        connection_->Stop();
        clampMode_ = kInProcess;
    }
}

void ClampedCursorView::SetClampProcessLocation(const std::string& path) {
    delete connection_;
    connection_ = new ClampCursorConnection(path);
    if (IsUsingClampProcess()) TryToEnableClamping();
}

void ClampedCursorView::SetClampProcessModeAllowed(bool allowed) {
    clampProcessAllowed_ = allowed;
    if (!allowed && clampMode_ == kClampProcess) SetCursorClampMode(kInProcess);
}

void ClampedCursorView::SetAppWantsMouseDissociation(bool wants) {
    appWantsDissociation_ = wants;
    if (connection_ && connection_->IsRunning())
        connection_->SetMouseDissociation(wants);
    else
        AssociateMouseAndCursor(!wants);
}

void ClampedCursorView::ViewWillStartLiveResize() {
    resizingView_ = true;
    if (IsUsingClampProcess()) connection_->BeginLiveResize();
}

void ClampedCursorView::ViewDidEndLiveResize() {
    resizingView_ = false;
    if (IsUsingClampProcess()) connection_->EndLiveResize(*host_);
}

void ClampedCursorView::WindowDidBecomeKey() {
    if (!IsUsingClampProcess() || connection_->IsRunning()) return;
    if (resizingView_) {
        connection_->Start();
        return;
    }
    connection_->StartAndClamp(*host_);
    if (movingWindow_)
        connection_->BeginWindowMove();
    else
        connection_->Refresh();
}

void ClampedCursorView::WindowDidResignKey() {
    // Only the process ends here; the mode stays kClampProcess, which is what lets
    // WindowDidBecomeKey start it again.
    if (IsUsingClampProcess() && connection_->IsRunning()) connection_->Stop();
}

bool ClampedCursorView::IsCursorOverTitleBar() const {
    const ShellPoint mouse = host_->MouseLocationInScreen();
    const ShellRect window = host_->WindowFrameInScreen();
    const ShellRect view = host_->ViewFrameInScreen();
    // The title bar is the strip between the view's top and the window's top: with these at 680
    // and 702, a mouse at y 690 counts.
    const double viewTop = view.y + view.height;
    const double windowTop = window.y + window.height;
    return mouse.x >= window.x && mouse.x <= window.x + window.width && mouse.y >= viewTop &&
           mouse.y <= windowTop;
}

void ClampedCursorView::WindowWillMove() {
    if (IsUsingClampProcess() && host_->LeftButtonDown() && IsCursorOverTitleBar()) {
        movingWindow_ = true;
        connection_->BeginWindowMove();
    }
}

void ClampedCursorView::WindowDidMove() {
    if (!IsUsingClampProcess()) return;
    bool ended = false;
    if (movingWindow_ && !host_->LeftButtonDown()) {
        movingWindow_ = false;
        ended = true;
    }
    connection_->EndWindowMove(*host_, ended);
}

void ClampedCursorView::MouseMovedOrUp() {
    // Ends a drag whose button release came after the last WindowDidMove; clamping would otherwise
    // stay suspended.
    if (movingWindow_ && IsUsingClampProcess()) {
        movingWindow_ = false;
        connection_->EndWindowMove(*host_, true);
    }
}

void ClampedCursorView::WindowDidResize() {
    if (!IsUsingClampProcess()) return;
    connection_->SetRect(*host_);
    if (!resizingView_) connection_->Refresh();
}

void ClampedCursorView::WindowWillClose() {
    // With the pointer null, IsUsingClampProcess is false, and the window handlers that ask it do
    // nothing from here on.
    delete connection_;
    connection_ = nullptr;
}

ShellPoint ClampedCursorView::ClampedWindowLocation(ShellPoint eventWindowLocation) {
    if (clampMode_ != kInProcess) return eventWindowLocation;
    // Works from the mouse's current position, not the event's, and warps on each call in this
    // mode. The upper limit is one less than the far edge: with the view at x 100 and 640 wide, a
    // mouse at 900 becomes 739.
    const ShellRect rect = ScreenToDisplayRect(host_->ViewFrameInScreen());
    ShellPoint p = ScreenToDisplayPoint(host_->MouseLocationInScreen());
    p.x = p.x < rect.x ? rect.x : std::min(p.x, rect.x + rect.width - 1);
    p.y = p.y < rect.y ? rect.y : std::min(p.y, rect.y + rect.height - 1);
    host_->WarpCursor(p);
    return host_->ScreenToWindow(DisplayToScreenPoint(p));
}
