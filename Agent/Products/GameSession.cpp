#include "Agent/Products/GameSession.h"

#include <pthread.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "Agent/Log/AgentLog.h"
#include "Agent/System/SystemHelpers.h"
#include "Platform/Foundation/Bundle.h"
#include "System/File/File.h"
#include "System/Process/Process.h"
#include "System/Time/Clock.h"

namespace Agent {

namespace {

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

GameSession::~GameSession() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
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
    LogOut(kAgentLog, "Launched %s as PID: %d w/ %s\n**********************************************\n",
           launchPath.c_str(), pid, session->arguments_.c_str());
    session->SetLaunchPath(launchPath);
    session->SetHasChild(hasChild);
    session->StartBringToFront();
    return session;
}

void GameSession::StartBringToFront() {
    thread_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "BringToFront");
        BringToFront();
    });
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
    childPid_ = child;
    LogOut(kAgentLog, "CheckChildPid: found child pid: %d using path %s.\n", int(child), path.c_str());
    return true;
}

bool GameSession::IsRunning() {
    const std::string launchPath = GetLaunchPath();
    if (launchPath.empty()) return false;
    if (Vexmoor::Process::IsApplicationRunning(launchPath.c_str(), false)) return true;
    if (!hasChild_.load()) return false;
    // The starter may have ended while its child is still looked for.
    if (!childSearchDone_.load()) return true;
    const std::string childPath = GetChildPath();
    return !childPath.empty() && Vexmoor::Process::IsApplicationRunning(childPath.c_str(), false);
}

void GameSession::Terminate() {
    if (!IsRunning()) return;
    const pid_t pid = GetPid();
    const pid_t child = childPid_.load();
    const std::string program = child != 0 && pid == child ? GetChildPath() : GetLaunchPath();
    if (!ProcessRunsProgram(pid, program)) {
        LogOut(kAgentLog, "GameSession: PID %d no longer runs %s; not killed.\n", int(pid), program.c_str());
        return;
    }
    KillProcess(pid);
}

bool GameSession::ProcessRunsProgram(pid_t pid, const std::string& path) {
    if (pid <= 0 || path.empty()) return false;
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    char target[PATH_MAX];
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) return false;
    std::string executable(target, size_t(n));
    constexpr std::string_view kDeleted = " (deleted)";
    if (executable.ends_with(kDeleted)) executable.resize(executable.size() - kDeleted.size());
    const std::string application = Vexmoor::Platform::Foundation::GetBundlePathForExecutable(executable);
    std::string given = RealPath(path);
    for (char& c : given)
        if (c == '\\') c = '/';
    const size_t length = application.size();
    return strncasecmp(application.c_str(), given.c_str(), length) == 0 &&
           (given.size() == length || given[length] == '/');
}

pid_t GameSession::GetPid() const {
    const pid_t child = childPid_.load();
    return child != 0 ? child : pid_;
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
