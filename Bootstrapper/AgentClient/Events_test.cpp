/*
 * Raises events on a ForwardingEvents and checks who hears them. An event goes in through the
 * AgentEvents interface, is dropped, changed or passed on according to its uid, and comes out at
 * the registered listeners and, for some events, at the install handler found for the uid. Both
 * kinds of receiver write text lines into a log the test owns, so a check compares the lines,
 * their number and their order. Two tests draw on a shared table of events; install completion,
 * handler calls and a list changed from another thread are raised directly.
 */
#include "Bootstrapper/AgentClient/Events.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Agent::AgentListener;
using Agent::Scoped;

using Log = std::vector<std::string>;

// Turns each callback into a line that starts with the callback's name, a space and, except for
// OnGameList, the uid; the tests rely on that prefix. The log is borrowed and must outlive the
// listener. No lock guards it, so events must reach it from one thread at a time.
class RecordingListener : public AgentListener {
public:
    explicit RecordingListener(Log* log) : log_(log) {}
    void OnError(const Agent::AgentErrorData& e) override {
        Add("OnError " + e.uid + " " + std::to_string(e.code));
    }
    void OnErrorCleared(const std::string& uid, const int& code) override {
        Add("OnErrorCleared " + uid + " " + std::to_string(code));
    }
    void OnInstallAccepted(const std::string& uid) override { Add("OnInstallAccepted " + uid); }
    void OnInstallProgress(const std::string& uid, const Scoped<Agent::InstallProgressInfo>&) override {
        Add("OnInstallProgress " + uid);
    }
    void OnOperationStatus(const std::string& uid, const Agent::AgentOpType& type,
                           const Agent::OperationStatus& status) override {
        Add("OnOperationStatus " + uid + " " + std::to_string(type) + " " + std::to_string(status));
    }
    void OnGameList(const std::vector<std::string>& uids) override {
        Add("OnGameList " + std::to_string(uids.size()));
    }
    void OnGameData(const std::string& uid, const Scoped<Agent::GameData>&) override {
        Add("OnGameData " + uid);
    }
    void OnGameNotInstalled(const std::string& uid) override { Add("OnGameNotInstalled " + uid); }
    void OnVersion(const std::string& uid, const std::string& v) override {
        Add("OnVersion " + uid + " " + v);
    }
    void OnInstallStarted(const std::string& uid, const bool& n) override {
        Add("OnInstallStarted " + uid + Flag(n));
    }
    void OnInstallComplete(const std::string& uid, const bool& n) override {
        Add("OnInstallComplete " + uid + Flag(n));
    }
    void OnInstallFailed(const std::string& uid, const bool& n) override {
        Add("OnInstallFailed " + uid + Flag(n));
    }
    void OnInstallStateChanged(const std::string& uid) override { Add("OnInstallStateChanged " + uid); }
    void OnBackfillStarted(const std::string& uid) override { Add("OnBackfillStarted " + uid); }
    void OnBackfillComplete(const std::string& uid) override { Add("OnBackfillComplete " + uid); }
    void OnGameBecamePlayable(const std::string& uid) override { Add("OnGameBecamePlayable " + uid); }
    void OnLauncherInstallComplete(const std::string& uid, const std::string& v) override {
        Add("OnLauncherInstallComplete " + uid + " " + v);
    }
    void OnBackfillProgress(const std::string& uid, const Scoped<Agent::BackfillProgressInfo>&) override {
        Add("OnBackfillProgress " + uid);
    }

private:
    // The leading space separates the word from the uid: an install completion of "wow" with true
    // gives "OnInstallComplete wow new".
    static std::string Flag(bool n) { return n ? " new" : " update"; }
    void Add(const std::string& line) { log_->push_back(line); }
    Log* log_;
};

// Marks its lines with "handler " so that it can share a log with a listener, and the log then
// shows who was called and in which order.
class RecordingHandler : public Agent::InstallHandler {
public:
    RecordingHandler(Log* log, std::string uid) : log_(log), uid_(std::move(uid)) {}
    std::string GetUid() override { return uid_; }
    std::string GetBlobUrl() override { return {}; }
    void OnRegistered() override {}
    void OnFormRequired(const Scoped<Agent::InstallForm>&) override {
        log_->push_back("handler OnFormRequired");
    }
    void OnBlobUrlRequired(const std::string& uid) override {
        log_->push_back("handler OnBlobUrlRequired " + uid);
    }
    void OnInstallAccepted() override { log_->push_back("handler OnInstallAccepted"); }

private:
    Log* log_;
    std::string uid_;
};

// Answers the handler lookup with at most one handler. The match is exact and case-sensitive; with
// the defaults every uid gets a null pointer, which stands for no handler.
class Forwarder : public Agent::ForwardingEvents {
public:
    Agent::InstallHandler* handler = nullptr;
    std::string handlerUid;

protected:
    Agent::InstallHandler* FindInstallHandler(const std::string& uid) override {
        return uid == handlerUid ? handler : nullptr;
    }
};

