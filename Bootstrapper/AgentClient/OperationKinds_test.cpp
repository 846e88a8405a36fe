/*
 * Drives the client's operations (install, Agent update, version check, game session, background
 * download, register, uninstall, shortcut) against a scripted Agent and checks the requests sent,
 * the events raised, the state left and the period until the next run. A typical test sets replies
 * by verb and path, wraps an operation with Held, then calls Run for one step at a time. Run
 * returns the requests, while events gather in events_ until Take empties them, so a step whose
 * events do not matter still needs a Take before the next comparison. Due and Pass go through the
 * policy handler and the fake clock; Run goes round both and runs the message at once.
 */
#include "Bootstrapper/AgentClient/OperationKinds.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Agent/Testing/ScriptedAgent.h"
#include "Bootstrapper/AgentClient/Messages.h"
#include "Bootstrapper/AgentClient/OperationTestSupport.h"
#include "System/Time/Clock.h"
#include "System/Time/Time.h"

namespace {

using namespace AgentClientTest;
using Agent::Scoped;
using Reply = std::pair<int, std::string>;
using Vexmoor::Util::HashedName;

// A scripted Agent answering each "VERB /path" from its own list of replies, the last repeating;
// 404 for what has none.
class Script {
public:
    // The handler captures this and uses lock_ and replies_, so agent_ is declared last: the map
    // and the mutex exist before the Agent can call in, and outlive it on destruction. Moving
    // agent_ up would break both.
    Script()
        : agent_([this](const AgentTest::SeenRequest& request) {
              // Requests may be answered on another thread than the one calling Set, so both take
              // the lock.
              std::lock_guard<std::mutex> hold(lock_);
              auto found = replies_.find(request.method + " " + request.path);
              if (found == replies_.end() || found->second.empty()) return Reply(404, "");
              Reply reply = found->second.front();
              // The front reply is dropped only while another follows it. A list of A, B answers
              // A, B, B and so on, and a list of one answers the same for as long as it is asked.
              if (found->second.size() > 1) found->second.pop_front();
              return reply;
          }) {}
    void Set(const std::string& what, std::deque<Reply> replies) {
        std::lock_guard<std::mutex> hold(lock_);
        // Replaces the whole list, including what is left of an earlier one, so a loop over cases
        // can set the same path again and start from its first reply.
        replies_[what] = std::move(replies);
    }
    uint16_t Port() const { return agent_.Port(); }

private:
    std::mutex lock_;
    std::map<std::string, std::deque<Reply>> replies_;
    AgentTest::ScriptedAgent agent_;
};

// Flattens requests into one string so that their number, order and bodies are compared together:
// a POST of {} to /a followed by a GET of /b gives "POST /a {};GET /b;". No requests give "",
// which is how the tests say that a run sent nothing.
std::string Seen(const std::vector<SentRequest>& sent) {
    std::string text;
    for (const SentRequest& one : sent)
        text += one.verb + " " + one.path + (one.body.empty() ? "" : " " + one.body) + ";";
    return text;
}

class OperationKindsTest : public testing::Test {
protected:
    // The handler holds the policies, a policy holds its message, the message holds the operation,
    // and the operation was given the handler. Clearing the handler cuts that ring after each
    // test.
    void TearDown() override { handler_->Clear(); }

    // Makes the record for uid tvx. With valid false the Agent does not have the game yet. The
    // version set here is the one that shows up in the OnVersion event of the version checks.
    Scoped<Agent::GameData> Game(bool valid, int32_t updateMethod = 1) {
        Scoped<Agent::GameData> game(new Agent::GameData("tvx"));
        game->serverData->valid = valid;
        game->serverData->updateMethod = updateMethod;
        game->serverData->currentVersion = "1.2.3.4";
        return game;
    }
    // Gives the operation its policy as a game resource would; the run-once policy is due now.
    template <typename T>
    Scoped<T> Held(T* made) {
        // Two Scoped handles are made from the one raw pointer, here and inside the message, which
        // relies on the count of owners living in the operation itself.
        Scoped<T> operation(made);
        operation->policyHandler = handler_;
        // message_ holds one operation at a time, so Run drives the one given to Held last. A test
        // with two operations has to finish its runs of the first before holding the second.
        message_ = Scoped<Agent::BaseMessage>(new Agent::OperationMessage(Scoped<Agent::Operation>(made)));
        handler_->AddPolicy(operation->GetKey(),
                            Scoped<Agent::Policy>(new Agent::Policy(message_, Agent::kNoRepeat)));
        return operation;
    }
    // One run of the operation's message, as the worker makes it.
    std::vector<SentRequest> Run() {
        // The message is run directly, whether or not its policy is due, so tests can step through
        // an operation without moving the clock.
        std::vector<SentRequest> sent = RunMessage(*message_, events_, ToPort(script_.Port()));
        return sent;
    }
    uint64_t PeriodOf(Agent::Operation& operation) {
        // The handler keeps microseconds and the tests compare milliseconds, so an expected 500 is
        // half a second. The result of Find is used unchecked: the operation must have been
        // through Held first.
        return handler_->Find(operation.GetKey())->Period() / 1000;
    }
    // Asks whether the policy would run now and, if so, marks it as run. A yes is thereby used up:
    // a second call answers false until something asks for another run or the period passes. A key
    // without a policy counts as not due.
    bool Due(const HashedName& key) {
        const Scoped<Agent::Policy> policy = handler_->Find(key);
        uint32_t wait = 0;
        if (!policy || !policy->IsDue(Vexmoor::Time::GetMicroseconds(), &wait)) return false;
        policy->MarkRun();
        return true;
    }
    // A policy under the key, so that RunNow on it can be seen.
    void Watch(const HashedName& key) {
        // A policy needs a message to carry; this one does nothing, since only the policy's due
        // time is of interest.
        struct Quiet : Agent::BaseMessage {
            void Report(Agent::AgentEvents*) override {}
        };
        const Scoped<Agent::Policy> policy(
            new Agent::Policy(Scoped<Agent::BaseMessage>(new Quiet), Agent::kNoRepeat));
        // Marked as run before it is added, because a new policy is due at once. From here on, Due
        // on this key can turn true only if the code under test asks for the run.
        policy->MarkRun();
        handler_->AddPolicy(key, policy);
    }

