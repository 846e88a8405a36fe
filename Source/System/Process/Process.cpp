// Launch: the three ways to start a program, and the monitor thread that watches it.
#include "System/Process/Process.h"

#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>

#include "Platform/Foundation/Bundle.h"
#include "System/Process/Elevation.h"
#include "System/Process/LaunchServices.h"
#include "System/Process/ProcessInternal.h"
#include "System/Thread/Thread.h"
#include "System/Time/Time.h"

namespace Vexmoor::Process {
namespace {

constexpr size_t kPathLimit = 1023;
constexpr int kPollMilliseconds = 100;

struct MonitorContext {
    FILE* output = nullptr;  // the elevated child's standard output, read while waiting
    pid_t outputPid = -1;    // the elevated child, reaped once its output closes
    pid_t task = -1;         // a direct child
    std::shared_ptr<Thread::Event> event;
    void* parameter = nullptr;
    bool wait = false;
    int64_t timeout = 0;
    EndCallback callback = nullptr;
    ProcessInfo* info = nullptr;

    ~MonitorContext() {
        if (output) fclose(output);
        if (outputPid > 0) Detail::ReapInBackground(outputPid);
        if (task > 0) Detail::ReapInBackground(task);
    }
};

// True while the elevated child's output stays open; one read of at most 1024 bytes per look.
bool OutputOpen(FILE* output) {
    pollfd p{fileno(output), POLLIN, 0};
    const int r = poll(&p, 1, kPollMilliseconds);
    if (r <= 0) return true;
    char line[1024];
    const ssize_t n = read(fileno(output), line, sizeof line);
    return n > 0 || (n < 0 && errno == EINTR);
}

intptr_t Monitor(void* parameter) {
    std::unique_ptr<MonitorContext> context(static_cast<MonitorContext*>(parameter));
    ProcessInfo* info = context->info;
    if (!info) return 0;
    const Time::Timestamp start = Time::Now();
    for (;;) {
        if (info->stop) {
            info->error = kErrorStopped;
            break;
        }
        if (context->timeout > 0 && Time::Now() - start >= context->timeout) {
            info->error = kErrorTimedOut;
            break;
        }
        bool running = false;
        int status = 0;
        if (context->output && context->wait) running = OutputOpen(context->output);
        if (context->event) running = context->event->WaitTimeout(kPollMilliseconds) == nullptr;
        if (context->task > 0) running = !Detail::WaitForChild(context->task, kPollMilliseconds, &status);
        if (running) continue;

        if (context->task > 0) {
            context->task = -1;  // reaped
            if (status != -1) {
                info->exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status);
            }
        }
        info->state = 0;
        if (context->callback) context->callback(context->parameter);
        return 1;
    }
    return 0;
}

void StartMonitor(MonitorContext* context, ProcessInfo* info) {
    if (!info) {
        delete context;
        return;
    }
    context->info = info;
    char name[64];
    snprintf(name, sizeof name, "Process Monitor Thread (PID: %d)", info->processId.load());
    const bool wait = context->wait;
    if (!Thread::Create(Monitor, context, &info->monitor, name, 0, 0)) {
        delete context;
        return;
    }
    if (wait && Thread::IsRunning(info->monitor)) Thread::Join(info->monitor);
}

MonitorContext* NewContext(const LaunchArgs& args) {
    auto* context = new MonitorContext;
    context->parameter = args.callbackParameter;
    context->wait = args.wait;
    context->timeout = args.timeout;
    context->callback = args.endCallback;
    return context;
}

void Fail(ProcessInfo* info, int32_t error) {
    if (info) info->error = error;
}

bool LaunchElevated(const std::string& executable, const LaunchArgs& args, ProcessInfo* info) {
    std::string reason;
    switch (Elevation::Authorize(&reason)) {
        case Elevation::AuthResult::Granted:
            break;
        case Elevation::AuthResult::Cancelled:
        case Elevation::AuthResult::Denied:
            Detail::SetLastFailure("elevation declined");
            Fail(info, kErrorElevationDeclined);
            return false;
        case Elevation::AuthResult::Failed:
            Detail::SetLastFailure(reason);
            Fail(info, kErrorStartFailed);
            return false;
    }
    const std::vector<std::string> argv = SplitArguments(args.arguments);
    if (argv.size() >= kMaxElevatedArguments) {
        Detail::SetLastFailure("too many arguments for an elevated start");
        Fail(info, kErrorBadArguments);
        return false;
    }
    // The output is only worth a pipe when someone reads it: an unread pipe would stall the child.
    FILE* output = nullptr;
    pid_t pid = -1;
    if (!Elevation::ExecuteWithPrivileges(executable, argv, args.wait ? &output : nullptr, &pid, &reason)) {
        Detail::SetLastFailure(reason);
        Fail(info, kErrorStartFailed);
        return false;
    }
    if (info) info->state = 1;
    MonitorContext* context = NewContext(args);
    context->output = output;
    context->outputPid = pid;
    StartMonitor(context, info);
    return true;
}

Detail::ChildIdentity IdentityOf(const LaunchArgs& args) {
    Detail::ChildIdentity identity;
    identity.user = args.user;
    identity.group = args.group;
    identity.newSession = (args.launchFlags & kLaunchNewSession) != 0;
    return identity;
}

bool LaunchTask(const std::string& executable, const LaunchArgs& args, ProcessInfo* info) {
    pid_t pid = -1;
    if (!Detail::SpawnChild(executable, SplitArguments(args.arguments), args.workingFolder, -1, -1, &pid,
                            IdentityOf(args)) ||
        pid <= 0) {
        Detail::SetLastFailure(std::string("cannot start ") + executable + ": " + strerror(errno));
        Fail(info, kErrorStartFailed);
        return false;
    }
    MonitorContext* context = NewContext(args);
    context->task = pid;
    if (info) {
        info->processId = pid;
        info->state = 1;
    }
    StartMonitor(context, info);
    return true;
}

bool LaunchApplication(const std::string& applicationPath, const std::string& executable,
                       const LaunchArgs& args, ProcessInfo* info) {
    auto ended = std::make_shared<Thread::Event>();
    if (!ended->IsValid()) return false;
    std::vector<std::string> argv;
    if (LaunchServices::CanPassArguments()) {
        argv = args.arguments;  // each element is one argument, newlines and all
    } else if (args.arguments.empty()) {
        Detail::RemoveArguments(applicationPath);
    } else {
        std::string text;
        for (size_t i = 0; i < args.arguments.size(); ++i) {
            if (i > 0) text += '\n';
            text += args.arguments[i];
        }
        Detail::StoreArguments(applicationPath, text);
    }
    pid_t pid = -1;
    const Detail::ChildIdentity identity = IdentityOf(args);
    if (!LaunchServices::OpenApplication(executable, argv, ended, &pid, &identity)) {
        Detail::SetLastFailure(std::string("cannot open ") + applicationPath + ": " + strerror(errno));
        return false;
    }
    MonitorContext* context = NewContext(args);
    context->event = std::move(ended);
    if (info) {
        if (LaunchServices::CanPassArguments()) info->processId = pid;
        info->state = 1;
    }
    StartMonitor(context, info);
    return true;
}

bool LaunchWrapper(const char* programPath, std::vector<std::string> arguments, EndCallback callback,
                   void* callbackParameter, bool existingInstance, pid_t* outProcessId, bool wait) {
    LaunchArgs args;
    args.arguments = std::move(arguments);
    args.endCallback = callback;
    args.callbackParameter = callbackParameter;
    args.existingInstance = existingInstance;
    args.wait = wait;
    ProcessInfo info;
    const bool ok = Launch(programPath, args, &info);
    if (outProcessId) *outProcessId = info.processId;
    StopMonitor(&info);
    return ok;
}

}  // namespace

