// For tests of the tasks that run the installer engine: a second run that queues for the engine
// behind the run in progress and, the moment that run lets go, takes the engine and resets its
// record, as the next install would. A task that still reads the record after letting go then
// reads the next run's empty one.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "Agent/AgentInstaller/Source/Base/InstallerMessages.h"
#include "Agent/AgentInstaller/Source/Engine/RunInstaller.h"

namespace Agent::EngineTesting {

class NextEngineRun {
public:
    NextEngineRun() {
        InstallerEngineTicket::SetWaitHookForTesting([this](InstallerEngineTicket*) {
            std::lock_guard<std::mutex> lock(lock_);
            waiting_ = true;
            changed_.notify_all();
        });
    }
    ~NextEngineRun() {
        {
            std::lock_guard<std::mutex> lock(lock_);
            done_ = true;
            changed_.notify_all();
        }
        if (thread_.joinable()) thread_.join();
        InstallerEngineTicket::SetWaitHookForTesting(nullptr);
    }
    NextEngineRun(const NextEngineRun&) = delete;
    NextEngineRun& operator=(const NextEngineRun&) = delete;

    // Called from inside the first run (its engine script): starts the second run and returns
    // once it waits for the engine.
    bool QueueBehind() {
        thread_ = std::thread([this] {
            InstallerEngineTicket ticket;
            if (!ticket.Acquire()) return;
            GetInstallerMessages().Reset();
            std::unique_lock<std::mutex> lock(lock_);
            holds_ = true;
            changed_.notify_all();
            changed_.wait(lock, [this] { return done_; });
        });
        std::unique_lock<std::mutex> lock(lock_);
        return changed_.wait_for(lock, kBound, [this] { return waiting_; });
    }
    // Waits until the second run has the engine and has reset its record.
    bool WaitUntilItHolds() {
        std::unique_lock<std::mutex> lock(lock_);
        return changed_.wait_for(lock, kBound, [this] { return holds_; });
    }

private:
    static constexpr std::chrono::seconds kBound{120};
    std::mutex lock_;
    std::condition_variable changed_;
    std::thread thread_;
    bool waiting_ = false;
    bool holds_ = false;
    bool done_ = false;
};

}  // namespace Agent::EngineTesting
