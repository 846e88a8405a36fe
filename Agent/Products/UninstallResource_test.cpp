// Uninstall tasks in a running Agent: DELETE /game/<uid> of a product with a list of uninstall
// commands, the task waiting for the launch lock as a game start does, the commands run with the
// product's uid, the game resource gone at the end, and tasks cut short by a killed Agent.
#include "Agent/Products/UninstallResource.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "Agent/Testing/ProductAgent.h"

namespace {

namespace fs = std::filesystem;
using AgentTest::HttpReply;
using AgentTest::Member;
using AgentTest::Number;
using AgentTest::Parsed;
using AgentTest::Quoted;
using AgentTest::Text;
using AgentTest::WaitFor;

const char* const kBegin = "Agent::Uninstall::TaskProc() - Begin Waiting\n";
const char* const kEnd = "Agent::Uninstall::TaskProc() - End Waiting\n";

class UninstallTaskTest : public AgentTest::ProductAgentTest {
protected:
    UninstallTaskTest() {
        games_ = layout_.Root() / "Started";
        fs::create_directories(games_);
        environment_.push_back("FAKE_GAME_FOLDER=" + games_.string());
    }
    ~UninstallTaskTest() override {
        agent_.reset();
        for (const auto& entry : fs::directory_iterator(games_)) {
            const std::string name = entry.path().filename().string();
            if (name.ends_with(".args")) kill(pid_t(std::stoi(name)), SIGKILL);
        }
    }

    // A product folder with the fake game, a folder "Sub" and a file "loose.txt".
    std::string GameFolder(const std::string& name) {
        const std::string folder = Folder(name);
        fs::copy(FAKE_GAME_BUNDLE, folder + "/Game.app", fs::copy_options::recursive);
        fs::create_directories(folder + "/Sub/Deep");
        std::ofstream(folder + "/Sub/Deep/data") << "data";
        std::ofstream(folder + "/loose.txt") << "loose";
        return folder;
    }
    // The commands come with the product's game data (which agent.db keeps). They name the
    // product's folder by the root name only: it resolves through the uid the task adds to each.
    static std::string Record(const std::string& folder) {
        const std::string commands = R"({"config": {"uninstall": [
                   {"delete_folder": {"root": "install_dir", "relative_path": "Sub"}},
                   {"no_such_command": {"root": "install_dir", "relative_path": "loose.txt"}},
                   {"delete_folder": {"folder_path": "/etc/vexmoor-never"}},
                   {"delete_file": {"root": "install_dir", "relative_path": "loose.txt",
                                    "source_uri": "g2"}}]}})";
        return R"({"product": "tvx", "binary_launch_path": "Game.app", "supports_multibox": true,
                   "install_dir": )" +
               Quoted(folder) + R"(, "game_data": )" + Quoted(commands) + "}";
    }
    bool Complete(const std::string& uid) {
        const HttpReply reply = Get("/uninstall/" + uid);
        const Json::Element* complete = Member(reply.json, "uninstall_complete");
        return reply.status == 200 && complete != nullptr && complete->AsBoolean();
    }

    fs::path games_;
};

TEST_F(UninstallTaskTest, TheTaskWaitsForTheLaunchLockRunsEveryCommandAndRemovesTheGame) {
    const std::string folder = GameFolder("One");
    const std::string other = GameFolder("Other");
    Start({{"g1", Record(folder)}, {"g2", R"({"product": "tvx", "install_dir": )" + Quoted(other) + "}"}});
    ASSERT_EQ(Post("/testlaunchlock", R"({"uid": "g1"})").status, 200);

    const HttpReply started = Delete("/game/g1");
    EXPECT_EQ(started.status, 200);
    EXPECT_EQ(started.json, Parsed(R"({"response_uri": "/uninstall/g1"})")) << started.body;
    ASSERT_TRUE(agent_->WaitForOutput(kBegin)) << agent_->Output();
    // Waiting: nothing ran, the product is there and owns its operation.
    EXPECT_EQ(Get("/uninstall/g1").json, Parsed(R"({"uninstall_complete": false})"));
    EXPECT_EQ(agent_->Output().find(kEnd), std::string::npos);
    EXPECT_TRUE(fs::exists(folder + "/Sub"));
    EXPECT_EQ(Get("/game/g1").status, 200);
    const HttpReply again = Delete("/game/g1");
    EXPECT_EQ(Number(again, "error"), 2410) << again.body;
    EXPECT_EQ(Text(again, "conflict_uri"), "/uninstall/g1");
    EXPECT_EQ(Number(Post("/gamesession", R"({"uid": "g1"})"), "error"), 2410);

    ASSERT_EQ(Delete("/testlaunchlock").status, 200);
    ASSERT_TRUE(WaitFor([&] { return Complete("g1"); })) << agent_->Output();
    const std::string output = agent_->Output();
    EXPECT_LT(output.find(kBegin), output.find(kEnd));
    // Each command reached this product's folder; the unknown one was skipped, the refused one
    // stopped nothing, and a list's own "source_uri" gives way to the product's uid.
    EXPECT_FALSE(fs::exists(folder + "/Sub"));
    EXPECT_FALSE(fs::exists(folder + "/loose.txt"));
    EXPECT_TRUE(fs::exists(folder + "/Game.app"));
    EXPECT_TRUE(fs::exists(other + "/Sub/Deep/data"));
    EXPECT_TRUE(fs::exists(other + "/loose.txt"));
    EXPECT_NE(output.find("Refused operation: delete_folder folderPath=\"/etc/vexmoor-never\""),
              std::string::npos)
        << output;
    EXPECT_EQ(Get("/game/g1").status, 404);
    EXPECT_EQ(Get("/game/g2").status, 200);
    EXPECT_TRUE(WaitFor([&] { return Member(SavedDatabase(), "/game/g1") == nullptr; }));

    // The root holds tasks only.
    EXPECT_EQ(Post("/uninstall", R"({"uid": "g2"})").status, 405);
    EXPECT_EQ(Delete("/uninstall").status, 405);
    EXPECT_EQ(Delete("/uninstall/g1").status, 200);
    EXPECT_EQ(Get("/uninstall/g1").status, 404);
}

