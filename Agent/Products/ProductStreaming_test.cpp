// A product's streaming set-up: its manifest configuration file, data sets, torrent and priority
// files fetched by digest from nginx on loopback, and catalogue redirects.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>

#include "Agent/Download/HttpDownload.h"
#include "Agent/Log/LogFolder.h"
#include "Agent/Products/Product.h"
#include "Agent/Testing/JsonText.h"
#include "Packages/Streaming/StreamingLayer.h"
#include "System/File/FileTestSupport.h"
#include "System/Hash/MD5.h"
#include "tests/fixtures/publisher/DocumentMirror.h"

namespace Agent {
namespace {

namespace fs = std::filesystem;
using AgentTest::ParseObject;
using Vexmoor::File::Testing::ReadText;
using Vexmoor::File::Testing::TempDir;
using Vexmoor::Publisher::DocumentMirror;

// The MD5 of the bytes as text, the form in which the records below carry torrent_hash.
std::string Hex(const std::string& bytes) {
    uint8_t digest[16];
    MD5Digest(bytes.data(), bytes.size(), digest);
    return DigestText(digest);
}

// Escapes double quotes only, so a="b" becomes a=\"b\". A document holding backslashes or line
// breaks would not survive the trip through JSON.
std::string Escape(const std::string& xml) {
    std::string out;
    for (char c : xml) out += c == '"' ? std::string("\\\"") : std::string(1, c);
    return out;
}

class ProductStreamingTest : public ::testing::Test {
protected:
    // A product of code WoWBeta in the temporary folder; `extra` adds members to its record.
    void Make(const std::string& extra, const std::string& document = std::string()) {
        // The text is spliced into the object as it stands, so a non-empty extra has to begin with
        // a comma. Product code and current_version together give the "wowbeta-1234-" at the start
        // of the file names expected below.
        const std::string json = R"({"install_dir": ")" + dir_.path() + R"(", "product": "WoWBeta",
            "manifest_file_path": "Data/game.mfil", "torrent_file_path": "Data/game.torrent",
            "priority_file_path": "Data/game.pri", "priority_file_layout": "mac", "selected_locale": "enUS",
            "current_version": 1234)" +
                                 (document.empty() ? "" : ", \"config_xml\": \"" + Escape(document) + "\"") +
                                 extra + "}";
        product_.ApplyConfiguration(ParseObject(json));
    }

