// The background downloader in this process: its request keys, its status body and its saved
// settings, and whole downloads through the engine's session from aria2c, with and without the
// next version's data.
#include "Agent/Products/BackfillDownloader.h"

#include <gtest/gtest.h>

#include "Agent/Engine/testdata/EngineFixture.h"
#include "Agent/Products/BackfillRootResource.h"
#include "Agent/Products/Product.h"
#include "Agent/Testing/AgentClient.h"
#include "Agent/Testing/JsonText.h"

namespace {

using namespace Agent::Testing;
using Agent::BackfillDownloader;
using Agent::BackfillRootResource;
using Vexmoor::Publisher::ScriptedTracker;

// Gives each test a product of its own whose install folder lies inside the engine fixture's
// folder.
class BackfillDownloaderTest : public EngineTest {
protected:
    void SetUp() override {
        // Has to come first, as folder_ is used right after it.
        EngineTest::SetUp();
        install_ = folder_ / "Game";
        std::filesystem::create_directories(install_);
        product_ = new Agent::Product("game1");
        // The torrent path is relative; the download test puts game.torrent straight into the
        // install folder to match it.
        product_->Load(
            AgentTest::Parsed(R"({"product": "tvx", "torrent_file_path": "game.torrent", "install_dir": )" +
                              AgentTest::Quoted(install_) + "}"));
    }
    void TearDown() override {
        // The test's reference to the product goes before the engine is torn down.
        product_ = nullptr;
        EngineTest::TearDown();
    }
    // A downloader as /backfill makes it, held for the test.
    Vexmoor::Jobs::RefPtr<BackfillDownloader> Make(bool backgroundDownload) {
        // The flag chooses whether the "NEXT" data is wanted; it shows up later as
        // "background_download" in the saved settings.
        return Vexmoor::Jobs::RefPtr<BackfillDownloader>(
            BackfillRootResource::CreateDownloader(*product_, backgroundDownload));
    }
    Json::Object Status(BackfillDownloader& downloader) {
        // A new object for each call, so a key that is missing from the result was not written
        // this time.
        Json::Object reply;
        EXPECT_EQ(downloader.GetStatus(reply), 200);
        return reply;
    }

