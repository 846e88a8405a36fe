/*
 * Checks the posting of component versions to a patch service: the XML body made from the records,
 * the reply matched back to them, and the attempts in between. The first cases call the writer and
 * the parser directly, the VersionPost cases go through a ComponentRegistry to a loopback server
 * or a port, and the AgentVersionPost case replaces the transfer itself with a scripted one.
 * Replies are compared through Answers, which flattens a ReplyMap to strings. Scripted keeps its
 * lists in statics, so what one post leaves there is still present for the next until a case
 * clears it.
 */
#include "Packages/Version/VersionPost.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

#include "Packages/URL/testdata/TestHttpServer.h"
#include "Packages/Version/ComponentRegistry.h"
#include "Packages/Version/ProductTables.h"
#include "Packages/Version/testdata/VersionTestSupport.h"
#include "System/Time/Clock.h"
#include "System/Time/Time.h"

namespace {

using Version::ComponentRecord;
using Version::ComponentRegistry;
using Version::FourCC;
using Version::ReplyMap;
using Vexmoor::URL::TestSupport::Reply;
using Vexmoor::URL::TestSupport::TestHttpServer;

// The constructor takes the location before the version; here the version comes first so that
// cases can leave the location out. Neither the expected bodies nor the keys made by Answers
// contain the location.
ComponentRecord Record(const char* program, const char* component, const char* version,
                       const char* location = "/somewhere") {
    return ComponentRecord(FourCC(program), FourCC(component), location, version);
}

TEST(VersionXml, BodyOfTheRecords) {
    EXPECT_EQ(Version::MakeVersionXml("T2", {Record("T2", "Mac", "1.5.4.23456")}),
              "<version program=\"T2\"><record program=\"T2\" component=\"Mac\" version=\"1.5.4.23456\" />"
              "</version>");
    // Without records the element is still written whole, with its program attribute.
    EXPECT_EQ(Version::MakeVersionXml("DRV", {}), "<version program=\"DRV\"></version>");
    // What goes into an attribute is escaped, so a version text cannot change the document.
    EXPECT_EQ(Version::MakeVersionXml("T2", {Record("T\"2", "<&>", "1\" /><record version=\"'x")}),
              "<version program=\"T2\"><record program=\"T&quot;2\" component=\"&lt;&amp;&gt;\" "
              "version=\"1&quot; /&gt;&lt;record version=&quot;&apos;x\" /></version>");
    // A long version is not cut in the middle of the element.
    const std::string longVersion(3000, '7');
    const std::string body = Version::MakeVersionXml("T2", {Record("T2", "Mac", longVersion.c_str())});
    // Finding the closing quote and both closing marks right behind the 3000 digits proves that
    // the text is complete and the document is closed after it.
    EXPECT_NE(body.find(longVersion + "\" /></version>"), std::string::npos);
}

// Keys each answer as "program/component@version", for example "T2/Mac@1", so that a failed
// comparison prints readable text. Records that differ only in location would share a key, the
// later one overwriting the earlier.
std::map<std::string, std::string> Answers(const ReplyMap& map) {
    std::map<std::string, std::string> out;
    for (const auto& [record, text] : map)
        out[record.program.ToString() + "/" + record.component.ToString() + "@" + record.version] = text;
    return out;
}

TEST(VersionReply, AnswersMapToThePostedRecords) {
    // The versions differ from record to record and appear in none of the replies, so the "@1" or
    // "@3" in an expected key shows that the map holds the posted record and not one made from the
    // reply.
    const std::vector<ComponentRecord> posted = {Record("T2", "Mac", "1"), Record("T2", "enUS", "2"),
                                                 Record("Orvl", "base", "3")};
    struct Case {
        const char* what;
        const char* reply;
        std::map<std::string, std::string> answers;
    };
    // Program and component texts are matched by different rules. The program "Orvlx" counts as
    // "Orvl", and the component "Mac1" answers the three-character "Mac", but "enUS2" does not
    // answer the four-character "enUS". A matched record with only a line break inside still gets
    // an entry, with an empty text.
    const Case cases[] = {
        {"one answer per record, other elements and text ignored",
         "<version>junk<record program=\"T2\" component=\"Mac\">a;b</record><other>x</other>"
         "<record program=\"Orvl\" component=\"base\" extra=\"1\">c</record></version>",
         {{"T2/Mac@1", "a;b"}, {"Orvl/base@3", "c"}}},
        {"component before program answers nothing",
         "<v><record component=\"Mac\" program=\"T2\">x</record></v>",
         {}},
        {"the first answer of a record wins",
         "<v><record program=\"T2\" component=\"Mac\">first</record>"
         "<record program=\"T2\" component=\"Mac\">second</record></v>",
         {{"T2/Mac@1", "first"}}},
        {"line breaks around the text are dropped",
         "<v><record program=\"T2\" component=\"Mac\">\n  a;b\n</record>"
         "<record program=\"T2\" component=\"enUS\">\n</record></v>",
         {{"T2/Mac@1", "a;b"}, {"T2/enUS@2", ""}}},
        {"a value that begins with the code answers it",
         "<v><record program=\"T2\" component=\"Mac1\">yes</record>"
         "<record program=\"T2\" component=\"enUS2\">no</record></v>",
         {{"T2/Mac@1", "yes"}}},
        {"texts with references keep all their pieces",
         "<v><record program=\"T2\" component=\"Mac\">a &amp; b&#59;c</record></v>",
         {{"T2/Mac@1", "a & b;c"}}},
        {"the program text counts by its first four characters",
         "<v><record program=\"Orvlx\" component=\"base\">p</record></v>",
         {{"Orvl/base@3", "p"}}},
    };
    for (const Case& c : cases) {
        // The parser reads the candidates from the state and leaves its answers there, so each
        // case needs a new one; otherwise the answers of an earlier case would show up in the
        // comparison.
        Version::VersionReplyState state;
        state.candidates = posted;
        EXPECT_TRUE(Version::ParseVersionReply(&state, c.reply)) << c.what;
        EXPECT_EQ(Answers(state.map), c.answers) << c.what;
    }
    // The parser refuses an empty text, while a post whose reply is empty succeeds (see
    // EmptyReplyLeavesTheMapAndFailuresAreRetried), so the post cannot take its outcome for an
    // empty reply from this result.
    for (const char* bad : {"", "<v><record program=\"T2\" component=\"Mac\">x</v>", "not xml",
                            "<!DOCTYPE v [<!ENTITY e \"x\">]><v>&e;</v>"}) {
        Version::VersionReplyState state;
        state.candidates = posted;
        EXPECT_FALSE(Version::ParseVersionReply(&state, bad)) << bad;
    }
}

// A loopback port that takes connections and never answers them.
class SilentPort {
public:
    SilentPort() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        // The port stays 0 from the zeroed address, which lets the system pick a free one;
        // getsockname below reads back which it was.
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        // The kernel completes the handshakes of a listening socket by itself, so clients connect
        // although accept is never called, and then wait for an answer. The queue of 64 has room
        // for the ten attempts of one post.
        EXPECT_EQ(listen(fd_, 64), 0);
        socklen_t length = sizeof address;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~SilentPort() { close(fd_); }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/patch"; }
    uint16_t Port() const { return port_; }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

class VersionPost : public VersionTest::TempFolder {
protected:
    void SetUp() override {
        // The folder comes first, so that the registry is made with the preference store already
        // redirected.
        TempFolder::SetUp();
        registry_ = std::make_unique<ComponentRegistry>(1);  // the main game: program code "T2"
    }
    bool Post(const std::string& url, ReplyMap* map) {
        // Only the lines of the latest post are kept, so the assertions on lines_ can compare the
        // whole list.
        lines_.clear();
        return registry_->PostVersions(url.c_str(), posted_, map,
                                       [this](const char* line) { lines_.push_back(line); });
    }

