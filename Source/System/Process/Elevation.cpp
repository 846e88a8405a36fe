#include "System/Process/Elevation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "System/Process/ProcessInternal.h"

namespace Vexmoor::Process::Elevation {
namespace {

constexpr int kExitCancelled = 126;
constexpr int kExitDenied = 127;

std::mutex& HelperLock() {
    static std::mutex lock;
    return lock;
}

std::string& HelperOverride() {
    static std::string helper;
    return helper;
}

bool IsExecutable(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// pkexec from the standard places only: a PATH that someone else controls must not pick the
// program that is handed the user's authorization.
std::string FindPkexec() {
    for (const char* candidate : {"/usr/bin/pkexec", "/bin/pkexec", "/usr/local/bin/pkexec"}) {
        if (IsExecutable(candidate)) return candidate;
    }
    return {};
}

std::string Override() {
    std::lock_guard<std::mutex> hold(HelperLock());
    return HelperOverride();
}

}  // namespace

void SetHelper(const std::string& path) {
    std::lock_guard<std::mutex> hold(HelperLock());
    HelperOverride() = path;
}

std::string FindHelper() {
    std::string helper = Override();
    if (!helper.empty()) return helper;
    if (geteuid() == 0) return {};
    return FindPkexec();
}

bool IsAvailable(std::string* reason) {
    if (!Override().empty() || geteuid() == 0) return true;
    if (!FindPkexec().empty()) return true;
    if (reason) *reason = "elevation unavailable: pkexec is not installed";
    return false;
}

AuthResult Authorize(std::string* reason) {
    if (!IsAvailable(reason)) return AuthResult::Failed;
    const std::string helper = FindHelper();
    if (helper.empty()) return AuthResult::Granted;  // already root

    // The helper asks the user (and may keep the answer for the start that follows).
    pid_t pid = -1;
    if (!Detail::SpawnChild(helper, {"/bin/true"}, nullptr, -1, -1, &pid)) {
        if (reason) *reason = "elevation failed: cannot run " + helper + ": " + strerror(errno);
        return AuthResult::Failed;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            if (reason) *reason = "elevation failed: lost the helper";
            return AuthResult::Failed;
        }
    }
    if (WIFEXITED(status)) {
        if (WEXITSTATUS(status) == 0) return AuthResult::Granted;
        if (WEXITSTATUS(status) == kExitCancelled) return AuthResult::Cancelled;
        if (WEXITSTATUS(status) == kExitDenied) return AuthResult::Denied;
    }
    if (reason) *reason = "elevation failed: the helper answered " + std::to_string(status);
    return AuthResult::Failed;
}

bool ExecuteWithPrivileges(const std::string& program, const std::vector<std::string>& arguments,
                           FILE** outStream, pid_t* outPid, std::string* reason) {
    if (!IsAvailable(reason)) return false;
    const std::string helper = FindHelper();
    std::string executable = program;
    std::vector<std::string> argv = arguments;
    if (!helper.empty()) {
        argv.insert(argv.begin(), program);
        executable = helper;
    }
    int fds[2] = {-1, -1};
    if (outStream && pipe2(fds, O_CLOEXEC) != 0) {
        if (reason) *reason = std::string("elevation failed: ") + strerror(errno);
        return false;
    }
    pid_t pid = -1;
    if (!Detail::SpawnChild(executable, argv, nullptr, fds[1], fds[0], &pid)) {
        const int error = errno;
        if (fds[0] >= 0) {
            close(fds[0]);
            close(fds[1]);
        }
        if (reason) *reason = "elevation failed: cannot run " + executable + ": " + strerror(error);
        return false;
    }
    if (outStream) {
        close(fds[1]);
        *outStream = fdopen(fds[0], "r");
        if (!*outStream) close(fds[0]);
    }
    if (outPid) *outPid = pid;
    return true;
}

}  // namespace Vexmoor::Process::Elevation
