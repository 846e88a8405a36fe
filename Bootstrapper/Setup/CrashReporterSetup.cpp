/*
 * Builds the crash reporter's settings from the bundle's version and the agent folder, then either
 * installs a handler with them or passes on only the reporter's path.
 */
#include "Bootstrapper/Setup/CrashReporterSetup.h"

#include "Bootstrapper/Setup/Locator.h"
#include "Packages/Version/FileVersion.h"
#include "System/Debug/StackCrawl.h"

namespace Bootstrapper {

void RegisterCrashReporter(const Locator& locator, int mode) {
    Version::FileVersion version;
    if (!Version::GetFileVersion(locator.GetAppBundlePath(), &version) || !version.IsValid()) return;
    System_StackCrawl::ReporterConfig config;
    System_StackCrawl::InitReporterConfig(&config, kCrashProgramName, System_StackCrawl::MakeProgramId(15, 0),
                                          version[3]);
    const char* names[] = {"Faultmark.app", "Faultmark D.app"};
    System_StackCrawl::FindReporterApp(&config, names, 2, locator.GetAgentFolder().c_str());
    if (mode == kCrashReporterInstall) {
        System_StackCrawl::InstallCrashHandler(&config);
    } else {
        // Modes other than install end here.
        System_StackCrawl::UpdateReporterPath(&config);
    }
}

}  // namespace Bootstrapper
