// The driver over our storage back end: user data handed to each torrent's
// storage, files finalised and released at the finish, pieces invalidated,
// and the priority manager applied to a running torrent.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <libtorrent/download_priority.hpp>
#include <libtorrent/settings_pack.hpp>
#include <memory>
#include <string>
#include <vector>

#include "Agent/BitTorrent/Downloader.h"
#include "Agent/BitTorrent/testdata/PartFixture.h"
#include "Agent/BitTorrent/testdata/RecordingSink.h"
#include "Agent/BitTorrent/testdata/StallingDisk.h"
#include "Agent/BitTorrent/testdata/TempFolder.h"
#include "Publisher.h"

namespace Shared::BitTorrent {
namespace {

namespace fs = std::filesystem;
using Testing::ReadWhole;
using Testing::RecordingSink;
using Testing::WriteWhole;

constexpr int kPieceLength = 32768;

// Hands every invalid piece back to the storage, as the download engine does.
class InvalidatingSink : public RecordingSink {
public:
    void OnPieceInvalid(TorrentRecord& record, int32_t piece) override {
        RecordingSink::OnPieceInvalid(record, piece);
        record.InvalidatePiece(piece);
    }
};

class DriverStorageTest : public ::testing::Test {
protected:
    void Start(FreeSpaceProbe freeSpace = {}, std::shared_ptr<Testing::StallOrder> stall = nullptr) {
        RecordingSink& sink = sink_;
        DownloaderSetup setup;
        if (stall) {
            setup.wrapDisk = [stall](lt::disk_io_constructor_type inner) {
                return Testing::Stalling(std::move(inner), stall);
            };
            // Far less than the real bound, far more than a piece's check takes here.
            setup.stalledPieceMs = 2000;
        }
        setup.sink = &sink;
        setup.listenPortMin = setup.listenPortMax = 0;  // the session binds a port of its own
        setup.listenAddress = "127.0.0.1";
        setup.networkFeatures = false;
        setup.updateIntervalMs = 100;
        registry_ = StorageRegistry::Create(std::move(freeSpace));
        setup.storage = registry_;
        downloader_ = std::make_unique<Downloader>(std::move(setup));
        ASSERT_TRUE(sink.WaitForLine("thread started"));
    }

    // Writes the product's seed, its torrent, and starts aria2c on it.
    void Seed(const Vexmoor::Publisher::Product& product) {
        ASSERT_TRUE(product.WriteTo(folder_ / "seed"));
        torrent_ = product.Torrent();
        torrentPath_ = folder_ / (product.Name() + ".torrent");
        WriteWhole(torrentPath_, torrent_);
        std::string why;
        seeder_ = Vexmoor::Publisher::Aria2Peer::Seed(torrentPath_, folder_ / "seed", &why);
        ASSERT_NE(seeder_, nullptr) << why;
    }

    std::vector<int> PiecePriorities(TorrentRecord& record) {
        std::vector<int> out;
        for (const lt::download_priority_t p : record.Handle().get_piece_priorities())
            out.push_back(int(static_cast<std::uint8_t>(p)));
        return out;
    }

