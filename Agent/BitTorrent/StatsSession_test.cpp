// The statistics report over a real session: downloads from an independent seeder while the
// bucket server answers, refuses, hangs or closes mid-request. Every download still ends byte for
// byte, the reports carry the session's figures, and every removal returns once its last upload
// has ended (on a URL clock running 20 times faster, so a hang ends with its 30 s quickly).
#include "Agent/BitTorrent/StatsSession.h"

#include <crypto++/base64.h>
#include <crypto++/filters.h>
#include <crypto++/oaep.h>
#include <crypto++/osrng.h>
#include <crypto++/rsa.h>
#include <crypto++/sha.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <libtorrent/hex.hpp>
#include <libtorrent/settings_pack.hpp>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Agent/BitTorrent/testdata/RecordingSink.h"
#include "Agent/BitTorrent/testdata/TempFolder.h"
#include "Packages/URL/testdata/TestHttpServer.h"
#include "Publisher.h"
#include "System/Time/Clock.h"

namespace Shared::BitTorrent {
namespace {

using Testing::ReadWhole;
using Testing::RecordingSink;
using Testing::WriteWhole;
using Vexmoor::URL::TestSupport::Reply;
using Vexmoor::URL::TestSupport::TestHttpServer;

constexpr int kPieceLength = 32768;
constexpr int kPieces = 8;

struct TestKeys {
    CryptoPP::RSA::PrivateKey privateKey;
    std::string publicDer;
};
// Makes the key pair on first use and shares it between the tests, since generating 3072-bit RSA
// keys is slow. The size has to be 3072 because ReportEncryptor::Load refuses others.
const TestKeys& Keys() {
    static const TestKeys keys = [] {
        TestKeys made;
        CryptoPP::AutoSeededRandomPool random;
        made.privateKey.GenerateRandomWithKeySize(random, 3072);
        CryptoPP::RSA::PublicKey publicKey(made.privateKey);
        CryptoPP::StringSink sink(made.publicDer);
        publicKey.Save(sink);
        return made;
    }();
    return keys;
}

// Undoes ReportEncryptor::Encrypt with the private key. A 3072-bit key makes blocks of 384 bytes,
// each decrypted by itself and joined in order. A block that fails ends the work with a marker
// text, which the download test searches for.
std::string Decrypt(const std::string& body) {
    CryptoPP::RSAES_OAEP_SHA_Decryptor decryptor(Keys().privateKey);
    CryptoPP::AutoSeededRandomPool random;
    std::string out;
    // Whole blocks are taken and a shorter rest is left out: a body of 800 bytes gives two blocks
    // and leaves 32 bytes.
    for (std::size_t at = 0; at + 384 <= body.size(); at += 384) {
        std::string plain(decryptor.MaxPlaintextLength(384), '\0');
        const auto result =
            decryptor.Decrypt(random, reinterpret_cast<const CryptoPP::byte*>(body.data() + at), 384,
                              reinterpret_cast<CryptoPP::byte*>(plain.data()));
        if (!result.isValidCoding) return "(undecodable block)";
        out += plain.substr(0, result.messageLength);
    }
    return out;
}

// Peers on this machine share the loopback address, so the session must accept more than one
// connection from the same IP.
class LoopbackSwarmConfig : public Config {
public:
    void ApplyTo(SessionSettings& settings) override {
        settings.pack.set_bool(lt::settings_pack::allow_multiple_connections_per_ip, true);
    }
};

// One behaviour of the bucket; `succeeds` tells whether its uploads are expected to count as
// succeeded or as failed.
struct BucketCase {
    const char* name;
    Reply reply;
    bool succeeds;
};

// Three ways to fail, which reach different branches of the upload's OnComplete: a complete answer
// with a status other than 200, no answer in time, and a 200 whose body breaks off.
std::vector<BucketCase> BucketCases() {
    Reply refuses;
    refuses.raw = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    Reply hangs = Reply::Text("");
    // Ten minutes, far beyond the 30 s that an upload is given.
    hangs.delayMs = 600000;
    Reply closes;
    // Promises 100 bytes and sends two. The status alone looks like success, so this case shows
    // that the result of the transfer counts as well.
    closes.raw = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nab";
    return {{"answers", Reply::Text(""), true},
            {"refuses", refuses, false},
            {"hangs", hangs, false},
            {"closes mid-request", closes, false}};
}

// Settings held in memory. A lookup inserts the default when the name is absent and leaves an
// existing entry alone, so values set beforehand win and `values` also shows what was asked for.
class MapStore : public ::Downloader::SettingsStore {
public:
    std::string GetString(const std::string& name, const std::string& defaultValue) override {
        return values.emplace(name, defaultValue).first->second;
    }
    int GetInt(const std::string& name, int defaultValue) override {
        // Text that does not start with a number reads as 0.
        return std::atoi(values.emplace(name, std::to_string(defaultValue)).first->second.c_str());
    }
    std::map<std::string, std::string> values;
};

// Reporting runs only when the settings switch it on and give what it needs; the log says why
// not, and never shows the secret.
TEST(SessionStatsReportSettings, TheReportExistsOnlyWhenItCanRun) {
    std::string key;
    // The encoder keeps its default of breaking lines, so the key reaches Base64Decode with
    // newlines in it, as text that the decoder has to accept.
    CryptoPP::StringSource(Keys().publicDer, true,
                           new CryptoPP::Base64Encoder(new CryptoPP::StringSink(key)));
    // Each row that expects no report differs from the complete last row in what it lacks or
    // spoils, so a failure points at one condition.
    const struct {
        const char* what;
        std::map<std::string, std::string> values;
        bool made;
        const char* why;  // in the log when not made ("" none)
    } cases[] = {
        {"switched off", {{"ReportEnabled", "0"}, {"ReportHost", "h"}, {"ReportPublicKey", key}}, false, ""},
        {"no host", {{"ReportEnabled", "1"}, {"ReportPublicKey", key}}, false, ""},
        {"no key", {{"ReportEnabled", "1"}, {"ReportHost", "h"}}, false, "no usable public key"},
        {"no usable key",
         {{"ReportEnabled", "1"}, {"ReportHost", "h"}, {"ReportPublicKey", "bm90IGEga2V5"}},
         false,
         "no usable public key"},
        {"interval 0",
         {{"ReportEnabled", "1"},
          {"ReportHost", "h"},
          {"ReportPublicKey", key},
          {"ReportStatsInterval", "0"}},
         false,
         "intervals"},
        {"all there",
         {{"ReportEnabled", "1"},
          {"ReportHost", "h"},
          {"ReportPublicKey", key},
          {"ReportSecretKey", "s3cr3t"}},
         true,
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh store for each case, because lookups write defaults into the map and would carry
        // them over to the next one.
        MapStore store;
        store.values = c.values;
        ::Downloader::Configuration configuration(store, "1.2.3.4");
        std::vector<std::string> logged;
        auto report = MakeSessionStatsReport(store, configuration, "/Applications/", "1.2.3.4",
                                             [&](const std::string& text) { logged.push_back(text); });
        EXPECT_EQ(report != nullptr, c.made);
        if (report) {
            EXPECT_TRUE(report->Logger().Usable());
        }
        // Where a reason is expected it must be the one line logged. For the other rows the number
        // of lines is left open.
        if (*c.why) {
            ASSERT_EQ(logged.size(), 1u);
            EXPECT_NE(logged[0].find(c.why), std::string::npos) << logged[0];
        }
        // Looks for the configured secret and for the built-in default, which the store falls back
        // to in the rows that set none.
        for (const std::string& line : logged) {
            EXPECT_EQ(line.find("s3cr3t"), std::string::npos);
            EXPECT_EQ(line.find(kDefaultReportSecretKey), std::string::npos);
        }
    }
}

TEST(SessionStatsReportTest, DownloadsEndWholeWhateverTheBucketDoes) {
    // At 20 times the speed, the 30 s limit of a hanging upload passes in about 1.5 s.
    Vexmoor::Time::ScaledClock fast(20);
    const Vexmoor::Time::ScopedClockSource scoped(fast);
    for (const BucketCase& c : BucketCases()) {
        SCOPED_TRACE(c.name);
        Testing::TempFolder folder;
        Vexmoor::Publisher::Product product("stats", kPieceLength);
        product.AddLoose("data.bin", size_t(kPieces) * kPieceLength);
        ASSERT_TRUE(product.WriteTo(folder / "seed"));
        PublisherTorrent parsed;
        std::string why;
        ASSERT_TRUE(ParsePublisherTorrent(product.Torrent(), &parsed, &why)) << why;
        // The report writes the info hash as lower-case hex, which is also what to_hex gives, so
        // this string can be searched for in the decrypted text below.
        const std::string hash = lt::aux::to_hex(parsed.info->info_hashes().v1);
        Vexmoor::Publisher::OpenTracker tracker(std::vector<std::string>{hash});
        ASSERT_NE(tracker.Port(), 0) << tracker.Why();
        // The announce address lies outside the info dictionary that the hash covers. The hash can
        // therefore be taken first, given to the tracker, and still fit the torrent built again
        // with the tracker's address.
        product.TopLevel()["announce"] = tracker.AnnounceUrl();
        const std::string torrent = product.Torrent();
        const std::string torrentPath = folder / "stats.torrent";
        WriteWhole(torrentPath, torrent);
        auto seeder = Vexmoor::Publisher::Aria2Peer::Seed(torrentPath, folder / "seed", &why);
        ASSERT_NE(seeder, nullptr) << why;

        TestHttpServer bucket;
        bucket.OnAnyOther(c.reply);
        StatsLoggerOptions options;
        // The port is part of the host, so the upload's URL leads to this server. The bucket's
        // name appears in the Host header and the signature, not in the address that is connected
        // to.
        options.host = "127.0.0.1:" + std::to_string(bucket.Port());
        options.bucket = "stats";
        options.statsInterval = 2;        // a snapshot every 200 ms
        options.submissionInterval = 10;  // an upload every second
        options.process = "/Applications/Agent.app";
        options.build = "1.2.3.4";
        options.publicKeyDer = Keys().publicDer;
        // Declared before the downloader, which gets a plain pointer to it through the setup; the
        // report has to outlive the downloader. The same holds for the sink and the config.
        SessionStatsReport report(options);
        ASSERT_TRUE(report.Logger().Usable());

        RecordingSink sink;
        LoopbackSwarmConfig config;
        DownloaderSetup setup;
        setup.sink = &sink;
        setup.config = &config;
        setup.statistics = &report;
        setup.listenPortMin = setup.listenPortMax = 0;  // the session binds a port of its own
        setup.listenAddress = "127.0.0.1";
        setup.networkFeatures = false;
        setup.updateIntervalMs = 100;
        auto downloader = std::make_unique<Downloader>(std::move(setup));
        ASSERT_TRUE(sink.WaitForLine("thread started"));

        TorrentAddOptions add;
        add.statistics = true;
        const std::string save = folder / "ours";
        TorrentRecord* record = downloader->AddTorrentFromBuffer(&sink, torrent, save, add);
        ASSERT_NE(record, nullptr) << sink.Lines();
        EXPECT_TRUE(report.Logger().StatisticsAnnounced());
        // 8 pieces of 32768 bytes are 256 KiB, which takes about four seconds at 64 KiB per
        // second, long enough for several uploads at one per second.
        record->SetLimits(64 * 1024, 0, 10);  // a few seconds, so that uploads happen meanwhile
        ASSERT_TRUE(sink.WaitForLine("finished")) << sink.Lines() << seeder->Log();
        // The library reports the torrent finished before its last writes reach the file.
        EXPECT_TRUE(sink.WaitFor([&] {
            return ReadWhole(product.PathUnder(save, 0)) == product.Files()[0].data;
        })) << "the downloaded file differs from the product's";
        // At least one interval upload reached the bucket while the torrent ran.
        ASSERT_TRUE(sink.WaitFor([&] { return bucket.RequestCount() >= 1; }));

        // Taken just before the removal. An interval upload may arrive in the same span, so the
        // check below asks for at least one more request, not exactly one.
        const std::size_t before = bucket.RequestCount();
        downloader->RemoveTorrent(record);
        // The removal returned after its upload ended, well or not.
        const auto counts = report.Logger().GetUploadCounts();
        EXPECT_GE(bucket.RequestCount(), before + 1);
        EXPECT_GE(counts.succeeded + counts.failed, 1u);
        // The bucket gives the same reply to every request of a case, so the opposite count must
        // be zero for the interval uploads as well as for the removal's.
        if (c.succeeds) {
            EXPECT_EQ(counts.failed, 0u);
        } else {
            EXPECT_EQ(counts.succeeded, 0u);
        }
        // Interval uploads may go on meanwhile; one of the reports is the removal's.
        std::string all;
        // The bodies are encrypted, so the text can be checked only after decryption. A bucket
        // that refuses, hangs or breaks off has still received the request, so the same checks
        // hold in all four cases.
        for (const auto& request : bucket.Requests()) all += Decrypt(request.body);
        EXPECT_NE(all.find("<reason>shutdown</reason>"), std::string::npos);
        EXPECT_NE(all.find("<torrent_hash>" + hash + "</torrent_hash>"), std::string::npos);
        EXPECT_NE(all.find("<user_agent>"), std::string::npos);
        EXPECT_NE(all.find("<stats "), std::string::npos);
        EXPECT_EQ(all.find("(undecodable block)"), std::string::npos);
        // Ends the session while the report, the bucket and the seeder still exist.
        downloader.reset();
    }
}

}  // namespace
}  // namespace Shared::BitTorrent
