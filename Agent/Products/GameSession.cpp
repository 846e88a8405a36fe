#include "Agent/Products/GameSession.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <functional>

#include "Agent/Log/AgentLog.h"
#include "Agent/System/SystemHelpers.h"
#include "Platform/Foundation/Bundle.h"
#include "System/File/File.h"
#include "System/Process/Process.h"
#include "System/Thread/Thread.h"
#include "System/Time/Clock.h"
#include "System/Time/Time.h"

namespace Agent {

namespace {

// The kernel's per-process flag of a process that is being ended (field 9 of /proc/<pid>/stat).
constexpr uint64_t kProcessExiting = 0x4;
constexpr int32_t kElevationRefused = 4;

std::string RealPath(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

// The launcher's result for one elevation mode; *pid is the started program.
bool LaunchOnce(const std::string& path, const std::vector<std::string>& arguments, const char* folder,
                int32_t elevationMode, pid_t* pid, int32_t* error) {
    Vexmoor::Process::LaunchArgs args;
    args.arguments = arguments;
    args.workingFolder = folder;
    args.elevationMode = elevationMode;
    // The game and whatever it starts (a starter's game, a script's program) stay together in a
    // session of their own, apart from the Agent's: followed and ended as one.
    args.launchFlags = Vexmoor::Process::kLaunchNewSession;
    Vexmoor::Process::ProcessInfo info;
    const bool started = Vexmoor::Process::Launch(path.c_str(), args, &info);
    *pid = info.processId.load();
    *error = info.error.load();
    // The launcher's own watch reaps the program; the session watches it by its pid.
    Vexmoor::Process::StopMonitor(&info);
    return started && *pid > 0;
}

}  // namespace

GameSession::GameSession(std::string argumentText, pid_t pid, bool run64bit)
    : pid_(pid), arguments_(std::move(argumentText)), run64bit_(run64bit) {}

void GameSession::SetRestoredIdentity(uint64_t startTicks, pid_t processSession) {
    startTicks_ = startTicks;
    processSession_ = processSession;
}

GameSession::~GameSession() {
    stop_ = true;
    if (thread_ != nullptr) {
        Vexmoor::Thread::Join(thread_);
        Vexmoor::Thread::ReleaseThread(thread_);
    }
}

std::string GameSession::JoinArguments(const std::vector<std::string>& arguments) {
    std::string text;
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0) text += '\n';
        text += arguments[i];
    }
    std::erase(text, '"');
    return text;
}

GameSessionRef GameSession::Launch(const std::string& launchPath, const std::vector<std::string>& arguments,
                                   bool hasChild, bool run64bit) {
    char folder[1024] = {};
    char name[1024] = {};
    Vexmoor::File::SplitPath(launchPath.c_str(), folder, sizeof folder, name, sizeof name);
    struct stat st {};
    const bool hasFolder = folder[0] != '\0' && stat(folder, &st) == 0 && S_ISDIR(st.st_mode);
    pid_t pid = -1;
    int32_t error = 0;
    bool started = LaunchOnce(launchPath, arguments, hasFolder ? folder : nullptr,
                              Vexmoor::Process::kNeverElevate, &pid, &error);
    if (!started && error == kElevationRefused) {
        LogOut(kAgentLog,
               "GameSession: Failed to launch process de-elevated. Trying again as current token\n");
        started = LaunchOnce(launchPath, arguments, hasFolder ? folder : nullptr,
                             Vexmoor::Process::kElevateWhenRoot, &pid, &error);
    }
    if (!started) {
        switch (error) {
            case Vexmoor::Process::kErrorBadArguments:
                LogOut(kAgentErrorsLog,
                       "GameSession: A malformed argument was passed to LaunchChildProcess\n");
                break;
            case Vexmoor::Process::kErrorNotFound:
                LogOut(kAgentErrorsLog, "GameSession: Could not find the binary launch path at \"%s\".\n",
                       launchPath.c_str());
                break;
            case Vexmoor::Process::kErrorStartFailed:
                LogOut(kAgentErrorsLog, "GameSession: Failed to launch the binary launch path at \"%s\".\n",
                       launchPath.c_str());
                break;
            default:
                LogOut(kAgentErrorsLog,
                       "GameSession: An error occurred launching the binary launch path at \"%s\".\n",
                       launchPath.c_str());
                break;
        }
        return GameSessionRef();
    }
    GameSessionRef session(new GameSession(JoinArguments(arguments), pid, run64bit));
    // Read at once: the launcher has just made this process, so the pid is still its own.
    pid_t processSession = 0;
    session->startTicks_ = ReadProcessStart(pid, &processSession);
    // It leads its session unless the start could not give it one (a program that ended at once).
    if (processSession == pid) session->processSession_ = pid;
    LogOut(kAgentLog, "Launched %s as PID: %d w/ %s\n**********************************************\n",
           launchPath.c_str(), pid, session->arguments_.c_str());
    session->SetLaunchPath(launchPath);
    session->SetHasChild(hasChild);
    session->StartBringToFront();
    return session;
}