    Testing::TempFolder folder_;
    // Declared before the driver, so that the driver's thread never outlives it.
    InvalidatingSink sink_;
    std::shared_ptr<StorageRegistry> registry_;
    std::string torrent_;
    std::string torrentPath_;
    std::unique_ptr<Vexmoor::Publisher::Aria2Peer> seeder_;
    std::unique_ptr<Downloader> downloader_;
};

TEST_F(DriverStorageTest, WantedFilesArriveFinalisedAndReleasedAfterTheFinish) {
    Vexmoor::Publisher::Product product("store", kPieceLength);
    product.AddLoose("a.bin", 2 * kPieceLength);
    product.AddStreamed("fr.vxm", 2, 1000).tags = {"fr"};
    product.AddLoose("c.bin", kPieceLength + 100);
    Seed(product);

    Start();
    RecordingSink& sink = sink_;
    PublisherTorrent metadata;
    std::string why;
    ASSERT_TRUE(ParsePublisherTorrent(torrent_, &metadata, &why)) << why;
    const std::string save = folder_ / "ours";
    TorrentRecord* record =
        downloader_->AddTorrentFromInfo(&sink, metadata, save, {"en"}, false, false, true);
    ASSERT_NE(record, nullptr) << sink.Lines();
    EXPECT_EQ(downloader_->AddTorrentFromInfo(&sink, metadata, save, {"en"}, false, false, true), nullptr)
        << "the same torrent twice";
    record->ConnectPeer("127.0.0.1", seeder_->Port());

    ASSERT_TRUE(sink.WaitForLine("files released")) << sink.Lines() << seeder_->Log();
    EXPECT_LT(sink.IndexOf("finished"), sink.IndexOf("files released"));
    EXPECT_EQ(sink.CountOf("finished"), 1);
    EXPECT_EQ(ReadWhole(product.PathUnder(save, 0)), product.Files()[0].data);
    EXPECT_EQ(ReadWhole(product.PathUnder(save, 2)), product.Files()[2].data);
    EXPECT_FALSE(fs::exists(product.PathUnder(save, 1))) << "a file of an unwanted tag";
    for (const size_t i : {0u, 2u})
        EXPECT_FALSE(fs::exists(product.PathUnder(save, i) + ".part")) << "finalised: " << i;
    EXPECT_TRUE(sink.Has("log store files released")) << sink.Lines();

    std::vector<std::string> listed;
    for (const FileInfo& file : record->FileList()) listed.push_back(file.path);
    EXPECT_EQ(listed.size(), 2u) << "the unwanted file is left out of the list";
    EXPECT_TRUE(record->HasEnoughSpace());
}

// A torrent's storage outlives the torrent's removal until the disk work before it is done:
// whoever shuts down what the storage reads through waits for it, and for that save path only.
TEST_F(DriverStorageTest, TheStorageOfARemovedTorrentIsReleasedForItsSavePath) {
    Vexmoor::Publisher::Product product("held", kPieceLength);
    product.AddLoose("a.bin", 2 * kPieceLength);
    Seed(product);

    Start();
    RecordingSink& sink = sink_;
    const std::string save = folder_ / "ours";
    TorrentRecord* record = downloader_->AddTorrentFromBuffer(&sink, torrent_, save, {}, false, false);
    ASSERT_NE(record, nullptr) << sink.Lines();
    // The storage is made once the session has taken the torrent on: its check says so.
    ASSERT_TRUE(sink.WaitFor([&] {
        return !registry_->WaitUntilReleased(save, std::chrono::milliseconds(0));
    })) << sink.Lines();
    EXPECT_TRUE(registry_->WaitUntilReleased(folder_ / "elsewhere", std::chrono::milliseconds(0)));
    EXPECT_EQ(downloader_->Storage(), registry_);

    downloader_->RemoveTorrent(record);
    EXPECT_TRUE(registry_->WaitUntilReleased(save, std::chrono::minutes(2))) << sink.Lines();
}

TEST_F(DriverStorageTest, PieceThatFailsTheStartCheckIsInvalidatedAndFetchedAgain) {
    Vexmoor::Publisher::Product product("inval", kPieceLength);
    product.AddLoose("a.bin", 3 * kPieceLength);
    Seed(product);
    const std::string& data = product.Files()[0].data;

    // A chunk log from an earlier run: piece 0 good, piece 1 damaged.
    const std::string save = folder_ / "ours";
    fs::create_directories(fs::path(product.PathUnder(save, 0)).parent_path());
    std::string damaged = data.substr(kPieceLength, kPieceLength);
    damaged[10] = char(damaged[10] ^ 0x5a);
    WriteWhole(product.PathUnder(save, 0) + ".part",
               Testing::PartBytes(
                   {{0, kPieceLength, data.substr(0, kPieceLength)}, {kPieceLength, kPieceLength, damaged}}));

    Start();
    RecordingSink& sink = sink_;
    TorrentRecord* record = downloader_->AddTorrentFromBuffer(&sink, torrent_, save, {}, false, false);
    ASSERT_NE(record, nullptr) << sink.Lines();
    ASSERT_TRUE(sink.WaitForLine("piece invalid 1")) << sink.Lines();
    EXPECT_FALSE(sink.Has("piece invalid 0"));
    ASSERT_TRUE(sink.WaitForLine("downloading after check")) << sink.Lines();
    const BucketByteCounts sizes = sink.Sizes();
    EXPECT_EQ(sizes.total[0], 3 * kPieceLength) << "one bucket, one class";
    EXPECT_EQ(sizes.present[0], kPieceLength) << "only the good piece counts";

    record->ConnectPeer("127.0.0.1", seeder_->Port());
    ASSERT_TRUE(sink.WaitForLine("files released")) << sink.Lines() << seeder_->Log();
    EXPECT_EQ(ReadWhole(product.PathUnder(save, 0)), data);
    const std::vector<int32_t> pieces = sink.FinishedPieces();
    EXPECT_NE(std::find(pieces.begin(), pieces.end(), 1), pieces.end()) << "piece 1 came again";
}

// The library holds a piece with every block written that it neither has nor checks (the disk
// double loses that piece's check): no peer is asked for it again and the seed stays idle. The
// driver sees the piece stalled, has the torrent's data checked again, and the download ends.
TEST_F(DriverStorageTest, APieceWrittenButNeverCheckedIsCheckedAgainAndTheDownloadEnds) {
    Vexmoor::Publisher::Product product("stall", kPieceLength);
    product.AddLoose("a.bin", 3 * kPieceLength);
    Seed(product);
    auto stall = std::make_shared<Testing::StallOrder>();
    stall->piece = 1;

    Start({}, stall);
    RecordingSink& sink = sink_;
    const std::string save = folder_ / "ours";
    TorrentRecord* record = downloader_->AddTorrentFromBuffer(&sink, torrent_, save, {}, false, false);
    ASSERT_NE(record, nullptr) << sink.Lines();
    record->ConnectPeer("127.0.0.1", seeder_->Port());
    ASSERT_TRUE(sink.WaitForLine("files released")) << sink.Lines() << seeder_->Log();
    EXPECT_EQ(stall->lost.load(), 1);
    EXPECT_EQ(sink.CountContaining("piece stalled: 1"), 1) << sink.Lines();
    EXPECT_EQ(sink.CountContaining("piece stalled: 0") + sink.CountContaining("piece stalled: 2"), 0);
    EXPECT_EQ(ReadWhole(product.PathUnder(save, 0)), product.Files()[0].data);
}

TEST_F(DriverStorageTest, BucketRequestsReachTheRunningTorrent) {
    Vexmoor::Publisher::Product product("order", kPieceLength);
    product.AddLoose("a.bin", 2 * kPieceLength);
    product.AddLoose("b.bin", 2 * kPieceLength);
    ASSERT_TRUE(product.WriteTo(folder_ / "seed"));
    torrent_ = product.Torrent();

    Start();
    RecordingSink& sink = sink_;
    TorrentAddOptions options;
    options.startPaused = true;
    TorrentRecord* record = downloader_->AddTorrentFromBuffer(&sink, torrent_, folder_ / "ours", options);
    ASSERT_NE(record, nullptr) << sink.Lines();
    EXPECT_EQ(PiecePriorities(*record), (std::vector<int>{7, 7, 7, 7})) << "one bucket";

    // Bucket 0 is the window (thresholds 0): what is moved behind it waits.
    record->MoveFilesToFront({"b.bin"});
    EXPECT_EQ(PiecePriorities(*record), (std::vector<int>{0, 0, 7, 7}));
    record->ReorderBuckets({1});
    EXPECT_EQ(PiecePriorities(*record), (std::vector<int>{7, 7, 0, 0}));

    const int reports = sink.CountContaining("bucket sizes");
    record->SetThresholds(kNoBucketThreshold, kNoBucketThreshold);
    EXPECT_EQ(sink.CountContaining("bucket sizes"), reports + 1);
    // Both buckets are in the window; the second is handed over once the first is under way.
    EXPECT_EQ(PiecePriorities(*record), (std::vector<int>{7, 7, 0, 0}));
    const BucketByteCounts sizes = sink.Sizes();
    EXPECT_EQ(sizes.total[0] + sizes.total[1] + sizes.total[2], 4 * kPieceLength);
    EXPECT_EQ(sink.Buckets().words, (std::vector<int32_t>{0, 0, 2, 2})) << "bucket * 2, none present";
    EXPECT_FALSE(record->NextFlag());
}

TEST_F(DriverStorageTest, PriorityFilePutsChunksOfAStreamedArchiveInTheirBuckets) {
    Vexmoor::Publisher::Product product("pfile", kPieceLength);
    // Its own list makes buckets count; the priority file's record then decides them.
    product.AddStreamed("data.vxm", 3, 30000).priorities = {kPieceLength};
    ASSERT_TRUE(product.WriteTo(folder_ / "seed"));
    torrent_ = product.Torrent();
    const int64_t size = int64_t(product.Files()[0].data.size());
    ASSERT_GT(size, 2 * kPieceLength);
    const std::string priorityFile = folder_ / "priorities.txt";
    WriteWhole(priorityFile, "[FileName=data.vxm]\n[FileSizeBytes=" + std::to_string(size) +
                                 "]\n[ChunkSizeBytes=" + std::to_string(kPieceLength) +
                                 "]\n[PriorityCount=1]\n<1;2>:1;\n");

    Start();
    TorrentAddOptions options;
    options.priorityFile = priorityFile;
    options.startPaused = true;
    TorrentRecord* record = downloader_->AddTorrentFromBuffer(&sink_, torrent_, folder_ / "ours", options);
    ASSERT_NE(record, nullptr) << sink_.Lines();
    const std::vector<int> levels = PiecePriorities(*record);
    ASSERT_GE(levels.size(), 3u);
    EXPECT_EQ(levels[1], 0) << "chunk 1 waits behind bucket 0";
    EXPECT_EQ(levels[0], 7);
    EXPECT_EQ(levels[2], 7);

    // Thresholds 0 and 1: bucket 1 is the second class.
    record->SetThresholds(0, 1);
    const BucketByteCounts sizes = sink_.Sizes();
    EXPECT_EQ(sizes.total[1], kPieceLength);
    EXPECT_EQ(sizes.total[0], size - kPieceLength);
    EXPECT_EQ(sizes.total[2], 0);
    EXPECT_EQ(sink_.Buckets().words[1], 2);
}

TEST_F(DriverStorageTest, FinishedWindowIsNoFinishedTorrent) {
    Vexmoor::Publisher::Product product("window", kPieceLength);
    product.AddLoose("a.bin", 2 * kPieceLength);
    product.AddLoose("b.bin", 2 * kPieceLength);
    Seed(product);

    Start();
    RecordingSink& sink = sink_;
    TorrentAddOptions options;
    options.startPaused = true;
    const std::string save = folder_ / "ours";
    TorrentRecord* record = downloader_->AddTorrentFromBuffer(&sink, torrent_, save, options);
    ASSERT_NE(record, nullptr) << sink.Lines();
    // b.bin alone is the first window; a.bin waits behind it.
    record->MoveFilesToFront({"b.bin"});
    record->Resume();
    record->ConnectPeer("127.0.0.1", seeder_->Port());
    ASSERT_TRUE(sink.WaitForLine("files released")) << sink.Lines() << seeder_->Log();
    EXPECT_EQ(sink.CountOf("finished"), 1) << sink.Lines();
    // The library is done with b.bin before a.bin is handed over: no status may call that whole.
    for (const int finished : sink.CompleteAfter()) EXPECT_EQ(finished, 4) << "pieces in when complete";
    EXPECT_GE(sink.IndexOf("bucket complete"), 0) << sink.Lines();
    EXPECT_LT(sink.IndexOf("bucket complete"), sink.IndexOf("finished"));
    EXPECT_EQ(ReadWhole(product.PathUnder(save, 0)), product.Files()[0].data);
    EXPECT_EQ(ReadWhole(product.PathUnder(save, 1)), product.Files()[1].data);
}

TEST_F(DriverStorageTest, FullDiskSetsItsFlagAndTheDownloadGoesOnOnceSpaceReturns) {
    Vexmoor::Publisher::Product product("full", kPieceLength);
    product.AddLoose("a.bin", 3 * kPieceLength);
    Seed(product);
    // The volume's free space as the storage sees it.
    std::atomic<std::uint64_t> free{0};
    Start([&free](const std::string&) { return free.load(); });

    const std::string save = folder_ / "ours";
    TorrentRecord* record = downloader_->AddTorrentFromBuffer(&sink_, torrent_, save, {}, false, false);
    ASSERT_NE(record, nullptr) << sink_.Lines();
    // The space is checked when the torrent is added, whether or not the library asks the storage
    // to check its files afterwards.
    EXPECT_EQ(sink_.CountOf("flags 512"), 1) << sink_.Lines();
    EXPECT_TRUE(sink_.WaitFor([&] { return (record->Snapshot().Flags() & 512u) != 0; }));
    EXPECT_FALSE(record->HasEnoughSpace());

    free = std::uint64_t(1) << 40;
    ASSERT_TRUE(sink_.WaitFor([&] { return (record->Snapshot().Flags() & 512u) == 0; })) << sink_.Lines();
    record->ConnectPeer("127.0.0.1", seeder_->Port());
    ASSERT_TRUE(sink_.WaitForLine("files released")) << sink_.Lines() << seeder_->Log();
    EXPECT_EQ(ReadWhole(product.PathUnder(save, 0)), product.Files()[0].data);
    EXPECT_EQ(sink_.CountOf("flags 512"), 1);
}

TEST_F(DriverStorageTest, SessionLimitsKeepTheOtherSettings) {
    Start();
    lt::settings_pack before = downloader_->Session().get_settings();
    downloader_->SetRateLimits(1000, 2000, 3000, 4000, 55);
    const lt::settings_pack after = downloader_->Session().get_settings();
    EXPECT_EQ(after.get_int(lt::settings_pack::download_rate_limit), 1000);
    EXPECT_EQ(after.get_int(lt::settings_pack::upload_rate_limit), 3000);
    EXPECT_EQ(after.get_int(lt::settings_pack::connections_limit), 55);
    EXPECT_EQ(after.get_str(lt::settings_pack::peer_fingerprint),
              before.get_str(lt::settings_pack::peer_fingerprint));
    EXPECT_EQ(after.get_int(lt::settings_pack::alert_mask), before.get_int(lt::settings_pack::alert_mask));
    const lt::peer_class_info local = downloader_->Session().get_peer_class(lt::session::local_peer_class_id);
    EXPECT_EQ(local.download_limit, 2000);
    EXPECT_EQ(local.upload_limit, 4000);

    EXPECT_TRUE(downloader_->P2PEnabled());
    downloader_->SetP2PEnabled(false);
    EXPECT_FALSE(downloader_->P2PEnabled());
}

}  // namespace
}  // namespace Shared::BitTorrent
