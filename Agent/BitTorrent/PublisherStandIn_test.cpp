// The publisher stand-in against the torrent library's own storage: what
// aria2c seeds arrives byte for byte, so later failures through our storage
// point at our storage and not at the fixture.
#include <gtest/gtest.h>

#include "Agent/BitTorrent/testdata/SameBytes.h"
#include "Agent/BitTorrent/testdata/TempFolder.h"
#include "Agent/BitTorrent/testdata/TestSession.h"
#include "Publisher.h"

namespace Shared::BitTorrent::Testing {
namespace {

using Vexmoor::Publisher::Aria2Peer;
using Vexmoor::Publisher::Product;

TEST(PublisherStandIn, Aria2SeedsTheProductToAStockSession) {
    Product product("Game", 16384, 3);
    product.AddLoose("readme.txt", 1000);
    product.AddLoose("Data/big.bin", 70000).tags = {"enUS"};
    product.AddStreamed("Data/base.pkv", 3, 20000);
    product.AddLoose("Data/next.bin", 5000).tags = {"NEXT"};
    ASSERT_FALSE(product.Files()[3].data.empty()) << "the archive writer failed";
    ASSERT_EQ(product.Files()[2].type, "alignment");

    TempFolder seed, ours;
    ASSERT_TRUE(product.WriteTo(seed.Path()));
    WriteWhole(seed / "game.torrent", product.Torrent());
    std::string why;
    auto peer = Aria2Peer::Seed(seed / "game.torrent", seed.Path(), &why);
    ASSERT_TRUE(peer) << why;

    TestSession session;
    lt::torrent_handle handle = session.Session().add_torrent(AddParams(product.Torrent(), ours.Path()));
    ConnectLoopback(handle, peer->Port());
    ASSERT_TRUE(session.WaitFinished(handle)) << session.Log() << peer->Log();
    for (std::size_t i = 0; i < product.Files().size(); ++i)
        EXPECT_TRUE(SameBytes(ReadWhole(product.PathUnder(ours.Path(), i)), product.Files()[i].data))
            << product.Files()[i].path;
}

}  // namespace
}  // namespace Shared::BitTorrent::Testing