    std::string install_;
    Vexmoor::Jobs::RefPtr<Agent::Product> product_;
};

// The rows cover refused types, lists that are filtered and keys that are ignored. [5, "a", 10.9]
// passes because two numbers remain after the string is skipped, while "prioritize_bins" accepts
// an empty list but not the number 3.
TEST_F(BackfillDownloaderTest, RequestKeysApplyInOrderAndTheFirstBadValueAnswers400) {
    const struct {
        const char* body;
        int32_t status;
        const char* reply;
    } cases[] = {
        {R"({"paused": true, "local_limit": "x"})", 400, R"({"error": 2311, "local_limit": "x"})"},
        {R"({"set_thresholds": [5]})", 400, R"({"error": 2311, "set_thresholds": [5]})"},
        {R"({"set_thresholds": [-1, 10]})", 400, R"({"error": 2311, "set_thresholds": [-1, 10]})"},
        {R"({"set_thresholds": [5, "a", 10.9]})", 200, "{}"},
        {R"({"prioritize_bins": []})", 200, "{}"},
        {R"({"prioritize_bins": 3})", 400, R"({"error": 2311, "prioritize_bins": 3})"},
        {R"({"stop_at_bin": 3.7, "download_limit": 5000.9, "unknown": null})", 200, "{}"},
        {R"({"paused": "yes"})", 400, R"({"error": 2311, "paused": "yes"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        // A new downloader for each row, because the first row leaves its downloader paused even
        // though it answers 400.
        auto downloader = Make(false);
        const Json::Element body = AgentTest::Parsed(c.body);
        Json::Object reply;
        EXPECT_EQ(downloader->Configure(&body, reply), c.status);
        // The whole reply is compared, so an accepted request must leave it empty.
        EXPECT_EQ(Json::Element(reply), AgentTest::Parsed(c.reply));
    }

    // What the keys did.
    auto downloader = Make(false);
    // "paused" is applied, "local_limit" is refused, and "download_limit" comes after it in the
    // handler table, so the 7 never arrives.
    Json::Element body = AgentTest::Parsed(R"({"paused": true, "local_limit": "x", "download_limit": 7})");
    Json::Object reply;
    EXPECT_EQ(downloader->Configure(&body, reply), 400);
    EXPECT_TRUE(downloader->IsPaused()) << "the keys before the bad one took effect";
    EXPECT_EQ(downloader->GetConfiguration().GetRateLimits().download, 0) << "the keys after it did not";
    // Same downloader again. The reply still holds the earlier error, so only the status and the
    // settings are checked; 3.7 is cut to 3 and 900.5 to 900.
    body = AgentTest::Parsed(R"({"set_thresholds": [5, 10], "stop_at_bin": 3.7, "local_limit": 900.5})");
    EXPECT_EQ(downloader->Configure(&body, reply), 200);
    EXPECT_EQ(downloader->GetConfiguration().GetThresholds(), (std::vector<int32_t>{5, 10}));
    EXPECT_EQ(downloader->GetConfiguration().GetStopAtBin(), 3);
    EXPECT_EQ(downloader->GetConfiguration().GetRateLimits().localDownload, 900);
}

// Goes from the untouched downloader through error codes and limits to the saved settings, without
// starting a download.
TEST_F(BackfillDownloaderTest, StatusBodyAndSavedSettings) {
    auto downloader = Make(true);
    engine_->SetPeakSpeed(4321);
    // Compared as a whole to show what is left out: no limits while they are 0, no "error", and no
    // completion keys while the product's flags are false.
    Json::Object status = Status(*downloader);
    EXPECT_EQ(Json::Element(status),
              AgentTest::Parsed(R"({"max_speed": 4321, "paused": false, "progress": 0, "state": 1008})"));

    // A warning keeps the download going (1100); an error ends it (1200).
    const struct {
        // 3000 is neither a warning nor an error by class, so the code is reported but the state
        // stays at 1008, that of a downloader not yet run.
        int32_t code;
        int32_t state;
    } codes[] = {{801, 1100}, {803, 1100}, {2212, 1200}, {2700, 1200}, {3000, 1008}};
    for (const auto& c : codes) {
        SCOPED_TRACE(c.code);
        // The downloader's own GetStatus, which takes a reply, hides the base class one without
        // arguments; the cast reaches it.
        Agent::IStatusInfo* info = static_cast<Agent::IDownloader&>(*downloader).GetStatus();
        info->SetError(c.code);
        // The pointer came with a reference of its own, which is given back here.
        info->Release();
        status = Status(*downloader);
        EXPECT_EQ(AgentTest::Number(Json::Element(status), {"error"}), c.code);
        EXPECT_EQ(AgentTest::Number(Json::Element(status), {"state"}), c.state);
    }

    Json::Element body = AgentTest::Parsed(R"({"paused": true, "local_limit": 100, "download_limit": 200})");
    Json::Object reply;
    ASSERT_EQ(downloader->Configure(&body, reply), 200);
    status = Status(*downloader);
    EXPECT_EQ(AgentTest::Number(Json::Element(status), {"local_limit"}), 100);
    EXPECT_EQ(AgentTest::Number(Json::Element(status), {"download_limit"}), 200);
    Json::Object saved;
    downloader->SaveConfig("config", saved);
    EXPECT_EQ(
        Json::Element(saved),
        AgentTest::Parsed(
            R"({"config": {"paused": true, "download_limit": 200, "local_limit": 100, "background_download": true}})"));
    Json::Object plain;
    // Without the next tag and without limits just "paused" is left, since it is written whatever
    // its value.
    Make(false)->SaveConfig("config", plain);
    EXPECT_EQ(Json::Element(plain), AgentTest::Parsed(R"({"config": {"paused": false}})"));

    // Nothing to report for /agent/download before the run.
    Json::Object information;
    // The state is still 1008, and the object is filled only while it is 1005.
    downloader->WriteDownloadInfo(information);
    EXPECT_EQ(information.Size(), 0u);
}

// One seeder serves a torrent of two files, and the product is downloaded twice: first without the
// next version's data, then with it.
TEST_F(BackfillDownloaderTest, DownloadsTheProductsDataAndMarksItComplete) {
    engine_->SignalStart();
    ScriptedTracker tracker;
    Vexmoor::Publisher::Product published("game", 32768, 42);
    // Files with priorities (the tags of a torrent without any are not looked at), each on
    // pieces of its own.
    published.AddLoose("base.bin", 5 * 32768).priorities = {0};
    // The one file tagged "NEXT", so the plain download has to leave it out. Both sizes are whole
    // multiples of 32768, which keeps the two files from sharing a piece.
    Vexmoor::Publisher::ProductFile& next = published.AddLoose("next.bin", 3 * 32768);
    next.tags = {"NEXT"};
    next.priorities = {0};
    // Set before the torrent is written out, as both the seeder's copy and the product's copy need
    // the tracker's address.
    published.TopLevel()["announce"] = tracker.AnnounceUrl();
    const std::string seedRoot = folder_ / "seed";
    ASSERT_TRUE(published.WriteTo(seedRoot));
    const std::string torrentPath = folder_ / "seed.torrent";
    WriteWhole(torrentPath, published.Torrent());
    std::string why;
    // The seeder starts before the tracker gets its answer, because the answer contains the
    // seeder's port.
    auto seeder = Vexmoor::Publisher::Aria2Peer::Seed(torrentPath, seedRoot, &why);
    ASSERT_NE(seeder, nullptr) << why;
    tracker.Answer(200, PeersReply({seeder->Port()}));

    // The plain case expects next.bin to be absent, the background case expects it to be complete.
    const struct {
        bool background;
        bool nextPresent;
    } cases[] = {{false, false}, {true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.background);
        // Empties the folder so the second case cannot pass on files left by the first. This
        // removes game.torrent too, so it is written again below.
        std::filesystem::remove_all(install_);
        std::filesystem::create_directories(install_);
        WriteWhole(install_ + "/game.torrent", published.Torrent());
        // Both cases share one product and its flags outlive a downloader; without the reset the
        // second case would start with "download_complete" already true.
        product_->SetDownloadComplete(false);
        product_->SetBackgroundDownloadComplete(false);
        auto downloader = Make(c.background);
        ASSERT_TRUE(downloader->Start());
        // The download runs on its own thread, so the state, status and files are looked at only
        // after it has ended.
        ASSERT_TRUE(WaitUntil([&] { return downloader->HasFinished(); }));
        EXPECT_EQ(downloader->GetState(), BackfillDownloader::kFinished);
        // Progress reaches 1.0 in the plain case as well, although next.bin is not fetched: data
        // that is not wanted does not count.
        const Json::Object status = Status(*downloader);
        EXPECT_EQ(AgentTest::Number(Json::Element(status), {"progress"}), 1.0)
            << Json::Write(Json::Element(status));
        EXPECT_EQ(AgentTest::Path(Json::Element(status), {"download_complete"}) != nullptr, true);
        // The key is written only when the flag is true, so its presence is the whole check.
        EXPECT_EQ(AgentTest::Path(Json::Element(status), {"background_download_complete"}) != nullptr,
                  c.background);
        // Compared inside EXPECT_TRUE so that a failure does not print the 163840 bytes of the
        // file.
        EXPECT_TRUE(ReadWhole(install_ + "/game/base.bin") == published.Files()[0].data);
        // Existence is tested first, so an absent file gives false without being read, which is
        // the value the plain case expects.
        EXPECT_EQ(std::filesystem::exists(install_ + "/game/next.bin") &&
                      ReadWhole(install_ + "/game/next.bin") == published.Files()[1].data,
                  c.nextPresent);
    }
}

}  // namespace
