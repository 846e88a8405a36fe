#include "Agent/BitTorrent/TorrentPriorities.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <libtorrent/alert_types.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/torrent_status.hpp>
#include <memory>
#include <string>
#include <vector>

#include "Agent/BitTorrent/testdata/TempFolder.h"
#include "Agent/BitTorrent/testdata/TestSession.h"
#include "Publisher.h"

namespace Shared::BitTorrent {
namespace {

namespace lt = libtorrent;
using Testing::ReadWhole;
using Testing::WriteWhole;

constexpr int kPieceLength = 32768;  // two blocks a piece
constexpr int kPieces = 4;

// A product of one loose file of four pieces from the publisher stand-in, seeded by aria2c, and
// a session of ours that reaches only that seeder.
class TorrentPrioritiesTest : public ::testing::Test {
protected:
    void SetUp() override {
        Vexmoor::Publisher::Product product("prio", kPieceLength);
        product.AddLoose("data.bin", size_t(kPieces) * kPieceLength);
        data_ = product.Files()[0].data;
        ASSERT_TRUE(product.WriteTo(folder_ / "seed"));
        torrentPath_ = folder_ / "prio.torrent";
        const std::string torrent = product.Torrent();
        WriteWhole(torrentPath_, torrent);
        info_ = Testing::TorrentOf(torrent);
        ASSERT_EQ(info_->num_pieces(), kPieces);
        ours_ = folder_ / "ours/prio/data.bin";
    }

    void StartSession(lt::alert_category_t mask) {
        lt::settings_pack pack = Testing::IsolatedSettings();
        pack.set_int(lt::settings_pack::alert_mask, mask);
        session_ = std::make_unique<Testing::TestSession>(lt::session_params(pack));
    }

    lt::torrent_handle AddTorrent(bool paused) {
        lt::add_torrent_params params;
        params.ti = info_;
        params.save_path = folder_ / "ours";
        params.flags &= ~lt::torrent_flags::auto_managed;
        if (paused)
            params.flags |= lt::torrent_flags::paused;
        else
            params.flags &= ~lt::torrent_flags::paused;
        return session_->Session().add_torrent(params);
    }

    void ConnectSeeder(const lt::torrent_handle& handle) {
        std::string why;
        seeder_ = Vexmoor::Publisher::Aria2Peer::Seed(torrentPath_, folder_ / "seed", &why);
        ASSERT_NE(seeder_, nullptr) << why;
        Testing::ConnectLoopback(handle, seeder_->Port());
    }

    // Pumps alerts (each to `onAlert`, then to the record) and polls the record until `done`.
    bool Pump(TorrentPriorities& record, const std::function<bool()>& done,
              const std::function<void(lt::alert*)>& onAlert = {}) {
        return session_->WaitFor(
            [&] {
                record.Poll();
                return done();
            },
            std::chrono::seconds(180),
            [&](lt::alert* alert) {
                if (onAlert) onAlert(alert);
                record.OnAlert(alert);
            });
    }

    std::string SeederLog() const { return seeder_ ? SeederLog() : std::string(); }