std::vector<std::string> SplitArguments(const std::vector<std::string>& list) {
    std::vector<std::string> out;
    for (const std::string& element : list) {
        size_t start = 0;
        while (start <= element.size()) {
            size_t end = element.find('\n', start);
            if (end == std::string::npos) end = element.size();
            if (end > start) out.push_back(element.substr(start, end - start));
            start = end + 1;
        }
    }
    return out;
}

bool Launch(const char* programPath, const LaunchArgs& args, ProcessInfo* info) {
    if (info) {
        info->error = kErrorNone;
        info->state = 2;
    }
    Detail::SetLastFailure("");
    if (!programPath) {
        Fail(info, kErrorNotFound);
        return false;
    }
    std::string path(programPath, strnlen(programPath, kPathLimit));
    for (char& c : path) {
        if (c == '\\') c = '/';
    }

    std::string executable;
    struct stat st;
    if (args.launchFlags & kLaunchExactPath) {
        if (!path.empty() && path[0] == '/' && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            executable = path;
    } else if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        executable = Platform::Foundation::GetBundleExecutablePath(path);
    } else if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        executable = path;
    }
    char absolute[PATH_MAX];
    if (!executable.empty() && !(args.launchFlags & kLaunchExactPath) &&
        realpath(executable.c_str(), absolute))
        executable = absolute;  // pkexec wants it
    if (executable.empty()) {
        Detail::SetLastFailure("program not found: " + path);
        Fail(info, kErrorNotFound);
        return false;
    }

    const bool elevate =
        args.elevationMode == kElevate || (args.elevationMode == kElevateWhenRoot && geteuid() == 0);
    if (elevate) return LaunchElevated(executable, args, info);
    if (args.launchFlags & kLaunchDirect) return LaunchTask(executable, args, info);

    // The application's path: the bundle folder, or the executable's absolute path.
    char resolved[PATH_MAX];
    const std::string application = !(args.launchFlags & kLaunchExactPath) && realpath(path.c_str(), resolved)
                                        ? std::string(resolved)
                                        : path;
    return LaunchApplication(application, executable, args, info);
}