    // The periods are measured on a clock only the test's thread moves: the log's idle thread
    // sleeps on the installed clock too.
    static Vexmoor::Time::FakeClock& Owned(Vexmoor::Time::FakeClock& clock) {
        clock.MoveOnlyFromThisThread();
        return clock;
    }
    // The order of these members matters. The clock is made first and then installed, so the
    // handler and its policies already see the fake time; on destruction the source is uninstalled
    // before the clock it points to goes away.
    Vexmoor::Time::FakeClock clock_;
    // Owned runs before the clock is installed, so no other thread can move the time from the
    // moment it becomes visible.
    Vexmoor::Time::ScopedClockSource scoped_{Owned(clock_)};
    Scoped<Agent::PolicyHandler> handler_{new Agent::PolicyHandler};
    Scoped<Agent::BaseMessage> message_;
    RecordingEvents events_;
    Script script_;
};

// The first request is chosen from the record and the blob URL: a game the Agent has gets POST
// /update, a new game with a URL gets POST /install, and a new game without one sends nothing and
// asks the front end for the URL.
TEST_F(OperationKindsTest, InstallStartRequestDependsOnWhetherTheAgentHasTheGame) {
    struct Case {
        const char* name;
        bool valid;
        std::string blob;
        std::string sent;
        std::vector<std::string> events;
    } cases[] = {
        {"the Agent has it", true, "", "POST /update {\"uid\":\"tvx\"};", {}},
        {"a new game",
         false,
         "http://cdn/a.blob",
         "POST /install {\"uid\":\"tvx\",\"blob_url\":\"http://cdn/a.blob\"};",
         {}},
        // Texts go in as JSON strings: a quote in the URL cannot end the string early.
        {"a quote in the URL",
         false,
         "http://cdn/\",\"uid\":\"x",
         "POST /install {\"uid\":\"tvx\",\"blob_url\":\"http://cdn/\\\",\\\"uid\\\":\\\"x\"};",
         {}},
        {"no blob URL yet", false, "", "", {"OnBlobUrlRequired tvx"}},
    };
    script_.Set("POST /update", {{200, "{\"response_uri\":\"/update/tvx\"}"}});
    script_.Set("POST /install", {{200, "{\"response_uri\":\"/install/tvx\"}"}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto install = Held(new Agent::InstallOperation("tvx", Game(c.valid), true));
        if (!c.blob.empty()) install->SetBlobUrl(Agent::kInstallBlobUrl, c.blob);
        EXPECT_EQ(Seen(Run()), c.sent);
        std::vector<std::string> events = events_.Take();
        // Events of other kinds are dropped, and what remains is compared just for the case that
        // sends no request, where asking for the URL is the whole result.
        std::erase_if(events, [](const std::string& e) { return e.rfind("OnBlobUrlRequired", 0) != 0; });
        if (c.sent.empty()) {
            EXPECT_EQ(events, c.events);
        }
    }
}

// Walks a new install through its stages, one Run each: start, form answers, two polls, then the
// closing run. The start reply's response_uri becomes the path for both the answers and the polls.
TEST_F(OperationKindsTest, InstallAnswersItsFormThenPollsToCompletion) {
    script_.Set("POST /install",
                {{201, "{\"response_uri\":\"/install/tvx\",\"form\":{\"eula\":{\"url\":\"http://eula\"}}}"}});
    script_.Set("POST /install/tvx", {{200, "{}"}});
    script_.Set("GET /install/tvx",
                {{200, "{\"state\":1003,\"progress\":0.25}"}, {200, "{\"state\":1004,\"progress\":1}"}});
    // The test keeps its own handle on the game, because the front end's answers are written into
    // localRequest between runs and the operation reads them from there.
    auto game = Game(false);
    auto install = Held(new Agent::InstallOperation("tvx", game, true));
    install->SetBlobUrl(Agent::kInstallBlobUrl, "http://cdn/a.blob");

    EXPECT_EQ(Seen(Run()), "POST /install {\"uid\":\"tvx\",\"blob_url\":\"http://cdn/a.blob\"};");
    EXPECT_EQ(events_.Take(), std::vector<std::string>{"OnFormRequired tvx"});
    EXPECT_EQ(install->Form()->eula.url, "http://eula");

    // Filling in localRequest is all it takes to answer the form; the next run finds the answers
    // and posts them.
    game->localRequest->gameFolder = "/games/tvx";
    game->localRequest->eulaAccepted = true;
    const std::vector<SentRequest> form = Run();
    ASSERT_EQ(form.size(), 1u);
    EXPECT_EQ(form[0].verb + " " + form[0].path, "POST /install/tvx");
    EXPECT_NE(form[0].body.find("\"game_dir\" : \"/games/tvx\""), std::string::npos) << form[0].body;
    EXPECT_EQ(events_.Take(), std::vector<std::string>{"OnInstallAccepted tvx"});
    // Once the answers are accepted the operation polls every half second.
    EXPECT_EQ(PeriodOf(*install), 500u);

    EXPECT_EQ(Seen(Run()), "GET /install/tvx;");
    // The first poll reports progress and also the change to started. The second one below reports
    // progress alone, although it already carries the final state 1004.
    EXPECT_EQ(events_.Take(), (std::vector<std::string>{"OnInstallProgress tvx", "OnOperationStatus tvx 1 1",
                                                        "OnInstallStarted tvx"}));
    EXPECT_EQ(Seen(Run()), "GET /install/tvx;");
    EXPECT_EQ(events_.Take(), std::vector<std::string>{"OnInstallProgress tvx"});
    // The next run sees 1004: finished, without a request; the game's record is asked for again.
    Watch(game->key);
    EXPECT_EQ(Seen(Run()), "");
    EXPECT_EQ(events_.Take(),
              (std::vector<std::string>{"OnOperationStatus tvx 1 0", "OnInstallComplete tvx"}));
    EXPECT_TRUE(Due(game->key));
    EXPECT_EQ(Seen(Run()), "");  // finished: nothing more
    EXPECT_EQ(events_.Take(), std::vector<std::string>{});
}

// An Agent killed during an install comes back holding the task reset (1008) and waiting for the
// answers again; polling it would hear 1008 for ever. The accepted answers go again at once, and
// the front end is asked only if the Agent refuses them.
TEST_F(OperationKindsTest, AnInstallTheAgentHoldsResetSendsItsAnswersAgain) {
    script_.Set("POST /install", {{201, "{\"response_uri\":\"/install/tvx\",\"form\":{}}"}});
    script_.Set("POST /install/tvx", {{200, "{}"}, {200, "{}"}});
    script_.Set("GET /install/tvx",
                {{200, "{\"state\":1002}"}, {200, "{\"state\":1008}"}, {200, "{\"state\":1004}"}});
    auto game = Game(false);
    auto install = Held(new Agent::InstallOperation("tvx", game, true));
    install->SetBlobUrl(Agent::kInstallBlobUrl, "http://cdn/a.blob");
    Run();
    game->localRequest->gameFolder = "/games/tvx";
    game->localRequest->finalized = true;
    ASSERT_EQ(Run().size(), 1u);  // the answers
    events_.Take();
    EXPECT_EQ(Seen(Run()), "GET /install/tvx;");  // 1002
    events_.Take();
    EXPECT_EQ(Seen(Run()), "GET /install/tvx;");  // 1008: the task was reset
    EXPECT_EQ(events_.Take(), std::vector<std::string>{}) << "neither the form nor a status";
    // The period stays short after the reset, so the answers go out again half a second later and
    // not at some slower pace.
    EXPECT_EQ(PeriodOf(*install), 500u);
    const std::vector<SentRequest> again = Run();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].verb + " " + again[0].path, "POST /install/tvx");
    EXPECT_NE(again[0].body.find("\"game_dir\" : \"/games/tvx\""), std::string::npos) << again[0].body;
    EXPECT_EQ(events_.Take(), std::vector<std::string>{"OnInstallAccepted tvx"});
    EXPECT_EQ(Seen(Run()), "GET /install/tvx;");  // 1004
    Run();
    // These events come from two runs: progress from the poll that saw 1004, then the status and
    // the completion from the run after it, which closes the install.
    EXPECT_EQ(events_.Take(), (std::vector<std::string>{"OnInstallProgress tvx", "OnOperationStatus tvx 1 0",
                                                        "OnInstallComplete tvx"}));
}

