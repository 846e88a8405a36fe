#include "Launcher/Main/Entry.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Launcher/Core/LogPaths.h"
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

namespace {

bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    return value && *value && std::strcmp(value, "0") != 0;
}

// The web engine draws every page of the launcher and will not start as root with its sandbox
// on: it would end the launcher without a word at the first page. As root the launcher runs only
// when whoever started it has turned the sandbox off; otherwise it says why before any window.
bool MayRunAsThisUser() {
    if (::geteuid() != 0) return true;
    const char* flags = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (IsSet("QTWEBENGINE_DISABLE_SANDBOX") || (flags && std::strstr(flags, "--no-sandbox"))) {
        WriteLauncherLog(
            "[Launcher] Running as root: the web engine runs without its sandbox, as "
            "QTWEBENGINE_DISABLE_SANDBOX asks.\n");
        return true;
    }
    static const char kRefusal[] =
        "The Vexmoor Launcher does not run as root: its web pages need the web engine's sandbox, which "
        "cannot start as root. Start the launcher as your own user.\n";
    std::fputs(kRefusal, stderr);
    WriteLauncherLog("[Launcher] %s", kRefusal);
    return false;
}

}  // namespace

int LauncherEntry(int argc, char** argv) {
    char folder[1024] = {};
    if (Vexmoor::File::GetAppFolder(folder, sizeof folder)) {
        Vexmoor::File::SetWorkingDirectory(folder);
        // Relative log names ("Logs/...") name the bundle's folder, not the executable's. Each
        // channel took channel 0's folder when the log started, so each the launcher writes is set.
        for (const int channel : {Vexmoor::Log::kChannelArchive, Vexmoor::Log::kChannelAgentClient})
            Vexmoor::Log::SetChannelOption(channel, Vexmoor::Log::kOptionFolder, folder);
    }
    if (!MayRunAsThisUser()) return kRefusedAsRoot;
    InstallLauncherInterface();
    return RunInAutoreleasePool(&RunLauncher, argc, argv);
}

}  // namespace Kestrin