    // Members are destroyed in reverse order, so the product goes before the folder it points into
    // and before the log folder.
    AgentTest::ScopedLogFolder logs_;
    TempDir dir_;
    Product product_;
};

TEST_F(ProductStreamingTest, TheManifestConfigurationIsWrittenOnceWithLfLines) {
    // WriteManifestConfig opens the file but creates no folders, so Data must exist first.
    fs::create_directories(dir_ / "Data");
    const std::string manifest = "00112233445566778899AABBCCDDEEFF";
    // The first server URL lacks its closing slash and the second has one; the expected text shows
    // exactly one slash after both.
    Make(", \"mfil_hash\": \"" + manifest + "\"",
         "<c><version product=\"WoWBeta\"><server id=\"one\" url=\"http://cdn1/x\"/>"
         "<server id=\"two\" url=\"http://cdn2/\"/></version></c>");
    ASSERT_TRUE(product_.WriteManifestConfig());
    // The whole lower-cased product code, unlike the streaming instructions' four characters.
    EXPECT_EQ(
        "version=2\nserver=one\n\tlocation=http://cdn1/x/\nserver=two\n\tlocation=http://cdn2/\n"
        "manifest_partial=wowbeta-1234-" +
            manifest + ".mfil",
        ReadText(dir_ / "Data/game.mfil"));

    // An old modification time serves as a marker: a rewrite, even with equal bytes, would set it
    // to the present.
    utimbuf old{1000000, 1000000};
    ASSERT_EQ(0, utime((dir_ / "Data/game.mfil").c_str(), &old));
    ASSERT_TRUE(product_.WriteManifestConfig());
    struct stat info;
    ASSERT_EQ(0, stat((dir_ / "Data/game.mfil").c_str(), &info));
    EXPECT_EQ(1000000, info.st_mtime);  // same text: the file is not touched

    // The shortened text has another digest, so the file is written again from the start.
    Vexmoor::File::Testing::WriteText(dir_ / "Data/game.mfil", "version=2\n");
    ASSERT_TRUE(product_.WriteManifestConfig());
    EXPECT_EQ(0u, ReadText(dir_ / "Data/game.mfil").find("version=2\nserver=one"));
}

TEST_F(ProductStreamingTest, DataSetsFollowLocalesExpansionsAndAlternate) {
    struct Case {
        const char* extra;
        bool withNext;
        // Compared as a whole vector, so the order counts too: base, platform, locales in record
        // order, expansions, ALT, NEXT.
        std::vector<std::string> sets;
    } cases[] = {
        {R"(, "expansion_level": 2, "alternate": true, "installed_locales": ["enUS", "deDE"])",
         true,
         {"base", "OSX", "enUS", "deDE", "EXP1", "EXP2", "ALT", "NEXT"}},
        {R"(, "expansion_level": 0, "installed_locales": ["frFR"])", false, {"base", "OSX", "frFR"}},
    };
    // Level 2 gives both EXP1 and EXP2, and level 0 gives neither. Each case has its own product,
    // so no locale or flag carries over.
    for (const Case& c : cases) {
        Product product;
        product.ApplyConfiguration(ParseObject(R"({"product": "WoW")" + std::string(c.extra) + "}"));
        // The old entry must vanish, since the list is cleared before it is filled.
        std::vector<std::string> sets{"stale"};
        product.GetStreamingDataSets(sets, c.withNext);
        EXPECT_EQ(c.sets, sets) << c.extra;
    }
}

TEST_F(ProductStreamingTest, TorrentAndPriorityFilesArriveByDigest) {
    DocumentMirror mirror;
    if (!mirror.Available()) GTEST_SKIP() << mirror.Reason();
    fs::create_directories(dir_ / "Data");
    const std::string torrent = "d8:announce3:url4:infod4:name1:xee";
    const std::string priority = "priority records";
    const std::string torrentName = mirror.PutByDigest("wowbeta-1234-", torrent, ".torrent");
    // Stored under the digest of "other" but holding different bytes, so the server delivers it
    // and the digest check has to refuse it.
    mirror.Put("wowbeta-1234-" + Hex("other") + ".torrent", "damaged");
    const std::string priorityName = mirror.PutByDigest("pri/", priority, ".pri");
    // The priority URL is relative and goes through the server list. The deDE entry names a file
    // the mirror was not given, so choosing the wrong locale would fail the fetch.
    const std::string document = "<c><version product=\"WoWBeta\"><server id=\"s\" url=\"" + mirror.Url("/") +
                                 "\"/></version><priorityfile product=\"mac\" type=\"enUS\" url=\"" +
                                 priorityName + "\"/><priorityfile product=\"mac\" type=\"deDE\" url=\"pri/" +
                                 std::string(32, 'A') + ".pri\"/></c>";

    // The document does name a priority file, but that download depends on the torrent digest as
    // well, so neither file appears.
    Make("", document);  // no torrent digest: nothing is fetched
    EXPECT_TRUE(product_.FetchTorrentFiles());
    EXPECT_FALSE(fs::exists(dir_ / "Data/game.torrent"));
    EXPECT_FALSE(fs::exists(dir_ / "Data/game.pri"));
    EXPECT_EQ(0u, mirror.Fetches(torrentName));

    Make(", \"torrent_hash\": \"" + Hex(torrent) + "\"", document);
    EXPECT_TRUE(product_.FetchTorrentFiles());
    EXPECT_EQ(torrent, ReadText(dir_ / "Data/game.torrent"));
    EXPECT_EQ(priority, ReadText(dir_ / "Data/game.pri"));  // the entry of layout "mac" and locale enUS

    // A torrent that cannot be had fails the fetch, even when the priority file arrives.
    fs::remove(dir_ / "Data/game.pri");
    // The priority file was removed just before, so finding it again proves that its download
    // still runs after the torrent has failed.
    Make(", \"torrent_hash\": \"" + Hex("other") + "\"", document);
    EXPECT_FALSE(product_.FetchTorrentFiles());
    EXPECT_EQ(priority, ReadText(dir_ / "Data/game.pri"));
}

TEST_F(ProductStreamingTest, CatalogueRedirectsStayInsideTheInstallFolder) {
    // Two redirects stay inside the folder, one relative and one absolute. The other two leave it,
    // one by an absolute path and one by climbing with "..".
    Make(R"(, "catalog_redirect_list": {"Data/a.txt": "Other/b.txt", "abs.txt": ")" + dir_.path() +
         R"(/Deep/c.txt", "out.txt": "/etc/passwd", "up.txt": "../../etc/passwd"})");
    struct Case {
        const char* name;
        std::string path;
    } cases[] = {
        {"data/A.TXT", dir_ / "Other/b.txt"}, {"abs.txt", dir_ / "Deep/c.txt"},
        {"out.txt", dir_ / "out.txt"},        {"up.txt", dir_ / "up.txt"},
        {"plain.txt", dir_ / "plain.txt"},
    };
    for (const Case& c : cases) {
        char out[1024];
        EXPECT_EQ(c.path, std::string(product_.ResolveCatalogPath(c.name, out, sizeof out))) << c.name;
    }
    // Eight bytes leave room for seven characters and the terminator, so a long path is cut but
    // still ends properly.
    char tiny[8];
    EXPECT_EQ(7u, std::strlen(product_.ResolveCatalogPath("plain.txt", tiny, sizeof tiny)));
}

}  // namespace
}  // namespace Agent

