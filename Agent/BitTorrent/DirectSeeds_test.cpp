// Direct seeds against real servers: nginx on several loopback addresses, a
// scripted HTTP server for the answers nginx never gives, the scripted
// tracker for replies that change the seeds, and aria2c as a peer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <libtorrent/peer_info.hpp>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Agent/BitTorrent/Downloader.h"
#include "Agent/BitTorrent/TrackerAnnounce.h"
#include "Agent/BitTorrent/testdata/RecordingSink.h"
#include "Agent/BitTorrent/testdata/TempFolder.h"
#include "Packages/URL/DownloadURL.h"
#include "Publisher.h"
#include "System/Time/Clock.h"

namespace Shared::BitTorrent {
namespace {

namespace fs = std::filesystem;
namespace lt = libtorrent;
using Testing::ReadWhole;
using Testing::RecordingSink;
using Vexmoor::Publisher::Product;
using Vexmoor::Publisher::ScriptedSeed;
using Vexmoor::Publisher::SeedRequest;
using Vexmoor::Publisher::SeedServers;

// Tests compare seed lists through this, so they check which URLs are there, duplicates included,
// and not the order they come in. The list is taken by value: the caller's own stays as it was.
std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// A test writes a product's files for a server to offer, puts the seeds' URLs into the torrent's
// top level, starts the driver, adds the torrent and then follows the download through the lines
// and rows of the sink. The driver works on its own, so what it brings about is polled with the
// sink's bounded waits.
class DirectSeedTest : public ::testing::Test {
protected:
    // A null `sink` means the fixture's own. A test that passes a sink or hook of its own must
    // reset `downloader_` before that object goes, since the driver is a member and outlives the
    // test body's locals. The ASSERT at the end leaves just this helper: the calling test runs on
    // after its failure.
    void StartDriver(StatisticsHook* statistics = nullptr, RecordingSink* sink = nullptr) {
        if (sink == nullptr) sink = &sink_;
        DownloaderSetup setup;
        setup.sink = sink;
        setup.statistics = statistics;
        setup.listenPortMin = setup.listenPortMax = 0;  // the session binds a port of its own
        setup.listenAddress = "127.0.0.1";
        setup.networkFeatures = false;
        setup.updateIntervalMs = 100;
        setup.webTickMs = 10;
        downloader_ = std::make_unique<Downloader>(std::move(setup));
        ASSERT_TRUE(sink->WaitForLine("thread started"));
    }
    // The torrent is built from the product at this call, so keys such as "announce" and "direct
    // download" have to be in TopLevel() before it. It reports to `sink_`; a test with its own
    // sink calls AddTorrentFromBuffer itself.
    TorrentRecord* Add(const Product& product, const std::string& save, bool statistics = false) {
        TorrentAddOptions options;
        options.statistics = statistics;
        return downloader_->AddTorrentFromBuffer(&sink_, product.Torrent(), save, options);
    }
    // Every file of the product under the save folder, byte for byte (alignment files aside).
    static bool SameFiles(const Product& product, const std::string& save) {
        // Tests poll this after the "finished" line instead of looking once, so that data reaching
        // the disk a moment later does not fail them.
        for (size_t i = 0; i < product.Files().size(); ++i)
            if (product.Files()[i].type != "alignment" &&
                ReadWhole(product.PathUnder(save, i)) != product.Files()[i].data)
                return false;
        return true;
    }
    // True when a row has exactly "xDL" in column 2 and a column 1 that begins with the prefix:
    // rfind from position 0 can match nowhere but at the start.
    bool SeedRow(const std::string& clientPrefix) {
        for (const PeerRow& row : sink_.Rows())
            if (row.columns[2] == "xDL" && row.columns[1].rfind(clientPrefix, 0) == 0) return true;
        return false;
    }