// Every event once, for the uid.
const std::vector<std::pair<std::string, std::function<void(Agent::AgentEvents&, const std::string&)>>>&
Events() {
    // Built on the first call and kept for the rest of the run, so the returned reference stays
    // valid. Each name has to equal the prefix RecordingListener writes for that event, since the
    // filter test compares the two. OnInstallComplete, OnFormRequired and OnBlobUrlRequired are
    // not in the table; separate tests below raise them.
    static const std::vector<
        std::pair<std::string, std::function<void(Agent::AgentEvents&, const std::string&)>>>
        events = {
            {"OnError",
             [](Agent::AgentEvents& e, const std::string& uid) {
                 Agent::AgentErrorData error;
                 error.uid = uid;
                 error.code = 2150;
                 e.OnError(error);
             }},
            {"OnErrorCleared",
             [](Agent::AgentEvents& e, const std::string& uid) { e.OnErrorCleared(uid, 7); }},
            {"OnInstallProgress",
             [](Agent::AgentEvents& e, const std::string& uid) {
                 e.OnInstallProgress(uid, Scoped<Agent::InstallProgressInfo>(new Agent::InstallProgressInfo));
             }},
            {"OnBackfillProgress",
             [](Agent::AgentEvents& e, const std::string& uid) {
                 e.OnBackfillProgress(uid,
                                      Scoped<Agent::BackfillProgressInfo>(new Agent::BackfillProgressInfo));
             }},
            {"OnGameData",
             [](Agent::AgentEvents& e, const std::string& uid) {
                 e.OnGameData(uid, Scoped<Agent::GameData>(new Agent::GameData(uid)));
             }},
            {"OnGameNotInstalled",
             [](Agent::AgentEvents& e, const std::string& uid) { e.OnGameNotInstalled(uid); }},
            {"OnOperationStatus",
             [](Agent::AgentEvents& e, const std::string& uid) {
                 e.OnOperationStatus(uid, Agent::kOpInstall, Agent::kOperationRunning);
             }},
            {"OnInstallAccepted",
             [](Agent::AgentEvents& e, const std::string& uid) { e.OnInstallAccepted(uid); }},
            {"OnGameList",
             [](Agent::AgentEvents& e, const std::string& uid) {
                 e.OnGameList({uid, "x"});
             }},
            // The filtered seven.
            {"OnGameBecamePlayable",
             [](Agent::AgentEvents& e, const std::string& uid) { e.OnGameBecamePlayable(uid); }},
            {"OnVersion", [](Agent::AgentEvents& e, const std::string& uid) { e.OnVersion(uid, "1.2"); }},
            {"OnInstallStarted",
             [](Agent::AgentEvents& e, const std::string& uid) { e.OnInstallStarted(uid, true); }},
            {"OnInstallFailed",
             [](Agent::AgentEvents& e, const std::string& uid) { e.OnInstallFailed(uid, false); }},
            {"OnInstallStateChanged",
             [](Agent::AgentEvents& e, const std::string& uid) { e.OnInstallStateChanged(uid); }},
            {"OnBackfillStarted",
             [](Agent::AgentEvents& e, const std::string& uid) { e.OnBackfillStarted(uid); }},
            {"OnBackfillComplete",
             [](Agent::AgentEvents& e, const std::string& uid) { e.OnBackfillComplete(uid); }},
        };
    return events;
}

// Crosses six uids with the sixteen events of the table, 96 pairs, and expects silence only where
// the uid is a launcher uid and the event is in the filtered list.
TEST(AgentEvents, LauncherUidsAreFilteredFromSevenEvents) {
    const std::vector<std::string> filtered = {
        "OnGameBecamePlayable",  "OnVersion",         "OnInstallStarted",  "OnInstallFailed",
        "OnInstallStateChanged", "OnBackfillStarted", "OnBackfillComplete"};
    for (const std::string uid : {"client", "client_beta", "client_ptr", "CLIENT_PTR", "wow", "clientx"}) {
        const bool launcher = Agent::IsAnyClientUid(uid.c_str());
        for (const auto& [name, raise] : Events()) {
            SCOPED_TRACE(uid + " " + name);
            // A fresh log, listener and forwarder for each pair keep the count below about a
            // single event.
            Log log;
            RecordingListener listener(&log);
            Forwarder forwarder;
            forwarder.AddListener(&listener);
            raise(forwarder, uid);
            const bool isFiltered = std::find(filtered.begin(), filtered.end(), name) != filtered.end();
            // The conditional applies to the whole && expression: for a launcher uid OnVersion
            // expects 0 lines and OnError 1, for another uid both expect 1. ASSERT leaves the test
            // at the first mismatch, so log[0] is read only when the count was right.
            ASSERT_EQ(log.size(), launcher && isFiltered ? 0u : 1u);
            if (!log.empty()) {
                // rfind from position 0 is a starts-with check. The added space keeps "OnError"
                // from matching a line that begins with "OnErrorCleared".
                EXPECT_EQ(log[0].rfind(name + " ", 0), 0u) << log[0];
            }
        }
    }
}