TEST_F(UninstallTaskTest, AGameStartWaitsForTheLaunchLockToo) {
    Start({{"g1", Record(GameFolder("One"))}});
    ASSERT_EQ(Post("/testlaunchlock", R"({"uid": "g1"})").status, 200);
    auto start = std::async(std::launch::async, [&] { return Post("/gamesession", R"({"uid": "g1"})"); });
    ASSERT_TRUE(agent_->WaitForOutput("Agent::Product::StartSession() - Begin Waiting\n"));
    EXPECT_EQ(start.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    EXPECT_EQ(agent_->Output().find("Agent::Product::StartSession() - End Waiting\n"), std::string::npos);
    ASSERT_EQ(Delete("/testlaunchlock").status, 200);
    EXPECT_EQ(Text(start.get(), "response_uri"), "/gamesession/g1");
    EXPECT_TRUE(agent_->WaitForOutput("Agent::Product::StartSession() - End Waiting\n"));
}

// The Agent killed while a game runs and an uninstall task waits, then while one runs: after each
// restart the session answers with its pid, and the uninstall asked for again removes the product.
TEST_F(UninstallTaskTest, AKilledAgentLeavesSessionsAndAnUninstallAskedForAgainEnds) {
    const std::string played = GameFolder("Played");
    const std::string first = GameFolder("First");
    const std::string second = GameFolder("Second");
    Start({{"game", Record(played)}, {"u1", Record(first)}, {"u2", Record(second)}});
    ASSERT_EQ(Text(Post("/gamesession", R"({"uid": "game"})"), "response_uri"), "/gamesession/game");
    const pid_t pid = pid_t(Number(Get("/gamesession/game/1"), "pid"));
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitFor([&] {
        return AgentTest::ReadFile(layout_.Root() / "agent.db").find("\"sessions\"") != std::string::npos;
    }));

    struct Round {
        const char* uid;
        bool holdLock;  // killed while waiting, else while it runs (or just after)
    };
    for (const Round round : {Round{"u1", true}, Round{"u2", false}}) {
        SCOPED_TRACE(round.uid);
        const std::string uid = round.uid;
        if (round.holdLock) {
            ASSERT_EQ(Post("/testlaunchlock", R"({"uid": )" + Quoted(uid) + "}").status, 200);
        }
        ASSERT_EQ(Text(Delete("/game/" + uid), "response_uri"), "/uninstall/" + uid);
        if (round.holdLock) {
            ASSERT_TRUE(agent_->WaitForOutput(kBegin));
        }
        agent_->Signal(SIGKILL);
        agent_->WaitExit();

        Restart();
        EXPECT_EQ(Number(Get("/gamesession/game/1"), "pid"), pid);
        // A task cut short is not taken up again; asked for anew, it runs to its end.
        if (Get("/game/" + uid).status == 200) {
            const HttpReply asked = Delete("/game/" + uid);
            ASSERT_EQ(Text(asked, "response_uri"), "/uninstall/" + uid) << asked.body << agent_->Output();
            ASSERT_TRUE(WaitFor([&] { return Complete(uid); })) << agent_->Output();
        }
        EXPECT_EQ(Get("/game/" + uid).status, 404);
    }
    EXPECT_TRUE(fs::exists(played + "/Sub"));
    EXPECT_FALSE(fs::exists(first + "/Sub"));
    EXPECT_FALSE(fs::exists(second + "/Sub"));
    EXPECT_EQ(Delete("/gamesession/game").status, 200);
    EXPECT_TRUE(WaitFor([&] { return !fs::exists("/proc/" + std::to_string(pid) + "/exe"); }));
}

}  // namespace
