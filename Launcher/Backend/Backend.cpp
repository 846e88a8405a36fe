/*
 * Turns launcher requests into numbered commands and hands their outcomes back through a result
 * queue. A single command thread takes the commands in order and sends them through the agent
 * client. Some commands also start or retarget a detached tracker thread for their uid, which
 * polls progress and puts its results in the same queue. Execute is the path both kinds of thread
 * share: it retries failures and applies the rules that start, change or stop trackers. Callers
 * collect everything with WaitForResult. The free functions at the end build the JSON texts that
 * the install commands carry.
 */
#include "Launcher/Backend/Backend.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "Launcher/AgentClient/AgentClient.h"
#include "Launcher/Core/LogPaths.h"
#include "Launcher/Core/Paths.h"
#include "Launcher/Core/Text.h"
#include "Launcher/ProductSpecific/ProductSpecific.h"
#include "Shared/Json/Json.h"
#include "System/Log/Log.h"

namespace Kestrin {

namespace {

constexpr char kEngineLog[] = "Logs/engine.log";
// Retries after the first attempt, so a command is sent at most eleven times. The pauses are 100,
// 200, 400 and 800 ms and then six of 1600 ms: 11.1 seconds on top of the attempts themselves.
constexpr int kRetries = 10;
// Retries wait 100 ms, doubling to 1600 ms: ten of them outlast an Agent that restarts.
constexpr int kFirstRetryPause = 100;
constexpr int kLongestRetryPause = 1600;
// A tracker's polls are spaced 25, 50, 100, 200 and 400 ms apart, then 500 ms from there on. The
// gap carries over when the tracker is retargeted.
constexpr int kFirstPollGap = 25;
constexpr int kLongestPollGap = 500;

// Used when the caller supplies no clock. Retry pauses and poll gaps go through the clock, so a
// caller can replace the waiting with its own.
class RealClock : public BackendClock {
public:
    void SleepMilliseconds(int milliseconds) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
};

// How many of the coming StartThread calls are to throw, counted for the whole process. At zero or
// below, threads start normally.
std::atomic<int> g_failingThreadStarts{0};

template <class Body>
std::thread StartThread(Body body) {
    // With a count of 2 the next two starts throw and the third runs. When two threads race for
    // the last failure, the value fetch_sub returns decides which one gets it. The exception is
    // the kind a real failed start throws, so callers handle both alike.
    if (g_failingThreadStarts.load() > 0 && g_failingThreadStarts.fetch_sub(1) > 0)
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    return std::thread(std::move(body));
}

void NameThread(const char* name) {
    // The system keeps 15 characters of a thread's name.
    char shortName[16] = {};
    // At most 15 bytes are copied into a zeroed array of 16, so the name stays terminated:
    // "Kestrin Backend Internal Command Thread" becomes "Kestrin Backend".
    std::memcpy(shortName, name, strnlen(name, sizeof shortName - 1));
    pthread_setname_np(pthread_self(), shortName);
}

void EngineLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The first call reserves the channel and later calls reuse it. The command thread and the
// trackers both log here, which the thread-safe initialisation of a local static allows.
void EngineLog(const char* format, ...) {
    // Channel 4 of the log only feeds a callback here: the engine's log is a channel of its own.
    static const int channel = Vexmoor::Log::ReserveChannel();
    va_list arguments;
    va_start(arguments, format);
    Vexmoor::Log::VPrintf(channel, kEngineLog, format, arguments);
    va_end(arguments);
}

// The poll a tracker of the kind runs; None for an unknown kind, whose poll yields nothing.
int TrackerKindToCommandType(int kind) {
    // The index is the kind that TrackCommand stores: kind 3, for example, polls UpdateProgress. A
    // new entry must go at the end, and the bound in the return below has to grow with it.
    static const int kPolls[] = {CommandType::GameInstallProgress,       CommandType::AgentProgress,
                                 CommandType::VersionProgress,           CommandType::UpdateProgress,
                                 CommandType::CancelInstallProgress,     CommandType::CancelUpdateProgress,
                                 CommandType::KestrinUpdateProgress,     CommandType::RepairProgress,
                                 CommandType::BackgroundDownloadProgress};
    return kind >= 0 && kind < 9 ? kPolls[kind] : CommandType::None;
}

// Both ends of the error range count: 2100 and 2700 end the tracking, while 2099 or 2701 lets the
// polls go on unless the result is complete.
bool StopsTracking(const CommandResult& result) {
    return result.complete || (result.errorCode >= 2100 && result.errorCode <= 2700);
}

std::string ForwardSlashes(std::string text) {
    for (char& c : text)
        if (c == '\\') c = '/';
    return text;
}

::Json::Object Form(const char* part, ::Json::Object content) {
    ::Json::Object form;
    form.Append(part, ::Json::Element(std::move(content)));
    return form;
}

::Json::Element Texts(const std::vector<std::string>& texts) {
    ::Json::Array array;
    for (const std::string& text : texts) array.emplace_back(text);
    return ::Json::Element(std::move(array));
}

// Puts the form at config.form beside the uid, the shape that the language, folder and tome bodies
// share.
std::string WithConfig(const std::string& uid, ::Json::Object form) {
    ::Json::Object config;
    config.Append("form", ::Json::Element(std::move(form)));
    ::Json::Object body;
    body.Append("uid", ::Json::Element(uid));
    body.Append("config", ::Json::Element(std::move(config)));
    return ::Json::Write(::Json::Element(std::move(body)));
}

}  // namespace

// Set to 1 just before a Backend is built, this makes its command thread the one that fails. The
// commands given to that Backend are then answered with an ErrorResult.
void SetFailingThreadStartsSeam(int count) {
    g_failingThreadStarts = count;
}

BackendInterface::~BackendInterface() = default;
BackendClock::~BackendClock() = default;

// ---- The core: execution, retries, results and trackers --------------------------

class Backend::Impl {
public:
    // The thread is started in the body, after the members are initialised, because RunCommands
    // uses them at once. Moving that start into the initialiser list would let it read members
    // that do not exist yet.
    Impl(std::unique_ptr<AgentInterface> agent, std::shared_ptr<BackendClock> clock)
        : agentClient_(std::move(agent)), clock_(clock ? std::move(clock) : std::make_shared<RealClock>()) {
        if (!agentClient_) {
            // The first check of the Agent may take many seconds (a port that answers slowly or
            // not at all): it runs on the command thread, never on the caller's (the GUI thread).
            auto client = std::make_unique<AgentClient>(AgentClient::OpenConnection());
            // A second, non-owning pointer, because agentClient_ takes the ownership on the next
            // line. It is set before the command thread starts and not changed afterwards, so that
            // thread reads it without a lock.
            connectingClient_ = client.get();
            agentClient_ = std::move(client);
        }
        try {
            commandThread_ = StartThread([this] { RunCommands(); });
        } catch (const std::system_error&) {
            // Without the thread nothing would ever answer: each call gets a failed result instead.
            commandThreadMissing_ = true;
        }
    }