    // The order matters: members are destroyed from the last to the first, so the driver ends
    // while the sink it reports to and the folder it writes to still exist.
    Testing::TempFolder folder_;
    RecordingSink sink_;
    std::unique_ptr<Downloader> downloader_;
};

TEST_F(DirectSeedTest, PiecesComeFromSeveralSeedsWithoutAlignmentRequests) {
    // With pieces of 32768 bytes, a.bin ends 1696 bytes into piece 3 (3 * 32768 = 98304). The
    // alignment fills the other 31072 bytes, so "b c.bin" starts at 131072, the first byte of
    // piece 4.
    Product product("seeded", 32768);
    product.AddLoose("a.bin", 100000);
    product.AlignToPiece();
    product.AddLoose("dir/b c.bin", 70000);
    ASSERT_TRUE(product.WriteTo(folder_ / "www"));
    SeedServers servers(folder_ / "www", 3);
    if (!servers.Start()) GTEST_SKIP() << servers.Reason();
    // The first URL lacks its '/', the last is no http URL and never becomes a seed.
    product.TopLevel()["direct download"] =
        servers.Url(0, "") + "|" + servers.Url(1) + ";" + servers.Url(2) + "|ftp://127.0.0.1/";

    StartDriver();
    const std::string save = folder_ / "ours";
    TorrentRecord* record = Add(product, save);
    ASSERT_NE(record, nullptr) << sink_.Lines();
    // Both '|' and ';' part the list, and the ftp entry is gone. The first URL is still listed as
    // it was written; its added '/' shows in the request path, which the log checks below look at.
    EXPECT_EQ(Sorted(record->Web()->SeedUrls()),
              Sorted({servers.Url(0, ""), servers.Url(1), servers.Url(2)}));
    ASSERT_TRUE(sink_.WaitForLine("finished")) << sink_.Lines() << servers.AccessLog();
    EXPECT_TRUE(sink_.WaitFor([&] { return SameFiles(product, save); })) << "the written files";

    // nginx logs a request after answering it: wait for the lines of both files.
    std::string log;
    // The log is kept from inside the wait, so the checks that follow read the very text that
    // ended it.
    EXPECT_TRUE(sink_.WaitFor([&] {
        log = servers.AccessLog();
        return log.find("GET /seeded/dir/b%20c.bin 206 bytes=") != std::string::npos &&
               log.find("127.0.0.1 GET /seeded/a.bin") != std::string::npos;
    })) << log;
    EXPECT_EQ(log.find("_align"), std::string::npos) << "an alignment slice is never asked for:\n" << log;
    EXPECT_NE(log.find("GET /seeded/dir/b%20c.bin 206 bytes="), std::string::npos) << log;
    // nginx answers a valid range with 206, so a 200 here would point to a request sent without
    // one.
    EXPECT_EQ(log.find(" 200 "), std::string::npos) << log;
    EXPECT_NE(log.find("127.0.0.1 GET /seeded/a.bin"), std::string::npos) << "the URL got its '/':\n" << log;

    // The two real files make 170000 bytes. The seeds' count must come to exactly that, so the
    // 31072 alignment bytes may not be in it, while the total is held to a lower bound.
    const int64_t payload = 100000 + 70000;
    EXPECT_TRUE(sink_.WaitFor([&] { return record->Snapshot().DirectDownloaded() == payload; }))
        << record->Snapshot().DirectDownloaded();
    EXPECT_GE(record->Snapshot().Downloaded(), payload) << "the seeds' bytes join the payload";
    EXPECT_EQ(record->Snapshot().P2PDownloaded(), 0);
    EXPECT_TRUE(sink_.WaitFor([&] { return SeedRow("URL seed @ 127.0.0."); }));
    bool nginx = false;
    for (const PeerRow& row : sink_.Rows())
        if (row.columns[2] == "xDL") nginx = nginx || row.columns[1].find(" (nginx") != std::string::npos;
    EXPECT_TRUE(nginx) << "the server header names the server";
}

// Four seeds offer the same files: two with good certificates, one whose authority is accepted but
// whose name is wrong, one whose authority is unknown. The two checks can so fail apart from each
// other, and the good pair has to deliver the whole product.
TEST_F(DirectSeedTest, HttpsSeedsAreFetchedWithTheirCertificatesChecked) {
    // Each seed is asked for 1 MiB at first: 6 MiB leave work for all four at the start.
    Product product("secure", 32768);
    product.AddLoose("a.bin", 4 * 1024 * 1024);
    product.AddLoose("dir/b.bin", 2 * 1024 * 1024);
    ASSERT_TRUE(product.WriteTo(folder_ / "www"));
    SeedServers good(folder_ / "www", 2);
    good.UseTls();
    SeedServers wrongName(folder_ / "www", 1);
    // The false gives this server a certificate that does not match its address, which is what the
    // subject name error expected further down rests on.
    wrongName.UseTls(false);
    SeedServers untrusted(folder_ / "www", 1);  // its authority is trusted by nobody
    untrusted.UseTls();
    for (SeedServers* servers : {&good, &wrongName, &untrusted})
        if (!servers->Start()) GTEST_SKIP() << servers->Reason();
    ASSERT_EQ(good.Url(0).rfind("https://", 0), 0u);
    // The extra authorities: the good seeds' and the wrong name's, whose name alone fails.
    const std::string authorities = folder_ / "authorities.pem";
    // A PEM file may hold several certificates one after the other, so joining the two texts is
    // enough. The third server's is left out on purpose: that seed has to fail on its authority.
    Testing::WriteWhole(authorities,
                        ReadWhole(good.CertificatePath()) + ReadWhole(wrongName.CertificatePath()));
    Vexmoor::URL::SetExtraCertificateAuthorities(authorities.c_str());
    // The setting belongs to the process, not to this test's driver. The destructor clears it on
    // each way out, also when an ASSERT returns early, so that later tests do not inherit these
    // authorities.
    struct Restore {
        ~Restore() { Vexmoor::URL::SetExtraCertificateAuthorities(nullptr); }
    } restore;
    product.TopLevel()["direct download"] =
        good.Url(0) + "|" + wrongName.Url(0) + "|" + untrusted.Url(0) + "|" + good.Url(1);

    StartDriver();
    const std::string save = folder_ / "ours";
    TorrentRecord* record = Add(product, save);
    ASSERT_NE(record, nullptr) << sink_.Lines();
    ASSERT_TRUE(sink_.WaitForLine("finished")) << sink_.Lines();
    EXPECT_TRUE(sink_.WaitFor([&] { return SameFiles(product, save); })) << "the written files";
    EXPECT_TRUE(sink_.WaitFor([&] { return record->Snapshot().DirectDownloaded() == 6 * 1024 * 1024; }))
        << "every byte came from the seeds over https: " << record->Snapshot().DirectDownloaded();
    // Both failing seeds are dropped with their line; neither was sent a request.
    for (const SeedServers* failing : {&wrongName, &untrusted}) {
        // The reason after the colon is left open here because the two seeds fail for different
        // ones; the wrong name's is checked on its own below.
        EXPECT_TRUE(sink_.WaitFor([&] {
            return sink_.CountContaining(failing->Url(0) + " disconnected: ") > 0;
        })) << sink_.Lines();
        // A certificate is refused during the TLS handshake, before any HTTP request goes out, so
        // the server must not have counted one.
        EXPECT_EQ(failing->Requests(0), 0) << failing->AccessLog();
    }
    // The wording after "SSL: " comes from libcurl, so a change of curl or of its TLS backend can
    // call for another text here.
    EXPECT_GT(sink_.CountContaining(wrongName.Url(0) +
                                    " disconnected: SSL: no alternative certificate subject name"),
              0)
        << "the host name is checked, not only the authority";
    EXPECT_TRUE(sink_.WaitFor([&] {
        return Sorted(record->Web()->SeedUrls()) == Sorted({good.Url(0), good.Url(1)});
    }));
    EXPECT_TRUE(sink_.WaitFor([&] { return good.Requests(0) + good.Requests(1) > 0; })) << good.AccessLog();
}

// A statistics report that only registers torrents.
class RegisteringHook : public StatisticsHook {
public:
    // Both bodies are empty because the test needs a hook to hand to the driver and has no use for
    // what it is told.
    void Message(const std::string&) override {}
    void Error(const std::string&) override {}
};

TEST_F(DirectSeedTest, AnnounceCarriesTheSeedsPayload) {
    Product product("five", 262144);
    product.AddLoose("data.bin", 5 * 1024 * 1024);
    ASSERT_TRUE(product.WriteTo(folder_ / "www"));
    SeedServers servers(folder_ / "www", 1);
    if (!servers.Start()) GTEST_SKIP() << servers.Reason();
    Vexmoor::Publisher::ScriptedTracker tracker;
    ASSERT_NE(tracker.Port(), 0);
    product.TopLevel()["announce"] = tracker.AnnounceUrl();
    product.TopLevel()["direct download"] = servers.Url(0);

    RegisteringHook hook;
    // The driver goes before the hook it reports to, also when an assertion ends the case.
    struct DriverReset {
        // `downloader_` belongs to the fixture and would outlive the local hook. This guard is
        // declared after the hook, so it is destroyed first and ends the driver in time.
        std::unique_ptr<Downloader>& driver;
        ~DriverReset() { driver.reset(); }
    } reset{downloader_};
    StartDriver(&hook);
    TorrentRecord* record = Add(product, folder_ / "ours");
    ASSERT_NE(record, nullptr);
    ASSERT_TRUE(sink_.WaitForLine("finished")) << sink_.Lines();
    // 5242880 is the whole file, 5 * 1024 * 1024 bytes, all of it from the seed. xl is 0 as long
    // as no torrent has been added with statistics.
    const std::string expected = "&no_peer_id=1&direct=5242880&stats=xl,0,ls,0,le,0&supportcrypto=1";
    // An announce sent before the last bytes were counted carries a smaller figure, so the test
    // keeps asking for a new one until the full figure turns up.
    ASSERT_TRUE(sink_.WaitFor([&] {
        if (tracker.LastRequest().find(expected) != std::string::npos) return true;
        record->ForceReannounce();
        return false;
    })) << tracker.LastRequest();
    EXPECT_NE(tracker.LastRequest().find("GET /announce?info_hash="), std::string::npos);
    EXPECT_NE(tracker.LastRequest().find("&compact=1&numwant="), std::string::npos);
    EXPECT_NE(tracker.LastRequest().find("&key="), std::string::npos);

    // A torrent of the statistics report turns xl on for every announce of the session.
    Product other("other", 262144, 2);
    // This torrent lists no seeds. It is here for its statistics option alone, passed as true
    // below.
    other.AddLoose("data.bin", 262144);
    other.TopLevel()["announce"] = tracker.AnnounceUrl();
    ASSERT_NE(Add(other, folder_ / "ours", true), nullptr);
    ASSERT_TRUE(sink_.WaitFor([&] {
        if (tracker.LastRequest().find("&stats=xl,1,ls,0,le,0") != std::string::npos) return true;
        // The new announce is asked of the first torrent, which was itself added without
        // statistics.
        record->ForceReannounce();
        return false;
    })) << tracker.LastRequest();
}

// The tracker's reply is changed step by step while the torrent stays the same. Each step checks
// the log line, the seed list and the download limit that the reply leaves behind.
TEST_F(DirectSeedTest, TrackerRepliesReplaceAndCapTheSeeds) {
    Product product("steer", 32768);
    product.AddLoose("data.bin", 4 * 32768);
    ASSERT_TRUE(product.WriteTo(folder_ / "www"));
    SeedServers servers(folder_ / "www", 3);
    if (!servers.Start()) GTEST_SKIP() << servers.Reason();
    Vexmoor::Publisher::ScriptedTracker tracker;
    ASSERT_NE(tracker.Port(), 0);
    product.TopLevel()["announce"] = tracker.AnnounceUrl();
    const std::string own = servers.Url(0), a = servers.Url(1), b = servers.Url(2);
    product.TopLevel()["direct download"] = own;
    StartDriver();
    // Paused: the seeds' list changes, no data moves.
    TorrentAddOptions options;
    options.startPaused = true;
    TorrentRecord* record =
        downloader_->AddTorrentFromBuffer(&sink_, product.Torrent(), folder_ / "ours", options);
    ASSERT_NE(record, nullptr);
    // The reply to the torrent's first announce is waited for here. Arriving later, it could be
    // taken for the answer to the first step.
    ASSERT_TRUE(sink_.WaitFor([&] { return sink_.CountContaining("received peers: 0") >= 1; }))
        << sink_.Lines();

    const std::string urls = a + "|" + b;
    // A bencoded dictionary: "direct" holds a threshold of 0 and the URLs as one string, "peers"
    // is empty. A string is preceded by its length in bytes, as in 6:direct, so the URLs' length
    // is computed: the servers' ports are not known beforehand.
    const std::string twoUrls =
        "d6:directd9:thresholdi0e3:url" + std::to_string(urls.size()) + ":" + urls + "e5:peers0:e";
    // The steps build on one another and cannot be reordered freely. A threshold of 0 leaves the
    // limit alone: it is still 0 after the first step, the second sets 262144, and the third,
    // again with 0, expects 262144 to remain. The URLs do not last like that: a reply without them
    // brings back the torrent's own list.
    const struct {
        const char* what;
        std::string body;
        std::string line;  // what the step leaves in the log
        std::vector<std::string> seeds;
        int32_t limit;
    } steps[] = {
        {"two URLs replace the torrent's",
         twoUrls,
         "received peers: 0 -- threshold: 0 seed count: 3 ",
         {a, b},
         0},
        {"threshold alone caps and restores",
         "d6:directd9:thresholdi262144ee5:peers0:e",
         "received peers: 0 -- threshold: 262144 seed count: 3 ",
         {own},
         262144},
        {"two URLs again", twoUrls, "received peers: 0 -- threshold: 0 seed count: 3 ", {a, b}, 262144},
        {"a refused announce changes nothing",
         "d14:failure reason4:nope6:directd3:url" + std::to_string(own.size()) + ":" + own + "ee",
         "nope",
         {a, b},
         262144},
        {"no direct: the torrent's own list",
         Vexmoor::Publisher::ScriptedTracker::EmptyPeersBody(),
         "received peers: 0 -- threshold: 0 seed count: 3 ",
         {own},
         262144},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        tracker.Answer(200, step.body);
        // Several steps leave the same line in the log, so finding it proves nothing. The count is
        // taken before the announce and has to grow.
        const int before = sink_.CountContaining(step.line);
        record->ForceReannounce();
        ASSERT_TRUE(sink_.WaitFor([&] { return sink_.CountContaining(step.line) > before; }))
            << sink_.Lines();
        EXPECT_TRUE(sink_.WaitFor([&] { return Sorted(record->Web()->SeedUrls()) == Sorted(step.seeds); }));
        // The limit is a value of the downloader, not of the torrent, and it is read once the seed
        // list shows that the reply has taken effect.
        EXPECT_EQ(downloader_->WebValues().directSeedDownloadLimit.load(), step.limit);
    }
    EXPECT_GE(sink_.CountContaining(a + ", "), 1) << "the URLs follow the reply line";
}

TEST_F(DirectSeedTest, CappedSeedStaysUnderTheThreshold) {
    Product product("capped", 65536);
    product.AddLoose("data.bin", 2 * 1024 * 1024);
    ASSERT_TRUE(product.WriteTo(folder_ / "www"));
    SeedServers servers(folder_ / "www", 1);
    if (!servers.Start()) GTEST_SKIP() << servers.Reason();
    product.TopLevel()["direct download"] = servers.Url(0);
    StartDriver();
    // The cap is set before the torrent is added, so that the first request already falls under
    // it. The time is taken before the add as well, and from the real clock, since the server
    // sends in real time.
    downloader_->WebValues().directSeedDownloadLimit = 262144;
    const auto start = std::chrono::steady_clock::now();
    TorrentRecord* record = Add(product, folder_ / "ours");
    ASSERT_NE(record, nullptr);
    ASSERT_TRUE(sink_.WaitForLine("finished")) << sink_.Lines();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // 2 MiB at 256 KiB/s with one second of burst takes at least seven seconds: an upper bound on
    // the rate only, so the test holds on a slow machine.
    EXPECT_GE(seconds, 7.0) << "the cap held the seed back";
    EXPECT_TRUE(sink_.WaitFor([&] { return SameFiles(product, folder_ / "ours"); })) << "the written files";
}

// A seed whose first answer is scripted and whose later answers serve the data.
class ScriptedSeedTest : public DirectSeedTest {
protected:
    // One file of four whole pieces, 131072 bytes. Tests that need another layout build a product
    // of their own.
    void SetUp() override {
        product_ = std::make_unique<Product>("drv", 32768);
        product_->AddLoose("data.bin", 4 * 32768);
    }
    // This returns a copy, so an answer function can hold the bytes without reaching into
    // `product_`.
    std::string Data() const { return product_->Files()[0].data; }
    std::unique_ptr<Product> product_;
};

TEST_F(ScriptedSeedTest, RefusalsRetryAfterTheirTime) {
    // `retrySeconds` is the wait the test expects. A header of 45 is followed as given, while 0
    // and a missing header both come to 300 seconds.
    const struct {
        const char* what;
        std::string header;
        uint64_t retrySeconds;
    } cases[] = {{"Retry-After 45", "Retry-After: 45\r\n", 45},
                 {"Retry-After 0", "Retry-After: 0\r\n", 300},
                 {"no Retry-After", "", 300}};
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Time moves only when the test says so: the retry is seen to wait for its clock time.
        Vexmoor::Time::FakeClock clock;
        Vexmoor::Time::ScopedClockSource scoped(clock);
        const std::string data = Data();
        std::atomic<int> answered{0};
        ScriptedSeed refusing("127.0.0." + std::to_string(30 + index++), [&](const SeedRequest& request) {
            if (answered++ == 0)
                return "HTTP/1.1 503 Service Unavailable\r\n" + c.header + "Content-Length: 0\r\n\r\n";
            return ScriptedSeed::RangeAnswer(request, data);
        });
        ASSERT_NE(refusing.Port(), 0);
        product_->TopLevel()["direct download"] = refusing.Url();
        RecordingSink sink;
        // The driver goes before the sink and the clock, also when an assertion ends the case.
        struct DriverReset {
            // The guard lives inside the loop, so each case ends its driver and the next one
            // starts afresh under a new clock.
            std::unique_ptr<Downloader>& driver;
            ~DriverReset() { driver.reset(); }
        } reset{downloader_};
        StartDriver(nullptr, &sink);
        TorrentRecord* record = downloader_->AddTorrentFromBuffer(
            &sink, product_->Torrent(), folder_ / ("case" + std::to_string(index)), TorrentAddOptions{});
        ASSERT_NE(record, nullptr);
        // The rotation runs once a second of the clock. Once the seed has been asked the clock
        // stands still, so the refusal is stamped with the time the test goes on from.
        ASSERT_TRUE(sink.WaitFor([&] {
            if (refusing.Connections() > 0) return true;
            // The clock counts in nanoseconds, so this is one second. It moves just while no
            // connection has been seen.
            clock.Advance(1000000000ull);
            return false;
        })) << sink.Lines();
        ASSERT_TRUE(sink.WaitFor([&] { return sink.CountContaining("(503 Service Unavailable)") > 0; }))
            << sink.Lines();
        // The refusal came within the last second. Just short of the retry time the seed is left
        // alone, however many ticks run.
        clock.Advance((c.retrySeconds - 2) * 1000000000ull);
        // For a retry after 45 s the clock has now moved 43 s, for 300 s it has moved 298. The
        // tick count is read after that move, so the ticks waited for ran with the new time and
        // still left the seed alone.
        const uint64_t ticks = record->Web()->Ticks();
        ASSERT_TRUE(sink.WaitFor([&] { return record->Web()->Ticks() > ticks + 5; }));
        EXPECT_EQ(refusing.Connections(), 1);
        // Three seconds more make 46 or 301 since the refusal, past the retry time in each case.
        clock.Advance(3 * 1000000000ull);
        EXPECT_TRUE(sink.WaitFor([&] { return refusing.Connections() == 2; }))
            << "tried again once the retry time has come";
        ASSERT_TRUE(sink.WaitForLine("finished")) << sink.Lines();
    }
}

TEST_F(ScriptedSeedTest, RequestsAreRangesOfEscapedPaths) {
    Product product("two files", 32768);
    product.AddLoose("a b.bin", 40000);
    product.AddLoose("c.bin", 30000);
    // The answer function chooses between these copies by the request's path; a target without
    // "c.bin" gets the first file.
    std::vector<std::string> files = {product.Files()[0].data, product.Files()[1].data};
    ScriptedSeed seed("127.0.0.9", [&](const SeedRequest& request) {
        return ScriptedSeed::RangeAnswer(
            request, request.target.find("c.bin") != std::string::npos ? files[1] : files[0]);
    });
    ASSERT_NE(seed.Port(), 0);
    // This URL has no '/' at its end, and the paths expected below show it put in between "/base"
    // and the torrent's name.
    product.TopLevel()["direct download"] = seed.Url("/base");
    StartDriver();
    ASSERT_NE(Add(product, folder_ / "ours"), nullptr);
    ASSERT_TRUE(sink_.WaitForLine("finished")) << sink_.Lines();
    EXPECT_TRUE(sink_.WaitFor([&] { return SameFiles(product, folder_ / "ours"); })) << "the written files";
    bool spanning = false;
    for (const SeedRequest& request : seed.Requests()) {
        EXPECT_TRUE(request.line == "GET /base/two%20files/a%20b.bin HTTP/1.1" ||
                    request.line == "GET /base/two%20files/c.bin HTTP/1.1")
            << request.line;
        EXPECT_GE(request.first, 0) << request.text;
        EXPECT_NE(request.text.find("\r\nHost: 127.0.0.9:"), std::string::npos) << request.text;
        // Consecutive pieces of one file are one range: a request crosses the piece boundary.
        spanning = spanning || (request.target.find("a%20b.bin") != std::string::npos &&
                                request.first < 32768 && request.last >= 32768);
    }
    // "a b.bin" fills piece 0 and the first 7232 bytes of piece 1, so one request for bytes 0 to
    // 39999 can serve both. `last` is the last byte asked for, hence 32768, the first byte of
    // piece 1, already counts as crossing.
    EXPECT_TRUE(spanning);

    // A single-file torrent's seed URL ending in '/' gets the torrent's name.
    Product single("one", 32768, 3);
    single.AddLoose("one", 50000);
    single.SetSingleFile(true);
    const std::string data = single.Files()[0].data;
    ScriptedSeed singleSeed(
        "127.0.0.10", [&](const SeedRequest& request) { return ScriptedSeed::RangeAnswer(request, data); });
    single.TopLevel()["direct download"] = singleSeed.Url("/files/");
    ASSERT_NE(Add(single, folder_ / "single"), nullptr);
    // The request list may still be empty right after the add, so its first entry is read once a
    // request has come in.
    ASSERT_TRUE(singleSeed.WaitForRequests(1));
    EXPECT_EQ(singleSeed.Requests()[0].line, "GET /files/one HTTP/1.1");
    // The first torrent has already left a "finished" line in this sink, so the file itself is
    // watched. It lies directly in the save folder, without a folder of the torrent's name.
    ASSERT_TRUE(sink_.WaitFor([&] { return ReadWhole(folder_ / "single/one") == data; }));
}

TEST_F(ScriptedSeedTest, BrokenAnswersRemoveOrReplaceTheSeed) {
    Product product("broken", 32768);
    product.AddLoose("a.bin", 32768);  // on a piece boundary
    product.AddLoose("b.bin", 40000);  // from a piece boundary too
    // a.bin fills piece 0 and b.bin runs from 32768 to 72768. So c.bin starts 7232 bytes into
    // piece 2, and that piece needs bytes of both files.
    product.AddLoose("c.bin", 30000);  // starts inside a piece
    ASSERT_TRUE(product.WriteTo(folder_ / "www"));
    SeedServers servers(folder_ / "www", 1);
    if (!servers.Start()) GTEST_SKIP() << servers.Reason();
    // This ignores the range asked for and sends the full file with status 200, as a server
    // without range support does.
    auto whole = [&](size_t file) {
        const std::string& data = product.Files()[file].data;
        return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(data.size()) + "\r\n\r\n" + data;
    };
    auto fileOf = [&](const SeedRequest& r) -> size_t {
        return r.target.find("a.bin") != std::string::npos   ? 0
               : r.target.find("b.bin") != std::string::npos ? 1
                                                             : 2;
    };
    // An empty `line` marks answers that are odd but acceptable: the download has to end and the
    // seed has to stay. Otherwise the line must appear in the log, and `replacedByNginx` tells
    // whether the seed is exchanged for the redirect's target or dropped.
    const struct {
        const char* what;
        std::function<std::string(const SeedRequest&)> answer;
        std::string line;  // in the log
        bool replacedByNginx;
    } cases[] = {
        {"206 ending before its start",
         [&](const SeedRequest&) {
             // The range ends at 5 but starts at 10, so it can describe no bytes at all.
             return std::string(
                 "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 10-5/100\r\nContent-Length: "
                 "0\r\n\r\n");
         },
         "(Server returned invalid range values.)", false},
        {"200 for a file starting inside a piece",
         [&](const SeedRequest& r) {
             // Just c.bin gets the full-file answer, the others proper ranges, so the seed's
             // removal can be put down to the file that starts inside a piece.
             return fileOf(r) == 2 ? whole(2) : ScriptedSeed::RangeAnswer(r, product.Files()[fileOf(r)].data);
         },
         "(Server doesn't seem to support ranged requests.)", false},
        {"302 to the file at another server",
         [&](const SeedRequest& r) {
             // A request for /broken/a.bin is sent on to /broken/a.bin at nginx. The part from
             // "/broken/" on is the torrent's own path, and taking it off the location leaves the
             // new seed's URL.
             return "HTTP/1.1 302 Found\r\nLocation: " +
                    servers.Url(0, r.target.substr(r.target.find("/broken/"))) +
                    "\r\nContent-Length: 0\r\n\r\n";
         },
         "redirecting", true},
        {"200 for files on piece boundaries",
         [&](const SeedRequest& r) {
             // This is the second case turned round: the same full-file answers now go to a.bin
             // and b.bin, which start on piece boundaries, and are taken.
             return fileOf(r) == 2 ? ScriptedSeed::RangeAnswer(r, product.Files()[2].data) : whole(fileOf(r));
         },
         "", false},
        {"unparsable head", [&](const SeedRequest&) { return std::string("garbage\r\n\r\n"); },
         "Invalid HTTP header", false},
    };
    StartDriver();
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedSeed seed("127.0.0." + std::to_string(20 + index), c.answer);
        ASSERT_NE(seed.Port(), 0);
        // The copy gets the case's seed URL, while `product` stays unchanged for the answer
        // functions, which hold a reference to it.
        Product copy = product;
        copy.TopLevel()["direct download"] = seed.Url("/");
        const std::string save = folder_ / ("case" + std::to_string(index));
        // One sink serves all the cases and still holds the earlier ones' lines, so the count is
        // taken before the torrent is added and must rise after it.
        const int before = c.line.empty() ? 0 : sink_.CountContaining(c.line);
        TorrentRecord* record = downloader_->AddTorrentFromBuffer(
            &sink_, copy.Torrent(), folder_ / ("case" + std::to_string(index)), TorrentAddOptions{});
        ASSERT_NE(record, nullptr) << sink_.Lines();
        if (c.line.empty()) {
            EXPECT_TRUE(sink_.WaitFor([&] { return SameFiles(product, save); })) << sink_.Lines();
            EXPECT_EQ(record->Web()->SeedUrls(), std::vector<std::string>{seed.Url("/")}) << "the seed stays";
        } else {
            ASSERT_TRUE(sink_.WaitFor([&] { return sink_.CountContaining(c.line) > before; }))
                << sink_.Lines();
        }
        if (c.replacedByNginx) {
            EXPECT_TRUE(sink_.WaitFor([&] {
                return record->Web()->SeedUrls() == std::vector<std::string>{servers.Url(0)};
            })) << "the location without the file's path";
            EXPECT_TRUE(sink_.WaitFor(
                [&] { return SameFiles(product, folder_ / ("case" + std::to_string(index))); }));
        } else if (!c.line.empty() && std::string(c.what) != "unparsable head") {
            EXPECT_TRUE(sink_.WaitFor([&] { return record->Web()->SeedUrls().empty(); }))
                << "the seed is removed";
        }
        // The cases differ in a top-level key, outside the info dictionary, so their torrents
        // share one info hash. A libtorrent session holds a torrent once, so the removal has to be
        // through before the next case adds its own.
        downloader_->RemoveTorrent(record);
        ASSERT_TRUE(sink_.WaitFor([&] { return downloader_->TorrentCount() == 0; }));
        ++index;
    }
}

