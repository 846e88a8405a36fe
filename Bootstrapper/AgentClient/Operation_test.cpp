#include "Bootstrapper/AgentClient/Operation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Agent/Testing/ScriptedAgent.h"
#include "Bootstrapper/AgentClient/Messages.h"
#include "Bootstrapper/AgentClient/OperationTestSupport.h"
#include "System/Time/Clock.h"
#include "System/Time/Time.h"

namespace {

using namespace AgentClientTest;
using Agent::GameResource;
using Agent::Scoped;
using Pairs = std::vector<std::pair<std::string, std::string>>;
using Vexmoor::Util::HashedName;

// Policy keys are built from the uid and the operation's name, so resources made here with the
// same uid meet under the same keys of the shared handler. A test that needs untouched policies
// has to replace the handler, not just the resource.
class OperationTest : public testing::Test {
protected:
    // The policies' messages hold operations, which hold the handler again. Without the clear,
    // these references would keep each other alive after the test.
    void TearDown() override { handler_->Clear(); }
    Scoped<GameResource> Resource(const std::string& uid) {
        return Scoped<GameResource>(new GameResource(uid, handler_, MakeStandIns));
    }
    Scoped<Agent::ServerData> Server(bool playable) {
        Scoped<Agent::ServerData> server(new Agent::ServerData);
        server->valid = true;
        server->playable = playable;
        return server;
    }
    // Whether the policy under the key is due now (without running it).
    bool Due(const HashedName& key) {
        const Scoped<Agent::Policy> policy = handler_->Find(key);
        uint32_t wait = 0;
        if (!policy || !policy->IsDue(Vexmoor::Time::GetMicroseconds(), &wait)) return false;
        // IsDue has just set the policy pending, and a pending policy is not due again until it is
        // marked. Marking also uses up a run-now, so a second call right after this one returns
        // false unless something triggered the policy in between.
        policy->MarkRun();
        return true;
    }
    std::vector<SentRequest> PassTo(const AgentTest::ScriptedAgent& agent) {
        return Pass(*handler_, events_, ToPort(agent.Port()));
    }