    // The order matters: the command thread goes first because it can start trackers, then the
    // trackers, and the agent client last because both use it. Commands still queued are dropped
    // without a result, but the one in progress runs to its end, retries included.
    ~Impl() {
        {
            std::lock_guard<std::mutex> hold(commandLock_);
            commandsRunning_ = false;
        }
        commandEvent_.notify_all();
        // A check still waiting for the Agent ends at its next step, so that leaving never waits
        // for its time-outs.
        if (connectingClient_) connectingClient_->StopConnecting();
        if (commandThread_.joinable()) commandThread_.join();
        commandQueue_.clear();
        // Trackers test this flag before each poll, so each finishes the poll or pause it is in
        // and then leaves. They are detached and cannot be joined, which is why the count of live
        // ones is waited for instead.
        running_ = false;
        SignalResult();
        while (liveTrackers_.load() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        agentClient_.reset();
    }

    // Returns without waiting for the command to run. If the command thread is missing, the
    // failure itself becomes a queued result, so the caller meets it in PopResult like any other
    // outcome.
    void Enqueue(Command command) {
        if (commandThreadMissing_) {
            command.failed = true;
            ResultHandle handle;
            handle.Create<ErrorResult>(command)->SetException(
                EngineException(kErrorUnknown, "The back end's command thread could not be started"));
            PushResult(std::move(handle));
            return;
        }
        {
            std::lock_guard<std::mutex> hold(commandLock_);
            commandQueue_.push_back(std::move(command));
            // Set under the same lock as the push. A notification sent while the thread is busy
            // would otherwise be lost; the flag makes its next wait return at once.
            commandSignal_ = true;
        }
        commandEvent_.notify_one();
    }

    // Takes the oldest result. A time of zero or less only looks at the queue without waiting.
    // False means there was no result, either because the time ran out or because SignalResult
    // ended the wait.
    bool PopResult(ResultHandle& out, int milliseconds) {
        std::unique_lock<std::mutex> hold(resultLock_);
        // A queued result is taken at once; only an empty queue is waited on.
        if (resultQueue_.empty() && milliseconds > 0)
            resultEvent_.wait_for(hold, std::chrono::milliseconds(milliseconds),
                                  [this] { return resultSignal_ || !resultQueue_.empty(); });
        // Clearing the flag cannot hide a result, since the wait above also tests the queue
        // itself. It does use up a wake sent by SignalResult.
        resultSignal_ = false;
        if (resultQueue_.empty()) return false;
        out = std::move(resultQueue_.front());
        resultQueue_.pop_front();
        return true;
    }

    // Ends a wait without supplying a result. The flag stays set until the next PopResult, so a
    // signal sent while nobody waits still ends the following wait on an empty queue.
    void SignalResult() {
        {
            std::lock_guard<std::mutex> hold(resultLock_);
            resultSignal_ = true;
        }
        resultEvent_.notify_all();
    }

    std::vector<std::string> TrackedUids() const {
        std::lock_guard<std::recursive_mutex> hold(trackerLock_);
        std::vector<std::string> uids;
        for (const auto& [uid, tracker] : trackers_) uids.push_back(uid);
        return uids;
    }

    // Gives -1 for a uid without a tracker, which no real kind can be mistaken for because the
    // kinds start at 0.
    int TrackerKind(const std::string& uid) const {
        std::lock_guard<std::recursive_mutex> hold(trackerLock_);
        const auto found = trackers_.find(uid);
        return found == trackers_.end() ? -1 : found->second->kind;
    }

private:
    // Shared between the tracker's own thread and whichever thread retargets or stops it. The uid
    // and startType are fixed before the thread starts; the other fields change under
    // trackerLock_.
    struct Tracker {
        // Points the tracker at another kind of poll and keeps it alive. Under trackerLock_.
        void SetKind(int newKind) {
            kind = newKind;
            // Withdraws a stop that was asked for earlier. A cancel first stops the tracker in
            // PrepareCommand and may then need the same tracker to follow the cancel's progress.
            stopRequested = false;
            retargeted = true;
        }

        int32_t startType = CommandType::None;  // the command that created the tracker
        std::string uid;
        int kind = 0;
        bool stopRequested = false;
        // Tells a tracker that is about to leave that it was given a new kind since its last poll
        // began.
        bool retargeted = false;
    };

    void RunCommands() {
        NameThread("Kestrin Backend Internal Command Thread");
        // Commands queued meanwhile wait for the connection, as they would behind any command.
        if (connectingClient_) connectingClient_->EnsureAgent();
        for (;;) {
            Command command;
            {
                std::unique_lock<std::mutex> hold(commandLock_);
                // The one-second limit only makes the loop come round again; with an empty queue
                // it goes straight back to waiting.
                commandEvent_.wait_for(hold, std::chrono::milliseconds(1000),
                                       [this] { return commandSignal_ || !commandsRunning_; });
                commandSignal_ = false;
                // Tested before the queue is looked at, so shutting down does not work through the
                // remaining commands.
                if (!commandsRunning_) return;
                if (commandQueue_.empty()) continue;
                command = std::move(commandQueue_.front());
                commandQueue_.pop_front();
                // The wait tests the flag and not the queue, and several pushes raise the flag
                // only once. Without raising it again here, the second of two queued commands
                // could sit for up to a second.
                if (!commandQueue_.empty()) commandSignal_ = true;
            }
            Dispatch(command);
        }
    }

    // A caller's AgentProgress starts a tracker instead of a single poll. The tracker's own polls
    // of that type call Execute directly; coming through here they would only retarget the tracker
    // and never reach the agent client.
    void Dispatch(const Command& command) {
        if (command.type == CommandType::AgentProgress) {
            TrackCommand(command, 1);
        } else if (command.type == CommandType::WaitForQueue) {
            QueueWaitMarker(command);
        } else {
            Execute(command);
        }
    }

    // Commands run one at a time, so results of the commands queued before the marker already
    // stand ahead of it. Results of running trackers can still come after it.
    void QueueWaitMarker(const Command& command) {
        ResultHandle handle;
        handle.Create<WaitForQueueResult>(command);
        // The marker wakes a waiter like any result: a caller waiting for the queue to drain must
        // not sit out its whole time-out.
        PushResult(std::move(handle));
    }

    void PushResult(ResultHandle handle) {
        {
            std::lock_guard<std::mutex> hold(resultLock_);
            resultQueue_.push_back(std::move(handle));
            resultSignal_ = true;
        }
        resultEvent_.notify_all();
    }

public:
    // Runs one command on the calling thread, with its retries. False means that the type was 0,
    // that the operation gave no result, or that it failed for good. A tracker takes false as the
    // end of its polling, unless it was retargeted meanwhile.
    bool Execute(Command command) {
        if (command.type == 0) return false;
        int retries = kRetries;
        int pause = kFirstRetryPause;
        for (;;) {
            ResultHandle handle;
            try {
                // Inside the loop, so a retry passes through it with the type the first pass left.
                // A Cancel that was already rewritten is not looked up again.
                PrepareCommand(command);
                if (command.type == CommandType::CancelNothing) {
                    // No tracker means nothing to cancel, so the answer is made here as already
                    // complete and the agent client is not asked.
                    handle.Create<DeleteResult>(command)->complete = true;
                } else {
                    if (!agentClient_->PerformOperation(command, handle)) {
                        // There is nothing to queue, but a waiter is woken so that it can go on
                        // before its time runs out.
                        SignalResult();
                        return false;
                    }
                    // Must come before the push, which moves the result out of the handle. It also
                    // means that a caller who receives the result finds the trackers already
                    // updated.
                    if (command.type <= 42) ApplyTrackerRule(command, handle);
                }
                // Queuing the result wakes the waiter; a second wake would only end its next wait early.
                if (!handle.IsEmpty()) PushResult(std::move(handle));
                return true;
            } catch (const EngineException& e) {
                EngineLog("EngineException (%d)\n%s\n", int(e.GetCode()), e.GetMessage().c_str());
                const int32_t code = e.GetCode();
                // Only these three codes are worth another attempt; with any other code the
                // command fails on its first error.
                if ((code == kErrorUnknown || code == kErrorHttp || code == kErrorAuthentication) &&
                    retries > 0) {
                    // True on the first failure alone, so a command asks for one reconnection
                    // however often it is retried. The outcome of that connect is dropped, because
                    // the retry itself shows whether it helped.
                    if (retries == kRetries) {
                        Command connect;
                        connect.type = 3;
                        ResultHandle ignored;
                        try {
                            agentClient_->PerformOperation(connect, ignored);
                        } catch (const EngineException&) {
                        }
                    }
                    EngineLog("%d more retries\n", retries);
                    if (command.type == 0) return false;
                    --retries;
                    clock_->SleepMilliseconds(pause);
                    pause = std::min(pause * 2, kLongestRetryPause);
                    continue;
                }
                running_ = false;
                command.failed = true;
                ResultHandle failed;
                // Built from the command as PrepareCommand left it, so a failed Cancel is reported
                // under the type it was turned into.
                failed.Create<ErrorResult>(command)->SetException(e);
                PushResult(std::move(failed));
                return false;
            }
        }
    }

private:
    // Turns a general Cancel into the one that fits what the uid's tracker is polling: kind 0 is
    // an install, kind 3 an update. Commands that resolve a conflict stop the uid's tracker before
    // they are sent. The range test needs the constants between its two ends to be resolve
    // commands only.
    void PrepareCommand(Command& command) {
        if (command.type == CommandType::Cancel) {
            std::lock_guard<std::recursive_mutex> hold(trackerLock_);
            const auto found = trackers_.find(command.uid);
            if (found == trackers_.end()) {
                command.type = CommandType::CancelNothing;
            } else if (found->second->kind == 0) {
                command.type = CommandType::CancelInstall;
                found->second->stopRequested = true;
            } else if (found->second->kind == 3) {
                command.type = CommandType::CancelUpdate;
                found->second->stopRequested = true;
            } else {
                command.type = CommandType::None;
            }
        } else if ((command.type >= CommandType::ResolveStartConflict &&
                    command.type <= CommandType::ResolveRepairConflict) ||
                   command.type == CommandType::ResolveLocaleConflict) {
            StopTracker(command);
        }
    }

    // Decides from the command's type and its result whether the uid's tracker starts, changes
    // kind or stops. It also runs for the trackers' own polls, which is how a tracker ends once
    // its work is complete. Each case reads the result as a fixed class, so the agent client must
    // have created that class for the command.
    void ApplyTrackerRule(const Command& command, const ResultHandle& handle) {
        switch (command.type) {
            case 5:
            case 7:
            case 8:
            case 9:
                // A request that did not start an install leaves any tracker of the uid as it was.
                if (handle.Get<InstallResult>()->installStarted) TrackCommand(command, 0);
                break;
            case 10: {
                const auto* progress = handle.Get<UpdateProgressResult>();
                if (progress->installFinished) TrackCommand(command, 3);
                // The stop must follow the retarget above. SetKind clears stopRequested, so in the
                // reverse order a result that is both finished and complete would keep the tracker
                // polling.
                if (StopsTracking(*progress)) StopTracker(command);
                break;
            }
            case 2:
            case 11:
            case 12:
            case 13:
            case 14:
            case 35:
            case 37:
                if (StopsTracking(*handle.Get<CommandResult>())) StopTracker(command);
                break;
            case 19:
                TrackCommand(command, 2);
                break;
            case 20:
                TrackCommand(command, 3);
                break;
            case 27:
            case 28:
                // A cancel that is not complete yet is followed by polls of its own, kind 4 for
                // type 27 and kind 5 for type 28.
                if (!handle.Get<DeleteResult>()->complete) TrackCommand(command, command.type == 27 ? 4 : 5);
                break;
            case 34:
                TrackCommand(command, 6);
                break;
            case 36:
                TrackCommand(command, 7);
                break;
            case 40:
                TrackCommand(command, 8);
                break;
            case 41:
                if (handle.Get<BackfillProgressResult>()->downloadComplete) StopTracker(command);
                break;
            case 42:
                StopTracker(command);
                break;
            default:
                break;
        }
    }

    // Keeps at most one listed tracker per uid. If UpdateGame follows CheckVersion while the
    // version is still being polled, the same thread moves from kind 2 to kind 3 instead of a
    // second one starting.
    void TrackCommand(const Command& command, int kind) {
        std::lock_guard<std::recursive_mutex> hold(trackerLock_);
        const auto found = trackers_.find(command.uid);
        if (found != trackers_.end()) {
            found->second->SetKind(kind);
            return;
        }
        StartTracker(command.type, command.uid, kind);
    }

    // Under trackerLock_.
    void StartTracker(int32_t commandType, const std::string& uid, int kind) {
        auto tracker = std::make_shared<Tracker>();
        tracker->startType = commandType;
        tracker->uid = uid;
        tracker->kind = kind;
        // Counted before the start, so the destructor cannot read zero while a detached thread is
        // about to run.
        ++liveTrackers_;
        try {
            // The caller holds trackerLock_, which the new thread needs before its first poll, so
            // the tracker is listed before it can look itself up. The captured shared pointer
            // keeps the Tracker alive after its map entry is gone.
            StartThread([this, tracker] { RunTracker(tracker); }).detach();
        } catch (const std::system_error&) {
            // A tracker that cannot poll must not take the retargets of its uid.
            --liveTrackers_;
            return;
        }
        trackers_[uid] = tracker;
    }

    // Only leaves a request. The tracker removes itself at its next check, so the uid can stay
    // listed through the current poll and gap. An unknown uid is ignored.
    void StopTracker(const Command& command) {
        std::lock_guard<std::recursive_mutex> hold(trackerLock_);
        const auto found = trackers_.find(command.uid);
        if (found != trackers_.end()) found->second->stopRequested = true;
    }

    // The inner loop polls until a stop, a shutdown or a failed Execute. The outer loop then
    // decides whether a retarget that arrived meanwhile sends it round again.
    void RunTracker(std::shared_ptr<Tracker> tracker) {
        NameThread("Kestrin::Engine::Internal::Tracker Thread");
        int gap = kFirstPollGap;
        for (;;) {
            for (;;) {
                int kind;
                {
                    std::lock_guard<std::recursive_mutex> hold(trackerLock_);
                    if (tracker->stopRequested || !running_) break;
                    kind = tracker->kind;
                    // Cleared in the same locked step that reads the kind. A SetKind after this
                    // point means a kind the coming poll does not know about, so the tracker must
                    // go on even if that poll fails.
                    tracker->retargeted = false;
                }
                Command poll;
                poll.type = TrackerKindToCommandType(kind);
                poll.uid = tracker->uid;
                if (!Execute(poll)) break;
                clock_->SleepMilliseconds(gap);
                gap = std::min(gap * 2, kLongestPollGap);
            }
            std::lock_guard<std::recursive_mutex> hold(trackerLock_);
            // This test and the removal below happen under one hold of the lock. A TrackCommand
            // that comes earlier is noticed here, and one that comes later finds no entry and
            // starts a new tracker, so neither is lost.
            if (tracker->retargeted && running_) {
                tracker->retargeted = false;
                continue;
            }
            const auto found = trackers_.find(tracker->uid);
            if (found != trackers_.end() && found->second == tracker) trackers_.erase(found);
            // Leaving the loop body releases trackerLock_ before the live count drops. The
            // destructor may go on as soon as it reads zero, and the lock must not be in use then.
            break;
        }
        // The last use of the core.
        --liveTrackers_;
    }

    // Called from the command thread and from the tracker threads with no lock of this class held,
    // so its operations can overlap. It is released only after those threads have ended.
    std::unique_ptr<AgentInterface> agentClient_;
    // The client this core made itself, which the command thread connects first; null when the
    // caller gave one.
    AgentClient* connectingClient_ = nullptr;
    std::shared_ptr<BackendClock> clock_;

    std::mutex commandLock_;
    std::condition_variable commandEvent_;
    bool commandSignal_ = false;
    bool commandsRunning_ = true;
    std::deque<Command> commandQueue_;
    std::thread commandThread_;
    bool commandThreadMissing_ = false;

    std::mutex resultLock_;
    std::condition_variable resultEvent_;
    bool resultSignal_ = false;
    std::deque<ResultHandle> resultQueue_;

    // Read by each tracker before a poll. Besides the destructor, a command that fails for good
    // clears it, and the trackers then drop out at their next check.
    std::atomic<bool> running_{true};
    std::atomic<int> liveTrackers_{0};
    mutable std::recursive_mutex trackerLock_;
    std::map<std::string, std::shared_ptr<Tracker>> trackers_;
};

// ---- The interface ----------------------------------------------------------------

namespace {

Command MakeCommand(int type, const std::string& uid, std::map<std::string, std::string> params = {}) {
    Command command;
    command.type = type;
    command.uid = uid;
    command.params = std::move(params);
    return command;
}

// Command parameters are a map of texts, so booleans travel as these words.
const char* Flag(bool value) {
    return value ? "true" : "false";
}

}  // namespace

Backend::Backend(std::unique_ptr<AgentInterface> agent, std::shared_ptr<BackendClock> clock)
    : impl_(std::make_unique<Impl>(std::move(agent), std::move(clock))) {}

// Defined here because the unique_ptr can delete an Impl only where that class is complete.
Backend::~Backend() = default;

// As with the other methods that queue a command, true means only that it was queued; the outcome
// arrives through WaitForResult. The game is ignored, since the command goes to the fixed uid
// "client".
bool Backend::RefreshKestrinInfo(const Game&) {
    impl_->Enqueue(MakeCommand(15, "client"));
    return true;
}

bool Backend::CheckGamePresent(const Game& game) {
    impl_->Enqueue(MakeCommand(16, game.productCode));
    return true;
}

bool Backend::RefreshGamePresent(const Game& game) {
    impl_->Enqueue(MakeCommand(17, game.productCode));
    return true;
}

bool Backend::ConfigAgent(const Game& game) {
    impl_->Enqueue(MakeCommand(18, game.productCode, {{"install_dir", game.gamePath}}));
    return true;
}

// The body is built on the caller's thread, so the command carries finished text and the ticket
// need not outlive the call.
bool Backend::SubmitInstallTicket(const Game& game, const std::map<std::string, std::string>& ticket) {
    impl_->Enqueue(
        MakeCommand(5, game.productCode, {{"install_data", MakeTicketBody(game.productCode, ticket)}}));
    return true;
}

// An empty argument leaves its parameter out instead of sending an empty value. With only a locale
// given, select_locale is the single parameter.
bool Backend::SelectLocale(const Game& game, const std::string& locale, const std::string& assetLocale,
                           const std::string& region) {
    std::map<std::string, std::string> params;
    if (!locale.empty()) params["select_locale"] = locale;
    if (!assetLocale.empty()) params["select_asset_locale"] = assetLocale;
    if (!region.empty()) params["region"] = region;
    impl_->Enqueue(MakeCommand(6, game.productCode, std::move(params)));
    return true;
}

bool Backend::SetAlternate(const Game& game, bool alternate) {
    impl_->Enqueue(MakeCommand(39, game.productCode, {{"alternate", Flag(alternate)}}));
    return true;
}

// The current game is read now, on the caller's thread, so a later change of it does not affect a
// command already queued.
bool Backend::RequestInstallSetup(const Game& game) {
    impl_->Enqueue(MakeCommand(7, game.productCode, {{"install_data", MakeInstructionsBody(game)}}));
    return true;
}

bool Backend::SetInstallLanguages(const Game& game, const std::vector<std::string>& languages) {
    impl_->Enqueue(
        MakeCommand(8, game.productCode, {{"install_data", MakeLanguageBody(game.productCode, languages)}}));
    return true;
}

bool Backend::SetInstallFolder(const Game& game, const std::string& folder) {
    impl_->Enqueue(
        MakeCommand(9, game.productCode, {{"install_data", MakeFolderBody(game.productCode, folder)}}));
    return true;
}

// Uses the same command type as RequestInstallSetup; only the body tells the two apart. The
// tracker rule for type 7 therefore applies to both.
bool Backend::SubmitTomePath(const Game& game) {
    impl_->Enqueue(
        MakeCommand(7, game.productCode, {{"install_data", MakeTomeBody(game.productCode, game.tomePath)}}));
    return true;
}

bool Backend::CheckVersion(const Game& game) {
    impl_->Enqueue(MakeCommand(19, game.productCode));
    return true;
}

bool Backend::UpdateGame(const Game& game) {
    impl_->Enqueue(MakeCommand(20, game.productCode));
    return true;
}

bool Backend::LaunchGame(const Game& game, bool run64Bit) {
    impl_->Enqueue(MakeCommand(21, game.productCode, {{"run64bit", Flag(run64Bit)}}));
    return true;
}

// The caller chooses the command type. If PrepareCommand counts it among the resolve commands, the
// product's tracker is stopped before the request is sent.
bool Backend::ResolveConflict(const Game& game, const std::string& conflictUri, int commandType) {
    impl_->Enqueue(MakeCommand(commandType, game.productCode, {{"conflictUri", conflictUri}}));
    return true;
}

bool Backend::CancelOperation(const Game& game) {
    impl_->Enqueue(MakeCommand(26, game.productCode));
    return true;
}

bool Backend::CancelKestrinUpdate() {
    impl_->Enqueue(MakeCommand(30, "client"));
    return true;
}

// Queues nothing: it runs on the caller's thread and its return value is the real outcome, false
// when there is no current product.
bool Backend::ResetGamePreferences(const Game&) {
    BaseProductSpecific* product = GetCurrentProductSpecific();
    return product && product->ResetGamePreferences();
}

bool Backend::GetConnectionInfo(const Game& game) {
    impl_->Enqueue(MakeCommand(31, game.productCode));
    return true;
}

bool Backend::GetDownloaderOptions() {
    impl_->Enqueue(MakeCommand(32, ""));
    return true;
}

// All four options are sent on each call, so the caller must pass the wanted value even for those
// it does not mean to change.
bool Backend::SetDownloaderOptions(bool p2pEnabled, bool ignoreSpeedTest, bool backFillWhilePlaying,
                                   bool backFillAfterQuitting) {
    impl_->Enqueue(MakeCommand(33, "",
                               {{"p2penable", Flag(p2pEnabled)},
                                {"ignorespeedtest", Flag(ignoreSpeedTest)},
                                {"backfillwhileplaying", Flag(backFillWhilePlaying)},
                                {"backfillafterquitting", Flag(backFillAfterQuitting)}}));
    return true;
}

bool Backend::TrackAgentUpdate() {
    impl_->Enqueue(MakeCommand(2, "agent"));
    return true;
}

bool Backend::UpdateKestrin() {
    impl_->Enqueue(MakeCommand(34, "client"));
    return true;
}

bool Backend::RepairGame(const Game& game) {
    impl_->Enqueue(MakeCommand(36, game.productCode));
    return true;
}

bool Backend::StartBackgroundDownload(const Game& game) {
    impl_->Enqueue(MakeCommand(40, game.productCode));
    return true;
}

bool Backend::GetBackgroundDownloadProgress(const Game& game) {
    impl_->Enqueue(MakeCommand(41, game.productCode));
    return true;
}

bool Backend::StopBackgroundDownload(const Game& game) {
    impl_->Enqueue(MakeCommand(42, game.productCode));
    return true;
}

bool Backend::StopAgentIfIdle(const Game& game) {
    impl_->Enqueue(MakeCommand(4, game.productCode));
    return true;
}

bool Backend::ConnectAgent() {
    impl_->Enqueue(MakeCommand(3, ""));
    return true;
}

bool Backend::WaitForResult(ResultHandle& out, int milliseconds) {
    return impl_->PopResult(out, milliseconds);
}

void Backend::WakeResultWaiter() {
    impl_->SignalResult();
}

// Does not block, despite its name. It queues a command behind the earlier ones, and the caller
// watches WaitForResult for the marker.
void Backend::WaitForQueue() {
    impl_->Enqueue(MakeCommand(43, ""));
}

std::vector<std::string> Backend::GetTrackedUids() const {
    return impl_->TrackedUids();
}

int Backend::GetTrackerKind(const std::string& uid) const {
    return impl_->TrackerKind(uid);
}

// ---- Request bodies ------------------------------------------------------------------

std::string MakeTicketBody(const std::string& uid, const std::map<std::string, std::string>& ticket) {
    // A key missing from the ticket reads as an empty text, so it cannot be told apart from one
    // that is present but empty.
    auto value = [&ticket](const char* key) {
        const auto found = ticket.find(key);
        return found == ticket.end() ? std::string() : found->second;
    };
    // The language text holds the codes, each quoted: read as that list and nothing else.
    std::vector<std::string> languages;
    ::Json::Element parsed;
    const std::string text = value("target_language");
    // The text is a list without its brackets: "enUS","deDE" is parsed as a JSON array of two
    // strings once they are added. An empty text gives an empty array, not an error.
    bool readable = ::Json::Parse("[" + text + "]", parsed) && parsed.IsArray();
    if (readable) {
        // The whole list is checked before any code is copied, so one entry that is not a string
        // drops them all and no partial list is sent.
        for (const ::Json::Element& code : parsed.AsArray()) {
            if (!code.IsString()) readable = false;
        }
    }
    if (readable) {
        for (const ::Json::Element& code : parsed.AsArray()) languages.push_back(code.AsString());
    } else {
        WriteLauncherLog("Install ticket: the language list %s is not a list of codes; no language sent\n",
                         text.c_str());
    }
    ::Json::Object eula;
    eula.Append("eula", ::Json::Element(true));
    ::Json::Object dir;
    dir.Append("game_dir", ::Json::Element(ForwardSlashes(value("target_dir"))));
    ::Json::Object language;
    language.Append("language", Texts(languages));
    ::Json::Object form;
    form.Append("eula", ::Json::Element(std::move(eula)));
    form.Append("game_dir", ::Json::Element(std::move(dir)));
    form.Append("language", ::Json::Element(std::move(language)));
    form.Append("finalized", ::Json::Element(true));
    // Only the exact text "true" forces the install; a missing key or another spelling counts as
    // false.
    form.Append("force_install", ::Json::Element(value("force_install") == "true"));
    ::Json::Object config;
    config.Append("form", ::Json::Element(std::move(form)));
    ::Json::Object body;
    // The process id of the launcher itself. It sits beside uid and config at the top level, which
    // is why this body is not built with WithConfig.
    body.Append("monitor_pid", ::Json::Element(int(getpid())));
    body.Append("uid", ::Json::Element(uid));
    body.Append("config", ::Json::Element(std::move(config)));
    return ::Json::Write(::Json::Element(std::move(body)));
}

// A current game must be set before the call, because the media, encryption and migration entries
// come from it while the product code comes from the argument. For an encrypted web install
// without migration the dataset is mac, web, encrypted and the product code.
std::string MakeInstructionsBody(const Game& game) {
    const Game* current = GetCurrentGame();
    ::Json::Array dataset;
    dataset.emplace_back("mac");
    dataset.emplace_back(current->diskInstall ? "disk" : "web");
    dataset.emplace_back(current->encrypted ? "encrypted" : "unencrypted");
    dataset.emplace_back(game.productCode);
    if (current->migrate) dataset.emplace_back("migrate");
    // The game's own product takes precedence over the current game's. If neither is set, the
    // program code is sent as an empty text.
    const BaseProductSpecific* product =
        game.productSpecific ? game.productSpecific : current->productSpecific;
    ::Json::Object body;
    body.Append("monitor_pid", ::Json::Element(int(getpid())));
    body.Append("uid", ::Json::Element(game.productCode));
    body.Append("instructions_patch_url", ::Json::Element(GetClientInfo().patchUrl));
    body.Append("instructions_dataset", ::Json::Element(std::move(dataset)));
    body.Append(
        "instructions_product",
        ::Json::Element(product ? product->GetProgramCode().toLatin1().toStdString() : std::string()));
    body.Append("force_install", ::Json::Element(game.forceInstall));
    return ::Json::Write(::Json::Element(std::move(body)));
}

// The name language appears twice on purpose: the form part holds an object whose field is the
// list, giving config.form.language.language.
std::string MakeLanguageBody(const std::string& uid, const std::vector<std::string>& languages) {
    ::Json::Object language;
    language.Append("language", Texts(languages));
    return WithConfig(uid, Form("language", std::move(language)));
}

std::string MakeFolderBody(const std::string& uid, const std::string& folder) {
    ::Json::Object eula;
    // Changing the folder sends the eula as false and no finalized entry, unlike the ticket body,
    // which sends both as true.
    eula.Append("eula", ::Json::Element(false));
    ::Json::Object dir;
    dir.Append("game_dir", ::Json::Element(ForwardSlashes(folder)));
    ::Json::Object form;
    form.Append("eula", ::Json::Element(std::move(eula)));
    form.Append("game_dir", ::Json::Element(std::move(dir)));
    return WithConfig(uid, std::move(form));
}

std::string MakeTomeBody(const std::string& uid, const std::string& tomePath) {
    ::Json::Object tome;
    // Keeps at most the first 1023 bytes: a path of 1030 bytes loses its last seven, and a shorter
    // one passes whole.
    tome.Append("tome_path", ::Json::Element(ForwardSlashes(tomePath.substr(0, 1023))));
    return WithConfig(uid, Form("tome_path", std::move(tome)));
}

}  // namespace Kestrin