// When a reset task means lost work: each case is the Agent process that accepted the answers and
// the progress replies after, each with the process that gave it.
TEST_F(OperationKindsTest, WhenAResetTaskMeansTheAgentLostTheInstall) {
    struct Step {
        int32_t pid;
        int32_t task;
    };
    struct Case {
        const char* name;
        int32_t acceptedBy;
        std::vector<Step> polls;
        bool answersAgain;
    } cases[] = {
        {"not started yet, the same Agent", 10, {{10, 1008}, {10, 1008}}, false},
        {"seen running, then reset", 10, {{10, 1003}, {10, 1008}}, true},
        {"another Agent's first reply", 10, {{11, 1008}}, true},
        {"the process is unknown", -1, {{-1, 1008}, {12, 1008}}, false},
        {"another Agent still running it", 10, {{11, 1003}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto install = Held(new Agent::InstallOperation("tvx", Game(false), true));
        // The response handlers are called directly, without requests, so the test sets the state
        // that each of them expects to be called in.
        install->state = Agent::kOperationForm;
        Agent::ParsedData accepted;
        accepted.agentPid = c.acceptedBy;
        install->OnFormResponse(200, accepted);
        install->state = Agent::kOperationProgress;
        for (const Step& step : c.polls) {
            Agent::ParsedData poll;
            ASSERT_TRUE(Agent::ParseObject("{\"state\":" + std::to_string(step.task) + "}", &poll));
            poll.agentPid = step.pid;
            install->OnProgressResponse(200, poll);
        }
        // Back in the form state means the answers will be posted again; still in progress means
        // polling goes on. In the last case Agent 11 answers with 1003, so the work is alive and
        // is left alone.
        EXPECT_EQ(install->state, c.answersAgain ? Agent::kOperationForm : Agent::kOperationProgress);
    }
}

// Runs of an install that polls; each case is the progress replies and what each run reports.
TEST_F(OperationKindsTest, ProgressRepliesReportOnlyWhatChanged) {
    const std::string base = "\"state\":1003,\"progress\":0.5,\"download_rate\":10,\"download_total\":[5]";
    struct Case {
        const char* name;
        std::string second;
        std::vector<std::string> events;
    } cases[] = {
        {"identical", "{" + base + "}", {}},
        {"download rate",
         "{\"state\":1003,\"progress\":0.5,\"download_rate\":11,\"download_total\":[5]}",
         {"OnInstallProgress tvx"}},
        {"download total only",
         "{\"state\":1003,\"progress\":0.5,\"download_rate\":10,\"download_total\":[6]}",
         {}},
        {"error appears", "{" + base + ",\"error\":5}", {"OnInstallProgress tvx", "OnError tvx 5"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script_.Set("GET /update/tvx", {{200, "{" + base + "}"}, {200, c.second}});
        auto install = Held(new Agent::InstallOperation("tvx", Game(true), false));
        install->responsePath = "/update/tvx";
        install->state = Agent::kOperationProgress;
        Run();
        events_.Take();
        EXPECT_EQ(Seen(Run()), "GET /update/tvx;");
        EXPECT_EQ(events_.Take(), c.events);
        if (std::string(c.name) == "download total only") {
            // The stored record keeps 5 though the Agent said 6: a reply with no reportable change
            // is dropped whole, so readers of Progress see the total from the last reply that was
            // reported.
            EXPECT_EQ(install->Progress()->downloadTotal, std::vector<int64_t>{5});  // not stored
        }
    }
}

// Five polls: no error, error 5, the same error 5, no error, progress. The second raises OnError,
// the third is silent because nothing changed, the fourth raises OnErrorCleared with the old code,
// and the fifth must not clear it again.
TEST_F(OperationKindsTest, AnErrorIsRaisedOnceAndClearedOnce) {
    script_.Set("GET /update/tvx", {{200, "{\"state\":1003}"},
                                    {200, "{\"state\":1003,\"error\":5,\"error_details\":{\"path\":\"/x\"}}"},
                                    {200, "{\"state\":1003,\"error\":5,\"error_details\":{\"path\":\"/x\"}}"},
                                    {200, "{\"state\":1003}"},
                                    {200, "{\"state\":1003,\"progress\":0.1}"}});
    auto install = Held(new Agent::InstallOperation("tvx", Game(true), false));
    install->responsePath = "/update/tvx";
    install->state = Agent::kOperationProgress;
    std::vector<std::string> all;
    for (int i = 0; i < 5; ++i) {
        Run();
        for (const std::string& e : events_.Take())
            if (e.rfind("OnError", 0) == 0) all.push_back(e);
    }
    EXPECT_EQ(all, (std::vector<std::string>{"OnError tvx 5", "OnErrorCleared tvx 5"}));
    // Take has emptied the event texts five times by now, but the full error records are kept
    // apart, so one entry here covers all five runs.
    ASSERT_EQ(events_.errors.size(), 1u);
    EXPECT_EQ(events_.errors[0].details.at("path"), "/x");
}

// An ending takes two runs: the first hears the reply, the second acts on it. State 1200 closes
// the install without OnInstallComplete, 1004 closes it with that event, and a cancel sends DELETE
// to the response path and reports status 2 in place of 0.
TEST_F(OperationKindsTest, HowAnInstallEnds) {
    struct Case {
        const char* name;
        std::string reply;
        bool cancel;
        std::string sent;
        std::vector<std::string> events;
    } cases[] = {
        {"ended by the Agent", "{\"state\":1200,\"error\":0}", false, "", {"OnOperationStatus tvx 1 0"}},
        {"complete", "{\"state\":1004}", false, "", {"OnOperationStatus tvx 1 0", "OnInstallComplete tvx"}},
        {"cancelled", "{\"state\":1003}", true, "DELETE /update/tvx;", {"OnOperationStatus tvx 1 2"}},
    };
    script_.Set("DELETE /update/tvx", {{200, ""}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script_.Set("GET /update/tvx", {{200, c.reply}});
        auto install = Held(new Agent::InstallOperation("tvx", Game(true), false));
        // Setting the path and the state by hand puts the operation straight into polling, so the
        // start request and the form are left out of the test.
        install->responsePath = "/update/tvx";
        install->state = Agent::kOperationProgress;
        EXPECT_EQ(Seen(Run()), "GET /update/tvx;");
        events_.Take();
        if (c.cancel) {
            // Cancel is called between runs and sends nothing itself; the DELETE goes out with the
            // next run.
            ASSERT_TRUE(install->Cancel());
        }
        EXPECT_EQ(Seen(Run()), c.sent);
        EXPECT_EQ(events_.Take(), c.events);
    }
}

// Unlike the other endings this one needs no second run: the poll that hears the error reports the
// failure, closes the status and leaves the operation finished. The failure and the status come
// before the progress and the error itself.
TEST_F(OperationKindsTest, AnAgentErrorEndsTheInstallWithItsReports) {
    script_.Set("GET /update/tvx", {{200, "{\"error\":2410}"}});
    auto install = Held(new Agent::InstallOperation("tvx", Game(true), false));
    install->responsePath = "/update/tvx";
    install->state = Agent::kOperationProgress;
    Run();
    EXPECT_EQ(events_.Take(), (std::vector<std::string>{"OnInstallFailed tvx", "OnOperationStatus tvx 1 0",
                                                        "OnInstallProgress tvx", "OnError tvx 2410"}));
    EXPECT_EQ(install->state, Agent::kOperationFinished);
}

// The very first reply already says 1004, yet the started events are still raised, and the
// completion waits for the second run. After that, runs send and report nothing, and the period is
// 300000 ms, five minutes.
TEST_F(OperationKindsTest, TheAgentUpdateChecksOnceAndThenSendsNothing) {
    script_.Set("GET /agent", {{200, "{\"state\":1004,\"version\":\"2.0\"}"}});
    auto update = Held(new Agent::AgentUpdateOperation);
    EXPECT_EQ(Seen(Run()), "GET /agent;");
    EXPECT_EQ(events_.Take(), (std::vector<std::string>{"OnInstallProgress vexmoor_update_agent",
                                                        "OnOperationStatus vexmoor_update_agent 1 1",
                                                        "OnInstallStarted vexmoor_update_agent"}));
    EXPECT_EQ(Seen(Run()), "");
    EXPECT_EQ(events_.Take(), (std::vector<std::string>{"OnOperationStatus vexmoor_update_agent 1 0",
                                                        "OnInstallComplete vexmoor_update_agent"}));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Seen(Run()), "");
    EXPECT_EQ(events_.Take(), std::vector<std::string>{});
    EXPECT_EQ(PeriodOf(*update), 300000u);
}

TEST_F(OperationKindsTest, VersionChecks) {
    struct Case {
        const char* name;
        std::deque<Reply> progress;
        bool playable;  // what the record says before
        std::string sent;
        std::vector<std::string> events;
        uint64_t period;
    } cases[] = {
        {"still running",
         {{200, "{\"state\":1003}"}},
         true,
         "POST /version {\"uid\":\"tvx\"};GET /version/tvx;",
         {},
         200},
        {"no difference",
         {{200, "{\"state\":1004,\"playable\":true,\"local_version\":\"0.0.0.0\"}"}},
         true,
         "POST /version {\"uid\":\"tvx\"};GET /version/tvx;",
         {},
         3600000},
        {"no longer playable",
         {{200, "{\"state\":1004,\"playable\":false,\"local_version\":\"0.0.0.0\"}"}},
         true,
         "POST /version {\"uid\":\"tvx\"};GET /version/tvx;",
         {"OnVersion tvx 1.2.3.4"},
         3600000},
    };
    script_.Set("POST /version", {{200, "{\"response_uri\":\"/version/tvx\"}"}});
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        script_.Set("GET /version/tvx", c.progress);
        auto game = Game(true);
        game->serverData->playable = c.playable;
        auto version = Held(new Agent::VersionOperation("tvx", game, true));
        std::string sent = Seen(Run());
        // Both runs are joined into one string, so the expected text also fixes that the start
        // comes before the poll.
        sent += Seen(Run());
        EXPECT_EQ(sent, c.sent);
        EXPECT_EQ(events_.Take(), c.events);
        EXPECT_EQ(PeriodOf(*version), c.period);
    }
}

// The version operation first runs when its game resource is made, before the game's record is
// read, and sends nothing then; a check asked for once the record is in goes out at once.
TEST_F(OperationKindsTest, AVersionCheckAskedForAfterTheRecordIsReadGoesOut) {
    script_.Set("POST /version", {{200, "{\"response_uri\":\"/version/tvx\"}"}});
    auto game = Game(false);
    game->serverData->updateMethod = 2;  // not read yet
    auto version = Held(new Agent::VersionOperation("tvx", game, true));
    ASSERT_TRUE(Due(version->GetKey()));  // at once, as the game resource registers it
    EXPECT_EQ(Seen(Run()), "");
    // The run that sent nothing must not leave the policy due, or the check would spin until the
    // record is read.
    EXPECT_FALSE(Due(version->GetKey()));
    // The server data is swapped inside the same game object, which the operation already holds,
    // so it sees the record as read without being made anew.
    game->serverData = Game(true)->serverData;
    version->Rerun();
    ASSERT_TRUE(Due(version->GetKey()));
    EXPECT_EQ(Seen(Run()), "POST /version {\"uid\":\"tvx\"};");
    // Once started, a second re-run adds nothing to the check under way.
    version->Rerun();
    // Falling back to the start state here would post a second check while the first is still
    // being polled.
    EXPECT_EQ(version->state, Agent::kOperationProgress);
}

// An error in the start reply ends the check in both cases and leaves the hourly period. They
// differ in the report: 2426 is swallowed, 2400 reaches the front end.
TEST_F(OperationKindsTest, VersionErrors) {
    struct Case {
        int32_t error;
        std::vector<std::string> events;
    } cases[] = {{2426, {}}, {2400, {"OnError tvx 2400"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        script_.Set("POST /version", {{200, "{\"error\":" + std::to_string(c.error) + "}"}});
        auto version = Held(new Agent::VersionOperation("tvx", Game(true), true));
        Run();
        EXPECT_EQ(events_.Take(), c.events);
        EXPECT_EQ(version->state, Agent::kOperationFinished);
        EXPECT_EQ(PeriodOf(*version), 3600000u);
    }
    // A game whose update method is unknown is not checked.
    auto unknown = Held(new Agent::VersionOperation("tvx", Game(true, 2), true));
    EXPECT_EQ(Seen(Run()), "");
}

// An empty argument list and a false 64-bit flag are left out of the body and not sent as empty
// values. A launch has to be queued and then released with StartPending before a run sends it.
TEST_F(OperationKindsTest, GameSessionBodies) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        bool run64;
        std::string body;
    } cases[] = {
        {"no arguments", {}, false, "{\n\t\"uid\" : \"tvx\"\n}"},
        {"arguments and 64 bits",
         {"-w", "a \"b\""},
         true,
         "{\n\t\"uid\" : \"tvx\",\n\t\"launch_arguments\" : [\n\t\t\"-w\",\n\t\t\"a "
         "\\\"b\\\"\"\n\t],\n\t\"run64bit\" : true\n}"},
    };
    script_.Set("POST /gamesession", {{200, "{\"response_uri\":\"/gamesession/1\"}"}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto session = Held(new Agent::ExecuteOperation("tvx", true));
        EXPECT_EQ(Seen(Run()), "");  // nothing is queued
        session->QueueLaunch(c.arguments, c.run64);
        session->StartPending();
        const std::vector<SentRequest> sent = Run();
        ASSERT_EQ(sent.size(), 1u);
        ::Json::Element parsed, expected;
        ASSERT_TRUE(::Json::Parse(sent[0].body, parsed)) << sent[0].body;
        ASSERT_TRUE(::Json::Parse(c.body, expected));
        EXPECT_EQ(parsed, expected) << sent[0].body;
        EXPECT_EQ(events_.Take(), std::vector<std::string>{"OnOperationStatus tvx 3 1"});
        EXPECT_EQ(PeriodOf(*session), 5000u);
    }
}

// Polled, or attached to from the Agent's list: a reply without a live session ends it, and says so.
TEST_F(OperationKindsTest, AGameSessionEndsWhenNoSessionHasAProcess) {
    struct Case {
        const char* name;
        int32_t from;
        Reply reply;
        std::vector<std::string> events;
        int32_t state;
    } cases[] = {
        {"a live session", Agent::kOperationProgress, {200, "{\"1\":{\"pid\":42}}"}, {}, Agent::kOperationProgress},
        {"only pid 0", Agent::kOperationProgress, {200, "{\"1\":{\"pid\":0},\"n\":3}"},
         {"OnOperationStatus tvx 3 0"}, Agent::kOperationFinished},
        {"404", Agent::kOperationProgress, {404, ""}, {"OnOperationStatus tvx 3 0"}, Agent::kOperationFinished},
        {"attached: a live session", Agent::kOperationAttach, {200, "{\"1\":{\"pid\":42}}"},
         {"OnOperationStatus tvx 3 1"}, Agent::kOperationProgress},
        {"attached: none live", Agent::kOperationAttach, {200, "{\"1\":{\"pid\":0}}"},
         {"OnOperationStatus tvx 3 0"}, Agent::kOperationFinished},
        {"attached: 404", Agent::kOperationAttach, {404, ""}, {"OnOperationStatus tvx 3 0"},
         Agent::kOperationFinished},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script_.Set("GET /gamesession/1", {c.reply});
        auto session = Held(new Agent::ExecuteOperation("tvx", false));
        session->responsePath = "/gamesession/1";
        session->state = c.from;
        EXPECT_EQ(Seen(Run()), "GET /gamesession/1;");
        EXPECT_EQ(events_.Take(), c.events);
        EXPECT_EQ(session->state, c.state);
    }
}

// Uses Pass and not Run, because the spacing comes from the policy's period of 5000 ms. At 4990 ms
// nothing may go out; 20 ms more makes 5010 and the second launch follows. The first body must
// lack "-second", so launches leave in the order they were queued.
TEST_F(OperationKindsTest, TwoQueuedLaunchesGoOutOnePeriodApart) {
    script_.Set("POST /gamesession", {{200, "{\"response_uri\":\"/gamesession/1\"}"}});
    auto session = Held(new Agent::ExecuteOperation("tvx", true));
    session->QueueLaunch({}, false);
    session->QueueLaunch({"-second"}, false);
    session->StartPending();
    std::vector<SentRequest> sent = Pass(*handler_, events_, ToPort(script_.Port()));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body.find("-second"), std::string::npos);
    clock_.AdvanceMilliseconds(4990);
    EXPECT_TRUE(Pass(*handler_, events_, ToPort(script_.Port())).empty());
    clock_.AdvanceMilliseconds(20);
    sent = Pass(*handler_, events_, ToPort(script_.Port()));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].body.find("-second"), std::string::npos);
}

// The start alone raises status, started and a first progress event, before any poll. Unlike an
// install, a finished download does not stay finished: the period remains 500 ms and the next run
// posts the start again.
TEST_F(OperationKindsTest, BackgroundDownloads) {
    script_.Set("POST /backfill", {{200, "{\"response_uri\":\"/backfill/tvx\"}"}});
    script_.Set("GET /backfill/tvx", {{200, "{\"state\":1003,\"progress\":0.5}"}, {200, "{\"state\":1100}"}});
    auto backfill = Held(new Agent::BackfillOperation("tvx", Game(true), true));
    backfill->Start(false);
    EXPECT_EQ(Seen(Run()), "POST /backfill {\"uid\":\"tvx\",\"background_download\": false};");
    EXPECT_EQ(events_.Take(), (std::vector<std::string>{"OnOperationStatus tvx 7 1", "OnBackfillStarted tvx",
                                                        "OnBackfillProgress tvx"}));
    EXPECT_EQ(Seen(Run()), "GET /backfill/tvx;");
    EXPECT_EQ(Seen(Run()), "GET /backfill/tvx;");  // 1100: finished, and started again next time
    EXPECT_EQ(backfill->state, Agent::kOperationFinished);
    EXPECT_EQ(PeriodOf(*backfill), 500u);
    EXPECT_EQ(Seen(Run()), "POST /backfill {\"uid\":\"tvx\",\"background_download\": false};");
}

// With a response path known and the download paused, starting again posts paused false to that
// path. A fresh POST to /backfill would have no scripted reply and would not match the expected
// request.
TEST_F(OperationKindsTest, ABackgroundDownloadPausedByAnErrorResumesThroughItsPath) {
    script_.Set("GET /backfill/tvx", {{200, "{\"state\":1003,\"error\":7,\"paused\":true}"}});
    script_.Set("POST /backfill/tvx", {{200, "{}"}});
    auto backfill = Held(new Agent::BackfillOperation("tvx", Game(true), true));
    backfill->responsePath = "/backfill/tvx";
    backfill->state = Agent::kOperationProgress;
    Run();
    EXPECT_EQ(events_.errors.size(), 1u);
    // Set by hand to stand for a new start after the error, without waiting for what would bring
    // it about.
    backfill->state = Agent::kOperationStart;
    EXPECT_EQ(Seen(Run()), "POST /backfill/tvx {\"paused\": false};");
}

// Only a result_uri in the start reply makes the game list and the game's record be read again. An
// empty reply finishes without that, and a response_uri leaves the operation polling, so the
// reread is not due yet.
TEST_F(OperationKindsTest, RegisterWithAResultPathRereadsTheListAndTheGame) {
    struct Case {
        const char* name;
        std::string reply;
        bool reread;
        int32_t state;
    } cases[] = {
        {"result at once", "{\"result_uri\":\"/game/tvx\"}", true, Agent::kOperationFinished},
        {"nothing", "{}", false, Agent::kOperationFinished},
        {"polled", "{\"response_uri\":\"/register/1\"}", false, Agent::kOperationProgress},
    };
    const HashedName list(Agent::kGameListPolicyKey);
    const HashedName game = Agent::GameData::KeyForUid("tvx");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Watched afresh for each case, so that a reread asked for in one case cannot be taken for
        // one in the next.
        Watch(list);
        Watch(game);
        script_.Set("POST /register", {{200, c.reply}});
        auto reg = Held(new Agent::RegisterOperation("tvx", true));
        ASSERT_TRUE(reg->SetInstructions(Agent::kRegisterBody, "{\"install_dir\":\"/games/tvx\"}"));
        const std::vector<SentRequest> sent = Run();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_NE(sent[0].body.find("/games/tvx"), std::string::npos);
        EXPECT_EQ(reg->state, c.state);
        EXPECT_EQ(Due(list), c.reread);
        EXPECT_EQ(Due(game), c.reread);
        EXPECT_TRUE(events_.Take().empty());
    }
    // A body that is no JSON object is refused, and never sent.
    auto reg = Held(new Agent::RegisterOperation("tvx", true));
    EXPECT_FALSE(reg->SetInstructions(Agent::kRegisterBody, "[1,2]"));
    EXPECT_EQ(Seen(Run()), "");
}