TEST_F(DirectSeedTest, CorruptCopyIsBannedPerPieceAndTheDownloadEnds) {
    Product product("bad", 32768);
    // Each seed is asked for up to 1 MiB of pieces at a time: 2 MiB keep both busy.
    product.AddLoose("data.bin", 64 * 32768);
    ASSERT_TRUE(product.WriteTo(folder_ / "good"));
    Product corrupt = product;
    // One byte changes in each of the 64 pieces, at 100, 32868, 65636 and so on. XOR with a value
    // other than zero always alters the byte, so no piece of this copy passes its hash. The
    // torrent itself is made from the unchanged product.
    for (size_t at = 100; at < corrupt.Files()[0].data.size(); at += 32768)
        corrupt.Files()[0].data[at] ^= 0x5a;
    ASSERT_TRUE(corrupt.WriteTo(folder_ / "corrupt"));
    SeedServers servers(folder_ / "good", 2);
    servers.SetRoot(1, folder_ / "corrupt");
    // The good seed is slower, so the corrupt one always gets its share.
    servers.SetRateLimit(0, 1024 * 1024);
    if (!servers.Start()) GTEST_SKIP() << servers.Reason();
    product.TopLevel()["direct download"] = servers.Url(0) + "|" + servers.Url(1);
    StartDriver();
    TorrentRecord* record = Add(product, folder_ / "ours");
    ASSERT_NE(record, nullptr);
    ASSERT_TRUE(sink_.WaitForLine("finished")) << sink_.Lines();
    EXPECT_TRUE(sink_.WaitFor([&] { return SameFiles(product, folder_ / "ours"); })) << "the written files";
    // A seed that was never asked cannot have sent a bad piece, so the ban is expected just when
    // requests reached it.
    if (servers.Requests(1) > 0) {
        EXPECT_TRUE(sink_.WaitFor([&] {
            return sink_.CountContaining("(peer banned): " + servers.Url(1)) > 0;
        })) << sink_.Lines();
    }
    EXPECT_EQ(sink_.CountContaining("(peer banned): " + servers.Url(0)), 0);
    // A ban covers the piece that failed and not the seed, so even the corrupt copy's URL is still
    // in the list at the end.
    EXPECT_EQ(Sorted(record->Web()->SeedUrls()), Sorted({servers.Url(0), servers.Url(1)}))
        << "both stay seeds";
}

