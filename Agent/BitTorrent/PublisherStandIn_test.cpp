// The publisher stand-in against the torrent library's own storage: what
// aria2c seeds arrives byte for byte, so later failures through our storage
// point at our storage and not at the fixture.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Agent/BitTorrent/testdata/SameBytes.h"
#include "Agent/BitTorrent/testdata/TempFolder.h"
#include "Agent/BitTorrent/testdata/TestSession.h"
#include "Publisher.h"

namespace Shared::BitTorrent::Testing {
namespace {

using Vexmoor::Publisher::Aria2Peer;
using Vexmoor::Publisher::Mirror;
using Vexmoor::Publisher::Product;

// One HTTP/1.0 GET of `path` from 127.0.0.1:port with a Range header; the whole reply.
std::string Get(std::uint16_t port, const std::string& path, const std::string& range) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    std::string reply;
    // When the connection or the write fails the reply stays empty, and the caller's checks on the
    // text then fail.
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const std::string request =
            "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\nRange: bytes=" + range + "\r\n\r\n";
        if (write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
            char buffer[4096];
            // The reply's end is the server closing the connection, as HTTP/1.0 does by default,
            // so no length has to be parsed. A server that kept it open would hold this loop.
            for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
                reply.append(buffer, static_cast<std::size_t>(n));
        }
    }
    close(fd);
    return reply;
}

std::uint16_t PortOf(const std::string& url) {
    return static_cast<std::uint16_t>(std::stoi(url.substr(url.rfind(':') + 1)));
}

TEST(PublisherStandIn, Aria2SeedsTheProductToAStockSession) {
    Product product("Game", 16384, 3);
    product.AddLoose("readme.txt", 1000);
    product.AddLoose("Data/big.bin", 70000).tags = {"enUS"};
    product.AddStreamed("Data/base.pkv", 3, 20000);
    product.AddLoose("Data/next.bin", 5000).tags = {"NEXT"};
    // Indexes follow the torrent's file list, not the calls above: the alignment entry takes index
    // 2 and moves the streamed archive to 3.
    ASSERT_FALSE(product.Files()[3].data.empty()) << "the archive writer failed";
    ASSERT_EQ(product.Files()[2].type, "alignment");

    // Separate folders, so the session has to fetch the bytes from the peer and cannot find them
    // already in place.
    TempFolder seed, ours;
    // The files and the torrent must be on disk before aria2c is started on them.
    ASSERT_TRUE(product.WriteTo(seed.Path()));
    WriteWhole(seed / "game.torrent", product.Torrent());
    std::string why;
    auto peer = Aria2Peer::Seed(seed / "game.torrent", seed.Path(), &why);
    ASSERT_TRUE(peer) << why;

    TestSession session;
    lt::torrent_handle handle = session.Session().add_torrent(AddParams(product.Torrent(), ours.Path()));
    ConnectLoopback(handle, peer->Port());
    ASSERT_TRUE(session.WaitFinished(handle)) << session.Log() << peer->Log();
    // A finished torrent may still have blocks waiting to be written, so the files are compared
    // only after the flush.
    ASSERT_TRUE(session.WaitFlushed(handle)) << session.Log();
    for (std::size_t i = 0; i < product.Files().size(); ++i)
        EXPECT_TRUE(SameBytes(ReadWhole(product.PathUnder(ours.Path(), i)), product.Files()[i].data))
            << product.Files()[i].path;
}

TEST(PublisherStandIn, TheMirrorServesRangesOfTheProductAndItsTorrent) {
    Product product("Game", 16384, 4);
    product.AddLoose("Data/big.bin", 70000);
    Mirror mirror(product);
    if (!mirror.Available()) GTEST_SKIP() << mirror.Reason();
    const std::string url = mirror.FileUrl(0);
    const std::uint16_t port = PortOf(url.substr(0, url.find('/', 7)));
    const std::string reply = Get(port, "/Game/Data/big.bin", "100-199");
    ASSERT_NE(reply.find(" 206 "), std::string::npos) << reply.substr(0, 200);
    // Both ends of an HTTP range count, so 100-199 is 100 bytes from offset 100. The 4 skips the
    // blank line's \r\n\r\n.
    EXPECT_EQ(reply.substr(reply.find("\r\n\r\n") + 4), product.Files()[0].data.substr(100, 100));
    const std::string torrent = Get(port, "/Game.torrent", "0-");
    EXPECT_EQ(torrent.substr(torrent.find("\r\n\r\n") + 4), product.Torrent());
    EXPECT_EQ(mirror.TorrentUrl(), url.substr(0, url.find('/', 7)) + "/Game.torrent");
}

}  // namespace
}  // namespace Shared::BitTorrent::Testing