void GameSession::StartBringToFront() {
    // The thread layer names the thread for the kernel too, in the 15 characters it keeps.
    if (!Vexmoor::Thread::Create(BringToFrontEntry, this, &thread_, "BringToFront Thread", 0, 0))
        LogOut(kAgentErrorsLog, "GameSession: Could not start the BringToFront thread.\n");
}

intptr_t GameSession::BringToFrontEntry(void* session) {
    static_cast<GameSession*>(session)->BringToFront();
    return 0;
}

void GameSession::BringToFront() {
    const bool hasChild = hasChild_.load();
    LogOut(kAgentLog, "GameSession BringToFrontFunc: hasChild: %s, pid %d, childPid %d.\n",
           hasChild ? "true" : "false", int(pid_), int(childPid_.load()));
    pid_t target = 0;
    if (hasChild) {
        if (childPid_.load() == 0) CheckChildPid();
        for (int i = 0; i < kChildChecks && !stop_ && childPid_.load() == 0; ++i) {
            Vexmoor::Time::SleepMilliseconds(kRetryMilliseconds);
            CheckChildPid();
        }
        childSearchDone_ = true;
        if (stop_) {
            LogOut(kAgentLog, "GameSession: Stopped BringToFront thread.");
            return;
        }
        if (childPid_.load() == 0) {
            LogOut(kAgentErrorsLog, "GameSession: Could not find the child process id for %d\n", int(pid_));
            return;
        }
        target = childPid_.load();
    } else {
        target = childPid_.load() != 0 ? childPid_.load() : pid_;
    }
    for (int i = 0; i < kFrontTries; ++i) {
        if (stop_) {
            LogOut(kAgentLog, "GameSession: Stopped BringToFront thread.");
            return;
        }
        if (BringProcessToFront(target)) return;
        Vexmoor::Time::SleepMilliseconds(kRetryMilliseconds);
    }
    LogOut(kAgentErrorsLog,
           "GameSession: Could not set the process of the pid %d/child-pid %d to the foreground.\n",
           int(pid_), int(target));
}

bool GameSession::CheckChildPid() {
    if (!hasChild_.load() || childPid_.load() != 0) return true;
    pid_t child = 0;
    std::string path;
    if (!FindChildProcessOf(pid_, &child, &path) || child <= 0) return false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        childPath_ = path;
    }
    childStartTicks_ = ReadProcessStart(child);
    childPid_ = child;
    LogOut(kAgentLog, "CheckChildPid: found child pid: %d using path %s.\n", int(child), path.c_str());
    return true;
}

