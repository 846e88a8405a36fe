// A launcher built from the entry with a plain window in the user interface's place. It writes
// what it sees, one line each, to standard output: "ui running=<other game>" when its interface
// starts, "message <text>" for each message, "restored" when its minimised window is brought
// back. "--quit-at-once" ends it right after the start, "--relaunch-at-once" ends it with the
// relaunch flag set, "--linger-on-quit" says "lingering" and stays 8 s after its event loop has
// ended, as a slow shut-down would.
#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "Launcher/Core/Relaunch.h"
#include "Launcher/Entry/Entry.h"
#include "Launcher/Entry/SingleApplication.h"

namespace {

bool g_quitAtOnce = false;
bool g_relaunchAtOnce = false;
bool g_lingerOnQuit = false;

void Say(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

class Window : public QWidget {
protected:
    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::WindowStateChange && !(windowState() & Qt::WindowMinimized))
            Say("restored");
        QWidget::changeEvent(event);
    }
};

class Interface : public Kestrin::LauncherInterface {
public:
    Interface() {
        window_.setWindowTitle("Test Launcher");
        window_.showMinimized();
        auto* application = static_cast<Kestrin::SingleApplication*>(QApplication::instance());
        QObject::connect(application, &Kestrin::SingleApplication::messageReceived, &window_,
                         [](const QString& text) { Say("message " + text); });
        Say("ui running=" + Kestrin::GetRunningLauncherGame());
        if (g_relaunchAtOnce) Kestrin::SetRelaunchFlag(true);
        if (g_quitAtOnce || g_relaunchAtOnce) QTimer::singleShot(0, [] { QApplication::exit(0); });
    }
    ~Interface() override {
        if (!g_lingerOnQuit) return;
        Say("lingering");
        std::this_thread::sleep_for(std::chrono::seconds(8));
    }
    QObject* GetController() override { return &window_; }
    QWidget* GetMainWindow() override { return &window_; }

private:
    Window window_;
};

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quit-at-once") == 0) g_quitAtOnce = true;
        if (std::strcmp(argv[i], "--relaunch-at-once") == 0) g_relaunchAtOnce = true;
        if (std::strcmp(argv[i], "--linger-on-quit") == 0) g_lingerOnQuit = true;
    }
    Kestrin::SetLauncherInterfaceFactory(
        []() -> std::unique_ptr<Kestrin::LauncherInterface> { return std::make_unique<Interface>(); });
    return Kestrin::RunLauncher(Kestrin::GetRelaunchFlag(), argc, argv);
}
