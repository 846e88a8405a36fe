// Background downloads in a running Agent (the test build) from aria2c through the Agent's own
// download engine: changes while the download runs, the completion flags, /agent/download, and an
// Agent killed in the middle that takes its saved "backfill" task up again and ends byte for byte.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "Agent/Products/testdata/BackfillFixture.h"

namespace {

using AgentTest::HttpReply;
using AgentTest::Parsed;
using Vexmoor::Publisher::ScriptedTracker;

namespace fs = std::filesystem;
using BackfillResourceTest = AgentTest::BackfillAgentTest;

TEST_F(BackfillResourceTest, ChangesWhileRunningThenCompletionFlags) {
    tracker_.Answer(200, ScriptedTracker::EmptyPeersBody());
    StartAgent();
    const HttpReply started = Post("/backfill", R"({"uid": "game1", "background_download": true})");
    ASSERT_EQ(Text(started, "response_uri"), "/backfill/game1") << started.body;
    ASSERT_TRUE(AgentTest::WaitFor([&] { return tracker_.Served() >= 1; })) << agent_->Output();

    // The keys before a bad value take effect; the reply names the bad one.
    HttpReply reply = Post("/backfill/game1", R"({"paused": true, "local_limit": "x"})");
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(reply.json, Parsed(R"({"error": 2311, "local_limit": "x"})")) << reply.body;
    EXPECT_TRUE(AgentTest::Path(Get("/backfill/game1").json, {"paused"})->AsBoolean());
    reply = Post("/backfill/game1", R"({"set_thresholds": [5]})");
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(reply.json, Parsed(R"({"error": 2311, "set_thresholds": [5]})")) << reply.body;
    EXPECT_EQ(Post("/backfill/game1", R"({"set_thresholds": [5, 10], "local_limit": 1000000})").status, 200);
    EXPECT_EQ(Number(Get("/backfill/game1"), "local_limit"), 1000000);

    // A running background download shows under its uid at /agent/download.
    const HttpReply download = Get("/agent/download");
    EXPECT_NE(AgentTest::Path(download.json, {"game1", "total"}), nullptr) << download.body;
    EXPECT_EQ(AgentTest::Path(download.json, {"game1", "nothing"}), nullptr);

    std::string why;
    ASSERT_TRUE(StartSeeding(&why)) << why;
    EXPECT_EQ(Post("/backfill/game1", R"({"paused": false})").status, 200);
    ASSERT_TRUE(WaitComplete()) << Get("/backfill/game1").body << agent_->Output();
    const HttpReply done = Get("/backfill/game1");
    EXPECT_EQ(Number(done, "progress"), 1.0) << done.body;
    EXPECT_NE(AgentTest::Path(done.json, {"background_download_complete"}), nullptr) << done.body;
    EXPECT_TRUE(FileIs("base.bin", published_->Files()[0].data));
    EXPECT_TRUE(FileIs("next.bin", published_->Files()[1].data));
    // Ended: its entry at /agent/download is empty.
    ASSERT_TRUE(AgentTest::WaitFor([&] { return Number(Get("/backfill/game1"), "state") == 1009; }));
    const Json::Element downloads = Get("/agent/download").json;
    const Json::Element* ended = AgentTest::Path(downloads, {"game1"});
    ASSERT_NE(ended, nullptr);
    EXPECT_EQ(Json::Write(*ended), "{}");
}

TEST_F(BackfillResourceTest, KilledMidDownloadTheSavedTaskResumesAndEndsByteForByte) {
    tracker_.Answer(200, ScriptedTracker::EmptyPeersBody());
    StartAgent();
    ASSERT_EQ(Text(Post("/backfill", R"({"uid": "game1"})"), "response_uri"), "/backfill/game1");
    // The task is in agent.db and its torrent announced itself: the download runs.
    ASSERT_TRUE(AgentTest::WaitFor([&] {
        return AgentTest::Path(SavedDatabase(), {"/backfill/game1", "resource", "async_task"}) != nullptr;
    }));
    ASSERT_TRUE(AgentTest::WaitFor([&] { return tracker_.Served() >= 1; })) << agent_->Output();
    agent_->Signal(SIGKILL);
    agent_->WaitExit();

    std::string why;
    ASSERT_TRUE(StartSeeding(&why)) << why;
    // This test process is the client that asked for the task: the Agent takes it up.
    Restart();
    ASSERT_TRUE(WaitComplete()) << Get("/backfill/game1").body << agent_->Output();
    EXPECT_TRUE(FileIs("base.bin", published_->Files()[0].data));
    EXPECT_EQ(AgentTest::Path(Get("/backfill/game1").json, {"background_download_complete"}), nullptr)
        << "no next version's data was asked for";
    EXPECT_FALSE(FileIs("next.bin", published_->Files()[1].data));
}

TEST_F(BackfillResourceTest, P2POffDropsThePeerOfARunningDownload) {
    std::string why;
    ASSERT_TRUE(StartSeeding(&why)) << why;
    StartAgent();
    // Slow enough to be running when the switch changes.
    ASSERT_EQ(Text(Post("/backfill", R"({"uid": "game1", "download_limit": 32768})"), "response_uri"),
              "/backfill/game1");
    ASSERT_TRUE(AgentTest::WaitFor([&] {
        return AgentTest::Number(Get("/agent/download").json, {"game1", "p2p_download"}) > 0;
    })) << Get("/agent/download").body;
    ASSERT_EQ(Post("/option", R"({"p2penable": false})").status, 200);
    EXPECT_FALSE(AgentTest::Path(Get("/agent/download").json, {"p2penabled"})->AsBoolean());
    // Without its peer the download stands still.
    ASSERT_TRUE(AgentTest::WaitFor([&] {
        return AgentTest::Number(Get("/agent/download").json, {"game1", "p2p_download_rate"}) == 0;
    })) << Get("/agent/download").body;
    const double stopped = AgentTest::Number(Get("/agent/download").json, {"game1", "downloaded"});
    EXPECT_EQ(AgentTest::Path(Get("/backfill/game1").json, {"download_complete"}), nullptr);
    // Back on, the same peer finishes it.
    ASSERT_EQ(Post("/option", R"({"p2penable": true})").status, 200);
    ASSERT_TRUE(WaitComplete()) << Get("/backfill/game1").body;
    EXPECT_GE(AgentTest::Number(Get("/backfill/game1").json, {"progress"}), 1.0);
    EXPECT_LT(stopped, double(published_->Files()[0].data.size()));
    EXPECT_TRUE(FileIs("base.bin", published_->Files()[0].data));
}

// A product whose torrent path names a folder or a pipe: the download refuses to read it (a pipe
// used to hold the task for ever), and the task ends with 2212 while the Agent serves on.
TEST_F(BackfillResourceTest, ATorrentPathThatIsNoFileEndsTheDownloadWithAnError) {
    const fs::path torrent = fs::path(folder_) / "game.torrent";
    const std::function<void()> kinds[] = {
        [&] { fs::create_directories(torrent / "inside"); },
        [&] { ASSERT_EQ(mkfifo(torrent.c_str(), 0600), 0); },
    };
    tracker_.Answer(200, ScriptedTracker::EmptyPeersBody());
    for (const auto& make : kinds) {
        fs::remove_all(torrent);
        make();
        StartAgent();
        const HttpReply started = Post("/backfill", R"({"uid": "game1", "background_download": true})");
        ASSERT_EQ(Text(started, "response_uri"), "/backfill/game1") << started.body;
        ASSERT_TRUE(AgentTest::WaitFor([&] {
            return Get("/game/game1").body.find("\"backfill\" :") == std::string::npos;
        })) << Get("/game/game1").body;
        EXPECT_EQ(Number(Get("/backfill/game1"), "error"), 2212) << Get("/backfill/game1").body;
        ASSERT_TRUE(agent_->Running()) << agent_->Output();
        EXPECT_TRUE(agent_->WaitForOutput("\"" + torrent.string() + "\" is not a regular file.\n"))
            << agent_->Output();
        EXPECT_EQ(Stop(), 0);
    }
}

}  // namespace
