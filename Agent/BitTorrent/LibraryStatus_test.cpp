/*
 * Checks the conversions of library records on hand-built values, with no session or network
 * involved. The peer tests start from the Peer helper and change single fields, so each
 * expectation depends on what the test itself sets. The status test runs a table of peer counts
 * and rates through StatusFieldsOf. The file tests lay out small storages with pieces of 16 bytes,
 * which keeps the piece numbers easy to work out by hand.
 */
#include "Agent/BitTorrent/LibraryStatus.h"

#include <gtest/gtest.h>

#include <libtorrent/address.hpp>
#include <libtorrent/torrent_status.hpp>
#include <string>
#include <vector>

namespace Shared::BitTorrent {
namespace {

namespace lt = libtorrent;

lt::peer_info Peer(lt::peer_source_flags_t source, lt::connection_type_t type, lt::peer_flags_t flags) {
    lt::peer_info peer;
    peer.ip = lt::tcp::endpoint(lt::make_address("127.0.0.5"), 6881);
    peer.source = source;
    peer.connection_type = type;
    peer.flags = flags;
    // The id must come to exactly 20 bytes, the size of `pid`: 8 for the prefix, 11 letters and
    // one control byte. That last byte makes the id partly unprintable, so the Columns test also
    // covers its conversion to text.
    const std::string id = "-XX0100-" + std::string(11, 'b') + std::string(1, '\x05');
    std::copy(id.begin(), id.end(), peer.pid.begin());
    // One byte of traffic is enough for PeerRowsOf to keep the peer; a test that wants an idle
    // peer has to clear this.
    peer.total_download = 1;
    return peer;
}

TEST(PeerRows, LettersOfHowThePeerWasReached) {
    const lt::peer_flags_t none{};
    // The rows cover each source letter, each connection letter and both directions. The last two
    // hold the fallbacks: two sources at once give 'x', and an empty source with an empty type
    // gives 'x' and no middle letter.
    const struct {
        lt::peer_source_flags_t source;
        lt::connection_type_t type;
        lt::peer_flags_t flags;
        const char* letters;
    } cases[] = {
        {lt::peer_info::tracker, lt::peer_info::standard_bittorrent, lt::peer_info::local_connection, "tTL"},
        {lt::peer_info::incoming, lt::peer_info::standard_bittorrent, none, "iTR"},
        {lt::peer_info::dht, lt::peer_info::standard_bittorrent, lt::peer_info::utp_socket, "duR"},
        {lt::peer_info::pex, lt::peer_info::web_seed, lt::peer_info::local_connection, "pDL"},
        {lt::peer_info::lsd, lt::peer_info::http_seed, none, "lDR"},
        {lt::peer_info::resume_data, lt::peer_info::standard_bittorrent, none, "rTR"},
        {lt::peer_info::tracker | lt::peer_info::incoming, lt::peer_info::standard_bittorrent, none, "xTR"},
        {lt::peer_source_flags_t{}, lt::connection_type_t{}, none, "xR"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PeerLetters(Peer(c.source, c.type, c.flags)), c.letters) << c.letters;
}

TEST(PeerRows, Columns) {
    lt::peer_info peer = Peer(lt::peer_info::tracker, lt::peer_info::standard_bittorrent, {});
    peer.num_pieces = 50;
    // 1572864 is 1.5 times 1024 * 1024 and so reads 1.50 MB/s, while 512 is half of 1024 and reads
    // 0.50 KB/s: units step by 1024 and KB is the smallest one shown here.
    peer.payload_down_speed = 1572864;
    peer.payload_up_speed = 512;
    peer.total_download = 1048576;
    peer.total_upload = 0;
    peer.download_queue_length = 3;
    peer.num_hashfails = 0;
    const PeerRow row = PeerRowOf(peer, 100);
    // The cells run in column order. Index 9 holds the queue length 3, index 10 is empty because
    // there are no hash failures, and the cells that PeerRowOf does not set are expected to be
    // empty. Comparing the whole row also fixes the number of columns.
    const std::vector<std::string> expected = {"127.0.0.5", "-XX0100-bbbbbbbbbbb5",
                                               "tTR",       "1.50 MB/s",
                                               "1.00 MB",   "0.50 KB/s",
                                               "0.00 KB",   "50",
                                               "",          "3",
                                               "",          "",
                                               "",          "",
                                               ""};
    EXPECT_EQ(std::vector<std::string>(row.columns.begin(), row.columns.end()), expected);

    peer.num_pieces = 99;
    EXPECT_EQ(PeerRowOf(peer, 100).columns[7], "99") << "the share is truncated";
    // With no pieces in the torrent the share must be 0, although the peer still reports 99
    // pieces.
    EXPECT_EQ(PeerRowOf(peer, 0).columns[7], "0");
    peer.num_hashfails = 2;
    EXPECT_EQ(PeerRowOf(peer, 100).columns[10], "2");
}

TEST(PeerRows, WebSeedShowsItsServerAndIdlePeersGetNoRow) {
    lt::peer_info seed = Peer(lt::peer_info::tracker, lt::peer_info::web_seed, {});
    seed.client = "nginx";
    lt::peer_info idle = Peer(lt::peer_info::incoming, lt::peer_info::standard_bittorrent, {});
    idle.total_download = 0;
    idle.total_upload = 0;
    // Copied from the idle peer, so its upload total is all that earns it a row. This shows that
    // either direction is enough.
    lt::peer_info uploader = idle;
    uploader.total_upload = 10;
    // The idle peer stands between the other two, so the checks by index below also prove that the
    // order survives the filtering.
    const std::vector<PeerRow> rows = PeerRowsOf({seed, idle, uploader}, 10);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].columns[1], "nginx");
    EXPECT_EQ(rows[0].columns[2].substr(1, 1), "D");
    EXPECT_EQ(rows[1].columns[2], "iTR");
}

// The rates are the library's while the torrent has connections, and none once it has none.
TEST(StatusFields, ATorrentWithoutConnectionsMovesNoBytes) {
    // The same rates appear with and without peers, so the peer count alone explains the different
    // results. The row with one peer and a rate of 1 shows that a small rate is not mistaken for a
    // stale one.
    const struct {
        int peers;
        int down, up;
        int wantDown, wantUp;
    } cases[] = {
        {2, 5000, 700, 5000, 700},
        {1, 1, 1, 1, 1},
        {0, 1, 1, 0, 0},
        {0, 5000, 700, 0, 0},
    };
    for (const auto& c : cases) {
        lt::torrent_status status;
        status.num_peers = c.peers;
        status.download_payload_rate = c.down;
        status.upload_payload_rate = c.up;
        status.total_payload_download = 123;
        const TorrentStatusFields fields = StatusFieldsOf(status);
        EXPECT_EQ(fields.downloadPayloadRate, c.wantDown) << c.peers << " peers";
        EXPECT_EQ(fields.uploadPayloadRate, c.wantUp) << c.peers << " peers";
        EXPECT_EQ(fields.totalPayloadDownload, 123) << "the totals stay";
    }
}

TEST(FileList, LeavesOutAlignmentAndUnwantedFiles) {
    lt::file_storage files;
    files.set_piece_length(16);
    files.set_name("Game");
    files.add_file("Game/a.bin", 16);       // pieces 0..1: ends on a boundary
    files.add_file("Game/pad", 8);          // alignment
    files.add_file("Game/extra.bin", 8);    // tagged "hd", not wanted
    files.add_file("Game/dir\\b.bin", 40);  // pieces 2..4
    // Rounds up to whole pieces: the files total 72 bytes, and (72 + 15) / 16 gives 5, that is
    // pieces 0 to 4.
    files.set_num_pieces(int((files.total_size() + 15) / 16));
    // One entry per file, in the order added. The first keeps its defaults, so a.bin also shows
    // that a file without tags passes a filter that names "base".
    std::vector<FileExtras> extras(4);
    extras[1].type = "alignment";
    extras[2].tags = {"hd"};
    extras[3].tags = {"base"};
    const TagFilter filter({"base"});
    const std::vector<FileInfo> list = FileListOf(files, extras, filter, "/data/save");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].firstPiece, 0);
    EXPECT_EQ(list[0].lastPiece, 1) << "the next file's first piece";
    EXPECT_EQ(list[0].path, "/data/save/Game/a.bin");
    // Files left out of the list still take up space in the torrent: 16 + 8 + 8 bytes come before
    // b.bin, so it starts at offset 32 in piece 2 and ends at 72, in piece 4.
    EXPECT_EQ(list[1].firstPiece, 2);
    EXPECT_EQ(list[1].lastPiece, 4);
    EXPECT_EQ(list[1].path, "/data/save/Game/dir/b.bin");
}

TEST(FileList, ExtrasShorterThanTheFilesKeepTheDefaults) {
    lt::file_storage files;
    files.set_piece_length(16);
    files.add_file("Game/a.bin", 20);
    files.set_num_pieces(2);
    // With no extras at all, the file counts as untagged and not as alignment, and the default
    // filter accepts it. Its 20 bytes end in piece 1, since 20 / 16 is 1.
    const std::vector<FileInfo> list = FileListOf(files, {}, TagFilter(), "/s");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].lastPiece, 1);
}

}  // namespace
}  // namespace Shared::BitTorrent
