// The game stub as the Agent starts it: an installed game whose folder holds the built stub's bundle
// beside "Versions", POST /gamesession, the test game acknowledging, and a second start handing its
// arguments to the game that runs. The stub uses the game's own hand-over block here.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "Agent/Testing/ProductAgent.h"
#include "tests/e2e/StubBlock.h"

namespace {

namespace fs = std::filesystem;
using AgentTest::Quoted;
using AgentTest::Text;
using AgentTest::WaitFor;

std::vector<std::string> Lines(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class GameStubAgentTest : public AgentTest::ProductAgentTest {
protected:
    GameStubAgentTest() {
        // The stub and the game name their hand-over block after the folder root: under the
        // layout's own root, runs of other tests and suites on this machine use other blocks.
        environment_.push_back("VEXMOOR_FOLDER_ROOT=" + layout_.Root().string());
        control_ = layout_.Root() / "control";
        fs::create_directories(control_);
        environment_.push_back("TEST_GAME_FOLDER=" + control_.string());
        environment_.push_back("TEST_GAME_BEHAVIOUR=ack accept-lines");
    }
    ~GameStubAgentTest() override {
        std::ofstream(control_ / "quit-all") << "";
        for (pid_t game : Games()) {
            WaitFor([&] {
                return fs::exists(control_ / (std::to_string(game) + ".exited")) || kill(game, 0) != 0;
            });
            kill(game, SIGKILL);
        }
        agent_.reset();
        // The block outlives the killed game: it goes with the test.
        EndToEnd::RemoveStubBlockUnder(layout_.Root().string());
    }
    std::set<pid_t> Games() const {
        std::set<pid_t> pids;
        for (const auto& entry : fs::directory_iterator(control_)) {
            const std::string name = entry.path().filename().string();
            if (name.ends_with(".args")) pids.insert(pid_t(std::stoi(name)));
        }
        return pids;
    }

    fs::path control_;
};

TEST_F(GameStubAgentTest, TheAgentStartsTheStubWhichStartsTheGameOrHandsOverToIt) {
    const std::string folder = Folder("Tharvex II");
    fs::copy(STUB_BUNDLE_PATH, fs::path(folder) / "Tharvex II.app", fs::copy_options::recursive);
    fs::create_directories(fs::path(folder) / "Versions" / "Base00042");
    fs::copy(TEST_GAME_BUNDLE, fs::path(folder) / "Versions" / "Base00042" / "TX2.app",
             fs::copy_options::recursive);
    // A product that allows more than one session: a later start's stub may hand its command line
    // over to the game that runs.
    Start({{"g1", R"({"product": "tvx", "binary_launch_path": "Tharvex II.app", "supports_multibox": true,
                     "install_dir": )" +
                      Quoted(folder) + "}"}});

    const auto started = Post("/gamesession", R"({"uid": "g1", "launch_arguments": ["a", "b c"]})");
    EXPECT_EQ(Text(started, "response_uri"), "/gamesession/g1") << started.body;
    ASSERT_TRUE(agent_->WaitForOutput("] ends with status 0 (launch answered 0)", 120000))
        << agent_->Output();
    const auto games = Games();
    ASSERT_EQ(games.size(), 1u) << agent_->Output();
    const pid_t game = *games.begin();
    EXPECT_EQ(Lines(control_ / (std::to_string(game) + ".args")), (std::vector<std::string>{"a", "b c"}));
    EXPECT_TRUE(fs::exists(control_ / (std::to_string(game) + ".acked")));

    // The session follows the game the stub handed over to, after the stub has ended.
    ASSERT_TRUE(WaitFor([&] {
        const auto body = Get("/gamesession/g1/1");
        const Json::Element* pid = AgentTest::Member(body.json, "pid");
        return pid != nullptr && pid->IsNumber() && pid_t(pid->AsNumber()) == game;
    })) << Get("/gamesession/g1/1").body;
    // The next start's stub finds the game running.
    const auto again = Post("/gamesession", R"({"uid": "g1", "launch_arguments": ["x", "-launch"]})");
    ASSERT_EQ(Text(again, "response_uri"), "/gamesession/g1") << again.body;
    ASSERT_TRUE(agent_->WaitForOutputCount("] ends with status 0 (launch answered 0)", 2, 120000))
        << agent_->Output();
    EXPECT_EQ(AgentTest::ReadFile(control_ / (std::to_string(game) + ".taken.1")), "x\n-launch");
    EXPECT_EQ(Games(), std::set<pid_t>{game});
    // The block the test removes at its end is the one the stub and the game use.
    EXPECT_TRUE(fs::exists("/dev/shm" + EndToEnd::StubBlockNameUnder(layout_.Root().string())));
}

}  // namespace
