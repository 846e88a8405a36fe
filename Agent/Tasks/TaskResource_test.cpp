// Task resources in a running Agent (the test build's /testtasks root): start, polling,
// refused reposts, cancelling, the concurrency guard, and the saving and resuming of work that a
// stop interrupted.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "Agent/Testing/AgentClient.h"
#include "Agent/Testing/AgentTestSupport.h"

namespace {

using AgentTest::AgentLayout;
using AgentTest::AgentProcess;
using AgentTest::Call;
using AgentTest::HttpReply;
using AgentTest::Member;

const char* const kServing = "Registered Event: \"database flush event\"\n";

AgentLayout TaskLayout() {
    return AgentLayout("Agent.1234", "1.2.3.4", AGENT_TASK_TEST_EXECUTABLE);
}

// A running test Agent on a known port and this process's token for it. Real time: on a faster
// clock the Agent would close for want of a client before a loaded machine lets this process
// take its token.
struct RunningAgent {
    explicit RunningAgent(const AgentLayout& layout)
        : port(AgentTest::HeldPort()), process(layout, {{"--port=" + std::to_string(port)}, 0}) {
        ready = process.WaitForOutput(kServing);
        port = AgentTest::ServedPort(process.Output(), port);
        if (ready) token = AgentTest::TakeToken(port);
    }
    HttpReply Get(const std::string& path) { return Call(port, "GET", path, token); }
    HttpReply Post(const std::string& path, const std::string& body) {
        return Call(port, "POST", path, token, body);
    }
    HttpReply Delete(const std::string& path) { return Call(port, "DELETE", path, token); }
    int Stop() {
        process.Signal(SIGTERM);
        return process.WaitExit();
    }

