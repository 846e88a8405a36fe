#include "Bootstrapper/AgentClient/Transport.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "Agent/Testing/RawHttp.h"
#include "Bootstrapper/AgentClient/AgentClientTestSupport.h"

namespace {

using namespace AgentClientTest;

std::string Word(uint32_t value) {
    return std::string(reinterpret_cast<const char*>(&value), 4);
}

TEST(TransportRequest, Urls) {
    struct Case {
        const char* host;
        uint16_t port;
        const char* path;
        const char* url;
    } cases[] = {
        {"127.0.0.1", 1119, "/agent", "http://127.0.0.1:1119/agent"},
        {"127.0.0.1", 6881, "/game/wow?x=1", "http://127.0.0.1:6881/game/wow?x=1"},
        {nullptr, 1119, "http://127.0.0.1:5/whole", "http://127.0.0.1:5/whole"},
    };
    for (const Case& c : cases) {
        Transport::Request request;
        request.host = c.host;
        request.port = c.port;
        request.path = c.path;
        EXPECT_EQ(request.GetUrl(), c.url);
        // Made once: later changes of the parts do not change it until a reset.
        request.port = 1;
        if (c.host) {
            EXPECT_EQ(request.GetUrl(), c.url);
        }
    }
    Transport::Request request;
    request.host = "127.0.0.1";
    request.path = "/a";
    request.SetHeader("pid", "1");
    request.SetHeader("pid", "2");
    EXPECT_EQ(request.headers.at("pid"), "2");
    request.GetUrl();
    request.Reset();
    EXPECT_TRUE(request.url.empty());
    EXPECT_TRUE(request.headers.empty());
    EXPECT_EQ(request.host, nullptr);
    EXPECT_STREQ(request.verb, "");
    EXPECT_EQ(request.mode, Transport::Http);
}

TEST(TransportHttp, WhatGoesOnTheWire) {
    struct Case {
        const char* verb;
        std::string body;
        bool contentType;
    } cases[] = {
        {"GET", "", false},
        {"POST", "", false},  // an empty POST: no body and no content type
        {"POST", "{\n\t\"a\" : 1\n}", true},
        {"DELETE", "gone", true},  // the verb stays with a body
    };
    RawHttpPeer peer([](const RawHttpPeer::Seen&, int) { return HttpReply(200, "fine"); });
    ScopedClientLog log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.verb + std::string(" ") + c.body);
        Transport::Request request;
        request.verb = c.verb;
        request.path = "/game";
        request.host = "127.0.0.1";
        request.port = peer.Port();
        request.SetHeader("pid", "4711");
        request.SetHeader("Authorization", "token");
        request.body = c.body.data();
        request.bodyLength = uint32_t(c.body.size());
        Transport::Response response;
        EXPECT_EQ(Transport::SendHttp(request, response), 0);
        EXPECT_EQ(response.status, 200u);
        EXPECT_EQ(response.Text(), "fine");
        const auto seen = peer.Requests().back();
        EXPECT_EQ(seen.head.rfind(std::string(c.verb) + " /game HTTP/1.1\r\n", 0), 0u) << seen.head;
        EXPECT_EQ(seen.body, c.body);
        EXPECT_EQ(AgentTest::HeaderValue(seen.head, "User-Agent"), "kestrin-agent/1.0");
        EXPECT_EQ(AgentTest::HeaderValue(seen.head, "Content-Type"), c.contentType ? "text/plain" : "");
        // "Authorization" before "pid": the map's byte order.
        const size_t authorization = seen.head.find("\r\nAuthorization: token\r\n");
        const size_t pid = seen.head.find("\r\npid: 4711");
        ASSERT_NE(authorization, std::string::npos);
        ASSERT_NE(pid, std::string::npos);
        EXPECT_LT(authorization, pid);
    }
    EXPECT_EQ(log.Count("CURL RESULT: 0 HTTP RESULT: 200"), std::size(cases));
    EXPECT_EQ(log.Count("FORM DATA: "), 2u);
}

