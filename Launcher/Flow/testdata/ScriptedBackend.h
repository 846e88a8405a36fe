// A back end that records every call and answers as the test scripts it: each call may push
// results, which WaitForResult hands out in order.
#pragma once

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Launcher/Backend/Backend.h"

namespace FlowTesting {

// One recorded call. For calls that take a game, uid is its product code; the others put a fixed
// word or an empty string there. args stays empty when there is nothing more to note, and thread
// is the one the call was made on.
struct Call {
    std::string name;
    std::string uid;
    std::map<std::string, std::string> args;
    std::thread::id thread;
};

// The command overrides pass through Record, which notes the call and then runs the answer
// scripted under its name; an answer may push results that a handler thread takes with
// WaitForResult. Since Record returns true, a command is accepted here whatever the script, and a
// failure has to reach the launcher as a result made by PushFailure. One mutex guards the calls,
// the answers, the queue and the flags.
class ScriptedBackend : public Kestrin::BackendInterface {
public:
    using Answer = std::function<void(ScriptedBackend& backend, const Call& call)>;

    // The answer to every later call of that name (replacing an earlier one).
    void On(const std::string& name, Answer answer) {
        std::lock_guard<std::mutex> hold(lock_);
        // An answer already running is not disturbed, as Record runs its own copy.
        answers_[name] = std::move(answer);
    }

    // A result of the class and command kind, filled by the caller, queued for WaitForResult.
    template <class Result>
    void Push(int type, const std::function<void(Result&)>& fill = nullptr, const std::string& uid = "DRV") {
        Kestrin::Command command;
        command.type = type;
        command.uid = uid;
        Kestrin::ResultHandle handle;
        // The result is filled before it is queued and without the lock, so a waiting thread
        // cannot see it half done and fill may itself call this class.
        Result* result = handle.Create<Result>(command);
        if (fill) fill(*result);
        PushHandle(std::move(handle));
    }
    void PushHandle(Kestrin::ResultHandle handle) {
        {
            std::lock_guard<std::mutex> hold(lock_);
            results_.push_back(std::move(handle));
        }
        resultReady_.notify_all();
    }
    // A result that carries the failure of its command.
    void PushFailure(int type, int code, const std::string& message) {
        Kestrin::Command command;
        command.type = type;
        // No uid is set here, unlike in Push, so the type, the failed flag and the exception are
        // what a handler has to go by.
        command.failed = true;
        Kestrin::ResultHandle handle;
        handle.Create<Kestrin::ErrorResult>(command)->SetException(Kestrin::EngineException(code, message));
        PushHandle(std::move(handle));
    }

    // Forgets the calls, the queued results and the answers.
    void Clear() {
        // The woken and waiting flags stay as they are, since a thread may be inside WaitForResult
        // while this runs. Counts start again from zero, so a later WaitForCalls does not see
        // earlier calls.
        std::lock_guard<std::mutex> hold(lock_);
        calls_.clear();
        results_.clear();
        answers_.clear();
    }

    // The name of the thread that last waited for a result.
    std::string WaiterName() const {
        std::lock_guard<std::mutex> hold(lock_);
        return waiterName_;
    }

    // Gives a copy, so the caller can walk through it while other threads go on recording.
    std::vector<Call> Calls() const {
        std::lock_guard<std::mutex> hold(lock_);
        return calls_;
    }
    std::vector<std::string> CallNames() const {
        std::vector<std::string> names;
        for (const Call& call : Calls()) names.push_back(call.name);
        return names;
    }
    size_t CountOf(const std::string& name) const {
        size_t n = 0;
        for (const Call& call : Calls()) n += call.name == name;
        return n;
    }
    // Waits until that many calls of the name were made (or the generous bound passes).
    bool WaitForCalls(const std::string& name, size_t count) const {
        std::unique_lock<std::mutex> hold(lock_);
        return called_.wait_for(hold, std::chrono::seconds(60), [&] {
            // CountOf cannot be used here: it would take the mutex that this thread already holds
            // while the condition runs, and a std::mutex cannot be locked twice by one thread.
            size_t n = 0;
            for (const Call& call : calls_) n += call.name == name;
            return n >= count;
        });
    }
    // Waits until every queued result was taken and handled (the handler has asked for the next).
    bool WaitUntilDrained() const {
        std::unique_lock<std::mutex> hold(lock_);
        // An empty queue alone would not do, since the last result may still be in the handler's
        // hands. WaitForResult clears waiting_ and takes the result under one hold of the lock, so
        // both conditions are true together only while the handler is back waiting for more.
        return called_.wait_for(hold, std::chrono::seconds(60), [&] { return results_.empty() && waiting_; });
    }

