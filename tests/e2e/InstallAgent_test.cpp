// scripts/install-agent.sh as a user meets it: the built Agent and Switcher laid out in the user's
// data folder where the clients look, an Agent folder of the earlier layout moved there once, and
// the Agent started through the installed Switcher listing the products it kept.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "Agent/Testing/AgentClient.h"
#include "Agent/Testing/AgentTestSupport.h"
#include "Agent/Testing/JsonText.h"
#include "UserHome.h"

namespace {

namespace fs = std::filesystem;
using AgentTest::ReadFile;
using EndToEnd::ScriptRun;
using EndToEnd::UserHome;

const std::string kBuild = VEXMOOR_BINARY_DIR;

// agent.db with "/", "/game" and the product "tvx" installed in the folder.
std::string ProductDatabase(const fs::path& gameFolder) {
    return R"({"/": {"resource": {"root": ["game"]}, "links": ["/"]},
              "/game": {"resource": {"gameroot": ["tvx"]}, "links": ["/game"]},
              "/game/tvx": {"resource": {"game": {"product": "tvx", "install_dir": )" +
           AgentTest::Quoted(gameFolder.string()) + R"(, "torrent_file_path": "game.torrent"}},
                            "links": ["/game/tvx"]}})";
}

// Whether anyone but the owner may write the path.
bool WritableByOthers(const fs::path& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) != 0 || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

TEST(InstallAgent, LaysOutTheSwitcherAndTheBuildWhereClientsLook) {
    UserHome home;
    const ScriptRun run = home.Run("install-agent.sh", {kBuild});
    ASSERT_EQ(run.status, 0) << run.output;
    const fs::path folder = home.AgentFolder();
    EXPECT_EQ(run.output.substr(run.output.rfind('\n', run.output.size() - 2) + 1), folder.string() + "\n");

    EXPECT_EQ(ReadFile(folder / "Agent.app/Contents/MacOS/Agent"),
              ReadFile(kBuild + "/Switcher/Agent.app/Contents/MacOS/Agent"));
    EXPECT_EQ(ReadFile(folder / "Agent.1/Agent.app/Contents/MacOS/Agent"),
              ReadFile(kBuild + "/Agent/Agent.app/Contents/MacOS/Agent"));
    EXPECT_EQ(ReadFile(folder / "Agent.1/Agent.app/Contents/Info.plist"),
              ReadFile(kBuild + "/Agent/Agent.app/Contents/Info.plist"));
    EXPECT_FALSE(fs::exists(home.Data() / "Vexmoor"));
    EXPECT_FALSE(fs::exists(folder / "Agent.app.new"));
    // A client starts what it finds here: no one else may change it.
    for (const fs::path& path : {home.Data() / "Orvalis", folder, folder / "Agent.app", folder / "Agent.1",
                                 folder / "Agent.1/Agent.app/Contents/MacOS/Agent"})
        EXPECT_FALSE(WritableByOthers(path)) << path;

    // XDG_DATA_HOME, when absolute, names the data folder, as it does for the programs.
    const ScriptRun moved = home.Run("install-agent.sh", {kBuild}, {"XDG_DATA_HOME=/elsewhere/data/"});
    ASSERT_EQ(moved.status, 0) << moved.output;
    EXPECT_TRUE(fs::is_directory(home.Root() / "elsewhere/data/Orvalis/Agent/Agent.1/Agent.app"));
    // One inside the root already is taken as it stands, as the programs take it.
    const fs::path inside = home.Root() / "inside/data";
    const ScriptRun within = home.Run("install-agent.sh", {kBuild}, {"XDG_DATA_HOME=" + inside.string()});
    ASSERT_EQ(within.status, 0) << within.output;
    EXPECT_TRUE(fs::is_directory(inside / "Orvalis/Agent/Agent.1/Agent.app")) << within.output;
}

TEST(InstallAgent, RefusesWhatIsNoBuild) {
    UserHome home;
    fs::create_directories(home.Root() / "empty");
    struct Case {
        std::vector<std::string> arguments;
        std::string says;
    };
    const Case cases[] = {
        {{}, "usage:"},
        {{""}, "usage:"},
        {{kBuild, kBuild}, "usage:"},
        {{(home.Root() / "empty").string()}, "not built:"},
    };
    for (const Case& c : cases) {
        const ScriptRun run = home.Run("install-agent.sh", c.arguments);
        EXPECT_EQ(run.status, 2) << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
    }
    EXPECT_FALSE(fs::exists(home.Data() / "Orvalis"));
}

// An earlier "<data>/Vexmoor/Agent" as the earlier run script left it: products, port, journals,
// a build and its Switcher.
void MakeEarlierFolder(const UserHome& home) {
    const fs::path earlier = home.EarlierFolder();
    fs::create_directories(earlier / "Agent.app/Contents/MacOS");
    std::ofstream(earlier / "Agent.app/Contents/MacOS/Agent") << "earlier switcher";
    fs::create_directories(earlier / "Agent.1/Logs");
    std::ofstream(earlier / "Agent.1/Logs/Agent-1.log") << "earlier log\n";
    fs::create_directories(earlier / "InstallJournals");
    std::ofstream(earlier / "InstallJournals/tvx.journal") << "journal";
    fs::create_directories(home.Root() / "Games/Tvx");
    std::ofstream(earlier / "agent.db") << ProductDatabase(home.Root() / "Games/Tvx");
    std::ofstream(earlier / "Agent.dat") << "1120";
}

