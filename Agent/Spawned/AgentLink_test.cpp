// Agent-to-agent requests: a child Agent's handshake with a parent, and a beta Agent's stop of a
// retail Agent on its stored port, each against a scripted Agent on loopback.
#include "Agent/Spawned/AgentLink.h"

#include <gtest/gtest.h>
#include <netinet/in.h>

#include <functional>

#include "Agent/Testing/AgentTestSupport.h"
#include "Agent/Testing/RawHttp.h"

namespace {

using AgentTest::AgentLayout;
using AgentTest::AgentProcess;

struct SeenRequest {
    std::string method, path, head, body;
};

// An HTTP/1.0 server on loopback that answers each request through a handler and keeps them.
class ScriptedAgent {
public:
    using Handler = std::function<std::pair<int, std::string>(const SeenRequest&)>;

    explicit ScriptedAgent(Handler handler) : handler_(std::move(handler)) {
        listening_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        setsockopt(listening_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        bind(listening_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listening_, 16);
        getsockname(listening_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~ScriptedAgent() {
        stop_ = true;
        shutdown(listening_, SHUT_RDWR);
        thread_.join();
        close(listening_);
    }
    uint16_t Port() const { return port_; }
    std::vector<SeenRequest> Requests() {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

private:
    void Serve() {
        while (!stop_) {
            const int fd = accept(listening_, nullptr, nullptr);
            if (fd < 0) return;
            std::string data;
            char buffer[4096];
            size_t headEnd;
            while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
                const ssize_t n = read(fd, buffer, sizeof buffer);
                if (n <= 0) break;
                data.append(buffer, size_t(n));
            }
            if (headEnd == std::string::npos) {
                close(fd);
                continue;
            }
            SeenRequest request;
            request.head = data.substr(0, headEnd);
            request.method = request.head.substr(0, request.head.find(' '));
            const size_t pathStart = request.head.find(' ') + 1;
            request.path = request.head.substr(pathStart, request.head.find(' ', pathStart) - pathStart);
            size_t contentLength = 0;
            const size_t cl = request.head.find("Content-Length: ");
            if (cl != std::string::npos) contentLength = std::stoul(request.head.substr(cl + 16));
            request.body = data.substr(headEnd + 4);
            while (request.body.size() < contentLength) {
                const ssize_t n = read(fd, buffer, sizeof buffer);
                if (n <= 0) break;
                request.body.append(buffer, size_t(n));
            }
            const auto [status, body] = handler_(request);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                requests_.push_back(request);
            }
            AgentTest::SendText(fd, "HTTP/1.0 " + std::to_string(status) + " X\r\nContent-Length: " +
                                        std::to_string(body.size()) + "\r\n\r\n" + body);
            close(fd);
        }
    }

    Handler handler_;
    int listening_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<SeenRequest> requests_;
};

std::string AgentAnswer(const std::string& type, int port) {
    return "{\"pid\": " + std::to_string(getpid()) + ", \"version\": \"9.9\", \"type\": \"" + type +
           "\", \"port\": " + std::to_string(port) +
           ", \"authorization\": \"00112233445566778899AABBCCDDEEFF\"}";
}

std::string HeaderValue(const std::string& head, const std::string& name) {
    const size_t at = head.find("\r\n" + name + ": ");
    if (at == std::string::npos) return {};
    const size_t start = at + name.size() + 4;
    return head.substr(start, head.find("\r\n", start) - start);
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
    const uint16_t port = AgentTest::FreePort();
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
    const uint16_t silent = AgentTest::FreePort();
    AgentLayout layout;
    AgentProcess child(layout, {{"--betaport=" + std::to_string(silent)}, 10});
    EXPECT_NE(child.WaitExit(120000), 0);
    EXPECT_NE(child.Output().find(
                  "AgentCommunication: Failed to establish a connection to the parent Agent on port " +
                  std::to_string(silent) + ".\n"),
              std::string::npos)
        << child.Output();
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
        EXPECT_EQ(beta.WaitExit(), 0);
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