TEST(TransportHttp, EnvironmentProxyIsNotUsed) {
    RawHttpPeer peer([](const RawHttpPeer::Seen&, int) { return HttpReply(200, "direct"); });
    uint16_t deadPort = 0;
    const int dead = AgentTest::ListenLoopback(1, &deadPort);
    close(dead);
    const std::string proxy = "http://127.0.0.1:" + std::to_string(deadPort);
    setenv("http_proxy", proxy.c_str(), 1);
    Transport::Request request;
    request.verb = "GET";
    request.path = "/agent";
    request.host = "127.0.0.1";
    request.port = peer.Port();
    Transport::Response response;
    const int32_t result = Transport::SendHttp(request, response);
    unsetenv("http_proxy");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(response.Text(), "direct");
}

TEST(TransportHttp, FailedTransfersAreTriedThreeTimesAndLoggedOnce) {
    ScopedClientLog log;
    // Accepts and hangs up: curl sees a failed transfer each time.
    RawHttpPeer peer([](const RawHttpPeer::Seen&, int) { return std::string(); });
    Transport::Request request;
    request.verb = "GET";
    request.path = "/agent";
    request.host = "127.0.0.1";
    request.port = peer.Port();
    Transport::Response response;
    EXPECT_NE(Transport::SendHttp(request, response), 0);
    EXPECT_EQ(peer.Connections(), 3);
    EXPECT_EQ(response.status, 0u);
    EXPECT_EQ(log.Count("CURL RESULT: "), 1u) << log.Text();

    // A refused port the same way: one entry.
    uint16_t refusedPort = 0;
    close(AgentTest::ListenLoopback(1, &refusedPort));
    request.Reset();
    request.verb = "GET";
    request.path = "/agent";
    request.host = "127.0.0.1";
    request.port = refusedPort;
    EXPECT_EQ(Transport::SendHttp(request, response), 7);  // could not connect
    EXPECT_EQ(log.Count("CURL RESULT: 7 HTTP RESULT: 0"), 1u);
}

TEST(TransportHttp, AFailedTrysBytesDoNotLeadTheReply) {
    // First connection: half a body, then gone; second: the whole reply.
    RawHttpPeer peer([](const RawHttpPeer::Seen&, int connection) {
        return connection == 0 ? std::string("HTTP/1.0 200 X\r\nContent-Length: 100\r\n\r\nstale bytes")
                               : HttpReply(200, "fresh");
    });
    Transport::Request request;
    request.verb = "GET";
    request.path = "/agent";
    request.host = "127.0.0.1";
    request.port = peer.Port();
    Transport::Response response;
    EXPECT_EQ(Transport::SendHttp(request, response), 0);
    EXPECT_EQ(peer.Connections(), 2);
    EXPECT_EQ(response.Text(), "fresh");
}

TEST(TransportHttp, ASilentAgentEndsAsATransportFailureWithinTheBound) {
    ScopedClientLog log;
    const Transport::HttpBounds saved = Transport::GetHttpBounds();
    Transport::SetHttpBounds({5000, 300});
    std::atomic<bool> release{false};
    RawHttpPeer peer([&](const RawHttpPeer::Seen&, int) {
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return std::string();
    });
    Transport::Request request;
    request.verb = "GET";
    request.path = "/agent";
    request.host = "127.0.0.1";
    request.port = peer.Port();
    Transport::Response response;
    const int32_t result = Transport::SendHttp(request, response);
    release = true;
    Transport::SetHttpBounds(saved);
    EXPECT_EQ(result, 28);                  // timed out
    EXPECT_EQ(peer.Requests().size(), 1u);  // the bound covers the whole call, not each try
    EXPECT_EQ(log.Count("CURL RESULT: 28 "), 1u);
}