    bool RefreshKestrinInfo(const Kestrin::Game& game) override {
        return Record("RefreshKestrinInfo", game.productCode);
    }
    bool CheckGamePresent(const Kestrin::Game& game) override {
        return Record("CheckGamePresent", game.productCode);
    }
    bool RefreshGamePresent(const Kestrin::Game& game) override {
        return Record("RefreshGamePresent", game.productCode);
    }
    bool ConfigAgent(const Kestrin::Game& game) override {
        return Record("ConfigAgent", game.productCode, {{"install_dir", game.gamePath}});
    }
    bool SubmitInstallTicket(const Kestrin::Game& game,
                             const std::map<std::string, std::string>& ticket) override {
        return Record("SubmitInstallTicket", game.productCode, ticket);
    }
    bool SelectLocale(const Kestrin::Game& game, const std::string& locale, const std::string& assetLocale,
                      const std::string& region) override {
        return Record("SelectLocale", game.productCode,
                      {{"locale", locale}, {"asset", assetLocale}, {"region", region}});
    }
    bool SetAlternate(const Kestrin::Game& game, bool alternate) override {
        return Record("SetAlternate", game.productCode, {{"alternate", alternate ? "true" : "false"}});
    }
    bool RequestInstallSetup(const Kestrin::Game& game) override {
        return Record("RequestInstallSetup", game.productCode);
    }
    bool SetInstallLanguages(const Kestrin::Game& game, const std::vector<std::string>& languages) override {
        std::string joined;
        // The languages enUS and deDE are noted as "enUS,deDE", and an empty list as an empty
        // string.
        for (const std::string& l : languages) joined += (joined.empty() ? "" : ",") + l;
        return Record("SetInstallLanguages", game.productCode, {{"languages", joined}});
    }
    bool SetInstallFolder(const Kestrin::Game& game, const std::string& folder) override {
        return Record("SetInstallFolder", game.productCode, {{"folder", folder}});
    }
    bool SubmitTomePath(const Kestrin::Game& game) override {
        return Record("SubmitTomePath", game.productCode);
    }
    bool CheckVersion(const Kestrin::Game& game) override { return Record("CheckVersion", game.productCode); }
    bool UpdateGame(const Kestrin::Game& game) override { return Record("UpdateGame", game.productCode); }
    bool LaunchGame(const Kestrin::Game& game, bool run64Bit) override {
        return Record("LaunchGame", game.productCode, {{"run64bit", run64Bit ? "true" : "false"}});
    }
    bool ResolveConflict(const Kestrin::Game& game, const std::string& conflictUri,
                         int commandType) override {
        return Record("ResolveConflict", game.productCode,
                      {{"uri", conflictUri}, {"kind", std::to_string(commandType)}});
    }
    bool CancelOperation(const Kestrin::Game& game) override {
        return Record("CancelOperation", game.productCode);
    }
    bool CancelKestrinUpdate() override { return Record("CancelKestrinUpdate", "client"); }
    bool ResetGamePreferences(const Kestrin::Game& game) override {
        return Record("ResetGamePreferences", game.productCode);
    }
    bool GetConnectionInfo(const Kestrin::Game& game) override {
        return Record("GetConnectionInfo", game.productCode);
    }
    bool GetDownloaderOptions() override { return Record("GetDownloaderOptions", ""); }
    bool SetDownloaderOptions(bool a, bool b, bool c, bool d) override {
        // The flags are noted in parameter order: true, false, true, true gives "1011".
        auto f = [](bool v) { return std::string(v ? "1" : "0"); };
        return Record("SetDownloaderOptions", "", {{"flags", f(a) + f(b) + f(c) + f(d)}});
    }
    bool TrackAgentUpdate() override { return Record("TrackAgentUpdate", "agent"); }
    bool UpdateKestrin() override { return Record("UpdateKestrin", "client"); }
    bool RepairGame(const Kestrin::Game& game) override { return Record("RepairGame", game.productCode); }
    bool StartBackgroundDownload(const Kestrin::Game& game) override {
        return Record("StartBackgroundDownload", game.productCode);
    }
    bool GetBackgroundDownloadProgress(const Kestrin::Game& game) override {
        return Record("GetBackgroundDownloadProgress", game.productCode);
    }
    bool StopBackgroundDownload(const Kestrin::Game& game) override {
        return Record("StopBackgroundDownload", game.productCode);
    }
    bool StopAgentIfIdle(const Kestrin::Game& game) override {
        return Record("StopAgentIfIdle", game.productCode);
    }
    bool ConnectAgent() override { return Record("ConnectAgent", ""); }
    void WaitForQueue() override { Record("WaitForQueue", ""); }

