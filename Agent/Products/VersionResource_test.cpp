// /version in a running Agent: the check of a product against the publisher's patch service,
// which holds its answer until the test lets it go.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "Agent/Testing/AgentClient.h"
#include "Agent/Testing/AgentTestSupport.h"
#include "tests/fixtures/publisher/PatchService.h"

namespace {

namespace fs = std::filesystem;
using AgentTest::AgentLayout;
using AgentTest::AgentProcess;
using AgentTest::Call;
using AgentTest::HttpReply;
using AgentTest::Member;
using Vexmoor::Publisher::PatchService;

// Start waits for this text in the Agent's output before it sends a request; the inner quotes are
// part of the output.
const char* const kServing = "Registered Event: \"database flush event\"\n";

// The text as a JSON string with its quotes and escapes, so that paths can be spliced into the raw
// record in Start.
std::string Quoted(const std::string& text) {
    return Json::Write(Json::Element(text));
}

// Polls every 10 ms for up to 60 seconds. The condition is tried before the clock is looked at, so
// it runs at least once and a reply it captures is filled in for the failure message.
bool WaitFor(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// A missing member or one that is not a number gives -1, which is none of the values the tests
// expect, so the comparison fails without touching a null pointer.
double Number(const HttpReply& reply, const char* name) {
    const Json::Element* member = Member(reply.json, name);
    return member != nullptr && member->IsNumber() ? member->AsNumber() : -1;
}

// Each test has its own folder, patch service and Agent, but nothing runs until it calls Start
// with an update method. agent_ is declared after the service and the layout, so it is destroyed
// before them.
class VersionResourceTest : public testing::Test {
protected:
    VersionResourceTest() : layout_("Agent.1234", "1.2.3.4", AGENT_TASK_TEST_EXECUTABLE) {}
    ~VersionResourceTest() override {
        // A held answer is let go before the Agent is told to end, so a test that stopped early
        // does not leave a check waiting on the service during the shutdown.
        service_.Release();
        if (agent_) {
            agent_->Signal(SIGTERM);
            agent_->WaitExit();
        }
    }

    // One product "g1" of the method, its patch service at /patch answering build 101.
    void Start(const std::string& method) {
        const fs::path folder = layout_.Root() / "Games" / "g1";
        fs::create_directories(folder);
        service_.Answer({{"tvx", "Mac", "a;b;101;0;0"}});
        // The installed build is 100 and the service offers 101, so the check turns the stored
        // "playable": true into false.
        const std::string record = R"({"product": "tvx", "install_dir": )" + Quoted(folder.string()) +
                                   R"(, "update_method": )" + Quoted(method) + R"(, "patch_url": )" +
                                   Quoted(service_.Url()) +
                                   R"(, "universal_patch_id": 100, "playable": true})";
        // The root lists only "game", so /version has to come from the Agent's own mounting. The
        // stream is a temporary that closes at the end of the statement, so the file is complete
        // before the Agent starts.
        std::ofstream(layout_.Root() / "agent.db")
            << R"({"/": {"resource": {"root": ["game"]}, "links": ["/"]},
                "/game": {"resource": {"gameroot": ["g1"]}, "links": ["/game"]},
                "/game/g1": {"resource": {"game": )"
            << record << R"(}, "links": ["/game/g1"]}})";
        port_ = AgentTest::HeldPort();
        agent_ = std::make_unique<AgentProcess>(
            layout_, AgentProcess::Options{{"--port=" + std::to_string(port_)}, 0});
        ASSERT_TRUE(agent_->WaitForOutput(kServing)) << agent_->Output();
        port_ = AgentTest::ServedPort(agent_->Output(), port_);
        token_ = AgentTest::TakeToken(port_);
        ASSERT_FALSE(token_.empty()) << agent_->Output();
    }
    HttpReply Get(const std::string& path) { return Call(port_, "GET", path, token_); }
    HttpReply Post(const std::string& path, const std::string& body) {
        return Call(port_, "POST", path, token_, body);
    }

    PatchService service_;
    AgentLayout layout_;
    uint16_t port_ = 0;
    std::unique_ptr<AgentProcess> agent_;
    std::string token_;
};

TEST_F(VersionResourceTest, TheCheckRunsOnceAtATimeAndReportsTheProduct) {
    Start("simple update");
    // Held before the POST, so the check cannot finish before the requests that must find it
    // running.
    service_.Hold();
    const HttpReply first = Post("/version", R"({"uid": "g1"})");
    ASSERT_EQ(200, first.status) << first.body;
    const Json::Element* uri = Member(first.json, "response_uri");
    ASSERT_NE(nullptr, uri) << first.body;
    EXPECT_EQ("/version/g1", uri->AsString());
    // 1007 is also the handler's initial state, so the state alone would not show that the check
    // has begun; a post at the service does.
    ASSERT_TRUE(service_.WaitForPosts(1));

    const HttpReply running = Get("/version/g1");
    EXPECT_EQ(1007, Number(running, "state")) << running.body;
    EXPECT_EQ(nullptr, Member(running.json, "error"));
    const HttpReply second = Post("/version", R"({"uid": "g1"})");
    EXPECT_EQ("/version/g1", Member(second.json, "response_uri")->AsString()) << second.body;

    service_.Release();
    HttpReply done;
    ASSERT_TRUE(WaitFor([&] {
        done = Get("/version/g1");
        return Number(done, "state") == 1004;
    })) << done.body;
    EXPECT_EQ(1u, service_.Posts());  // the second POST found the check running
    EXPECT_EQ(nullptr, Member(done.json, "error")) << done.body;
    EXPECT_EQ(101, Number(done, "current_version"));
    // In the order GetStatus sets them: the loop below compares by position, so a member added in
    // the middle there must be added here too.
    const char* members[] = {"state",
                             "local_version",
                             "playable",
                             "needs_rebase",
                             "current_version",
                             "build",
                             "patch_application_complete",
                             "download_complete",
                             "background_download_available",
                             "background_download_complete"};
    ASSERT_TRUE(done.json.IsObject());
    size_t at = 0;
    for (const auto& member : done.json.AsObject()) {
        // Stops at an eleventh member before the index goes past the array.
        ASSERT_LT(at, std::size(members)) << done.body;
        EXPECT_EQ(members[at++], member.name);
    }
    EXPECT_FALSE(Member(done.json, "playable")->AsBoolean());  // build 101 is newer than the installed 100
}

// Three requests that OnPost answers before it gets to StartVersionTask.
TEST_F(VersionResourceTest, RequestsThatStartNoCheck) {
    Start("manual update");
    const HttpReply manual = Post("/version", R"({"uid": "g1"})");
    EXPECT_EQ(200, manual.status);
    EXPECT_EQ(2426, Number(manual, "error")) << manual.body;
    EXPECT_EQ("manual update", Member(manual.json, "update method")->AsString());
    EXPECT_EQ(nullptr, Member(manual.json, "response_uri"));
    // The refusal comes before a task is created, so there is no child to find.
    EXPECT_EQ(404, Get("/version/g1").status);

    const HttpReply unknown = Post("/version", R"({"uid": "nobody"})");
    EXPECT_EQ(200, unknown.status);
    EXPECT_EQ(2421, Number(unknown, "error")) << unknown.body;
    const HttpReply noUid = Post("/version", R"({"other": 1})");
    EXPECT_EQ(400, noUid.status);
    EXPECT_EQ(2312, Number(noUid, "error")) << noUid.body;
}

TEST_F(VersionResourceTest, AFailedRefreshIsTheTasksErrorUntilTheNextRun) {
    Start("simple update");
    // The 503 makes RefreshState return an error, which Run stores and GET shows as 2220.
    service_.Fail(503);
    Post("/version", R"({"uid": "g1"})");
    HttpReply done;
    ASSERT_TRUE(WaitFor([&] {
        done = Get("/version/g1");
        return Number(done, "state") == 1004;
    })) << done.body;
    EXPECT_EQ(2220, Number(done, "error")) << done.body;

    // The finished check runs again on the next POST, which clears the error.
    const size_t posts = service_.Posts();
    // The same build as the installed 100, so the second check leaves the product playable.
    service_.Answer({{"tvx", "Mac", "a;b;100;0;0"}});
    Post("/version", R"({"uid": "g1"})");
    ASSERT_TRUE(service_.WaitForPosts(posts + 1));
    // The first run also ended in 1004, so the wait asks for the error to be gone as well.
    ASSERT_TRUE(WaitFor([&] {
        done = Get("/version/g1");
        return Number(done, "state") == 1004 && Member(done.json, "error") == nullptr;
    })) << done.body;
    EXPECT_TRUE(Member(done.json, "playable")->AsBoolean());
    EXPECT_EQ(100, Number(done, "current_version"));
}

}  // namespace
