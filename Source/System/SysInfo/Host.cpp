// Operating-system facts, names, limits, other processes and the platform predicates.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "System/SysInfo/SysInfo.h"

extern char** environ;

namespace Vexmoor::System {
namespace {

void CopyBounded(char* buffer, size_t size, const std::string& text) {
    if (!buffer || size == 0) return;
    snprintf(buffer, size, "%s", text.c_str());
}

// A value of a KEY=value file such as /etc/os-release, quotes removed.
std::string ReadKeyValue(const char* path, const char* key) {
    std::ifstream in(path);
    std::string line;
    const std::string prefix = std::string(key) + "=";
    while (std::getline(in, line)) {
        if (line.rfind(prefix, 0) != 0) continue;
        std::string value = line.substr(prefix.size());
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return value;
    }
    return {};
}

}  // namespace

void GetSystemVersion(SystemVersion* out) {
    if (!out) return;
    *out = SystemVersion{};
    utsname names{};
    if (uname(&names) == 0) sscanf(names.release, "%d.%d.%d", &out->major, &out->minor, &out->patchLevel);
    std::string build = ReadKeyValue("/etc/os-release", "BUILD_ID");
    if (build.empty()) build = ReadKeyValue("/etc/os-release", "VERSION_ID");
    std::string product = ReadKeyValue("/etc/os-release", "PRETTY_NAME");
    if (product.empty()) product = ReadKeyValue("/etc/os-release", "NAME");
    CopyBounded(out->build, sizeof out->build, build);
    CopyBounded(out->productName, sizeof out->productName, product);
}

char* GetComputerName(char* buffer, size_t size) {
    if (!buffer || size == 0) return buffer;
    std::string name = ReadKeyValue("/etc/machine-info", "PRETTY_HOSTNAME");
    if (name.empty()) {
        char host[256] = {};
        if (gethostname(host, sizeof host - 1) == 0) name = host;
    }
    CopyBounded(buffer, size, name.empty() ? "<unknown>" : name);
    return buffer;
}

void GetHostName(char (&buffer)[256]) {
    memset(buffer, 0, sizeof buffer);
    if (gethostname(buffer, sizeof buffer - 1) != 0 || buffer[0] == 0)
        snprintf(buffer, sizeof buffer, "<unknown>");
}

void GetHardwareVendor(char* buffer, size_t size) {
    if (buffer && size) strncpy(buffer, "Apple Computer, Inc.", size);
}

bool IsRoot() {
    return geteuid() == 0;
}

int GetErrno() {
    return errno;
}

bool RaiseFileLimit() {
    rlimit limits{};
    if (getrlimit(RLIMIT_NOFILE, &limits) != 0) return false;
    rlim_t soft = 10240;
    if (limits.rlim_max != RLIM_INFINITY && limits.rlim_max <= 0xFFFFFFFFu && limits.rlim_max < soft)
        soft = limits.rlim_max;
    limits.rlim_cur = soft;
    return setrlimit(RLIMIT_NOFILE, &limits) == 0;
}

const char* GetPlatformName() {
    return "Mac";
}
const char* GetExecutableExtension() {
    return "app";
}

bool ProcessExists(int processId) {
    if (processId <= 0) return false;
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/stat", processId);
    struct stat info;
    return stat(path, &info) == 0;
}

bool GetProcessName(int processId, char* buffer, size_t size) {
    if (processId <= 0) return false;
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/comm", processId);
    std::ifstream in(path);
    std::string name;
    if (!in || !std::getline(in, name)) return false;
    if (name.size() > 16) name.resize(16);
    CopyBounded(buffer, size, name);
    return true;
}

bool OpenURL(const char* url) {
    if (!url || !*url) return false;
    char program[] = "xdg-open";
    std::string copy(url);
    char* arguments[] = {program, copy.data(), nullptr};
    pid_t child;
    if (posix_spawnp(&child, program, nullptr, nullptr, arguments, environ) != 0) return false;
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void InitLaunchServices() {}

bool AlwaysTrue() {
    return true;
}

}  // namespace Vexmoor::System

namespace Vexmoor::Process {
bool IsSecondLoginEnabled() {
    return true;
}
bool AreExecutionOptionsClean() {
    return true;
}
}  // namespace Vexmoor::Process