TEST(InstallAgent, MovesTheEarlierFolderOnceAndTheAgentListsItsProducts) {
    UserHome home;
    MakeEarlierFolder(home);
    const std::string database = ReadFile(home.EarlierFolder() / "agent.db");

    const ScriptRun first = home.Run("install-agent.sh", {kBuild});
    ASSERT_EQ(first.status, 0) << first.output;
    const fs::path folder = home.AgentFolder();
    EXPECT_EQ(ReadFile(folder / "agent.db"), database);
    EXPECT_EQ(ReadFile(folder / "Agent.dat"), "1120");
    EXPECT_EQ(ReadFile(folder / "InstallJournals/tvx.journal"), "journal");
    EXPECT_EQ(ReadFile(folder / "Agent.1/Logs/Agent-1.log"), "earlier log\n");
    EXPECT_EQ(ReadFile(folder / "Agent.app/Contents/MacOS/Agent"),
              ReadFile(kBuild + "/Switcher/Agent.app/Contents/MacOS/Agent"));
    EXPECT_FALSE(fs::exists(home.Data() / "Vexmoor")) << first.output;

    // A second run installs the same programs again and moves nothing.
    const auto before = EndToEnd::TreeSnapshot(home.Data());
    const ScriptRun second = home.Run("install-agent.sh", {kBuild});
    ASSERT_EQ(second.status, 0) << second.output;
    EXPECT_EQ(second.output.find("moved"), std::string::npos) << second.output;
    EXPECT_EQ(EndToEnd::TreeSnapshot(home.Data()), before);

    // Started through the installed Switcher, as a client starts it, the Agent keeps its data
    // in the folder it was installed to and lists the product it had before.
    const uint16_t port = AgentTest::HeldPort();
    AgentTest::AgentProcess::Options options{{"--port=" + std::to_string(port)}};
    options.environment = home.Environment();
    AgentTest::AgentProcess switcher(folder / "Agent.app/Contents/MacOS/Agent", options);
    ASSERT_TRUE(switcher.WaitForOutput("Registered Event: \"database flush event\"\n")) << switcher.Output();
    const std::string token = AgentTest::TakeToken(port);
    ASSERT_FALSE(token.empty()) << switcher.Output();
    const AgentTest::HttpReply list = AgentTest::Call(port, "GET", "/game", token);
    EXPECT_EQ(list.json, AgentTest::Parsed(R"({"tvx": {"link": "/game/tvx"}})")) << list.body;
    const auto running = EndToEnd::ProgramsRunningFrom(folder / "Agent.1");
    EXPECT_EQ(running.size(), 1u);
    EXPECT_EQ(ReadFile(folder / "Agent.dat"), std::to_string(port));
    // The Switcher leaves once it has started the build.
    EXPECT_TRUE(EndToEnd::WaitUntilGone(switcher));
    EndToEnd::StopProgramsRunningFrom(folder);
    EXPECT_EQ(switcher.WaitExit(), 0) << switcher.Output();
}

TEST(InstallAgent, LeavesAnEarlierFolderItCannotMove) {
    struct Case {
        const char* name;
        bool agentDataThere;  // the new folder holds an Agent's data already
        bool agentRunning;    // a program runs from the earlier folder
        int status;
        const char* says;
    };
    const Case cases[] = {
        {"data already there", true, false, 0, "left "},
        {"earlier Agent running", false, true, 3, "still runs from"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UserHome home;
        MakeEarlierFolder(home);
        if (c.agentDataThere) {
            fs::create_directories(home.AgentFolder());
            std::ofstream(home.AgentFolder() / "agent.db") << "{}";
        }
        const fs::path program = home.EarlierFolder() / "Agent.1/Agent.app/Contents/MacOS/Agent";
        pid_t running = -1;
        if (c.agentRunning) {
            fs::create_directories(program.parent_path());
            fs::copy_file("/bin/sleep", program);
            running = fork();
            if (running == 0) {
                execl(program.c_str(), "Agent", "600", static_cast<char*>(nullptr));
                _exit(127);
            }
            // Until its executable shows in /proc; the script checks just that.
            while (EndToEnd::ProgramsRunningFrom(program.parent_path()).empty()) {
                ASSERT_EQ(waitpid(running, nullptr, WNOHANG), 0) << "the stand-in did not start";
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        const auto before = EndToEnd::TreeSnapshot(home.EarlierFolder());
        const ScriptRun run = home.Run("install-agent.sh", {kBuild});
        EXPECT_EQ(run.status, c.status) << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
        EXPECT_EQ(EndToEnd::TreeSnapshot(home.EarlierFolder()), before);
        if (c.agentDataThere) {
            EXPECT_EQ(ReadFile(home.AgentFolder() / "agent.db"), "{}");
        }
        if (running > 0) {
            kill(running, SIGKILL);
            waitpid(running, nullptr, 0);
        }
    }
}

}  // namespace
