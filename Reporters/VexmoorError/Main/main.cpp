// Vexmoor Error [REPORTFILE] [ATTACHMENT...] [-auto] [-nobug] [-simple] [-nocancel] [-from NAME]
//   [-httpurl URL] [-iconid N] [-iconpath IMAGE] [-locale CODE] [-message TEXT] [-pid N]
//   [-platform NAME] [-product NAME] [-reopen COMMAND] [-repair COMMAND] [-casebookfields FOLDER]
// The issue reporter the game starts: shows the report for review, or sends it at once with -auto,
// to the issue service.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdlib>

#include "Platform/AppKit/Alert.h"
#include "Reporters/VexmoorError/App/AppDelegate.h"
#include "Reporters/VexmoorError/Dialog/IssueDialogs.h"
#include "Reporters/VexmoorError/Report/Report.h"

namespace {

// The one report of the process, made before main and destroyed at exit.
CReport report;

int g_terminatePipe[2] = {-1, -1};

void OnTerminateSignal(int) {
    const char byte = 1;
    ssize_t ignored = ::write(g_terminatePipe[1], &byte, 1);
    (void)ignored;
}

}  // namespace

int main(int argc, char** argv) {
    // An automatic report needs no window: without a display it is still sent.
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const bool headless =
        (platform == nullptr || *platform == '\0') && !Vexmoor::Platform::AppKit::HasDisplay();
    if (headless) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Qt sees only the program's name: the reporter's own switches (-platform among them) are not
    // Qt's to read, and Qt ends the program on a "-platform" it does not know.
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication application(qtArgc, qtArgv);
    SetHeadless(headless);

    AppDelegate delegate(report);
    delegate.AwakeFromNib(argc, argv);

    // A request to end (the session ending, a kill) ends a dialog on screen first.
    if (::pipe2(g_terminatePipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        auto* notifier = new QSocketNotifier(g_terminatePipe[0], QSocketNotifier::Read, &application);
        QObject::connect(notifier, &QSocketNotifier::activated, &application, [&delegate] {
            char bytes[16];
            while (::read(g_terminatePipe[0], bytes, sizeof bytes) > 0) {
            }
            if (delegate.ApplicationShouldTerminate()) QApplication::quit();
        });
        struct sigaction action {};
        action.sa_handler = OnTerminateSignal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGTERM, &action, nullptr);
        sigaction(SIGINT, &action, nullptr);
        sigaction(SIGHUP, &action, nullptr);
    }

    QTimer::singleShot(0, &application, [&delegate] {
        delegate.ApplicationWillFinishLaunching();
        delegate.ApplicationDidFinishLaunching();
        // Whatever the flow answered, the application ends.
        QApplication::quit();
    });
    application.exec();
    delegate.ApplicationWillTerminate();
    return 0;
}
