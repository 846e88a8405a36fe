// The system profile of a report: the profiler runs as a child while the report is prepared, and
// all of its output becomes one temporary file.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>

#include "Platform/Foundation/Bundle.h"
#include "Reporters/VexmoorError/Report/LogExcerpt.h"
#include "Reporters/VexmoorError/Report/Package.h"
#include "Reporters/VexmoorError/Report/ReporterPlatform.h"
#include "Reporters/VexmoorError/Report/Str.h"

extern char** environ;

namespace {

std::mutex g_pathLock;
std::string g_profilerPath;

bool WriteAll(int fd, const std::string& text) {
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

}  // namespace

void SetSystemProfilerPath(const std::string& path) {
    std::lock_guard<std::mutex> lock(g_pathLock);
    g_profilerPath = path;
}

std::string GetSystemProfilerPath() {
    {
        std::lock_guard<std::mutex> lock(g_pathLock);
        if (!g_profilerPath.empty()) return g_profilerPath;
    }
    // The bundle's own resources (the folder beside the bundle is where the bundle lies, not
    // "Contents/MacOS").
    const std::string resources = Vexmoor::Platform::Foundation::GetMainBundleResourcesPath();
    if (resources.empty()) return {};
    return resources + "/system_profiler";
}

void AutoAttachments::StartSystemProfile() {
    if (profilePid_ > 0 || !systemProfile_.empty()) return;
    const std::string program = GetSystemProfilerPath();
    int pipe[2];
    if (program.empty() || ::pipe2(pipe, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("-detailLevel"),
                    const_cast<char*>("mini"), nullptr};
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    if (spawned != 0) {
        ::close(pipe[0]);
        return;
    }
    profilePid_ = pid;
    profileOutput_ = pipe[0];
}

void AutoAttachments::EndProfileTask() {
    if (profileOutput_ >= 0) ::close(profileOutput_);
    profileOutput_ = -1;
    if (profilePid_ > 0) {
        // A profiler still running when the reporter ends is not waited for.
        ::kill(profilePid_, SIGKILL);
        while (::waitpid(profilePid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    profilePid_ = -1;
}

std::string AutoAttachments::GetSystemProfile() {
    if (!systemProfile_.empty()) return systemProfile_;
    StartSystemProfile();
    if (profilePid_ <= 0) return {};
    std::string output;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(profileOutput_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        output.append(buffer, size_t(n));
    }
    ::close(profileOutput_);
    profileOutput_ = -1;
    int status = 0;
    while (::waitpid(profilePid_, &status, 0) < 0 && errno == EINTR) {
    }
    profilePid_ = -1;
    // A profiler that could not run leaves no profile; one that said something is kept as said.
    if (output.empty()) return {};

    CStr folder(256);
    if (!GetTempDirectory(folder)) return {};
    std::string name = std::string(folder.c_str());
    if (!name.empty() && name.back() != '/') name += '/';
    name += "SystemProfile_XXXXXXXX.txt";
    const int fd = ::mkstemps(name.data(), 4);
    if (fd < 0) return {};
    const bool written = WriteAll(fd, output);
    if (::close(fd) != 0 || !written) {
        ::unlink(name.c_str());
        return {};
    }
    systemProfile_ = name;
    return systemProfile_;
}