TEST_F(DirectSeedTest, P2POffDropsPeersWhileSeedsGoOn) {
    Product product("mixed", 65536);
    // These are 2 MiB, and the server's limit of 256 KiB/s stretches them over some eight seconds.
    // That leaves time to connect a peer and drop it while the download is still going on.
    product.AddLoose("data.bin", 32 * 65536);
    ASSERT_TRUE(product.WriteTo(folder_ / "www"));
    SeedServers servers(folder_ / "www", 1);
    servers.SetRateLimit(0, 256 * 1024);
    if (!servers.Start()) GTEST_SKIP() << servers.Reason();
    const std::string torrentPath = folder_ / "mixed.torrent";
    // The peer's torrent file is written before the direct seeds are added to the product. That
    // key lies outside the info dictionary, so both sides still have the same info hash and find
    // each other.
    Testing::WriteWhole(torrentPath, product.Torrent());
    std::string why;
    auto seeder = Vexmoor::Publisher::Aria2Peer::Seed(torrentPath, folder_ / "www", &why);
    ASSERT_NE(seeder, nullptr) << why;
    product.TopLevel()["direct download"] = servers.Url(0);

    StartDriver();
    TorrentRecord* record = Add(product, folder_ / "ours");
    ASSERT_NE(record, nullptr);
    record->SetLimits(64 * 1024, 0, 10);
    record->ConnectPeer("127.0.0.1", seeder->Port());
    // The list is asked of libtorrent anew on each call. The direct seeds are not in it, which is
    // why it can drop to zero while they go on delivering.
    auto peers = [&] {
        std::vector<lt::peer_info> list;
        record->Handle().get_peer_info(list);
        return list.size();
    };
    ASSERT_TRUE(sink_.WaitFor([&] { return peers() > 0; })) << seeder->Log();
    downloader_->SetP2PEnabled(false);
    EXPECT_TRUE(sink_.WaitFor([&] { return peers() == 0; }));
    // The same peer is offered again with P2P off, and the check after the download's end shows
    // that it was not taken.
    record->ConnectPeer("127.0.0.1", seeder->Port());
    ASSERT_TRUE(sink_.WaitForLine("finished")) << sink_.Lines();
    EXPECT_EQ(peers(), 0u) << "no peer is let back in";
    EXPECT_TRUE(sink_.WaitFor([&] { return SameFiles(product, folder_ / "ours"); })) << "the written files";
    // The peer may have supplied some pieces before it was dropped, so no exact count can be
    // expected of the seeds.
    EXPECT_GT(record->Snapshot().DirectDownloaded(), 0);
}

