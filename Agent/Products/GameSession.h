// One started game program. The record holds the operation of kind 4 that keeps conflicting work
// off the product while the game runs, and, for a product started through a version switcher,
// finds the game the starter runs as its child. A thread of its own raises the game's window.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Agent/Products/Operation.h"
#include "System/Jobs/Job.h"
#include "System/Lock/RefCounted.h"
#include "System/Thread/Thread.h"

namespace Agent {

class GameSession : public Vexmoor::Lock::RefCounted {
public:
    // The child search: one check, then up to this many more, this far apart.
    static constexpr int kChildChecks = 40;
    static constexpr uint32_t kRetryMilliseconds = 250;
    static constexpr int kFrontTries = 40;
    // How long the processes of an ended session have, after SIGTERM, before SIGKILL.
    static constexpr uint32_t kTerminateGraceMilliseconds = 2000;

    // Starts the program as the Agent's own user (never elevated); a new session with its
    // bring-to-front thread running, or null (logged) when the program could not be started.
    static Vexmoor::Jobs::RefPtr<GameSession> Launch(const std::string& launchPath,
                                                     const std::vector<std::string>& arguments, bool hasChild,
                                                     bool run64bit);
    // A session rebuilt from agent.db: no launch path until the product sets it, no thread.
    GameSession(std::string argumentText, pid_t pid, bool run64bit);
    // What agent.db kept of a rebuilt session: the start time of its pid (0 when not kept) and the
    // session of processes the game runs in (0 when not kept).
    void SetRestoredIdentity(uint64_t startTicks, pid_t processSession);
    // Stops and joins the thread, then releases the operation.
    ~GameSession() override;
    GameSession(const GameSession&) = delete;
    GameSession& operator=(const GameSession&) = delete;

    // The process started (or the switcher's found child) still runs, or the child is still
    // looked for, or the game it handed over to runs: the game is started in a session of its own,
    // and once the started process has ended, a process of that session from the product's folder
    // is the game (a starter that starts the game and ends). A process is known by its pid
    // together with its start time, so a pid the kernel gave to another process since is never
    // taken for the game; a program run by an interpreter counts like any other.
    bool IsRunning();
    // Ends the game while it runs (IsRunning's test): every process of its session gets SIGTERM,
    // and those left after kTerminateGraceMilliseconds get SIGKILL. Signals go through process
    // descriptors where the kernel has them, so that none reaches a process that took a pid since.
    void Terminate();
    // The child's pid when known, else the pid of the game handed over to, else the started
    // program's.
    pid_t GetPid() const;
    // The start time of GetPid's process (0 while unknown) and the session the game runs in (0
    // when it runs in none of its own), as agent.db keeps them.
    uint64_t GetPidStartTicks() const;
    pid_t GetProcessSession() const { return processSession_.load(); }
    // Who the session is: the started process and its start time (0 while unknown, for a session
    // read from agent.db that has not been seen running). Numbers are reused and addresses may be;
    // this names one session only.
    struct Identity {
        pid_t pid = 0;
        uint64_t startTicks = 0;
        bool operator==(const Identity&) const = default;
    };
    Identity GetIdentity() const { return {pid_, startTicks_.load()}; }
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
    // it), read from /proc/<pid>/exe, or runs it through an interpreter (the path is one of the
    // first arguments of /proc/<pid>/cmdline); letter case is ignored.
    static bool ProcessRunsProgram(pid_t pid, const std::string& path);

    // What a process's /proc/<pid>/stat text says: its state letter, its start time in clock
    // ticks after boot (field 22) and, when asked, its session (field 6). False for a text that
    // does not have them.
    static bool ParseProcessStat(std::string_view text, char* state, uint64_t* startTicks,
                                 pid_t* processSession = nullptr);
    // The start time of a live process (not a zombie); 0 when there is none with that pid.
    static uint64_t ReadProcessStart(pid_t pid);
    // The same, with the session the process belongs to (field 6 of its stat line).
    static uint64_t ReadProcessStart(pid_t pid, pid_t* processSession);
    // The live processes of a session, with their start times, in the order /proc lists them.
    static std::vector<std::pair<pid_t, uint64_t>> SessionProcesses(pid_t processSession);
    // Whether the process runs a program (or a script through an interpreter) that lies inside
    // `folder`; letter case is ignored.
    static bool ProcessRunsFrom(pid_t pid, const std::string& folder);

private:
    void StartBringToFront();
    static intptr_t BringToFrontEntry(void* session);
    void BringToFront();
    bool CheckChildPid();
    std::string GetChildPath() const;
    // The process `pid` is alive with the start time `*start`; an unknown start (a session read
    // from agent.db) is taken from the process when it runs `program`.
    bool IsSameProcess(pid_t pid, std::atomic<uint64_t>* start, const std::string& program);
    // The game handed over to runs, or another process of the game's session from the product's
    // folder is taken as the game.
    bool FollowHandOver();
    // The folder the game's programs lie in: the one that holds the launch path's bundle.
    std::string ProductFolder() const;

    const pid_t pid_;
    const std::string arguments_;
    const bool run64bit_;
    std::atomic<bool> hasChild_{false};
    std::atomic<pid_t> childPid_{0};
    std::atomic<uint64_t> startTicks_{0};       // of pid_, 0 while unknown
    std::atomic<uint64_t> childStartTicks_{0};  // of childPid_
    std::atomic<bool> childSearchDone_{false};
    std::atomic<pid_t> processSession_{0};     // the session the game was started in, 0: none
    std::atomic<pid_t> gamePid_{0};            // the process handed over to, 0 while none
    std::atomic<uint64_t> gameStartTicks_{0};  // of gamePid_
    std::mutex followLock_;                    // one hand-over search at a time
    std::atomic<bool> stop_{false};
    mutable std::mutex lock_;  // the texts and the operation
    std::string launchPath_;
    std::string childPath_;
    Vexmoor::Jobs::RefPtr<Operation> operation_;
    Vexmoor::Thread::ThreadRecord* thread_ = nullptr;  // the bring-to-front thread, one reference held
};

using GameSessionRef = Vexmoor::Jobs::RefPtr<GameSession>;

}  // namespace Agent
