#include "Launcher/Main/Entry.h"

#include "Launcher/Core/Relaunch.h"
#include "Launcher/Entry/Entry.h"
#include "Platform/Foundation/AutoreleasePool.h"
#include "System/File/File.h"
#include "System/Log/Log.h"

namespace Kestrin {

int RunInAutoreleasePool(LauncherBody body, int argc, char** argv) {
    [[maybe_unused]] Vexmoor::Platform::AutoreleasePool pool;
    return body(GetRelaunchFlag(), argc, argv);
}

int LauncherEntry(int argc, char** argv) {
    char folder[1024] = {};
    if (Vexmoor::File::GetAppFolder(folder, sizeof folder)) {
        Vexmoor::File::SetWorkingDirectory(folder);
        // Relative log names ("Logs/...") name the bundle's folder, not the executable's. Each
        // channel took channel 0's folder when the log started, so each the launcher writes is set.
        for (const int channel : {Vexmoor::Log::kChannelArchive, Vexmoor::Log::kChannelAgentClient})
            Vexmoor::Log::SetChannelOption(channel, Vexmoor::Log::kOptionFolder, folder);
    }
    InstallLauncherInterface();
    return RunInAutoreleasePool(&RunLauncher, argc, argv);
}

}  // namespace Kestrin
