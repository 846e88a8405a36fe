/*
 * Runs downloads from start to finish and checks three things: the calls the callback received,
 * the result, and the request the server saw. Most cases script a Reply on a TestHttpServer, set
 * fields on a RecordingCallback, run Fetch and compare what both sides recorded. The deliverable,
 * the cookie store and the download thread belong to the process and outlast a case, so cases that
 * change the first two put them back. Cases that need a process without a download thread run
 * through EXPECT_EXIT in a restarted copy of the binary. The last cases use an nginx server for
 * ranges and for process clean-up.
 */
#include "Packages/URL/DownloadURL.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Packages/URL/HttpCallback.h"
#include "Packages/URL/testdata/NginxServer.h"
#include "Packages/URL/testdata/RecordingCallback.h"
#include "Packages/URL/testdata/TestHttpServer.h"
#include "System/Thread/Thread.h"

namespace Vexmoor::URL {
namespace {

using TestSupport::CapturedRequest;
using TestSupport::RecordingCallback;
using TestSupport::Reply;
using TestSupport::TestHttpServer;

using Calls = std::vector<std::string>;

// Runs one transfer to its end in either mode; returns DownloadURL's answer.
bool Fetch(const std::string& url, RecordingCallback* callback) {
    const bool ok = DownloadURL(url.c_str(), callback);
    // An asynchronous call that answers false reports no completion, so there is nothing to wait
    // for. After true, the wait keeps the caller's callback, usually a local variable, alive until
    // the download thread has reported the end.
    if (!callback->synchronous && ok) {
        EXPECT_TRUE(callback->WaitDone());
    }
    return ok;
}

// A port on which nothing listens.
uint16_t ClosedPort() {
    // Starting a server and stopping it again yields a port that was free a moment ago, where a
    // fixed number might belong to something else on the machine.
    TestHttpServer probe;
    const uint16_t port = probe.Port();
    probe.Stop();
    return port;
}

// A body of `size` copies of `fill` that the server sends `chunk` bytes at a time, `delayMs` apart.
Reply Trickle(size_t size, char fill, size_t chunk, int delayMs) {
    // Size, chunk and delay together set how long the body takes: 60 bytes sent singly, 50 ms
    // apart, need about 3 seconds. Cases choose their time-outs against that figure.
    Reply reply = Reply::Text(std::string(size, fill));
    reply.slowChunk = chunk;
    reply.slowChunkDelayMs = delayMs;
    return reply;
}

// Recognises the download thread by its exact name. If the downloader names its thread
// differently, this answers 0 and RaceTwoFirstCallers ends with code 5.
int CountDownloadThreads() {
    int count = 0;
    Vexmoor::Thread::ForEachThread(
        [](Vexmoor::Thread::ThreadRecord* record, void* context) {
            // The lambda captures nothing and reaches the counter through the context pointer that
            // ForEachThread hands back to it.
            if (record->name == "Vexmoor URL Download") ++*static_cast<int*>(context);
        },
        &count);
    return count;
}

// One row of the result table: the reply is served at "/" plus the name, and the calls are listed
// as the asynchronous path makes them. The number in "complete N" is the numeric value of the
// DownloadResult.
struct ResultCase {
    const char* name;
    Reply reply;
    uint32_t timeoutMs;
    Calls calls;  // without the "wait" of the synchronous path
};

// The parameter says whether the transfer is synchronous, so each TEST_P body below runs once per
// path.
class Results : public ::testing::TestWithParam<bool> {};

// Every outcome maps to the same result on both paths.
TEST_P(Results, ResponsesMapToResultNumbers) {
    const bool synchronous = GetParam();
    Reply slow = Reply::Text("late");
    // Far longer than the 300 ms time-out of its row, so nothing has arrived when time runs out
    // and "complete 2" stands without a status call before it.
    slow.delayMs = 5000;
    Reply garbage;
    // Has no HTTP status line, which the callback sees as status -1 followed by the general
    // failure, 1.
    garbage.raw = "HELLO THERE\r\n\r\n";
    Reply lastModified = Reply::Text("abc");
    lastModified.headers.emplace_back("Last-Modified", "Sat, 01 Jan 2011 00:00:00 GMT");
    Reply cut = Reply::Text(std::string(1000, 'x'));
    // The length announced is 1000 but the connection drops after 10 bytes. Status, success and
    // length are therefore reported as for a good reply, and the failure shows only in the final
    // "complete 8".
    cut.dropAfter = 10;
    const std::vector<ResultCase> cases = {
        {"ok",
         lastModified,
         60000,
         {"status 200", "success", "last-modified Sat, 01 Jan 2011 00:00:00 GMT", "length 3", "data",
          "complete 0"}},
        {"missing", Reply::Text("nope", 404), 60000, {"status 404", "complete 3"}},
        {"same", Reply::Text("", 304), 60000, {"status 304", "complete 4"}},
        {"forbidden", Reply::Text("no", 403), 60000, {"status 403", "complete 6"}},
        {"bad", Reply::Text("bad", 400), 60000, {"status 400", "complete 10"}},
        {"broken", Reply::Text("oops", 500), 60000, {"status 500", "complete 1"}},
        {"garbage", garbage, 60000, {"status -1", "complete 1"}},
        // Under a second: kept in milliseconds, not rounded down to "no time-out".
        {"slow", slow, 300, {"complete 2"}},
        {"cut", cut, 60000, {"status 200", "success", "length 1000", "data", "complete 8"}},
    };
    TestHttpServer server;
    for (const auto& c : cases) server.On(std::string("/") + c.name, c.reply);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingCallback callback;
        callback.synchronous = synchronous;
        callback.timeoutMs = c.timeoutMs;
        const bool ok = Fetch(server.Url(std::string("/") + c.name), &callback);
        // Turns the asynchronous list into the synchronous one where needed. The "cut" row becomes
        // status 200, success, length 1000, complete 8, wait; the "ok" row keeps its data call and
        // only gains the wait.
        Calls expected = c.calls;
        if (synchronous) expected.push_back("wait");
        if (synchronous && c.calls.back() != "complete 0") {
            // The synchronous path delivers the body only once it is complete.
            std::erase(expected, "data");
        }
        EXPECT_EQ(callback.calls, expected);
        // An asynchronous transfer that started answers true, whatever its result.
        EXPECT_EQ(ok, !synchronous || c.calls.back() == "complete 0");
        // The list comparison covers order; this states separately that a transfer completes
        // exactly once, whatever its result.
        EXPECT_EQ(callback.completions, 1);
    }
}

TEST_P(Results, RefusedConnectionIsNotConnected) {
    RecordingCallback callback;
    callback.synchronous = GetParam();
    // The asynchronous call has started a transfer and answers true. The synchronous one already
    // knows that the connection failed and answers false.
    EXPECT_EQ(Fetch("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/x", &callback),
              !callback.synchronous);
    // The result is an optional, so this must stop the case before the next line dereferences an
    // empty one.
    ASSERT_TRUE(callback.result.has_value());
    EXPECT_EQ(*callback.result, NotConnected);
}

// Whether this process may make a private network namespace (it needs root).
bool CanMakePrivateNetwork() {
    // The trial happens in a child because a successful unshare would move the calling test thread
    // itself into a network without its servers.
    const pid_t child = fork();
    // _exit ends the child without running the exit handlers or flushing the stdio buffers it
    // inherited, which would repeat the parent's output.
    if (child == 0) _exit(unshare(CLONE_NEWNET) == 0 ? 0 : 77);
    int status = 0;
    // A failed fork gives -1 and so counts as "cannot", as does a child that was killed by a
    // signal. The caller then skips its case.
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// One lookup inside a private network namespace: 0 when it ended as HostNotFound.
int LookUpInAPrivateNetwork(bool synchronous) {
    // Must come before the first download. unshare moves only the calling thread, and threads
    // created later inherit its network, so a download thread that already existed would keep the
    // old one.
    if (unshare(CLONE_NEWNET) != 0) return 77;
    RecordingCallback callback;
    callback.synchronous = synchronous;
    callback.timeoutMs = 20000;
    // The .invalid top-level domain is reserved and never resolves, so the name cannot start to
    // exist one day.
    DownloadURL("http://no-such-host.invalid/file", &callback);
    // The synchronous call has already waited by the time it returns, so only the other path needs
    // this.
    if (!synchronous) callback.WaitDone();
    return callback.result && *callback.result == HostNotFound ? 0 : 1;
}

// Name lookups fail inside a private network namespace without sending a query anywhere. The
// lookup runs in a freshly started copy of this binary: the download thread that an earlier case
// started lives in the network it was started in, and a forked child has only the record of it.
TEST_P(Results, UnknownHostIsHostNotFound) {
    if (!CanMakePrivateNetwork()) GTEST_SKIP() << "no private network namespace (needs root)";
    const bool synchronous = GetParam();
    // In this style gtest starts the binary again and runs this case up to the EXPECT_EXIT
    // statement, so the child begins without threads from earlier cases.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // _Exit turns the returned code into the exit status without running static destructors, which
    // would otherwise run while the download thread is still alive.
    EXPECT_EXIT(std::_Exit(LookUpInAPrivateNetwork(synchronous)), ::testing::ExitedWithCode(0), "");
}

// The generator puts the path into the case name, as in
// Paths/Results.RefusedConnectionIsNotConnected/Synchronous, so one path can be picked with a
// gtest filter.
INSTANTIATE_TEST_SUITE_P(Paths, Results, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Synchronous" : "Asynchronous"; });

TEST(DownloadURL, OnlyDataAndCompleteOverriddenMakesPlainGet) {
    struct Minimal : DownloadCallback {
        bool OnData(const uint8_t*, int32_t) override { return true; }
        void OnComplete(DownloadResult r) override {
            result = r;
            done.Set();
        }
        // Starts as a failure, so the Success expected below can only have come from OnComplete.
        DownloadResult result = Failed;
        Vexmoor::Thread::Event done;
    } callback;
    EXPECT_EQ(callback.GetTimeoutMs(), 60000u);
    TestHttpServer server;
    server.On("/plain", Reply::Text("x"));
    ASSERT_TRUE(DownloadURL(server.Url("/plain").c_str(), &callback));
    // The wait has a limit, so a completion that never comes fails the case instead of hanging the
    // whole run.
    ASSERT_NE(callback.done.WaitTimeout(30000), nullptr);
    EXPECT_EQ(callback.result, Success);
    const CapturedRequest request = server.LastRequest();
    EXPECT_EQ(request.method, "GET");
    // These headers may appear only when the matching hook supplies a value, so the defaults of
    // DownloadCallback must count as "not set".
    EXPECT_FALSE(request.HasHeader("Range"));
    EXPECT_FALSE(request.HasHeader("Cookie"));
    EXPECT_FALSE(request.HasHeader("Authorization"));
    EXPECT_FALSE(request.HasHeader("If-Modified-Since"));
    EXPECT_FALSE(request.HasHeader("Content-type"));
    EXPECT_TRUE(request.body.empty());
}

// A body of any bytes goes out exactly as given, and the status line's reason text reaches the
// callback before its code.
TEST(DownloadURL, BinaryBodyAndStatusText) {
    // Supplies its body through GetBinaryBody instead of GetPostData, and logs the status hooks so
    // that their order can be compared.
    struct Put : DownloadCallback {
        const char* GetMethod() override { return "PUT"; }
        const std::string* GetBinaryBody() override { return &body; }
        const char* GetContentType() override { return "application/x-binary"; }
        void OnStatusText(const char* text) override { calls.push_back(std::string("text ") + text); }
        void OnStatusCode(int32_t status) override { calls.push_back("code " + std::to_string(status)); }
        bool OnData(const uint8_t*, int32_t) override { return true; }
        void OnComplete(DownloadResult r) override {
            result = r;
            done.Set();
        }
        // The explicit length matters: a, NUL, b, CR, LF and 0xFF make 6 bytes. Built from the
        // literal alone, the string would stop at the NUL and hold just "a".
        std::string body = std::string("a\0b\r\n\xff", 6);
        Calls calls;
        DownloadResult result = Success;
        Vexmoor::Thread::Event done;
    };
    TestHttpServer server;
    server.On("/ok", Reply::Text(""));
    Reply refused;
    // Written out raw to choose the reason text. Its two words show that everything after the code
    // reaches OnStatusText, not just the first word.
    refused.raw = "HTTP/1.1 403 Forbidden Here\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    server.On("/refused", refused);
    const struct {
        const char* path;
        DownloadResult result;
        Calls calls;
    } cases[] = {{"/ok", Success, {"text Scripted", "code 200"}},
                 {"/refused", Forbidden, {"text Forbidden Here", "code 403"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // A new callback for each path, because calls accumulate and the event stays with its
        // object.
        Put callback;
        ASSERT_TRUE(DownloadURL(server.Url(c.path).c_str(), &callback));
        ASSERT_NE(callback.done.WaitTimeout(30000), nullptr);
        EXPECT_EQ(callback.result, c.result);
        EXPECT_EQ(callback.calls, c.calls);
        const CapturedRequest request = server.LastRequest();
        EXPECT_EQ(request.method, "PUT");
        // Nothing is appended to a binary body, whereas text from GetPostData arrives with a CR LF
        // added, as RequestForms shows.
        EXPECT_EQ(request.body, callback.body);
        EXPECT_EQ(request.Header("Content-type"), "application/x-binary");
    }
}

// What a form case sets on the callback, and what it checks of the request the server got.
std::function<void(RecordingCallback&)> Sends(const char* method, const char* data) {
    // Copies the pointers and not the text, so the arguments must outlive the returned function.
    // The table passes string literals, which do.
    return [=](RecordingCallback& c) {
        c.method = method;
        c.postData = data;
    };
}
std::function<void(const CapturedRequest&)> Got(const char* method, const char* body) {
    return [=](const CapturedRequest& r) {
        EXPECT_EQ(r.method, method);
        EXPECT_EQ(r.body, body);
    };
}
std::function<void(const CapturedRequest&)> HeaderIs(const char* name, const char* value) {
    return [=](const CapturedRequest& r) { EXPECT_EQ(r.Header(name), value); };
}
std::function<void(const CapturedRequest&)> NoHeader(const char* name) {
    return [=](const CapturedRequest& r) { EXPECT_FALSE(r.HasHeader(name)); };
}

// One row of the request table: script prepares the callback, check inspects the captured request,
// and rows that name no deliverable run as Bootstrapper.
struct FormCase {
    const char* name;
    std::function<void(RecordingCallback&)> script;
    std::function<void(const CapturedRequest&)> check;
    Deliverable deliverable = Deliverable::Bootstrapper;
};

TEST(DownloadURL, RequestForms) {
    // Whether post data is sent depends on the method and on the deliverable. As Bootstrapper,
    // DELETE with "d" arrives with an empty body, but as Agent it arrives as "d\r\n". GET with
    // data sends nothing as Bootstrapper, and sends its data as Launcher. POST and PUT send it in
    // the default rows.
    const std::vector<FormCase> cases = {
        {"post", [](auto& c) { c.postData = "a=1"; },
         [](const auto& r) {
             EXPECT_EQ(r.method, "POST");
             // Text data gains a CR LF on its way out, so 3 characters arrive as 5 bytes.
             EXPECT_EQ(r.body, "a=1\r\n");
             EXPECT_EQ(r.Header("Content-type"), "text/html");
             // With an Expect header the client would hold the body back until the server answered
             // 100 Continue or a wait ran out.
             EXPECT_FALSE(r.HasHeader("Expect"));
         }},
        {"post-type",
         [](auto& c) {
             c.postData = "{}";
             c.contentType = "application/json";
         },
         HeaderIs("Content-Type", "application/json")},
        {"head", [](auto& c) { c.wantsBody = false; }, [](const auto& r) { EXPECT_EQ(r.method, "HEAD"); }},
        {"put", Sends("PUT", "p"), Got("PUT", "p\r\n")},
        {"get-with-data", Sends("GET", "p"),
         [](const auto& r) {
             // Checks method and body with the shared helper, then that data which was not sent
             // leaves no content type behind either.
             Got("GET", "")(r);
             EXPECT_FALSE(r.HasHeader("Content-type"));
         }},
        {"delete-bootstrapper", Sends("DELETE", "d"), Got("DELETE", "")},
        {"delete-agent", Sends("DELETE", "d"), Got("DELETE", "d\r\n"), Deliverable::Agent},
        {"get-launcher", Sends("GET", "g"), [](const auto& r) { EXPECT_EQ(r.body, "g\r\n"); },
         Deliverable::Launcher},
        {"cookie",
         [](auto& c) {
             c.cookieName = "n";
             c.cookieValue = "v";
         },
         HeaderIs("Cookie", "n=v")},
        {"cookie-name-only", [](auto& c) { c.cookieName = "n"; }, NoHeader("Cookie")},
        {"cookie-value-only", [](auto& c) { c.cookieValue = "v"; }, NoHeader("Cookie")},
        {"range-zero",
         [](auto& c) {
             // Zero is a real offset: {0, 0} asks for the first byte alone. It must not be taken
             // for "no range", which is what a default ByteRange means.
             c.range = {0, 0};
         },
         HeaderIs("Range", "bytes=0-0")},
        {"range-big",
         [](auto& c) {
             // Both offsets lie above 4294967295, so a 32-bit step anywhere between callback and
             // header would change the digits.
             c.range = {5000000000LL, 5000000099LL};
         },
         HeaderIs("Range", "bytes=5000000000-5000000099")},
        {"range-no-first",
         [](auto& c) {
             // A negative first offset with a valid last one counts from the start of the file.
             // The reverse, {5, -1}, is refused, as RefusedRequestsReportNothing shows.
             c.range = {-1, 99};
         },
         HeaderIs("Range", "bytes=0-99")},
        {"since", [](auto& c) { c.ifModifiedSince = "Sat, 01 Jan 2011 00:00:00 GMT"; },
         HeaderIs("If-Modified-Since", "Sat, 01 Jan 2011 00:00:00 GMT")},
        {"auth", [](auto& c) { c.authorization = "token"; }, HeaderIs("Authorization", "token")},
        {"auth-empty", [](auto& c) { c.authorization = ""; }, NoHeader("Authorization")},
        {"headers-replace",
         [](auto& c) {
             c.useHeaders = true;
             c.authorization = "old";
             // The lower-case key still replaces the value "old" from GetAuthorization, since HTTP
             // header names do not depend on case.
             c.headers = {{"authorization", "new"}, {"X-One", "1"}};
         },
         [](const auto& r) {
             EXPECT_EQ(r.Header("Authorization"), "new");
             EXPECT_EQ(r.Header("X-One"), "1");
         }},
        {"custom-method", [](auto& c) { c.method = "OPTIONS"; },
         [](const auto& r) { EXPECT_EQ(r.method, "OPTIONS"); }},
    };
    TestHttpServer server;
    server.On("/form", Reply::Text("ok"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetDeliverable(c.deliverable);
        RecordingCallback callback;
        c.script(callback);
        // Comparing the count before and after proves that LastRequest below belongs to this row
        // and not to an earlier one.
        const size_t before = server.RequestCount();
        ASSERT_TRUE(Fetch(server.Url("/form"), &callback));
        ASSERT_EQ(server.RequestCount(), before + 1);
        c.check(server.LastRequest());
    }
    // Leaves the setting at Bootstrapper for later cases, whichever deliverable the last row used.
    SetDeliverable(Deliverable::Bootstrapper);
}

TEST(DownloadURL, RequestHooksAreAskedInOrder) {
    // Each overridden hook logs its name and then, through the comma operator, returns its answer.
    // A hook that is not overridden here, such as IsCancelled, leaves no trace in the list.
    struct Order : RecordingCallback {
        std::vector<std::string> asked;
        uint32_t GetTimeoutMs() override { return Ask("timeout"), 60000; }
        const char* GetMethod() override { return Ask("method"), DownloadCallback::GetMethod(); }
        const char* GetPostData() override { return Ask("post"), "x"; }
        const char* GetContentType() override { return Ask("type"), nullptr; }
        const char* GetIfModifiedSince() override { return Ask("since"), nullptr; }
        ByteRange GetRange() override { return Ask("range"), ByteRange{}; }
        CookiePair GetCookie() override { return Ask("cookie"), CookiePair{}; }
        bool DisableCookieHandling() override { return Ask("nocookies"), false; }
        const char* GetAuthorization() override { return Ask("auth"), nullptr; }
        const HeaderMap* GetHeaders() override { return Ask("headers"), &map; }
        bool IsSynchronous() override { return Ask("sync"), true; }
        bool WantsBody() override { return Ask("body"), true; }
        void Ask(const char* what) { asked.push_back(what); }
        HeaderMap map{{"A", "1"}, {"B", "2"}};
    } callback;
    TestHttpServer server;
    server.On("/order", Reply::Text("ok"));
    ASSERT_TRUE(DownloadURL(server.Url("/order").c_str(), &callback));
    // The list fixes repeats as well as order: post data is asked for twice and the headers three
    // times, so these hooks must give the same answer throughout a transfer. "body" is absent
    // because WantsBody is not asked in this request, which has post data.
    const Calls expected = {"timeout", "method",    "post", "post",    "type",    "since",   "range",
                            "cookie",  "nocookies", "auth", "headers", "headers", "headers", "sync"};
    EXPECT_EQ(callback.asked, expected);
}

TEST(DownloadURL, RefusedRequestsReportNothing) {
    TestHttpServer server;
    server.On("/r", Reply::Text("ok"));
    // The url "/r" stands for the test server's own address, which leaves the range as the only
    // ground for refusal.
    struct Case {
        const char* url;
        ByteRange range;
    };
    const std::vector<Case> cases = {
        {"not a url", {}}, {"", {}}, {"http://", {}}, {nullptr, {}}, {"/r", {100, 99}},  // inverted range
        {"/r", {5, -1}},
    };
    for (const auto& c : cases) {
        RecordingCallback callback;
        callback.range = c.range;
        // A null url becomes an empty string here so that a std::string can be built and printed;
        // the call below still passes the null itself.
        std::string url = c.url == nullptr ? "" : c.url;
        if (url == "/r") url = server.Url(url);
        EXPECT_FALSE(DownloadURL(c.url == nullptr ? nullptr : url.c_str(), &callback)) << url;
        EXPECT_TRUE(callback.calls.empty()) << url;
    }
    // Refusal comes before any traffic: the rows with a reachable address and a bad range have not
    // touched the server either.
    EXPECT_EQ(server.RequestCount(), 0u);
}

TEST(DownloadURL, SpacesAreEscaped) {
    // The escape %41 already in the text stays as it is and does not become %2541, and the query's
    // own ?, = and & are kept too.
    EXPECT_EQ(EscapeURL("http://h/a b/\"c\"?q=1&r=%41"), "http://h/a%20b/%22c%22?q=1&r=%41");
    // Bytes above 0x7F are escaped one by one, so the two UTF-8 bytes of a single letter give two
    // escapes.
    EXPECT_EQ(EscapeURL("http://h/\xC3\xA9"), "http://h/%C3%A9");
    TestHttpServer server;
    // Registered in escaped form, because the server sees the target as it was sent.
    server.On("/with%20space.txt", Reply::Text("spaced"));
    RecordingCallback callback;
    ASSERT_TRUE(Fetch(server.Url("/with space.txt"), &callback));
    EXPECT_EQ(callback.body, "spaced");
    EXPECT_EQ(server.LastRequest().target, "/with%20space.txt");
}

TEST(DownloadURL, CancelEndsAtTheNextBlock) {
    TestHttpServer server;
    // Five chunks with pauses between them, so a cancel after the first block still has most of
    // the body left to stop.
    server.On("/slow", Trickle(50, 'c', 10, 30));
    RecordingCallback callback;
    callback.cancelAfterBlocks = 1;
    ASSERT_TRUE(Fetch(server.Url("/slow"), &callback));
    EXPECT_EQ(*callback.result, Cancelled);
    EXPECT_EQ(callback.blocks, 1);

    // Nothing to cancel without body blocks.
    RecordingCallback head;
    head.wantsBody = false;
    // Zero asks for the cancel from the outset, yet a HEAD transfer delivers no block at which it
    // could take effect and so succeeds.
    head.cancelAfterBlocks = 0;
    ASSERT_TRUE(Fetch(server.Url("/slow"), &head));
    EXPECT_EQ(*head.result, Success);
}

TEST(DownloadURL, RefusedBlockEndsWithRefused) {
    TestHttpServer server;
    server.On("/r", Trickle(30, 'r', 10, 20));
    for (bool synchronous : {false, true}) {
        RecordingCallback callback;
        callback.synchronous = synchronous;
        // Blocks are numbered from 0, so the first one is refused, and it still counts as
        // delivered: blocks ends at 1 on both paths.
        callback.refuseAtBlock = 0;
        EXPECT_EQ(Fetch(server.Url("/r"), &callback), !synchronous);
        EXPECT_EQ(*callback.result, Refused);
        EXPECT_EQ(callback.blocks, 1);
    }
}

// The time-out bounds the whole transfer: a peer that sends a byte every 50 ms holds no transfer
// past it. Only a caller that asks for an idle time-out (bulk data) lets a body that keeps coming
// take longer in total.
TEST(DownloadURL, TheTimeOutIsADeadlineUnlessAnIdleOneIsAsked) {
    TestHttpServer server;
    // The body takes about 3 seconds in total, with gaps of 50 ms. A 300 ms deadline therefore
    // cuts it short, while a 1500 ms idle time-out is shorter than the whole transfer but much
    // longer than a gap, so Success proves that it measures gaps.
    server.On("/t", Trickle(60, 't', 1, 50));
    struct Case {
        const char* name;
        bool callingThread;
        bool idle;
        uint32_t timeoutMs;
        DownloadResult result;
    };
    const Case cases[] = {
        {"download thread, deadline", false, false, 300, TimedOut},
        {"calling thread, deadline", true, false, 300, TimedOut},
        {"download thread, idle", false, true, 1500, Success},
        {"calling thread, idle", true, true, 1500, Success},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingCallback callback;
        callback.callingThread = c.callingThread;
        callback.idleTimeout = c.idle;
        callback.timeoutMs = c.timeoutMs;
        // True for the timed-out rows as well: only a synchronous call tells its result through
        // the return value.
        ASSERT_TRUE(Fetch(server.Url("/t"), &callback));
        EXPECT_EQ(*callback.result, c.result);
        // Ended by the deadline, not by the end of the trickle.
        if (c.result == TimedOut) {
            EXPECT_LT(callback.body.size(), 60u);
        } else {
            EXPECT_EQ(callback.body.size(), 60u);
        }
    }
}

TEST(DownloadURL, SynchronousBodyArrivesAsOneBlockOnTheCallingThread) {
    TestHttpServer server;
    server.On("/s", Trickle(40, 's', 10, 10));
    RecordingCallback callback;
    callback.synchronous = true;
    ASSERT_TRUE(Fetch(server.Url("/s"), &callback));
    // The server's four chunks of 10 bytes are gathered and handed over as one block of 40.
    EXPECT_EQ(callback.blocks, 1);
    EXPECT_EQ(callback.body, std::string(40, 's'));
    EXPECT_EQ(callback.completeThread, std::this_thread::get_id());
    // The wait comes after OnComplete on the same thread, so a callback that waits for an event
    // set in OnComplete, as HttpCallback does, finds it already set.
    EXPECT_EQ(callback.calls.back(), "wait");
}

TEST(DownloadURL, CallingThreadTransferHasEndedWhenTheCallReturns) {
    TestHttpServer server;
    server.On("/c", Trickle(40, 'c', 10, 10));
    server.On("/missing", Reply::Text("gone", 404));
    struct Case {
        const char* path;
        DownloadResult result;
        std::string body;
    } cases[] = {{"/c", Success, std::string(40, 'c')}, {"/missing", NotFound, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        RecordingCallback callback;
        callback.callingThread = true;
        // Calls DownloadURL directly, since the wait inside Fetch would hide a call that returned
        // before the transfer had ended.
        ASSERT_TRUE(DownloadURL(server.Url(c.path).c_str(), &callback));
        // Nothing to wait for: the result is in, and it came on this thread.
        ASSERT_TRUE(callback.result.has_value());
        EXPECT_EQ(*callback.result, c.result);
        EXPECT_EQ(callback.body, c.body);
        EXPECT_EQ(callback.completions, 1);
        EXPECT_EQ(callback.completeThread, std::this_thread::get_id());
        // The last call is the completion and not "wait", which tells this mode apart from the
        // synchronous one.
        EXPECT_EQ(callback.calls.back(), "complete " + std::to_string(int(c.result)));
    }
}

TEST(DownloadURL, CallingThreadTransferKeepsItsTimeOutAndBlocks) {
    TestHttpServer server;
    // The 100 ms pauses keep the three chunks apart, so that they can reach the callback as
    // separate blocks.
    server.On("/t", Trickle(30, 't', 10, 100));
    RecordingCallback blocks;
    blocks.callingThread = true;
    ASSERT_TRUE(DownloadURL(server.Url("/t").c_str(), &blocks));
    EXPECT_EQ(*blocks.result, Success);
    EXPECT_GT(blocks.blocks, 1);  // handed over as they come, not as one body

    Reply silent = Reply::Text("late");
    silent.delayMs = 1500;
    server.On("/silent", silent);
    RecordingCallback quiet;
    quiet.callingThread = true;
    // Well below the 1500 ms the server stays silent, so the time-out has to work even when not a
    // single byte arrives.
    quiet.timeoutMs = 200;
    ASSERT_TRUE(DownloadURL(server.Url("/silent").c_str(), &quiet));
    EXPECT_EQ(*quiet.result, TimedOut);
}

TEST(DownloadURL, AsynchronousCallbacksRunOnTheDownloadThread) {
    TestHttpServer server;
    server.On("/a", Reply::Text("a"));
    RecordingCallback callback;
    ASSERT_TRUE(Fetch(server.Url("/a"), &callback));
    EXPECT_NE(callback.completeThread, std::this_thread::get_id());
}

TEST(DownloadURL, RedirectsAreFollowedOnlyToWebSchemes) {
    TestHttpServer server;
    server.On("/from", Reply::Redirect("/to"));
    server.On("/to", Reply::Text("arrived"));
    server.On("/to-file", Reply::Redirect("file:///etc/passwd"));
    server.On("/to-ftp", Reply::Redirect("ftp://127.0.0.1/x", 301));
    RecordingCallback followed;
    ASSERT_TRUE(Fetch(server.Url("/from"), &followed));
    EXPECT_EQ(followed.body, "arrived");
    // Only the final response is reported: no status call for the redirect itself, and the length
    // 7 is that of "arrived".
    EXPECT_EQ(followed.calls, (Calls{"status 200", "success", "length 7", "data", "complete 0"}));
    for (const char* path : {"/to-file", "/to-ftp"}) {
        RecordingCallback callback;
        ASSERT_TRUE(Fetch(server.Url(path), &callback));
        // The transfer starts, hence true from Fetch, but ends as Failed, and nothing from the
        // redirect's target reaches the callback.
        EXPECT_EQ(*callback.result, Failed) << path;
        EXPECT_TRUE(callback.body.empty()) << path;
    }
}

TEST(DownloadURL, ContentLengthIsSixtyFourBits) {
    TestHttpServer server;
    Reply big;
    // Leaves out the server's own length header, so the scripted one below is the only one sent.
    big.omitLength = true;
    // Cut down to 32 bits, this would read 705032704.
    big.headers.emplace_back("Content-Length", "5000000000");
    server.On("/big", big);
    RecordingCallback callback;
    // A HEAD request reports the length without waiting for five billion bytes that never come.
    callback.wantsBody = false;
    ASSERT_TRUE(Fetch(server.Url("/big"), &callback));
    EXPECT_EQ(callback.contentLengths, (std::vector<int64_t>{5000000000LL}));
}

TEST(DownloadURL, CookieStoreIsSharedUnlessDisabled) {
    TestHttpServer server;
    Reply set = Reply::Text("set");
    set.headers.emplace_back("Set-Cookie", "session=abc; Path=/");
    server.On("/set", set);
    server.On("/get", Reply::Text("get"));
    Reply expire = Reply::Text("expire");
    // A Max-Age of 0 makes the client drop the cookie at once. Name and path must equal those in
    // the "/set" reply, or a different cookie would be meant.
    expire.headers.emplace_back("Set-Cookie", "session=; Max-Age=0; Path=/");
    server.On("/expire", expire);
    RecordingCallback first;
    ASSERT_TRUE(Fetch(server.Url("/set"), &first));
    RecordingCallback second;
    ASSERT_TRUE(Fetch(server.Url("/get"), &second));
    EXPECT_EQ(server.LastRequest().Header("Cookie"), "session=abc");
    RecordingCallback without;
    // Opts out for this transfer alone, so no cookie is sent although an earlier transfer stored
    // one.
    without.disableCookies = true;
    ASSERT_TRUE(Fetch(server.Url("/get"), &without));
    EXPECT_FALSE(server.LastRequest().HasHeader("Cookie"));
    // The store outlives the case: expire the cookie, or later cases to this host would send it.
    RecordingCallback expiring;
    ASSERT_TRUE(Fetch(server.Url("/expire"), &expiring));
    RecordingCallback after;
    ASSERT_TRUE(Fetch(server.Url("/get"), &after));
    EXPECT_FALSE(server.LastRequest().HasHeader("Cookie"));
}

// Two threads that call at once in a process that has no download thread yet: 0 when they made
// exactly one and both downloads succeeded, else a code saying which of these failed.
int RaceTwoFirstCallers() {
    // Precondition of the race: with a download thread already present, neither caller would be
    // the first.
    if (CountDownloadThreads() != 0) return 2;
    TestHttpServer server;
    server.On("/x", Reply::Text("x"));
    RecordingCallback a, b;
    std::atomic<int> ready{0};
    std::atomic<bool> accepted{true};
    auto start = [&](RecordingCallback* callback) {
        ++ready;
        // Each thread spins until both have counted themselves in, so the two calls begin as close
        // together as possible.
        while (ready.load() < 2) {
        }
        if (!DownloadURL(server.Url("/x").c_str(), callback)) accepted = false;
    };
    std::thread one(start, &a), two(start, &b);
    one.join();
    two.join();
    // Waits only if both calls were accepted, as a refused one never completes. Code 3 covers both
    // a refusal and a wait that failed.
    if (!accepted || !a.WaitDone() || !b.WaitDone()) return 3;
    if (*a.result != Success || *b.result != Success) return 4;
    return CountDownloadThreads() == 1 ? 0 : 5;
}

// The download thread lives as long as the process, so callers are only first in a process of
// their own: the case runs in a freshly started copy of this binary, whatever ran before it here.
TEST(DownloadURL, TwoFirstCallersMakeOneDownloadThread) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The race function's code becomes the child's exit status, so a failure message shows which
    // of its checks went wrong.
    EXPECT_EXIT(std::_Exit(RaceTwoFirstCallers()), ::testing::ExitedWithCode(0), "");
}

TEST(HttpCallback, CollectsBodyAndKeepsGoingOnEmptyBlocks) {
    System_Streaming::HttpCallback callback;
    EXPECT_TRUE(callback.IsSynchronous());
    EXPECT_TRUE(callback.OnData(reinterpret_cast<const uint8_t*>("ab"), 2));
    // An empty block must still answer true, because false means "refused" and would end the
    // transfer.
    EXPECT_TRUE(callback.OnData(reinterpret_cast<const uint8_t*>(""), 0));
    EXPECT_EQ(callback.bytesReceived, 2);
    EXPECT_EQ(callback.body, "ab");
    callback.SetTimeoutMs(250);
    EXPECT_EQ(callback.GetTimeoutMs(), 250u);
}

TEST(HttpCallback, SynchronousFetchWithDoubledTimeOutAfterTimeOut) {
    TestHttpServer server;
    Reply late = Reply::Text("finally");
    // Lies between the two time-outs used below, 200 ms and 2000 ms, so the first attempt must
    // fail and the second can succeed.
    late.delayMs = 600;
    server.On("/late", late);
    System_Streaming::HttpCallback callback;
    callback.SetTimeoutMs(200);
    EXPECT_FALSE(DownloadURL(server.Url("/late").c_str(), &callback));
    ASSERT_EQ(callback.result, TimedOut);
    // The callback appends to its body and never clears it, so its owner does that before using it
    // again.
    callback.body.clear();
    callback.SetTimeoutMs(callback.timeoutMs * 10);
    EXPECT_TRUE(DownloadURL(server.Url("/late").c_str(), &callback));
    EXPECT_EQ(callback.result, Success);
    EXPECT_EQ(callback.body, "finally");
}

TEST(DownloadURLNginx, RangesAreAnsweredWithPartialContent) {
    TestSupport::NginxServer nginx;
    if (!nginx.Available()) GTEST_SKIP() << nginx.Reason();
    std::string content;
    // The alphabet repeats every 26 bytes, so a range that is off by one compares unequal. Offset
    // 1000 holds 'm', since 1000 % 26 is 12.
    for (int i = 0; i < 100000; ++i) content += char('a' + i % 26);
    nginx.WriteDocument("file.bin", content);
    RecordingCallback part;
    // Both ends are inclusive: 1000 to 1999 is 1000 bytes, the same as substr(1000, 1000).
    part.range = {1000, 1999};
    ASSERT_TRUE(Fetch(nginx.Url("/file.bin"), &part));
    EXPECT_EQ(part.calls.front(), "status 206");
    EXPECT_EQ(part.body, content.substr(1000, 1000));

    RecordingCallback whole;
    whole.synchronous = true;
    ASSERT_TRUE(Fetch(nginx.Url("/file.bin"), &whole));
    EXPECT_EQ(whole.body, content);

    RecordingCallback missing;
    EXPECT_TRUE(Fetch(nginx.Url("/none.bin"), &missing));
    EXPECT_EQ(*missing.result, NotFound);
}

// pid, parent and process group of every process, read from /proc.
struct ProcessRow {
    pid_t pid, parent, group;
    // The one-letter state from the stat line; 'Z' marks a process that has ended but has not been
    // collected by its parent.
    char state;
};
std::vector<ProcessRow> Processes() {
    std::vector<ProcessRow> rows;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        // Process directories have purely numeric names; this passes over entries such as "self"
        // and "meminfo", which stoi below could not handle.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = TestSupport::ProcessStat((entry.path() / "stat").string());
        // The process name stands in parentheses and may itself contain spaces or parentheses, so
        // the fields are counted from the last one. In "12 (a) b) S 1 12" what remains is " S 1
        // 12".
        const size_t nameEnd = stat.rfind(')');
        // A process may end between the listing and the reading, which leaves no usable line; it
        // is passed over.
        if (nameEnd == std::string::npos) continue;
        std::istringstream fields(stat.substr(nameEnd + 1));
        ProcessRow row{pid_t(std::stoi(name)), 0, 0, 0};
        if (fields >> row.state >> row.parent >> row.group) rows.push_back(row);
    }
    return rows;
}

// A test that ends its server finds no process of it still running: the worker is the master's
// child, not the test's, so it must have ended too when the server's end returns.
TEST(DownloadURLNginx, AnEndedServerLeavesNoProcessRunning) {
    // Declared outside the block so that the pids outlive the server, whose destructor runs at the
    // closing brace.
    std::vector<pid_t> started;
    {
        TestSupport::NginxServer nginx;
        if (!nginx.Available()) GTEST_SKIP() << nginx.Reason();
        RecordingCallback served;
        nginx.WriteDocument("file.bin", "content");
        ASSERT_TRUE(Fetch(nginx.Url("/file.bin"), &served));  // the worker is up
        std::vector<pid_t> masters;
        const std::vector<ProcessRow> rows = Processes();
        // Direct children of this process are taken as masters. The list must be complete before
        // the next loop, because /proc promises no order that puts a master before its worker.
        for (const ProcessRow& row : rows)
            if (row.parent == getpid()) masters.push_back(row.pid);
        // A worker's parent is the master and not this process, so it is found by its process
        // group, whose number is the master's pid.
        for (const ProcessRow& row : rows)
            if (std::find(masters.begin(), masters.end(), row.group) != masters.end())
                started.push_back(row.pid);
        // Without both processes in the list, the check after the block would pass having examined
        // too little.
        ASSERT_GE(started.size(), 2u) << "a master and its worker";
    }
    for (const pid_t pid : started) {
        const std::string stat = TestSupport::ProcessStat("/proc/" + std::to_string(pid) + "/stat");
        const size_t nameEnd = stat.rfind(')');
        // Accepts a process that is gone or a zombie. The state letter stands two characters after
        // the parenthesis: in "7 (nginx) Z 1" that is index 8 + 2.
        EXPECT_TRUE(nameEnd == std::string::npos || stat.size() <= nameEnd + 2 || stat[nameEnd + 2] == 'Z')
            << pid << ": " << stat;
    }
}

}  // namespace
}  // namespace Vexmoor::URL
