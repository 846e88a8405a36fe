// scripts/run-agent.sh as a user runs it: it builds in the folder it is given, installs the Agent
// where the clients look, starts it through the installed Switcher and stays until the Agent ends.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "Agent/Testing/AgentTestSupport.h"
#include "UserHome.h"

namespace {

namespace fs = std::filesystem;
using EndToEnd::ScriptRun;
using EndToEnd::UserHome;

TEST(RunAgent, StartsTheInstalledAgentThroughTheSwitcherAndStaysUntilItEnds) {
    UserHome home;
    const fs::path key = home.Root() / "publisher.key";
    std::ofstream(key) << "  0123/01000100/ARCHIVE\n";
    const uint16_t port = AgentTest::ReservedPort();
    // The Agent's timers run 20 times faster, so its auto-close ends the run soon.
    const ScriptRun run = home.Run("run-agent.sh",
                                   {"--build-dir=" VEXMOOR_BINARY_DIR, "--patch-key=" + key.string(),
                                    "--port=" + std::to_string(port), "--autoclosedelay=2"},
                                   {"VEXMOOR_AGENT_TIME_SCALE=20"});
    EXPECT_EQ(run.status, 0) << run.output;
    const fs::path folder = home.AgentFolder();
    EXPECT_NE(run.output.find("Agent started on port #" + std::to_string(port) + "\n"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("run-agent: the Agent has ended"), std::string::npos) << run.output;

    // The Switcher started it, with the arguments the script does not take itself.
    std::string switcherLog;
    for (const auto& entry : fs::directory_iterator(folder / "Logs"))
        switcherLog += AgentTest::ReadFile(entry.path());
    EXPECT_NE(switcherLog.find("switcher argument[1]: '--port=" + std::to_string(port) + "'"),
              std::string::npos)
        << switcherLog;
    EXPECT_NE(switcherLog.find("switcher argument[2]: '--autoclosedelay=2'"), std::string::npos)
        << switcherLog;
    EXPECT_EQ(switcherLog.find("--build-dir"), std::string::npos) << switcherLog;
    EXPECT_EQ(AgentTest::ReadFile(folder / "Agent.dat"), std::to_string(port));

    // The key went into the Agent's own settings file, which only its user may write.
    EXPECT_EQ(AgentTest::ReadFile(folder / "Agent.settings"),
              "archive_signature_key=0123/01000100/ARCHIVE\n");
    struct stat info {};
    ASSERT_EQ(stat((folder / "Agent.settings").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(RunAgent, RefusesWhatItCannotUse) {
    UserHome home;
    struct Case {
        std::vector<std::string> arguments;
        const char* says;
    };
    const Case cases[] = {
        {{"--build-dir="}, "--build-dir= names no folder"},
        {{"--patch-key=/nonexistent/key"}, "cannot read the patch key file /nonexistent/key"},
    };
    for (const Case& c : cases) {
        const ScriptRun run = home.Run("run-agent.sh", c.arguments);
        EXPECT_EQ(run.status, 2) << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
    }
    EXPECT_FALSE(fs::exists(home.AgentFolder()));
}

}  // namespace
