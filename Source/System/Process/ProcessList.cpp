// Searches of the running applications: each process's executable, as its bundle's path.
#include <dirent.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "Platform/Foundation/Bundle.h"
#include "System/File/File.h"
#include "System/Process/Process.h"

namespace Vexmoor::Process {
namespace {

// Calls visit(pid, application path) for every process whose executable can be read; visit answers
// false to stop. False when the process list cannot be read.
template <typename Visit>
bool WalkProcesses(Visit visit) {
    DIR* proc = opendir("/proc");
    if (!proc) return false;
    while (dirent* entry = readdir(proc)) {
        if (!isdigit(static_cast<unsigned char>(entry->d_name[0]))) continue;
        const std::string link = std::string("/proc/") + entry->d_name + "/exe";
        char target[PATH_MAX];
        const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        if (n <= 0) continue;  // gone, a kernel thread, or not ours to look at
        std::string executable(target, static_cast<size_t>(n));
        constexpr std::string_view kDeleted = " (deleted)";
        if (executable.size() > kDeleted.size() && executable.ends_with(kDeleted)) {
            executable.resize(executable.size() - kDeleted.size());
        }
        const std::string application = Platform::Foundation::GetBundlePathForExecutable(executable);
        if (!visit(static_cast<pid_t>(atoi(entry->d_name)), application)) break;
    }
    closedir(proc);
    return true;
}

const char* LastComponent(const std::string& path) {
    const size_t slash = path.rfind('/');
    return path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
}

}  // namespace

bool IsApplicationRunning(const char* pathOrName, bool byName) {
    if (!pathOrName || !*pathOrName) return false;
    std::string given = pathOrName;
    for (char& c : given) {
        if (c == '\\') c = '/';
    }
    bool found = false;
    WalkProcesses([&](pid_t, const std::string& application) {
        if (byName) {
            found = strncasecmp(given.c_str(), LastComponent(application), given.size()) == 0;
        } else {
            const size_t n = application.size();
            found = strncasecmp(application.c_str(), given.c_str(), n) == 0 &&
                    (given.size() == n || given[n] == '/');
        }
        return !found;
    });
    return found;
}

namespace {
std::string Lowered(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}
}  // namespace

RunningApplications RunningApplications::Look() {
    RunningApplications look;
    WalkProcesses([&](pid_t, const std::string& application) {
        if (!application.empty()) look.applications_.insert(Lowered(application));
        return true;
    });
    return look;
}

bool RunningApplications::Contains(const char* path) const {
    if (!path || !*path || applications_.empty()) return false;
    std::string given = path;
    for (char& c : given) {
        if (c == '\\') c = '/';
    }
    given = Lowered(std::move(given));
    // An application's path is the whole of the given one or a part of it that ends before a '/'.
    if (applications_.count(given)) return true;
    for (size_t slash = given.find('/'); slash != std::string::npos; slash = given.find('/', slash + 1)) {
        if (applications_.count(given.substr(0, slash))) return true;
    }
    return false;
}

bool ForEachProcessNamed(const char* name, ProcessCallback callback, void* parameter) {
    if (!name || !callback) return false;
    return WalkProcesses([&](pid_t pid, const std::string& application) {
        // The whole name: a process named "T" is no "Tharvex II Setup.app".
        if (strcasecmp(name, LastComponent(application)) == 0) callback(pid, application.c_str(), parameter);
        return true;
    });
}

bool SharesFolderRoot(pid_t processId) {
    const std::string ours = File::GetFolderRoot();
    if (ours.empty()) return true;
    // The environment the process was started with: what decided its folders.
    std::ifstream in("/proc/" + std::to_string(processId) + "/environ", std::ios::binary);
    const std::string environment((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    constexpr std::string_view kName = "VEXMOOR_FOLDER_ROOT=";
    for (size_t at = 0; at < environment.size();) {
        const size_t end = std::min(environment.find('\0', at), environment.size());
        const std::string_view entry(environment.data() + at, end - at);
        if (entry.starts_with(kName))
            return File::FolderRootFromValue(std::string(entry.substr(kName.size())).c_str()) == ours;
        at = end + 1;
    }
    return false;
}

}  // namespace Vexmoor::Process
