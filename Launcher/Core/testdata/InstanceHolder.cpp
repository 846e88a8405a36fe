// A launcher start as the single-instance tests need one: "InstanceHolder <name> hold" asks for
// the name, says "holding" or "running" on standard output, and while it holds the name answers
// wake-ups ("woken <count>") until it has been woken once; "stall" holds the name without ever
// running its event loop, so it never answers; "thread" asks from a thread of its own, as the
// launcher's flow does, and answers like "hold".
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <thread>

#include "Launcher/Core/SingleInstance.h"

namespace {
int g_woken = 0;
void Woken() {
    std::printf("woken %d\n", ++g_woken);
    std::fflush(stdout);
    QTimer::singleShot(100, [] { QCoreApplication::quit(); });
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    QCoreApplication application(argc, argv);
    Kestrin::SetWakeUpObserver(&Woken);
    const auto say = [](bool running) {
        std::printf("%s\n", running ? "running" : "holding");
        std::fflush(stdout);
    };
    if (std::strcmp(argv[2], "thread") == 0) {
        bool running = false;
        std::thread([&] { running = Kestrin::IsAnotherInstanceRunning(argv[1]); }).join();
        if (running) {
            say(true);
            return 1;
        }
        // The socket opens in the event loop: say so once the loop has opened it.
        QTimer::singleShot(0, [say] { say(false); });
    } else {
        const bool running = Kestrin::IsAnotherInstanceRunning(argv[1]);
        say(running);
        if (running) return 1;
    }
    if (std::strcmp(argv[2], "stall") == 0) {
        for (;;) pause();
    }
    // A minute at most, so that a forgotten holder ends by itself.
    QTimer::singleShot(60000, [] { QCoreApplication::quit(); });
    const int result = application.exec();
    Kestrin::ReleaseSingleInstance();
    return result;
}
