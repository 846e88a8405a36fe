#include "Launcher/AgentClient/AgentClient.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "Agent/Testing/AgentTestSupport.h"
#include "Agent/Testing/RawHttp.h"
#include "Agent/Testing/ScriptedAgent.h"
#include "Launcher/AgentClient/Readers.h"
#include "Launcher/AgentClient/Transport.h"
#include "Packages/URL/testdata/NginxServer.h"
#include "Shared/Json/Json.h"
#include "Shared/LocalAgent/LocalAgentTestSupport.h"

namespace {

using namespace Kestrin;

TEST(AgentClientBase, BaseAddress) {
    AgentConnectionCell cell;
    cell.fixedPort = 1119;
    EXPECT_EQ(AgentClient::MakeBaseUrl(&cell, true), "http://127.0.0.1:1119/");
    EXPECT_EQ(AgentClient::MakeBaseUrl(&cell, false), "http://127.0.0.1:1119");
}

// The real Agent, as the launcher meets it at its start.
class AgentClientRealAgent : public testing::Test {
protected:
    void SetUp() override {
        Transport::SetAuthorizationToken("");
        layout_ = std::make_unique<AgentTest::AgentLayout>();
        const uint16_t asked = AgentTest::HeldPort();
        agent_ = std::make_unique<AgentTest::AgentProcess>(
            *layout_, AgentTest::AgentProcess::Options{{"--port=" + std::to_string(asked)}});
        ASSERT_TRUE(agent_->WaitForOutput("Agent started on port #", 60000)) << agent_->Output();
        cell_ = new AgentConnectionCell;
        cell_->fixedPort = AgentTest::ServedPort(agent_->Output(), asked);
        base_ = AgentClient::MakeBaseUrl(cell_, true);
    }
    void TearDown() override { Transport::SetAuthorizationToken(""); }

    std::unique_ptr<AgentTest::AgentLayout> layout_;
    std::unique_ptr<AgentTest::AgentProcess> agent_;
    AgentConnectionCell* cell_ = nullptr;
    std::string base_;
};

TEST_F(AgentClientRealAgent, TheAgentsOwnAnswerGivesTokenAndPid) {
    std::string reply;
    int32_t curlResult = 0, status = 0;
    ASSERT_TRUE(Transport::Get("", base_ + "agent", &reply, &curlResult, &status));
    Json::Element parsed;
    ASSERT_TRUE(Transport::ParseJson(reply, &parsed));
    AgentPresentResult present{Command{}};
    ReadAgentPresentReply(parsed.AsObject(), present);
    EXPECT_EQ(present.authorization.size(), 32u);
    EXPECT_EQ(present.agentPid, agent_->Pid());

    // The client takes both from the same request.
    AgentClient client(cell_);
    EXPECT_TRUE(client.CheckAgent());
    EXPECT_EQ(Transport::GetAuthorizationToken().size(), 32u);
    EXPECT_EQ(client.GetAgentPid(), agent_->Pid());
}

TEST_F(AgentClientRealAgent, ConnectingTakesTheTokenAndAReplyWithoutOneKeepsIt) {
    AgentClient client(cell_);
    Command connect;
    connect.type = 3;
    ResultHandle handle;
    EXPECT_FALSE(client.PerformOperation(connect, handle));
    const std::string token = Transport::GetAuthorizationToken();
    ASSERT_EQ(token.size(), 32u);
    // The next request carries it: the Agent answers a request with it (without, 401 and code 5).
    Command options;
    options.type = 31;
    try {
        EXPECT_TRUE(client.PerformOperation(options, handle));
    } catch (const EngineException& e) {
        ADD_FAILURE() << e.GetCode() << " " << e.GetMessage();
    }
    // The options the real Agent serves read whole.
    Command read;
    read.type = 32;
    try {
        EXPECT_TRUE(client.PerformOperation(read, handle));
        EXPECT_TRUE(handle.Get<GetOptionsResult>()->backFillAfterQuitting);
    } catch (const EngineException& e) {
        ADD_FAILURE() << e.GetCode() << " " << e.GetMessage();
    }

    AgentTest::ScriptedAgent silent(
        [](const AgentTest::SeenRequest&) { return std::make_pair(200, std::string("{\"pid\" : 5}")); });
    auto* other = new AgentConnectionCell;
    other->fixedPort = silent.Port();
    AgentClient second(other);
    EXPECT_FALSE(second.PerformOperation(connect, handle));
    EXPECT_EQ(Transport::GetAuthorizationToken(), token);
    ASSERT_EQ(silent.Requests().size(), 1u);
    EXPECT_NE(silent.Requests()[0].head.find("\nAuthorization: " + token), std::string::npos);
}

TEST_F(AgentClientRealAgent, ResourcesExistUntilDeletedOrTheAgentStops) {
    Vexmoor::URL::TestSupport::NginxServer nginx;
    if (!nginx.Available()) GTEST_SKIP() << nginx.Reason();
    nginx.WriteDocument("probe.blob", R"({"config": {"update_method": "simple update", "product": "PROBE",
        "patch_url": "http://127.0.0.1:1/patch", "install_progress_info": [1000],
        "form": {"game_dir": {"default": "Applications", "required_space": 100}}}})");
    AgentClient client(cell_);
    ASSERT_TRUE(client.CheckAgent());
    const std::string token = Transport::GetAuthorizationToken();
    std::string reply;
    int32_t curlResult = 0, status = 0;
    ASSERT_TRUE(Transport::Post(token, base_ + "install",
                                "{\"uid\": \"probe\", \"blob_url\": \"" + nginx.Url("/probe.blob") + "\"}",
                                &reply, &curlResult, &status))
        << reply << " " << curlResult << " " << status;
    EXPECT_TRUE(AgentClient::ResourceExists(cell_, base_ + "install/probe"));
    EXPECT_FALSE(AgentClient::ResourceExists(cell_, base_ + "game/probe"));
    ASSERT_TRUE(Transport::Delete(token, base_ + "install/probe", &reply, &curlResult, &status));
    EXPECT_TRUE(LocalAgentTest::WaitFor(
        [&] { return !AgentClient::ResourceExists(cell_, base_ + "install/probe"); }));
    EXPECT_TRUE(AgentClient::ResourceExists(cell_, base_ + "agent"));
    agent_.reset();
    EXPECT_FALSE(AgentClient::ResourceExists(cell_, base_ + "agent"));
}

}  // namespace
