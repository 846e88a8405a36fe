// Starting, waiting for and reaping child processes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "System/File/File.h"
#include "System/Process/Process.h"
#include "System/Process/ProcessInternal.h"
#include "System/Thread/Thread.h"

extern char** environ;

namespace Vexmoor::Process {
namespace Detail {
namespace {

thread_local std::string lastFailure;

intptr_t ReapEntry(void* parameter) {
    const pid_t pid = static_cast<pid_t>(reinterpret_cast<intptr_t>(parameter));
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return 0;
}

int OpenPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

// waitpid without blocking: 1 ended, 0 still running.
int TryReap(pid_t pid, int* status) {
    for (;;) {
        const pid_t r = waitpid(pid, status, WNOHANG);
        if (r == pid) return 1;
        if (r == 0) return 0;
        if (errno == EINTR) continue;
        *status = -1;  // not our child any more: someone else reaped it
        return 1;
    }
}

}  // namespace

bool SpawnChild(const std::string& program, const std::vector<std::string>& arguments,
                const char* workingFolder, int stdoutFd, int closeFd, pid_t* outPid) {
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
    if (closeFd >= 0) posix_spawn_file_actions_addclose(&actions, closeFd);
    if (workingFolder && *workingFolder) posix_spawn_file_actions_addchdir_np(&actions, workingFolder);
    // The child starts with no blocked signals and default handlers, whatever this thread uses.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGCHLD);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    const int error = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        errno = error;
        return false;
    }
    *outPid = pid;
    return true;
}

bool WaitForChild(pid_t pid, int milliseconds, int* status) {
    if (TryReap(pid, status)) return true;
    const int pidfd = OpenPidFd(pid);
    if (pidfd >= 0) {
        pollfd p{pidfd, POLLIN, 0};
        while (poll(&p, 1, milliseconds) < 0 && errno == EINTR) {
        }
        close(pidfd);
        return TryReap(pid, status) == 1;
    }
    // No process descriptors: look again every 10 ms.
    for (int waited = 0; waited < milliseconds; waited += 10) {
        usleep(10000);
        if (TryReap(pid, status)) return true;
    }
    return false;
}

void ReapInBackground(pid_t pid) {
    if (pid <= 0) return;
    if (!Thread::CreateDetached(ReapEntry, reinterpret_cast<void*>(static_cast<intptr_t>(pid)),
                                "Process Reaper")) {
        int status;
        TryReap(pid, &status);
    }
}

std::string PrivateUserFolder() {
    const uid_t uid = geteuid();
    // The user's runtime folder when the session has one, else the temporary items folder.
    std::string base;
    if (const char* runtime = getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
        base = runtime;
    } else {
        char temp[1024];
        if (!File::GetTempFolder(temp, sizeof temp)) return {};
        base = temp;
    }
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    const std::string folder = base + "/vexmoor-" + std::to_string(uid);
    mkdir(folder.c_str(), 0700);
    // Only a folder of ours that nobody else may write into will do.
    struct stat st;
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != uid ||
        (st.st_mode & 077) != 0) {
        return {};
    }
    return folder;
}

void SetLastFailure(const std::string& text) {
    lastFailure = text;
}

}  // namespace Detail

const char* GetLastLaunchFailure() {
    return Detail::lastFailure.c_str();
}

pid_t GetCurrentProcessId() {
    return getpid();
}

bool Spawn(const char* programPath, const char* argument) {
    if (!programPath || !*programPath) return false;
    // Everything the child needs is made before the fork: after it, only exec and _exit.
    char* const argv[] = {const_cast<char*>(programPath), const_cast<char*>(argument ? argument : ""),
                          nullptr};
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (pid == 0) {
        close(fds[0]);
        execv(programPath, argv);
        const int error = errno;
        ssize_t ignored = write(fds[1], &error, sizeof error);
        (void)ignored;
        _exit(0);
    }
    close(fds[1]);
    // The pipe closes on a successful exec; an exec error arrives as its errno.
    int error = 0;
    ssize_t n;
    while ((n = read(fds[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    close(fds[0]);
    if (n == static_cast<ssize_t>(sizeof error)) {
        int status;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        errno = error;
        return false;
    }
    return true;
}

}  // namespace Vexmoor::Process
