/*
 * Lists the processes whose executable lies in an application bundle. One walk over /proc resolves
 * each numeric entry to its executable, then to its bundle and identifier, and hands it to a
 * visitor that can stop the walk. Each call reads /proc afresh, so the answer is a snapshot that
 * may be out of date at once.
 */
#include "Platform/AppKit/Workspace.h"

#include <dirent.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string_view>

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Localization.h"

namespace Vexmoor::Platform::AppKit {

namespace {

// The executable's path; empty for kernel threads, ended processes and ones we may not look at.
std::string ExecutableOf(const char* pid) {
    char target[PATH_MAX];
    const std::string link = std::string("/proc/") + pid + "/exe";
    // readlink adds no terminating zero, so the length it returns sets the string's end.
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) return {};
    std::string path(target, size_t(n));
    constexpr std::string_view kDeleted = " (deleted)";
    // Linux appends this to the link of a program whose file was removed while it runs.
    if (path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
    return path;
}

template <typename Visit>
void ForEachApplication(Visit visit) {
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return;
    while (const dirent* entry = readdir(proc)) {
        const char* name = entry->d_name;
        // /proc also holds entries such as self and meminfo.
        if (*name < '1' || *name > '9') continue;
        const std::string executable = ExecutableOf(name);
        if (executable.empty()) continue;
        const std::string bundle = Foundation::GetBundlePathForExecutable(executable);
        if (bundle == executable) continue;  // not inside a bundle
        RunningApplication application{pid_t(atoi(name)), bundle,
                                       Foundation::GetBundleString(bundle, "CFBundleIdentifier", "")};
        if (!visit(application)) break;
    }
    closedir(proc);
}

}  // namespace

std::vector<RunningApplication> LaunchedApplications() {
    std::vector<RunningApplication> list;
    ForEachApplication([&list](const RunningApplication& application) {
        list.push_back(application);
        return true;
    });
    return list;
}

bool IsApplicationWithIdentifierRunning(const std::string& bundleIdentifier) {
    bool found = false;
    ForEachApplication([&](const RunningApplication& application) {
        found = application.bundleIdentifier == bundleIdentifier;
        // Stopping at the match keeps a later process from overwriting found.
        return !found;
    });
    return found;
}

}  // namespace Vexmoor::Platform::AppKit
