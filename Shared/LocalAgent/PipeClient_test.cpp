/*
 * Checks the frame layout, whole exchanges with a RawPipePeer, and the dispatcher on its own
 * without a pipe. The peer sends hand-made bytes, length word included, so a case can give replies
 * that are too short, empty or cut off. What the client sent is read from the peer's Frames() once
 * Join() has returned. Failure messages go to CaptureLog, which gathers them in g_logged.
 */
#include "Shared/LocalAgent/PipeClient.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Shared/LocalAgent/LocalAgentTestSupport.h"
#include "System/NamedPipe/NamedPipe.h"

namespace {

namespace fs = std::filesystem;
using LocalAgentTest::RawPipePeer;

// The length is passed because the text holds zeros, at which a string made from the bare pointer
// would end.
std::string Bytes(const char* text, size_t length) {
    return std::string(text, length);
}

// Four bytes in machine order, matching the memcpy with which OnData reads the status.
std::string Word(uint32_t value) {
    return std::string(reinterpret_cast<const char*>(&value), 4);
}

// A global, since PipeLogFunction is a plain function pointer and can carry no state. Text is only
// appended, so a test clears it before the call it looks at.
std::string g_logged;
void CaptureLog(const char* format, va_list arguments) {
    char text[1024];
    vsnprintf(text, sizeof text, format, arguments);
    g_logged += text;
}

TEST(PipeFrame, HoldsVerbPathHeaderLinesAndBodyEachEndedByAZero) {
    const std::map<std::string, std::string> headers{{"pid", "4711"}, {"Authorization", "abc"}};
    // The headers are given with pid first, but the map sorts "Authorization" before it. The
    // literal is split before 12345 because "\012" would otherwise be read as one octal escape.
    EXPECT_EQ(Transport::BuildPipeFrame("POST", "/game", headers, "12345", 5),
              Bytes("POST\0/game\0Authorization:abc\npid:4711\n\0"
                    "12345\0",
                    45));
    // No headers and no body: just their terminating zeros.
    EXPECT_EQ(Transport::BuildPipeFrame("GET", "/agent", {}, nullptr, 0), Bytes("GET\0/agent\0\0\0", 13));
}

TEST(PipeExchange, SendsTheFramePrecededByItsLengthWord) {
    // The length word 8 covers the status (4) and "ok" with two zeros (4); dropping one zero
    // leaves a body of 3 bytes.
    RawPipePeer peer(Word(8) + Word(200) + Bytes("ok\0\0", 4));
    Transport::Response response;
    const std::string frame =
        Transport::BuildPipeFrame("POST", "/game", {{"Authorization", "t"}, {"pid", "9"}}, "hello", 5);
    EXPECT_EQ(Transport::ExchangeOverPipe(peer.Path().c_str(), frame, &response, CaptureLog), 0);
    // The peer's thread fills the frames, so it must have finished before they are read.
    peer.Join();
    ASSERT_EQ(peer.Frames().size(), 1u);  // one frame, nothing asked after the reply
    EXPECT_EQ(peer.Frames()[0], frame);
    EXPECT_EQ(response.status, 200u);
    EXPECT_EQ(response.Text(), Bytes("ok\0", 3));  // only the very last zero is dropped
}

TEST(PipeExchange, RepliesAsTheClientReadsThem) {
    struct Case {
        const char* name;
        std::string wire;  // what the Agent sends back, length word included
        int32_t result;
        uint32_t status;
        std::string body;
        size_t framesSeen;
    } cases[] = {
        {"body with final zero", Word(9) + Word(200) + Bytes("body\0", 5), 0, 200, "body", 1},
        {"status without body", Word(4) + Word(404), 0, 404, "", 1},
        {"body without final zero", Word(6) + Word(201) + "xy", 0, 201, "xy", 1},
        {"a lone zero as body", Word(5) + Word(204) + Bytes("\0", 1), 0, 204, "", 1},
        // Less than a status, and a length word of 0: no reply, and no second frame asked.
        {"three bytes", Word(3) + "abc", -1, 7, "keep", 1},
        {"one byte", Word(1) + "a", -1, 7, "keep", 1},
        {"zero length word", Word(0), -1, 7, "keep", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawPipePeer peer(c.wire);
        Transport::Response response;
        // Filled beforehand with 7 and "keep", so that the rows expecting -1 prove the response
        // was left alone, and the others that old content was replaced.
        response.status = 7;
        response.body.Resize(4);
        std::memcpy(response.body.bytes, "keep", 4);
        EXPECT_EQ(Transport::ExchangeOverPipe(peer.Path().c_str(),
                                              Transport::BuildPipeFrame("GET", "/agent", {}, nullptr, 0),
                                              &response, CaptureLog),
                  c.result);
        peer.Join();
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.Text(), c.body);
        EXPECT_EQ(peer.Frames().size(), c.framesSeen);
    }
}

TEST(PipeExchange, FailuresLeaveTheResponseAndAreLogged) {
    Transport::Response response;
    response.status = 7;
    g_logged.clear();
    // In the test's own temporary folder: a fixed name in /tmp is one anybody could listen on.
    const std::string nobody = (std::filesystem::temp_directory_path() / "nobody-listens-here.pipe").string();
    EXPECT_EQ(Transport::ExchangeOverPipe(nobody.c_str(), "x", &response, CaptureLog), -1);
    EXPECT_EQ(response.status, 7u);
    // Searching backwards from position 0 makes this a prefix test; the errno value after it is
    // left open.
    EXPECT_EQ(g_logged.rfind("Error connecting pipe (" + nobody + "). Errno: ", 0), 0u) << g_logged;

    // The Agent goes away in the middle of its reply.
    RawPipePeer peer(Word(100) + Word(200) + "short", true);
    g_logged.clear();
    // The length word promises 100 bytes but only 9 follow, the status and "short", before the
    // peer closes. The 200 that did arrive must not reach the response.
    EXPECT_EQ(Transport::ExchangeOverPipe(peer.Path().c_str(), "x", &response, CaptureLog), -1);
    peer.Join();
    EXPECT_EQ(response.status, 7u);
    EXPECT_NE(g_logged.find("disconnected"), std::string::npos) << g_logged;
}

TEST(PipeDispatcher, ReplyArrivesTheSameInAnySplit) {
    const std::string payload = Word(200) + std::string(40000, 'r') + Bytes("\0", 1);
    // The payload is 4 + 40000 + 1 = 40005 bytes. Steps 1 and 3 cut through the status word, 16384
    // gives pieces of 16384, 16384 and 7237, and the last step delivers everything at once.
    for (size_t step : {size_t(1), size_t(3), size_t(16384), payload.size()}) {
        Transport::Response response;
        Transport::ClientDispatcher dispatcher(&response, "x", nullptr);
        for (size_t at = 0; at < payload.size(); at += step) {
            const size_t n = std::min(step, payload.size() - at);
            // With no limits set, only the piece marked as last may end the exchange.
            EXPECT_TRUE(dispatcher.IsRunning());
            dispatcher.OnData(reinterpret_cast<const uint8_t*>(payload.data() + at), uint32_t(n),
                              at + n == payload.size());
        }
        EXPECT_FALSE(dispatcher.IsRunning());
        EXPECT_TRUE(dispatcher.Answered());
        EXPECT_EQ(response.status, 200u);
        EXPECT_EQ(response.Text(), std::string(40000, 'r'));
    }
}

}  // namespace