    bool WaitForResult(Kestrin::ResultHandle& out, int milliseconds) override {
        char name[32] = {};
        // Linux limits a thread name to 15 characters and the terminator, so the buffer holds it
        // whole.
        pthread_getname_np(pthread_self(), name, sizeof name);
        std::unique_lock<std::mutex> hold(lock_);
        waiterName_ = name;
        waiting_ = true;
        called_.notify_all();
        // The condition is tested before sleeping, so a result or a wake-up that came earlier ends
        // the wait at once, and a time of zero merely polls.
        const bool ready = resultReady_.wait_for(hold, std::chrono::milliseconds(milliseconds),
                                                 [&] { return !results_.empty() || woken_; });
        waiting_ = false;
        // A wake-up serves one wait. When it meets a queued result, that result is handed out and
        // the wake-up is used up with it.
        woken_ = false;
        ++waits_;
        // False stands for both a timeout and a wake-up without a result; out is left untouched
        // then.
        if (!ready || results_.empty()) return false;
        out = std::move(results_.front());
        results_.pop_front();
        return true;
    }
    void WakeResultWaiter() override {
        {
            std::lock_guard<std::mutex> hold(lock_);
            // The flag keeps a wake-up that arrives while nobody waits, which a bare notification
            // would lose.
            woken_ = true;
        }
        resultReady_.notify_all();
    }

private:
    bool Record(const std::string& name, const std::string& uid,
                std::map<std::string, std::string> args = {}) {
        Call call{name, uid, std::move(args), std::this_thread::get_id()};
        Answer answer;
        {
            std::lock_guard<std::mutex> hold(lock_);
            // The call is noted before its answer runs, so WaitForCalls can return while the
            // answer is still at work.
            calls_.push_back(call);
            const auto found = answers_.find(name);
            if (found != answers_.end()) answer = found->second;
        }
        called_.notify_all();
        // Runs on the calling thread and outside the lock, because an answer may call back into
        // Push, On or Clear, which lock the same mutex. The copy taken above stays valid even if
        // the answer replaces itself.
        if (answer) answer(*this, call);
        return true;
    }

    mutable std::mutex lock_;
    mutable std::condition_variable called_;
    std::condition_variable resultReady_;
    std::map<std::string, Answer> answers_;
    std::vector<Call> calls_;
    std::deque<Kestrin::ResultHandle> results_;
    std::string waiterName_;
    bool woken_ = false;
    bool waiting_ = false;
    int waits_ = 0;
};

}  // namespace FlowTesting
