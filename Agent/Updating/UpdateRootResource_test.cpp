// POST /update and POST /backfill in a running Agent (the test build, whose update method
// "scripted update" has an updater that runs until cancelled): refusals, the manual method, the
// join of a running update, a deleted game folder, and the downloader a background download gets.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Agent/Testing/ProductAgent.h"
#include "Publisher.h"

namespace {

using AgentTest::Games;
using AgentTest::HttpReply;
using AgentTest::Parsed;
using AgentTest::Quoted;

std::string Record(const std::string& folder, const std::string& method) {
    return R"({"product": "tvx", "update_method": )" + Quoted(method) +
           R"(, "torrent_file_path": "game.torrent", "install_dir": )" + Quoted(folder) + "}";
}

class UpdateRootTest : public AgentTest::ProductAgentTest {};

TEST_F(UpdateRootTest, RefusalsAndTheManualMethod) {
    const std::string folder = Folder("Game");
    Start({{"manual", Record(folder, "manual update")},
           {"capitals", Record(folder, "Manual Update")},
           {"simple", Record(folder, "no such update")}});
    const struct {
        const char* body;
        int status;
        const char* reply;
    } cases[] = {
        {"{}", 400, R"({"error": 2312})"},
        {R"({"uid": "nobody"})", 200, R"({"error": 2421})"},
        {R"({"uid": "manual"})", 200, R"({"error": 2426, "update_method": "manual update"})"},
        // Only the exact text is the manual method; no updater serves the other spelling.
        {R"({"uid": "capitals"})", 200, R"({"error": 2151})"},
        {R"({"uid": "simple"})", 200, R"({"error": 2151})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const HttpReply reply = Post("/update", c.body);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.json, Parsed(c.reply)) << reply.body;
    }
    // No task was made for any of them, and nothing holds the products' update operation.
    for (const char* uid : {"manual", "capitals", "simple"})
        EXPECT_EQ(Get(std::string("/update/") + uid).status, 404);
    EXPECT_EQ(Text(Post("/repair", R"({"uid": "simple"})"), "response_uri"), "/repair/simple");
}

TEST_F(UpdateRootTest, ASecondPostJoinsTheRunningUpdate) {
    Start({{"g1", Record(Folder("Game"), "scripted update")}});
    const HttpReply first = Post("/update", R"({"uid": "g1"})");
    ASSERT_EQ(first.status, 200);
    EXPECT_EQ(first.json, Parsed(R"({"response_uri": "/update/g1", "result_uri": "/game/g1"})"))
        << first.body;
    ASSERT_TRUE(AgentTest::WaitFor([&] { return Number(Get("/update/g1"), "state") == 1001; }));

    const HttpReply second = Post("/update", R"({"uid": "G1"})");
    EXPECT_EQ(second.json, Parsed(R"({"response_uri": "/update/g1", "result_uri": "/game/g1"})"))
        << second.body;
    EXPECT_EQ(Number(Get("/update/g1"), "instances"), 1) << "the join made no second updater";
    EXPECT_EQ(Number(Get("/update/g1"), "state"), 1001);

    // The running update blocks a repair, which names it.
    EXPECT_EQ(Post("/repair", R"({"uid": "g1"})").json,
              Parsed(R"({"error": 2410, "conflict_uri": "/update/g1"})"));
    EXPECT_EQ(agent_->Output().find("UpdateRootResource - Game folder does not exist."), std::string::npos);

    // Once it ended, a new update is a new task.
    EXPECT_EQ(Delete("/update/g1").status, 200);
    ASSERT_TRUE(AgentTest::WaitFor([&] {
        return Post("/update", R"({"uid": "g1"})").status == 200 &&
               Number(Get("/update/g1"), "instances") == 2;
    })) << Get("/update/g1").body;
}

TEST_F(UpdateRootTest, ADeletedGameFolderIsOnlyLogged) {
    const std::string folder = Folder("Gone");
    Start({{"g1", Record(folder, "scripted update")}});
    // Gone after the lookup found the product (the test updater's maker deletes it).
    std::ofstream(folder + "/.gone-before-check") << "";
    const HttpReply reply = Post("/update", R"({"uid": "g1"})");
    EXPECT_EQ(reply.json, Parsed(R"({"response_uri": "/update/g1", "result_uri": "/game/g1"})"))
        << reply.body;
    EXPECT_TRUE(agent_->WaitForOutput("UpdateRootResource - Game folder does not exist.\n"))
        << agent_->Output();
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_TRUE(AgentTest::WaitFor([&] { return Number(Get("/update/g1"), "state") == 1001; }));
    EXPECT_NE(layout_.Log("Logs/AgentErrors").find("UpdateRootResource - Game folder does not exist."),
              std::string::npos);
}

// A stop cancels a running update; the Agent ends only after the cancelled run has (whose last
// steps release the product, which the Agent's tear-down would otherwise free under it).
TEST_F(UpdateRootTest, AStopWaitsForTheCancelledRunToEnd) {
    const std::string folder = Folder("Game");
    std::ofstream(folder + "/.slow-end") << "";
    Start({{"g1", Record(folder, "scripted update")}});
    ASSERT_EQ(Post("/update", R"({"uid": "g1"})").status, 200);
    // The run itself has begun (a thread cancelled before it reaches the run never runs it).
    ASSERT_TRUE(AgentTest::WaitFor([&] { return std::filesystem::exists(folder + "/.run-started"); }));
    ASSERT_EQ(Stop(), 0);
    EXPECT_TRUE(std::filesystem::exists(folder + "/.run-ended"));
    const Json::Element saved = SavedDatabase();
    EXPECT_NE(AgentTest::Path(saved, {"/update/g1", "resource", "async_task"}), nullptr)
        << Json::Write(saved);
}

// The child names a composite's record in agent.db lists.
std::vector<std::string> SavedChildren(const Json::Element& database, const char* uri, const char* type) {
    std::vector<std::string> names;
    const Json::Element* list = AgentTest::Path(database, {uri, "resource", type});
    if (list != nullptr && list->IsArray())
        for (const Json::Element& name : list->AsArray())
            if (name.IsString()) names.push_back(name.AsString());
    return names;
}

// An update saved under /install (an install that had become an update when its Agent stopped)
// is taken up under /update: served there, no longer under /install, saved there, and the
// client that wanted it wants it at its new place.
TEST_F(UpdateRootTest, ASavedUpdateFoundUnderInstallMovesToTheUpdateRoot) {
    std::string name = AgentTest::ReadFile("/proc/self/comm");
    name.resize(name.size() - 1);
    const std::string database =
        R"({"/": {"resource": {"root": ["game", "install", "agent"]}, "links": ["/"]},
            "/game": {"resource": {"gameroot": ["g1"]}, "links": ["/game"]},
            "/game/g1": {"resource": {"game": )" +
        Record(Folder("Game"), "scripted update") + R"(}, "links": ["/game/g1"]},
            "/install": {"resource": {"installroot": ["g1"]}, "links": ["/install"]},
            "/install/g1": {"resource": {"async_task": {"type": "update", "uid": "g1"}},
                            "links": ["/install/g1"]},
            "/agent": {"resource": {"agentroot": {"patch_url": "http://127.0.0.1:1/patch",
                "active_processes": [{"pid": )" +
        std::to_string(getpid()) + R"(, "process_name": )" + Quoted(name) +
        R"(, "uris": ["/install/g1"]}]}}, "links": ["/agent"]}})";
    std::ofstream(layout_.Root() / "agent.db") << database;
    Restart();

    ASSERT_TRUE(AgentTest::WaitFor([&] { return Number(Get("/update/g1"), "state") == 1001; }))
        << Get("/update/g1").body << agent_->Output();
    EXPECT_EQ(Get("/install/g1").status, 404);
    EXPECT_EQ(Get("/update").json, Parsed(R"({"g1": {"link": "/update/g1"}})")) << Get("/update").body;
    EXPECT_EQ(Get("/install").json, Parsed("{}")) << Get("/install").body;
    // The update holds the product: a repair is refused and names it where it is now.
    EXPECT_EQ(Post("/repair", R"({"uid": "g1"})").json,
              Parsed(R"({"error": 2410, "conflict_uri": "/update/g1"})"));

    ASSERT_EQ(Stop(), 0);
    const Json::Element saved = SavedDatabase();
    EXPECT_EQ(AgentTest::Path(saved, {"/install/g1"}), nullptr) << Json::Write(saved);
    ASSERT_NE(AgentTest::Path(saved, {"/update/g1", "resource", "async_task"}), nullptr)
        << Json::Write(saved);
    EXPECT_EQ(*AgentTest::Path(saved, {"/update/g1", "links"}), Parsed(R"(["/update/g1"])"));
    EXPECT_EQ(SavedChildren(saved, "/update", "updateroot"), std::vector<std::string>{"g1"});
    EXPECT_EQ(SavedChildren(saved, "/install", "installroot"), std::vector<std::string>{});
    const Json::Element* processes =
        AgentTest::Path(saved, {"/agent", "resource", "agentroot", "active_processes"});
    ASSERT_TRUE(processes != nullptr && processes->IsArray() && processes->AsArray().size() == 1)
        << Json::Write(saved);
    EXPECT_EQ(*AgentTest::Path(processes->AsArray()[0], {"uris"}), Parsed(R"(["/update/g1"])"));
}

// The saved "config" of /backfill/<uid> in agent.db, or null.
const Json::Element* SavedBackfillConfig(const Json::Element& database, const std::string& uid) {
    return AgentTest::Path(database, {("/backfill/" + uid).c_str(), "resource", "async_task", "config"});
}

TEST_F(UpdateRootTest, BackfillMakesTheDownloaderForTheFlagAndAppliesTheBody) {
    // Torrents of their own that name a tracker that answers nothing, so the downloads wait.
    Games games;
    for (const char* uid : {"plain", "next"}) {
        const std::string folder = Folder(uid);
        Vexmoor::Publisher::Product published(uid, 32768, 7);
        published.AddLoose("base.bin", 32768);
        published.TopLevel()["announce"] = "http://127.0.0.1:1/announce";
        std::ofstream(folder + "/game.torrent", std::ios::binary) << published.Torrent();
        games.emplace_back(uid, Record(folder, "scripted update"));
    }
    Start(games);

    const HttpReply plain = Post("/backfill", R"({"uid": "plain", "paused": true})");
    EXPECT_EQ(plain.json, Parsed(R"({"response_uri": "/backfill/plain", "result_uri": "/game/plain"})"))
        << plain.body;
    // A refused key is reported with the reply; the download runs all the same.
    const HttpReply next =
        Post("/backfill", R"({"uid": "next", "background_download": true, "local_limit": "fast"})");
    EXPECT_EQ(next.json, Parsed(R"({"error": 2311, "local_limit": "fast", "response_uri": "/backfill/next",
                                    "result_uri": "/game/next"})"))
        << next.body;
    ASSERT_TRUE(AgentTest::WaitFor([&] {
        const Json::Element saved = SavedDatabase();
        return SavedBackfillConfig(saved, "plain") != nullptr &&
               SavedBackfillConfig(saved, "next") != nullptr;
    })) << AgentTest::ReadFile(layout_.Root() / "agent.db");
    const Json::Element saved = SavedDatabase();
    EXPECT_EQ(*SavedBackfillConfig(saved, "plain"), Parsed(R"({"paused": true})"));
    EXPECT_EQ(*SavedBackfillConfig(saved, "next"),
              Parsed(R"({"paused": false, "background_download": true})"));

    // A second POST joins.
    EXPECT_EQ(Post("/backfill", R"({"uid": "plain"})").json,
              Parsed(R"({"response_uri": "/backfill/plain", "result_uri": "/game/plain"})"));
    // Backfills run one at a time, and either may have taken the Agent first: ending the unpaused
    // one, whose download never ends, lets the paused one run.
    EXPECT_EQ(Delete("/backfill/next").status, 200);
    // The paused download reaches its state once its torrent is in place, which a loaded machine
    // may take a while to do.
    EXPECT_TRUE(AgentTest::WaitFor([&] { return Number(Get("/backfill/plain"), "state") == 1005; }))
        << Get("/backfill/plain").body;
    EXPECT_EQ(AgentTest::Path(Get("/backfill/plain").json, {"paused"})->AsBoolean(), true);
}

}  // namespace