TEST_F(DirectSeedTest, EightSeedsRotateThroughTheWindows) {
    // Ten seconds between re-sorts pass in half a second.
    Vexmoor::Time::ScaledClock clock(20);
    Vexmoor::Time::ScopedClockSource scoped(clock);
    Product product("eight", 1024 * 1024);
    product.AddLoose("data.bin", 24 * 1024 * 1024);
    ASSERT_TRUE(product.WriteTo(folder_ / "www"));
    SeedServers servers(folder_ / "www", 8);
    // With six seeds at 400000 bytes a second each, 24 MiB take about ten real seconds. At half a
    // second between re-sorts that is room for some twenty of them.
    for (int i = 0; i < 8; ++i) servers.SetRateLimit(i, 400000);
    if (!servers.Start()) GTEST_SKIP() << servers.Reason();
    std::string urls;
    for (int i = 0; i < 8; ++i) urls += (i ? "|" : "") + servers.Url(i);
    product.TopLevel()["direct download"] = urls;
    StartDriver();
    TorrentRecord* record = Add(product, folder_ / "ours");
    ASSERT_NE(record, nullptr);
    // Five in the active window and one seed of the second testing window at most.
    int most = 0;
    // The wait doubles as a sampler: each poll notes how many seeds are connected, so `most` is
    // the highest number seen up to the end.
    ASSERT_TRUE(sink_.WaitFor([&] {
        most = std::max(most, record->Web()->ConnectedSeeds());
        return sink_.Has("finished");
    })) << sink_.Lines();
    EXPECT_TRUE(sink_.WaitFor([&] { return SameFiles(product, folder_ / "ours"); })) << "the written files";
    EXPECT_LE(most, 6);
    int served = 0;
    for (int i = 0; i < 8; ++i) served += servers.Requests(i) > 0 ? 1 : 0;
    // Five seeds fit the active window, so a sixth that was asked proves that one from behind it
    // had its turn.
    EXPECT_GE(served, 6) << "the re-sorts tried seeds behind the active window:\n" << servers.AccessLog();
}

