// The agent manager against the real Agent laid out with its Switcher as an install leaves them
// (the Agent's task-test build), with the publisher stand-in: the product's blob and torrent on
// nginx, a scripted tracker and aria2c seeding the tome.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "Agent/Testing/JsonText.h"
#include "Aria2Peer.h"
#include "Bootstrapper/AgentClient/AgentManager.h"
#include "Bootstrapper/AgentClient/AgentManagerTestSupport.h"
#include "Bootstrapper/AgentClient/InstalledAgentTestSupport.h"
#include "LauncherTome.h"
#include "Packages/URL/testdata/NginxServer.h"
#include "Product.h"
#include "ScriptedTracker.h"

namespace {

using namespace AgentClientTest;
using Agent::Scoped;

const char* const kUid = "launcher1";

std::string Peers(uint16_t port) {
    std::string peers = std::string("\x7f\x00\x00\x01", 4);
    peers += char(port >> 8);
    peers += char(port & 0xFF);
    return "d8:intervali1800e5:peers" + std::to_string(peers.size()) + ":" + peers + "e";
}

// An install handler that hands the form to the test's thread, which answers it.
class FormHandler : public Agent::InstallHandler {
public:
    FormHandler(std::string blob) : blob_(std::move(blob)) {}
    std::string GetUid() override { return kUid; }
    std::string GetBlobUrl() override { return blob_; }
    void OnRegistered() override {}
    void OnFormRequired(const Scoped<Agent::InstallForm>&) override {
        std::lock_guard<std::mutex> hold(lock_);
        ++forms_;
        changed_.notify_all();
    }
    void OnBlobUrlRequired(const std::string&) override {}
    void OnInstallAccepted() override {}
    bool WaitForForm(int count) {
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait_for(hold, kGiveUp, [&] { return forms_ >= count || released_; });
        return forms_ >= count;
    }
    // Ends every wait for a form.
    void Release() {
        std::lock_guard<std::mutex> hold(lock_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::string blob_;
    std::mutex lock_;
    std::condition_variable changed_;
    int forms_ = 0;
    bool released_ = false;
};

class AgentInstallTest : public InstalledAgentTest {
protected:
    void SetUp() override {
        if (!nginx_.Available()) GTEST_SKIP() << nginx_.Reason();
        ASSERT_NE(tracker_.Port(), 0);
        InstalledAgentTest::SetUp();
        if (HasFatalFailure()) return;
        // The Switcher starts the task-test build of the Agent in place of the plain one.
        for (const auto& entry : fs::directory_iterator(home_.AgentFolder())) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("Agent.", 0) != 0 || name == "Agent.app" || !entry.is_directory()) continue;
            const fs::path program = entry.path() / "Agent.app" / "Contents" / "MacOS" / "Agent";
            fs::remove(program);
            fs::copy_file(AGENT_TASK_TEST_EXECUTABLE, program);
        }
        const uint16_t listen = 0;  // the download session binds a port of its own
        const std::string settings = "<config><setting name=\"ListenPortMin\" value=\"" +
                                     std::to_string(listen) + "\"/><setting name=\"ListenPortMax\" value=\"" +
                                     std::to_string(listen) + "\"/></config>";
        std::ofstream(home_.AgentFolder() / "agent.db")
            << R"({"/agent": {"resource": {"agentroot": {"patch_url": "", "config_xml": )"
            << AgentTest::Quoted(settings)
            << R"(}}, "links": ["/agent"]}, "/": {"resource": {"root": []}, "links": ["/"]}})";
        setenv("AGENT_TEST_FREE_SPACE", "1000000000", 1);
        nginx_.WriteDocument("launcher.blob",
                             R"({"config": {"update_method": "simple update", "product": "clnt",
            "patch_url": "http://127.0.0.1:1/patch", "install_progress_info": [10000000],
            "form": {"eula": {"url": "http://eula/"}, "game_dir": {"default": "Applications"},
                     "language": {"default": ["enUS"], "list": ["enUS"]}}}})");
        std::string scratch = (std::filesystem::temp_directory_path() / "managerinstall-XXXXXX").string();
        ASSERT_NE(mkdtemp(scratch.data()), nullptr);
        scratch_ = scratch;
        game_ = (home_.Root() / "Games" / "Launcher").string();
        fs::create_directories(home_.Root() / "Games");
    }
    void TearDown() override {
        if (manager_) {
            manager_->Stop();
            manager_->RemoveListener(&listener_);
            manager_.reset();
        }
        seeder_.reset();
        unsetenv("AGENT_TEST_FREE_SPACE");
        InstalledAgentTest::TearDown();
        if (!scratch_.empty()) fs::remove_all(scratch_);
    }
    // The tome as a one-file torrent on nginx; seeded by aria2c when asked.
    void Publish(bool seed) {
        tome_ = Vexmoor::Publisher::MakeLauncherTome(uint32_t(getpid()) * 31u, 12, 200000);
        const std::string bytes = Vexmoor::Publisher::WriteLauncherTome(tome_, scratch_);
        ASSERT_FALSE(bytes.empty());
        Vexmoor::Publisher::Product product("Installer Tome.pkv", 32768, uint32_t(getpid()) * 31u);
        product.Add({"Installer Tome.pkv", bytes, "", {}, {}, {}, {}, {}});
        product.SetSingleFile(true);
        product.TopLevel()["announce"] = tracker_.AnnounceUrl();
        seedRoot_ = scratch_ + "/seed";
        ASSERT_TRUE(product.WriteTo(seedRoot_));
        torrentPath_ = scratch_ + "/launcher.torrent";
        std::ofstream(torrentPath_, std::ios::binary) << product.Torrent();
        nginx_.WriteDocument("launcher.torrent", product.Torrent());
        if (seed) Seed();
    }
    void Seed() {
        std::string why;
        seeder_ = Vexmoor::Publisher::Aria2Peer::Seed(torrentPath_, seedRoot_, &why);
        ASSERT_NE(seeder_, nullptr) << why;
        tracker_.Answer(200, Peers(seeder_->Port()));
    }
    Agent::AgentManagerImpl& Manager() {
        if (!manager_) {
            manager_ = std::make_unique<Agent::AgentManagerImpl>(Server(Transport::Http));
            manager_->AddListener(&listener_);
        }
        return *manager_;
    }
    // The form's answers, from the test's own thread.
    void Answer() {
        Scoped<Agent::LocalRequestInfo> answers(new Agent::LocalRequestInfo);
        answers->gameFolder = game_;
        answers->eulaAccepted = true;
        answers->language = "enUS";
        answers->tomeKind = 2;
        answers->tomeLocation = nginx_.Url("/launcher.torrent");
        answers->finalized = true;
        Manager().SetLocalRequest(kUid, answers);
    }
    // The client log's entry of an exchange (a prefix: add "\n" for the exact path).
    std::string Exchange(const std::string& verb, const std::string& path) {
        return verb + ": http://127.0.0.1:" + std::to_string(port_) + path;
    }

    Vexmoor::URL::TestSupport::NginxServer nginx_;
    Vexmoor::Publisher::ScriptedTracker tracker_;
    std::unique_ptr<Vexmoor::Publisher::Aria2Peer> seeder_;
    Vexmoor::Publisher::LauncherTome tome_;
    std::string scratch_, seedRoot_, torrentPath_, game_;
    RecordingListener listener_;
    std::unique_ptr<Agent::AgentManagerImpl> manager_;
};

