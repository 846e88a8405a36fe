// The driver among independent programs: opentracker brings our session,
// aria2c and transmission-daemon together, and the peer rows tell how each
// connection came about.
#include <gtest/gtest.h>

#include <filesystem>
#include <libtorrent/hex.hpp>
#include <libtorrent/settings_pack.hpp>
#include <memory>
#include <string>
#include <vector>

#include "Agent/BitTorrent/Downloader.h"
#include "Agent/BitTorrent/testdata/RecordingSink.h"
#include "Agent/BitTorrent/testdata/TempFolder.h"
#include "Publisher.h"

namespace Shared::BitTorrent {
namespace {

namespace fs = std::filesystem;
using Testing::ReadWhole;
using Testing::RecordingSink;
using Testing::WriteWhole;

constexpr int kPieceLength = 32768;
constexpr int kPieces = 4;

// Every peer here has the address 127.0.0.1, and the tracker lists our own session to it as
// well: our dial to ourselves must not keep the others' connections from that address out.
class LoopbackSwarmConfig : public Config {
public:
    void ApplyTo(SessionSettings& settings) override {
        settings.pack.set_bool(lt::settings_pack::allow_multiple_connections_per_ip, true);
    }
};

class DriverTrackerTest : public ::testing::Test {
protected:
    void SetUp() override {
        product_ = std::make_unique<Vexmoor::Publisher::Product>("swarm", kPieceLength);
        product_->AddLoose("data.bin", size_t(kPieces) * kPieceLength);
        ASSERT_TRUE(product_->WriteTo(folder_ / "seed"));
        // The info hash does not depend on the announce URL, so the tracker can be told first.
        PublisherTorrent parsed;
        std::string why;
        ASSERT_TRUE(ParsePublisherTorrent(product_->Torrent(), &parsed, &why)) << why;
        hash_ = lt::aux::to_hex(parsed.info->info_hashes().v1);
        tracker_ = std::make_unique<Vexmoor::Publisher::OpenTracker>(std::vector<std::string>{hash_});
        ASSERT_NE(tracker_->Port(), 0) << tracker_->Why();
        product_->TopLevel()["announce"] = tracker_->AnnounceUrl();
        torrent_ = product_->Torrent();
        torrentPath_ = folder_ / "swarm.torrent";
        WriteWhole(torrentPath_, torrent_);

        DownloaderSetup setup;
        setup.sink = &sink_;
        setup.config = &config_;
        setup.listenPortMin = setup.listenPortMax = 0;  // the session binds a port of its own
        setup.listenAddress = "127.0.0.1";
        setup.networkFeatures = false;
        setup.updateIntervalMs = 100;
        downloader_ = std::make_unique<Downloader>(std::move(setup));
    }

    // Waits until the tracker counts at least this many seeds and other peers.
    bool WaitForSwarm(int seeds, int peers) {
        return sink_.WaitFor([&] {
            int s = 0, p = 0;
            return tracker_->Scrape(hash_, &s, &p) && s >= seeds && p >= peers;
        });
    }

    // Waits for a peer row with these letters and this share of pieces.
    bool WaitForRow(const std::string& letters, const std::string& share) {
        return sink_.WaitFor([&] {
            for (const PeerRow& row : sink_.Rows())
                if (row.columns[2] == letters && row.columns[7] == share) return true;
            return false;
        });
    }

    std::string RowsText() {
        std::string text;
        for (const PeerRow& row : sink_.Rows())
            text += row.columns[0] + " " + row.columns[2] + " " + row.columns[7] + "\n";
        return text;
    }

