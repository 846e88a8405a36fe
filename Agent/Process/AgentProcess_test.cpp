// The Agent program started as a child process in a temporary root layout.
#include "Agent/Process/AgentProcess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

#include "Agent/Testing/AgentTestSupport.h"
#include "Packages/URL/testdata/TestHttpServer.h"

namespace {

using AgentTest::AgentLayout;
using AgentTest::AgentProcess;

// Auto-close timers run this much faster in the tests that do not measure them.
constexpr double kFast = 100;

TEST(AgentProgram, StopsByItselfWhenNoClientEverCame) {
    AgentLayout layout;
    const std::string port = "--port=" + std::to_string(AgentTest::HeldPort());
    AgentProcess agent(layout, {{port, "--unknown"}, kFast});
    ASSERT_EQ(agent.WaitExit(), 0);
    // The start-up lines of a root without the Switcher go to the errors log, not this one.
    const std::string out = AgentTest::WithoutNoSwitcherLines(agent.Output());
    const std::string log = layout.Log("Logs/Agent");
    // The file holds the same lines as standard output, each after the time of day.
    const std::string bare = AgentTest::StripTimePrefixes(log);
    EXPECT_EQ(bare, out);
    for (const std::string* text : {&out, &bare}) {
        EXPECT_NE(text->find("Argument[0]: '" + layout.Executable().string() + "'\n"), std::string::npos);
        EXPECT_NE(text->find("Argument[1]: '" + port + "'\n"), std::string::npos);
        EXPECT_NE(text->find("Argument[2]: '--unknown'\n"), std::string::npos);
        const size_t armed = text->find(
            "Handle Event: \"auth validation event\"\nRegistered Periodic Event: \"shutdown event\" with a "
            "resolution of 10000 and a start delay of 10000\n");
        const size_t fired = text->find("Handle Event: \"shutdown event\"\n");
        const size_t down = text->find("Agent is shutting down\n");
        EXPECT_NE(armed, std::string::npos);
        EXPECT_LT(armed, fired);
        EXPECT_LT(fired, down);
        EXPECT_NE(down, std::string::npos);
    }
    // Lines of the file carry the time of day; standard output does not.
    EXPECT_TRUE(
        AgentTest::FullMatch("(?:[\\s\\S]*\n)?\\d\\d:\\d\\d:\\d\\d\\.\\d{4} Argument\\[0\\][\\s\\S]*", log));
    EXPECT_EQ(out.find("Argument[0]"), 0u);
    // No failure but the missing Switcher in the errors log; the shutdown log is only for signals.
    EXPECT_EQ(AgentTest::StripTimePrefixes(layout.Log("Logs/AgentErrors")), AgentTest::kNoSwitcherLines);
    EXPECT_TRUE(layout.LogFiles("Shutdown").empty());
}

// A second start of the same build finds the first on the port in Agent.dat, leaves it serving
// and ends at once, without taking a port of its own.
TEST(AgentProgram, SecondAgentOfTheSameBuildLeavesTheFirstServing) {
    AgentLayout layout;
    const std::string port = std::to_string(AgentTest::HeldPort());
    AgentProcess first(layout, {{"--port=" + port}, 0});
    ASSERT_TRUE(first.WaitForOutput("Agent started on port #" + port + "\n")) << first.Output();

    AgentProcess second(layout, {{"--port=" + std::to_string(AgentTest::HeldPort())}, 0});
    EXPECT_EQ(second.WaitExit(30000), 0) << second.Output();
    EXPECT_EQ(second.Output().find("Agent started on port"), std::string::npos) << second.Output();
    EXPECT_TRUE(first.Running());
    EXPECT_EQ(AgentTest::ReadFile(layout.Root() / "Agent.dat"), port);
}

// Two Agents started at once on one data folder, on its first start (no Agent.dat) and with an
// Agent.dat that names a port nobody serves: the folder's lock lets one of them run, and the
// other ends before it reads agent.db, so that only one ever holds the products and saves them.
TEST(AgentProgram, TwoAgentsStartedAtOnceOnOneFolderLeaveOneRunning) {
    for (const bool stalePort : {false, true}) {
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(std::string(stalePort ? "stale Agent.dat" : "first start") + ", round " +
                         std::to_string(round));
            AgentLayout layout;
            if (stalePort) std::ofstream(layout.Root() / "Agent.dat") << "1";
            // A damaged agent.db: each Agent that reads it says so and keeps it aside.
            std::ofstream(layout.Root() / "agent.db") << "{\"/\": ";
            auto a = std::make_unique<AgentProcess>(layout, AgentProcess::Options{{}, 0});
            auto b = std::make_unique<AgentProcess>(layout, AgentProcess::Options{{}, 0});
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (a->Running() && b->Running() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ASSERT_NE(a->Running(), b->Running()) << a->Output() << "\n----\n" << b->Output();
            AgentProcess& ended = a->Running() ? *b : *a;
            AgentProcess& running = a->Running() ? *a : *b;
            EXPECT_EQ(ended.WaitExit(), 0) << ended.Output();
            EXPECT_NE(ended.Output().find("Another Agent runs on the data folder "), std::string::npos)
                << ended.Output();
            EXPECT_EQ(ended.Output().find("Unreadable database kept as"), std::string::npos)
                << ended.Output();
            EXPECT_EQ(ended.Output().find("Agent started on port"), std::string::npos) << ended.Output();
            ASSERT_TRUE(running.WaitForOutput("Registered Event: \"database flush event\"\n"))
                << running.Output();
            EXPECT_NE(running.Output().find("Unreadable database kept as"), std::string::npos)
                << running.Output();
            running.Signal(SIGTERM);
            EXPECT_EQ(running.WaitExit(), 0) << running.Output();
        }
    }
    // The lock ends with its Agent: the next start on the folder runs.
    AgentLayout layout;
    {
        AgentProcess first(layout, {{}, 0});
        ASSERT_TRUE(first.WaitForOutput("Registered Event: \"database flush event\"\n")) << first.Output();
        first.Signal(SIGKILL);
        first.WaitExit();
    }
    AgentProcess next(layout, {{}, 0});
    ASSERT_TRUE(next.WaitForOutput("Registered Event: \"database flush event\"\n")) << next.Output();
    next.Signal(SIGTERM);
    EXPECT_EQ(next.WaitExit(), 0);
}

TEST(AgentProgram, LogFilesOfOneRunShareTheStartStamp) {
    AgentLayout layout;
    AgentProcess agent(layout, {{}, kFast});
    ASSERT_TRUE(agent.WaitForOutput("Registered Event: \"database flush event\"\n"));
    agent.Signal(SIGTERM);
    ASSERT_EQ(agent.WaitExit(), 0);
    const auto agentLogs = layout.LogFiles("Logs/Agent");
    const auto shutdownLogs = layout.LogFiles("Shutdown");
    ASSERT_EQ(agentLogs.size(), 1u);
    ASSERT_EQ(shutdownLogs.size(), 1u);
    std::vector<std::optional<std::string>> match;
    const std::string name = agentLogs[0].filename().string();
    ASSERT_TRUE(AgentTest::FullMatch("Agent-(\\d{8}-\\d{9})\\.log", name, &match));
    EXPECT_EQ(shutdownLogs[0].filename().string(), "Shutdown-" + *match[1] + ".log");
}

TEST(AgentProgram, StopSignalsEndTheLoopPromptly) {
    for (int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signalNumber);
        AgentLayout layout;
        AgentProcess agent(layout, {{}, 0});
        ASSERT_TRUE(agent.WaitForOutput("Registered Event: \"database flush event\"\n"));
        const auto start = std::chrono::steady_clock::now();
        agent.Signal(signalNumber);
        ASSERT_EQ(agent.WaitExit(), 0);
        // The loop wakes at once; 4.5 s is the forced stop's own limit.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4500));
        const std::string out = agent.Output();
        const size_t handler =
            out.find("ShutdownHandler called with signal = " + std::to_string(signalNumber) + "\n");
        const size_t down = out.find("Agent is shutting down\n");
        const size_t exiting = out.find("Exiting with code 0\n");
        EXPECT_NE(exiting, std::string::npos) << out;
        EXPECT_LT(handler, down);
        EXPECT_LT(down, exiting);
        const std::string shutdownLog = layout.Log("Shutdown");
        EXPECT_NE(
            shutdownLog.find("ShutdownHandler called with signal = " + std::to_string(signalNumber) + "\n"),
            std::string::npos);
        EXPECT_NE(shutdownLog.find("Exiting with code 0\n"), std::string::npos);
    }
}

