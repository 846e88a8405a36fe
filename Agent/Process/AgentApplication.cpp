// The program shell. A signal handler may do almost nothing safely, so the stop signals are
// blocked in every thread and taken by one thread with sigwait, which then runs the shut-down
// work (logging, waiting for the loop) as ordinary code. The main thread only waits until the
// loop thread asks it to end the process.
#include <pthread.h>
#include <signal.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "Agent/Log/AgentLog.h"
#include "Agent/Process/AgentProcess.h"
#include "Agent/Process/ExitRequest.h"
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

intptr_t SignalThread(void*) {
    const sigset_t set = StopSignals();
    for (;;) {
        int signalNumber = 0;
        if (sigwait(&set, &signalNumber) != 0) continue;
        std::lock_guard<std::mutex> lock(SignalWorkMutex());
        ShutdownHandler(signalNumber);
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
    // Every thread started from here on inherits the blocked stop signals.
    const sigset_t set = StopSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);

    if (!Vexmoor::Thread::CreateDetached(SignalThread, nullptr, "Agent Signal Thread") ||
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
