// The Agent's named pipe and the transport client, against the Agent program in a temporary root.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>

#include "Agent/Testing/AgentTestSupport.h"
#include "Agent/Testing/RawHttp.h"
#include "Agent/Transport/PipeServer.h"
#include "Agent/Transport/TransportClient.h"

namespace {

using AgentTest::AgentLayout;
using AgentTest::AgentProcess;

int ConnectPipe(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

std::string Framed(const std::string& payload) {
    const uint32_t length = uint32_t(payload.size());
    return std::string(reinterpret_cast<const char*>(&length), 4) + payload;
}

bool ReadExactly(int fd, char* data, size_t length) {
    while (length > 0) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 30000) <= 0) return false;
        const ssize_t n = read(fd, data, length);
        if (n <= 0) return false;
        data += n;
        length -= size_t(n);
    }
    return true;
}

// The reply payload of one framed message; empty when none came.
std::string ReadReply(int fd) {
    uint32_t length = 0;
    if (!ReadExactly(fd, reinterpret_cast<char*>(&length), 4)) return {};
    std::string payload(length, '\0');
    if (!ReadExactly(fd, payload.data(), length)) return {};
    return payload;
}

std::string StatusBytes(int32_t status) {
    return std::string(reinterpret_cast<const char*>(&status), 4);
}

std::string PipeExchange(const std::string& path, const std::string& payload) {
    const int fd = ConnectPipe(path);
    if (fd < 0) return "no pipe";
    AgentTest::SendText(fd, Framed(payload));
    std::string reply = ReadReply(fd);
    close(fd);
    return reply;
}

using namespace std::string_literals;

class RunningAgent : public ::testing::Test {
protected:
    void SetUp() override {
        port_ = AgentTest::HeldPort();
        // Without client tokens: these tests are about the transports, not the gate.
        agent_ = std::make_unique<AgentProcess>(
            layout_, AgentProcess::Options{{"--port=" + std::to_string(port_), "--nohttpauth"}, 0});
        ASSERT_TRUE(agent_->WaitForOutput("Agent started on port #" + std::to_string(port_) + "\n"))
            << agent_->Output();
        pipe_ = (layout_.Root() / "Agent.app.pipe").string();
    }
    void TearDown() override {
        agent_->Signal(SIGTERM);
        EXPECT_EQ(agent_->WaitExit(), 0);
        // The socket file goes with the server.
        EXPECT_FALSE(std::filesystem::exists(pipe_));
    }

    AgentLayout layout_;
    uint16_t port_ = 0;
    std::unique_ptr<AgentProcess> agent_;
    std::string pipe_;
};