bool GameSession::ParseProcessStat(std::string_view text, char* state, uint64_t* startTicks,
                                   pid_t* processSession) {
    // The command name in parentheses may hold blanks and parentheses: fields count after the last ')'.
    const size_t close = text.rfind(')');
    if (close == std::string_view::npos) return false;
    size_t at = close + 1;
    bool exiting = false;
    for (int field = 3; field <= 22; ++field) {
        while (at < text.size() && text[at] == ' ') ++at;
        const size_t end = std::min(text.find_first_of(" \n", at), text.size());
        if (end == at) return false;
        const std::string_view value = text.substr(at, end - at);
        if (field == 3) {
            if (value.size() != 1) return false;
            *state = value[0];
        } else if (field == 6) {
            int64_t number = 0;
            for (const char c : value) {
                if (c < '0' || c > '9' || number > INT32_MAX / 10) return false;
                number = number * 10 + (c - '0');
            }
            if (processSession != nullptr) *processSession = pid_t(number);
        } else if (field == 9) {
            // A process the kernel is ending (PF_EXITING) has ended, though it is no zombie yet:
            // it lets go of its program before its parent can collect it.
            uint64_t flags = 0;
            for (const char c : value) {
                if (c < '0' || c > '9' || flags > (UINT64_MAX - 9) / 10) return false;
                flags = flags * 10 + uint64_t(c - '0');
            }
            if ((flags & kProcessExiting) != 0) exiting = true;
        } else if (field == 22) {
            uint64_t ticks = 0;
            for (const char c : value) {
                if (c < '0' || c > '9' || ticks > (UINT64_MAX - 9) / 10) return false;
                ticks = ticks * 10 + uint64_t(c - '0');
            }
            *startTicks = ticks;
        }
        at = end;
    }
    if (exiting) *state = 'X';
    return true;
}

uint64_t GameSession::ReadProcessStart(pid_t pid) {
    return ReadProcessStart(pid, nullptr);
}

uint64_t GameSession::ReadProcessStart(pid_t pid, pid_t* processSession) {
    if (pid <= 0) return 0;
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char buffer[1024];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    close(fd);
    if (n <= 0) return 0;
    char state = 0;
    uint64_t ticks = 0;
    if (!ParseProcessStat(std::string_view(buffer, size_t(n)), &state, &ticks, processSession)) return 0;
    // A zombie (or a dead entry) has ended: only its parent has not collected it yet.
    if (state == 'Z' || state == 'X' || state == 'x') return 0;
    // A start of 0 ticks cannot be told from "unknown"; such a process is long gone anyway.
    return ticks;
}

bool GameSession::IsSameProcess(pid_t pid, std::atomic<uint64_t>* start, const std::string& program) {
    const uint64_t now = ReadProcessStart(pid);
    if (now == 0) return false;
    uint64_t known = start->load();
    if (known == 0) {
        // Read back from agent.db: only a process that runs the game is taken for it.
        if (!ProcessRunsProgram(pid, program)) return false;
        start->compare_exchange_strong(known, now);
        known = start->load();
    }
    return known == now;
}

bool GameSession::IsRunning() {
    const std::string launchPath = GetLaunchPath();
    if (launchPath.empty()) return false;
    if (IsSameProcess(pid_, &startTicks_, launchPath)) return true;
    if (hasChild_.load()) {
        // The starter may have ended while its child is still looked for.
        if (!childSearchDone_.load()) return true;
        const pid_t child = childPid_.load();
        if (child > 0 && IsSameProcess(child, &childStartTicks_, GetChildPath())) return true;
    }
    return FollowHandOver();
}

std::string GameSession::ProductFolder() const {
    const std::string bundle =
        Vexmoor::Platform::Foundation::GetBundlePathForExecutable(RealPath(GetLaunchPath()));
    const size_t slash = bundle.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string() : bundle.substr(0, slash);
}

