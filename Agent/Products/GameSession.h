// One started game program. The record holds the operation of kind 4 that keeps conflicting work
// off the product while the game runs, and, for a product started through a version switcher,
// finds the game the starter runs as its child. A thread of its own raises the game's window.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Agent/Products/Operation.h"
#include "System/Jobs/Job.h"
#include "System/Lock/RefCounted.h"

namespace Agent {

class GameSession : public Vexmoor::Lock::RefCounted {
public:
    // The child search: one check, then up to this many more, this far apart.
    static constexpr int kChildChecks = 40;
    static constexpr uint32_t kRetryMilliseconds = 250;
    static constexpr int kFrontTries = 40;

    // Starts the program as the Agent's own user (never elevated); a new session with its
    // bring-to-front thread running, or null (logged) when the program could not be started.
    static Vexmoor::Jobs::RefPtr<GameSession> Launch(const std::string& launchPath,
                                                     const std::vector<std::string>& arguments, bool hasChild,
                                                     bool run64bit);
    // A session rebuilt from agent.db: no launch path until the product sets it, no thread.
    GameSession(std::string argumentText, pid_t pid, bool run64bit);
    // Stops and joins the thread, then releases the operation.
    ~GameSession() override;
    GameSession(const GameSession&) = delete;
    GameSession& operator=(const GameSession&) = delete;

    // The program, or while the switcher's child is still looked for, is taken to run.
    bool IsRunning();
    // SIGKILL to GetPid while running, and only when that process still runs the session's
    // program (or its found child): a pid kept from an earlier run may have been reused.
    void Terminate();
    // The child's pid when known, else the started program's.
    pid_t GetPid() const;
    bool IsRun64Bit() const { return run64bit_; }
    std::string GetLaunchPath() const;
    void SetLaunchPath(const std::string& path);
    // The arguments joined with "\n", double quotes removed.
    const std::string& GetArguments() const { return arguments_; }
    void SetHasChild(bool hasChild) { hasChild_ = hasChild; }
    void SetOperation(Operation* operation);
    bool HasOperation() const;
    bool IsChildSearchDone() const { return childSearchDone_.load(); }

    // The argument text kept for a list of arguments.
    static std::string JoinArguments(const std::vector<std::string>& arguments);
    // Whether process `pid` runs the program of the bundle or executable at `path` (or one inside
    // it), read from /proc/<pid>/exe; letter case is ignored.
    static bool ProcessRunsProgram(pid_t pid, const std::string& path);

private:
    void StartBringToFront();
    void BringToFront();
    bool CheckChildPid();
    std::string GetChildPath() const;

    const pid_t pid_;
    const std::string arguments_;
    const bool run64bit_;
    std::atomic<bool> hasChild_{false};
    std::atomic<pid_t> childPid_{0};
    std::atomic<bool> childSearchDone_{false};
    std::atomic<bool> stop_{false};
    mutable std::mutex lock_;  // the texts and the operation
    std::string launchPath_;
    std::string childPath_;
    Vexmoor::Jobs::RefPtr<Operation> operation_;
    std::thread thread_;
};

using GameSessionRef = Vexmoor::Jobs::RefPtr<GameSession>;

}  // namespace Agent
