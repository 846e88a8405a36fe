#include "Bootstrapper/AgentClient/AgentServer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <cstring>
#include <string>

#include "Agent/Testing/RawHttp.h"
#include "Agent/Testing/ScriptedAgent.h"
#include "Bootstrapper/AgentClient/AgentClientTestSupport.h"
#include "Bootstrapper/AgentClient/ClientRecords.h"
#include "Bootstrapper/AgentClient/InstalledAgentTestSupport.h"
#include "Bootstrapper/AgentClient/Scoped.h"
#include "Shared/LocalAgent/AsyncStatusCheckImpl.h"
#include "System/Time/Clock.h"
#include "tests/e2e/UserHome.h"

namespace {

using namespace AgentClientTest;

bool IsHexToken(const std::string& token) {
    return token.size() == 32 && token.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos &&
           token != Agent::kNoToken;
}

// GET "/game" through the connection.
struct Reply {
    uint32_t status;
    std::string body;
};
Reply GetGames(Agent::AgentServer& server) {
    Transport::Request request;
    server.Prepare(request);
    request.verb = "GET";
    request.path = "/game";
    Transport::Response response;
    EXPECT_EQ(Transport::Exchange(request, response), Transport::kDelivered);
    EXPECT_EQ(response.status, 200u);
    return {response.status, response.Text()};
}

TEST_F(InstalledAgentTest, StartsTheAgentThroughTheSwitcherAndTalksOverBothTransports) {
    auto server = Server(Transport::HttpThenPipe);
    server->Connect();  // none runs: the Switcher is started, and the check waits for its Agent
    EXPECT_EQ(server->Port(), port_);
    EXPECT_TRUE(IsHexToken(server->Token())) << server->Token();
    EXPECT_GT(server->AgentPid(), 0);
    EXPECT_EQ(fs::path(server->AgentPath()), home_.AgentFolder() / "Agent.app");
    EXPECT_STREQ(server->StatusCheck().GetInfo().type, "retail");

    // 2 (HTTP first) -> 1 (the pipe) -> 0 (HTTP), each answering the same list of products.
    const std::string games = GetGames(*server).body;
    EXPECT_EQ(log_.Count("GET: http://127.0.0.1:" + std::to_string(port_) + "/game"), 1u);
    server->ToggleTransport();
    EXPECT_EQ(server->TransportMode(), Transport::NamedPipe);
    EXPECT_EQ(GetGames(*server).body, games);
    EXPECT_EQ(log_.Count("GET: http://127.0.0.1:" + std::to_string(port_) + "/game"), 1u);  // not over HTTP
    server->ToggleTransport();
    EXPECT_EQ(server->TransportMode(), Transport::Http);
    EXPECT_EQ(GetGames(*server).body, games);
    EXPECT_EQ(log_.Count("GET: http://127.0.0.1:" + std::to_string(port_) + "/game"), 2u);
    EXPECT_EQ(log_.Count("Transport changed to NAMEDPIPE.\n"), 1u);
    EXPECT_EQ(log_.Count("Transport changed to CURL.\n"), 1u);
    Agent::ParsedData parsed;
    Transport::Response response;
    response.body.Resize(int32_t(games.size()));
    std::memcpy(response.body.bytes, games.data(), games.size());
    EXPECT_TRUE(Agent::AgentServer::ParseBody(response, parsed)) << games;

    // The token and the log: the token never stands in the log in the clear.
    EXPECT_EQ(log_.Text().find(server->Token()), std::string::npos);
}

TEST_F(InstalledAgentTest, GetAgentOverTheRealAgentsPipe) {
    auto server = Server(Transport::NamedPipe);
    Transport::Request request;
    server->Prepare(request);
    request.verb = "GET";
    request.path = "/agent";
    EXPECT_EQ(request.pipeName, (home_.AgentFolder() / "Agent.app").string() + ".pipe");
    Transport::Response response;
    ASSERT_EQ(Transport::SendNamedPipe(request, response), 0);
    EXPECT_EQ(response.status, 200u);
    const std::string body = response.Text();
    ASSERT_FALSE(body.empty());
    EXPECT_NE(body.back(), '\0');  // the payload's final zero is not part of the body
    EXPECT_EQ(body.front(), '{');
    EXPECT_NE(body.find("\"version\" : "), std::string::npos) << body;
}

TEST_F(InstalledAgentTest, ReconnectAfterTheAgentRestartsCarriesTheNewTokenAndPort) {
    auto server = Server(Transport::Http);
    server->Connect();
    const std::string firstToken = server->Token();
    const int32_t firstPid = server->AgentPid();
    ASSERT_GT(firstPid, 0);
    // The Agent goes; the next one is to take another port.
    const uint16_t next = AgentTest::ReservedPort();
    ASSERT_NE(next, port_);
    kill(firstPid, SIGKILL);
    ASSERT_TRUE(WaitFor([&] {
        return kill(firstPid, 0) != 0 || EndToEnd::ProgramsRunningFrom(home_.AgentFolder()).empty();
    }));
    WriteText(home_.AgentFolder() / "Agent.dat", std::to_string(next));
    server->Reconnect();
    EXPECT_EQ(server->Port(), next);
    EXPECT_NE(server->AgentPid(), firstPid);
    EXPECT_TRUE(IsHexToken(server->Token()));
    EXPECT_NE(server->Token(), firstToken);
    Transport::Request request;
    server->Prepare(request);
    EXPECT_EQ(request.port, next);
    EXPECT_EQ(request.headers.at("Authorization"), server->Token());
    EXPECT_EQ(GetGames(*server).status, 200u);
}

TEST_F(InstalledAgentTest, ClientsWithoutADebugFileFindTheInstalledAgent) {
    Agent::AsyncStatusCheck check("client", client_.c_str(), "enUS");
    char path[1024];
    ASSERT_TRUE(check.FindAgentPath(path, sizeof path));
    EXPECT_EQ(fs::path(path), home_.AgentFolder() / "Agent.app");
    EXPECT_EQ(check.GetImpl().ReadAgentPort(), port_);
    EXPECT_TRUE(check.EnsureRunning(false));
    EXPECT_EQ(check.GetInfo().port, port_);
}

// An upgrading user: an Agent folder of the earlier layout holding a product, moved by the install
// step; a client with no debug file finds the Agent there, on the port it had, with its product.
class UpgradedAgentTest : public InstalledAgentTest {
protected:
    void BeforeInstall() override {
        const fs::path earlier = home_.EarlierFolder();
        fs::create_directories(home_.Root() / "Games/Tvx");
        WriteText(earlier / "agent.db",
                  R"({"/": {"resource": {"root": ["game"]}, "links": ["/"]},
                      "/game": {"resource": {"gameroot": ["tvx"]}, "links": ["/game"]},
                      "/game/tvx": {"resource": {"game": {"product": "tvx", "install_dir": ")" +
                      (home_.Root() / "Games/Tvx").string() +
                      R"(", "torrent_file_path": "game.torrent"}}, "links": ["/game/tvx"]}})");
        port_ = AgentTest::ReservedPort();
        WriteText(earlier / "Agent.dat", std::to_string(port_));
    }
};