bool GameSession::FollowHandOver() {
    const pid_t processSession = processSession_.load();
    if (processSession <= 0) return false;
    std::lock_guard<std::mutex> guard(followLock_);
    const pid_t game = gamePid_.load();
    if (game > 0 && gameStartTicks_.load() != 0 && ReadProcessStart(game) == gameStartTicks_.load())
        return true;
    // The session's number stays taken while any process of it lives, so its processes are the
    // game's; those from the product's folder are the game itself, the earliest started first.
    const std::string folder = ProductFolder();
    if (folder.empty()) return false;
    pid_t found = 0;
    uint64_t foundStart = 0;
    for (const auto& [pid, start] : SessionProcesses(processSession)) {
        if (found != 0 && start >= foundStart) continue;
        if (!ProcessRunsFrom(pid, folder)) continue;
        found = pid;
        foundStart = start;
    }
    if (found == 0) {
        gamePid_ = 0;
        gameStartTicks_ = 0;
        return false;
    }
    gameStartTicks_ = foundStart;
    gamePid_ = found;
    if (found != game)
        LogOut(kAgentLog, "GameSession: the game of PID %d goes on as PID %d.\n", int(pid_), int(found));
    return true;
}

std::vector<std::pair<pid_t, uint64_t>> GameSession::SessionProcesses(pid_t processSession) {
    std::vector<std::pair<pid_t, uint64_t>> processes;
    if (processSession <= 0) return processes;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return processes;
    while (const dirent* entry = readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || pid <= 0 || pid > INT32_MAX) continue;
        pid_t member = 0;
        const uint64_t start = ReadProcessStart(pid_t(pid), &member);
        if (start != 0 && member == processSession) processes.emplace_back(pid_t(pid), start);
    }
    closedir(proc);
    return processes;
}

