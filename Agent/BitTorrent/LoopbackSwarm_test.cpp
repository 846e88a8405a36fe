// A swarm on one address: our session, transmission-daemon and aria2c all on 127.0.0.1, as on a
// LAN behind one router. Transmission holds the first half of the data, our session the second,
// aria2c nothing; neither of the others learns of the third (no tracker list, no peer exchange),
// so every piece passes through our session, which must hold both connections at once.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <libtorrent/peer_info.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_status.hpp>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Agent/BitTorrent/Downloader.h"
#include "Agent/BitTorrent/testdata/RecordingSink.h"
#include "Agent/BitTorrent/testdata/TempFolder.h"
#include "Publisher.h"
#include "TransmissionPeer.h"

namespace Shared::BitTorrent {
namespace {

namespace fs = std::filesystem;
using Testing::ReadWhole;
using Testing::RecordingSink;
using Testing::WriteWhole;

constexpr int kPieceLength = 32768;
constexpr int kPieces = 8;

// The data with the pieces of the other half zeroed, as a peer holding one half has it on disk.
std::string Half(const std::string& data, bool first) {
    const size_t middle = data.size() / 2;
    std::string half(data.size(), '\0');
    if (first)
        half.replace(0, middle, data, 0, middle);
    else
        half.replace(middle, data.size() - middle, data, middle);
    return half;
}

// "same" or where the file first differs from the data, for a short failure message.
std::string Difference(const std::string& file, const std::string& data) {
    if (file == data) return "same";
    size_t at = 0;
    while (at < file.size() && at < data.size() && file[at] == data[at]) ++at;
    return "differs from byte " + std::to_string(at) + " (" + std::to_string(file.size()) + " bytes of " +
           std::to_string(data.size()) + ")";
}

TEST(LoopbackSwarm, PeersOnOneAddressEachHoldAConnectionAndPiecesGoBothWays) {
    Testing::TempFolder folder;
    Vexmoor::Publisher::Product product("swarm", kPieceLength);
    product.AddLoose("data.bin", size_t(kPieces) * kPieceLength);
    // The tracker lists no one: it only tells when transmission has checked its half and started.
    Vexmoor::Publisher::ScriptedTracker tracker;
    ASSERT_NE(tracker.Port(), 0);
    tracker.Answer(200, Vexmoor::Publisher::ScriptedTracker::EmptyPeersBody());
    product.TopLevel()["announce"] = tracker.AnnounceUrl();
    const std::string torrent = product.Torrent();
    const std::string torrentPath = folder / "swarm.torrent";
    WriteWhole(torrentPath, torrent);
    const std::string& data = product.Files()[0].data;

    const std::string theirs = folder / "transmission";
    fs::create_directories(fs::path(product.PathUnder(theirs, 0)).parent_path());
    WriteWhole(product.PathUnder(theirs, 0), Half(data, true));
    std::string why;
    auto transmission = Vexmoor::Publisher::TransmissionPeer::Start(torrentPath, theirs, &why);
    ASSERT_NE(transmission, nullptr) << why;

    RecordingSink sink;
    DownloaderSetup setup;
    setup.sink = &sink;
    setup.listenPortMin = setup.listenPortMax = 0;  // the session binds a port of its own
    setup.listenAddress = "127.0.0.1";
    setup.networkFeatures = false;
    setup.updateIntervalMs = 100;
    Downloader downloader(std::move(setup));
    const std::string ours = folder / "ours";
    fs::create_directories(fs::path(product.PathUnder(ours, 0)).parent_path());
    WriteWhole(product.PathUnder(ours, 0), Half(data, false));
    TorrentRecord* record = downloader.AddTorrentFromBuffer(&sink, torrent, ours, {}, false, false);
    ASSERT_NE(record, nullptr) << sink.Lines();
    ASSERT_TRUE(sink.WaitForLine("downloading after check")) << sink.Lines();
    // Transmission announces once its check is done; our session's own announces come after.
    ASSERT_TRUE(sink.WaitFor([&] { return tracker.Served() >= 1; })) << transmission->Log();

    auto aria2 = Vexmoor::Publisher::Aria2Peer::Fetch(torrentPath, folder / "aria2", &why);
    ASSERT_NE(aria2, nullptr) << why;
    record->ConnectPeer("127.0.0.1", transmission->Port());
    record->ConnectPeer("127.0.0.1", aria2->Port());

    // Both peers of 127.0.0.1 are connected to our session at the same time.
    const lt::torrent_handle handle = record->Handle();
    std::set<int> together;
    ASSERT_TRUE(sink.WaitFor([&] {
        std::vector<lt::peer_info> peers;
        handle.get_peer_info(peers);
        std::set<int> ports;
        for (const lt::peer_info& peer : peers) ports.insert(peer.ip.port());
        if (ports.count(transmission->Port()) != 0 && ports.count(aria2->Port()) != 0) together = ports;
        return !together.empty();
    })) << "our session never held both peers:\n"
        << sink.Lines() << transmission->Log() << aria2->Log();

    // Every peer ends up with all of it: ours from transmission, transmission's second half and all of
    // aria2c's from ours.
    ASSERT_TRUE(sink.WaitForLine("finished")) << sink.Lines() << transmission->Log();
    // The last piece may reach the file a moment after the library reports the torrent finished.
    EXPECT_TRUE(sink.WaitFor([&] { return ReadWhole(product.PathUnder(ours, 0)) == data; }))
        << Difference(ReadWhole(product.PathUnder(ours, 0)), data);
    int status = -1;
    ASSERT_TRUE(aria2->WaitForExit(std::chrono::seconds(180), &status)) << aria2->Log();
    EXPECT_EQ(status, 0) << aria2->Log();
    EXPECT_EQ(Difference(ReadWhole(product.PathUnder(folder / "aria2", 0)), data), "same");
    EXPECT_TRUE(sink.WaitFor([&] { return ReadWhole(product.PathUnder(theirs, 0)) == data; }))
        << transmission->Log();
    const lt::torrent_status figures = handle.status();
    EXPECT_GE(figures.total_payload_download, int64_t(data.size() / 2));
    EXPECT_GE(figures.total_payload_upload, int64_t(data.size()));
}

}  // namespace
}  // namespace Shared::BitTorrent