TEST_F(UpgradedAgentTest, TheClientFindsTheMovedAgentAndItsProduct) {
    EXPECT_FALSE(fs::exists(home_.EarlierFolder()));
    auto server = Server(Transport::Http);
    server->Connect();
    EXPECT_EQ(server->Port(), port_);  // from the moved Agent.dat
    EXPECT_EQ(fs::path(server->AgentPath()), home_.AgentFolder() / "Agent.app");
    Agent::ParsedData games;
    Transport::Request request;
    server->Prepare(request);
    request.verb = "GET";
    request.path = "/game";
    Transport::Response response;
    ASSERT_EQ(Transport::Exchange(request, response), Transport::kDelivered);
    ASSERT_TRUE(Agent::AgentServer::ParseBody(response, games)) << response.Text();
    std::string link;
    EXPECT_TRUE(Agent::ReadLink(games.object, "tvx", &link)) << response.Text();
    EXPECT_EQ(link, "/game/tvx");
}

// Connections to scripted Agents, for replies the real one never gives.
class ScriptedServerTest : public testing::Test {
protected:
    void SetUp() override {
        client_ = root_.Root() / "Client" / "Setup.app";
        fs::create_directories(client_);
        fs::create_directories(root_.AgentFolder() / "Agent.app");
    }
    void PointAt(uint16_t port) { WriteText(root_.AgentFolder() / "Agent.dat", std::to_string(port)); }
    Agent::Scoped<Agent::AgentServer> Server(int32_t mode = Transport::Http) {
        return Agent::Scoped<Agent::AgentServer>(
            new Agent::AgentServer(client_.c_str(), "enUS", "retail", mode));
    }

    ScopedClientLog log_;
    ScopedFolderRoot root_;
    fs::path client_;
};

