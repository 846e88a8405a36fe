// Settings of the deployment that the reporter bundle's Info.plist carries, and the reporter's
// system log.
#pragma once

#include <functional>
#include <string>
#include <vector>

// The strings of an array under the key in the reporter bundle's Info.plist; `fallback` when the key
// is missing or holds no string.
std::vector<std::string> BundleStringList(const std::string& key, const std::vector<std::string>& fallback);
std::string BundleSetting(const std::string& key, const std::string& fallback);

// The four accounts always assigned together ("TeamAccounts").
std::vector<std::string> TeamAccounts();
// The five accounts an internal computer assigns a report to ("DefaultAssignees").
std::vector<std::string> DefaultAssignees();
// The issue tracker's web address, ending in "/" ("TrackerBaseURL").
std::string TrackerBaseURL();

// One line to the system log (syslog, and standard error as well, the way a console shows it).
void ReporterSystemLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Tests take the lines instead; none goes back to syslog.
void SetSystemLogSink(std::function<void(const std::string& line)> sink);
