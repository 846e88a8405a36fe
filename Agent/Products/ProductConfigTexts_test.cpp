// The configuration record's texts, loaded by their digests from nginx on loopback, checked when
// cached, and taken over from a freshly fetched record.
#include <gtest/gtest.h>

#include <cstring>

#include "Agent/Download/HttpDownload.h"
#include "Agent/Products/ProductConfig.h"
#include "Packages/URL/testdata/NginxServer.h"
#include "System/Hash/MD5.h"

namespace Agent {
namespace {

using Vexmoor::URL::TestSupport::NginxServer;

const std::string kDocument =
    "<config><version product=\"T2\"><server id=\"a\" url=\"http://a/\"/><setting name=\"s\" value=\"1\"/>"
    "</version></config>";

void DigestOf(const std::string& text, uint8_t (&out)[16]) {
    MD5Digest(text.data(), text.size(), out);
}
std::string HexOf(const std::string& text) {
    uint8_t digest[16];
    DigestOf(text, digest);
    return DigestText(digest);
}

TEST(ProductConfigTexts, TextsLoadByTheirDigests) {
    NginxServer nginx;
    if (!nginx.Available()) GTEST_SKIP() << nginx.Reason();
    const std::string game = R"({"config": {"product": "T2"}})";
    const std::string blob = "third text";
    nginx.WriteDocument("cfg-" + HexOf(kDocument) + ".xml", kDocument);
    nginx.WriteDocument("game.blob", game);
    nginx.WriteDocument("bad.blob", game + " damaged");

    ProductConfig config;
    config.configUrl = nginx.Url("/cfg-" + HexOf(kDocument) + ".xml");
    DigestOf(game, config.digests[ProductConfig::kGameData]);
    DigestOf(blob, config.digests[ProductConfig::kThirdText]);
    config.serverList->AddServer(nginx.Url("/").c_str());
    nginx.WriteDocument("third.blob", blob);
    ASSERT_TRUE(config.LoadTexts("T2", "third.blob", nginx.Url("/game.blob")));
    EXPECT_EQ(kDocument, config.document);
    EXPECT_EQ(game, config.gameData);
    EXPECT_EQ(blob, config.thirdText);
    EXPECT_EQ("1", config.settings["s"]);
    EXPECT_EQ(HexOf(kDocument), DigestText(config.digests[ProductConfig::kDocument]));

    // A text that does not have its digest is refused and left empty.
    EXPECT_FALSE(config.LoadGameData(nginx.Url("/bad.blob")));
    EXPECT_EQ("", config.gameData);
    EXPECT_FALSE(config.LoadGameData(nginx.Url("/absent.blob")));
    // A document of another product loads but does not parse for this one.
    EXPECT_FALSE(config.LoadDocument("WoW"));
}

TEST(ProductConfigTexts, CachedTextsThatNoLongerMatchAreDropped) {
    ProductConfig config;
    config.document = kDocument;
    config.configUrl = "http://cfg/config.xml";  // no digest in the URL
    EXPECT_TRUE(config.VerifyCachedData("T2"));  // the cached document still reads
    EXPECT_EQ("", config.configUrl);             // but is no longer named: fetched again

    ProductConfig stale;
    stale.document = kDocument + " ";
    stale.configUrl = "http://cfg/" + HexOf(kDocument) + ".xml";
    stale.gameData = "game";
    DigestOf("other", stale.digests[ProductConfig::kGameData]);
    EXPECT_FALSE(stale.VerifyCachedData("T2"));
    EXPECT_EQ("", stale.document);
    EXPECT_EQ("", stale.configUrl);
    EXPECT_EQ("", stale.gameData);
    EXPECT_EQ("00000000000000000000000000000000", DigestText(stale.digests[ProductConfig::kGameData]));

    ProductConfig good;
    good.document = kDocument;
    good.configUrl = "http://cfg/" + HexOf(kDocument) + ".xml";
    EXPECT_TRUE(good.VerifyCachedData("T2"));
    EXPECT_EQ(1u, good.servers.size());
    EXPECT_TRUE(good.VerifyCachedData("T2"));
    EXPECT_EQ(1u, good.servers.size());  // read again, not added twice
}

TEST(ProductConfigTexts, TakingOverKeepsWhatAnUnchangedDigestGuards) {
    ProductConfig current;
    current.document = kDocument;
    current.configUrl = "http://cfg/" + HexOf(kDocument) + ".xml";
    ASSERT_TRUE(current.VerifyCachedData("T2"));
    current.gameData = "old game";
    DigestOf("old game", current.digests[ProductConfig::kGameData]);
    Vexmoor::URL::ServerList* ownList = current.serverList;

    ProductConfig fresh;
    fresh.build = 77;
    fresh.configUrl = current.configUrl;
    std::memcpy(fresh.digests[ProductConfig::kDocument], current.digests[ProductConfig::kDocument], 16);
    fresh.digests[ProductConfig::kTorrent][0] = 0xAB;
    fresh.gameData = "new game";
    DigestOf("new game", fresh.digests[ProductConfig::kGameData]);
    current.TakeOver(fresh);
    EXPECT_EQ(77, current.build);
    EXPECT_EQ(0xAB, current.digests[ProductConfig::kTorrent][0]);
    EXPECT_EQ("1", current.settings["s"]);  // same document: its settings stay
    EXPECT_EQ(1u, current.servers.size());
    EXPECT_EQ("new game", current.gameData);
    EXPECT_NE(ownList, current.serverList);
    EXPECT_EQ(ownList, fresh.serverList);
}

TEST(ProductConfigTexts, TorrentAndManifestNames) {
    ProductConfig config;
    config.build = 12345;
    EXPECT_EQ("tx2-12345-00000000000000000000000000000000.torrent", config.GetTorrentName("TX2"));
    config.digests[ProductConfig::kManifest][15] = 0xAB;
    EXPECT_EQ("tx2-12345-000000000000000000000000000000AB.mfil", config.GetManifestName("TX2"));
    EXPECT_EQ("tx2-12345-00000000000000000000000000000000.torrent", config.GetTorrentUrl("TX2"));
    config.AddServer("a", "http://cdn/x");
    EXPECT_EQ("http://cdn/x/tx2-12345-00000000000000000000000000000000.torrent", config.GetTorrentUrl("TX2"));
}

}  // namespace
}  // namespace Agent