namespace {

// Whether the process's program, or a script its interpreter runs among its first arguments, is
// one the predicates accept (the program as its link names it, the script as its real path).
bool ProgramOrScriptMatches(pid_t pid, const std::function<bool(const std::string&)>& executableMatches,
                            const std::function<bool(const std::string&)>& scriptMatches) {
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    char target[PATH_MAX];
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n > 0) {
        std::string executable(target, size_t(n));
        constexpr std::string_view kDeleted = " (deleted)";
        if (executable.ends_with(kDeleted)) executable.resize(executable.size() - kDeleted.size());
        if (executableMatches(executable)) return true;
    }
    // An interpreter names the script it runs among its first arguments ("/bin/sh script").
    const std::string cmdline = "/proc/" + std::to_string(pid) + "/cmdline";
    const int fd = open(cmdline.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[8192];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    close(fd);
    if (got <= 0) return false;
    std::string_view rest(buffer, size_t(got));
    for (int i = 0; i < 4 && !rest.empty(); ++i) {
        const size_t end = std::min(rest.find('\0'), rest.size());
        const std::string argument(rest.substr(0, end));
        if (i > 0 && !argument.empty() && argument[0] == '/' && scriptMatches(RealPath(argument)))
            return true;
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    return false;
}

}  // namespace

bool GameSession::ProcessRunsFrom(pid_t pid, const std::string& folder) {
    if (pid <= 0 || folder.empty()) return false;
    const std::string root = RealPath(folder);
    const auto inside = [&root](const std::string& path) {
        return path.size() > root.size() && path[root.size()] == '/' &&
               strncasecmp(path.c_str(), root.c_str(), root.size()) == 0;
    };
    return ProgramOrScriptMatches(pid, inside, inside);
}

namespace {

// A process pinned by a descriptor, so that a signal through it reaches that process and no
// other; -1 where the kernel has none (the signal then goes by pid).
struct PinnedProcess {
    pid_t pid = 0;
    int fd = -1;
};

void SignalPinned(const PinnedProcess& process, int signal) {
    if (process.fd >= 0)
        syscall(SYS_pidfd_send_signal, process.fd, signal, nullptr, 0);
    else
        kill(process.pid, signal);
}

}  // namespace

void GameSession::Terminate() {
    const pid_t child = childPid_.load();
    const pid_t pid = GetPid();
    const pid_t processSession = processSession_.load();
    // The descriptors are opened before the game is checked: the processes checked are the ones
    // signalled.
    std::vector<PinnedProcess> pinned;
    const auto pin = [&pinned](pid_t target) {
        for (const PinnedProcess& known : pinned)
            if (known.pid == target) return;
        pinned.push_back({target, int(syscall(SYS_pidfd_open, target, 0))});
    };
    pin(pid_);
    if (child > 0) pin(child);
    for (const auto& member : SessionProcesses(processSession)) pin(member.first);
    const auto release = [&pinned] {
        for (const PinnedProcess& process : pinned)
            if (process.fd >= 0) close(process.fd);
    };
    if (!IsRunning()) {
        release();
        LogOut(kAgentLog, "GameSession: PID %d no longer runs the game; not killed.\n", int(pid));
        return;
    }
    // Without a session of its own (a session kept by an older Agent), the game is its one process.
    if (processSession <= 0) {
        const pid_t target = GetPid();
        for (const PinnedProcess& process : pinned)
            if (process.pid == target) SignalPinned(process, SIGKILL);
        release();
        return;
    }
    // Only processes still of the game's session: a pinned pid that ended and was given to
    // another process is not that process.
    std::vector<PinnedProcess> members;
    for (const PinnedProcess& process : pinned) {
        pid_t member = 0;
        if (ReadProcessStart(process.pid, &member) != 0 && member == processSession)
            members.push_back(process);
    }
    for (const PinnedProcess& process : members) SignalPinned(process, SIGTERM);
    const uint32_t begin = Vexmoor::Time::GetMilliseconds();
    while (!SessionProcesses(processSession).empty() &&
           Vexmoor::Time::GetMilliseconds() - begin < kTerminateGraceMilliseconds)
        Vexmoor::Time::SleepMilliseconds(20);
    // What is left, and what the game started meanwhile, ends for good.
    for (const auto& member : SessionProcesses(processSession)) pin(member.first);
    int killed = 0;
    for (const PinnedProcess& process : pinned) {
        pid_t member = 0;
        if (ReadProcessStart(process.pid, &member) != 0 && member == processSession) {
            SignalPinned(process, SIGKILL);
            ++killed;
        }
    }
    release();
    LogOut(kAgentLog,
           "GameSession: ended the game of PID %d (%d of its processes asked to end, %d killed).\n",
           int(pid_), int(members.size()), killed);
}

bool GameSession::ProcessRunsProgram(pid_t pid, const std::string& path) {
    if (pid <= 0 || path.empty()) return false;
    std::string given = RealPath(path);
    for (char& c : given)
        if (c == '\\') c = '/';
    const auto holds = [&given](const std::string& application) {
        const size_t length = application.size();
        return length > 0 && strncasecmp(application.c_str(), given.c_str(), length) == 0 &&
               (given.size() == length || given[length] == '/');
    };
    return ProgramOrScriptMatches(
        pid,
        [&](const std::string& executable) {
            return holds(Vexmoor::Platform::Foundation::GetBundlePathForExecutable(executable));
        },
        holds);
}

pid_t GameSession::GetPid() const {
    const pid_t child = childPid_.load();
    if (child != 0) return child;
    const pid_t game = gamePid_.load();
    return game != 0 ? game : pid_;
}

uint64_t GameSession::GetPidStartTicks() const {
    if (childPid_.load() != 0) return childStartTicks_.load();
    if (gamePid_.load() != 0) return gameStartTicks_.load();
    return startTicks_.load();
}

std::string GameSession::GetLaunchPath() const {
    std::lock_guard<std::mutex> guard(lock_);
    return launchPath_;
}

void GameSession::SetLaunchPath(const std::string& path) {
    std::lock_guard<std::mutex> guard(lock_);
    launchPath_ = path;
}

std::string GameSession::GetChildPath() const {
    std::lock_guard<std::mutex> guard(lock_);
    return childPath_;
}

void GameSession::SetOperation(Operation* operation) {
    std::lock_guard<std::mutex> guard(lock_);
    operation_ = operation;
}

bool GameSession::HasOperation() const {
    std::lock_guard<std::mutex> guard(lock_);
    return operation_.get() != nullptr;
}

}  // namespace Agent
