#include "Agent/BitTorrent/Downloader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <libtorrent/torrent_handle.hpp>
#include <mutex>
#include <string>
#include <vector>

#include "Agent/BitTorrent/testdata/RecordingSink.h"
#include "Agent/BitTorrent/testdata/TempFolder.h"
#include "ListenerOwner.h"
#include "Publisher.h"

namespace Shared::BitTorrent {
namespace {

using Testing::ReadWhole;
using Testing::WriteWhole;

using Testing::kBound;
using Testing::RecordingSink;

constexpr int kPieceLength = 32768;
constexpr int kPieces = 4;

class DownloaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        Vexmoor::Publisher::Product product("drv", kPieceLength);
        product.AddLoose("data.bin", size_t(kPieces) * kPieceLength);
        data_ = product.Files()[0].data;
        ASSERT_TRUE(product.WriteTo(folder_ / "seed"));
        torrent_ = product.Torrent();
        torrentPath_ = folder_ / "drv.torrent";
        WriteWhole(torrentPath_, torrent_);
    }

    void Start(RecordingSink* sink = nullptr) {
        if (sink == nullptr) sink = &sink_;
        DownloaderSetup setup;
        setup.sink = sink;
        setup.version[0] = 2;
        setup.version[1] = 5;
        setup.version[2] = 0;
        setup.version[3] = 11;
        // A range below the kernel's ephemeral ports: the session takes the first it can bind.
        firstPort_ = Vexmoor::Publisher::CandidatePort(200);
        setup.listenPortMin = firstPort_;
        setup.listenPortMax = uint16_t(firstPort_ + 199);
        setup.listenAddress = "127.0.0.1";
        setup.networkFeatures = false;
        setup.updateIntervalMs = 100;
        downloader_ = std::make_unique<Downloader>(std::move(setup));
        ASSERT_TRUE(sink->WaitForLine("thread started"));
    }

    Testing::TempFolder folder_;
    std::string data_;
    std::string torrent_;
    std::string torrentPath_;
    uint16_t firstPort_ = 0;
    RecordingSink sink_;
    std::unique_ptr<Downloader> downloader_;
};

TEST_F(DownloaderTest, DownloadsFromAnotherClientAndReportsTheTorrent) {
    Start();
    EXPECT_EQ(downloader_->PeerId(), "-QM250B-") << "version characters past 9 are letters";
    std::string why;
    auto seeder = Vexmoor::Publisher::Aria2Peer::Seed(torrentPath_, folder_ / "seed", &why);
    ASSERT_NE(seeder, nullptr) << why;

    const std::string save = folder_ / "ours";
    TorrentRecord* record = downloader_->AddTorrentFromBuffer(&sink_, torrent_, save, {}, false, false);
    ASSERT_NE(record, nullptr) << sink_.Lines();
    EXPECT_TRUE(sink_.Has("added"));
    EXPECT_EQ(downloader_->AddTorrentFromFile(&sink_, torrentPath_, save, {}, false, false), nullptr)
        << "the same torrent twice";
    EXPECT_EQ(downloader_->TorrentCount(), 1u);

    // Slow enough that status updates see the seeder while data moves: once
    // both ends are seeds the connection closes.
    record->SetLimits(48 * 1024, 0, 10);
    record->ConnectPeer("127.0.0.1", seeder->Port());
    ASSERT_TRUE(sink_.WaitForLine("finished")) << sink_.Lines() << seeder->Log();
    // The pieces are in at "finished"; the last writes reach the file by the release.
    ASSERT_TRUE(sink_.WaitForLine("files released")) << sink_.Lines();
    EXPECT_EQ(ReadWhole(save + "/drv/data.bin"), data_);

    // Snapshots and peer rows come with the next status update, which may follow "finished".
    EXPECT_TRUE(sink_.WaitFor([&] { return record->Snapshot().StateCode() == 5; }));
    const auto seederRow = [&] {
        for (const PeerRow& row : sink_.Rows())
            if (row.columns[0] == "127.0.0.1" && row.columns[2].substr(1) == "TL") return true;
        return false;
    };
    EXPECT_TRUE(sink_.WaitFor(seederRow));
    const StatusSnapshot last = record->Snapshot();
    EXPECT_EQ(last.Text(kSlotInfoHash), record->InfoHashText());
    EXPECT_EQ(last.Text(kSlotInfoHash).size(), 40u);
    EXPECT_EQ(last.Text(kSlotSavePath), save);
    EXPECT_EQ(last.Text(kSlotPeerId), "Peer ID: -QM250B-");
    EXPECT_EQ(last.Text(kSlotCompleted), "Completed: 128 KB of 128 KB (100%)");
    EXPECT_EQ(last.PieceCount(), kPieces);
    EXPECT_EQ(last.StateCode(), 5);
    EXPECT_GE(downloader_->ListenPort(), firstPort_);
    EXPECT_LE(downloader_->ListenPort(), firstPort_ + 199);
    EXPECT_TRUE(Vexmoor::Publisher::ListensOn(getpid(), downloader_->ListenPort()));

    bool sawSeeder = false;
    for (const PeerRow& row : sink_.Rows())
        if (row.columns[0] == "127.0.0.1" && row.columns[2].substr(1) == "TL") {
            sawSeeder = true;
            EXPECT_EQ(row.columns[1].substr(0, 3), "A2-") << "aria2c's own peer id";
        }
    std::string rows;
    for (const PeerRow& row : sink_.Rows())
        rows += row.columns[0] + " " + row.columns[1] + " " + row.columns[2] + "\n";
    EXPECT_TRUE(sawSeeder) << "a row of the seeder we dialled:\n" << rows;

    const std::string hash = record->InfoHashText();
    downloader_->RemoveTorrent(record);
    ASSERT_TRUE(sink_.WaitForLine("removed " + hash)) << sink_.Lines();
    ASSERT_TRUE(sink_.WaitFor([&] { return downloader_->TorrentCount() == 0; }));
    downloader_.reset();
    EXPECT_TRUE(sink_.Has("thread stopped"));
    EXPECT_EQ(ReadWhole(save + "/drv/data.bin"), data_) << "removal keeps the files";
}

