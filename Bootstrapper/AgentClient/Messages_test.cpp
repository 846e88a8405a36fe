#include "Bootstrapper/AgentClient/Messages.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "Agent/Testing/ScriptedAgent.h"
#include "Bootstrapper/AgentClient/InstalledAgentTestSupport.h"
#include "Bootstrapper/AgentClient/MessageTestSupport.h"
#include "Bootstrapper/AgentClient/OperationTestSupport.h"

namespace {

using namespace AgentClientTest;
using Agent::GameResource;
using Agent::Scoped;
using Log = std::vector<std::string>;
using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(ReadOperationList, TakesObjectsWhoseFirstMemberIsAText) {
    const struct {
        const char* reply;
        Pairs pairs;
    } cases[] = {
        {R"({"operations": [{"install": "/install/g"}, 5, {"x": 1}]})", {{"install", "/install/g"}}},
        {R"({"operations": [{"update": "/u", "x": 1}, {"n": 2, "repair": "/r"}, {}, "s", null]})",
         {{"update", "/u"}}},
        {R"({"operations": {"install": "/i"}})", {}},
        {R"({"operations": "install"})", {}},
        {R"({})", {}},
    };
    for (const auto& c : cases) {
        Agent::ParsedData data;
        ASSERT_TRUE(Agent::ParseObject(c.reply, &data));
        EXPECT_EQ(Agent::ReadOperationList(data.object), c.pairs) << c.reply;
    }
}

// Messages against an Agent whose replies the test writes.
class ScriptedMessageTest : public testing::Test {
protected:
    using Reply = std::pair<int, std::string>;
    void TearDown() override { handler_->Clear(); }

    std::vector<SentRequest> Run(Agent::BaseMessage& message) {
        return RunMessage(message, events_, ToPort(agent_.Port()));
    }

    Vexmoor::Time::FakeClock clock_;
    Vexmoor::Time::ScopedClockSource scoped_{clock_};
    std::vector<Reply> replies_;  // taken in order; the last one stays
    AgentTest::ScriptedAgent agent_{[this](const AgentTest::SeenRequest&) {
        const Reply reply = replies_.front();
        if (replies_.size() > 1) replies_.erase(replies_.begin());
        return reply;
    }};
    Scoped<Agent::PolicyHandler> handler_{new Agent::PolicyHandler};
    RecordingEvents events_;
};

TEST_F(ScriptedMessageTest, AGameReplysOperationsBecomeOperationsOfTheGame) {
    const Scoped<GameResource> game(new GameResource("g", handler_, MakeStandIns));
    Agent::GameMessage message(game);
    replies_ = {{200, R"({"install_dir": "/games/g"})"}};
    EXPECT_EQ(Run(message).size(), 1u);
    EXPECT_EQ(events_.Take(), Log{"OnGameData g"});
    EXPECT_FALSE(game->FindOperation(Agent::kOpInstall));
    EXPECT_EQ(game->Game()->serverData->installFolder, "/games/g");

    replies_ = {
        {200, R"({"install_dir": "/games/g", "operations": [{"install": "/install/g"}, 5, {"x": 1}]})"}};
    Run(message);
    EXPECT_EQ(events_.Take(), Log{"OnGameData g"});
    const Scoped<Agent::Operation> install = game->FindOperation(Agent::kOpInstall);
    ASSERT_TRUE(install);
    EXPECT_EQ(install->responsePath, "/install/g");
    EXPECT_FALSE(game->FindOperation(0));  // {"x": 1} names no text
    // The same reply again: nothing to report.
    Run(message);
    EXPECT_EQ(events_.Take(), Log{});
}

TEST_F(ScriptedMessageTest, RefusedRequestsAreSentAgainOnceInTheMessagesLife) {
    const Scoped<GameResource> game(new GameResource("g", handler_));
    Agent::GameMessage message(game);
    replies_ = {{400, "{}"}};
    EXPECT_EQ(Run(message).size(), 2u);
    ASSERT_EQ(events_.errors.size(), 1u);
    EXPECT_EQ(events_.errors[0].uid, "__system__");
    EXPECT_EQ(events_.errors[0].code, 2300);
    clock_.AdvanceMilliseconds(60000);
    EXPECT_EQ(Run(message).size(), 1u);
    EXPECT_EQ(events_.Take(), (Log{"OnError __system__ 2300", "OnError __system__ 2300"}));
}

TEST_F(ScriptedMessageTest, AgentErrorsInAGameReplyLeaveTheRecord) {
    const Scoped<GameResource> game(new GameResource("g", handler_));
    Agent::GameMessage message(game);
    replies_ = {
        {200, R"({"error": 2100, "install_dir": "/games/g", "error_details": {"file": "x", "n": 1}})"}};
    Run(message);
    EXPECT_EQ(events_.Take(), Log{"OnError __system__ 2100"});
    EXPECT_EQ((events_.errors.back().details), (std::map<std::string, std::string>{{"file", "x"}}));
    EXPECT_FALSE(game->Game()->serverData->valid);
    EXPECT_EQ(game->Game()->serverData->installFolder, "");
}

TEST_F(ScriptedMessageTest, AnOperationsAgentErrorCarriesItsMessageOnlyFor2600) {
    const struct {
        int32_t code;
        const char* message;
    } cases[] = {{2600, "disk full"}, {2601, ""}, {2700, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        events_.errors.clear();
        const Scoped<Agent::Operation> install(
            new StandInOperation(Agent::kOpInstall, "Update", "/install", Agent::kNoRepeat, "g", true));
        Agent::OperationMessage message(install);
        replies_ = {{200, R"({"error": )" + std::to_string(c.code) +
                              R"(, "error_message": "disk full", "error_details": {"path": "/x"}})"}};
        EXPECT_EQ(Run(message).size(), 1u);
        ASSERT_EQ(events_.errors.size(), 1u);
        const Agent::AgentErrorData& error = events_.errors[0];
        EXPECT_EQ(error.uid, "g");
        EXPECT_EQ(error.code, c.code);
        EXPECT_EQ(error.message, c.message);
        EXPECT_EQ(error.known, 1);
        EXPECT_EQ(error.details, (std::map<std::string, std::string>{{"path", "/x"}}));
        EXPECT_EQ(install->state, Agent::kOperationFinished);
    }
}

TEST_F(ScriptedMessageTest, AnOperationMessageBuildsTheRequestOfItsOperationsState) {
    const Scoped<Agent::Operation> install(
        new StandInOperation(Agent::kOpInstall, "Update", "/install", Agent::kNoRepeat, "g", true));
    Agent::OperationMessage message(install);
    const struct {
        int32_t state;
        const char* verb;
        const char* path;
    } cases[] = {
        {Agent::kOperationStart, "POST", "/install"},
        {Agent::kOperationAttach, "GET", "/install/7"},
        {Agent::kOperationProgress, "GET", "/install/7"},
        {Agent::kOperationStopping, "DELETE", "/install/7"},
        {Agent::kOperationForm, "", ""},
        {Agent::kOperationFinished, "", ""},
    };
    install->responsePath = "/install/7";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        install->state = c.state;
        Transport::Request request;
        message.BuildRequest(request);
        EXPECT_STREQ(request.verb, c.verb);
        EXPECT_STREQ(request.path, c.path);
        EXPECT_STREQ(message.GetPath(), c.state == Agent::kOperationStart ? "/install" : "/install/7");
    }
    // A finished operation's run sends nothing; one made unable to reach the Agent finishes.
    install->state = Agent::kOperationFinished;
    EXPECT_TRUE(Run(message).empty());
    install->state = Agent::kOperationProgress;
    EXPECT_TRUE(message.OnLaunchFailure());
    EXPECT_EQ(message.state, Agent::kMessageDone);
    EXPECT_EQ(install->state, Agent::kOperationFinished);
}

// The game message against the real Agent, as a front end meets it.
class GameMessageTest : public InstalledAgentTest {
protected:
    struct Reply {
        uint32_t status;
        std::string body;
    };
    Reply Call(const char* verb, const std::string& path, const std::string& body = "") {
        Transport::Request request;
        server_->Prepare(request);
        request.verb = verb;
        request.path = path.c_str();
        request.body = body.c_str();
        request.bodyLength = uint32_t(body.size());
        Transport::Response response;
        EXPECT_EQ(Transport::Exchange(request, response), Transport::kDelivered);
        return {response.status, response.Text()};
    }
    std::vector<SentRequest> Run(Agent::BaseMessage& message) {
        return RunMessage(message, events_,
                          [this](Transport::Request& request) { server_->Prepare(request); });
    }

