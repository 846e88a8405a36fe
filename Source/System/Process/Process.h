// Child processes: started elevated, directly or as applications, watched by a named monitor
// thread; the arguments property list; administrator checks; running-application searches.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

namespace Vexmoor::Thread {
struct ThreadRecord;
}

namespace Vexmoor::Process {

// Elevation modes.
inline constexpr int32_t kElevateWhenRoot = 0;  // elevate only when the caller already runs as root
inline constexpr int32_t kNeverElevate = 1;
inline constexpr int32_t kElevate = 2;

// Launch flags.
inline constexpr uint32_t kLaunchDirect = 1;  // start as a plain child, not as an application
// The program leads a session and process group of its own (its pid names both), so that it and
// whatever it starts can be told apart from the caller's processes and ended together, and a
// signal to the caller's group (Ctrl-C in its terminal) does not reach it.
inline constexpr uint32_t kLaunchNewSession = 2;
// The program path is run exactly as given, never resolved: a /proc link that holds a running
// program's image must not turn back into a path whose file may have been replaced since.
inline constexpr uint32_t kLaunchExactPath = 4;

// Error codes left in ProcessInfo::error.
inline constexpr int32_t kErrorNone = 0;
inline constexpr int32_t kErrorNotFound = 1;
inline constexpr int32_t kErrorBadArguments = 2;
inline constexpr int32_t kErrorStartFailed = 3;
inline constexpr int32_t kErrorElevationDeclined = 5;
inline constexpr int32_t kErrorTimedOut = 6;
inline constexpr int32_t kErrorStopped = 7;

// An elevated start takes fewer arguments than this.
inline constexpr size_t kMaxElevatedArguments = 50;

using EndCallback = void (*)(void* parameter);

struct LaunchArgs {
    // Each element may hold several arguments separated by newlines (see SplitArguments).
    std::vector<std::string> arguments;
    const char* workingFolder = nullptr;  // direct starts only
    int32_t elevationMode = kElevateWhenRoot;
    bool wait = false;              // return only once the process has ended
    bool existingInstance = false;  // an application start may reuse a running instance
    int64_t timeout = 0;            // monitor time-out in nanoseconds; 0 = none
    EndCallback endCallback = nullptr;
    void* callbackParameter = nullptr;
    uint32_t launchFlags = 0;
    // Not elevated starts of a root caller run as this user and group (with the user's groups)
    // instead of as root; the caller's own identity when left at -1.
    uid_t user = uid_t(-1);
    gid_t group = gid_t(-1);
};

struct ProcessInfo {
    std::atomic<int32_t> state{-1};  // 2 while starting, 1 started, 0 ended
    std::atomic<int32_t> error{-1};
    std::atomic<int32_t> processId{-1};
    std::atomic<int32_t> exitStatus{-1};  // direct starts: the exit code, or the signal that ended it
    std::atomic<bool> stop{false};
    Thread::ThreadRecord* monitor = nullptr;
};

// Starts the program (an application bundle folder or an executable). False with info->error set on
// failure. Call StopMonitor(info) before discarding the info.
bool Launch(const char* programPath, const LaunchArgs& args, ProcessInfo* info);
// Application starts with the given arguments (one argument each), then StopMonitor.
bool LaunchWithArguments(const char* programPath, int count, const char* const* arguments,
                         EndCallback callback, void* callbackParameter, bool existingInstance,
                         pid_t* outProcessId, bool wait);
// The same with the arguments as one newline-separated text.
bool LaunchWithArgumentText(const char* programPath, const char* argumentText, EndCallback callback,
                            void* callbackParameter, bool existingInstance, pid_t* outProcessId, bool wait);
bool LaunchWithoutArguments(const char* programPath, EndCallback callback, void* callbackParameter,
                            bool existingInstance, pid_t* outProcessId);
// Starts the program with no arguments and elevation mode 0, the callback and its user data given
// to the process monitor; with wait, returns once the program has ended. The launch's result.
bool LaunchWithCallback(const char* programPath, EndCallback callback, void* userData, bool wait,
                        pid_t* outProcessId);
// Sets stop, then joins and releases the monitor thread when there is one.
void StopMonitor(ProcessInfo* info);

// Cuts every element at newlines; every non-empty piece is one argument, in order.
std::vector<std::string> SplitArguments(const std::vector<std::string>& list);

// Whether the process runs with administrator rights (root here).
bool IsAdmin();
bool NeedsElevation();
bool CanElevate();

// By name: the name matches the start of the last component of a running application's path,
// ignoring case. By path: a running application's path is a prefix of the given path, ignoring
// case, ending at its end or at a '/'.
bool IsApplicationRunning(const char* pathOrName, bool byName);
// The running applications as one walk of the process list saw them, for a caller that asks about
// many paths at once: one walk in all rather than one for every path.
class RunningApplications {
public:
    static RunningApplications Look();
    // What IsApplicationRunning(path, false) answered when the look was taken.
    bool Contains(const char* path) const;

private:
    std::unordered_set<std::string> applications_;  // in lower case
};
using ProcessCallback = void (*)(pid_t processId, const char* applicationPath, void* parameter);
// Calls back for each running application whose path's last component is the name (letter case
// aside).
bool ForEachProcessNamed(const char* name, ProcessCallback callback, void* parameter);
// Whether the process runs under this process's folder root: always when none is set here (so a
// user's programs all see each other); else when the VEXMOOR_FOLDER_ROOT it was started with
// names the same root.
bool SharesFolderRoot(pid_t processId);

// Starts program(path, argument) as a plain child; false when it could not be started at all.
bool Spawn(const char* programPath, const char* argument);

pid_t GetCurrentProcessId();

// The arguments a launcher left for this process in its arguments property list; empty when none.
std::string ReadLauncherArguments();
// The arguments property list a process writes: "<folder>/com.vexmoor.core.arguments-%08X%08X.plist".
std::string GetArgumentsFilePath(pid_t writer);

// Text of the last start failure on this thread (for example, why elevation is unavailable).
const char* GetLastLaunchFailure();

}  // namespace Vexmoor::Process

namespace Vexmoor {

// The command line of the current process: the system's arguments without "-psn_" ones, plus the
// launcher's arguments from the arguments property list when applications cannot get them directly.
class CommandLine {
public:
    CommandLine();
    CommandLine(int argc, const char* const* argv);
    CommandLine(const CommandLine&) = delete;
    CommandLine& operator=(const CommandLine&) = delete;

    int Count() const { return static_cast<int>(offsets_.size()); }
    char** Arguments() { return pointers_.data(); }  // null-terminated
    const char* operator[](int i) const { return storage_.data() + offsets_[static_cast<size_t>(i)]; }

private:
    void Append(const std::string& argument);
    void Finish();

    std::vector<char> storage_;
    std::vector<size_t> offsets_;
    std::vector<char*> pointers_;
};

}  // namespace Vexmoor