// Without a patch service the Agent's own update check ends in an error; either way the Agent
// update operation reports its end once and asks nothing more.
TEST_F(AgentInstallTest, StartUpListsTheGamesAndChecksTheAgentOnce) {
    Manager().Start();
    ASSERT_TRUE(listener_.WaitFor("OnGameList"));
    ASSERT_TRUE(listener_.WaitFor("OnOperationStatus vexmoor_update_agent 1 0")) << log_.Text();
    Manager().StopGameOperations("barrier");
    for (int i = 0; i < 1200 && log_.Count(Exchange("GET", "/game/barrier")) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(log_.Count(Exchange("GET", "/game/barrier")), 1u);
    EXPECT_EQ(log_.Count(Exchange("GET", "/game") + "\n"), 1u) << log_.Text();
    EXPECT_EQ(log_.Count(Exchange("GET", "/agent") + "\n"), 1u);
    EXPECT_EQ(listener_.Count("OnOperationStatus vexmoor_update_agent"), 1u);
}

TEST_F(AgentInstallTest, AGameIsInstalledFromItsBlobAndFormAnswers) {
    Publish(true);
    FormHandler handler(nginx_.Url("/launcher.blob"));
    Manager().Start();
    ASSERT_TRUE(Manager().AddInstallHandler(&handler));
    ASSERT_TRUE(handler.WaitForForm(1)) << log_.Text();
    Answer();
    ASSERT_TRUE(listener_.WaitFor("OnInstallComplete " + std::string(kUid))) << log_.Text();
    Manager().RemoveInstallHandler(&handler);
    EXPECT_TRUE(listener_.Has("OnOperationStatus launcher1 1 1"));
    EXPECT_TRUE(listener_.Has("OnInstallStarted launcher1 new"));
    EXPECT_TRUE(listener_.Has("OnOperationStatus launcher1 1 0"));
    EXPECT_GE(listener_.Count("OnInstallProgress launcher1"), 1u);
    EXPECT_EQ(listener_.Count("OnError launcher1"), 0u) << testing::PrintToString(listener_.Lines());
    for (const auto& file : tome_.files) {
        std::string name = file.name;
        for (char& c : name)
            if (c == '\\') c = '/';
        EXPECT_EQ(ReadText(fs::path(game_) / name), file.data) << file.name;
    }
    const std::string log = log_.Text();
    EXPECT_NE(log.find(Exchange("POST", "/install")), std::string::npos);
    EXPECT_NE(log.find(Exchange("POST", "/install/launcher1")), std::string::npos);
    EXPECT_NE(log.find(Exchange("GET", "/install/launcher1")), std::string::npos);

    // The installed game is updated through "/update" with its uid alone.
    ASSERT_TRUE(listener_.WaitFor("OnGameData launcher1"));
    Manager().InstallGame(kUid, false);
    ASSERT_TRUE(listener_.WaitFor("OnOperationStatus launcher1 1 1") && [&] {
        for (int i = 0; i < 1200 && log_.Count(Exchange("POST", "/update")) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return log_.Count(Exchange("POST", "/update")) == 1;
    }()) << log_.Text();
    EXPECT_NE(log_.Text().find("{\"uid\":\"launcher1\"}"), std::string::npos);
}

TEST_F(AgentInstallTest, ACancelledInstallEndsWithStatusTwo) {
    Publish(false);  // no peer: the download waits
    FormHandler handler(nginx_.Url("/launcher.blob"));
    Manager().Start();
    ASSERT_TRUE(Manager().AddInstallHandler(&handler));
    ASSERT_TRUE(handler.WaitForForm(1)) << log_.Text();
    Answer();
    ASSERT_TRUE(listener_.WaitFor("OnInstallStarted launcher1")) << log_.Text();
    Manager().CancelInstall(kUid);
    ASSERT_TRUE(listener_.WaitFor("OnOperationStatus launcher1 1 2")) << log_.Text();
    Manager().RemoveInstallHandler(&handler);
    EXPECT_EQ(listener_.Count("OnInstallComplete launcher1"), 0u);
    EXPECT_EQ(log_.Count(Exchange("DELETE", "/install/launcher1")), 1u) << log_.Text();
}

// The Agent killed while an install is polled: the manager brings up a new Agent through the
// Switcher, the listeners then hear the install's end (its completion, or an error), never
// silence, and nothing is asked in a tight loop.
TEST_F(AgentInstallTest, AnAgentKilledDuringAnInstallIsBroughtBack) {
    Publish(false);
    FormHandler handler(nginx_.Url("/launcher.blob"));
    Manager().Start();
    ASSERT_TRUE(Manager().AddInstallHandler(&handler));
    ASSERT_TRUE(handler.WaitForForm(1)) << log_.Text();
    Answer();
    ASSERT_TRUE(listener_.WaitFor("OnInstallStarted launcher1")) << log_.Text();
    const Agent::Scoped<Agent::AgentServer> server = Manager().Server();
    const int32_t first = server->AgentPid();
    ASSERT_GT(first, 0);
    // The seeder is announced before the kill: a new Agent's first announce finds it.
    Seed();
    const auto killed = std::chrono::steady_clock::now();
    ASSERT_EQ(kill(first, SIGKILL), 0);
    // The Switcher may have made the Agent a child of this process: reap it, as the system's
    // launcher would, so that its process id is gone.
    waitpid(first, nullptr, 0);
    // A new Agent may ask for the form again.
    std::thread answering([&] {
        if (handler.WaitForForm(2)) Answer();
    });
    // Bringing up an Agent has bounds of its own (its checks and its start); when none answers,
    // the listeners hear that ("agent", code 2).
    const std::string end = listener_.WaitForAny(
        {"OnInstallComplete launcher1", "OnError launcher1", "OnInstallFailed launcher1", "OnError agent"});
    EXPECT_FALSE(end.empty()) << "silence: " << testing::PrintToString(listener_.Lines()) << log_.Text();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - killed).count() + 1.0;
    if (end == "OnInstallComplete launcher1") {
        for (const auto& file : tome_.files) {
            std::string name = file.name;
            for (char& c : name)
                if (c == '\\') c = '/';
            EXPECT_EQ(ReadText(fs::path(game_) / name), file.data) << file.name;
        }
    }
    EXPECT_NE(server->AgentPid(), first);
    Manager().RemoveInstallHandler(&handler);
    manager_->Stop();
    handler.Release();
    answering.join();
    // Polls are 500 ms apart; a reconnect adds a few exchanges, never hundreds a second (the
    // client's log has an entry for every exchange over HTTP).
    const size_t exchanges = log_.Count(": http://127.0.0.1:");
    EXPECT_LT(double(exchanges) / seconds, 20.0) << exchanges << " exchanges in " << seconds << " s";
}

}  // namespace