// A 404 means the Agent no longer has the game, so it is handled as a 200 is: the record turns
// invalid, the local folder is emptied and the front end hears that the game is not installed.
TEST_F(OperationKindsTest, UninstallAnswered404EmptiesTheRecord) {
    struct Case {
        int status;
    } cases[] = {{200}, {404}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        script_.Set("DELETE /game/tvx", {{c.status, "{}"}});
        auto game = Game(true);
        game->localRequest->gameFolder = "/games/tvx";
        auto uninstall = Held(new Agent::UninstallOperation("tvx", game, true));
        EXPECT_EQ(Seen(Run()), "DELETE /game/tvx;");
        EXPECT_FALSE(game->serverData->valid);
        EXPECT_EQ(game->localRequest->gameFolder, "");
        EXPECT_EQ(events_.Take(), std::vector<std::string>{"OnGameNotInstalled tvx"});
        EXPECT_EQ(Seen(Run()), "");  // finished until asked again
        // A finished uninstall ignores further runs. Asking again has to go through this call,
        // which puts it back to its start and makes the next run send the DELETE once more.
        uninstall->RestartIfFinished();
        EXPECT_EQ(Seen(Run()), "DELETE /game/tvx;");
        events_.Take();
    }
}

// These two have no finished state that holds them back: a second run repeats the same request.
// Their replies raise no events, not even the 404 for an install resource that is already gone.
TEST_F(OperationKindsTest, ShortcutAndInstallResourceAreSentAtEveryTrigger) {
    script_.Set("POST /createshortcut", {{200, "{}"}});
    script_.Set("DELETE /install/tvx", {{404, ""}});
    auto shortcut = Held(new Agent::CreateShortcutOperation("tvx", true));
    shortcut->SetTitle("The \"Game\"");
    const std::string body = "POST /createshortcut {\"uid\" : \"tvx\",\"title\" : \"The \\\"Game\\\"\"};";
    EXPECT_EQ(Seen(Run()), body);
    EXPECT_EQ(Seen(Run()), body);
    auto resource = Held(new Agent::DeleteInstallResourceOperation("tvx", true));
    EXPECT_EQ(Seen(Run()), "DELETE /install/tvx;");
    EXPECT_EQ(Seen(Run()), "DELETE /install/tvx;");
    EXPECT_TRUE(events_.Take().empty());
}

