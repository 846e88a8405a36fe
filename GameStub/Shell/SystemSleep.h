// Going to sleep as the login manager announces it on the system bus ("PrepareForSleep" of
// org.freedesktop.login1.Manager), so the shell can put a full-screen game back into a window
// before the machine sleeps.
#pragma once

#include <QObject>
#include <QString>
#include <functional>

namespace GameStub {

class SystemSleepWatcher : public QObject {
    Q_OBJECT
public:
    // Listens on the system bus (DBUS_SYSTEM_BUS_ADDRESS when set) and calls `willSleep` on the
    // thread of this object each time the machine is about to sleep. Without a bus, or without a
    // login manager on it, says so once in the log and does nothing more.
    explicit SystemSleepWatcher(std::function<void()> willSleep, QObject* parent = nullptr);
    ~SystemSleepWatcher() override;
    SystemSleepWatcher(const SystemSleepWatcher&) = delete;
    SystemSleepWatcher& operator=(const SystemSleepWatcher&) = delete;

    // True while connected to a system bus and listening there.
    bool IsWatching() const { return watching_; }

private slots:
    void PrepareForSleep(bool start);

private:
    std::function<void()> willSleep_;
    QString connectionName_;
    bool watching_ = false;
};

}  // namespace GameStub