size_t Count(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

// Each issued token asks for a database flush. While clients keep asking, the stop still ends
// the loop within the forced stop's limit, and the flushes are saved fewer times than asked.
TEST(AgentProgram, StopIsPromptWhileClientsKeepAskingForTokens) {
    AgentLayout layout;
    const uint16_t port = AgentTest::HeldPort();
    AgentProcess agent(layout, {{"--port=" + std::to_string(port)}, 0});
    ASSERT_TRUE(agent.WaitForOutput("Agent started on port #" + std::to_string(port) + "\n"))
        << agent.Output();
    std::atomic<bool> done{false};
    std::atomic<int> issued{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < 6; ++i)
        clients.emplace_back([&] {
            const std::string request =
                "GET /agent HTTP/1.0\r\npid: " + std::to_string(getpid()) + "\r\n\r\n";
            while (!done)
                if (AgentTest::Exchange(port, request, 5000).find("\"authorization\" : \"") !=
                    std::string::npos)
                    ++issued;
        });
    for (int i = 0; i < 6000 && issued < 300; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GE(issued.load(), 300);
    agent.Signal(SIGTERM);
    const int status = agent.WaitExit();
    done = true;
    for (auto& client : clients) client.join();
    EXPECT_EQ(status, 0);
    const std::string shutdownLog = layout.Log("Shutdown");
    EXPECT_NE(shutdownLog.find("Exiting with code 0\n"), std::string::npos) << shutdownLog;
    const std::string out = agent.Output();
    EXPECT_LT(Count(out, "Handle Event: \"database flush event\""),
              Count(out, "Firing Event: \"database flush event\""));
}

// Killed without warning, the Agent leaves in its log every line that standard output showed.
TEST(AgentProgram, LogFileHoldsEveryLineShownAfterAKill) {
    AgentLayout layout;
    const uint16_t port = AgentTest::HeldPort();
    AgentProcess agent(layout, {{"--port=" + std::to_string(port), "--nohttpauth"}, 0});
    ASSERT_TRUE(agent.WaitForOutput("Agent started on port #" + std::to_string(port) + "\n"))
        << agent.Output();
    for (int i = 0; i < 50; ++i) AgentTest::Exchange(port, "GET /missing HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(agent.WaitForOutput("Request Issued to non-existent Uri: GET - /missing\n"))
        << agent.Output();
    agent.Signal(SIGKILL);
    agent.WaitExit();
    std::string out = AgentTest::WithoutNoSwitcherLines(agent.Output());
    out.erase(out.rfind('\n') + 1);  // a line cut off by the kill was not shown whole
    const std::string logged = AgentTest::StripTimePrefixes(layout.Log("Logs/Agent"));
    EXPECT_EQ(logged.substr(0, out.size()), out);
}

TEST(AgentProgram, NoHttpAuthKeepsRunningAndWarns) {
    AgentLayout layout;
    // 20 s of Agent time pass in 0.2 s; without the auth validation event nothing stops it.
    AgentProcess agent(layout, {{"--nohttpauth", "--autoclosedelay=0"}, kFast});
    ASSERT_TRUE(agent.WaitForOutput("Registered Event: \"database flush event\"\n"));
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_TRUE(agent.Running());
    agent.Signal(SIGTERM);
    ASSERT_EQ(agent.WaitExit(), 0);
    const std::string out = agent.Output();
    EXPECT_EQ(out.find("auth validation event"), std::string::npos);
    EXPECT_NE(out.find("Warning: --nohttpauth given; local requests are not authorised.\n"),
              std::string::npos);
}

TEST(AgentProgram, RefusesNetworkAccessWithoutAuthorisation) {
    AgentLayout layout;
    AgentProcess agent(layout, {{"--allowexternip", "--NoHttpAuth"}, kFast});
    EXPECT_EQ(agent.WaitExit(), 255);
    const std::string errors = layout.Log("Logs/AgentErrors");
    EXPECT_NE(errors.find("Refusing to start: --allowexternip together with --nohttpauth"),
              std::string::npos);
    EXPECT_NE(errors.find("Failed to initialize Agent.\n"), std::string::npos);
    EXPECT_NE(agent.Output().find("Failed to initialize Agent.\n"), std::string::npos);
}

TEST(AgentProgram, AdministratorModeNeedsRoot) {
    AgentLayout layout;
    // The unprivileged user must be able to run the copy and write its logs.
    std::filesystem::permissions(layout.Root(), std::filesystem::perms::all);
    std::filesystem::permissions(layout.BuildFolder(), std::filesystem::perms::all);
    AgentProcess::Options options{{"--adminport=4000"}, kFast};
    if (geteuid() == 0) options.runAs = 65534;
    AgentProcess agent(layout, options);
    if (geteuid() != 0 || options.runAs != 0) {
        EXPECT_EQ(agent.WaitExit(), 255);
        const std::string errors = layout.Log("Logs/AgentErrors");
        EXPECT_NE(errors.find("AgentAsAdmin launched without Administrator privileges.\n"),
                  std::string::npos);
        EXPECT_NE(errors.find("Failed to initialize Agent.\n"), std::string::npos);
    }
}

TEST(AgentProgram, RootIsNoted) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    AgentLayout layout;
    // Without a parent on that port the start-up ends after the handshake gives up.
    AgentProcess agent(layout, {{"--adminport=4000"}, kFast});
    ASSERT_TRUE(agent.WaitForOutput("Agent is running as Administrator.\n"));
    agent.Signal(SIGTERM);
    agent.WaitExit();
    EXPECT_NE(layout.AdminLog("Logs/Agent").find("Agent is running as Administrator.\n"), std::string::npos);
}

// The one run at the real auto-close delay: no client ever, so the first check at 10 s arms the
// shut-down event, which stops the Agent 10 s later.
TEST(AgentProgram, AutoCloseAtRealTime) {
    AgentLayout layout;
    const auto start = std::chrono::steady_clock::now();
    AgentProcess agent(layout, {{}, 0});
    ASSERT_EQ(agent.WaitExit(120000), 0);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, std::chrono::seconds(19));
    EXPECT_NE(agent.Output().find("Agent is shutting down\n"), std::string::npos);
}

// A bundle "<name>" in the folder whose program writes its first argument to `record`.
void MakeRecordingBundle(const std::filesystem::path& folder, const std::string& name,
                         const std::filesystem::path& record) {
    const std::filesystem::path contents = folder / name / "Contents";
    std::filesystem::create_directories(contents / "MacOS");
    std::ofstream(contents / "Info.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
           "<key>CFBundleExecutable</key><string>report</string>\n</dict>\n</plist>\n";
    const std::filesystem::path program = contents / "MacOS" / "report";
    std::ofstream(program) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << record.string() << ".part'\nmv '"
                           << record.string() << ".part' '" << record.string() << "'\n";
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
}

// The crash handler is installed at start: a fault in a running Agent leaves a report in
// "Errors" beside the bundle, named by the date and time and "Error", and the debug reporter of
// the root folder is started with its path.
TEST(AgentProgram, AFaultWritesAnErrorReportAndStartsTheReporter) {
    AgentLayout layout("Agent.1234", "1.2.3.4", AGENT_TASK_TEST_EXECUTABLE);
    const std::filesystem::path record = layout.Root() / "reported";
    MakeRecordingBundle(layout.Root(), "Faultmark D.app", record);
    const uint16_t port = AgentTest::HeldPort();
    AgentProcess agent(layout, {{"--port=" + std::to_string(port), "--nohttpauth"}, 0});
    ASSERT_TRUE(agent.WaitForOutput("Agent started on port #" + std::to_string(port) + "\n"))
        << agent.Output();
    AgentTest::Exchange(port, "POST /testfault HTTP/1.0\r\nContent-Length: 2\r\n\r\n{}");
    EXPECT_EQ(agent.WaitExit(), 1) << agent.Output();

    const std::filesystem::path errors = layout.BuildFolder() / "Errors";
    std::vector<std::filesystem::path> reports;
    if (std::filesystem::is_directory(errors))
        for (const auto& entry : std::filesystem::directory_iterator(errors)) reports.push_back(entry.path());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(AgentTest::FullMatch("\\d{4}-\\d\\d-\\d\\d \\d\\d\\.\\d\\d\\.\\d\\d Error\\.txt",
                                     reports[0].filename().string()))
        << reports[0];
    const std::string report = AgentTest::ReadFile(reports[0]);
    for (const char* line : {"Agent:  (build 4)\r\n", "Project: 19130011\r\n", "Build: 4\r\n",
                             "Project Name: Agent\r\n", "Exception:\tEXC_BAD_ACCESS (00000001)\r\n"})
        EXPECT_NE(report.find(line), std::string::npos) << line << "\n" << report;

    // The reporter runs on its own; its record appears once it ran.
    for (int i = 0; i < 3000 && !std::filesystem::exists(record); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(AgentTest::ReadFile(record), reports[0].string());
}

// The tracker report starts with the "--locale=" value; a start that fails (here the parent
// handshake: nothing answers on the beta parent's port) reports stage 0 and ends with -1.
TEST(AgentProgram, StartReportCarriesTheLocaleAndAFailedStartReportsStageZero) {
    Vexmoor::URL::TestSupport::TestHttpServer tracker;
    tracker.On("/announce", Vexmoor::URL::TestSupport::Reply::Text("d8:intervali60ee"));
    AgentLayout layout("Agent.1234", "1.2.3.4", AGENT_TASK_TEST_EXECUTABLE);
    AgentProcess::Options options{{"--locale=deDE", "--betaport=" + std::to_string(AgentTest::ClosedPort())},
                                  kFast};
    options.environment = {"VEXMOOR_TEST_TRACKER_URL=" + tracker.Url("/announce")};
    AgentProcess agent(layout, options);
    EXPECT_EQ(agent.WaitExit(), 255) << agent.Output();
    const std::string out = agent.Output();
    const size_t handshake =
        out.find("AgentCommunication: Failed to establish a connection to the parent Agent");
    const size_t failed = out.find("Failed to initialize Agent.\n");
    EXPECT_NE(handshake, std::string::npos) << out;
    EXPECT_LT(handshake, failed) << out;
    EXPECT_EQ(out.find("Agent is shutting down\n"), std::string::npos) << out;

    std::vector<std::string> stats;
    for (const auto& request : tracker.Requests()) {
        const size_t at = request.target.find("&stats=");
        if (at != std::string::npos) stats.push_back(request.target.substr(at + 7));
    }
    EXPECT_EQ(stats, (std::vector<std::string>{"app=VIZA,ver=4,lang=deDE,stg=1000,sta=0",
                                               "app=VIZA,ver=4,lang=deDE,sta=3,stg=0,err=0"}));
}

TEST(RelaunchArguments, RestartTextThenOwnArgumentsAfterTheProgram) {
    const char* argv[] = {"/x/Agent", "--port=1", "--locale=frFR"};
    EXPECT_EQ(Agent::BuildRelaunchArguments("", 3, argv), "--port=1\n--locale=frFR");
    EXPECT_EQ(Agent::BuildRelaunchArguments("--updated\n--x", 3, argv),
              "--updated\n--x\n--port=1\n--locale=frFR");
    EXPECT_EQ(Agent::BuildRelaunchArguments("--updated", 1, argv), "--updated\n");
}

}  // namespace
