/*
 * Fills in the crash handler's configuration with the launcher's name, program id and build, looks
 * for the reporter application in the Agent's folder, and installs the handler.
 */
#include "Launcher/Flow/CrashReporting.h"

#include <errno.h>

#include "Launcher/Core/Paths.h"
#include "System/Debug/StackCrawl.h"

namespace Kestrin {

namespace {

constexpr int32_t kLauncherBuild = 1974;
void (*g_seam)() = nullptr;

}  // namespace

// Trailing slashes go before each cut, so "/Client/Vexmoor Launcher.app/" becomes "/Client", then
// "", and ends as "/Agent". A path with no slash left is emptied as well.
std::string GetCrashReporterFolder(const std::string& clientAppPath) {
    std::string folder = clientAppPath;
    for (int i = 0; i < 2; ++i) {
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        const size_t slash = folder.rfind('/');
        folder.erase(slash == std::string::npos ? 0 : slash);
    }
    return folder + "/Agent";
}

void SetCrashReportingSeam(void (*setUp)()) {
    g_seam = setUp;
}

void SetUpCrashReporting() {
    // A seam replaces the whole set-up: nothing below runs and no handler is installed.
    if (g_seam) {
        g_seam();
        return;
    }
    // The launcher's own executable file name.
    const char* name = program_invocation_short_name;
    System_StackCrawl::ReporterConfig config;
    System_StackCrawl::InitReporterConfig(&config, name, System_StackCrawl::MakeProgramId(14, 3),
                                          kLauncherBuild);
    const std::string folder = GetCrashReporterFolder(GetClientAppPath());
    const char* const candidates[] = {"Faultmark.app"};
    System_StackCrawl::FindReporterApp(&config, candidates, 1, folder.c_str());
    System_StackCrawl::InstallCrashHandler(&config);
}

}  // namespace Kestrin
