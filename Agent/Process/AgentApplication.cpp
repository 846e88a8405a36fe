// The program shell. A signal handler may do almost nothing safely, so the stop signals' handler
// only writes the signal number into a pipe; one thread reads the pipe and runs the shut-down
// work (logging, waiting for the loop) as ordinary code. The main thread only waits until the
// loop thread asks it to end the process.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "Agent/Admin/InstallerAdministration.h"
#include "Agent/Events/ExitRequest.h"
#include "Agent/Log/AgentLog.h"
#include "Agent/Process/AgentProcess.h"
#include "Agent/Updating/AgentInstallerSetup.h"
#include "System/Thread/Thread.h"

namespace Agent {

namespace {

struct Termination {
    std::mutex mutex;
    std::condition_variable requested;
    bool terminate = false;
};

Termination& GetTermination() {
    static Termination termination;
    return termination;
}

// Held while the signal thread runs the shut-down work, so that the process does not end
// before the work has written its last line.
std::mutex& SignalWorkMutex() {
    static std::mutex mutex;
    return mutex;
}

sigset_t StopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

int g_signalPipe[2] = {-1, -1};

// Ends the process when a stop has outlived its bound: work that does not let go, a last save on
// a stalled disk. agent.db is replaced only by complete files, so it holds the last save that
// finished.
[[noreturn]] void EndOverrunStop() {
    LogOut(kShutdownLog, "The stop did not end in time; the process ends now\n");
    std::fflush(stdout);
    _exit(kStopOverrunExitCode);
}

// The bound of every stop, not only a signal's: from the first request (a client's forced stop,
// the auto-close, a restart, a signal) the loop has kStopBoundMs to end.
struct StopBound {
    std::mutex mutex;
    std::condition_variable asked;
    bool requested = false;
};

StopBound& GetStopBound() {
    // Never destroyed: its thread may still wait on it while the process exits (a start that
    // failed asks for no stop), and destroying a condition waited on would hold the exit.
    static StopBound* bound = new StopBound;
    return *bound;
}

void OnStopRequested() {
    {
        std::lock_guard<std::mutex> lock(GetStopBound().mutex);
        GetStopBound().requested = true;
    }
    GetStopBound().asked.notify_all();
}

intptr_t StopBoundThread(void*) {
    {
        std::unique_lock<std::mutex> lock(GetStopBound().mutex);
        GetStopBound().asked.wait(lock, [] { return GetStopBound().requested; });
    }
    if (WaitForExitCode(kStopBoundMs) == kExitCodeRunning) EndOverrunStop();
    return 0;
}

void OnStopSignal(int signalNumber) {
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signalNumber);
    ssize_t written = write(g_signalPipe[1], &number, 1);
    (void)written;
    errno = saved;
}

bool InstallStopSignals() {
    if (pipe2(g_signalPipe, O_CLOEXEC) != 0) return false;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    action.sa_flags = SA_RESTART;
    sigfillset(&action.sa_mask);
    for (int number : {SIGHUP, SIGINT, SIGTERM})
        if (sigaction(number, &action, nullptr) != 0) return false;
    return true;
}

intptr_t SignalThread(void*) {
    // Signals reach the handler on threads that do not block them; this one runs the work.
    const sigset_t set = StopSignals();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    for (;;) {
        unsigned char number = 0;
        const ssize_t n = read(g_signalPipe[0], &number, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n != 1) break;
        std::lock_guard<std::mutex> lock(SignalWorkMutex());
        ShutdownHandler(number);
        if (GetExitCode() == kExitCodeRunning) EndOverrunStop();
    }
    return 0;
}

void RequestTermination() {
    {
        std::lock_guard<std::mutex> lock(GetTermination().mutex);
        GetTermination().terminate = true;
    }
    GetTermination().requested.notify_all();
}

intptr_t MainLoopThread(void*) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    if (sigaction(SIGPIPE, &ignore, nullptr) != 0)
        LogOut(kAgentErrorsLog, "Failed to set process to ignore SIGPIPE\n");
    SetExitCode(RunAgentMainLoop());
    RequestTermination();
    return 0;
}

// The termination path when the process is ended while the loop still runs.
void WillTerminate() {
    if (GetExitCode() != kExitCodeRunning) return;
    LogOut(kShutdownLog, "ForceShutdown called by applicationWillTerminate.\n");
    ForceShutdown();
    LogOut(kShutdownLog, "Exiting with code %d\n", GetExitCode());
}

}  // namespace

int RunAgentApplication() {
    // Threads started from here on block the stop signals, so that the handler interrupts no
    // system call of theirs; the signal thread takes them.
    const sigset_t set = StopSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // The installer reaches the administrator commands and the removable-disk check through these.
    Admin::InstallInstallerAdministration();
    // The real installer engine, with every product's rules, behind the install task.
    InstallAgentInstaller();
    if (!InstallStopSignals()) {
        LogOut(kAgentErrorsLog, "Failed to install the Agent's signal handlers.\n");
        return -1;
    }

    GetExitRequest().SetStopObserver(OnStopRequested);
    if (!Vexmoor::Thread::CreateDetached(StopBoundThread, nullptr, "Agent Stop Bound") ||
        !Vexmoor::Thread::CreateDetached(SignalThread, nullptr, "Agent Signal Thread") ||
        !Vexmoor::Thread::CreateDetached(MainLoopThread, nullptr, "Main Agent Loop")) {
        LogOut(kAgentErrorsLog, "Failed to start the Agent's threads.\n");
        return -1;
    }
    {
        std::unique_lock<std::mutex> lock(GetTermination().mutex);
        GetTermination().requested.wait(lock, [] { return GetTermination().terminate; });
    }
    std::lock_guard<std::mutex> lock(SignalWorkMutex());
    WillTerminate();
    std::fflush(stdout);
    return GetExitCode();
}

}  // namespace Agent