TEST_F(ScriptedSeedTest, SeedWithoutDataFor600SecondsIsDisconnected) {
    Vexmoor::Time::FakeClock clock;
    Vexmoor::Time::ScopedClockSource scoped(clock);
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    // Takes the requests and answers nothing until the test ends.
    ScriptedSeed silent("127.0.0.50", [&](const SeedRequest&) {
        std::unique_lock<std::mutex> lock(mutex);
        // The condition is checked under the lock before and after each sleep, so neither a
        // wake-up without cause nor a release that came before the wait can go wrong.
        released.wait(lock, [&] { return release; });
        return std::string();
    });
    ASSERT_NE(silent.Port(), 0);
    product_->TopLevel()["direct download"] = silent.Url();
    RecordingSink sink;
    struct DriverReset {
        std::unique_ptr<Downloader>& driver;
        std::mutex& mutex;
        std::condition_variable& released;
        bool& release;
        // The waiting answers are released before the driver ends, and both happen before `silent`
        // and the sink are destroyed, as this guard is declared after them. Without the release an
        // answer function would wait for ever, also when an ASSERT ends the test early.
        ~DriverReset() {
            {
                std::lock_guard<std::mutex> lock(mutex);
                release = true;
            }
            released.notify_all();
            driver.reset();
        }
    } reset{downloader_, mutex, released, release};
    StartDriver(nullptr, &sink);
    TorrentRecord* record =
        downloader_->AddTorrentFromBuffer(&sink, product_->Torrent(), folder_ / "ours", TorrentAddOptions{});
    ASSERT_NE(record, nullptr);
    // The clock moves a second at a time, and only after a tick has seen the last second: the
    // seed connects at the clock time the wait ends on.
    uint64_t seen = record->Web()->Ticks();
    ASSERT_TRUE(sink.WaitFor([&] {
        if (record->Web()->ConnectedSeeds() == 1) return true;
        // Two ticks are needed because one may have been under way when the clock moved. With
        // `seen` at 10, tick 11 can have begun before the move, but tick 12 began after it.
        if (record->Web()->Ticks() >= seen + 2) {
            clock.Advance(1000000000ull);
            seen = record->Web()->Ticks();
        }
        return false;
    }));
    clock.Advance(599ull * 1000000000ull);
    // The clock now stands 599 s after the connection. The count is read after the move, so the
    // ticks waited for have seen that time.
    const uint64_t ticks = record->Web()->Ticks();
    ASSERT_TRUE(sink.WaitFor([&] { return record->Web()->Ticks() > ticks + 5; }));
    EXPECT_EQ(sink.CountContaining("timed out: inactivity"), 0) << "not before 600 s";
    // This makes 602 s without data, past the limit of 600.
    clock.Advance(3ull * 1000000000ull);
    EXPECT_TRUE(sink.WaitFor([&] { return sink.CountContaining("disconnected: timed out: inactivity") > 0; }))
        << sink.Lines();
}

}  // namespace
}  // namespace Shared::BitTorrent
