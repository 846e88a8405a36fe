// Starting, waiting for and reaping child processes.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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

// The user's supplementary groups as the account database lists them; the group alone when the
// user has no account. Read before the fork: the child may only make system calls.
// The account's name and main group; false when the user has none.
bool AccountOf(uid_t user, std::string* name, gid_t* group) {
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return false;
    if (name) *name = entry.pw_name != nullptr ? entry.pw_name : "";
    if (group) *group = entry.pw_gid;
    return true;
}

std::vector<gid_t> GroupsOf(uid_t user, gid_t group) {
    std::vector<gid_t> groups{group};
    std::string name;
    if (!AccountOf(user, &name, nullptr) || name.empty()) return groups;
    int count = 32;
    for (int round = 0; round < 4; ++round) {
        groups.assign(size_t(count), 0);
        int found = count;
        if (getgrouplist(name.c_str(), group, groups.data(), &found) >= 0) {
            groups.resize(size_t(found));
            return groups;
        }
        count = found > count ? found : count * 2;
    }
    return {group};
}

// fork and exec for a child that gives up root: posix_spawn cannot change the user. The child
// makes raw system calls only (a forked copy of a threaded process may take no lock), and
// reports a failure before the program runs through a pipe that closes on exec.
// The caller's environment with the user's own home and names in place of the caller's: a root
// caller's HOME and XDG folders would send the user's program to root's folders.
std::vector<std::string> EnvironmentFor(uid_t user) {
    static const char* const kReplaced[] = {
        "HOME=",           "USER=",           "LOGNAME=",        "XDG_DATA_HOME=", "XDG_CONFIG_HOME=",
        "XDG_CACHE_HOME=", "XDG_STATE_HOME=", "XDG_RUNTIME_DIR="};
    std::vector<std::string> entries;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        bool replaced = false;
        for (const char* name : kReplaced)
            if (std::strncmp(*entry, name, std::strlen(name)) == 0) replaced = true;
        if (!replaced) entries.emplace_back(*entry);
    }
    std::vector<char> buffer(16384);
    passwd account{};
    passwd* found = nullptr;
    if (getpwuid_r(user, &account, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
        if (found->pw_dir != nullptr) entries.push_back(std::string("HOME=") + found->pw_dir);
        if (found->pw_name != nullptr) {
            entries.push_back(std::string("USER=") + found->pw_name);
            entries.push_back(std::string("LOGNAME=") + found->pw_name);
        }
    }
    return entries;
}

bool SpawnAsUser(const std::string& program, char* const* argv, const char* workingFolder, int stdoutFd,
                 int closeFd, const ChildIdentity& identity, pid_t* outPid) {
    const std::vector<gid_t> groups = GroupsOf(identity.user, identity.group);
    // Made before the fork: the child may not allocate.
    const std::vector<std::string> environment = EnvironmentFor(identity.user);
    std::vector<char*> envp;
    for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return false;
    const pid_t pid = fork();
    if (pid < 0) {
        const int error = errno;
        close(report[0]);
        close(report[1]);
        errno = error;
        return false;
    }
    if (pid == 0) {
        close(report[0]);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        struct sigaction defaults {};
        defaults.sa_handler = SIG_DFL;
        sigaction(SIGPIPE, &defaults, nullptr);
        sigaction(SIGCHLD, &defaults, nullptr);
        int failed = 0;
        if (identity.newSession && syscall(SYS_setsid) < 0) failed = errno;
        if (!failed && stdoutFd >= 0 && dup2(stdoutFd, STDOUT_FILENO) < 0) failed = errno;
        if (!failed && closeFd >= 0) close(closeFd);
        if (!failed && workingFolder && *workingFolder && chdir(workingFolder) != 0) failed = errno;
        // Groups first, then the group, then the user: once the user is given up nothing else may be.
        if (!failed && syscall(SYS_setgroups, groups.size(), groups.data()) != 0) failed = errno;
        if (!failed && syscall(SYS_setresgid, identity.group, identity.group, identity.group) != 0)
            failed = errno;
        if (!failed && syscall(SYS_setresuid, identity.user, identity.user, identity.user) != 0)
            failed = errno;
        if (!failed) {
            execve(program.c_str(), argv, envp.data());
            failed = errno;
        }
        while (write(report[1], &failed, sizeof failed) < 0 && errno == EINTR) {
        }
        _exit(127);
    }
    close(report[1]);
    int failed = 0;
    ssize_t got;
    while ((got = read(report[0], &failed, sizeof failed)) < 0 && errno == EINTR) {
    }
    close(report[0]);
    if (got == ssize_t(sizeof failed)) {
        int status;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        errno = failed;
        return false;
    }
    *outPid = pid;
    return true;
}

}  // namespace

bool ChildIdentity::Switches() const {
    return user != uid_t(-1) && geteuid() == 0 && user != 0;
}

bool SpawnChild(const std::string& program, const std::vector<std::string>& arguments,
                const char* workingFolder, int stdoutFd, int closeFd, pid_t* outPid,
                const ChildIdentity& identity) {
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (identity.Switches()) {
        ChildIdentity as = identity;
        if (as.group == gid_t(-1) && !AccountOf(as.user, nullptr, &as.group)) as.group = gid_t(as.user);
        return SpawnAsUser(program, argv.data(), workingFolder, stdoutFd, closeFd, as, outPid);
    }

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
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (identity.newSession) flags |= POSIX_SPAWN_SETSID;
    posix_spawnattr_setflags(&attributes, flags);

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
