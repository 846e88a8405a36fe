/*
 * Checks the transport from three sides: its plain functions by direct calls, the requests as a
 * scripted agent or a refused port meets them, and whole exchanges with a real Agent process.
 * Tests that send requests use a fixture that moves the Agent client's log into a temporary folder
 * and reads it back through Log. The token, the bounds, the log folder and the environment belong
 * to the whole process, so whatever a test changes there must be undone or set afresh before the
 * next one. Failures are turned into exceptions by Thrown, so that code and message can be
 * compared.
 */
#include "Launcher/AgentClient/Transport.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>

#include "Agent/Testing/AgentTestSupport.h"
#include "Agent/Testing/RawHttp.h"
#include "Agent/Testing/ScriptedAgent.h"
#include "Launcher/Core/LogPaths.h"
#include "Launcher/Core/Results.h"
#include "Shared/Json/Json.h"
#include "Shared/LocalAgent/LocalAgentTestSupport.h"
#include "System/Log/Log.h"

namespace {

namespace fs = std::filesystem;
namespace T = Kestrin::Transport;
using LocalAgentTest::RefusedPort;

// The Agent client's log lands in a folder of the test's.
class TransportTest : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "transport-XXXXXX").string();
        // mkdtemp writes the folder's real name over the six X characters, hence the writable
        // data(). The name is kept only afterwards, and a failure stops SetUp before the log is
        // pointed anywhere.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        // A file an earlier test left open would keep taking the lines: the folder counts at the open.
        Vexmoor::Log::CloseAllFiles(0);
        Vexmoor::Log::SetChannelOption(Vexmoor::Log::kChannelAgentClient, Vexmoor::Log::kOptionFolder,
                                       folder_.c_str());
        T::SetAuthorizationToken("");
    }
    void TearDown() override {
        // Empty braces stand for the defaults, 5000 and 120000 milliseconds. Without this the 500
        // milliseconds that one test sets would bind the tests after it.
        T::SetRequestBounds({});
        // Closed before the folder goes, so that no later line is written to a file inside a
        // removed folder.
        Vexmoor::Log::CloseAllFiles(0);
        Vexmoor::Log::SetChannelOption(Vexmoor::Log::kChannelAgentClient, Vexmoor::Log::kOptionFolder,
                                       static_cast<const char*>(nullptr));
        fs::remove_all(folder_);
    }
    std::string Log() {
        // Closing the files first lets the entries written so far be read from disk. The file
        // itself stays, so a test may call Log more than once.
        Vexmoor::Log::CloseAllFiles(0);
        std::ifstream in(folder_ / Kestrin::GetAgentClientLogPath());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The failure ThrowRequestError raises, or code -1 when it returns.
    static Kestrin::EngineException Thrown(int32_t result, const std::string& url, const char* verb,
                                           int32_t status) {
        try {
            T::ThrowRequestError(result, url, verb, status);
        } catch (const Kestrin::EngineException& e) {
            return e;
        }
        // ThrowRequestError sets no negative code, so -1 cannot be mistaken for a real failure.
        return Kestrin::EngineException(-1);
    }

    fs::path folder_;
};

