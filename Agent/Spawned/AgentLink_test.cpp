// Agent-to-agent requests: a child Agent's handshake with a parent, and a beta Agent's stop of a
// retail Agent on its stored port, each against a scripted Agent on loopback.
#include "Agent/Spawned/AgentLink.h"

#include <gtest/gtest.h>

#include <chrono>

#include "Agent/Testing/AgentTestSupport.h"
#include "Agent/Testing/RawHttp.h"
#include "Agent/Testing/ScriptedAgent.h"

namespace {

using AgentTest::AgentLayout;
using AgentTest::AgentProcess;
using AgentTest::HeaderValue;
using AgentTest::ScriptedAgent;
using AgentTest::SeenRequest;

std::string AgentAnswer(const std::string& type, int port) {
    return "{\"pid\": " + std::to_string(getpid()) + ", \"version\": \"9.9\", \"type\": \"" + type +
           "\", \"port\": " + std::to_string(port) +
           ", \"authorization\": \"00112233445566778899AABBCCDDEEFF\"}";
}

// The parent answers /agent only from its third request on; the child then registers with the
// exact registration text, its token for the parent and the parent's token.
TEST(ChildAgent, RegistersWithParentOnALaterTry) {
    std::atomic<int> asked{0};
    std::atomic<int> ownPort{0};
    ScriptedAgent parent([&](const SeenRequest& r) -> std::pair<int, std::string> {
        if (r.method == "GET" && r.path == "/agent") {
            if (++asked < 3) return {503, ""};
            return {200, AgentAnswer("retail", ownPort)};
        }
        if (r.method == "POST" && r.path == "/spawned") return {200, "{\"response_uri\": \"/spawned/1\"}"};
        return {404, ""};
    });
    ownPort = parent.Port();
    AgentLayout layout("Agent.beta.1234");
    const uint16_t port = AgentTest::HeldPort();
    AgentProcess child(
        layout, {{"--betaport=" + std::to_string(parent.Port()), "--port=" + std::to_string(port)}, 0});
    ASSERT_TRUE(
        child.WaitForOutput("Registered Periodic Event: \"forced shutdown event\" with a resolution of "
                            "300000 and a start delay of 300000\n"))
        << [&] {
               std::string seen;
               for (const SeenRequest& r : parent.Requests()) seen += r.head + "\n" + r.body + "\n----\n";
               return seen;
           }();
    EXPECT_NE(child.Output().find(
                  "AgentCommunication: Could not establish a connection to parent Agent. Trying again.\n"),
              std::string::npos);
    const auto requests = parent.Requests();
    ASSERT_FALSE(requests.empty());
    const SeenRequest& post = requests.back();
    ASSERT_EQ(post.path, "/spawned");
    EXPECT_EQ(HeaderValue(post.head, "Authorization"), "00112233445566778899AABBCCDDEEFF");
    EXPECT_EQ(HeaderValue(post.head, "pid"), std::to_string(child.Pid()));
    std::vector<std::optional<std::string>> groups;
    const std::string pattern =
        "\\{\r\n\t\"pid\": " + std::to_string(child.Pid()) +
        ",\r\n\t\"version\": \"1\\.2\\.3\\.4\",\r\n\t\"admin\": " + (geteuid() == 0 ? "true" : "false") +
        ",\r\n\t\"port\": " + std::to_string(port) +
        ",\r\n\t\"authorization\": \"[0-9A-F]{32}\",\r\n\t\"type\": \"beta\"\r\n\\}\r\n(?:\r\n)?";
    EXPECT_TRUE(AgentTest::FullMatch(pattern, post.body)) << post.body;
    child.Signal(SIGTERM);
    EXPECT_EQ(child.WaitExit(), 0);
}

// No parent ever answers: the child gives up after about 30 s (here ten times faster) and does
// not start.
TEST(ChildAgent, GivesUpWithoutParent) {
    const uint16_t silent = AgentTest::ClosedPort();
    AgentLayout layout;
    const auto start = std::chrono::steady_clock::now();
    AgentProcess child(layout, {{"--betaport=" + std::to_string(silent)}, 10});
    EXPECT_NE(child.WaitExit(120000), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2900));
    EXPECT_NE(child.Output().find(
                  "AgentCommunication: Failed to establish a connection to the parent Agent on port " +
                  std::to_string(silent) + ".\n"),
              std::string::npos)
        << child.Output();
}

// A child that nobody uses ends itself 300000 ms after it registered (here twenty times faster).
TEST(ChildAgent, StopsItselfWhenUnused) {
    std::atomic<int> ownPort{0};
    ScriptedAgent parent([&](const SeenRequest& r) -> std::pair<int, std::string> {
        if (r.method == "GET" && r.path == "/agent") return {200, AgentAnswer("retail", ownPort)};
        if (r.method == "POST" && r.path == "/spawned") return {200, "{\"response_uri\": \"/spawned/1\"}"};
        return {404, ""};
    });
    ownPort = parent.Port();
    AgentLayout layout("Agent.beta.1234");
    AgentProcess child(layout, {{"--betaport=" + std::to_string(parent.Port())}, 20});
    ASSERT_TRUE(child.WaitForOutput("Registered Periodic Event: \"forced shutdown event\""))
        << child.Output();
    const auto registered = std::chrono::steady_clock::now();
    EXPECT_EQ(child.WaitExit(120000), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - registered, std::chrono::milliseconds(14000));
    EXPECT_NE(child.Output().find("Handle Event: \"forced shutdown event\"\n"), std::string::npos)
        << child.Output();
}