    // The clock comes before the scoped source that refers to it, and both come before the
    // handler. Policies therefore read fake time from their first moment, and the clock outlives
    // its users.
    Vexmoor::Time::FakeClock clock_;
    Vexmoor::Time::ScopedClockSource scoped_{clock_};
    Scoped<Agent::PolicyHandler> handler_{new Agent::PolicyHandler};
    RecordingEvents events_;
};

// A start shows as POST /version {"uid":"g"}; and a poll without a body as GET /version/g; so one
// comparison covers the requests, their bodies and their order.
std::string Seen(const std::vector<SentRequest>& sent) {
    std::string text;
    for (const SentRequest& one : sent)
        text += one.verb + " " + one.path + (one.body.empty() ? "" : " " + one.body) + ";";
    return text;
}

TEST_F(OperationTest, KindsOfNamesAndKeys) {
    // Names match by exact case: "install" gives 1 but "Install" gives 0, the same as a name that
    // is not known.
    const struct {
        const char* name;
        int32_t kind;
    } names[] = {{"install", 1},  {"update", 1},    {"version", 2},         {"gamesession", 3},
                 {"repair", 4},   {"uninstall", 5}, {"delinstallres", 6},   {"backfill", 7},
                 {"move", 8},     {"modify", 9},    {"createshortcut", 11}, {"Install", 0},
                 {"register", 0}, {"", 0}};
    for (const auto& n : names) EXPECT_EQ(Agent::OperationKindOfName(n.name), n.kind) << n.name;
    // Kinds 4, 8 and 9 have names in the table above, yet they fold to 0 just like the
    // out-of-range values.
    for (int32_t kind : {0, 4, 8, 9, 12, -1, 1000}) EXPECT_EQ(Agent::NormalizeOperationKind(kind), 0) << kind;

    const Scoped<GameResource> a = Resource("game_a");
    const Scoped<GameResource> b = Resource("game_b");
    EXPECT_EQ(a->GetOperation(Agent::kOpInstall)->GetKey().name, "game_a Update");
    EXPECT_EQ(a->GetOperation(Agent::kOpVersion)->GetKey().name, "game_a Version");
    // Keys compare without regard to case, so a differently spelled lookup still reaches the same
    // policy.
    EXPECT_EQ(a->GetOperation(Agent::kOpVersion)->GetKey(), HashedName("GAME_A VERSION"));
    EXPECT_FALSE(a->GetOperation(Agent::kOpInstall)->GetKey() ==
                 a->GetOperation(Agent::kOpVersion)->GetKey());
    EXPECT_FALSE(a->GetOperation(Agent::kOpInstall)->GetKey() ==
                 b->GetOperation(Agent::kOpInstall)->GetKey());
    EXPECT_EQ(a->GetRecordKey(), HashedName("game data game_a"));
    // One operation per kind, and the kinds this build has no class for make none.
    EXPECT_EQ(a->GetOperation(Agent::kOpInstall).Get(), a->GetOperation(Agent::kOpInstall, false).Get());
    EXPECT_FALSE(a->GetOperation(Agent::kOpUninstall));
    // Repair (4) and modify (9) both normalize to 0, so they share one ignored operation.
    EXPECT_EQ(a->GetOperation(4).Get(), a->GetOperation(9).Get());
    EXPECT_EQ(a->GetOperation(4)->GetType(), 0);

    // The handler's policies hold the operations, which hold the handler: clearing it lets them go.
    const Scoped<Agent::Operation> install = a->FindOperation(Agent::kOpInstall);
    // Besides the test and the resource, at least the handler's policy keeps a reference through
    // its message.
    EXPECT_GT(install->RefCount(), 2);
    handler_->Clear();
    EXPECT_EQ(install->RefCount(), 2);  // the test's and the resource's
}

TEST_F(OperationTest, TheVersionOperationIsHourlyAndRunsAtOnce) {
    AgentTest::ScriptedAgent agent([](const AgentTest::SeenRequest& r) -> std::pair<int, std::string> {
        if (r.method == "POST") return {201, R"({"response_uri": "/version/g"})"};
        return {200, R"({"state": 1004})"};
    });
    const Scoped<GameResource> game = Resource("g");
    const Scoped<Agent::Operation> version = game->FindOperation(Agent::kOpVersion);
    ASSERT_TRUE(version);
    // Periods are kept in microseconds. The ull suffix matters because 3600000 * 1000 is 3.6
    // billion, more than a 32-bit int holds.
    EXPECT_EQ(handler_->Find(version->GetKey())->Period(), 3600000ull * 1000);
    EXPECT_EQ(Seen(PassTo(agent)), R"(POST /version {"uid":"g"};)");
    // The start response set a 200 ms period, and a policy is due only when more than its period
    // has passed, hence 201.
    clock_.AdvanceMilliseconds(201);
    EXPECT_EQ(Seen(PassTo(agent)), "GET /version/g;");
    EXPECT_EQ(version->state, Agent::kOperationFinished);
    // The first report follows the start and the second the finish: kind 2 with status 1 while
    // running, then 0.
    EXPECT_EQ(events_.Take(),
              (std::vector<std::string>{"OnOperationStatus g 2 1", "OnOperationStatus g 2 0"}));
    // Finishing restored the hourly period. After 3599 s nothing is due; the further 2 s below
    // make 3601 s, just past the hour.
    clock_.AdvanceMilliseconds(3599000);
    EXPECT_EQ(Seen(PassTo(agent)), "");
    // Finished: its next due time runs the message, which sends nothing.
    clock_.AdvanceMilliseconds(2000);
    EXPECT_EQ(Seen(PassTo(agent)), "");
}

// Each run allows one restart after a 404, whether a poll or a start received it. The counter
// shows that a run ends after that restart even when the restart fails too.
TEST_F(OperationTest, ANotFoundRestartsTheOperationOncePerRun) {
    int starts = 0;
    bool startFound = true;
    AgentTest::ScriptedAgent agent([&](const AgentTest::SeenRequest& r) -> std::pair<int, std::string> {
        if (r.method == "POST") {
            ++starts;
            if (!startFound) return {404, "{}"};
            return {201, R"({"response_uri": "/version/g"})"};
        }
        return {404, "{}"};  // the task is gone
    });
    const Scoped<GameResource> game = Resource("g");
    PassTo(agent);
    clock_.AdvanceMilliseconds(201);
    // The progress request's 404 starts the task again in the same run.
    EXPECT_EQ(Seen(PassTo(agent)), R"(GET /version/g;POST /version {"uid":"g"};)");

    // An Agent that answers every start with 404 is asked once per run, not in a loop.
    startFound = false;
    clock_.AdvanceMilliseconds(201);
    // Drops the two successful starts made so far, so the counts below cover only starts answered
    // with 404.
    starts = 0;
    EXPECT_EQ(Seen(PassTo(agent)), R"(GET /version/g;POST /version {"uid":"g"};)");
    // The poll's 404 used up the run's restart, so the 404 to the new start ends the run and
    // leaves the operation in its start state.
    EXPECT_EQ(starts, 1);
    const Scoped<Agent::Operation> version = game->FindOperation(Agent::kOpVersion);
    EXPECT_EQ(version->state, Agent::kOperationStart);
    // Makes the policy due without moving the clock. This run begins with a start instead of a
    // poll, so the total goes from 1 to 3.
    version->Trigger();
    // One restart after the start's 404, then the run ends.
    EXPECT_EQ(Seen(PassTo(agent)), R"(POST /version {"uid":"g"};POST /version {"uid":"g"};)");
    EXPECT_EQ(starts, 3);
}

TEST_F(OperationTest, AnOperationFromTheAgentsListAttachesToItsPath) {
    AgentTest::ScriptedAgent agent([](const AgentTest::SeenRequest&) -> std::pair<int, std::string> {
        return {200, R"({"state": 1001})"};
    });
    const Scoped<GameResource> game = Resource("g");
    PassTo(agent);
    // Waiting for a reply moves the fake clock too: the version check's polls stay out of the way.
    game->FindOperation(Agent::kOpVersion)->Finish();
    // Both names mean kind 1, so the pairs address one operation and the later path wins.
    EXPECT_TRUE(
        game->ApplyGameReply(Server(false), Pairs{{"install", "/install/a"}, {"update", "/install/b"}}));
    const Scoped<Agent::Operation> install = game->FindOperation(Agent::kOpInstall);
    ASSERT_TRUE(install);
    EXPECT_EQ(install->responsePath, "/install/b");
    EXPECT_EQ(install->state, Agent::kOperationAttach);
    // An attached operation asks for its task's state directly; no POST goes out, since the Agent
    // already has the task.
    EXPECT_EQ(Seen(PassTo(agent)), "GET /install/b;");

    // The same list again changes nothing; the repair kind makes one ignored operation that
    // never sends.
    EXPECT_FALSE(game->ApplyGameReply(Server(false), Pairs{{"update", "/install/b"}}));
    EXPECT_TRUE(game->ApplyGameReply(Server(false), Pairs{{"repair", "/repair/1"}}));
    clock_.AdvanceMilliseconds(60000);
    game->ApplyGameReply(Server(false), Pairs{{"repair", "/repair/2"}, {"move", "/move/1"}});
    const Scoped<Agent::Operation> ignored = game->FindOperation(0);
    ASSERT_TRUE(ignored);
    // Even a triggered run must stay silent. Other operations may send in the same pass, so the
    // loops below check only that no repair or move path appears.
    ignored->Trigger();
    const std::vector<SentRequest> sent = PassTo(agent);
    for (const SentRequest& one : sent) EXPECT_EQ(one.path.find("/repair"), std::string::npos) << one.path;
    for (const SentRequest& one : sent) EXPECT_EQ(one.path.find("/move"), std::string::npos) << one.path;
    EXPECT_FALSE(ignored->Stop());
}

// The mark describes the latest reply alone. For false, true, true it reads false, true, false:
// set by the change, then cleared by the next equal reply. A first reply of true has nothing to
// differ from and sets no mark.
TEST_F(OperationTest, BecomingPlayableIsMarkedOnlyOnAChangeAfterTheFirstReply) {
    const struct {
        std::vector<bool> replies;
        std::vector<bool> marks;
    } cases[] = {
        {{true}, {false}},
        {{true, true}, {false, false}},
        {{false, true, true}, {false, true, false}},
        {{false, false, true}, {false, false, true}},
    };
    for (const auto& c : cases) {
        // A new resource per case makes the case's first reply count as a first one.
        const Scoped<GameResource> game = Resource("g");
        std::vector<bool> marks;
        for (bool playable : c.replies) {
            const bool changed = game->ApplyGameReply(Server(playable), {});
            marks.push_back(game->becamePlayable);
            // Checked in one direction only: a mark implies a reported change, but a change needs
            // no mark.
            if (game->becamePlayable) {
                EXPECT_TRUE(changed);
            }
        }
        EXPECT_EQ(marks, c.marks);
    }
}

TEST_F(OperationTest, FormAnswersStoreTheirFieldsAndTriggerTheInstallWhenTheyMatter) {
    // What counts is a field of the right type, not its value: force_interrupt false triggers,
    // while the number 1 does not. An expansion level is stored without triggering, and removing a
    // language that is not in the list changes nothing.
    const struct {
        const char* answers;
        bool triggers;
    } cases[] = {
        {R"({"expansionLevel": 3})", false},
        {R"({"force_interrupt": false})", true},
        {R"({"force_interrupt": 1})", false},
        {R"({"eula": true})", true},
        {R"({"game_dir": "/games/x"})", true},
        {R"({"primary_language": "deDE"})", true},
        {R"({"add_language": "frFR"})", true},
        {R"({"remove_language": "frFR"})", false},  // not among them
        {R"({"tome_dir": "/t"})", true},
        {R"({"finalized": true})", true},
        {R"({"eula": "yes", "game_dir": 5})", false},  // mistyped: ignored
        {"{}", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answers);
        // The old handler must be cleared before it is replaced, or its policies and operations
        // would keep it alive. The new one starts each case with fresh policies.
        handler_->Clear();
        handler_ = Scoped<Agent::PolicyHandler>(new Agent::PolicyHandler);
        const Scoped<GameResource> game = Resource("g");
        const Scoped<Agent::Operation> install = game->GetOperation(Agent::kOpInstall);
        // A new policy is due at once. Using that up here means the check after the answers sees
        // only a run that they caused.
        Due(install->GetKey());
        Agent::ParsedData data;
        ASSERT_TRUE(Agent::ParseObject(c.answers, &data));
        game->ApplyFormAnswers(data);
        EXPECT_EQ(Due(install->GetKey()), c.triggers);
    }

    const Scoped<GameResource> game = Resource("g");
    Agent::ParsedData data;
    // The torrent stands before the path in this text, yet the path is the one taken, so document
    // order does not decide.
    ASSERT_TRUE(Agent::ParseObject(R"({"expansionLevel": 3, "add_language": "frFR", "shortcut": "s",
        "tome_torrent": "t.torrent", "tome_path": "/tome", "selected_locale": "enGB",
        "selected_locale_audio": "deDE"})",
                                   &data));
    game->ApplyFormAnswers(data);
    ASSERT_TRUE(game->Game()->localRequest);
    const Agent::LocalRequestInfo& request = *game->Game()->localRequest;
    EXPECT_EQ(request.expansionLevel, 3);
    EXPECT_EQ(request.furtherLanguages, std::vector<std::string>{"frFR"});
    EXPECT_EQ(request.tomeKind, 0);  // "tome_path" comes first
    EXPECT_EQ(request.tomeLocation, "/tome");
    EXPECT_EQ(request.shortcut, "s");
    EXPECT_EQ(request.selectedLocale, "enGB");
    EXPECT_EQ(request.audioLocale, "deDE");
    // A whole local request replaces the answers (`request` is gone with them) and triggers the
    // install.
    const Scoped<Agent::Operation> install = game->GetOperation(Agent::kOpInstall);
    Due(install->GetKey());
    Scoped<Agent::LocalRequestInfo> whole(new Agent::LocalRequestInfo);
    whole->gameFolder = "/games/whole";
    game->SetLocalRequest(whole);
    // The resource keeps the very object it was given, not a copy.
    EXPECT_EQ(game->Game()->localRequest.Get(), whole.Get());
    EXPECT_TRUE(Due(install->GetKey()));
    // Answers change single fields of the whole request, so its game folder survives. The first
    // set adds frFR; the second names it both to add and to remove, and the empty list shows that
    // removal comes after adding and leaves no duplicate.
    game->ApplyFormAnswers(data);
    ASSERT_TRUE(Agent::ParseObject(R"({"add_language": "frFR", "remove_language": "frFR"})", &data));
    game->ApplyFormAnswers(data);
    EXPECT_EQ(game->Game()->localRequest->gameFolder, "/games/whole");
    EXPECT_TRUE(game->Game()->localRequest->furtherLanguages.empty());
}

