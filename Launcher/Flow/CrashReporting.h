// The launcher's crash reporting: its program id and build, and the reporter that lies in the
// Agent's folder beside the launcher's.
#pragma once

#include <string>

namespace Kestrin {

// Configures and installs the core crash handler for the launcher.
void SetUpCrashReporting();
// The folder searched for the reporter: the launcher's application path less its last two
// components, then "Agent".
std::string GetCrashReporterFolder(const std::string& clientAppPath);
// Tests: what SetUpCrashReporting does instead (null: the real set-up), so that a test process
// keeps its own fault handling.
void SetCrashReportingSeam(void (*setUp)());

}  // namespace Kestrin