namespace Agent {
namespace {

TEST(ProductStreamingStart, StreamingStartsWithTheProductsDataSets) {
    AgentTest::ScopedLogFolder logs;
    TempDir dir;
    fs::create_directories(dir / "Data");
    // The manifest is written with CRLF line ends here, while WriteManifestConfig writes LF. Each
    // of the three files carries one tag, so a tag decides alone whether its file is streamed.
    Vexmoor::File::Testing::WriteText(dir / "Data/game.mfil",
                                      "version=2\r\nserver=s\r\n\tlocation=http://127.0.0.1:9/\r\n"
                                      "file=base.bin\r\n\tname=base.bin\r\n\tsize=10\r\n\ttag=base\r\n"
                                      "file=de.bin\r\n\tname=de.bin\r\n\tsize=10\r\n\ttag=deDE\r\n"
                                      "file=next.bin\r\n\tname=next.bin\r\n\tsize=10\r\n\ttag=NEXT\r\n");
    Product product;
    product.ApplyConfiguration(ParseObject(R"({"install_dir": ")" + dir.path() + R"(", "product": "WoW",
        "manifest_file_path": "Data/game.mfil", "installed_locales": ["deDE"]})"));
    ASSERT_TRUE(product.InitializeStreaming());
    // InitializeStreaming asks for the tags without NEXT, which leaves base, the platform name and
    // deDE enabled.
    EXPECT_TRUE(Vexmoor::Streaming::IsStreamedFile((dir / "base.bin").c_str()));
    EXPECT_TRUE(Vexmoor::Streaming::IsStreamedFile((dir / "de.bin").c_str()));
    EXPECT_FALSE(Vexmoor::Streaming::IsStreamedFile((dir / "next.bin").c_str()));  // never without NEXT
    // Streaming is started and stopped through free functions and not owned by the product, so it
    // has to be shut down here by hand.
    Vexmoor::Streaming::ShutdownStreaming();
}

}  // namespace
}  // namespace Agent
