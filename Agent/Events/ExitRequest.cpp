#include "Agent/Events/ExitRequest.h"

#include <chrono>

namespace Agent {

void ExitRequest::SetRestart(const std::string& path, const std::string& arguments) {
    std::lock_guard<std::mutex> lock(mutex_);
    restartPath_ = path;
    restartArguments_ = arguments;
}

void ExitRequest::ClearRestartPath() {
    std::lock_guard<std::mutex> lock(mutex_);
    restartPath_.clear();
}

std::string ExitRequest::RestartPath() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return restartPath_;
}

std::string ExitRequest::RestartArguments() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return restartArguments_;
}

void ExitRequest::Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    shutdownRequested_.store(false);
    restartPath_.clear();
    restartArguments_.clear();
}

ExitRequest& GetExitRequest() {
    static ExitRequest request;
    return request;
}

namespace {

struct ExitCodeState {
    std::mutex mutex;
    std::condition_variable changed;
    int32_t code = kExitCodeRunning;
};

ExitCodeState& State() {
    static ExitCodeState state;
    return state;
}

}  // namespace

int32_t GetExitCode() {
    std::lock_guard<std::mutex> lock(State().mutex);
    return State().code;
}

void SetExitCode(int32_t code) {
    {
        std::lock_guard<std::mutex> lock(State().mutex);
        State().code = code;
    }
    State().changed.notify_all();
}

int32_t WaitForExitCode(uint32_t milliseconds) {
    std::unique_lock<std::mutex> lock(State().mutex);
    State().changed.wait_for(lock, std::chrono::milliseconds(milliseconds),
                             [] { return State().code != kExitCodeRunning; });
    return State().code;
}

}  // namespace Agent
