// The process-wide request to stop (and maybe restart) the Agent, and the loop's exit code.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

namespace Agent {

class ExitRequest {
public:
    // Read by the main loop between polls; writers only ever set it. The first request tells the
    // stop observer, when one is set.
    void RequestShutdown() {
        if (!shutdownRequested_.exchange(true))
            if (void (*observer)() = stopObserver_.load()) observer();
    }
    // Called once, on the thread that first asks for the stop (the program's stop bound).
    void SetStopObserver(void (*observer)()) { stopObserver_.store(observer); }
    bool ShutdownRequested() const { return shutdownRequested_.load(); }

    // What to start once the Agent has shut down; an empty path means no restart.
    void SetRestart(const std::string& path, const std::string& arguments);
    void ClearRestartPath();
    std::string RestartPath() const;
    std::string RestartArguments() const;

    // Tests only: back to the state at start.
    void Reset();

private:
    std::atomic<bool> shutdownRequested_{false};
    std::atomic<void (*)()> stopObserver_{nullptr};
    mutable std::mutex mutex_;
    std::string restartPath_;
    std::string restartArguments_;
};

ExitRequest& GetExitRequest();

// The loop's result: kExitCodeRunning until it ends, then 0 (normal stop) or -1 (start failed).
inline constexpr int32_t kExitCodeRunning = 65535;
int32_t GetExitCode();
void SetExitCode(int32_t code);
// Waits until the exit code is no longer kExitCodeRunning, at most the given time; the code.
int32_t WaitForExitCode(uint32_t milliseconds);

}  // namespace Agent