TEST(TransportHttp, RedirectsOnlyBackToTheLocalAgent) {
    RawHttpPeer target([](const RawHttpPeer::Seen&, int) { return HttpReply(200, "moved here"); });
    struct Case {
        std::string location;
        uint32_t status;
        std::string body;
    } cases[] = {
        {"http://127.0.0.1:" + std::to_string(target.Port()) + "/new", 200, "moved here"},
        {"http://localhost:" + std::to_string(target.Port()) + "/new", 302, "away"},
        {"http://127.0.0.2:" + std::to_string(target.Port()) + "/new", 302, "away"},
        {"https://127.0.0.1:" + std::to_string(target.Port()) + "/new", 302, "away"},
    };
    ScopedClientLog log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location);
        RawHttpPeer peer([&](const RawHttpPeer::Seen&, int) {
            return HttpReply(302, "away", "Location: " + c.location + "\r\n");
        });
        Transport::Request request;
        request.verb = "GET";
        request.path = "/agent";
        request.host = "127.0.0.1";
        request.port = peer.Port();
        Transport::Response response;
        EXPECT_EQ(Transport::SendHttp(request, response), 0);
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.Text(), c.body);
    }
    EXPECT_EQ(log.Count("Redirect away from the local Agent not followed."), 3u);
}

TEST(TransportHttp, LoggedBodiesHideTheToken) {
    ScopedClientLog log;
    RawHttpPeer peer([](const RawHttpPeer::Seen&, int) {
        return HttpReply(200, "{\n\t\"authorization\" : \"0123456789abcdef\",\n\t\"pid\" : 1\n}");
    });
    const std::string body = "{\"Authorization\":\"secret\"}";
    Transport::Request request;
    request.verb = "POST";
    request.path = "/agent";
    request.host = "127.0.0.1";
    request.port = peer.Port();
    request.body = body.data();
    request.bodyLength = uint32_t(body.size());
    Transport::Response response;
    ASSERT_EQ(Transport::SendHttp(request, response), 0);
    EXPECT_NE(response.Text().find("0123456789abcdef"), std::string::npos);  // the caller gets it whole
    const std::string text = log.Text();
    EXPECT_EQ(text.find("0123456789abcdef"), std::string::npos) << text;
    EXPECT_EQ(text.find("secret"), std::string::npos) << text;
    EXPECT_NE(text.find("\"authorization\" : \"****************\""), std::string::npos) << text;
    EXPECT_EQ(Transport::MaskAuthorization("\"AUTHORIZATION\":\"a\\\"b\", \"x\" : \"y\""),
              "\"AUTHORIZATION\":\"****\", \"x\" : \"y\"");
}

TEST(TransportExchange, ModesPickTheTransports) {
    struct Case {
        int32_t mode;
        bool httpWorks;
        bool pipeWorks;
        int32_t outcome;
        int httpRequests;
        size_t pipeFrames;
        const char* body;
    } cases[] = {
        {Transport::Http, true, true, Transport::kDelivered, 1, 0, "http"},
        {Transport::Http, false, true, Transport::kTransportFailure, 3, 0, ""},
        {Transport::NamedPipe, true, true, Transport::kDelivered, 0, 1, "pipe"},
        {Transport::NamedPipe, true, false, Transport::kTransportFailure, 0, 0, ""},
        {Transport::HttpThenPipe, true, true, Transport::kDelivered, 1, 0, "http"},  // never the pipe
        {Transport::HttpThenPipe, false, true, Transport::kDelivered, 3, 1, "pipe"},
        {Transport::PipeThenHttp, true, true, Transport::kDelivered, 0, 1, "pipe"},  // never HTTP
        {Transport::PipeThenHttp, true, false, Transport::kDelivered, 1, 0, "http"},
        {Transport::PipeThenHttp, false, false, Transport::kTransportFailure, 3, 0, ""},
        {7, true, true, Transport::kNotSent, 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + (c.httpWorks ? " http" : "") + (c.pipeWorks ? " pipe" : ""));
        RawHttpPeer http(
            [&](const RawHttpPeer::Seen&, int) { return c.httpWorks ? HttpReply(200, "http") : ""; });
        RawPipePeer pipe(Word(8) + Word(200) + "pipe");
        Transport::Request request;
        request.verb = "GET";
        request.path = "/game";
        request.host = "127.0.0.1";
        request.port = http.Port();
        request.pipeName = c.pipeWorks ? pipe.Path() : pipe.Path() + ".missing";
        request.mode = c.mode;
        Transport::Response response;
        EXPECT_EQ(Transport::Exchange(request, response), c.outcome);
        pipe.Join();
        EXPECT_EQ(http.Connections(), c.httpRequests);
        EXPECT_EQ(pipe.Frames().size(), c.pipeFrames);
        EXPECT_EQ(response.Text(), c.body);
        if (c.outcome == Transport::kDelivered) {
            EXPECT_EQ(response.status, 200u);
        }
    }
}

