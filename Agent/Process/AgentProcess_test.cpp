// The Agent program started as a child process in a temporary root layout.
#include "Agent/Process/AgentProcess.h"

#include <gtest/gtest.h>

#include "Agent/Testing/AgentTestSupport.h"

namespace {

using AgentTest::AgentLayout;
using AgentTest::AgentProcess;

// Auto-close timers run this much faster in the tests that do not measure them.
constexpr double kFast = 100;

TEST(AgentProgram, StopsByItselfWhenNoClientEverCame) {
    AgentLayout layout;
    const std::string port = "--port=" + std::to_string(AgentTest::FreePort());
    AgentProcess agent(layout, {{port, "--unknown"}, kFast});
    ASSERT_EQ(agent.WaitExit(), 0);
    const std::string out = agent.Output();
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
    // No failure, so no errors log; the shutdown log is only for signals.
    EXPECT_TRUE(layout.LogFiles("Logs/AgentErrors").empty());
    EXPECT_TRUE(layout.LogFiles("Shutdown").empty());
}

// A second start of the same build finds the first on the port in Agent.dat, leaves it serving
// and ends at once, without taking a port of its own.
TEST(AgentProgram, SecondAgentOfTheSameBuildLeavesTheFirstServing) {
    AgentLayout layout;
    const std::string port = std::to_string(AgentTest::FreePort());
    AgentProcess first(layout, {{"--port=" + port}, 0});
    ASSERT_TRUE(first.WaitForOutput("Agent started on port #" + port + "\n")) << first.Output();

    AgentProcess second(layout, {{"--port=" + std::to_string(AgentTest::FreePort())}, 0});
    EXPECT_EQ(second.WaitExit(30000), 0) << second.Output();
    EXPECT_EQ(second.Output().find("Agent started on port"), std::string::npos) << second.Output();
    EXPECT_TRUE(first.Running());
    EXPECT_EQ(AgentTest::ReadFile(layout.Root() / "Agent.dat"), port);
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
    EXPECT_NE(layout.Log("Logs/Agent").find("Agent is running as Administrator.\n"), std::string::npos);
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

TEST(RelaunchArguments, RestartTextThenOwnArgumentsAfterTheProgram) {
    const char* argv[] = {"/x/Agent", "--port=1", "--locale=frFR"};
    EXPECT_EQ(Agent::BuildRelaunchArguments("", 3, argv), "--port=1\n--locale=frFR");
    EXPECT_EQ(Agent::BuildRelaunchArguments("--updated\n--x", 3, argv),
              "--updated\n--x\n--port=1\n--locale=frFR");
    EXPECT_EQ(Agent::BuildRelaunchArguments("--updated", 1, argv), "--updated\n");
}

}  // namespace