TEST_F(TransportTest, RequestsAsTheAgentSeesThem) {
    AgentTest::ScriptedAgent agent(
        [](const AgentTest::SeenRequest&) { return std::make_pair(200, std::string("{ }")); });
    // The environment names a proxy that refuses connections. If the transport followed it, the
    // requests below would fail instead of reaching the scripted agent. Both spellings are set so
    // that the test does not depend on which one libcurl reads.
    RefusedPort proxy;
    const std::string proxyUrl = "http://127.0.0.1:" + std::to_string(proxy.Port());
    setenv("http_proxy", proxyUrl.c_str(), 1);
    setenv("HTTP_PROXY", proxyUrl.c_str(), 1);
    const std::string base = "http://127.0.0.1:" + std::to_string(agent.Port()) + "/";
    struct Case {
        const char* name;
        const char* verb;
        std::string token;
    } cases[] = {
        {"GET without a token", "GET", ""},
        {"GET with a token", "GET", "0123456789abcdef0123456789abcdef"},
        {"POST with a token", "POST", "tok"},
        {"DELETE without a token", "DELETE", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Start values that no successful request leaves behind, so the checks below prove that
        // the call wrote all three.
        std::string reply = "untouched";
        int32_t result = -1, status = -1;
        // As a std::string, == compares the text and not two pointers.
        const std::string verb = c.verb;
        bool ok;
        if (verb == "GET")
            ok = T::Get(c.token, base + "game/drv", &reply, &result, &status);
        else if (verb == "POST")
            ok = T::Post(c.token, base + "install", "{\"uid\" : \"drv\"}", &reply, &result, &status);
        else
            ok = T::Delete(c.token, base + "update/drv", &reply, &result, &status);
        EXPECT_TRUE(ok);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(status, 200);
        EXPECT_EQ(reply, "{ }");
        // The agent keeps every request of the loop; the last one belongs to this row.
        const AgentTest::SeenRequest seen = agent.Requests().back();
        EXPECT_EQ(seen.method, verb);
        EXPECT_EQ(AgentTest::HeaderValue(seen.head, "User-Agent"), "kestrin-agent/1.0");
        // Sent exactly when there is a token: the name must not appear in the head at all without
        // one, not even with an empty value.
        EXPECT_EQ(seen.head.find("Authorization") != std::string::npos, !c.token.empty()) << seen.head;
        if (!c.token.empty()) {
            EXPECT_EQ(AgentTest::HeaderValue(seen.head, "Authorization"), c.token);
        }
        if (verb == "POST") {
            EXPECT_EQ(seen.body, "{\"uid\" : \"drv\"}");
            // Perform sets no content type; this is the one libcurl gives a POST by itself.
            EXPECT_EQ(AgentTest::HeaderValue(seen.head, "Content-Type"), "application/x-www-form-urlencoded");
        }
    }
    // Removed again because the environment outlives this test.
    unsetenv("http_proxy");
    unsetenv("HTTP_PROXY");
}

TEST_F(TransportTest, ARefusedConnection) {
    RefusedPort refused;
    const std::string url = "http://127.0.0.1:" + std::to_string(refused.Port()) + "/agent";
    std::string reply = "untouched";
    int32_t result = -1, status = -1;
    EXPECT_FALSE(T::Get("", url, &reply, &result, &status));
    EXPECT_EQ(result, 7);
    EXPECT_EQ(status, 0);
    // Perform returns before it assigns the reply, so the caller's text survives a failure.
    EXPECT_EQ(reply, "untouched");
    const Kestrin::EngineException e = Thrown(result, url, "GET", status);
    EXPECT_EQ(e.GetCode(), 4);
    EXPECT_EQ(e.GetMessage(), "AgentClient GET Error - URL: " + url + " - Could not connect");
    // The expected text stops before the seconds, which differ from run to run.
    EXPECT_NE(Log().find("GET: " + url + "\nCURL RESULT: 7 HTTP RESULT: 0 Total Time: "), std::string::npos);
}

// Needs no fixture, since ThrowRequestError neither sends nor logs. The rows show how verb and
// status split result 22: a POST always throws code 4, a GET or DELETE throws code 5 for 401 and
// returns for the rest. Result 23, libcurl's write error, has no case of its own and ends as an
// unknown failure, even with status 200.
TEST(RequestErrors, ByResultVerbAndStatus) {
    struct Case {
        int32_t result;
        const char* verb;
        int32_t status;
        int32_t code;  // -1: no exception
        const char* tail;
    } cases[] = {
        {22, "POST", 404, 4, " - HTTP Error: 404"},
        {22, "POST", 401, 4, " - HTTP Error: 401"},
        {22, "GET", 401, 5, " - Bad Authentication: 401"},
        {22, "DELETE", 401, 5, " - Bad Authentication: 401"},
        {22, "GET", 404, -1, ""},
        {22, "DELETE", 500, -1, ""},
        {22, "post", 404, -1, ""},  // the verb is compared exactly
        {28, "GET", 0, 3, " - Connection Timeout"},
        {7, "POST", 0, 4, " - Could not connect"},
        {2, "GET", 0, 1, " - Unknown Failure"},
        {23, "GET", 200, 1, " - Unknown Failure"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.result) + c.verb + std::to_string(c.status));
        // Stays -1 when nothing is thrown, which is what the rows without an exception expect.
        int32_t code = -1;
        std::string message;
        try {
            T::ThrowRequestError(c.result, "http://127.0.0.1:1/x", c.verb, c.status);
        } catch (const Kestrin::EngineException& e) {
            code = e.GetCode();
            message = e.GetMessage();
        }
        EXPECT_EQ(code, c.code);
        // Without an exception there is no message to compare.
        if (c.code != -1) {
            EXPECT_EQ(message,
                      std::string("AgentClient ") + c.verb + " Error - URL: http://127.0.0.1:1/x" + c.tail);
        }
    }
}