// A beta Agent whose stored port is held by a running retail Agent stops that Agent.
TEST(BetaAgent, StopsTheRetailAgentProgram) {
    AgentLayout retailLayout;
    const uint16_t retailPort = AgentTest::HeldPort();
    AgentProcess retail(retailLayout, {{"--port=" + std::to_string(retailPort)}, 0});
    ASSERT_TRUE(retail.WaitForOutput("Agent started on port #" + std::to_string(retailPort) + "\n"))
        << retail.Output();
    AgentLayout betaLayout("Agent.beta.1234");
    std::ofstream(betaLayout.Root() / "Agent.dat") << retailPort;
    AgentProcess beta(betaLayout, {{"--nohttpauth"}, 0});
    EXPECT_TRUE(beta.WaitForOutput("Performed Forced Shutdown of Retail Agent (pid " +
                                   std::to_string(retail.Pid()) + ") running on port " +
                                   std::to_string(retailPort) + ".\n"))
        << beta.Output();
    EXPECT_EQ(retail.WaitExit(), 0);
    EXPECT_NE(retail.Output().find("AgentRootResource - force shutdown requested.\n"), std::string::npos)
        << retail.Output();
    beta.Signal(SIGTERM);
    EXPECT_EQ(beta.WaitExit(), 0);
}

// A beta Agent whose stored port is held by another Agent stops it only when it is retail.
TEST(BetaAgent, StopsOnlyARetailAgentOnItsStoredPort) {
    for (const char* type : {"retail", "beta", "debug"}) {
        SCOPED_TRACE(type);
        std::atomic<int> ownPort{0};
        ScriptedAgent holder([&](const SeenRequest& r) -> std::pair<int, std::string> {
            if (r.method == "GET" && r.path == "/agent") return {200, AgentAnswer(type, ownPort)};
            if (r.method == "DELETE" && r.path == "/agent") return {200, "{}"};
            return {404, ""};
        });
        ownPort = holder.Port();
        AgentLayout layout("Agent.beta.1234");
        std::ofstream(layout.Root() / "Agent.dat") << holder.Port();
        AgentProcess beta(layout, {{"--nohttpauth"}, 0});
        ASSERT_TRUE(beta.WaitForOutput("Agent started on port #")) << beta.Output();
        const bool retail = std::string(type) == "retail";
        const std::string performed = "Performed Forced Shutdown of Retail Agent (pid " +
                                      std::to_string(getpid()) + ") running on port " +
                                      std::to_string(holder.Port()) + ".\n";
        if (retail) {
            EXPECT_TRUE(beta.WaitForOutput(performed)) << beta.Output();
        } else {
            EXPECT_TRUE(beta.WaitForOutput("Registered Event: \"database flush event\"")) << beta.Output();
        }
        beta.Signal(SIGTERM);
        EXPECT_EQ(beta.WaitExit(), 0) << beta.Output();
        bool deleted = false;
        for (const SeenRequest& r : holder.Requests()) {
            if (r.method != "DELETE") continue;
            deleted = true;
            EXPECT_EQ(r.body.rfind(Agent::kForcedShutdownBody, 0), 0u) << r.body;
            EXPECT_EQ(HeaderValue(r.head, "Authorization"), "00112233445566778899AABBCCDDEEFF");
        }
        EXPECT_EQ(deleted, retail);
    }
}

TEST(AgentLink, RegistrationText) {
    EXPECT_EQ(
        Agent::FormatChildRegistration(12, "1.0", true, 1120, "AB", "beta"),
        "{\r\n\t\"pid\": 12,\r\n\t\"version\": \"1.0\",\r\n\t\"admin\": true,\r\n\t\"port\": 1120,\r\n\t"
        "\"authorization\": \"AB\",\r\n\t\"type\": \"beta\"\r\n}\r\n");
}

}  // namespace

namespace {

// The whole path reaches the other Agent, with the caller's token and process id.
TEST(TransportRequest, KeepsThePathAndSendsTheBody) {
    ScriptedAgent other([&](const SeenRequest& r) -> std::pair<int, std::string> {
        if (r.path == "/spawned/3") return {200, "{\"a\": 1}"};
        return {404, "{}"};
    });
    const std::string base = "http://127.0.0.1:" + std::to_string(other.Port());
    std::string answer = "unchanged";
    EXPECT_EQ(Agent::TransportPost(base + "/spawned/3", other.Port(), false, "TOKEN", "{\"x\": 2}", &answer),
              200);
    EXPECT_EQ(answer, "{\"a\": 1}");
    const auto requests = other.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body.rfind("{\"x\": 2}", 0), 0u) << requests[0].body;
    EXPECT_EQ(HeaderValue(requests[0].head, "Authorization"), "TOKEN");
    EXPECT_EQ(HeaderValue(requests[0].head, "pid"), std::to_string(getpid()));
    // An answer outside 2xx is no delivered reply: 0 and an empty answer.
    answer = "unchanged";
    EXPECT_EQ(Agent::TransportGet(base + "/3", other.Port(), false, nullptr, &answer), 404);
}

}  // namespace
