// The core library's crash reports for the Bootstrapper: program name "Vexmoor Setup", its program
// id and build, and the crash-report application that lives in the agent folder.
#pragma once

namespace Bootstrapper {

class Locator;

enum CrashReporterMode : int { kCrashReporterRefresh = 0, kCrashReporterInstall = 1 };

inline constexpr const char* kCrashProgramName = "Vexmoor Setup";

// Install: installs the crash handler with the Bootstrapper's settings. Refresh: copies only the
// reporter application's path (the first of "Faultmark.app" and "Faultmark D.app" in the agent
// folder, empty when neither is there) into the installed handler. Nothing when the bundle's file
// version cannot be read.
void RegisterCrashReporter(const Locator& locator, int mode);

}  // namespace Bootstrapper
