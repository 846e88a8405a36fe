// The agent manager's version check, registration, shortcut, background download and uninstall
// against the Agent's task-test build (and the publisher's patch service for the version): each
// goes to its end with the listeners told, and nothing is asked in a loop.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Agent/Testing/ProductAgent.h"
#include "Agent/Testing/RawHttp.h"
#include "Bootstrapper/AgentClient/AgentManager.h"
#include "Bootstrapper/AgentClient/AgentManagerTestSupport.h"
#include "PatchService.h"

namespace {

using namespace AgentClientTest;

class ManagerKindsTest : public AgentTest::ProductAgentTest {
protected:
    ManagerKindsTest() {
        preferences_ = layout_.Root() / "preferences";
        fs::create_directories(preferences_);
        environment_.push_back("XDG_CONFIG_HOME=" + preferences_.string());
    }
    ~ManagerKindsTest() override {
        if (manager_) {
            manager_->Stop();
            manager_->RemoveListener(&listener_);
        }
        manager_.reset();
        service_.Release();
        agent_.reset();
    }
    void SetUp() override {
        // Build 101 is published; the product has 100.
        service_.Answer({{"tvx", "Mac", "a;b;101;0;0"}});
        folder_ = Folder("One");
        Start({{"g1", R"({"product": "tvx", "update_method": "simple update", "universal_patch_id": 100,
                 "playable": true, "patch_url": )" +
                          AgentTest::Quoted(service_.Url()) + R"(, "install_dir": )" +
                          AgentTest::Quoted(folder_) + "}"}});
        if (HasFatalFailure()) return;
        // The port asked for may have been taken before the Agent bound it; it then says which.
        port_ = AgentTest::ServedPort(agent_->Output(), port_);
        // The client finds this Agent where the users' programs look for it.
        fs::create_directories(root_.AgentFolder() / "Agent.app");
        WriteText(root_.AgentFolder() / "Agent.dat", std::to_string(port_));
        const std::string client = (root_.Root() / "Client" / "Setup.app").string();
        fs::create_directories(client);
        manager_ = std::make_unique<Agent::AgentManagerImpl>(Agent::Scoped<Agent::AgentServer>(
            new Agent::AgentServer(client.c_str(), "enUS", "retail", Transport::Http)));
        manager_->AddListener(&listener_);
        manager_->Start();
        ASSERT_TRUE(listener_.WaitFor("OnGameData g1")) << log_.Text();
    }
    // The client log's entry of an exchange (add "\n" for the exact path).
    std::string Exchange(const std::string& verb, const std::string& path) {
        return verb + ": http://127.0.0.1:" + std::to_string(port_) + path;
    }
    // Waits until the client log has that many entries starting so.
    bool WaitForEntries(const std::string& entry, size_t count) {
        const auto end = std::chrono::steady_clock::now() + kGiveUp;
        while (log_.Count(entry) < count) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    // The request body the client log shows after the first entry of the exchange.
    std::string BodyOf(const std::string& entry) {
        const std::string text = log_.Text();
        const size_t at = text.find(entry);
        if (at == std::string::npos) return {};
        const size_t form = text.find("FORM DATA: ", at);
        if (form == std::string::npos) return {};
        return text.substr(form, text.find("RESPONSE:", form) - form);
    }

    ScopedClientLog log_;
    ScopedFolderRoot root_;
    fs::path preferences_;
    std::string folder_;
    Vexmoor::Publisher::PatchService service_;
    RecordingListener listener_;
    std::unique_ptr<Agent::AgentManagerImpl> manager_;
};

// The check is posted once and polled until the Agent's task is complete; the newer build makes
// the game not playable, which re-reads its record.
TEST_F(ManagerKindsTest, AVersionCheckIsPolledToItsEndAndReportsTheGame) {
    const size_t reads = log_.Count(Exchange("GET", "/game/g1") + "\n");
    manager_->CheckVersion("g1");
    ASSERT_TRUE(WaitForEntries(Exchange("GET", "/version/g1"), 1)) << log_.Text();
    ASSERT_TRUE(WaitForEntries(Exchange("GET", "/game/g1") + "\n", reads + 1)) << log_.Text();
    ASSERT_TRUE(listener_.WaitFor("OnVersion g1"));
    EXPECT_EQ(log_.Count(Exchange("POST", "/version") + "\n"), 1u);
    EXPECT_EQ(service_.Posts(), 1u);
    EXPECT_NE(BodyOf(Exchange("POST", "/version") + "\n").find("{\"uid\":\"g1\"}"), std::string::npos);
    EXPECT_EQ(listener_.Count("OnError g1"), 0u) << testing::PrintToString(listener_.Lines());
}

// A folder with the product's marker becomes a game of the Agent: the list and the game are read
// again and the listeners get its record.
TEST_F(ManagerKindsTest, ARegisteredFolderBecomesAGame) {
    const std::string marked = Folder("Marked");
    std::ofstream(marked + "/.agent.db") << R"({"uid": "g7", "config": {"product": "marked"}})";
    manager_->RegisterGameWithBody("g7", R"({"search_dirs": [)" + AgentTest::Quoted(marked) + "]}");
    ASSERT_TRUE(listener_.WaitFor("OnGameData g7")) << log_.Text();
    EXPECT_EQ(log_.Count(Exchange("POST", "/register") + "\n"), 1u);
    EXPECT_NE(BodyOf(Exchange("POST", "/register") + "\n").find("\"uid\" : \"g7\""), std::string::npos);
    EXPECT_EQ(listener_.Count("OnError g7"), 0u) << testing::PrintToString(listener_.Lines());
}

TEST_F(ManagerKindsTest, AShortcutIsAskedForAtEveryRequest) {
    manager_->CreateShortcut("g1", "One \"Game\"");
    ASSERT_TRUE(WaitForEntries(Exchange("POST", "/createshortcut"), 1)) << log_.Text();
    manager_->CreateShortcut("g1", "One \"Game\"");
    ASSERT_TRUE(WaitForEntries(Exchange("POST", "/createshortcut"), 2)) << log_.Text();
    const std::string body = BodyOf(Exchange("POST", "/createshortcut"));
    EXPECT_NE(body.find("\"uid\" : \"g1\""), std::string::npos) << body;
    EXPECT_NE(body.find("One \\\"Game\\\""), std::string::npos) << body;
}

// A product that does not download in the background: the Agent's answer ends the operation,
// and the next request starts it again.
TEST_F(ManagerKindsTest, ABackgroundDownloadEndsWithTheAgentsAnswer) {
    manager_->StartBackgroundDownload("g1", false);
    ASSERT_TRUE(WaitForEntries(Exchange("POST", "/backfill"), 1)) << log_.Text();
    const std::string body = BodyOf(Exchange("POST", "/backfill"));
    EXPECT_NE(body.find("\"background_download\": false"), std::string::npos) << body;
    manager_->StartBackgroundDownload("g1", false);
    ASSERT_TRUE(WaitForEntries(Exchange("POST", "/backfill"), 2)) << log_.Text();
}

// The game's record goes from the Agent: the client's record is emptied and the listeners hear
// that the game is not installed.
TEST_F(ManagerKindsTest, AnUninstalledGameIsReportedNotInstalled) {
    manager_->UninstallGame("g1");
    ASSERT_TRUE(listener_.WaitFor("OnGameNotInstalled g1")) << log_.Text();
    EXPECT_EQ(log_.Count(Exchange("DELETE", "/game/g1") + "\n"), 1u);
    const Agent::Scoped<Agent::GameResource> game = manager_->FindGameResource("g1");
    ASSERT_TRUE(game);
    EXPECT_FALSE(game->Game()->serverData->valid);
}

}  // namespace