// The outcome depends on the uid. "client" and "Client" both become OnLauncherInstallComplete with
// the lower-case uid and the version, "client_beta" and "client_ptr" are heard by nobody, and
// "wow" keeps OnInstallComplete, where the listener gets the flag but not the version.
TEST(AgentEvents, InstallCompleteOfTheLauncher) {
    struct Case {
        const char* uid;
        Log heard;
    } cases[] = {
        {"client", {"OnLauncherInstallComplete client 3.4"}},
        {"Client", {"OnLauncherInstallComplete client 3.4"}},
        {"client_beta", {}},
        {"client_ptr", {}},
        {"wow", {"OnInstallComplete wow new"}},
    };
    for (const Case& c : cases) {
        Log log;
        RecordingListener listener(&log);
        Forwarder forwarder;
        forwarder.AddListener(&listener);
        forwarder.OnInstallComplete(c.uid, "3.4", true);
        EXPECT_EQ(log, c.heard) << c.uid;
    }
}

// A listener registered twice is called twice, so the first event gives 2 + 1 = 3 lines. One
// removal takes out both registrations and leaves the other listener in place.
TEST(AgentEvents, RegistrationsAreCountedAndRemovedTogether) {
    Log log;
    RecordingListener first(&log);
    RecordingListener second(&log);
    Forwarder forwarder;
    forwarder.AddListener(&first);
    forwarder.AddListener(&second);
    forwarder.AddListener(&first);
    forwarder.OnGameNotInstalled("wow");
    EXPECT_EQ(log.size(), 3u);
    log.clear();
    forwarder.RemoveListener(&first);
    forwarder.OnGameNotInstalled("wow");
    EXPECT_EQ(log.size(), 1u);
    forwarder.RemoveListener(&first);  // not there any more: nothing changes
    forwarder.OnGameNotInstalled("wow");
    // The log was not cleared after the last check, so 2 is the earlier line plus one new line
    // from second.
    EXPECT_EQ(log.size(), 2u);

    // A listener that overrides nothing hears everything and does nothing.
    AgentListener quiet;
    forwarder.AddListener(&quiet);
    // No check follows: the loop passes if the default callbacks can be called at all. second is
    // still registered and hears these events too.
    for (const auto& [name, raise] : Events()) raise(forwarder, "wow");
}

// The Bootstrapper's worker adds its listener while the client's thread walks the list: the list
// must hold still under the walk (without its lock the walk reads a list that moves under it).
TEST(AgentEvents, ListenersAddedWhileEventsAreDelivered) {
    Forwarder forwarder;
    Log log;
    RecordingListener steady(&log);
    forwarder.AddListener(&steady);
    // Sized once and never grown, so the addresses given to the forwarder stay valid. These
    // listeners override nothing and leave the log alone.
    std::vector<AgentListener> others(64);
    std::atomic<bool> done{false};
    // Captures the locals by reference, so the thread must be joined before they go out of scope.
    // It makes 200 * 64 = 12,800 additions and as many removals.
    std::thread changer([&] {
        for (int round = 0; round < 200; ++round) {
            for (AgentListener& other : others) forwarder.AddListener(&other);
            for (AgentListener& other : others) forwarder.RemoveListener(&other);
        }
        done = true;
    });
    size_t delivered = 0;
    while (!done) {
        // Delivery runs on the test's own thread, the only one that writes to the log, so the log
        // needs no lock.
        forwarder.OnGameNotInstalled("wow");
        ++delivered;
    }
    changer.join();
    // steady was registered before the thread started and is never removed, so a call lost or
    // repeated during a list change would make the numbers differ. If the changer finishes before
    // the first delivery, both are 0 and the check still holds.
    EXPECT_EQ(log.size(), delivered) << "the steady listener heard every event once";
}

// Handler and listener share one log, so the comparison also fixes the order: for an accepted
// install the handler is called before the listener. The form and blob URL events reach the
// handler alone.
TEST(AgentEvents, InstallHandlerEvents) {
    Log log;
    RecordingListener listener(&log);
    RecordingHandler handler(&log, "wow");
    Forwarder forwarder;
    forwarder.AddListener(&listener);
    forwarder.handler = &handler;
    forwarder.handlerUid = "wow";
    Scoped<Agent::InstallForm> form(new Agent::InstallForm);
    forwarder.OnFormRequired("wow", form);
    forwarder.OnBlobUrlRequired("wow");
    forwarder.OnInstallAccepted("wow");
    EXPECT_EQ(log, (Log{"handler OnFormRequired", "handler OnBlobUrlRequired wow",
                        "handler OnInstallAccepted", "OnInstallAccepted wow"}));
    // Another uid has no handler: the two handler events do nothing, the listeners still hear
    // of the accepted install.
    log.clear();
    forwarder.OnFormRequired("d3", form);
    forwarder.OnBlobUrlRequired("d3");
    forwarder.OnInstallAccepted("d3");
    EXPECT_EQ(log, Log{"OnInstallAccepted d3"});
}

}  // namespace