// Fractions are cut toward zero, so 2.9 gives 2 and -3.5 gives -3, and the text "x" is left out
// without shifting or spoiling the rest. Absent fields differ by kind: a list keeps its old value,
// while the system requirements are emptied.
TEST(ProgressRecords, ReadersKeepWhatIsAbsentAndSkipWhatIsNoNumber) {
    Agent::ParsedData data;
    ASSERT_TRUE(
        Agent::ParseObject("{\"state\":1003,\"download_total\":[1,2.9,\"x\",-3.5],\"thresholds\":[0.5],"
                           "\"system_requirements\":{\"os\":\"10.9\"},\"size\":1e300}",
                           &data));
    Agent::InstallProgressInfo info;
    // Filled beforehand so that a reader which cleared the list for want of a field would be
    // noticed.
    info.updateTotal = {9};
    Agent::InstallProgressInfo::Read(data.object, &info);
    EXPECT_EQ(info.state, 1003u);
    EXPECT_EQ(info.downloadTotal, (std::vector<int64_t>{1, 2, -3}));
    EXPECT_EQ(info.updateTotal, std::vector<int64_t>{9});
    EXPECT_EQ(info.systemRequirements.os, "10.9");
    // The same info is read into a second time, which shows what is carried over from the first
    // reply and what is not.
    ASSERT_TRUE(Agent::ParseObject("{\"update_total\":7}", &data));
    Agent::InstallProgressInfo::Read(data.object, &info);
    EXPECT_EQ(info.updateTotal, std::vector<int64_t>{9});  // no array: left as it was
    EXPECT_EQ(info.systemRequirements.os, "");             // absent: emptied
}

}  // namespace
