#include "Agent/Http/HttpServer.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "Agent/Testing/RawHttp.h"

namespace {

using AgentTest::Exchange;

TEST(HttpHead, RequestLineDecidesMethodAndTarget) {
    Agent::RequestHead head;
    ASSERT_TRUE(Agent::ParseRequestHead("GET /x?a=1&b=2&flag HTTP/1.0", &head));
    EXPECT_EQ(head.method, Agent::kHttpGet);
    EXPECT_EQ(head.target, "/x?a=1&b=2&flag");
    EXPECT_EQ(head.path, "/x");
    EXPECT_EQ(head.query.size(), 2u);  // a last pair without "=" is not stored
    EXPECT_EQ(head.query["b"], "2");

    // A method word further on (in a header) does not count.
    ASSERT_TRUE(Agent::ParseRequestHead("POST /a HTTP/1.1\r\nX-Note: GET /secret HTTP/1.0", &head));
    EXPECT_EQ(head.method, Agent::kHttpPost);
    EXPECT_EQ(head.path, "/a");
    EXPECT_EQ(head.headers["x-note"], "GET /secret HTTP/1.0");

    ASSERT_TRUE(
        Agent::ParseRequestHead("PUT /p?x=1&x=2 HTTP/1.0\r\ncontent-length: 12\r\nContent-Length: 7", &head));
    EXPECT_EQ(head.contentLength, 7);
    EXPECT_EQ(head.query["x"], "2");
    EXPECT_EQ(head.headers.size(), 1u);
    EXPECT_EQ(head.headers.begin()->first, "content-length");  // first spelling kept, last value

    for (const char* bad : {"GET /a", "GET /a HTTP/2.0", "PATCH /a HTTP/1.0", "/a HTTP/1.0",
                            "get /a HTTP/1.0", "GET /a HTTP/1.0\r\nNoColon", "GET /a HTTP/1.0\r\n: empty"})
        EXPECT_FALSE(Agent::ParseRequestHead(bad, &head)) << bad;
    // Only a well-formed request line of an unserved method asks for 405.
    const std::pair<const char*, bool> unserved[] = {
        {"PATCH /a HTTP/1.0", true},  {"HEAD / HTTP/1.1", true},    {"get /a HTTP/1.0", false},
        {"PATCH /a HTTP/2.0", false}, {"P@TCH /a HTTP/1.0", false}, {"GET /a HTTP/1.0", false}};
    for (const auto& [line, notAllowed] : unserved) {
        Agent::ParseRequestHead(line, &head);
        EXPECT_EQ(head.methodNotAllowed, notAllowed) << line;
    }
}

TEST(HttpHead, StatusLines) {
    EXPECT_EQ(Agent::MakeStatusLine(200), "HTTP/1.0 200 OK\r\n");
    EXPECT_EQ(Agent::MakeStatusLine(418), "HTTP/1.0 418 I'm a teapot\r\n");
    EXPECT_EQ(Agent::MakeStatusLine(299), "HTTP/1.0 500 Internal Server Error\r\n");
    EXPECT_EQ(Agent::MakeStatusLine(-1), "HTTP/1.0 500 Internal Server Error\r\n");
}

// Handler that echoes what it saw, or answers what the path asks for.
std::mutex g_seenMutex;
std::string g_seen;
// "/block" waits until a test opens the gate.
std::mutex g_gateMutex;
std::condition_variable g_gateChanged;
bool g_gateOpen = false;
std::atomic<int> g_blocked{0};

bool Echo(Agent::HttpRequest& request, Agent::HttpResponse& response) {
    if (request.GetPath() == "/silent") return false;
    if (request.GetPath() == "/empty") return true;
    if (request.GetPath() == "/odd") {
        response.status = 299;
        response.body = "odd";
        return true;
    }
    if (request.GetPath() == "/slow") std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (request.GetPath() == "/block") {
        std::unique_lock<std::mutex> lock(g_gateMutex);
        ++g_blocked;
        g_gateChanged.wait(lock, [] { return g_gateOpen; });
    }
    response.status = 200;
    response.body = "method=" + std::to_string(request.GetMethod()) + " path=" + request.GetPath() +
                    " target=" + request.GetTarget() + " values=" + request.GetQueryValues() +
                    " a=" + request.GetQueryValue("a") + " body=" + request.GetBody();
    std::lock_guard<std::mutex> lock(g_seenMutex);
    g_seen = request.GetHeaderText();
    return true;
}

class HttpServerTest : public ::testing::Test {
protected:
    void StartServer(Agent::HttpLimits limits = {}) {
        server_.SetLimits(limits);
        // A socket this test bound and listens on, handed to the server.
        uint16_t port = 0;
        const int socket = AgentTest::ListenLoopback(64, &port);
        ASSERT_GE(socket, 0);
        ASSERT_TRUE(server_.StartOnSocket(Echo, nullptr, socket, &port_));
        EXPECT_EQ(port_, port);
    }
    static std::string Ok(const std::string& body) {
        return "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }

    Agent::HttpServer server_;
    uint16_t port_ = 0;
};

TEST_F(HttpServerTest, ExactReplies) {
    StartServer();
    struct Case {
        std::string request;
        std::string reply;
    };
    const Case cases[] = {
        {"GET /agent HTTP/1.0\r\n\r\n", Ok("method=1 path=/agent target=/agent values= a= body=")},
        {"GET /x?a=1&b=2 HTTP/1.1\r\nHost: h\r\n\r\n",
         Ok("method=1 path=/x target=/x?a=1&b=2 values=1\n2\n a=1 body=")},
        {"POST /p HTTP/1.0\r\n\r\nignored", Ok("method=2 path=/p target=/p values= a= body=")},
        {"POST /p HTTP/1.0\r\ncontent-length: 5\r\n\r\nhello world",
         Ok("method=2 path=/p target=/p values= a= body=hello")},
        {"DELETE /d HTTP/1.0\r\nContent-Length: 2\r\n\r\n{}",
         Ok("method=4 path=/d target=/d values= a= body={}")},
        {"POST /p HTTP/1.0\r\nContent-Length: -1\r\n\r\n", "HTTP/1.0 411 Length Required\r\n\r\n"},
        {"PUT /p HTTP/1.0\r\nContent-Length: -7\r\n\r\n", "HTTP/1.0 411 Length Required\r\n\r\n"},
        {"GET /g HTTP/1.0\r\nContent-Length: -1\r\n\r\n", Ok("method=1 path=/g target=/g values= a= body=")},
        {"GET /empty HTTP/1.0\r\n\r\n", "HTTP/1.0 404 Not Found\r\n\r\n"},
        {"GET /odd HTTP/1.0\r\n\r\n", "HTTP/1.0 500 Internal Server Error\r\nContent-Length: 3\r\n\r\nodd"},
        {"GET /silent HTTP/1.0\r\n\r\n", ""},
        // A method that is not served is answered; a request line that is no request is not.
        {"BREW /pot HTTP/1.0\r\n\r\n", "HTTP/1.0 405 Method Not Allowed\r\n\r\n"},
        {"GET /nover\r\n\r\n", ""},
        {"GET /a HTTP/1.0\r\nbroken header\r\n\r\n", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Exchange(port_, c.request), c.reply) << c.request;
    // Header text of the last served request with headers.
    Exchange(port_, "GET /h HTTP/1.0\r\nB-Header: 2\r\nA-Header:  1\r\n\r\n");
    std::lock_guard<std::mutex> lock(g_seenMutex);
    EXPECT_EQ(g_seen, "A-Header: 1\nB-Header: 2\n");
}

TEST_F(HttpServerTest, BodiesArriveInPiecesAndMayHoldNulBytes) {
    StartServer();
    const int fd = AgentTest::ConnectLoopback(port_);
    AgentTest::SendText(fd, "POST /p HTTP/1.0\r\nContent-Length: 6\r\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    AgentTest::SendText(fd, "\r\nab");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    AgentTest::SendText(fd, std::string("\0cde", 4));
    EXPECT_EQ(AgentTest::ReadAll(fd),
              Ok(std::string("method=2 path=/p target=/p values= a= body=ab\0cde", 49)));
    close(fd);
}

// A reply many times the socket's buffer reaches a client that starts reading only late, whole.
TEST_F(HttpServerTest, LargeReplyToALateReaderArrivesWhole) {
    StartServer();
    std::string body(4 << 20, 'b');
    for (size_t i = 0; i < body.size(); i += 4093) body[i] = char('a' + i % 26);
    const int fd = AgentTest::ConnectLoopback(port_);
    AgentTest::SendText(
        fd, "POST /big HTTP/1.0\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the worker meets a full buffer
    const std::string reply = AgentTest::ReadAll(fd);
    close(fd);
    EXPECT_TRUE(reply == Ok("method=2 path=/big target=/big values= a= body=" + body))
        << reply.size() << " bytes";
}

TEST_F(HttpServerTest, LimitsOnHeadBodyAndSilence) {
    Agent::HttpLimits limits;
    limits.maxHeadBytes = 1024;
    limits.maxBodyBytes = 100;
    limits.receiveTimeoutMs = 200;
    StartServer(limits);
    EXPECT_EQ(Exchange(port_, "GET /a HTTP/1.0\r\nX: " + std::string(2000, 'x') + "\r\n\r\n"),
              "HTTP/1.0 413 Request Entity Too Large\r\n\r\n");
    EXPECT_EQ(Exchange(port_, "POST /a HTTP/1.0\r\nContent-Length: 101\r\n\r\n"),
              "HTTP/1.0 413 Request Entity Too Large\r\n\r\n");
    // A client that sends nothing is dropped after the receive time-out without a reply.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Exchange(port_, ""), "");
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
    // A body that never completes.
    EXPECT_EQ(Exchange(port_, "POST /a HTTP/1.0\r\nContent-Length: 10\r\n\r\nabc"), "");
}

TEST_F(HttpServerTest, BusyWorkersQueueThenRefuse) {
    Agent::HttpLimits limits;
    limits.maxWorkers = 2;
    limits.maxQueued = 2;
    StartServer(limits);
    g_gateOpen = false;
    g_blocked = 0;
    // Two requests hold both workers, two more wait in the queue, the fifth is refused.
    std::vector<int> waiting;
    for (int i = 0; i < 4; ++i) {
        waiting.push_back(AgentTest::ConnectLoopback(port_));
        AgentTest::SendText(waiting.back(), "GET /block HTTP/1.0\r\n\r\n");
        if (i == 1)
            for (int t = 0; t < 3000 && g_blocked < 2; ++t)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (int t = 0; t < 3000 && server_.ActiveJobs() < 4; ++t)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the last two reach the queue
    EXPECT_EQ(server_.BusyWorkers(), 2);
    EXPECT_EQ(Exchange(port_, "GET /a HTTP/1.0\r\n\r\n"), "HTTP/1.0 503 Service Unavailable\r\n\r\n");
    {
        std::lock_guard<std::mutex> lock(g_gateMutex);
        g_gateOpen = true;
    }
    g_gateChanged.notify_all();
    for (int fd : waiting) {
        EXPECT_EQ(AgentTest::ReadAll(fd), Ok("method=1 path=/block target=/block values= a= body="));
        close(fd);
    }
}

// Idle and half-sent connections hold no worker: thousands of them do not keep others waiting.
TEST_F(HttpServerTest, IdleConnectionsDoNotStarveRequests) {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    const rlim_t wanted = std::min<rlim_t>(limit.rlim_max, 8192);
    limit.rlim_cur = std::max(limit.rlim_cur, wanted);
    setrlimit(RLIMIT_NOFILE, &limit);
    const int idleCount = limit.rlim_cur >= 8192 ? 3000 : int(limit.rlim_cur / 3);
    Agent::HttpLimits limits;
    limits.maxWorkers = 4;
    StartServer(limits);
    std::vector<int> idle;
    for (int i = 0; i < idleCount; ++i) {
        const int fd = AgentTest::ConnectLoopback(port_);
        if (fd < 0) break;
        if (i % 2 == 0) AgentTest::SendText(fd, "GET /half HTTP/1.0\r\nHost:");
        idle.push_back(fd);
    }
    EXPECT_GE(int(idle.size()), idleCount * 9 / 10);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Exchange(port_, "GET /x HTTP/1.0\r\n\r\n"), Ok("method=1 path=/x target=/x values= a= body="));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    // The worker goes back to the pool once it has sent the reply.
    for (int t = 0; t < 3000 && server_.BusyWorkers() != 0; ++t)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(server_.BusyWorkers(), 0);
    for (int fd : idle) close(fd);
}

TEST_F(HttpServerTest, ManyClientsAtOnceAreAllServed) {
    StartServer();
    std::vector<std::thread> clients;
    std::atomic<int> good{0};
    for (int i = 0; i < 32; ++i)
        clients.emplace_back([&, i] {
            const std::string path = "/slow?a=" + std::to_string(i);
            if (Exchange(port_, "GET " + path + " HTTP/1.0\r\n\r\n") ==
                Ok("method=1 path=/slow target=" + path + " values=" + std::to_string(i) +
                   "\n a=" + std::to_string(i) + " body="))
                ++good;
        });
    for (auto& t : clients) t.join();
    EXPECT_EQ(good, 32);
}

TEST_F(HttpServerTest, StopIsPromptWithIdleClientsAndFreesThePort) {
    StartServer();
    std::vector<int> idle;
    for (int i = 0; i < 8; ++i) idle.push_back(AgentTest::ConnectLoopback(port_));
    for (int i = 0; i < 300 && server_.ActiveJobs() < 8; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(server_.Stop());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(server_.ActiveJobs(), 0);
    for (int fd : idle) {
        EXPECT_EQ(AgentTest::ReadAll(fd), "");
        close(fd);
    }
    EXPECT_EQ(AgentTest::ConnectLoopback(port_), -1);
    // A stopped server starts again.
    uint16_t again = 0;
    EXPECT_TRUE(server_.Start(Echo, nullptr, true, port_, port_, &again));
    EXPECT_EQ(Exchange(again, "GET /x HTTP/1.0\r\n\r\n"), Ok("method=1 path=/x target=/x values= a= body="));
}

// A gate that decides by the head's "X-Verdict" header.
int32_t VerdictOfHead(const Agent::HttpRequest& head) {
    const std::string text = head.GetHeaderText();
    const size_t at = text.find("X-Verdict: ");
    return at == std::string::npos ? Agent::kHeadServe : std::atoi(text.c_str() + at + 11);
}

// The gate answers before any body byte is sent: the client declares a body and sends none.
TEST_F(HttpServerTest, HeadGateDecidesBeforeTheBody) {
    server_.SetHeadGate(VerdictOfHead);
    StartServer();
    struct Case {
        const char* name;
        std::string verdict;
        std::string reply;  // to the head alone
    };
    const Case cases[] = {
        {"refused", "401", "HTTP/1.0 401 Unauthorized\r\n\r\n"},
        {"closed", "-1", ""},
        {"served without its body", "-2", Ok("method=2 path=/p target=/p values= a= body=")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Exchange(port_, "POST /p HTTP/1.0\r\nX-Verdict: " + c.verdict +
                                      "\r\nContent-Length: 60000000\r\n\r\n"),
                  c.reply);
    }
    // Let through, the body is read as usual.
    EXPECT_EQ(Exchange(port_, "POST /p HTTP/1.0\r\nX-Verdict: 0\r\nContent-Length: 2\r\n\r\n{}"),
              Ok("method=2 path=/p target=/p values= a= body={}"));
    // Given back once the job is done, which is just after its reply.
    for (int i = 0; i < 3000 && server_.HeldBytes() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(server_.HeldBytes(), 0u);
}

// Heads and declared bodies of all connections share one budget: a request that would pass it
// gets 503 before its body is read, and what finished requests held is given back.
TEST_F(HttpServerTest, RequestsShareOneBudget) {
    Agent::HttpLimits limits;
    limits.maxHeldBytes = 100000;
    StartServer(limits);
    const std::string head = "POST /p HTTP/1.0\r\nContent-Length: 60000\r\n\r\n";
    const int first = AgentTest::ConnectLoopback(port_);
    AgentTest::SendText(first, head + "part");
    for (int i = 0; i < 3000 && server_.HeldBytes() < 60000; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GE(server_.HeldBytes(), 60000u);
    EXPECT_EQ(Exchange(port_, head), "HTTP/1.0 503 Service Unavailable\r\n\r\n");
    // A head beyond what is left, before it even ends.
    EXPECT_EQ(Exchange(port_, "GET /x HTTP/1.0\r\nX-Pad: " + std::string(50000, 'a')),
              "HTTP/1.0 503 Service Unavailable\r\n\r\n");
    // Small requests still fit.
    EXPECT_EQ(Exchange(port_, "GET /x HTTP/1.0\r\n\r\n"), Ok("method=1 path=/x target=/x values= a= body="));
    AgentTest::SendText(first, std::string(60000 - 4, 'b'));
    const std::string reply = AgentTest::ReadAll(first);
    close(first);
    EXPECT_EQ(reply.substr(0, 17), "HTTP/1.0 200 OK\r\n");
    for (int i = 0; i < 3000 && server_.HeldBytes() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(server_.HeldBytes(), 0u);
    const int second = AgentTest::ConnectLoopback(port_);
    AgentTest::SendText(second, head + std::string(60000, 'c'));
    EXPECT_EQ(AgentTest::ReadAll(second).substr(0, 17), "HTTP/1.0 200 OK\r\n");
    close(second);
}

// A handed socket is served only when it listens; the server owns it either way.
TEST(HttpServerPorts, AHandedSocketIsServedOnlyWhenItListens) {
    Agent::HttpServer refused;
    const int bound = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(bound, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_FALSE(refused.StartOnSocket(Echo, nullptr, bound));
    EXPECT_FALSE(refused.StartOnSocket(Echo, nullptr, -1));

    Agent::HttpServer server;
    uint16_t port = 0, served = 0;
    ASSERT_TRUE(server.StartOnSocket(Echo, nullptr, AgentTest::ListenLoopback(64, &port), &served));
    EXPECT_EQ(served, port);
    EXPECT_EQ(AgentTest::Exchange(port, "GET /x HTTP/1.0\r\n\r\n").substr(0, 17), "HTTP/1.0 200 OK\r\n");
}

TEST(HttpServerPorts, FirstFreePortOfTheRange) {
    // Hold a port so the range must move on to the next.
    Agent::HttpServer holder, server;
    uint16_t base = 0, held = 0, bound = 0;
    ASSERT_TRUE(holder.StartOnSocket(Echo, nullptr, AgentTest::ListenLoopback(64, &base), &held));
    EXPECT_EQ(held, base);
    if (base < 65000 && server.Start(Echo, nullptr, true, base, base + 20, &bound)) {
        EXPECT_GT(bound, base);
    }
    Agent::HttpServer third;
    EXPECT_FALSE(third.Start(Echo, nullptr, true, base, base));
    EXPECT_FALSE(holder.Start(Echo, nullptr, true, base, base));  // already running
}

}  // namespace