    Testing::TempFolder folder_;
    LoopbackSwarmConfig config_;
    std::unique_ptr<Vexmoor::Publisher::Product> product_;
    std::string hash_;
    std::unique_ptr<Vexmoor::Publisher::OpenTracker> tracker_;
    std::string torrent_;
    std::string torrentPath_;
    RecordingSink sink_;
    std::unique_ptr<Downloader> downloader_;
};

TEST_F(DriverTrackerTest, PeerFromTheTrackersListIsDialledAndTheDownloadEnds) {
    std::string why;
    auto seeder = Vexmoor::Publisher::Aria2Peer::Seed(torrentPath_, folder_ / "seed", &why);
    ASSERT_NE(seeder, nullptr) << why;
    ASSERT_TRUE(WaitForSwarm(1, 0)) << tracker_->Log() << seeder->Log();

    const std::string save = folder_ / "ours";
    TorrentRecord* record = downloader_->AddTorrentFromBuffer(&sink_, torrent_, save, {}, false, false);
    ASSERT_NE(record, nullptr) << sink_.Lines();
    // Slow enough that status updates see the seeder while data moves.
    record->SetLimits(48 * 1024, 0, 10);
    ASSERT_TRUE(sink_.WaitForLine("finished")) << sink_.Lines() << seeder->Log();
    // The pieces are in at "finished"; the last writes reach the file by the release.
    ASSERT_TRUE(sink_.WaitForLine("files released")) << sink_.Lines();
    EXPECT_EQ(ReadWhole(product_->PathUnder(save, 0)), product_->Files()[0].data);
    EXPECT_TRUE(sink_.Has("log Received reply from tracker: " + tracker_->AnnounceUrl())) << sink_.Lines();
    EXPECT_TRUE(WaitForRow("tTL", "100")) << "the seeder, dialled from the tracker's list:\n" << RowsText();
}

TEST_F(DriverTrackerTest, PeerThatDialsUsIsIncomingAndShowsItsShare) {
    // We hold the first half; aria2c gets it from us and can get no more.
    const std::string save = folder_ / "ours";
    const std::string& data = product_->Files()[0].data;
    fs::create_directories(fs::path(product_->PathUnder(save, 0)).parent_path());
    WriteWhole(product_->PathUnder(save, 0), data.substr(0, data.size() / 2));
    TorrentRecord* record = downloader_->AddTorrentFromBuffer(&sink_, torrent_, save, {}, false, false);
    ASSERT_NE(record, nullptr) << sink_.Lines();
    ASSERT_TRUE(sink_.WaitForLine("downloading after check")) << sink_.Lines();
    ASSERT_TRUE(WaitForSwarm(0, 1)) << tracker_->Log() << sink_.Lines();

    std::string why;
    auto fetcher = Vexmoor::Publisher::Aria2Peer::Fetch(torrentPath_, folder_ / "theirs", &why);
    ASSERT_NE(fetcher, nullptr) << why;
    EXPECT_TRUE(WaitForRow("iTR", "50")) << "aria2c dialled us and holds half the pieces:\n"
                                         << RowsText() << fetcher->Log();
}

TEST_F(DriverTrackerTest, TransmissionJoinsTheSwarmAndBothFinish) {
    std::string why;
    auto seeder = Vexmoor::Publisher::Aria2Peer::Seed(torrentPath_, folder_ / "seed", &why);
    ASSERT_NE(seeder, nullptr) << why;
    ASSERT_TRUE(WaitForSwarm(1, 0)) << tracker_->Log() << seeder->Log();
    const std::string theirs = folder_ / "transmission";
    std::filesystem::create_directories(theirs);
    auto transmission = Vexmoor::Publisher::TransmissionPeer::Start(torrentPath_, theirs, &why);
    if (!transmission && why.find("not installed") != std::string::npos) GTEST_SKIP() << why;
    ASSERT_NE(transmission, nullptr) << why;

    const std::string save = folder_ / "ours";
    TorrentRecord* record = downloader_->AddTorrentFromBuffer(&sink_, torrent_, save, {}, false, false);
    ASSERT_NE(record, nullptr) << sink_.Lines();
    // Held back, so that transmission is in the swarm while we still download.
    record->SetLimits(32 * 1024, 0, 10);
    record->ConnectPeer("127.0.0.1", transmission->Port());
    // Its peer id names it: "-TR" and its version.
    std::string clients;
    EXPECT_TRUE(sink_.WaitFor([&] {
        clients.clear();
        for (const PeerRow& row : sink_.Rows()) {
            if (row.columns[1].rfind("-TR", 0) == 0) return true;
            clients += row.columns[1] + "\n";
        }
        return false;
    })) << "transmission is one of our peers:\n"
        << clients;
    ASSERT_TRUE(sink_.WaitForLine("finished")) << sink_.Lines() << seeder->Log();
    // The pieces are in at "finished"; the last writes reach the file by the release.
    ASSERT_TRUE(sink_.WaitForLine("files released")) << sink_.Lines();
    EXPECT_EQ(ReadWhole(product_->PathUnder(save, 0)), product_->Files()[0].data);
    EXPECT_TRUE(sink_.WaitFor([&] {
        return ReadWhole(product_->PathUnder(theirs, 0)) == product_->Files()[0].data;
    })) << "transmission's copy:\n"
        << transmission->Log();
}

}  // namespace
}  // namespace Shared::BitTorrent
