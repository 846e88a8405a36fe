// Game sessions through the agent manager against the Agent's task-test build, with the fake game
// in the product's folder: each queued launch starts the game once, one period after the other.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Agent/Testing/ProductAgent.h"
#include "Bootstrapper/AgentClient/AgentManager.h"
#include "Bootstrapper/AgentClient/AgentManagerTestSupport.h"

namespace {

using namespace AgentClientTest;

class ManagerSessionTest : public AgentTest::ProductAgentTest {
protected:
    ManagerSessionTest() {
        games_ = layout_.Root() / "Started";
        fs::create_directories(games_);
        roots_ = {{"gamesession", "gamesessionroot"}};
        environment_.push_back("FAKE_GAME_FOLDER=" + games_.string());
    }
    ~ManagerSessionTest() override {
        if (manager_) {
            manager_->Stop();
            manager_->RemoveListener(&listener_);
        }
        manager_.reset();
        agent_.reset();
        for (const auto& entry : fs::directory_iterator(games_)) {
            const std::string name = entry.path().filename().string();
            if (name.ends_with(".args")) kill(pid_t(std::stoi(name)), SIGKILL);
        }
    }
    void SetUp() override {
        const std::string folder = Folder("One");
        fs::copy(FAKE_GAME_BUNDLE, fs::path(folder) / "Game.app", fs::copy_options::recursive);
        Start(
            {{"g1",
              R"({"product": "tvx", "binary_launch_path": "Game.app", "supports_multibox": true, "install_dir": )" +
                  AgentTest::Quoted(folder) + "}"}});
        // The client finds this Agent where the users' programs look for it.
        fs::create_directories(root_.AgentFolder() / "Agent.app");
        WriteText(root_.AgentFolder() / "Agent.dat", std::to_string(port_));
        const std::string client = (root_.Root() / "Client" / "Setup.app").string();
        fs::create_directories(client);
        manager_ = std::make_unique<Agent::AgentManagerImpl>(Agent::Scoped<Agent::AgentServer>(
            new Agent::AgentServer(client.c_str(), "enUS", "retail", Transport::Http)));
        manager_->AddListener(&listener_);
    }
    size_t GamesStarted() {
        size_t n = 0;
        for (const auto& entry : fs::directory_iterator(games_))
            if (entry.path().filename().string().ends_with(".args")) ++n;
        return n;
    }
    // The times of the client log's entries for the exchange, in ms of the day.
    std::vector<uint64_t> Times(const std::string& entry) {
        std::vector<uint64_t> times;
        const std::string text = log_.Text();
        for (size_t at = text.find(entry); at != std::string::npos; at = text.find(entry, at + 1)) {
            const size_t line = text.rfind('\n', at) + 1;
            const std::string stamp = text.substr(line, 12);  // HH:MM:SS.mmm
            times.push_back(uint64_t(std::stoi(stamp.substr(0, 2))) * 3600000 +
                            std::stoi(stamp.substr(3, 2)) * 60000 + std::stoi(stamp.substr(6, 2)) * 1000 +
                            std::stoi(stamp.substr(9, 3)));
        }
        return times;
    }

    ScopedClientLog log_;
    ScopedFolderRoot root_;
    fs::path games_;
    RecordingListener listener_;
    std::unique_ptr<Agent::AgentManagerImpl> manager_;
};

TEST_F(ManagerSessionTest, TwoQueuedLaunchesStartTheGameTwiceOnePeriodApart) {
    // Both are queued before the first request goes out.
    manager_->LaunchGame("g1");
    manager_->LaunchGameWithArguments("g1", {"-windowed"});
    manager_->Start();
    ASSERT_TRUE(listener_.WaitFor("OnOperationStatus g1 3 1")) << log_.Text();
    const std::string post = "POST: http://127.0.0.1:" + std::to_string(port_) + "/gamesession\n";
    for (int i = 0; i < 1200 && log_.Count(post) < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(log_.Count(post), 2u) << log_.Text();
    const std::vector<uint64_t> times = Times(post);
    ASSERT_EQ(times.size(), 2u);
    EXPECT_GE(times[1] - times[0], 4900u);  // one game session period after the first reply
    for (int i = 0; i < 1200 && GamesStarted() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(GamesStarted(), 2u);
    // The launch without arguments carries the uid alone.
    const std::string text = log_.Text();
    const size_t first = text.find(post);
    ASSERT_NE(first, std::string::npos);
    const size_t form = text.find("FORM DATA: ", first);
    ASSERT_NE(form, std::string::npos) << text;
    const std::string body = text.substr(form, text.find("RESPONSE:", form) - form);
    EXPECT_NE(body.find("\"uid\" : \"g1\""), std::string::npos) << body;
    EXPECT_EQ(body.find("launch_arguments"), std::string::npos) << body;
    EXPECT_NE(text.find("\"-windowed\""), std::string::npos);
}

}  // namespace
