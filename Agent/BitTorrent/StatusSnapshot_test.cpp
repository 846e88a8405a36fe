/*
 * Checks the snapshot by feeding fixed figures through Refresh and reading back texts, accessors,
 * flags and peer rows. Context supplies the addresses, ids and one peer row, Figures the torrent
 * status, and the tests vary one or the other. The expected strings pin the exact wording and
 * rounding of the text helpers as well, so a change there shows up here.
 */
#include "Agent/BitTorrent/StatusSnapshot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Shared::BitTorrent {
namespace {

TEST(StatusSnapshot, NeverRefreshedReadsEmpty) {
    const StatusSnapshot snapshot;
    for (int32_t slot = 0; slot <= 10; ++slot) EXPECT_EQ(snapshot.Text(slot), "");
    EXPECT_EQ(snapshot.Flags(), 0u);
    EXPECT_TRUE(snapshot.PeerRows().empty());
    EXPECT_EQ(snapshot.CompletedFraction(), 0.0);
    EXPECT_EQ(snapshot.PieceCount(), 0);
}

// The two mappings differ on purpose-built rows: state 2 has code 1 yet progress state 3, and
// state 7 has code 1 but progress state 0. The last two rows lie just outside 0 to 7 and reach the
// default branches.
TEST(StatusSnapshot, StateAndProgressStateTables) {
    const struct {
        int32_t state;
        int32_t code;
        int32_t pausedCode;
        int32_t progressState;
    } cases[] = {
        {0, 1, 4, 0},  // queued for checking
        {1, 2, 4, 2},  // checking files
        {2, 1, 4, 3},  // downloading metadata
        {3, 3, 4, 3},  // downloading
        {4, 6, 4, 4},  // finished
        {5, 5, 4, 4},  // seeding
        {6, 1, 4, 0},  // allocating
        {7, 1, 4, 0},  // checking resume data
        {8, 0, 4, -1}, {-1, 0, 4, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StateCodeOf(c.state, false), c.code) << c.state;
        EXPECT_EQ(StateCodeOf(c.state, true), c.pausedCode) << c.state;
        EXPECT_EQ(ProgressStateOf(c.state), c.progressState) << c.state;
    }
    // Goes through a refreshed snapshot to show that StateCode passes the pause on while
    // ProgressState does not: state 1 paused gives 4 and 2.
    StatusSnapshot snapshot;
    TorrentStatusFields status;
    status.state = 1;
    status.paused = true;
    snapshot.Refresh(status, {});
    EXPECT_EQ(snapshot.StateCode(), 4);
    EXPECT_EQ(snapshot.ProgressState(), 2) << "paused is not considered";
}

SnapshotRefresh Context(bool labelled) {
    SnapshotRefresh refresh;
    refresh.internalAddress = "127.0.0.1";
    refresh.listenPort = 50123;
    refresh.externalAddress = "192.0.2.9";
    // 8 + 11 + 1 characters make the 20 bytes of a peer id. The last byte is outside ASCII, so the
    // hexadecimal form in the peer id text is exercised too.
    refresh.peerId = std::string("-QM2500-") + std::string(11, 'a') + std::string(1, '\x80');
    refresh.savePath = "/data/Game";
    refresh.infoHash = "0123456789ABCDEF0123456789ABCDEF01234567";
    refresh.labelled = labelled;
    PeerRow row;
    row.columns[0] = "127.0.0.2";
    refresh.peers.push_back(row);
    return refresh;
}

// The numbers are picked for exact results: 1024 of 2048 is 50%, 1572864 is 1.5 times 1048576, and
// taking off the direct 524288 leaves 1048576 for the peers.
TorrentStatusFields Figures() {
    TorrentStatusFields status;
    status.state = 3;
    status.totalWanted = 2048;
    status.totalWantedDone = 1024;
    status.totalPayloadDownload = 1572864;
    status.totalPayloadUpload = 512;
    status.downloadPayloadRate = 1572864;
    status.uploadPayloadRate = 512;
    status.directDownload = 524288;
    status.directDownloadRate = 524288;
    status.progress = 0.5f;
    return status;
}

TEST(StatusSnapshot, RefreshWritesTheSlots) {
    // Labelling changes slots 1 to 3; the others must read the same in both rounds, the peer id
    // with its prefix included.
    for (const bool labelled : {false, true}) {
        StatusSnapshot snapshot;
        snapshot.Refresh(Figures(), Context(labelled));
        EXPECT_EQ(snapshot.Text(0), "Peer ID: -QM2500-aaaaaaaaaaaffffffffffffff80");
        EXPECT_EQ(snapshot.Text(1), labelled ? "Download Hash: 0123456789ABCDEF0123456789ABCDEF01234567"
                                             : "0123456789ABCDEF0123456789ABCDEF01234567");
        EXPECT_EQ(snapshot.Text(2), labelled ? "Public Address: 192.0.2.9" : "192.0.2.9");
        EXPECT_EQ(snapshot.Text(3), labelled ? "Local Address: 127.0.0.1:50123" : "127.0.0.1:50123");
        EXPECT_EQ(snapshot.Text(4), "Completed: 1.00 KB of 2.00 KB (50%)");
        EXPECT_EQ(snapshot.Text(5), "Uploaded: 512 bytes");
        EXPECT_EQ(snapshot.Text(6), "Downloaded: 1.50 MB");
        // The same 512 reads as plain bytes for an amount but as 0.50 KB/s for a rate.
        EXPECT_EQ(snapshot.Text(7), "Upload Rate: 0.50 KB/s");
        EXPECT_EQ(snapshot.Text(8), "Download Rate: 1.50 MB/s");
        // Looks in the map itself, because Text returns an empty string both for a missing slot
        // and for an empty one.
        EXPECT_EQ(snapshot.Texts().count(9), 0u);
        EXPECT_EQ(snapshot.Text(10), "/data/Game");
        // An assertion that ends the test here keeps the next line from indexing an empty vector.
        ASSERT_EQ(snapshot.PeerRows().size(), 1u);
        EXPECT_EQ(snapshot.PeerRows()[0].columns[0], "127.0.0.2");
    }
}

TEST(StatusSnapshot, AccessorsReadTheFigures) {
    StatusSnapshot snapshot;
    snapshot.Refresh(Figures(), Context(false));
    EXPECT_EQ(snapshot.TotalWanted(), 2048);
    EXPECT_EQ(snapshot.WantedDone(), 1024);
    EXPECT_EQ(snapshot.Remaining(), 1024);
    EXPECT_DOUBLE_EQ(snapshot.CompletedFraction(), 0.5);
    EXPECT_EQ(snapshot.P2PDownloaded(), 1572864 - 524288);
    EXPECT_EQ(snapshot.P2PDownloadRate(), 1572864 - 524288);
    EXPECT_EQ(snapshot.DirectDownloaded(), 524288);
    EXPECT_FLOAT_EQ(snapshot.Progress(), 0.5f);
    EXPECT_EQ(snapshot.StateCode(), 3);
}

TEST(StatusSnapshot, NothingWantedShowsZeroPercent) {
    StatusSnapshot snapshot;
    // Default figures have a wanted total of 0, so both divisions, the one for the percentage and
    // the one in CompletedFraction, must be skipped.
    snapshot.Refresh(TorrentStatusFields{}, Context(false));
    EXPECT_EQ(snapshot.Text(4), "Completed: 0.00 KB of 0.00 KB (0%)");
    EXPECT_EQ(snapshot.CompletedFraction(), 0.0);
}

TEST(StatusSnapshot, StoppingShowsNoRatesAndNoPeers) {
    StatusSnapshot snapshot;
    snapshot.Refresh(Figures(), Context(false));
    // Makes sure there is a row to lose; otherwise the empty check after the second refresh would
    // prove nothing.
    ASSERT_EQ(snapshot.PeerRows().size(), 1u);
    SnapshotRefresh stopping = Context(false);
    stopping.keepRunning = false;
    snapshot.Refresh(Figures(), stopping);
    EXPECT_EQ(snapshot.Text(7), "Upload Rate: 0.00 KB/s");
    EXPECT_EQ(snapshot.Text(8), "Download Rate: 0.00 KB/s");
    EXPECT_TRUE(snapshot.PeerRows().empty());
    // Stopping zeroes the rate handed to the text helper, not the stored status, so the text and
    // the accessor differ here.
    EXPECT_EQ(snapshot.DownloadRate(), 1572864) << "the figures stay those of the status";
}

TEST(StatusSnapshot, FlagsAndNoNetwork) {
    StatusSnapshot snapshot;
    EXPECT_FALSE(snapshot.MarkNoNetwork(true));
    EXPECT_EQ(snapshot.Flags(), 0u);
    EXPECT_TRUE(snapshot.MarkNoNetwork(false));
    snapshot.SetFlags(kStatusDiskFull | kStatusTrackerRefused);
    // Setting flags adds to those present: 1 from the missing network, then 2 and 512, in all 515.
    // Clearing 1 and 2 leaves 512.
    EXPECT_EQ(snapshot.Flags(), 1u | 2u | 512u);
    snapshot.ClearFlags(kStatusNoNetwork | kStatusTrackerRefused);
    EXPECT_EQ(snapshot.Flags(), 512u);
    snapshot.Refresh(Figures(), Context(false));
    EXPECT_EQ(snapshot.Flags(), 512u) << "flags are the downloader's to clear";
}

TEST(StatusSnapshot, CopiesAreDeep) {
    StatusSnapshot snapshot;
    snapshot.Refresh(Figures(), Context(false));
    snapshot.SetPieceCount(100);
    // Copied before the changes below, so a shared map or vector would let them show through in
    // the copy.
    StatusSnapshot copy = snapshot;
    snapshot.SetText(1, "changed");
    // SetPeerRows swaps with a non-const reference, so it needs a named vector, which afterwards
    // holds the snapshot's former row.
    std::vector<PeerRow> none;
    snapshot.SetPeerRows(none);
    EXPECT_EQ(copy.Text(1), "0123456789ABCDEF0123456789ABCDEF01234567");
    EXPECT_EQ(copy.PeerRows().size(), 1u);
    EXPECT_EQ(copy.PieceCount(), 100);
    EXPECT_EQ(none.size(), 1u) << "the old rows are swapped out";
}

}  // namespace
}  // namespace Shared::BitTorrent
