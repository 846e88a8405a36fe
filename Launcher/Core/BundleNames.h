// The names of the bundles the launcher builds paths from.
#pragma once

namespace Kestrin {

// "Agent.app".
const char* GetAgentBundleName();
// "app".
const char* GetAppExtension();
// "Vexmoor Launcher.app"; the text stays valid for the life of the process.
const char* GetLauncherBundleName();
// The error-report applications' names ("Faultmark.app"); count set to how many.
const char* const* GetReportAppNames(int* count);

}  // namespace Kestrin