TEST_F(RunningAgent, PipeServesFramedRequests) {
    struct stat st {};
    ASSERT_EQ(lstat(pipe_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    struct Case {
        const char* name;
        std::string payload, reply;
    };
    const Case cases[] = {
        {"get", "GET\0/\0Authorization:00\n\0\0"s, StatusBytes(200) + AgentTest::kRootBody + "\0"s},
        {"lower-case verb", "get\0/\0\0\0"s, StatusBytes(200) + AgentTest::kRootBody + "\0"s},
        {"missing resource", "GET\0/missing\0\0\0"s, StatusBytes(404)},
        {"post to the root", "POST\0/\0\0{}\0"s, StatusBytes(405) + "{}\0"s},
        {"unknown verb", "HEAD\0/\0\0\0"s, StatusBytes(405)},
        {"no NUL at all", "GET"s, StatusBytes(404)},
    };
    for (const Case& c : cases) EXPECT_EQ(PipeExchange(pipe_, c.payload), c.reply) << c.name;
    // A message far longer than one piece is served once, whole.
    const std::string header = "X-Long:" + std::string(50000, 'a') + "\n";
    EXPECT_EQ(PipeExchange(pipe_, "GET\0/\0"s + header + "\0\0"s),
              StatusBytes(200) + AgentTest::kRootBody + "\0"s);
    ASSERT_TRUE(agent_->WaitForOutput("Unrecognized request type: 0\n")) << agent_->Output();
    // Three GETs of the root, each served once however many pieces it came in (the output is
    // read on another thread, so it may trail the replies a little).
    auto countServed = [&] {
        const std::string output = agent_->Output();
        size_t served = 0;
        for (size_t at = output.find("Request Issued: GET /\n"); at != std::string::npos;
             at = output.find("Request Issued: GET /\n", at + 1))
            ++served;
        return served;
    };
    for (int i = 0; i < 3000 && countServed() < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(countServed(), 3u) << agent_->Output();
}

// Two clients whose messages arrive interleaved each get their own answer; a third that sends an
// empty frame first is answered for its real message only.
TEST_F(RunningAgent, InterleavedClientsStayApart) {
    const int a = ConnectPipe(pipe_);
    const int b = ConnectPipe(pipe_);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    const std::string first = Framed("GET\0/\0X-Pad:"s + std::string(30000, 'x') + "\n\0\0"s);
    const std::string second = Framed("GET\0/missing\0\0\0"s);
    AgentTest::SendText(a, first.substr(0, 20000));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    AgentTest::SendText(b, second.substr(0, 9));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    AgentTest::SendText(a, first.substr(20000));
    AgentTest::SendText(b, second.substr(9));
    EXPECT_EQ(ReadReply(a), StatusBytes(200) + AgentTest::kRootBody + "\0"s);
    EXPECT_EQ(ReadReply(b), StatusBytes(404));
    close(a);
    close(b);
    const int c = ConnectPipe(pipe_);
    AgentTest::SendText(c, Framed("") + Framed("GET\0/\0\0\0"s));
    EXPECT_EQ(ReadReply(c), StatusBytes(200) + AgentTest::kRootBody + "\0"s);
    close(c);
}

TEST_F(RunningAgent, TransportRoutes) {
    struct Case {
        const char* name;
        int32_t mode;
        bool pipePresent;
        int32_t sent;
        int32_t status;
    };
    const Case cases[] = {
        {"http", Transport::kHttpOnly, false, 1, 200},
        {"pipe", Transport::kPipeOnly, true, 1, 200},
        {"pipe missing", Transport::kPipeOnly, false, 2, 0},
        {"pipe first, none there", Transport::kPipeThenHttp, false, 1, 200},
        {"pipe first", Transport::kPipeThenHttp, true, 1, 200},
        {"http first", Transport::kHttpThenPipe, true, 1, 200},
        {"bad mode", 7, true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Transport::Request request;
        request.host = "127.0.0.1";
        request.port = port_;
        request.uri = "/";
        request.mode = c.mode;
        request.pipeName = c.pipePresent ? pipe_ : (layout_.Root() / "none.pipe").string();
        Transport::Reply reply;
        EXPECT_EQ(Transport::Send(request, reply), c.sent);
        EXPECT_EQ(reply.status, c.status);
        if (c.status == 200) {
            EXPECT_EQ(reply.Text(), AgentTest::kRootBody);
        }
    }
    // A missing resource is no delivered reply over HTTP, but the pipe carries its status.
    Transport::Request request;
    request.host = "127.0.0.1";
    request.port = port_;
    request.uri = "/missing";
    request.pipeName = pipe_;
    request.mode = Transport::kHttpOnly;
    Transport::Reply reply;
    EXPECT_EQ(Transport::Send(request, reply), 2);
    EXPECT_EQ(reply.status, 0);
    request.mode = Transport::kPipeOnly;
    EXPECT_EQ(Transport::Send(request, reply), 1);
    EXPECT_EQ(reply.status, 404);
    EXPECT_EQ(reply.body.count, 0);
}

// Sends GET / in batches without reading a reply, until the socket takes no more: the Agent then
// holds replies for this client that it cannot send.
void FloodWithoutReading(int fd) {
    std::string batch;
    for (int i = 0; i < 1000; ++i) batch += Framed("GET\0/\0\0\0"s);
    size_t sent = 0;
    for (int round = 0; round < 200; ++round) {
        size_t offset = 0;
        while (offset < batch.size()) {
            const ssize_t n =
                send(fd, batch.data() + offset, batch.size() - offset, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                offset += size_t(n);
                continue;
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK) return;  // the Agent let go of it
            pollfd p{fd, POLLOUT, 0};
            // Nothing taken for this long: the Agent no longer reads this client.
            if (poll(&p, 1, 3000) <= 0) return;
        }
        sent += batch.size();
    }
    ADD_FAILURE() << "the Agent read " << sent << " bytes of requests whose replies were never taken";
}

// A client that asks and never reads holds up neither another client's reply nor the stop.
TEST_F(RunningAgent, AClientThatDoesNotReadHoldsUpNoOne) {
    const int silent = ConnectPipe(pipe_);
    ASSERT_GE(silent, 0);
    FloodWithoutReading(silent);

    const int other = ConnectPipe(pipe_);
    ASSERT_GE(other, 0);
    AgentTest::SendText(other, Framed("GET\0/missing\0\0\0"s));
    // Far below the time the Agent gives the silent client.
    pollfd p{other, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 15000), 1) << "the reply waited for the client that does not read";
    EXPECT_EQ(ReadReply(other), StatusBytes(404));
    close(other);

    agent_->Signal(SIGTERM);
    EXPECT_EQ(agent_->WaitExit(), 0);
    EXPECT_NE(layout_.Log("Shutdown").find("Exiting with code 0\n"), std::string::npos) << agent_->Output();
    close(silent);
}

// A client that takes none of its waiting replies within its time is dropped; what was sent
// before stays readable.
TEST(AgentPipe, AClientThatTakesNoReplyIsDroppedInTime) {
    AgentLayout layout;
    // 30 s of Agent time pass in 0.3 s.
    AgentProcess agent(layout, {{"--nohttpauth"}, 100});
    ASSERT_TRUE(agent.WaitForOutput("Agent started on port #")) << agent.Output();
    const int silent = ConnectPipe((layout.Root() / "Agent.app.pipe").string());
    ASSERT_GE(silent, 0);
    FloodWithoutReading(silent);
    // The replies the socket took are there, then the end.
    size_t replies = 0;
    for (std::string reply = ReadReply(silent); !reply.empty(); reply = ReadReply(silent)) {
        EXPECT_EQ(reply, StatusBytes(200) + AgentTest::kRootBody + "\0"s);
        ++replies;
    }
    EXPECT_GT(replies, 0u);
    close(silent);
    EXPECT_NE(layout.Log("Logs/AgentErrors").find("client took no reply for 30000 ms; dropped."),
              std::string::npos);
    agent.Signal(SIGTERM);
    EXPECT_EQ(agent.WaitExit(), 0);
}

// With tokens required, a pipe client gets its token from GET /agent (for the socket's process,
// whatever pid it names) and is served with it; without one it gets 401.
TEST(AgentPipe, TokenFromAgentResource) {
    AgentLayout layout;
    AgentProcess agent(layout, {{}, 0});
    ASSERT_TRUE(agent.WaitForOutput("Agent started on port #")) << agent.Output();
    const std::string pipe = (layout.Root() / "Agent.app.pipe").string();
    EXPECT_EQ(PipeExchange(pipe, "GET\0/\0\0\0"s), StatusBytes(401));
    const std::string issued = PipeExchange(pipe, "GET\0/agent\0pid:1\n\0\0"s);
    ASSERT_GE(issued.size(), 4u);
    EXPECT_EQ(issued.substr(0, 4), StatusBytes(200));
    const size_t at = issued.find("\"authorization\" : \"");
    ASSERT_NE(at, std::string::npos) << issued;
    const std::string token = issued.substr(at + 19, 32);
    EXPECT_TRUE(AgentTest::FullMatch("[0-9A-F]{32}", token)) << token;
    EXPECT_EQ(PipeExchange(pipe, "GET\0/\0Authorization:"s + token + "\n\0\0"s),
              StatusBytes(200) + AgentTest::kRootBody + "\0"s);
    agent.Signal(SIGTERM);
    EXPECT_EQ(agent.WaitExit(), 0);
}

TEST(TransportClient, UrlAndPipeText) {
    Transport::Request request;
    request.host = "127.0.0.1";
    request.port = 1120;
    request.uri = "/agent";
    EXPECT_EQ(Transport::GetUrl(request), "http://127.0.0.1:1120/agent");
    request.host.clear();
    request.uri = "http://example.invalid/x";
    EXPECT_EQ(Transport::GetUrl(request), "http://example.invalid/x");

    Transport::Request post;
    post.verb = "POST";
    post.uri = "/spawned/3";
    post.headers = {{"pid", "42"}, {"Authorization", "AB"}};
    const std::string body = "{\"a\": 1}";
    post.body = body.c_str();
    post.bodyLength = body.size();
    EXPECT_EQ(Transport::BuildPipeMessage(post),
              "POST\0/spawned/3\0Authorization:AB\npid:42\n\0{\"a\": 1}\0"s);
}

TEST(PipeDispatcher, VerbTable) {
    const std::pair<const char*, int32_t> cases[] = {{"GET", 1},  {"get", 1},  {"Delete", 4},
                                                     {"PUT", 3},  {"post", 2}, {"PATCH", 5},
                                                     {"HEAD", 0}, {"", 0},     {"GETX", 0}};
    for (const auto& [verb, code] : cases) EXPECT_EQ(Agent::PipeVerbCode(verb), code) << verb;
}

// The gate sees the socket's process id, never the one the message names, and a refusal is 401
// without a body.
TEST(PipeDispatcher, GateSeesPeerPid) {
    std::string seenHeaders;
    int32_t seenVerb = -1;
    std::string seenUri;
    Agent::SetPipeRequestGate(
        [&](int32_t verb, const std::string& uri, const std::string& headers, uint8_t*) {
            seenVerb = verb;
            seenUri = uri;
            seenHeaders = headers;
            return false;
        });
    Agent::NamedPipe::Dispatcher dispatcher("unused");
    EXPECT_EQ(dispatcher.Serve("GET\0/agent\0pid:1\nAuthorization:AB\n PID :2\n\0\0"s, 4321, 0),
              StatusBytes(401));
    EXPECT_EQ(seenVerb, 1);
    EXPECT_EQ(seenUri, "/agent");
    EXPECT_EQ(seenHeaders, "Authorization:AB\npid:4321\n");
    EXPECT_EQ(dispatcher.Serve("PATCH"s, 77, 0), StatusBytes(401));
    EXPECT_EQ(seenVerb, 5);
    EXPECT_EQ(seenUri, "");
    EXPECT_EQ(seenHeaders, "pid:77\n");
    Agent::SetPipeRequestGate(nullptr);
}

}  // namespace

namespace {

// A one-shot HTTP server on loopback that answers with the given body.
class OneShotServer {
public:
    explicit OneShotServer(std::string body) {
        listening_ = AgentTest::ListenLoopback(4, &port_);
        thread_ = std::thread([this, body = std::move(body)] {
            const int fd = accept(listening_, nullptr, nullptr);
            if (fd < 0) return;
            std::string head;
            char c;
            while (head.find("\r\n\r\n") == std::string::npos && read(fd, &c, 1) == 1) head += c;
            AgentTest::SendText(
                fd, "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
            close(fd);
        });
    }
    ~OneShotServer() {
        thread_.join();
        close(listening_);
    }
    uint16_t Port() const { return port_; }

private:
    int listening_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
};

TEST(TransportClient, HttpBodyArrivesWhole) {
    std::string body(5000, '\0');
    for (size_t i = 0; i < body.size(); ++i) body[i] = char('a' + i % 26);
    OneShotServer server(body);
    Transport::Request request;
    request.host = "127.0.0.1";
    request.port = server.Port();
    request.uri = "/big";
    request.mode = Transport::kHttpOnly;
    Transport::Reply reply;
    EXPECT_EQ(Transport::Send(request, reply), 1);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body.count, 5000);
    EXPECT_EQ(reply.Text(), body);
}

}  // namespace