TEST_F(DownloaderTest, BrokenTorrentIsLoggedAndLeavesNothing) {
    Start();
    for (const std::string& bytes : {std::string("d4:infoi1ee"), std::string("not bencode"), std::string()}) {
        EXPECT_EQ(downloader_->AddTorrentFromBuffer(&sink_, bytes, folder_ / "ours", {}, false, false),
                  nullptr);
    }
    EXPECT_EQ(downloader_->AddTorrentFromFile(&sink_, folder_ / "missing.torrent", folder_ / "ours", {},
                                              false, false),
              nullptr);
    EXPECT_EQ(downloader_->TorrentCount(), 0u);
    EXPECT_GE(sink_.IndexOf("log "), 0) << sink_.Lines();
    EXPECT_FALSE(sink_.Has("added"));
}

TEST_F(DownloaderTest, CheckEndsInDownloadingOrFinished) {
    const struct {
        const char* what;
        int piecesPresent;
        bool downloading;
    } cases[] = {{"half present", 2, true}, {"all present", kPieces, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingSink sink;
        Start(&sink);
        const std::string save = folder_ / (std::string("check-") + std::to_string(c.piecesPresent));
        std::filesystem::create_directories(save + "/drv");
        WriteWhole(save + "/drv/data.bin", data_.substr(0, size_t(c.piecesPresent) * kPieceLength));
        ASSERT_NE(downloader_->AddTorrentFromBuffer(&sink, torrent_, save, {}, false, false), nullptr);
        if (c.downloading) {
            ASSERT_TRUE(sink.WaitForLine("downloading after check")) << sink.Lines();
            EXPECT_LT(sink.IndexOf("bucket sizes"), sink.IndexOf("downloading after check"));
            EXPECT_EQ(sink.Last().Flags(), 0u);
        } else {
            ASSERT_TRUE(sink.WaitForLine("finished")) << sink.Lines();
            EXPECT_FALSE(sink.Has("bucket sizes"));
            EXPECT_FALSE(sink.Has("downloading after check"));
        }
        downloader_.reset();
    }
}

TEST_F(DownloaderTest, StatusUpdatesComeEachInterval) {
    Start();
    ASSERT_NE(downloader_->AddTorrentFromBuffer(&sink_, torrent_, folder_ / "idle", {}, true, false),
              nullptr);
    // A paused torrent changes nothing; updates still come after the add's state changes.
    ASSERT_TRUE(sink_.WaitFor([&] { return sink_.Updates() >= 1; })) << sink_.Lines();
    EXPECT_EQ(sink_.Last().StateCode(), 4);
}

TEST(DownloaderTracker, TrackerAnswersSetAndClearFlags) {
    Vexmoor::Publisher::ScriptedTracker tracker;
    ASSERT_NE(tracker.Port(), 0);
    Testing::TempFolder folder;
    Vexmoor::Publisher::Product product("trk", kPieceLength);
    product.AddLoose("data.bin", kPieceLength);
    product.TopLevel()["announce"] = tracker.AnnounceUrl();
    const std::string torrent = product.Torrent();

    RecordingSink sink;
    DownloaderSetup setup;
    setup.sink = &sink;
    setup.listenPortMin = setup.listenPortMax = 0;  // the session binds a port of its own
    setup.listenAddress = "127.0.0.1";
    setup.networkFeatures = false;
    setup.updateIntervalMs = 100;
    Downloader downloader(std::move(setup));
    TorrentRecord* record =
        downloader.AddTorrentFromBuffer(&sink, torrent, folder / "ours", {}, false, false);
    ASSERT_NE(record, nullptr) << sink.Lines();
    const std::string url = tracker.AnnounceUrl();
    // The announces of the start are answered well, so none of them can land between the steps.
    ASSERT_TRUE(sink.WaitFor([&] { return sink.CountContaining("Received reply from tracker: " + url) > 0; }))
        << sink.Lines();
    EXPECT_NE(tracker.LastRequest().find("peer_id=-QM0000-"), std::string::npos)
        << "the fingerprint leads the peer id the tracker sees:\n"
        << tracker.LastRequest();

    // The library backs off after a failed announce, so a good reply comes between failures, and
    // it never asks a tracker again that answered 410, so that answer comes last.
    const std::string kGood = Vexmoor::Publisher::ScriptedTracker::EmptyPeersBody();
    constexpr const char* kNotAuthorized = "Requested download is not authorized for use with this tracker.";
    const struct {
        const char* what;
        int status;  // 0: no answer
        std::string body;
        uint32_t changed;  // the flag reported, 0 for none
        uint32_t flags;    // the flags afterwards
    } steps[] = {
        {"404", 404, "", 2, 2},
        {"good reply clears 2", 200, kGood, 0, 0},
        {"400", 400, "", 8, 8},
        {"good reply leaves 8", 200, kGood, 0, 8},
        {"not authorised", 200, Vexmoor::Publisher::ScriptedTracker::FailureBody(kNotAuthorized), 2, 2 | 8},
        {"good reply after not authorised", 200, kGood, 0, 8},
        {"other failure text", 200, Vexmoor::Publisher::ScriptedTracker::FailureBody("torrent unknown"), 0,
         8},
        {"good reply after other text", 200, kGood, 0, 8},
        {"410", 410, "", 4, 4 | 8},
    };
    EXPECT_EQ(record->Snapshot().Flags(), 0u);
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        const int servedBefore = tracker.Served();
        if (step.status == 0)
            tracker.AnswerNothing();
        else
            tracker.Answer(step.status, step.body);
        // Each answer is waited for by the line only it produces, so a late alert of an
        // earlier announce cannot stand in for it.
        const std::string mark = step.changed != 0    ? "flags " + std::to_string(step.changed)
                                 : step.body == kGood ? "Received reply from tracker: " + url
                                                      : std::string("torrent unknown");
        const int before = sink.CountContaining(mark);
        // A forced announce while one of the start is still out is dropped by the library, so it
        // is asked again while the tracker has served nothing since the last ask. The count is
        // taken once the answer is set: an announce of the start served between the step's first
        // count and its answer (with the start's good reply) is no answer to this step.
        int servedAtForce = tracker.Served();
        record->ForceReannounce();
        auto forced = std::chrono::steady_clock::now();
        ASSERT_TRUE(sink.WaitFor([&] {
            if (sink.CountContaining(mark) > before) return true;
            // A reply served since that left no mark for this step long after it was the start's.
            const auto since = std::chrono::steady_clock::now() - forced;
            if ((tracker.Served() == servedAtForce && since > std::chrono::seconds(2)) ||
                since > std::chrono::seconds(15)) {
                servedAtForce = tracker.Served();
                record->ForceReannounce();
                forced = std::chrono::steady_clock::now();
            }
            return false;
        })) << sink.Lines();
        if (step.changed != 0) {
            // Each failed answer is reported once: never more reports than answers given since
            // (the library may announce again on its own, a retry of its schedule, in the meantime).
            const int reports = sink.CountContaining(mark) - before;
            EXPECT_LE(reports, tracker.Served() - servedBefore) << sink.Lines();
        }
        // A retry the library scheduled for an earlier failure may still land; the flags
        // settle on the current answer.
        EXPECT_TRUE(sink.WaitFor([&] { return record->Snapshot().Flags() == step.flags; }))
            << record->Snapshot().Flags() << "\n"
            << sink.Lines();
    }

    // A tracker that closes the connection unanswered is unreachable (32). The library may ask
    // again at once, so this case has a torrent of its own.
    Vexmoor::Publisher::Product other("trk2", kPieceLength, 2);
    other.AddLoose("data.bin", kPieceLength);
    other.TopLevel()["announce"] = tracker.AnnounceUrl();
    tracker.AnswerNothing();
    const int unreachable = sink.CountContaining("flags 32");
    TorrentRecord* silent =
        downloader.AddTorrentFromBuffer(&sink, other.Torrent(), folder / "ours", {}, false, false);
    ASSERT_NE(silent, nullptr) << sink.Lines();
    ASSERT_TRUE(sink.WaitFor([&] { return sink.CountContaining("flags 32") > unreachable; })) << sink.Lines();
    EXPECT_EQ(silent->Snapshot().Flags(), 32u);
    EXPECT_EQ(record->Snapshot().Flags(), 4u | 8u) << "flags belong to their torrent";
}

}  // namespace
}  // namespace Shared::BitTorrent
