// The launcher's main routine: one launcher per game and user, the hand-over to the one already
// running, the Qt application and the user interface, and the relaunch a critical self-update asks
// for.
// The room Entry/ also starts the user interface through a factory.
#pragma once

#include <QString>
#include <memory>

class QObject;
class QWidget;

namespace Kestrin {

// The user interface the entry starts. Its controller takes the session's commit-data request
// through its slot "onCommitDataRequest(QSessionManager&)".
class LauncherInterface {
public:
    virtual ~LauncherInterface();
    virtual QObject* GetController() = 0;
    virtual QWidget* GetMainWindow() = 0;
};
// Made once the single-instance check has passed, with the application running.
using LauncherInterfaceFactory = std::unique_ptr<LauncherInterface> (*)();
void SetLauncherInterfaceFactory(LauncherInterfaceFactory factory);

// The product code of another game's launcher that already runs; empty when none does.
QString GetRunningLauncherGame();
// The user interface's name for the same product code.
inline QString RunningLauncherProduct() {
    return GetRunningLauncherGame();
}
// Tests: as if a launcher of that product code had answered the start (empty: none).
void SetRunningLauncherGameForTesting(const QString& productCode);

// The whole life of a launcher process: the event loop's exit code, or 0 when it handed over to a
// launcher already running.
int RunLauncher(bool* relaunchFlag, int argc, char** argv);

}  // namespace Kestrin