    Scoped<Agent::AgentServer> server_;
    Scoped<Agent::PolicyHandler> handler_{new Agent::PolicyHandler};
    RecordingEvents events_;
};

TEST_F(GameMessageTest, ARegisteredGameIsReadThenForgottenOnce) {
    server_ = Server(Transport::Http);
    const std::string uid = "message_game";
    const fs::path folder = home_.Root() / "Games" / "Message Game";
    fs::create_directories(folder);
    std::ofstream(folder / ".agent.db") << R"({"uid": ")" << uid << R"(", "config": {"product": "marked"}})";
    const Reply registered =
        Call("POST", "/register",
             R"({"uid": ")" + uid + R"(", "install_dir": )" + Agent::JsonString(folder) + "}");
    ASSERT_EQ(registered.status, 200u) << registered.body;
    Agent::ParsedData direct;
    ASSERT_TRUE(Agent::ParseObject(Call("GET", "/game/" + uid).body, &direct));
    // The Agent writes the build it has as a number.
    int64_t build = -1;
    ASSERT_TRUE(Agent::Json::GetInt64(direct.object, "current_version", &build));
    const std::string currentVersion = std::to_string(build);

    const Scoped<GameResource> game(new GameResource(uid, handler_));
    Agent::GameMessage message(game);
    EXPECT_EQ(Run(message).size(), 1u);
    ASSERT_EQ(events_.Take(), Log{"OnGameData " + uid});
    ASSERT_TRUE(events_.lastGame);
    EXPECT_EQ(events_.lastGame.Get(), game->Game().Get());
    const Agent::ServerData& server = *game->Game()->serverData;
    EXPECT_TRUE(server.valid);
    EXPECT_EQ(fs::path(server.installFolder), folder);
    EXPECT_EQ(server.currentVersion, currentVersion);
    for (int32_t kind = 0; kind <= 11; ++kind) EXPECT_FALSE(game->FindOperation(kind)) << kind;
    Run(message);  // the same again: nothing to tell
    EXPECT_EQ(events_.Take(), Log{});

    ASSERT_EQ(Call("DELETE", "/game/" + uid).status, 200u);
    Run(message);
    EXPECT_EQ(events_.Take(), Log{"OnGameNotInstalled " + uid});
    EXPECT_FALSE(game->Game()->serverData->valid);
    Run(message);
    EXPECT_EQ(events_.Take(), Log{});

    // A game the Agent never had: its 404 raises nothing.
    Agent::GameMessage never(Scoped<GameResource>(new GameResource("never_there", handler_)));
    Run(never);
    EXPECT_EQ(events_.Take(), Log{});
}

}  // namespace
