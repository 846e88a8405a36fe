/*
 * Runs the Qt event loop for a delegate that is told of the launch, asked before a watched window
 * closes or the program ends, and told of the end. Terminate is the one way in for quit requests,
 * including SIGTERM and SIGINT, which reach it through a pipe, and EndNow leaves the loop. Nothing
 * here creates the QApplication, which has to exist before Run.
 */
#include "Platform/AppKit/Application.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QCloseEvent>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <atomic>

namespace Vexmoor::Platform::AppKit {

namespace {

Application* g_shared = nullptr;
std::atomic<int> g_signalWriter{-1};

// A termination signal becomes a quit request on the main thread: the handler only writes a byte.
void OnTerminationSignal(int) {
    const int writer = g_signalWriter.load();
    if (writer >= 0) {
        const char byte = 1;
        // Only a lock-free load and write are used, as little else is allowed in a signal handler.
        // When the pipe is full the byte is lost, but those already in it cause the same request.
        [[maybe_unused]] const ssize_t written = ::write(writer, &byte, 1);
    }
}

}  // namespace

class Application::CloseFilter : public QObject {
public:
    explicit CloseFilter(Application& application) : application_(application) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Close || application_.delegate_ == nullptr) return false;
        auto* window = qobject_cast<QWidget*>(watched);
        // A close the program makes itself (after its delegate agreed) is not asked again.
        if (window == nullptr || window->property("vexmoorClosing").toBool()) return false;
        if (application_.delegate_->WindowShouldClose(window)) return false;
        // Ignoring the event tells close() that it was refused; returning true keeps the event
        // from the window itself.
        event->ignore();
        return true;
    }

private:
    Application& application_;
};

class Application::SignalNotifier : public QSocketNotifier {
public:
    SignalNotifier(int reader, Application& application)
        : QSocketNotifier(reader, QSocketNotifier::Read), reader_(reader) {
        connect(this, &QSocketNotifier::activated, [this, &application] {
            char bytes[16];
            // Empties the pipe, since leftover bytes would activate the notifier again. The read
            // end does not block, so the loop ends once nothing is left, and several signals make
            // one request.
            while (::read(reader_, bytes, sizeof bytes) > 0) {
            }
            application.Terminate();
        });
    }

private:
    int reader_;
};

Application::Application() {
    g_shared = this;
    closeFilter_ = new CloseFilter(*this);
    // If the pipe cannot be made, no handlers are installed and the signals keep their previous
    // effect.
    if (::pipe2(signalPipe_, O_CLOEXEC | O_NONBLOCK) == 0) {
        signalNotifier_ = new SignalNotifier(signalPipe_[0], *this);
        // Set before the handlers are installed, so that the first signal already finds a
        // descriptor.
        g_signalWriter = signalPipe_[1];
        struct sigaction action {};
        action.sa_handler = OnTerminationSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGTERM, &action, nullptr);
        sigaction(SIGINT, &action, nullptr);
    }
}

Application::~Application() {
    if (signalNotifier_ != nullptr) {
        // The handlers go first and the descriptors last, so a late signal does not write to a
        // closed or reused descriptor.
        signal(SIGTERM, SIG_DFL);
        signal(SIGINT, SIG_DFL);
        g_signalWriter = -1;
        delete signalNotifier_;
        ::close(signalPipe_[0]);
        ::close(signalPipe_[1]);
    }
    delete closeFilter_;
    if (g_shared == this) g_shared = nullptr;
}

Application* Application::Shared() {
    return g_shared;
}

void Application::SetDelegate(ApplicationDelegate* delegate) {
    delegate_ = delegate;
}

int Application::Run() {
    // Queued so that it runs inside the loop: QCoreApplication::exit has no effect before exec,
    // and the delegate may terminate during launch.
    QTimer::singleShot(0, [this] { FinishLaunching(); });
    // The delegate, not the last window, decides when the application ends.
    QApplication::setQuitOnLastWindowClosed(false);
    return QApplication::exec();
}

void Application::FinishLaunching() {
    if (launched_) return;
    launched_ = true;
    if (delegate_ != nullptr) delegate_->ApplicationDidFinishLaunching();
}

void Application::Terminate() {
    if (terminated_) return;
    // While a kLater answer is pending, another call asks the delegate again.
    const TerminateReply reply =
        delegate_ != nullptr ? delegate_->ApplicationShouldTerminate() : TerminateReply::kNow;
    if (reply == TerminateReply::kNow)
        EndNow();
    else if (reply == TerminateReply::kLater)
        terminatePending_ = true;
}

void Application::ReplyToApplicationShouldTerminate(bool terminate) {
    if (!terminatePending_) return;
    // A refusal also clears the pending state, so the program keeps running and a later Terminate
    // asks anew.
    terminatePending_ = false;
    if (terminate) EndNow();
}

void Application::EndNow() {
    if (terminated_) return;
    // Set before the delegate is told, so that a Terminate call from within its method returns at
    // once.
    terminated_ = true;
    if (delegate_ != nullptr) delegate_->ApplicationWillTerminate();
    QCoreApplication::exit(exitCode_);
}

void Application::WatchWindowClose(QWidget* window) {
    window->installEventFilter(closeFilter_);
}

void Application::CloseWindow(QWidget* window) {
    if (window == nullptr) return;
    // The mark must be there before close(), which sends the close event to the filter before it
    // returns.
    window->setProperty("vexmoorClosing", true);
    window->close();
}

void Application::Activate(QWidget* window) {
    if (window == nullptr) return;
    window->raise();
    window->activateWindow();
}

}  // namespace Vexmoor::Platform::AppKit
