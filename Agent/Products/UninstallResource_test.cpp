// Uninstall tasks in a running Agent: DELETE /game/<uid> of a product with a list of uninstall
// commands, the task waiting for the launch lock as a game start does, the commands run with the
// product's uid, the game resource gone at the end, and tasks cut short by a killed Agent.
#include "Agent/Products/UninstallResource.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <random>
#include <thread>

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

// Every file below a folder with its bytes, links as their targets.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(entry.path(), folder).string();
        if (entry.is_symlink())
            files[name] = "-> " + fs::read_symlink(entry.path()).string();
        else if (entry.is_regular_file())
            files[name] = AgentTest::ReadFile(entry.path());
        else
            files[name] = "(folder)";
    }
    return files;
}

// An uninstall list that aims every command that takes a path at `victim` (another product's
// folder, its parent, a link into it), and deletes "own.txt" of its own folder once.
std::string HostileList(const std::string& victim, const std::string& own) {
    const std::string parent = fs::path(victim).parent_path().string();
    const std::string q = Quoted(victim);
    return R"([{"delete_folder": {"folder_path": )" + q + R"(}},
        {"delete_folder": {"folder_path": )" +
           Quoted(victim + "/Sub") + R"(}},
        {"delete_folder": {"folder_path": )" +
           Quoted(parent) + R"(}},
        {"delete_folder": {"folder_path": )" +
           Quoted(own + "/../" + fs::path(victim).filename().string()) + R"(}},
        {"delete_folder": {"folder_path": )" +
           Quoted(own + "/toVictim/Sub") + R"(}},
        {"delete_folder": {"root": "install_dir", "relative_path": "Sub", "source_uri": "ga",
                           "source_root": )" +
           q + R"(}},
        {"delete_folder": {"folder_path": )" +
           q + R"(, "SOURCE_ROOT": )" + q + R"(}},
        {"delete_file": {"file_name": )" +
           Quoted(victim + "/loose.txt") + R"(}},
        {"delete_file": {"file_name": )" +
           Quoted(own + "/toVictim/loose.txt") + R"(}},
        {"move_path": {"old_path": )" +
           Quoted(victim + "/loose.txt") + R"(, "new_path": )" + Quoted(own + "/stolen.txt") + R"(}},
        {"fix_file_attributes": {"file_path": )" +
           Quoted(victim + "/loose.txt") + R"(, "file_attributes": 1}},
        {"fix_folder_permissions": {"folder_path": )" +
           q + R"(}},
        {"create_folder": {"folder_path": )" +
           Quoted(victim + "/Planted") + R"(}},
        {"create_link": {"target": )" +
           Quoted(victim + "/loose.txt") + R"(, "link": )" + Quoted(own + "/alias") + R"(}},
        {"create_link": {"target": )" +
           Quoted(own + "/keep.txt") + R"(, "link": )" + Quoted(victim + "/alias") + R"(}},
        {"preallocate_file": {"file_path": )" +
           Quoted(victim + "/grown") + R"(, "file_size": 4096}},
        {"execute": {"binary_path": )" +
           Quoted(victim + "/Game.app") + R"(}},
        {"delete_file": {"file_name": )" +
           Quoted(own + "/own.txt") + R"(}}])";
}

// Products A and B, B's uninstall list aimed at A's folder: uninstalling B leaves A whole.
class UninstallScopeTest : public UninstallTaskTest {
protected:
    void SetUp() override {
        victim_ = GameFolder("A");
        own_ = GameFolder("B");
        std::ofstream(own_ + "/own.txt") << "own";
        std::ofstream(own_ + "/keep.txt") << "keep";
        fs::create_directory_symlink(victim_, own_ + "/toVictim");
        before_ = Snapshot(victim_);
        Start({{"ga", R"({"product": "tvx", "binary_launch_path": "Game.app", "install_dir": )" +
                          Quoted(victim_) + "}"}});
    }
    // Uninstalls the uid and checks that only its own file went and A is as it was.
    void UninstallAndCheck(const std::string& uid) {
        ASSERT_EQ(Get("/game/" + uid).status, 200) << agent_->Output();
        const HttpReply started = Delete("/game/" + uid);
        ASSERT_EQ(Text(started, "response_uri"), "/uninstall/" + uid) << started.body;
        ASSERT_TRUE(WaitFor([&] { return Complete(uid); })) << agent_->Output();
        const std::string output = agent_->Output();
        EXPECT_EQ(Snapshot(victim_), before_) << output;
        EXPECT_EQ(Get("/game/ga").status, 200);
        EXPECT_EQ(Get("/game/" + uid).status, 404);
        // The refused commands did not stop the list: its last command ran.
        EXPECT_FALSE(fs::exists(own_ + "/own.txt")) << output;
        EXPECT_TRUE(fs::exists(own_ + "/keep.txt"));
        EXPECT_FALSE(fs::exists(own_ + "/stolen.txt"));
        EXPECT_FALSE(fs::exists(own_ + "/alias"));
        for (const std::string& line : {"Refused operation: delete_folder folderPath=\"" + victim_ +
                                            "\" is not inside the product's folder \"" + own_ + "\"\n",
                                        "Refused operation: delete_file filename=\"" + victim_ +
                                            "/loose.txt\" is not inside the product's folder",
                                        "Refused operation: move_path oldPath=\"" + victim_ +
                                            "/loose.txt\" is not inside the product's folder",
                                        "Refused operation: execute binaryPath=\"" + victim_ +
                                            "/Game.app\" is not inside the product's folder"}) {
            EXPECT_NE(output.find(line), std::string::npos) << line << "\n" << output;
        }
        EXPECT_TRUE(WaitFor([&] { return Member(SavedDatabase(), "/game/ga") != nullptr; }));
    }

    std::string victim_, own_;
    std::map<std::string, std::string> before_;
};

TEST_F(UninstallScopeTest, ARegisteredProductsListActsOnlyInItsOwnFolder) {
    const HttpReply registered = Post(
        "/register", R"({"uid": "gb", "install_dir": )" + Quoted(own_) +
                         R"(, "config": {"binary_launch_path": "Game.app", "binary_version_path": "Game.app",
                                  "uninstall": )" +
                         HostileList(victim_, own_) + "}}");
    ASSERT_EQ(Text(registered, "result_uri"), "/game/gb") << registered.body << agent_->Output();
    UninstallAndCheck("gb");
}

TEST_F(UninstallScopeTest, AnAdoptedMarkersListActsOnlyInItsOwnFolder) {
    std::ofstream(own_ + "/.agent.db") << R"({"uid": "gb", "preinstalled": true, "config": {"product": "tvx",
        "binary_launch_path": "Game.app", "uninstall": )" +
                                              HostileList(victim_, own_) + "}}";
    const HttpReply adopted = Post("/install", R"({"uid": "gb", "install_dir": )" + Quoted(own_) + "}");
    ASSERT_EQ(adopted.status, 200) << adopted.body;
    ASSERT_EQ(adopted.body.find("error"), std::string::npos) << adopted.body;
    UninstallAndCheck("gb");
}

// Round after round against one Agent: a product registered with a list aimed at A's folder is
// uninstalled, a background download of a product without a torrent is asked for, and the Agent
// is killed at a random moment. After each restart agent.db holds A and the torrent-less product,
// the uninstalled product is gone (asked again when the kill cut its task short), and A's folder
// and the other product's are byte for byte as they were.
TEST_F(UninstallScopeTest, KilledBetweenRoundsNoOtherProductLosesItsRecordOrItsFiles) {
    const std::string plain = GameFolder("Plain");
    const std::map<std::string, std::string> plainBefore = Snapshot(plain);
    ASSERT_EQ(Text(Post("/register", R"({"uid": "plain", "install_dir": )" + Quoted(plain) +
                                         R"(, "config": {"binary_launch_path": "Game.app"}})"),
                   "result_uri"),
              "/game/plain");
    // Only what was flushed outlives a kill.
    ASSERT_TRUE(WaitFor([&] { return Member(SavedDatabase(), "/game/plain") != nullptr; }));
    std::mt19937 random(20261228);
    std::uniform_int_distribution<int> pause(0, 3000);
    constexpr int kRounds = 200;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        const std::string uid = "u" + std::to_string(round);
        const std::string folder = GameFolder("U" + std::to_string(round));
        std::ofstream(folder + "/own.txt") << "own";
        const HttpReply registered =
            Post("/register", R"({"uid": )" + Quoted(uid) + R"(, "install_dir": )" + Quoted(folder) +
                                  R"(, "config": {"binary_launch_path": "Game.app", "uninstall": )" +
                                  HostileList(victim_, folder) + "}}");
        ASSERT_EQ(Text(registered, "result_uri"), "/game/" + uid) << registered.body << agent_->Output();
        ASSERT_EQ(Text(Delete("/game/" + uid), "response_uri"), "/uninstall/" + uid);
        EXPECT_EQ(Post("/backfill", R"({"uid": "plain"})").json, AgentTest::Parsed(R"({"error": 2212})"));
        // Anywhere from at once to after the task has ended.
        std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
        agent_->Signal(SIGKILL);
        agent_->WaitExit();
        Restart();

        // A product whose uninstall the kill cut short is asked for again, unless a task that
        // came back with the Agent ends it first.
        if (Get("/game/" + uid).status == 200) Delete("/game/" + uid);
        ASSERT_TRUE(WaitFor([&] { return Get("/game/" + uid).status == 404; })) << agent_->Output();
        ASSERT_EQ(Get("/game/ga").status, 200) << agent_->Output();
        ASSERT_EQ(Get("/game/plain").status, 200) << agent_->Output();
        // A flush moves agent.db aside for a moment before the new text takes its place.
        ASSERT_TRUE(WaitFor([&] {
            const Json::Element saved = SavedDatabase();
            return Member(saved, "/game/ga") != nullptr && Member(saved, "/game/plain") != nullptr;
        })) << AgentTest::ReadFile(layout_.Root() / "agent.db");
        ASSERT_EQ(Snapshot(victim_), before_);
        ASSERT_EQ(Snapshot(plain), plainBefore);
        ASSERT_TRUE(agent_->Running());
    }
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