    uint16_t port;
    AgentProcess process;
    bool ready = false;
    std::string token;
};

double Number(const Json::Element& object, const char* name) {
    const Json::Element* member = Member(object, name);
    return member != nullptr && member->IsNumber() ? member->AsNumber() : -1;
}

bool Flag(const Json::Element& object, const char* name) {
    const Json::Element* member = Member(object, name);
    return member != nullptr && member->AsBoolean();
}

// Polls until the condition holds (60 s at most, far above any normal run).
bool WaitFor(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

Json::Element ReadDatabase(const AgentLayout& layout) {
    Json::Element top;
    Json::Parse(AgentTest::ReadFile(layout.Root() / "agent.db"), top);
    return top;
}

TEST(TaskResources, PostPollRepostAndDelete) {
    AgentLayout layout = TaskLayout();
    RunningAgent agent(layout);
    ASSERT_TRUE(agent.ready);
    ASSERT_FALSE(agent.token.empty());

    HttpReply created = agent.Post("/testtasks", R"({"uid": "alpha", "run_ms": 600000})");
    EXPECT_EQ(created.status, 200) << created.body;
    const Json::Element* uri = Member(created.json, "response_uri");
    ASSERT_NE(uri, nullptr) << created.body;
    EXPECT_EQ(uri->AsString(), "/testtasks/alpha");
    ASSERT_TRUE(WaitFor([&] { return Number(agent.Get("/testtasks/alpha").json, "state") == 1001; }));

    // The task runs: another POST is refused with the running state, and changes nothing.
    HttpReply again = agent.Post("/testtasks/alpha", R"({"run_ms": 1})");
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(Number(again.json, "error"), 2410) << again.body;
    EXPECT_EQ(Number(again.json, "state"), 1005) << again.body;
    EXPECT_EQ(Number(agent.Get("/testtasks/alpha").json, "state"), 1001);

    // A handler that declines to start after a good configuration answers 201 and stays idle.
    HttpReply declined = agent.Post("/testtasks", R"({"uid": "beta", "start": false})");
    EXPECT_EQ(declined.status, 201) << declined.body;
    EXPECT_EQ(Number(agent.Get("/testtasks/beta").json, "state"), 1000);

    EXPECT_EQ(agent.Delete("/testtasks/alpha").status, 200);
    EXPECT_EQ(agent.Get("/testtasks/alpha").status, 404);
    const HttpReply root = agent.Get("/testtasks");
    EXPECT_EQ(Member(root.json, "alpha"), nullptr) << root.body;
    EXPECT_NE(Member(root.json, "beta"), nullptr) << root.body;
    EXPECT_EQ(agent.Stop(), 0);
}

TEST(TaskResources, ExclusiveTasksTakeTurnsOthersRunTogether) {
    AgentLayout layout = TaskLayout();
    RunningAgent agent(layout);
    ASSERT_TRUE(agent.ready);

    ASSERT_EQ(agent.Post("/testtasks", R"({"uid": "free1", "run_ms": 600000})").status, 200);
    ASSERT_EQ(agent.Post("/testtasks", R"({"uid": "free2", "run_ms": 600000})").status, 200);
    EXPECT_TRUE(WaitFor([&] {
        return Flag(agent.Get("/testtasks/free1").json, "started") &&
               Flag(agent.Get("/testtasks/free2").json, "started");
    }));

    ASSERT_EQ(agent.Post("/testtasks", R"({"uid": "first", "run_ms": 600000, "exclusive": true})").status,
              200);
    ASSERT_TRUE(WaitFor([&] { return Flag(agent.Get("/testtasks/first").json, "started"); }));
    ASSERT_EQ(agent.Post("/testtasks", R"({"uid": "second", "run_ms": 600000, "exclusive": true})").status,
              200);
    // Its thread runs but waits for the guard while the first holds it.
    ASSERT_TRUE(WaitFor([&] { return Number(agent.Get("/testtasks/second").json, "state") == 1001; }));
    EXPECT_FALSE(Flag(agent.Get("/testtasks/second").json, "started"));

    EXPECT_EQ(agent.Delete("/testtasks/first").status, 200);
    EXPECT_TRUE(WaitFor([&] { return Flag(agent.Get("/testtasks/second").json, "started"); }));
    EXPECT_EQ(Number(agent.Get("/testtasks/second").json, "exclusive_peak"), 1);
    // The stop cancels the waiting and running work and drains the guard.
    EXPECT_EQ(agent.Stop(), 0);
}

const Json::Element* SavedTask(const Json::Element& top, const std::string& uri) {
    const Json::Element* record = Member(top, uri.c_str());
    const Json::Element* resource = record != nullptr ? Member(*record, "resource") : nullptr;
    return resource != nullptr ? Member(*resource, "async_task") : nullptr;
}

// Points every saved client process of /agent at another process id.
void RewriteSavedClients(const AgentLayout& layout, int pid) {
    std::string text = AgentTest::ReadFile(layout.Root() / "agent.db");
    int replaced = 0;
    for (size_t at = text.find("\"pid\""); at != std::string::npos; at = text.find("\"pid\"", at + 1)) {
        size_t digits = text.find_first_of("0123456789", at);
        const size_t end = text.find_first_not_of("0123456789", digits);
        text.replace(digits, end - digits, std::to_string(pid));
        ++replaced;
    }
    ASSERT_GT(replaced, 0) << text;
    std::ofstream(layout.Root() / "agent.db") << text;
}

TEST(TaskResources, InterruptedTaskIsSavedAndResumedWhileItsClientRuns) {
    AgentLayout layout = TaskLayout();
    {
        RunningAgent agent(layout);
        ASSERT_TRUE(agent.ready);
        ASSERT_EQ(agent.Post("/testtasks", R"({"uid": "gamma", "run_ms": 600000})").status, 200);
        ASSERT_EQ(agent.Post("/testtasks", R"({"uid": "done", "run_ms": 0})").status, 200);
        ASSERT_TRUE(WaitFor([&] { return Number(agent.Get("/testtasks/done").json, "state") == 1004; }));
        ASSERT_TRUE(WaitFor([&] { return Flag(agent.Get("/testtasks/gamma").json, "started"); }));
        ASSERT_EQ(agent.Stop(), 0);
    }
    const Json::Element top = ReadDatabase(layout);
    const std::string withTask = AgentTest::ReadFile(layout.Root() / "agent.db");
    const Json::Element* saved = SavedTask(top, "/testtasks/gamma");
    ASSERT_NE(saved, nullptr) << Json::Write(top);
    EXPECT_EQ(Member(*saved, "type")->AsString(), "test_task");
    EXPECT_EQ(Member(*saved, "uid")->AsString(), "gamma");
    const Json::Element* config = Member(*saved, "config");
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(Number(*config, "run_ms"), 600000);
    // Finished work is not taken up again.
    EXPECT_EQ(SavedTask(top, "/testtasks/done"), nullptr);

    {
        // This process, the client that asked, still runs: the task is taken up again.
        RunningAgent agent(layout);
        ASSERT_TRUE(agent.ready);
        const HttpReply status = agent.Get("/testtasks/gamma");
        EXPECT_EQ(status.status, 200);
        EXPECT_TRUE(Flag(status.json, "resumed")) << status.body;
        EXPECT_TRUE(WaitFor([&] { return Flag(agent.Get("/testtasks/gamma").json, "started"); }));
        EXPECT_NE(agent.Get("/testtasks/done").status, 200);
        ASSERT_EQ(agent.Stop(), 0);
    }
    ASSERT_NE(SavedTask(ReadDatabase(layout), "/testtasks/gamma"), nullptr);

    // The saved client is gone, or its pid now names another program: the task is dropped.
    pid_t ended = fork();
    if (ended == 0) _exit(0);
    waitpid(ended, nullptr, 0);
    pid_t other = fork();
    if (other == 0) {
        execl("/bin/sleep", "sleep", "600", nullptr);
        _exit(127);
    }
    struct Case {
        const char* name;
        int pid;
    };
    for (const Case& c : {Case{"ended", int(ended)}, Case{"other program", int(other)}}) {
        SCOPED_TRACE(c.name);
        std::ofstream(layout.Root() / "agent.db") << withTask;
        RewriteSavedClients(layout, c.pid);
        RunningAgent agent(layout);
        ASSERT_TRUE(agent.ready);
        EXPECT_EQ(agent.Get("/testtasks/gamma").status, 404);
        ASSERT_EQ(agent.Stop(), 0);
        EXPECT_EQ(SavedTask(ReadDatabase(layout), "/testtasks/gamma"), nullptr);
    }
    kill(other, SIGKILL);
    waitpid(other, nullptr, 0);
}

// Work that does not let go when the stop cancels it holds the stop, which waits for exclusive
// work to end; the process still ends within the stop's bound (4.5 s from the stop's request)
// rather than when that work is done, and says so, whoever asked for the stop: a signal, a client's
// forced stop, or the auto-close once the last client has gone. The work would hold it for ten
// minutes.
TEST(TaskResources, StopEndsWithinItsBoundWhenWorkDoesNotLetGo) {
    const struct {
        const char* what;
        std::function<void(RunningAgent&)> stop;
    } cases[] = {
        {"a stop signal", [](RunningAgent& agent) { agent.process.Signal(SIGTERM); }},
        {"a client's forced stop",
         [](RunningAgent& agent) {
             EXPECT_EQ(
                 Call(agent.port, "DELETE", "/agent", agent.token, R"({"forced_shutdown": true})").status,
                 200);
         }},
        // With no client left, the next check of the clients closes the Agent.
        {"the auto-close", [](RunningAgent& agent) { EXPECT_EQ(agent.Delete("/agent").status, 200); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AgentLayout layout = TaskLayout();
        RunningAgent agent(layout);
        ASSERT_TRUE(agent.ready) << agent.process.Output();
        const HttpReply started = agent.Post(
            "/testtasks", R"({"uid": "stuck", "run_ms": 600000, "exclusive": true, "ignore_cancel": true})");
        ASSERT_EQ(started.status, 200) << started.body;
        // The work itself has begun: a task cancelled before that does nothing that could hold the stop.
        ASSERT_TRUE(WaitFor([&] { return Flag(agent.Get("/testtasks/stuck").json, "started"); }));
        c.stop(agent);
        // Far below the work's ten minutes, far above the bound.
        EXPECT_EQ(agent.process.WaitExit(120000), 3) << agent.process.Output();
        const std::string shutdownLog = layout.Log("Shutdown");
        EXPECT_NE(shutdownLog.find("The stop did not end in time; the process ends now\n"), std::string::npos)
            << shutdownLog;
    }
}

}  // namespace