    Testing::TempFolder folder_;
    std::string data_;
    std::string torrentPath_;
    std::string ours_;
    std::shared_ptr<lt::torrent_info> info_;
    std::unique_ptr<Vexmoor::Publisher::Aria2Peer> seeder_;
    std::unique_ptr<Testing::TestSession> session_;
};

struct Events {
    std::vector<std::string> texts;
    TorrentPriorities::Sink Sink() {
        return [this](const PriorityEvent&, const std::string& text) { texts.push_back(text); };
    }
    bool Has(const std::string& text) const {
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }
};

int PieceOf(const lt::alert* alert) {
    if (const auto* block = lt::alert_cast<lt::block_downloading_alert>(alert))
        return static_cast<int>(block->piece_index);
    if (const auto* block = lt::alert_cast<lt::block_finished_alert>(alert))
        return static_cast<int>(block->piece_index);
    return -1;
}

bool IsChecking(const lt::torrent_handle& handle) {
    const auto state = handle.status().state;
    return state == lt::torrent_status::checking_files || state == lt::torrent_status::checking_resume_data;
}

// Priorities 1, 1, 2, 3 under thresholds [1, 3]: nothing of pieces 2 and 3 is asked for before
// 0 and 1 are present; then bucket 1 completes, later bucket 3, and no threshold stays.
TEST_F(TorrentPrioritiesTest, PiecesAboveTheThresholdWaitForTheBucketBelow) {
    StartSession(lt::alert_category::status | lt::alert_category::piece_progress |
                 lt::alert_category::block_progress);
    const lt::torrent_handle handle = AddTorrent(true);
    Events events;
    TorrentPriorities record(handle, "prio", events.Sink());
    ASSERT_TRUE(Pump(record, [&] { return !IsChecking(handle); }));
    record.SetPriorityBuckets({1, 3});
    record.SetPiecePriorities({1, 1, 2, 3});
    EXPECT_EQ(events.texts, std::vector<std::string>{"prio piece priorities changed."});
    EXPECT_EQ(record.LibraryLevels(), (std::vector<uint8_t>{7, 7, 0, 0}));

    handle.resume();
    ConnectSeeder(handle);

    // What reached us, in order: "block <piece>" for every requested or received block,
    // "piece <n>" when a piece passed its check, and the record's reports.
    std::vector<std::string> order;
    size_t reported = 0;
    const bool done = Pump(
        record, [&] { return events.Has("prio priority bucket complete: 3"); },
        [&](lt::alert* alert) {
            while (reported < events.texts.size()) order.push_back(events.texts[reported++]);
            if (const int piece = PieceOf(alert); piece >= 0)
                order.push_back("block " + std::to_string(piece));
            if (const auto* finished = lt::alert_cast<lt::piece_finished_alert>(alert))
                order.push_back("piece " + std::to_string(static_cast<int>(finished->piece_index)));
        });
    while (reported < events.texts.size()) order.push_back(events.texts[reported++]);
    ASSERT_TRUE(done) << SeederLog();

    std::string trace;
    for (const std::string& line : order) trace += line + "\n";
    const auto at = [&](const std::string& line) {
        return std::find(order.begin(), order.end(), line) - order.begin();
    };
    const long bothPresent = std::max(at("piece 0"), at("piece 1"));
    ASSERT_LT(bothPresent, long(order.size())) << trace;
    EXPECT_LT(bothPresent, at("block 2")) << trace;
    EXPECT_LT(bothPresent, at("block 3")) << trace;
    EXPECT_LT(at("prio priority bucket complete: 1"), at("block 2")) << trace;
    EXPECT_EQ(events.texts,
              (std::vector<std::string>{"prio piece priorities changed.", "prio priority bucket complete: 1",
                                        "prio priority bucket complete: 3"}));
    EXPECT_EQ(record.CurrentThreshold(), -1);
    // Seeding is announced before the disk thread's last writes reach the file.
    handle.flush_cache();
    EXPECT_TRUE(Pump(record, [&] { return handle.status().is_seeding && ReadWhole(ours_) == data_; }))
        << "the downloaded file never became the seeder's data";
}

// The first bucket is complete before the thresholds are set: nothing is announced until the
// next piece arrives, which then announces it.
TEST_F(TorrentPrioritiesTest, ThresholdsOverACompleteBucketWaitForTheNextPiece) {
    WriteWhole(ours_, data_.substr(0, 2 * kPieceLength));
    StartSession(lt::alert_category::status | lt::alert_category::piece_progress);
    // A paused torrent does not check its files; without a peer nothing is fetched anyway.
    const lt::torrent_handle handle = AddTorrent(false);
    Events events;
    TorrentPriorities record(handle, "prio", events.Sink());
    record.SetDataCheck(FilesCoverPieces(handle));
    ASSERT_TRUE(Pump(record, [&] { return !IsChecking(handle) && handle.status().num_pieces == 2; }));
    record.Poll();
    record.SetPiecePriorities({1, 1, 2, 3});
    record.SetPriorityBuckets({1, 3});
    EXPECT_EQ(events.texts, std::vector<std::string>{"prio piece priorities changed."});
    EXPECT_EQ(record.CurrentThreshold(), 0);

    // Without a new piece nothing is checked, however often the record looks.
    for (int i = 0; i < 5; ++i) record.Poll();
    EXPECT_EQ(events.texts, std::vector<std::string>{"prio piece priorities changed."});

    ConnectSeeder(handle);
    ASSERT_TRUE(Pump(record, [&] { return events.Has("prio priority bucket complete: 3"); })) << SeederLog();
    EXPECT_EQ(events.texts,
              (std::vector<std::string>{"prio piece priorities changed.", "prio priority bucket complete: 1",
                                        "prio priority bucket complete: 3"}));
}

// Pieces 0, 1 and 3 are present, piece 2 is missing and piece 3 is not wanted. A status the
// library made before it had the new levels says its download is done; the torrent still wants
// piece 2, and piece 3 counts for nothing.
TEST_F(TorrentPrioritiesTest, AStatusOfAFinishedWindowStillCountsTheHeldPieces) {
    std::string partial = data_;
    std::fill_n(partial.begin() + 2 * kPieceLength, kPieceLength, '\0');
    WriteWhole(ours_, partial);
    StartSession(lt::alert_category::status | lt::alert_category::piece_progress);
    const lt::torrent_handle handle = AddTorrent(false);
    Events events;
    TorrentPriorities record(handle, "prio", events.Sink());
    ASSERT_TRUE(Pump(record, [&] { return !IsChecking(handle) && handle.status().num_pieces == 3; }));
    int64_t wanted = -1, done = -1;
    EXPECT_FALSE(record.WantedBytes(handle.status(), info_->files(), wanted, done))
        << "until priorities are set the library's own figures hold";

    record.SetPiecePriorities({1, 1, 0, 0});
    ASSERT_TRUE(Pump(record, [&] { return handle.status().total_wanted == 2 * kPieceLength; }));
    const lt::torrent_status window = handle.status();
    ASSERT_EQ(window.total_wanted_done, window.total_wanted) << "the library has what it wants";
    ASSERT_TRUE(record.WantedBytes(window, info_->files(), wanted, done));
    EXPECT_EQ(wanted, 2 * kPieceLength);
    EXPECT_EQ(done, 2 * kPieceLength);

    record.SetPiecePriorities({1, 1, 2, 0});
    ASSERT_TRUE(record.WantedBytes(window, info_->files(), wanted, done));
    EXPECT_EQ(wanted, 3 * kPieceLength);
    EXPECT_EQ(done, 2 * kPieceLength);
}

// Data present at the start whose bytes are wrong is reported piece by piece, with every alert
// category switched off.
TEST_F(TorrentPrioritiesTest, TheStartCheckReportsPresentDataWithWrongBytes) {
    std::string damaged = data_;
    damaged[size_t(kPieceLength) + 5] ^= 0x40;
    damaged[size_t(2 * kPieceLength) + kPieceLength - 1] ^= 0x01;
    WriteWhole(ours_, damaged);
    StartSession(lt::alert_category_t{});
    const lt::torrent_handle handle = AddTorrent(false);
    Events events;
    TorrentPriorities record(handle, "prio", events.Sink());
    record.SetDataCheck(FilesCoverPieces(handle));
    ASSERT_TRUE(Pump(record, [&] { return !IsChecking(handle) && !events.texts.empty(); }));
    EXPECT_EQ(events.texts, (std::vector<std::string>{"prio piece invalid: 1", "prio piece invalid: 2"}));
    const lt::torrent_status status = handle.status(lt::torrent_handle::query_pieces);
    EXPECT_TRUE(status.pieces.get_bit(lt::piece_index_t(0)));
    EXPECT_FALSE(status.pieces.get_bit(lt::piece_index_t(1)));
    EXPECT_TRUE(status.pieces.get_bit(lt::piece_index_t(3)));
    // Reported once: later polls find nothing new.
    for (int i = 0; i < 3; ++i) record.Poll();
    EXPECT_EQ(events.texts.size(), 2u);
}

// A swarm of partial peers, each a session of its own that only uploads: every peer holds all of
// the first group (priority 1) and one piece in four of the second (priority 2). The library's
// levels weigh a piece against how many peers hold it; still no piece of the second group, each
// of them rare, is asked for before every piece of the first, each of them common, was.
TEST(TorrentPrioritiesSwarm, ARarePieceOfTheNextGroupNeverComesBeforeACommonOneOfTheFirst) {
    constexpr int kSwarmPieces = 32;
    constexpr int kFirstGroup = 16;
    constexpr int kPeers = 4;
    Testing::TempFolder folder;
    Vexmoor::Publisher::Product product("swarm", kPieceLength);
    product.AddLoose("data.bin", size_t(kSwarmPieces) * kPieceLength);
    const std::string data = product.Files()[0].data;
    const std::string torrent = product.Torrent();

    struct Peer {
        std::unique_ptr<Testing::TestSession> session;
        lt::torrent_handle handle;
        int pieces = 0;
    };
    std::vector<Peer> peers(kPeers);
    for (int k = 0; k < kPeers; ++k) {
        Peer& peer = peers[size_t(k)];
        // The pieces the peer lacks are zeros on its disk, which its check does not accept.
        std::string held(data.size(), '\0');
        for (int piece = 0; piece < kSwarmPieces; ++piece) {
            if (piece >= kFirstGroup && (piece - kFirstGroup) % kPeers != k) continue;
            held.replace(size_t(piece) * kPieceLength, kPieceLength, data, size_t(piece) * kPieceLength,
                         kPieceLength);
            ++peer.pieces;
        }
        const std::string root = folder / ("peer" + std::to_string(k));
        WriteWhole(root + "/swarm/data.bin", held);
        lt::settings_pack peerPack = Testing::IsolatedSettings();
        peerPack.set_bool(lt::settings_pack::close_redundant_connections, false);
        peer.session = std::make_unique<Testing::TestSession>(lt::session_params(peerPack));
        lt::add_torrent_params params = Testing::AddParams(torrent, root);
        params.flags |= lt::torrent_flags::upload_mode;
        peer.handle = peer.session->Session().add_torrent(params);
    }
    for (Peer& peer : peers)
        ASSERT_TRUE(peer.session->WaitFor([&] {
            const lt::torrent_status status = peer.handle.status();
            return !IsChecking(peer.handle) && status.num_pieces == peer.pieces;
        })) << peer.session->Log();

    // Our torrent asks for nothing until every peer is connected and its pieces are known, so that
    // the first requests already see the rare and the common pieces as such.
    lt::settings_pack pack = Testing::IsolatedSettings();
    pack.set_bool(lt::settings_pack::close_redundant_connections, false);
    pack.set_int(lt::settings_pack::alert_mask, lt::alert_category::status |
                                                    lt::alert_category::piece_progress |
                                                    lt::alert_category::block_progress);
    // Every request's alert is kept, however slowly a loaded machine reads them: the library drops
    // alerts past its queue's size (1000 by default), and this test judges each one.
    pack.set_int(lt::settings_pack::alert_queue_size, 1000000);
    Testing::TestSession ours{lt::session_params(pack)};
    lt::add_torrent_params params = Testing::AddParams(torrent, folder / "ours");
    params.flags |= lt::torrent_flags::upload_mode;
    const lt::torrent_handle handle = ours.Session().add_torrent(params);
    Events events;
    TorrentPriorities record(handle, "swarm", events.Sink());
    ASSERT_TRUE(ours.WaitFor([&] {
        record.Poll();
        return !IsChecking(handle);
    }));
    std::vector<int32_t> priorities(kSwarmPieces, 1);
    for (int piece = kFirstGroup; piece < kSwarmPieces; ++piece) priorities[size_t(piece)] = 2;
    record.SetPiecePriorities(priorities);
    for (Peer& peer : peers) Testing::ConnectLoopback(handle, peer.session->Session().listen_port());
    ASSERT_TRUE(ours.WaitFor([&] {
        std::vector<int> availability;
        handle.piece_availability(availability);
        return availability.size() == size_t(kSwarmPieces) && availability.front() == kPeers;
    })) << ours.Log();
    record.Poll();
    handle.unset_flags(lt::torrent_flags::upload_mode);

    // The order in which pieces were first asked for.
    std::vector<int> asked;
    const auto onAlert = [&](lt::alert* alert) {
        record.OnAlert(alert);
        if (const auto* block = lt::alert_cast<lt::block_downloading_alert>(alert)) {
            const int piece = static_cast<int>(block->piece_index);
            if (std::find(asked.begin(), asked.end(), piece) == asked.end()) asked.push_back(piece);
        }
    };
    const bool done = ours.WaitFor(
        [&] {
            record.Poll();
            // Not the library's "finished": that holds already while a group waits for its turn.
            return handle.status().num_pieces == kSwarmPieces;
        },
        std::chrono::seconds(180), onAlert);
    // Every request was posted before its piece came; the last ones may still wait in the queue.
    ours.Drain(onAlert);
    std::string order;
    for (const int piece : asked) order += std::to_string(piece) + " ";
    ASSERT_TRUE(done) << ours.Log();
    ASSERT_EQ(asked.size(), size_t(kSwarmPieces)) << order;
    for (size_t i = 0; i < size_t(kFirstGroup); ++i) EXPECT_LT(asked[i], kFirstGroup) << order;
    handle.flush_cache();
    EXPECT_TRUE(ours.WaitFor([&] { return ReadWhole(folder / "ours/swarm/data.bin") == data; }));
}

}  // namespace
}  // namespace Shared::BitTorrent
