// The workspace's list of running applications: every process of the machine whose executable lies
// in an application bundle ("<bundle>/Contents/MacOS/<name>"), found through /proc/<pid>/exe, with
// the bundle's identifier from its Info.plist. Processes of other users whose executable link
// cannot be read are not listed.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace Vexmoor::Platform::AppKit {

struct RunningApplication {
    pid_t pid = 0;
    std::string bundlePath;
    std::string bundleIdentifier;  // "CFBundleIdentifier"; empty when the bundle names none
};

std::vector<RunningApplication> LaunchedApplications();

// True when a running application's bundle identifier equals the text (case counts).
bool IsApplicationWithIdentifierRunning(const std::string& bundleIdentifier);

}  // namespace Vexmoor::Platform::AppKit
