#include "GameStub/Shell/SystemSleep.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <atomic>

#include "Platform/Foundation/SystemLog.h"

namespace GameStub {

namespace {

constexpr char kLoginService[] = "org.freedesktop.login1";
constexpr char kLoginPath[] = "/org/freedesktop/login1";
constexpr char kLoginInterface[] = "org.freedesktop.login1.Manager";

std::atomic<int> gWatcherNumber{0};
std::atomic<bool> gToldNoBus{false};
std::atomic<bool> gToldNoLoginManager{false};

}  // namespace

SystemSleepWatcher::SystemSleepWatcher(std::function<void()> willSleep, QObject* parent)
    : QObject(parent), willSleep_(std::move(willSleep)) {
    // A connection of its own: the process's shared system-bus connection is made once, and a
    // watcher made later (or a bus that came up later) would never be heard.
    connectionName_ = QString("vexmoor-shell-sleep-%1").arg(gWatcherNumber.fetch_add(1));
    // The bus library reads DBUS_SYSTEM_BUS_ADDRESS once a process; reading it here each time keeps
    // a later watcher on the bus the variable names now.
    const QByteArray address = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
    QDBusConnection bus = address.isEmpty()
                              ? QDBusConnection::connectToBus(QDBusConnection::SystemBus, connectionName_)
                              : QDBusConnection::connectToBus(QString::fromUtf8(address), connectionName_);
    if (!bus.isConnected()) {
        if (!gToldNoBus.exchange(true))
            Vexmoor::Platform::Foundation::SystemLog(
                "no system bus (%s): going to sleep will not put a full-screen game back into a window\n",
                bus.lastError().message().toUtf8().constData());
        return;
    }
    if (bus.interface() != nullptr && !bus.interface()->isServiceRegistered(kLoginService).value() &&
        !gToldNoLoginManager.exchange(true))
        Vexmoor::Platform::Foundation::SystemLog(
            "no login manager on the system bus yet: sleep notices come only once it runs\n");
    // Subscribed whether or not the manager runs now: the bus tells when it comes.
    watching_ = bus.connect(kLoginService, kLoginPath, kLoginInterface, "PrepareForSleep", this,
                            SLOT(PrepareForSleep(bool)));
}

SystemSleepWatcher::~SystemSleepWatcher() {
    QDBusConnection::disconnectFromBus(connectionName_);
}

void SystemSleepWatcher::PrepareForSleep(bool start) {
    // The same signal says false when the machine has woken up again.
    if (start && willSleep_) willSleep_();
}

}  // namespace GameStub