// Bound as an HTTP exchange is: a pipe whose Agent takes the request and never answers holds the
// caller only for the exchange's time.
TEST(TransportPipe, ASilentPipeEndsWithinTheBound) {
    ScopedClientLog log;
    const Transport::HttpBounds saved = Transport::GetHttpBounds();
    Transport::SetHttpBounds({5000, 300});
    std::string pattern = (std::filesystem::temp_directory_path() / "silentpipe-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::string folder = pattern;
    int32_t result = 0;
    std::chrono::steady_clock::duration took{};
    {
        SilentPipe silent(folder + "/Agent.app.pipe");
        Transport::Request request;
        request.verb = "GET";
        request.path = "/game";
        request.pipeName = folder + "/Agent.app.pipe";
        request.mode = Transport::NamedPipe;
        Transport::Response response;
        const auto start = std::chrono::steady_clock::now();
        result = Transport::Exchange(request, response);
        took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(response.status, 0u);
    }
    Transport::SetHttpBounds(saved);
    fs::remove_all(folder);
    EXPECT_EQ(result, Transport::kTransportFailure);
    // Far above the bound's 300 ms, far below a wait without end.
    EXPECT_LT(took, std::chrono::seconds(20));
}

// A cancel reaches an exchange that waits for a silent Agent within a step, over either
// transport, long before the exchange's own bound.
TEST(TransportExchange, ACancelReachesAWaitingExchange) {
    ScopedClientLog log;
    std::string pattern = (std::filesystem::temp_directory_path() / "silentpipe-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::string folder = pattern;
    for (const int32_t mode : {int32_t(Transport::Http), int32_t(Transport::NamedPipe)}) {
        SCOPED_TRACE(mode);
        std::mutex lock;
        std::condition_variable changed;
        bool asked = false, release = false;
        RawHttpPeer http([&](const RawHttpPeer::Seen&, int) {
            std::unique_lock<std::mutex> hold(lock);
            asked = true;
            changed.notify_all();
            changed.wait(hold, [&] { return release; });
            return std::string();
        });
        SilentPipe pipe(folder + "/Agent.app.pipe");
        std::atomic<bool> cancel{false};
        Transport::Request request;
        request.verb = "GET";
        request.path = "/game";
        request.host = "127.0.0.1";
        request.port = http.Port();
        request.pipeName = folder + "/Agent.app.pipe";
        request.mode = mode;
        request.cancel = &cancel;
        Transport::Response response;
        std::atomic<int32_t> outcome{-1};
        std::thread exchange([&] { outcome = Transport::Exchange(request, response); });
        if (mode == Transport::Http) {
            std::unique_lock<std::mutex> hold(lock);
            ASSERT_TRUE(changed.wait_for(hold, std::chrono::seconds(120), [&] { return asked; }));
        } else {
            ASSERT_TRUE(pipe.WaitForRequests(1));
        }
        const auto start = std::chrono::steady_clock::now();
        cancel = true;
        exchange.join();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
        EXPECT_EQ(outcome, Transport::kTransportFailure);
        {
            std::lock_guard<std::mutex> hold(lock);
            release = true;
        }
        changed.notify_all();
    }
    fs::remove_all(folder);
}

}  // namespace
