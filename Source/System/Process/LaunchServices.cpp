#include "System/Process/LaunchServices.h"

#include <sys/wait.h>

#include <atomic>
#include <cerrno>

#include "System/Process/ProcessInternal.h"
#include "System/Thread/Thread.h"

namespace Vexmoor::Process::LaunchServices {
namespace {

std::atomic<bool> canPassArguments{true};

// Plays the part of the application-terminated notification: waits for the child, then sets the
// event; holds the event so that it outlives a monitor that stopped watching.
struct LaunchWatch {
    pid_t pid;
    std::shared_ptr<Thread::Event> ended;
};

intptr_t WatchEntry(void* parameter) {
    LaunchWatch* watch = static_cast<LaunchWatch*>(parameter);
    int status = 0;
    while (waitpid(watch->pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (watch->ended) watch->ended->Set();
    delete watch;
    return 0;
}

}  // namespace

bool CanPassArguments() {
    return canPassArguments.load();
}
void SetCanPassArguments(bool available) {
    canPassArguments = available;
}

bool OpenApplication(const std::string& executable, const std::vector<std::string>& arguments,
                     std::shared_ptr<Thread::Event> ended, pid_t* outPid,
                     const Detail::ChildIdentity* identity) {
    pid_t pid = -1;
    if (!Detail::SpawnChild(executable, arguments, nullptr, -1, -1, &pid,
                            identity != nullptr ? *identity : Detail::ChildIdentity{}))
        return false;
    auto* watch = new LaunchWatch{pid, std::move(ended)};
    if (!Thread::CreateDetached(WatchEntry, watch, "Launch Watch")) {
        delete watch;
        Detail::ReapInBackground(pid);
    }
    if (outPid) *outPid = pid;
    return true;
}

}  // namespace Vexmoor::Process::LaunchServices
