// A simple-update product's update in a real Agent, killed (-9) while its payload downloads: the
// saved "simple_update" task is taken up by the next Agent, which fetches the payload, patches the
// product's folder to the next build and ends complete.
//
// The Agent here is the Agent program with a stand-in patch engine behind "simple_patch"
// (testdata/TestPatchEngine.cpp), which sets the version the payload names.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "Agent/Engine/testdata/EngineFixture.h"
#include "Agent/Testing/ProductAgent.h"
#include "Agent/Updating/testdata/UpdaterFixture.h"
#include "tests/fixtures/publisher/DocumentMirror.h"
#include "tests/fixtures/publisher/PatchService.h"
#include "tests/fixtures/publisher/Publisher.h"

namespace {

namespace fs = std::filesystem;
using AgentTest::Number;
using AgentTest::Quoted;
using Vexmoor::Publisher::DocumentMirror;
using Vexmoor::Publisher::PatchService;
using Vexmoor::Publisher::ScriptedTracker;

class SimpleUpdateResumeTest : public AgentTest::ProductAgentTest {
protected:
    void SetUp() override {
        if (!mirror_.Available()) GTEST_SKIP() << mirror_.Reason();
        ASSERT_NE(tracker_.Port(), 0);
        // This Agent's patch engine is the stand-in.
        fs::remove(layout_.Executable());
        fs::copy_file(AGENT_UPDATE_TEST_EXECUTABLE, layout_.Executable());
        environment_.push_back("TMPDIR=" + Folder("tmp"));

        game_ = Folder("T2");
        Agent::UpdaterTest::WriteBundle(game_ + "/T2.app", "1.0.0.100");
        const std::string payload = Agent::UpdaterTest::MakePayload("T2.app", "1.0.0.101", 200000);
        Vexmoor::Publisher::Product published("t2-101.pkv", 32768, 1);
        published.AddLoose("t2-101.pkv", payload.size()).data = payload;
        published.SetSingleFile(true);
        published.TopLevel()["announce"] = tracker_.AnnounceUrl();
        seedRoot_ = (layout_.Root() / "seed").string();
        ASSERT_TRUE(published.WriteTo(seedRoot_));
        torrentPath_ = (layout_.Root() / "t2-101.pkv.torrent").string();
        std::ofstream(torrentPath_, std::ios::binary) << published.Torrent();
        PatchService::Replies replies;
        replies.patchLine =
            ";" +
            mirror_.Url("/" + mirror_.PutByDigest("patch/t2-101.pkv", published.Torrent(), ".torrent")) +
            ";101;0;0";
        service_.Describe("T2", replies);
    }
    // agent.db with the product and the download session's listen port in the stored settings.
    void StartAgent() {
        const uint16_t listen = 0;  // the download session binds a port of its own
        const std::string settings = "<config><setting name=\"ListenPortMin\" value=\"" +
                                     std::to_string(listen) + "\"/><setting name=\"ListenPortMax\" value=\"" +
                                     std::to_string(listen) + "\"/></config>";
        const std::string record = R"({"product": "T2", "update_method": "simple update",
            "binary_launch_path": "T2.app", "uninstall_path": "Uninstall T2.app", "patch_url": )" +
                                   Quoted(service_.Url()) + R"(, "install_dir": )" + Quoted(game_) + "}";
        std::string database = AgentTest::GameDatabase({{"t2game", record}});
        database.insert(1, R"("/agent": {"resource": {"agentroot": {"patch_url": "", "config_xml": )" +
                               Quoted(settings) + R"(}}, "links": ["/agent"]}, )");
        std::ofstream(layout_.Root() / "agent.db") << database;
        Restart();
    }
    static bool Flag(const AgentTest::HttpReply& reply, const char* name) {
        const Json::Element* value = AgentTest::Member(reply.json, name);
        return value != nullptr && value->IsBoolean() && value->AsBoolean();
    }
    // The download under way (waiting for peers, or fetching).
    bool Downloading() {
        const double state = Number(Get("/update/t2game"), "state");
        return state == 1001 || state == 1100;
    }
    bool Ended() {
        const AgentTest::HttpReply reply = Get("/update/t2game");
        return Number(reply, "state") == 1200 || (Number(reply, "state") == 1004 && Flag(reply, "playable"));
    }
    std::string SavedTaskType() {
        // The database is held here: the member found points into it.
        const Json::Element saved = SavedDatabase();
        const Json::Element* type =
            AgentTest::Path(saved, {"/update/t2game", "resource", "async_task", "type"});
        return type != nullptr && type->IsString() ? type->AsString() : std::string();
    }
    std::string Version() { return Agent::UpdaterTest::ReadFile(game_ + "/T2.app/Contents/Info.plist"); }

    DocumentMirror mirror_;
    PatchService service_;
    ScriptedTracker tracker_;
    std::unique_ptr<Vexmoor::Publisher::Aria2Peer> seeder_;
    std::string game_, seedRoot_, torrentPath_;
};

TEST_F(SimpleUpdateResumeTest, AKilledUpdateIsTakenUpByTheNextAgentAndEnds) {
    // No peers yet: the download is still under way when the Agent dies.
    tracker_.Answer(200, ScriptedTracker::EmptyPeersBody());
    StartAgent();
    ASSERT_EQ(AgentTest::Text(Post("/update", R"({"uid": "t2game"})"), "response_uri"), "/update/t2game")
        << agent_->Output();
    ASSERT_TRUE(AgentTest::WaitFor([&] { return Downloading() && !SavedTaskType().empty(); }))
        << Get("/update/t2game").body << agent_->Output();
    // The state says "downloading" before the attempt has made and marked its work folder: the
    // payload's torrent in the session is the sign that the download is under way.
    ASSERT_TRUE(agent_->WaitForOutput("Downloader State change: 0\n", 120000)) << agent_->Output();
    EXPECT_EQ(SavedTaskType(), "simple_update");
    agent_->Signal(SIGKILL);
    agent_->WaitExit();
    EXPECT_NE(Version().find("1.0.0.100"), std::string::npos) << Version();

    std::string why;
    seeder_ = Vexmoor::Publisher::Aria2Peer::Seed(torrentPath_, seedRoot_, &why);
    ASSERT_NE(seeder_, nullptr) << why;
    tracker_.Answer(200, Agent::Testing::PeersReply({seeder_->Port()}));
    Restart();
    ASSERT_TRUE(AgentTest::WaitFor([&] { return Ended(); }))
        << Get("/update/t2game").body << agent_->Output();
    const AgentTest::HttpReply status = Get("/update/t2game");
    EXPECT_EQ(Number(status, "state"), 1004) << status.body;
    EXPECT_EQ(Number(status, "error"), -1000) << status.body;
    EXPECT_NE(Version().find("1.0.0.101"), std::string::npos) << Version();
    const AgentTest::HttpReply game = Get("/game/t2game");
    EXPECT_TRUE(Flag(game, "playable")) << game.body;
    EXPECT_TRUE(Flag(game, "patch_application_complete")) << game.body;
    ASSERT_EQ(Stop(), 0) << agent_->Output();
    // The killed attempt's work folder went with the pass that followed.
    std::error_code error;
    for (fs::directory_iterator it(layout_.Root() / "Games/tmp/Vexmoor", error), end; !error && it != end;
         it.increment(error))
        EXPECT_NE(0u, it->path().filename().string().rfind("AgentUpdate_", 0)) << it->path();
}

}  // namespace
