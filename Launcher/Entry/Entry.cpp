#include "Launcher/Entry/Entry.h"

#include <QIcon>
#include <QMutex>
#include <QSessionManager>
#include <QStringList>
#include <QWidget>
#include <atomic>
#include <cstring>
#include <string>

#include "Launcher/Core/Game.h"
#include "Launcher/Core/LogPaths.h"
#include "Launcher/Core/Relaunch.h"
#include "Launcher/Entry/SingleApplication.h"
#include "Launcher/ProductSpecific/ProductSpecific.h"
#include "Platform/AppKit/InstanceChannel.h"
#include "System/Time/Time.h"

namespace Kestrin {

namespace {

// A launcher that is ending lets its name go as its event loop ends, so a newcomer waits only for
// one that is closing its windows; a second start is handed over within a second.
constexpr int kWaitChecks = 4;
constexpr uint32_t kWaitPauseMs = 200;
constexpr int kMessageTimeoutMs = 10000;

LauncherInterfaceFactory g_factory = nullptr;

QMutex g_runningLock;
// Guarded by g_runningLock: written by the start, read by the user interface.
QString RunningLauncherGame;

}  // namespace

LauncherInterface::~LauncherInterface() = default;

void SetLauncherInterfaceFactory(LauncherInterfaceFactory factory) {
    g_factory = factory;
}

QString GetRunningLauncherGame() {
    QMutexLocker hold(&g_runningLock);
    return RunningLauncherGame;
}

void SetRunningLauncherGameForTesting(const QString& productCode) {
    QMutexLocker hold(&g_runningLock);
    RunningLauncherGame = productCode;
}

int RunLauncher(bool* relaunchFlag, int argc, char** argv) {
    QString gameArgument;
    bool test = false;
    std::string startLine;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--game=", 7) == 0) gameArgument = QString::fromUtf8(argv[i]);
        if (std::strcmp(argv[i], "--test") == 0) test = true;
        startLine += ' ';
        startLine += argv[i];
    }

    SingleApplication application(QStringLiteral("com.vexmoor.Client"), argc, argv, gameArgument);
    WriteLauncherLog("Starting %s\n", startLine.c_str());
    WriteLauncherLog("Using QT Webkit Version %s\n", "2.0.0");

    if (test) {
        // Never waits, but takes the name when it is free, so that later launchers find this one.
        application.isRunning();
    } else {
        int positive = 0;
        while (application.isRunning()) {
            ++positive;
            if (positive <= kWaitChecks) {
                Vexmoor::Time::SleepMilliseconds(kWaitPauseMs);
                continue;
            }
            WriteLauncherLog("Another instance is already running.  Shutting down...\n");
            const QString reply =
                application.sendMessage(QStringLiteral("activateMainWidget"), kMessageTimeoutMs);
            // No answer, or a launcher of this same game: the running one has been brought forward.
            if (reply.isEmpty() || reply == gameArgument) return 0;
            const int equals = reply.indexOf(QLatin1Char('='));
            {
                QMutexLocker hold(&g_runningLock);
                RunningLauncherGame = equals < 0 ? QString() : reply.mid(equals + 1);
            }
            break;
        }
    }

    if (!g_factory) {
        WriteLauncherLog("No user interface to start.\n");
        return 1;
    }
    std::unique_ptr<LauncherInterface> interface = g_factory();

    Vexmoor::Platform::AppKit::ActivateApplication();
    if (BaseProductSpecific* product = GetCurrentProductSpecific()) {
        const QString icon = product->GetIconResource();
        if (!icon.isEmpty()) QApplication::setWindowIcon(QIcon(icon));
    }

    application.setActivationWindow(interface->GetMainWindow(), true);
    QObject::connect(&application, &SingleApplication::messageReceived, &application,
                     &SingleApplication::activateWindow, Qt::UniqueConnection);
    if (QObject* controller = interface->GetController()) {
        if (controller->metaObject()->indexOfSlot("onCommitDataRequest(QSessionManager&)") >= 0)
            QObject::connect(&application, SIGNAL(commitDataRequest(QSessionManager&)), controller,
                             SLOT(onCommitDataRequest(QSessionManager&)), Qt::DirectConnection);
    }

    QApplication::setQuitOnLastWindowClosed(false);
    const int exitCode = QApplication::exec();
    // Past its event loop this process answers no one: a launcher started now, a relaunch too,
    // must not wait for it or hand over to it.
    application.releaseName();

    if (relaunchFlag && std::atomic_ref<bool>(*relaunchFlag).load()) {
        QStringList arguments = QApplication::arguments();
        if (!arguments.isEmpty()) arguments.removeFirst();
        WriteLauncherLog("Relaunching Launcher with args %s\n",
                         arguments.join(QLatin1Char(' ')).toUtf8().constData());
        Relaunch(arguments);
    }
    interface.reset();
    return exitCode;
}

}  // namespace Kestrin
