#include "Launcher/Core/Relaunch.h"

#include <QStringList>
#include <atomic>
#include <string>

#include "Launcher/Core/LogPaths.h"
#include "Launcher/Core/Paths.h"
#include "System/Process/Process.h"

namespace Kestrin {

bool* GetRelaunchFlag() {
    // Never freed: the main routine reads it after everything else has gone.
    static bool* const flag = new bool(false);
    return flag;
}

bool* SetRelaunchFlag(bool value) {
    bool* flag = GetRelaunchFlag();
    // Set on the flow's thread, read on the main thread after the event loop has ended.
    std::atomic_ref<bool>(*flag).store(value);
    return flag;
}

bool Relaunch(const QStringList& arguments) {
    const char* path = GetClientAppPath();
    WriteLauncherLog("Relaunch %s\n", path);
    // One argument a line; UTF-8 keeps a folder name with accents as it is.
    std::string text;
    for (int i = 0; i < arguments.size(); ++i) {
        if (i > 0) text += '\n';
        text += arguments[i].toUtf8().toStdString();
    }
    // After a critical update nothing else will start the launcher: a failed start must be known.
    if (!Vexmoor::Process::LaunchWithArgumentText(path, text.c_str(), nullptr, nullptr, false, nullptr,
                                                  false)) {
        WriteLauncherLog("Relaunch of %s failed\n", path);
        return false;
    }
    return true;
}

}  // namespace Kestrin