TEST_F(ScriptedServerTest, AnAgentWithoutATokenGetsTheZeroToken) {
    AgentTest::ScriptedAgent agent([](const AgentTest::SeenRequest&) {
        return std::make_pair(200, std::string("{\n\t\"pid\" : 77,\n\t\"version\" : \"1.0\"\n}"));
    });
    PointAt(agent.Port());
    auto server = Server();
    Transport::Request request;
    server->Prepare(request);
    EXPECT_EQ(request.headers.at("Authorization"), Agent::kNoToken);
    EXPECT_EQ(request.headers.at("pid"), std::to_string(getpid()));
    EXPECT_STREQ(request.host, "127.0.0.1");
    EXPECT_EQ(request.port, agent.Port());
    EXPECT_EQ(server->AgentPid(), 77);
}

TEST_F(ScriptedServerTest, UnregisterSendsOneDeleteOnlyWhenConnected) {
    AgentTest::ScriptedAgent agent([](const AgentTest::SeenRequest& seen) {
        if (seen.method == "DELETE") return std::make_pair(200, std::string("{}"));
        return std::make_pair(
            200,
            std::string("{\n\t\"authorization\" : \"tok\",\n\t\"pid\" : 77,\n\t\"version\" : \"1.0\"\n}"));
    });
    PointAt(agent.Port());
    const auto deletes = [&] {
        int n = 0;
        for (const auto& seen : agent.Requests()) n += seen.method == "DELETE" && seen.path == "/agent";
        return n;
    };
    {
        auto never = Server();
        never->Unregister();
        EXPECT_EQ(agent.Requests().size(), 0u);
    }
    auto server = Server();
    server->Connect();
    server->Unregister();
    EXPECT_EQ(deletes(), 1);
    const auto seen = agent.Requests().back();
    EXPECT_EQ(AgentTest::HeaderValue(seen.head, "Authorization"), "tok");
    EXPECT_EQ(AgentTest::HeaderValue(seen.head, "pid"), std::to_string(getpid()));
}

TEST_F(ScriptedServerTest, NoAgentAnywhereThrowsWithTheBundlePath) {
    fs::remove_all(root_.AgentFolder());
    auto server = Server();
    Vexmoor::Time::FakeClock clock;
    Vexmoor::Time::ScopedClockSource scoped(clock);
    EXPECT_THROW(server->Connect(), Agent::AgentLaunchException);
    EXPECT_EQ(server->Port(), 0);
    EXPECT_EQ(server->Token(), Agent::kNoToken);
    EXPECT_FALSE(server->IsConnected());
    EXPECT_EQ(server->StatusCheck().GetLastError(), Agent::kErrorNoAgentBundle);
    server->Unregister();  // never throws
}

TEST(AgentServerParse, Bodies) {
    struct Case {
        std::string body;
        bool ok;
        size_t members;
    } cases[] = {
        {"", true, 0},        {"{ }", true, 0},
        {"{", false, 0},      {"{\"a\" : 1, \"b\" : \"x\"}", true, 2},
        {"[1, 2]", false, 0}, {"nonsense", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        Transport::Response response;
        response.body.Resize(int32_t(c.body.size()));
        if (!c.body.empty()) std::memcpy(response.body.bytes, c.body.data(), c.body.size());
        Agent::ParsedData data;
        data.SetString("stale", "x");
        EXPECT_EQ(Agent::AgentServer::ParseBody(response, data), c.ok);
        if (c.ok) {
            EXPECT_EQ(data.object.Size(), c.members);
            EXPECT_EQ(data.names.size(), c.members);
        }
    }
}

TEST(AgentServerToggle, ModesGoToThePipeOrToHttp) {
    struct Case {
        int32_t start;
        int32_t first;
        int32_t second;
    } cases[] = {
        {Transport::HttpThenPipe, Transport::NamedPipe, Transport::Http},
        {Transport::PipeThenHttp, Transport::NamedPipe, Transport::Http},
        {Transport::NamedPipe, Transport::Http, Transport::NamedPipe},
        {Transport::Http, Transport::NamedPipe, Transport::Http},
    };
    for (const Case& c : cases) {
        Agent::AgentServer server("/nowhere/Setup.app", "enUS", "retail", c.start);
        server.ToggleTransport();
        EXPECT_EQ(server.TransportMode(), c.first);
        server.ToggleTransport();
        EXPECT_EQ(server.TransportMode(), c.second);
    }
}

}  // namespace