TEST(ParseJson, ReportsWhereTheTextFails) {
    struct Case {
        // The position counts from 1 in both directions: in the third text the stray 1 stands on
        // the second line after "a" in quotes and a space, which makes it 2/5. For the empty text
        // only the start and the line ends of the message are fixed.
        const char* text;
        bool ok;
        const char* printed;  // the start of what is printed, and its end
        const char* ending;
    } cases[] = {
        {"{\n\t\"a\" : 1\n}", true, "", ""},
        {"<html>", false, "Caught json::ScanException: ", ", Line/offset: 1/1\n\n"},
        {"{\n\"a\" 1}", false, "Caught json::ParseException: ", ", Line/offset: 2/5\n\n"},
        {"", false, "Caught json::", "\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // ParseJson prints to standard output, so the capture must begin before the call.
        testing::internal::CaptureStdout();
        Json::Element element;
        const bool ok = T::ParseJson(c.text, &element);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(ok, c.ok);
        // Searching backwards from position 0 can match only at the very start, so 0 means that
        // the output begins with the expected text. The reader's own message in the middle is left
        // out of the comparison.
        EXPECT_EQ(printed.rfind(c.printed, 0), 0u) << printed;
        EXPECT_TRUE(printed.size() >= std::strlen(c.ending) &&
                    printed.compare(printed.size() - std::strlen(c.ending), std::string::npos, c.ending) == 0)
            << printed;
        if (c.ok) {
            EXPECT_EQ(element.AsObject().Find("a")->AsNumber(), 1);
        }
    }
}

// Calls the write callback directly, as libcurl would, with one buffer throughout, so each step
// builds on the bytes the earlier ones stored.
TEST(CollectReply, KeepsTheBytesEndedAndRefusesWhatCannotBeStored) {
    T::ReplyBuffer buffer;
    char first[] = "abc";
    char second[] = "de";
    EXPECT_EQ(T::CollectReply(first, 1, 3, &buffer), 3u);
    EXPECT_EQ(T::CollectReply(second, 2, 1, &buffer), 1u);  // size x count bytes, count answered
    EXPECT_EQ(buffer.length, 5u);
    EXPECT_STREQ(buffer.data, "abcde");
    // An empty piece also answers 0, but there it equals what was offered and is no refusal.
    EXPECT_EQ(T::CollectReply(first, 1, 0, &buffer), 0u);
    // A size that cannot be held fails the request instead of ending the process.
    EXPECT_EQ(T::CollectReply(first, SIZE_MAX / 2, 3, &buffer), 0u);
    // The call above is stopped by the check on the product. Here 1 x (SIZE_MAX - 2) still fits,
    // but the 5 stored bytes and the zero byte would make the sum wrap, so the second check
    // refuses. Neither call reads from first, which is far shorter than the sizes claimed.
    EXPECT_EQ(T::CollectReply(first, 1, SIZE_MAX - 2, &buffer), 0u);
    // The refusals left the stored bytes and their zero byte alone.
    EXPECT_STREQ(buffer.data, "abcde");
}

TEST(LogMask, HidesEveryTokenAtItsLength) {
    EXPECT_EQ(T::MaskAuthorization("{\n\t\"authorization\" : \"abc\",\n\t\"pid\" : 1\n}"),
              "{\n\t\"authorization\" : \"***\",\n\t\"pid\" : 1\n}");
    // Covers a key in another case, an escaped quote and an empty value in one text. The value
    // a\"b is four characters long as written in JSON, so four asterisks replace it; the empty
    // value gets none.
    EXPECT_EQ(T::MaskAuthorization("\"Authorization\":\"a\\\"b\" \"authorization\" : \"\""),
              "\"Authorization\":\"****\" \"authorization\" : \"\"");
    // Only string values are masked, so a number passes unchanged.
    EXPECT_EQ(T::MaskAuthorization("\"authorization\" : 5"), "\"authorization\" : 5");
}

// The real Agent on a port of its own.
class RealAgentTransportTest : public TransportTest {
protected:
    void SetUp() override {
        // The base fixture goes first, so the log folder is in place before any request is made.
        TransportTest::SetUp();
        layout_ = std::make_unique<AgentTest::AgentLayout>();
        const uint16_t asked = AgentTest::HeldPort();
        agent_ = std::make_unique<AgentTest::AgentProcess>(
            *layout_, AgentTest::AgentProcess::Options{{"--port=" + std::to_string(asked)}});
        // Without this wait a test's first request could come before the Agent listens and be
        // refused.
        ASSERT_TRUE(agent_->WaitForOutput("Agent started on port #", 60000)) << agent_->Output();
        // Worked out from the Agent's output, and so only after the start line has appeared there.
        port_ = AgentTest::ServedPort(agent_->Output(), asked);
        base_ = "http://127.0.0.1:" + std::to_string(port_) + "/";
    }
    // A token the Agent issued to this process.
    std::string IssuedToken() {
        // Asked for over a raw connection and not through the transport, so the tests do not
        // depend on the code they check, and this exchange leaves no entry in the log. The PID
        // header carries this process's own number.
        const std::string reply = AgentTest::Exchange(
            port_, "GET /agent HTTP/1.0\r\nHost: 127.0.0.1\r\nPID: " + std::to_string(getpid()) + "\r\n\r\n");
        const size_t at = reply.find("\"authorization\" : \"");
        if (at == std::string::npos) return "";
        // 19 is the length of the text searched for, from the first quote of "authorization" to
        // the one that opens the value; the 32 characters after it are the token. Without a match
        // the result is empty, and the callers' check for 32 characters stops the test.
        return reply.substr(at + 19, 32);
    }

    // Declared before agent_ and therefore destroyed after it, so the layout outlasts the process
    // that was started with it.
    std::unique_ptr<AgentTest::AgentLayout> layout_;
    std::unique_ptr<AgentTest::AgentProcess> agent_;
    uint16_t port_ = 0;
    std::string base_;
};

TEST_F(RealAgentTransportTest, HttpErrorsOfTheAgent) {
    const std::string token = IssuedToken();
    ASSERT_EQ(token.size(), 32u);
    std::string reply;
    int32_t result = -1, status = -1;

    // An unknown path: a GET's 404 is the operation's to judge, a POST's is a failure.
    const std::string unknown = base_ + "nosuchresource";
    EXPECT_FALSE(T::Get(token, unknown, &reply, &result, &status));
    EXPECT_EQ(result, 22);
    EXPECT_EQ(status, 404);
    // -1 means that ThrowRequestError returned without throwing.
    EXPECT_EQ(Thrown(result, unknown, "GET", status).GetCode(), -1);
    EXPECT_FALSE(T::Post(token, unknown, "{ }", &reply, &result, &status));
    EXPECT_EQ(status, 404);
    const Kestrin::EngineException post = Thrown(result, unknown, "POST", status);
    EXPECT_EQ(post.GetCode(), 4);
    EXPECT_EQ(post.GetMessage(), "AgentClient POST Error - URL: " + unknown + " - HTTP Error: 404");

    // A token the Agent never issued.
    const std::string game = base_ + "game";
    // As long as a real token, so it is refused for not being issued and not for its length.
    EXPECT_FALSE(T::Get("ffffffffffffffffffffffffffffffff", game, &reply, &result, &status));
    EXPECT_EQ(result, 22);
    EXPECT_EQ(status, 401);
    const Kestrin::EngineException refused = Thrown(result, game, "GET", status);
    EXPECT_EQ(refused.GetCode(), 5);
    EXPECT_EQ(refused.GetMessage(), "AgentClient GET Error - URL: " + game + " - Bad Authentication: 401");

    // The failed POST's body is still in its log entry.
    EXPECT_NE(Log().find("POST: " + unknown + "\nCURL RESULT: 22 HTTP RESULT: 404 Total Time: "),
              std::string::npos);
    // The text ends at "RESPONSE: " because what follows it is not fixed here.
    EXPECT_NE(Log().find("FORM DATA: { }\nRESPONSE: "), std::string::npos);
}

TEST_F(RealAgentTransportTest, TheTokenNeverReachesTheLog) {
    const std::string token = IssuedToken();
    ASSERT_EQ(token.size(), 32u);
    std::string reply;
    int32_t result = -1, status = -1;
    // The reply to this request repeats the token, so it could reach the log through the response
    // text.
    ASSERT_TRUE(T::Get(token, base_ + "agent", &reply, &result, &status));
    EXPECT_EQ(status, 200);
    EXPECT_NE(reply.find(token), std::string::npos);  // the caller gets it
    const std::string log = Log();
    EXPECT_NE(log.find("GET: " + base_ + "agent\nCURL RESULT: 0 HTTP RESULT: 200"), std::string::npos) << log;
    // The asterisks keep the token's length, so the entry shows that a value of 32 characters was
    // there.
    EXPECT_NE(log.find("\"authorization\" : \"" + std::string(32, '*') + "\""), std::string::npos) << log;
    // Looks through the whole log, not just the response: the token also went out as a request
    // header, which the entry does not print.
    EXPECT_EQ(log.find(token), std::string::npos) << log;
}

TEST_F(RealAgentTransportTest, AnAgentThatStopsAnsweringEndsTheRequestAtItsBound) {
    // Only the total bound is made short. The system can still accept the connection for a stopped
    // process, so it is the wait for an answer that has to run out.
    T::SetRequestBounds({5000, 500});
    agent_->Signal(SIGSTOP);
    std::string reply;
    int32_t result = -1, status = -1;
    const std::string url = base_ + "agent";
    const bool ok = T::Get("", url, &reply, &result, &status);
    // Resumed before the first check, so the Agent runs again whatever the checks find.
    agent_->Signal(SIGCONT);
    EXPECT_FALSE(ok);
    EXPECT_EQ(result, 28);
    // No part of an answer came before the bound, so there is no status to report.
    EXPECT_EQ(status, 0);
    const Kestrin::EngineException e = Thrown(result, url, "GET", status);
    EXPECT_EQ(e.GetCode(), 3);
    EXPECT_EQ(e.GetMessage(), "AgentClient GET Error - URL: " + url + " - Connection Timeout");
}

}  // namespace