bool LaunchWithArguments(const char* programPath, int count, const char* const* arguments,
                         EndCallback callback, void* callbackParameter, bool existingInstance,
                         pid_t* outProcessId, bool wait) {
    std::vector<std::string> list;
    for (int i = 0; i < count && arguments; ++i) list.emplace_back(arguments[i] ? arguments[i] : "");
    return LaunchWrapper(programPath, std::move(list), callback, callbackParameter, existingInstance,
                         outProcessId, wait);
}

bool LaunchWithArgumentText(const char* programPath, const char* argumentText, EndCallback callback,
                            void* callbackParameter, bool existingInstance, pid_t* outProcessId, bool wait) {
    std::vector<std::string> list = SplitArguments({argumentText ? argumentText : ""});
    return LaunchWrapper(programPath, std::move(list), callback, callbackParameter, existingInstance,
                         outProcessId, wait);
}

bool LaunchWithoutArguments(const char* programPath, EndCallback callback, void* callbackParameter,
                            bool existingInstance, pid_t* outProcessId) {
    return LaunchWrapper(programPath, {}, callback, callbackParameter, existingInstance, outProcessId, false);
}

bool LaunchWithCallback(const char* programPath, EndCallback callback, void* userData, bool wait,
                        pid_t* outProcessId) {
    return LaunchWrapper(programPath, {}, callback, userData, false, outProcessId, wait);
}

void StopMonitor(ProcessInfo* info) {
    if (!info) return;
    info->stop = true;
    if (info->monitor) {
        Thread::Join(info->monitor);
        Thread::ReleaseThread(info->monitor);
        info->monitor = nullptr;
    }
}

bool IsAdmin() {
    // The process's own credentials stand for the authorization it would ask with.
    uid_t real = 0, effective = 0, saved = 0;
    if (getresuid(&real, &effective, &saved) != 0) {
        syslog(LOG_NOTICE, "Error Creating Initial Authorization: %d", errno);
        return false;
    }
    // Administrator rights without asking anybody: only root has them here.
    if (effective == 0) {
        syslog(LOG_NOTICE, "Current process is running as Admin: %d", 0);
        return true;
    }
    syslog(LOG_NOTICE, "Current process is NOT running as Admin: %d", EPERM);
    return false;
}

bool NeedsElevation() {
    return !IsAdmin();
}

bool CanElevate() {
    return true;
}

}  // namespace Vexmoor::Process
