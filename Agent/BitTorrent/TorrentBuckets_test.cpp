/*
 * Follows a publisher torrent from its bytes to a finished download. Extras and the file list make
 * a layout, the layout and a tag filter make a bucket map, and the map's priorities steer a real
 * transfer from a local aria2c seeder. Alerts from the session are handed to the priority record,
 * whose reports show buckets completing. A smaller test checks the file count rule of the layout
 * without a transfer.
 */
#include "Agent/BitTorrent/TorrentBuckets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <libtorrent/alert_types.hpp>
#include <libtorrent/torrent_status.hpp>
#include <memory>
#include <string>
#include <vector>

#include "Agent/BitTorrent/TagFilter.h"
#include "Agent/BitTorrent/TorrentPriorities.h"
#include "Agent/BitTorrent/testdata/TempFolder.h"
#include "Agent/BitTorrent/testdata/TestSession.h"
#include "Publisher.h"

namespace Shared::BitTorrent {
namespace {

namespace lt = libtorrent;
constexpr int64_t kPiece = 16384;

// Takes the length in pieces to keep sizes multiples of kPiece: 4 pieces make 65536 bytes, the
// FileSizeBytes written in the priority file.
Vexmoor::Publisher::ProductFile Streamed(std::string path, size_t pieces, std::vector<std::string> tags,
                                         std::vector<int64_t> priorities, uint32_t seed) {
    Vexmoor::Publisher::ProductFile file;
    file.path = std::move(path);
    file.data = Vexmoor::Publisher::MakeBytes(pieces * size_t(kPiece), seed);
    file.type = "streaming";
    file.tags = std::move(tags);
    file.priorities = std::move(priorities);
    return file;
}

// A publisher torrent fetched in the publisher's order from aria2c: buckets from a priority
// file written by hand and from a file's "priorities", an unwanted locale never fetched, and
// the class sizes reported as the pieces arrive.
TEST(TorrentBuckets, ATorrentArrivesBucketByBucketAndUnwantedTagsNever) {
    Testing::TempFolder folder;
    Vexmoor::Publisher::Product product("bucketed", kPiece);
    product.Add(Streamed("Data/base.vxa", 4, {}, {0}, 1));                           // pieces 0-3
    product.Add(Streamed("Data/enUS.vxa", 2, {"enUS", "NEXT"}, {16384, 32768}, 2));  // pieces 4-5
    product.Add(Streamed("Data/frFR.vxa", 2, {"frFR"}, {}, 3));                      // pieces 6-7
    ASSERT_TRUE(product.WriteTo(folder / "seed"));
    const std::string torrent = product.Torrent();
    Testing::WriteWhole(folder / "bucketed.torrent", torrent);
    // The archive's first chunk goes last; the record's name differs in case and folder.
    Testing::WriteWhole(folder / "priority.txt",
                        "[FileName=Other\\BASE.VXA]\r\n[FileSizeBytes=65536]\r\n[ChunkSizeBytes=16384]\r\n"
                        "[PriorityCount=2]\r\n<0;1>:2;\r\n<1;4>:0;\r\n");

    TorrentExtras extras;
    std::string error;
    ASSERT_TRUE(ReadTorrentExtras(torrent, &extras, &error)) << error;
    const std::shared_ptr<lt::torrent_info> info = Testing::TorrentOf(torrent);
    BucketLayout layout;
    ASSERT_TRUE(BucketLayoutOf(*info, extras, layout));
    PieceBucketMap map;
    map.LoadPriorityFile(folder / "priority.txt");
    const TagFilter filter({"enUS", "NEXT"});
    EXPECT_TRUE(
        map.Build(layout, [&](const std::vector<std::string>& tags) { return filter.Accepts(tags); }));
    // The priority file gives chunk 0 of base.vxa bucket 2 and chunks 1 to 3 bucket 0, over the
    // file's own list of {0}. The enUS pieces get 0 and 1 from their own list, and frFR gets -1
    // because the filter lacks its tag.
    ASSERT_EQ(map.Buckets(), (std::vector<int32_t>{2, 0, 0, 0, 0, 1, -1, -1}));
    // With limits 0 and 1, bucket 0 counts in the first class, bucket 1 in the second and bucket 2
    // in the third. The totals below are therefore four pieces, one and one.
    map.SetThreshold(PieceBucketMap::kFirst, 0);
    map.SetThreshold(PieceBucketMap::kSecond, 1);

    lt::settings_pack pack = Testing::IsolatedSettings();
    // The piece_finished and block_downloading alerts collected below are posted only when the
    // piece and block progress categories are in the mask.
    pack.set_int(lt::settings_pack::alert_mask, lt::alert_category::status |
                                                    lt::alert_category::piece_progress |
                                                    lt::alert_category::block_progress);
    Testing::TestSession session{lt::session_params(pack)};
    lt::add_torrent_params params = Testing::AddParams(torrent, folder / "ours");
    // Added paused so that nothing is fetched before the priorities are set.
    params.flags |= lt::torrent_flags::paused;
    const lt::torrent_handle handle = session.Session().add_torrent(params);
    std::vector<std::string> reports;
    TorrentPriorities record(handle, "bucketed",
                             [&](const PriorityEvent&, const std::string& text) { reports.push_back(text); });
    ASSERT_TRUE(session.WaitFor([&] {
        const auto state = handle.status().state;
        return state != lt::torrent_status::checking_files &&
               state != lt::torrent_status::checking_resume_data;
    }));
    record.SetPiecePriorities(map.GetPiecePriorities());
    record.SetPriorityBuckets({int32_t(map.GetPriorityThreshold(PieceBucketMap::kFirst)),
                               int32_t(map.GetPriorityThreshold(PieceBucketMap::kSecond))});

    BucketByteCounts counts;
    PieceBucketRecord words;
    // An empty presence list counts every piece as absent.
    map.ComputeBucketSizes({}, counts, words);
    EXPECT_EQ(counts.total[0], 4 * kPiece);
    EXPECT_EQ(counts.total[1], kPiece);
    EXPECT_EQ(counts.total[2], kPiece);
    EXPECT_EQ(counts.present[0] + counts.present[1] + counts.present[2], 0);

    std::string why;
    const std::unique_ptr<Vexmoor::Publisher::Aria2Peer> seeder =
        Vexmoor::Publisher::Aria2Peer::Seed(folder / "bucketed.torrent", folder / "seed", &why);
    ASSERT_NE(seeder, nullptr) << why;
    // Resuming and connecting come after the priorities are in place, so even the first request
    // follows the bucket order.
    handle.resume();
    Testing::ConnectLoopback(handle, seeder->Port());

    std::vector<int> finished;  // pieces in the order they passed their check
    std::vector<int> requested;
    const bool done = session.WaitFor(
        [&] {
            record.Poll();
            // Six pieces are wanted out of eight. The wait also asks for the last bucket's report,
            // because the sixth piece passing its check does not by itself show that the record
            // has reported it.
            return finished.size() == 6 && std::find(reports.begin(), reports.end(),
                                                     "bucketed priority bucket complete: 2") != reports.end();
        },
        std::chrono::seconds(180),
        [&](lt::alert* alert) {
            if (const auto* piece = lt::alert_cast<lt::piece_finished_alert>(alert))
                finished.push_back(static_cast<int>(piece->piece_index));
            if (const auto* block = lt::alert_cast<lt::block_downloading_alert>(alert))
                requested.push_back(static_cast<int>(block->piece_index));
            record.OnAlert(alert);
        });
    ASSERT_TRUE(done) << seeder->Log() << session.Log();

    // Bucket 0 (pieces 1 to 4) first, then bucket 1 (piece 5), then bucket 2 (piece 0).
    ASSERT_EQ(finished.size(), 6u);
    // Sorted because pieces within one bucket may finish in any order; only the order between
    // buckets is fixed.
    std::vector<int> firstFour(finished.begin(), finished.begin() + 4);
    std::sort(firstFour.begin(), firstFour.end());
    EXPECT_EQ(firstFour, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(finished[4], 5);
    EXPECT_EQ(finished[5], 0);
    // Looks at requests rather than finished pieces, so even one block asked for from frFR would
    // fail the test.
    EXPECT_EQ(
        std::count(requested.begin(), requested.end(), 6) + std::count(requested.begin(), requested.end(), 7),
        0);
    // The whole list is compared: the priority change is reported once, and bucket 0 gets no
    // completion report of its own.
    EXPECT_EQ(reports, (std::vector<std::string>{"bucketed piece priorities changed.",
                                                 "bucketed priority bucket complete: 1",
                                                 "bucketed priority bucket complete: 2"}));

    // The piece bitfield is filled in only when query_pieces is asked for.
    const lt::torrent_status status = handle.status(lt::torrent_handle::query_pieces);
    std::vector<bool> present;
    for (int piece = 0; piece < status.pieces.size(); ++piece)
        present.push_back(status.pieces.get_bit(lt::piece_index_t(piece)));
    map.ComputeBucketSizes(present, counts, words);
    EXPECT_EQ(counts.present[0], 4 * kPiece);
    EXPECT_EQ(counts.present[1], kPiece);
    EXPECT_EQ(counts.present[2], kPiece);
    // A present piece reads twice its bucket plus one: bucket 2 gives 5, bucket 0 gives 1 and
    // bucket 1 gives 3. The two unwanted pieces read 0.
    EXPECT_EQ(words.words, (std::vector<int32_t>{5, 1, 1, 1, 1, 3, 0, 0}));
    EXPECT_FALSE(present[6] || present[7]);
}

TEST(TorrentBuckets, ExtrasOfAnotherFileCountAreRefused) {
    Vexmoor::Publisher::Product product("two", kPiece);
    product.AddLoose("a", 100);
    product.AddLoose("b", 100);
    const std::shared_ptr<lt::torrent_info> info = Testing::TorrentOf(product.Torrent());
    TorrentExtras extras;
    extras.files.resize(1);
    BucketLayout layout;
    // One record against two files is refused; after the resize to two, the same call succeeds.
    EXPECT_FALSE(BucketLayoutOf(*info, extras, layout));
    extras.files.resize(2);
    extras.files[1].priorities = {50};
    ASSERT_TRUE(BucketLayoutOf(*info, extras, layout));
    ASSERT_EQ(layout.files.size(), 2u);
    EXPECT_EQ(layout.files[1].path, "two/b");
    EXPECT_EQ(layout.files[1].size, 100);
    EXPECT_EQ(layout.files[1].priorities, std::vector<int64_t>{50});
    // Both files together are 200 bytes, which fit in one piece of 16384.
    EXPECT_EQ(layout.pieceCount, 1);
}

}  // namespace
}  // namespace Shared::BitTorrent
