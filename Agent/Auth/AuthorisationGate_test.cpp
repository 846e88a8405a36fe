// The authorisation gate of a running Agent on loopback, with real client processes.
#include "Agent/Auth/AuthorisationGate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "Agent/Clients/ClientTestSupport.h"
#include "Agent/Testing/AgentTestSupport.h"
#include "Agent/Testing/RawHttp.h"

namespace {

using AgentTest::AgentLayout;
using AgentTest::AgentProcess;
using ClientTest::Client;

const std::string kUnauthorized = "HTTP/1.0 401 Unauthorized\r\n\r\n";
const std::string kRootReply = AgentTest::kRootHttpReply;

// An Agent on a port of its own, started with the given options.
class RunningAgent {
public:
    explicit RunningAgent(std::vector<std::string> arguments, double timeScale = 0)
        : port_(AgentTest::HeldPort()),
          agent_(layout_, {[&] {
                               arguments.push_back("--port=" + std::to_string(port_));
                               return arguments;
                           }(),
                           timeScale}) {
        started_ = agent_.WaitForOutput("Agent started on port #" + std::to_string(port_) + "\n");
    }
    ~RunningAgent() {
        agent_.Signal(SIGTERM);
        agent_.WaitExit();
    }

    bool Started() const { return started_; }
    uint16_t Port() const { return port_; }
    AgentProcess& Process() { return agent_; }
    std::string Exchange(const std::string& request) { return AgentTest::Exchange(port_, request); }

private:
    AgentLayout layout_;
    uint16_t port_;
    AgentProcess agent_;
    bool started_ = false;
};

std::string TokenRequest(pid_t pid, const std::string& extraHeaders = std::string(),
                         const std::string& requestLine = "GET /agent HTTP/1.0") {
    return requestLine + "\r\npid: " + std::to_string(pid) + "\r\n" + extraHeaders + "\r\n";
}

// The "authorization" member of a /agent reply; empty when there is none.
std::string TokenOf(const std::string& reply) {
    std::vector<std::optional<std::string>> groups;
    if (!Agent::Util::Regex("\"authorization\" : \"([0-9A-F]{32})\"").Search(reply, &groups) || !groups[1])
        return std::string();
    return *groups[1];
}

std::string Status(const std::string& reply) {
    return reply.substr(0, reply.find("\r\n"));
}

TEST(TokenText, DigestToHexAndBack) {
    const uint8_t bytes[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                               0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
    char text[40];
    std::fill(std::begin(text), std::end(text), 'x');
    EXPECT_FALSE(Agent::Util::DigestToHex(bytes, text, 32));
    EXPECT_EQ(text[0], 'x');  // nothing written
    ASSERT_TRUE(Agent::Util::DigestToHex(bytes, text, 33));
    EXPECT_STREQ(text, "0123456789ABCDEFFEDCBA9876543210");

    const struct {
        std::string text;
        bool ok;
        uint8_t first, last;
    } cases[] = {
        {"0123456789abcdeffedcba9876543210", true, 0x01, 0x10},
        {"0123456789ABCDEFFEDCBA9876543210 and more", true, 0x01, 0x10},
        {"zz23456789ABCDEFFEDCBA98765432g0", true, 0x00, 0x00},  // other characters count 0
        {"0123456789ABCDEFFEDCBA987654321", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const auto& c : cases) {
        uint8_t out[16] = {};
        EXPECT_EQ(Agent::Util::HexToToken(c.text, out), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(out[0], c.first) << c.text;
            EXPECT_EQ(out[15], c.last) << c.text;
        }
    }
}

TEST(TokenText, TrimBlanks) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {{"  abc  ", "abc"}, {"\tabc\t", "abc"}, {"  \tabc\t  ", "abc"}, {"a b", "a b"},
                 {"   ", ""},        {"", ""},           {" \t \t", " "}};
    for (const auto& c : cases) {
        std::string text = c.in;
        Agent::TrimBlanks(text);
        EXPECT_EQ(text, c.out) << '"' << c.in << '"';
    }
}

// The token of a client process that asked GET /agent, while that process lives.
struct IssuedClient {
    IssuedClient(RunningAgent& agent, const char* name, const std::string& request = std::string())
        : client(name, agent.Port(), request.empty() ? TokenRequest(0) : request) {}
    std::string Token() { return TokenOf(client.Reply()); }
    Client client;
};

TEST(Gate, TokenIssuedOnGetAgentAndRequiredAfterwards) {
    RunningAgent agent({});
    ASSERT_TRUE(agent.Started()) << agent.Process().Output();
    EXPECT_EQ(agent.Exchange("GET / HTTP/1.0\r\n\r\n"), kUnauthorized);

    Client launcher("vexlauncher", agent.Port(), TokenRequest(getpid()));
    const std::string reply = launcher.Reply();
    EXPECT_EQ(Status(reply), "HTTP/1.0 200 OK");
    const std::string token = TokenOf(reply);
    ASSERT_EQ(token.size(), 32u) << reply;
    // The client's own process is the one traced, whatever pid it names.
    EXPECT_NE(reply.find("\"pid\" : " + std::to_string(agent.Process().Pid())), std::string::npos) << reply;

    std::string lower = token;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    std::string wrong = token;
    wrong[0] = wrong[0] == '0' ? '1' : '0';
    const struct {
        std::string what, request, reply;
    } cases[] = {
        {"with the token", "GET / HTTP/1.0\r\nAuthorization: " + token + "\r\n\r\n", kRootReply},
        {"lower-case hexadecimal", "GET / HTTP/1.0\r\nAuthorization: " + lower + "\r\n\r\n", kRootReply},
        {"blanks around the value", "GET / HTTP/1.0\r\nAuthorization:  \t" + token + " \r\n\r\n", kRootReply},
        {"no token", "GET / HTTP/1.0\r\n\r\n", kUnauthorized},
        {"wrong token", "GET / HTTP/1.0\r\nAuthorization: " + wrong + "\r\n\r\n", kUnauthorized},
        {"short token", "GET / HTTP/1.0\r\nAuthorization: " + token.substr(1) + "\r\n\r\n", kUnauthorized},
        {"header name in lower case", "GET / HTTP/1.0\r\nauthorization: " + token + "\r\n\r\n",
         kUnauthorized},
        {"POST /agent issues nothing", TokenRequest(getpid(), "", "POST /agent HTTP/1.0"), kUnauthorized},
        {"nor does /agent/", TokenRequest(getpid(), "", "GET /agent/ HTTP/1.0"), kUnauthorized},
        {"nor /AGENT", TokenRequest(getpid(), "", "GET /AGENT HTTP/1.0"), kUnauthorized},
    };
    for (const auto& c : cases) EXPECT_EQ(agent.Exchange(c.request), c.reply) << c.what;

    // The /agent resource hands back the token a request carries.
    const std::string again = agent.Exchange("GET /agent HTTP/1.0\r\nAuthorization: " + lower + "\r\n\r\n");
    EXPECT_EQ(TokenOf(again), token) << again;

    // Once its process has ended, the token is worth nothing.
    launcher.End();
    EXPECT_EQ(agent.Exchange("GET / HTTP/1.0\r\nAuthorization: " + token + "\r\n\r\n"), kUnauthorized);
}

// The gate decides on the head: a request without a valid token is refused before its body,
// which the client here never sends, and a token request is answered without its body.
TEST(Gate, DecidesOnTheHeadBeforeAnyBodyIsRead) {
    RunningAgent agent({});
    ASSERT_TRUE(agent.Started()) << agent.Process().Output();
    const std::string declared = "Content-Length: 60000000\r\n";
    EXPECT_EQ(agent.Exchange("POST /install HTTP/1.0\r\n" + declared + "\r\n"), kUnauthorized);
    EXPECT_EQ(agent.Exchange("PUT / HTTP/1.0\r\nAuthorization: " + std::string(32, '0') + "\r\n" + declared +
                             "\r\n"),
              kUnauthorized);
    const std::string reply = agent.Exchange(TokenRequest(getpid(), declared));
    EXPECT_EQ(Status(reply), "HTTP/1.0 200 OK");
    EXPECT_EQ(TokenOf(reply).size(), 32u) << reply;
}

TEST(Gate, AgentLivesWhileAnAuthorisedClientLives) {
    // Ten times faster with a 100 s auto-close delay: a loaded machine has 10 s to get the client
    // its token, and the Agent would have stopped 10 s after that without one.
    RunningAgent agent({"--autoclosedelay=100"}, 10);
    ASSERT_TRUE(agent.Started());
    IssuedClient client(agent, "vexclient");
    ASSERT_EQ(client.Token().size(), 32u);
    std::this_thread::sleep_for(std::chrono::seconds(12));
    EXPECT_TRUE(agent.Process().Running()) << agent.Process().Output();
    client.client.End();
    EXPECT_EQ(agent.Process().WaitExit(), 0);
}

TEST(Gate, QueryIsCutBeforeThePathIsCompared) {
    RunningAgent agent({});
    ASSERT_TRUE(agent.Started());
    IssuedClient client(agent, "vexclient", TokenRequest(1, "", "GET /agent?x=1 HTTP/1.0"));
    EXPECT_EQ(client.Token().size(), 32u);
}

TEST(Gate, BrowsersAreRefused) {
    RunningAgent agent({});
    ASSERT_TRUE(agent.Started());
    // Programs by name: a browser's process gets 401, others a token.
    const struct {
        const char* name;
        bool issued;
    } programs[] = {{"firefox-bin", false},
                    {"FIREFOX", false},
                    {"Safari", false},
                    {"Google Chrome", false},
                    {"Firefox Updater", true}};
    for (const auto& p : programs) {
        IssuedClient client(agent, p.name);
        const std::string reply = client.client.Reply();
        if (p.issued)
            EXPECT_EQ(TokenOf(reply).size(), 32u) << p.name << reply;
        else
            EXPECT_EQ(reply, kUnauthorized) << p.name;
    }

    IssuedClient client(agent, "vexclient");
    const std::string token = client.Token();
    ASSERT_EQ(token.size(), 32u);
    const std::string authorised = "GET / HTTP/1.0\r\nAuthorization: " + token + "\r\n";
    // Browser-like heads get no reply at all, even with a valid token.
    const struct {
        const char* what;
        std::string request, reply;
    } heads[] = {
        {"Referer", authorised + "Referer: http://example.com/\r\n\r\n", ""},
        {"Mozilla user agent", authorised + "User-Agent: Mozilla/5.0\r\n\r\n", ""},
        {"Mozilla token request", TokenRequest(1, "User-Agent: Mozilla/5.0\r\n"), ""},
        {"other user agent", authorised + "User-Agent: vexclient/1.0\r\n\r\n", kRootReply},
        {"lower-case user-agent header", authorised + "user-agent: Mozilla/5.0\r\n\r\n", kRootReply},
        {"lower-case referer header", authorised + "referer: x\r\n\r\n", kRootReply},
    };
    for (const auto& h : heads) EXPECT_EQ(agent.Exchange(h.request), h.reply) << h.what;
}

TEST(Gate, AllowExternIpSwitchesTheBrowserRefusalOff) {
    RunningAgent agent({"--allowexternip"});
    ASSERT_TRUE(agent.Started());
    // Only the heads are let through: a browser's process still gets no token.
    IssuedClient browser(agent, "firefox-bin");
    EXPECT_EQ(browser.client.Reply(), kUnauthorized);
    IssuedClient client(agent, "vexclient");
    const std::string token = client.Token();
    ASSERT_EQ(token.size(), 32u);
    EXPECT_EQ(agent.Exchange("GET / HTTP/1.0\r\nAuthorization: " + token +
                             "\r\nReferer: http://example.com/\r\n\r\n"),
              kRootReply);
    EXPECT_EQ(agent.Exchange("GET / HTTP/1.0\r\nReferer: http://example.com/\r\n\r\n"), kUnauthorized);
}

TEST(Gate, ClientOfAnotherUserGetsNoToken) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to start a client as another user";
    RunningAgent agent({});
    ASSERT_TRUE(agent.Started());
    // Naming a root process (this one) does not help either.
    Client other("vexclient", agent.Port(), TokenRequest(getpid()), 65534);
    EXPECT_EQ(other.Reply(), kUnauthorized);
}

TEST(Gate, NoHttpAuthServesEveryRequest) {
    RunningAgent agent({"--nohttpauth"});
    ASSERT_TRUE(agent.Started());
    EXPECT_EQ(agent.Exchange("GET / HTTP/1.0\r\n\r\n"), kRootReply);
    EXPECT_EQ(agent.Exchange("GET / HTTP/1.0\r\nAuthorization: 00000000000000000000000000000001\r\n\r\n"),
              kRootReply);
    const std::string reply = agent.Exchange(TokenRequest(getpid()));
    EXPECT_EQ(Status(reply), "HTTP/1.0 200 OK");
    EXPECT_EQ(TokenOf(reply), "") << reply;
    EXPECT_EQ(reply.find("authorization"), std::string::npos);
}

TEST(Gate, AdministratorAgentIssuesNoTokens) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--adminport=1"},
          std::vector<std::string>{"--adminport=1", "--nohttpauth"}}) {
        RunningAgent agent(arguments);
        ASSERT_TRUE(agent.Started()) << agent.Process().Output();
        EXPECT_EQ(agent.Exchange(TokenRequest(getpid())), kUnauthorized) << arguments.back();
        EXPECT_EQ(agent.Exchange("GET / HTTP/1.0\r\n\r\n"), kUnauthorized) << arguments.back();
    }
}

}  // namespace