TEST_F(OperationTest, StopCancelAndResends) {
    int stops = 0;
    AgentTest::ScriptedAgent agent([&](const AgentTest::SeenRequest& r) -> std::pair<int, std::string> {
        if (r.method == "DELETE") return ++stops, std::pair<int, std::string>{200, "{}"};
        // The reply's path grows from the posted one: /install is answered with /install/g, which
        // the later DELETE must use.
        if (r.method == "POST") return {201, R"({"response_uri": ")" + r.path + "/g\"}"};
        return {200, R"({"state": 1001})"};
    });
    const Scoped<GameResource> game = Resource("g");
    const Scoped<Agent::Operation> backfill = game->GetOperation(Agent::kOpBackgroundDownload);
    const Scoped<Agent::Operation> install = game->GetOperation(Agent::kOpInstall);
    PassTo(agent);
    // Keeps the version polls out of the requests compared below, as the next line does with the
    // reports of the starts.
    game->FindOperation(Agent::kOpVersion)->Finish();
    events_.Take();
    // Only the kinds without the keep-running mark stop with the game's operations.
    game->StopOperations();
    EXPECT_EQ(install->state, Agent::kOperationStopping);
    EXPECT_EQ(backfill->state, Agent::kOperationProgress);
    // The kind passed in decides: a version operation leaves the download running, a game session
    // stops it.
    game->StopBackgroundDownloads(Agent::kOpVersion);
    EXPECT_EQ(backfill->state, Agent::kOperationProgress);
    game->StopBackgroundDownloads(Agent::kOpGameSession);
    EXPECT_EQ(backfill->state, Agent::kOperationStopping);
    // Cancelling works on an operation that is already stopping and changes its final report: the
    // download ends with status 2, the merely stopped install with 0.
    EXPECT_TRUE(backfill->Cancel());
    backfill->Trigger();
    install->Trigger();
    // Both due at the same time: their order is the keys'.
    std::vector<SentRequest> sent = PassTo(agent);
    std::sort(sent.begin(), sent.end(),
              [](const SentRequest& a, const SentRequest& b) { return a.path < b.path; });
    EXPECT_EQ(Seen(sent), "DELETE /backfill/g;DELETE /install/g;");
    std::vector<std::string> reported = events_.Take();
    std::sort(reported.begin(), reported.end());
    EXPECT_EQ(reported, (std::vector<std::string>{"OnOperationStatus g 1 0", "OnOperationStatus g 7 2"}));
    // Finished: nothing to stop, nothing sent.
    EXPECT_FALSE(install->Stop());
    install->Trigger();
    EXPECT_EQ(Seen(PassTo(agent)), "");
    // One DELETE per operation: the extra trigger of the finished install added none.
    EXPECT_EQ(stops, 2);

    // After 400 or 405: sent again twice in the operation's life, then finished.
    Agent::OperationMessage message(install);
    // Put back from finished to start, so the last check proves that the refused third resend is
    // what finishes it.
    install->state = Agent::kOperationStart;
    EXPECT_TRUE(message.ShouldResend());
    EXPECT_TRUE(message.ShouldResend());
    EXPECT_FALSE(message.ShouldResend());
    EXPECT_EQ(install->state, Agent::kOperationFinished);
}

