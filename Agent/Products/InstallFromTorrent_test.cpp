// POST /install in a running Agent (the test build, whose installer engine records what it is
// given) with installer data that comes by torrent: the torrent file on nginx, its data seeded by
// aria2c and announced by a tracker of the test, fetched through the Agent's own download engine.
// Also an Agent killed during that download: nothing of the killed task downloads again after the
// restart, and a new installation goes through.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "Agent/Engine/testdata/EngineFixture.h"
#include "Agent/Testing/AgentClient.h"
#include "Agent/Testing/AgentTestSupport.h"
#include "Agent/Testing/JsonText.h"
#include "ListenerOwner.h"
#include "Packages/URL/testdata/NginxServer.h"

namespace {

namespace fs = std::filesystem;
using Agent::Testing::SeededProduct;
using Agent::Testing::TempFolder;
using AgentTest::AgentLayout;
using AgentTest::AgentProcess;
using AgentTest::Call;
using AgentTest::HttpReply;
using AgentTest::Member;
using AgentTest::Number;
using AgentTest::Path;
using AgentTest::Quoted;
using AgentTest::Text;
using Vexmoor::Publisher::ScriptedTracker;

const char* const kServing = "Registered Event: \"database flush event\"\n";
constexpr int64_t kTotal = 10000000;

bool WaitFor(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// As the recording engine writes it.
std::string Fnv1a(const std::string& bytes) {
    uint64_t hash = 14695981039346656037ull;
    for (const char c : bytes) hash = (hash ^ uint8_t(c)) * 1099511628211ull;
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

class InstallFromTorrentTest : public testing::Test {
protected:
    InstallFromTorrentTest() : layout_("Agent.1234", "1.2.3.4", AGENT_TASK_TEST_EXECUTABLE) {}

    void SetUp() override {
        if (!nginx_.Available()) GTEST_SKIP() << nginx_.Reason();
        ASSERT_NE(tracker_.Port(), 0);
        product_ =
            std::make_unique<SeededProduct>(folder_, "tome", 6 * 32768 + 1000, seed_, tracker_.AnnounceUrl());
        nginx_.WriteDocument("tome.torrent", product_->torrent);
        nginx_.WriteDocument("game.blob", R"({"config": {"update_method": "simple update", "product": "GAME",
            "patch_url": "http://127.0.0.1:1/patch", "install_progress_info": [)" +
                                              std::to_string(kTotal) + R"(],
            "form": {"eula": {"url": "http://eula/"}, "game_dir": {"default": "Applications"},
                     "language": {"default": ["enUS"], "list": ["enUS"]}}}})");
        // The download engine's listen range comes from the stored settings: none, so that the
        // session binds a port of its own, since the default range is not ours to take on a shared
        // machine.
        const std::string settings =
            "<config><setting name=\"ListenPortMin\" value=\"0\"/><setting name=\"ListenPortMax\" "
            "value=\"0\"/></config>";
        std::ofstream(layout_.Root() / "agent.db")
            << R"({"/agent": {"resource": {"agentroot": {"patch_url": "", "config_xml": )" << Quoted(settings)
            << R"(}}, "links": ["/agent"]}, "/": {"resource": {"root": []}, "links": ["/"]}})";
        Start();
    }
    void Start() {
        port_ = AgentTest::HeldPort();
        // Temporary folders inside the layout: a killed Agent's download folder goes with it.
        fs::create_directories(layout_.Root() / "tmp");
        const std::vector<std::string> environment = {
            "TMPDIR=" + (layout_.Root() / "tmp").string(), "AGENT_TEST_INSTALLER_RECORD=" + Record(),
            "AGENT_TEST_FREE_SPACE=1000000000", "AGENT_TEST_INSTALLER_FILES=1"};
        agent_ = std::make_unique<AgentProcess>(
            layout_,
            AgentProcess::Options{{"--port=" + std::to_string(port_)}, 0, 0, "", false, environment});
        ASSERT_TRUE(agent_->WaitForOutput(kServing)) << agent_->Output();
        port_ = AgentTest::ServedPort(agent_->Output(), port_);
        token_ = AgentTest::TakeToken(port_);
        ASSERT_FALSE(token_.empty()) << agent_->Output();
    }
    std::string Record() { return (layout_.Root() / "engine.json").string(); }
    std::string Game(const std::string& name) {
        fs::create_directories(layout_.Root() / "Games");
        return (layout_.Root() / "Games" / name).string();
    }
    HttpReply Get(const std::string& path) { return Call(port_, "GET", path, token_); }
    HttpReply Post(const std::string& path, const std::string& body) {
        return Call(port_, "POST", path, token_, body);
    }
    // The form of a new installation of `uid` answered and finalized: its data by torrent.
    void StartInstall(const std::string& uid, const std::string& game) {
        const HttpReply created = Post("/install", R"({"uid": )" + Quoted(uid) + R"(, "blob_url": )" +
                                                       Quoted(nginx_.Url("/game.blob")) + "}");
        ASSERT_EQ(created.status, 201) << created.body;
        const HttpReply ready =
            Post("/install/" + uid, R"({"game_dir": )" + Quoted(game) + R"(, "tome_torrent": )" +
                                        Quoted(nginx_.Url("/tome.torrent")) +
                                        R"(, "eula": true, "language": ["enUS"], "finalized": true})");
        ASSERT_EQ(ready.status, 200) << ready.body;
        EXPECT_EQ(Text(ready.json, {"result_uri"}), "/game/" + uid);
    }
    // Polls /install/<uid> until it is complete, keeping each progress value seen.
    bool WaitComplete(const std::string& uid, std::vector<double>* progress) {
        return WaitFor([&] {
            const HttpReply status = Get("/install/" + uid);
            if (status.status != 200) return false;
            progress->push_back(Number(status.json, {"install_progress"}));
            return Number(status.json, {"state"}) == 1004;
        });
    }
    void ExpectInstalled(const std::string& uid, const std::string& game) {
        EXPECT_EQ(Get("/game/" + uid).status, 200);
        Json::Element marker;
        ASSERT_TRUE(Json::Parse(AgentTest::ReadFile(game + "/.agent.db"), marker)) << game;
        EXPECT_EQ(Text(marker, {"uid"}), uid);
    }

    TempFolder folder_;
    Vexmoor::URL::TestSupport::NginxServer nginx_;
    ScriptedTracker tracker_;
    std::unique_ptr<SeededProduct> product_;
    AgentLayout layout_;
    // The product's bytes, and so its info hash, are this test's own: Agents of other tests find
    // each other by local discovery, and a torrent session keeps one connection per address, so a
    // swarm shared over the loopback could hold the seeder out.
    uint32_t seed_ = uint32_t(getpid());
    uint16_t port_ = 0;
    std::unique_ptr<AgentProcess> agent_;
    std::string token_;
};

TEST_F(InstallFromTorrentTest, InstallsFromDataFetchedByTorrent) {
    std::string why;
    ASSERT_TRUE(product_->StartSeeding(&why)) << why;
    tracker_.Answer(200, Agent::Testing::PeersReply({product_->Port()}));
    const std::string game = Game("Tome") + "/Install";
    StartInstall("tome1", game);
    std::vector<double> progress;
    ASSERT_TRUE(WaitComplete("tome1", &progress)) << Get("/install/tome1").body << agent_->Output();
    EXPECT_EQ(Number(Get("/install/tome1").json, {"progress"}), 1.0);
    EXPECT_EQ(Number(Get("/install/tome1").json, {"error"}), -1);

    // The Agent's session did the download: it listens on the port it announced.
    EXPECT_GE(tracker_.Served(), 1);
    const std::string announce = tracker_.LastRequest();
    size_t port = announce.find("&port=");
    if (port == std::string::npos) port = announce.find("?port=");
    ASSERT_NE(port, std::string::npos) << announce;
    EXPECT_TRUE(Vexmoor::Publisher::ListensOn(agent_->Pid(), uint16_t(std::stoul(announce.substr(port + 6)))))
        << announce;

    // The engine ran on the complete data in a "TomeTorrent_" folder that is gone afterwards.
    Json::Element record;
    ASSERT_TRUE(Json::Parse(AgentTest::ReadFile(Record()), record));
    const std::string source = Text(record, {"parameters", "25"});
    EXPECT_EQ(fs::path(source).filename().string().rfind("TomeTorrent_", 0), 0u) << source;
    EXPECT_EQ(fs::path(source).filename().string().size(), std::string("TomeTorrent_").size() + 8) << source;
    EXPECT_FALSE(fs::exists(source)) << source;
    EXPECT_EQ(Text(record, {"files", "tome/data.bin"}), Fnv1a(product_->data)) << Json::Write(record);
    EXPECT_EQ(Text(record, {"files", "tome.torrent"}), Fnv1a(product_->torrent)) << Json::Write(record);
    EXPECT_EQ(Text(record, {"parameters", "17"}), game);
    EXPECT_EQ(Text(record, {"parameters", "34"}), "GAME");
    EXPECT_EQ(Text(record, {"parameters", "33"}), "http://127.0.0.1:1/patch");

    // Progress never goes back and ends at the total.
    ASSERT_FALSE(progress.empty());
    for (size_t i = 1; i < progress.size(); ++i) EXPECT_LE(progress[i - 1], progress[i]);
    EXPECT_EQ(progress.back(), double(kTotal));

    ExpectInstalled("tome1", game);
}

TEST_F(InstallFromTorrentTest, KilledDuringTheDownloadNothingOfItRunsAfterTheRestart) {
    // No peer yet: the download waits with its torrent in the Agent's session.
    tracker_.Answer(200, ScriptedTracker::EmptyPeersBody());
    StartInstall("tome2", Game("Killed") + "/Install");
    // The Agent's torrent announced itself: the download runs.
    ASSERT_TRUE(WaitFor([&] { return tracker_.Served() >= 1; })) << agent_->Output();
    agent_->Signal(SIGKILL);
    agent_->WaitExit();

    std::string why;
    ASSERT_TRUE(product_->StartSeeding(&why)) << why;
    tracker_.Answer(200, Agent::Testing::PeersReply({product_->Port()}));
    Start();
    // Tasks are taken up before the Agent serves: had the killed task's download come back, the
    // Agent's session would exist and listen by now, beside the local interface.
    EXPECT_EQ(Vexmoor::Publisher::ListeningPorts(agent_->Pid()), std::vector<uint16_t>{port_});
    const HttpReply after = Get("/install/tome2");
    if (after.status == 200) {
        EXPECT_NE(Number(after.json, {"state"}), 1004) << after.body;
    }
    EXPECT_FALSE(fs::exists(Record()));

    // A new installation of the same product goes through.
    const std::string game = Game("Again") + "/Install";
    StartInstall("tome2", game);
    std::vector<double> progress;
    ASSERT_TRUE(WaitComplete("tome2", &progress)) << Get("/install/tome2").body << agent_->Output();
    Json::Element record;
    ASSERT_TRUE(Json::Parse(AgentTest::ReadFile(Record()), record));
    EXPECT_EQ(Text(record, {"files", "tome/data.bin"}), Fnv1a(product_->data)) << Json::Write(record);
    ExpectInstalled("tome2", game);
}

}  // namespace