    std::unique_ptr<ComponentRegistry> registry_;
    std::vector<ComponentRecord> posted_ = {Record("T2", "Mac", "1.5.4.23456"),
                                            Record("T2", "enUS", "1.5.4.23456")};
    std::vector<std::string> lines_;
};

TEST_F(VersionPost, FirstAttemptSucceeds) {
    TestHttpServer server;
    const std::string reply = "<version><record program=\"T2\" component=\"Mac\">a;b</record></version>";
    server.On("/patch", Reply::Text(reply));
    // This record is not among the posted ones. A parsed reply replaces the contents of the map,
    // so the entry is gone afterwards; the posted enUS record, which the reply leaves out, gets no
    // entry.
    ReplyMap map = {{Record("M3", "Game", "old"), "kept?"}};
    ASSERT_TRUE(Post(server.Url("/patch"), &map));
    EXPECT_EQ(Answers(map), (std::map<std::string, std::string>{{"T2/Mac@1.5.4.23456", "a;b"}}));
    EXPECT_EQ(registry_->GetLastPostStatus(), 0);

    const std::string body = Version::MakeVersionXml("T2", posted_);
    ASSERT_EQ(server.RequestCount(), 1u);
    const auto request = server.LastRequest();
    EXPECT_EQ(request.method, "POST");
    // A line break follows the XML on the wire, but the "Post Data: " line below shows the XML
    // without it.
    EXPECT_EQ(request.body, body + "\r\n");
    EXPECT_EQ(request.Header("Content-type"), "text/html");
    EXPECT_EQ(lines_, (std::vector<std::string>{"Post to Patch Service succeeded (1 attempts).",
                                                "URL: " + server.Url("/patch") + " -- Status: 0",
                                                "Post Data: " + body, "Response: " + reply}));
}

TEST_F(VersionPost, EmptyReplyLeavesTheMapAndFailuresAreRetried) {
    TestHttpServer server;
    std::atomic<int> calls{0};
    // Calls 1 and 2 get status 500 and call 3 an empty text, so the post ends at its third
    // attempt: an error status is tried again, an empty reply is not.
    server.On("/patch",
              [&](const auto&) { return ++calls < 3 ? Reply::Text("busy", 500) : Reply::Text(""); });
    ReplyMap map = {{Record("M3", "Game", "old"), "kept"}};
    ASSERT_TRUE(Post(server.Url("/patch"), &map));
    EXPECT_EQ(server.RequestCount(), 3u);
    EXPECT_EQ(Answers(map), (std::map<std::string, std::string>{{"M3/Game@old", "kept"}}));
    ASSERT_EQ(lines_.size(), 3u);  // no "Response: " line
    EXPECT_EQ(lines_[0], "Post to Patch Service succeeded (3 attempts).");
}

TEST_F(VersionPost, ARepliedPageThatIsNotXmlIsNoSuccess) {
    TestHttpServer server;
    // The unclosed br element makes the page malformed XML. Every attempt gets the same page, so
    // all ten are used up and the map keeps its old entry.
    server.On("/patch", Reply::Text("<html><body>Please log in<br></body></html>"));
    ReplyMap map = {{Record("M3", "Game", "old"), "kept"}};
    EXPECT_FALSE(Post(server.Url("/patch"), &map));
    EXPECT_EQ(server.RequestCount(), 10u);
    EXPECT_EQ(map.size(), 1u);
    ASSERT_EQ(lines_.size(), 3u);
    EXPECT_EQ(lines_[0], "Post to Patch Service failed (10 attempts).");
}

TEST_F(VersionPost, ServerThatNeverAnswersFailsAfterTenTimeOuts) {
    // Fifteen-second time-outs, run a thousand times faster.
    Vexmoor::Time::ScaledClock fast(1000);
    // Ten attempts of fifteen seconds are 150 seconds, or about 0.15 at this rate. The clock is
    // declared before the object that installs it, so it is destroyed after it.
    Vexmoor::Time::ScopedClockSource scoped(fast);
    SilentPort silent;
    ReplyMap map;
    EXPECT_FALSE(Post(silent.Url(), &map));
    EXPECT_EQ(registry_->GetLastPostStatus(), Vexmoor::URL::TimedOut);
    EXPECT_EQ(lines_, (std::vector<std::string>{"Post to Patch Service failed (10 attempts).",
                                                "URL: " + silent.Url() + " -- Status: 2",
                                                "Post Data: " + Version::MakeVersionXml("T2", posted_)}));
}

TEST_F(VersionPost, RefusedConnectionsReportTheLastResult) {
    uint16_t port = 0;
    {
        // The inner scope closes the socket again, which leaves a port number where nothing
        // listens. A connection there is refused at once instead of timing out.
        SilentPort closed;
        port = closed.Port();
    }
    ReplyMap map;
    EXPECT_FALSE(Post("http://127.0.0.1:" + std::to_string(port) + "/patch", &map));
    EXPECT_EQ(registry_->GetLastPostStatus(), Vexmoor::URL::NotConnected);
    EXPECT_EQ(lines_[0], "Post to Patch Service failed (10 attempts).");
}

// The Agent's build, attempt by attempt, through the transfer seam.
struct Scripted {
    // The time-out that the callback carried at each attempt, in order. It is static because the
    // transfer seam takes a plain function, which has no object to keep it in.
    static inline std::vector<uint32_t> timeouts;
    // The outcomes still to be played, taken from the front. Once the list is empty every attempt
    // times out, which is what the first post of the Agent case relies on.
    static inline std::vector<Vexmoor::URL::DownloadResult> results;
    static bool Transfer(const char*, Version::HttpPostCallback* callback) {
        timeouts.push_back(callback->GetTimeoutMs());
        const auto result = results.empty() ? Vexmoor::URL::TimedOut : results.front();
        if (!results.empty()) results.erase(results.begin());
        if (result == Vexmoor::URL::Success) {
            const char reply[] = "<v><record program=\"T2\" component=\"Mac\">ok</record></v>";
            // The size of the array includes the terminating zero, which is not part of the reply.
            callback->OnData(reinterpret_cast<const uint8_t*>(reply), sizeof reply - 1);
        }
        // Completion is signalled before the wait because both happen on this thread; in the other
        // order nothing would be left to end the wait.
        callback->OnComplete(result);
        callback->WaitForCompletion();
        return result == Vexmoor::URL::Success;
    }
};

// The build is process-wide: these cases put back the one they found, and the transfer seam.
class AgentVersionPost : public VersionTest::TempFolder {
protected:
    void SetUp() override {
        TempFolder::SetUp();
        // The build has to be read before it is changed, as TearDown sets it back from this field.
        previous_ = Version::GetBuild();
        Version::SetBuild(Version::Build::Agent);
    }
    // Runs also when a case stops at a failed assertion, so the scripted transfer does not stay
    // installed for later tests.
    void TearDown() override {
        Version::SetPostTransferForTesting(nullptr);
        Version::SetBuild(previous_);
        TempFolder::TearDown();
    }
    Version::Build previous_ = Version::Build::Bootstrapper;
};

TEST_F(AgentVersionPost, TimeOutsDoubleUpToTheCapWithPausesBetweenAttempts) {
    Version::SetPostTransferForTesting(Scripted::Transfer);
    Vexmoor::Time::FakeClock clock;
    Vexmoor::Time::ScopedClockSource scoped(clock);
    ComponentRegistry registry(2);  // the main game in the Agent's build
    const uint64_t start = Vexmoor::Time::GetNanoseconds();
    std::vector<std::string> lines;
    ReplyMap map;
    EXPECT_FALSE(registry.PostVersions("http://unused/", {Record("T2", "Mac", "1")}, &map,
                                       [&](const char* line) { lines.push_back(line); }));
    // The time-out starts at 60000 ms, doubles after each attempt that timed out, to 120000 and
    // then 240000, and stays there for the remaining seven.
    EXPECT_EQ(Scripted::timeouts, (std::vector<uint32_t>{60000, 120000, 240000, 240000, 240000, 240000,
                                                         240000, 240000, 240000, 240000}));
    // Ten attempts have nine pauses of 100 ms between them, 900,000,000 ns in all, and none after
    // the last. The scripted transfer takes no time on the fake clock.
    EXPECT_EQ(Vexmoor::Time::GetNanoseconds() - start, 9 * 100 * 1'000'000ull);
    // In this build a failed post writes no lines and leaves the status at 0, unlike the posts of
    // the VersionPost cases.
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(registry.GetLastPostStatus(), 0);

    // Other failures keep the time-out; a success ends the post.
    Scripted::timeouts.clear();
    Scripted::results = {Vexmoor::URL::Failed, Vexmoor::URL::TimedOut, Vexmoor::URL::NotFound,
                         Vexmoor::URL::Success};
    EXPECT_TRUE(registry.PostVersions("http://unused/", {Record("T2", "Mac", "1")}, &map, nullptr));
    // The new post starts again at 60000. Failed keeps that value for the second attempt, whose
    // time-out doubles it to 120000; NotFound keeps this for the fourth attempt, which succeeds.
    EXPECT_EQ(Scripted::timeouts, (std::vector<uint32_t>{60000, 60000, 120000, 120000}));
    EXPECT_EQ(Answers(map), (std::map<std::string, std::string>{{"T2/Mac@1", "ok"}}));
    Version::SetPostTransferForTesting(nullptr);
}

TEST(HttpPostCallback, ReplyIsBoundedAndResetKeepsTheResult) {
    Version::HttpPostCallback callback("body", 4096);
    EXPECT_EQ(callback.GetTimeoutMs(), Version::kPostTimeoutMs);
    EXPECT_STREQ(callback.GetPostData(), "body");
    EXPECT_STREQ(callback.GetMethod(), "POST");
    EXPECT_STREQ(callback.GetDefaultContentType(), "text/html");
    // Two halves fill the reply exactly to its limit and are both accepted. One byte more is
    // refused and not counted, while an empty block passes even when the reply is full.
    const std::string block(Version::kMaxVersionReplySize / 2, 'x');
    const auto* bytes = reinterpret_cast<const uint8_t*>(block.data());
    EXPECT_TRUE(callback.OnData(bytes, int32_t(block.size())));
    EXPECT_TRUE(callback.OnData(bytes, int32_t(block.size())));
    EXPECT_FALSE(callback.OnData(bytes, 1));
    EXPECT_TRUE(callback.OnData(bytes, 0));
    EXPECT_EQ(callback.bytesReceived(), int32_t(Version::kMaxVersionReplySize));
    callback.OnComplete(Vexmoor::URL::NotFound);
    Version::ResetPostCallback(&callback);
    EXPECT_EQ(callback.reply(), "");
    EXPECT_EQ(callback.bytesReceived(), 0);
    EXPECT_EQ(callback.result(), Vexmoor::URL::NotFound);
}

}  // namespace