// Uids with quotes, backslashes and control characters must be escaped, and a long one must not be
// cut: 3000 characters give a body of 3010.
TEST_F(OperationTest, StartBodiesCarryTheUidAsAJsonString) {
    const std::string longUid(3000, 'u');
    const struct {
        std::string uid;
        std::string body;
    } cases[] = {
        {"x", R"({"uid":"x"})"},
        {"a\"b\\c", R"({"uid":"a\"b\\c"})"},
        {"line\nbreak\x01", R"({"uid":"line\nbreak\u0001"})"},
        {longUid, R"({"uid":")" + longUid + "\"}"},
    };
    for (const auto& c : cases) {
        AgentClientTest::StandInOperation operation(Agent::kOpInstall, "Update", "/install", Agent::kNoRepeat,
                                                    c.uid, true);
        Transport::Request request;
        operation.BuildStartRequest(request);
        EXPECT_STREQ(request.verb, "POST");
        EXPECT_STREQ(request.path, "/install");
        // Built from the stated length instead of a terminator, so a wrong bodyLength fails the
        // comparison.
        const std::string body(request.body, request.bodyLength);
        EXPECT_EQ(body, c.body);
        // Reading the body back proves that the escaping loses nothing.
        Agent::ParsedData data;
        ASSERT_TRUE(Agent::ParseObject(body, &data)) << body;
        std::string uid;
        EXPECT_TRUE(Agent::Json::GetString(data.object, "uid", &uid));
        EXPECT_EQ(uid, c.uid);
    }
}

}  // namespace
