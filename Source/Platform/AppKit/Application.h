// The application kit's application object on Qt: one per process, with a delegate that is told
// when the event loop has started and is asked before the application quits (now, later or not at
// all) and before a watched window closes. A quit answered "later" stays pending until the
// delegate replies; the application then ends its event loop after telling the delegate.
// The delegate of the application object hears of the launch, answers a quit now or later, and
// hears of window closes and of termination signals as quit requests; the view a GL context draws
// into is NSView.h.
#pragma once

class QWidget;

namespace Vexmoor::Platform::AppKit {

enum class TerminateReply { kCancel, kNow, kLater };

class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    // Once, from the running event loop.
    virtual void ApplicationDidFinishLaunching() {}
    virtual TerminateReply ApplicationShouldTerminate() { return TerminateReply::kNow; }
    // Last word before the event loop ends.
    virtual void ApplicationWillTerminate() {}
    // Whether a watched window the user asked to close may close.
    virtual bool WindowShouldClose(QWidget* /*window*/) { return true; }
};

class Application {
public:
    // Over the process's QApplication, which must exist and outlive this object.
    Application();
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // The one made last; null before.
    static Application* Shared();

    // Not owned.
    void SetDelegate(ApplicationDelegate* delegate);
    ApplicationDelegate* Delegate() const { return delegate_; }

    // Runs the event loop until the application terminates; its exit code.
    int Run();
    // Tells the delegate the application has launched (Run does it from the loop).
    void FinishLaunching();

    // A quit request (the menu's Quit, a termination signal): the delegate decides.
    void Terminate();
    // The delegate's late answer to a quit it answered "later".
    void ReplyToApplicationShouldTerminate(bool terminate);
    bool IsTerminatePending() const { return terminatePending_; }
    // True once the application has ended (the delegate was told).
    bool HasTerminated() const { return terminated_; }
    // The status Run answers once the application ends (0 unless set; a failed run sets another).
    void SetExitCode(int code) { exitCode_ = code; }

    // Routes the window's close requests through the delegate.
    void WatchWindowClose(QWidget* window);
    // Closes a window without asking the delegate (the program's own decision).
    static void CloseWindow(QWidget* window);
    // Brings the application's windows forward, as if the user had switched to it.
    void Activate(QWidget* window);

private:
    void EndNow();

    ApplicationDelegate* delegate_ = nullptr;
    bool launched_ = false, terminatePending_ = false, terminated_ = false;
    int exitCode_ = 0;
    class CloseFilter;
    CloseFilter* closeFilter_ = nullptr;
    int signalPipe_[2] = {-1, -1};
    class SignalNotifier;
    SignalNotifier* signalNotifier_ = nullptr;
};

}  // namespace Vexmoor::Platform::AppKit
