// The statistics report and its signed upload: the report text byte for byte under a fixed clock,
// the encryption under a test key pair made once for the program, the request checked with
// another library's HMAC and digest, the tick schedule, and the removal's final upload against a
// scripted bucket server that refuses, hangs or answers.
#include "Agent/BitTorrent/StatsLogger.h"

#include <crypto++/filters.h>
#include <crypto++/oaep.h>
#include <crypto++/osrng.h>
#include <crypto++/rsa.h>
#include <crypto++/sha.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "Packages/URL/testdata/TestHttpServer.h"
#include "System/Time/Clock.h"

namespace Shared::BitTorrent {
namespace {

using Vexmoor::URL::TestSupport::CapturedRequest;
using Vexmoor::URL::TestSupport::Reply;
using Vexmoor::URL::TestSupport::TestHttpServer;

// Forty lower-case hexadecimal characters, the form the report header and the object key carry;
// the key-length check further down counts on these 40.
constexpr const char* kHash = "0123456789abcdef0123456789abcdef01234567";
constexpr const char* kFingerprint = "2d56583030312d000102030405060708090a0b0c";
// The text of second 1262304000, the number ObjectPath uses; the two must be changed together.
constexpr const char* kTime = "20100101T000000";  // the fake clock's wall time

// One key pair for the whole program: making a 3072-bit key takes a while.
struct TestKeys {
    // The logger under test gets only publicDer through its options; the private half stays here
    // for Decrypt.
    CryptoPP::RSA::PrivateKey privateKey;
    std::string publicDer;
};
const TestKeys& Keys() {
    // A function-local static is initialised once, on the first call, even with several threads,
    // so the key given to a logger and the one Decrypt uses belong to the same pair.
    static const TestKeys keys = [] {
        TestKeys made;
        CryptoPP::AutoSeededRandomPool random;
        made.privateKey.GenerateRandomWithKeySize(random, 3072);
        CryptoPP::RSA::PublicKey publicKey(made.privateKey);
        CryptoPP::StringSink sink(made.publicDer);
        // Save writes the DER encoding into publicDer through the sink, which holds a reference to
        // that string; this is the form ReportEncryptor::Load takes.
        publicKey.Save(sink);
        return made;
    }();
    return keys;
}

// Undoes the report encryption block by block and joins the plain texts in order. A tail shorter
// than one block is skipped by the loop condition, so a caller who cares about the exact size has
// to check it separately. A block that does not decode yields a marker text, which makes the
// caller's comparison fail visibly.
std::string Decrypt(const std::string& body) {
    CryptoPP::RSAES_OAEP_SHA_Decryptor decryptor(Keys().privateKey);
    CryptoPP::AutoSeededRandomPool random;
    std::string out;
    for (std::size_t at = 0; at + ReportEncryptor::kBlock <= body.size(); at += ReportEncryptor::kBlock) {
        // The buffer has room for the largest plain text of a block and is cut to the real length
        // below: a report of 343 bytes comes back as 342 bytes and then 1.
        std::string plain(decryptor.MaxPlaintextLength(ReportEncryptor::kBlock), '\0');
        const CryptoPP::DecodingResult result =
            decryptor.Decrypt(random, reinterpret_cast<const CryptoPP::byte*>(body.data() + at),
                              ReportEncryptor::kBlock, reinterpret_cast<CryptoPP::byte*>(plain.data()));
        if (!result.isValidCoding) return "(undecodable block)";
        out += plain.substr(0, result.messageLength);
    }
    return out;
}

// Taking the array by reference lets the compiler insist on exactly 16 bytes, the size of an MD5
// digest.
void OpenSslMd5(const std::string& bytes, unsigned char (&digest)[16]) {
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
}

std::string OpenSslBase64(const unsigned char* data, int length) {
    // EVP_EncodeBlock also writes a terminating zero, hence the extra byte. For 16 input bytes the
    // buffer is 4 * 6 + 1 = 25 long, 24 are reported as written, and the resize drops the rest.
    std::string out(4 * ((length + 2) / 3) + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, length);
    out.resize(std::size_t(written));
    return out;
}

// A clock standing still: waits sleep a little in real time without moving it.
class StillClock : public Vexmoor::Time::FakeClock {
public:
    // Each wait is capped at 1 ms of real time, so code that waits in a loop gets round quickly.
    // Time stamps taken before and after a wait stay equal, which the byte-for-byte comparison and
    // the object path known in advance depend on.
    void Sleep(uint64_t nanoseconds) override {
        std::this_thread::sleep_for(std::chrono::nanoseconds(std::min<uint64_t>(nanoseconds, 1'000'000)));
    }
};

class FixedSource : public StatsSource {
public:
    // Returns a copy made under the lock, so a reading is never seen half replaced by Set.
    SessionReading Read() override {
        std::lock_guard<std::mutex> lock(lock_);
        return reading;
    }
    void Set(const SessionReading& value) {
        std::lock_guard<std::mutex> lock(lock_);
        reading = value;
    }
    // The figures are picked so that the rates come out whole: the first snapshot measures from
    // zero, so 1000 bytes down and 200 up over 5,000,000 microseconds give 200 and 40 a second.
    SessionReading reading = [] {
        SessionReading r;
        r.externalAddress = "203.0.113.7";
        r.fingerprint = kFingerprint;
        r.sessionSettings = {{"enable_outgoing_tcp", "1"}, {"user_agent", "Vexmoor/1.2"}};
        r.clockMicroseconds = 5000000;
        r.downloadTotal = 1000;
        r.uploadTotal = 200;
        r.directSeedBytes = 300;
        r.peers = 2;
        r.failedBytes = 16;
        // Filled by position in the order of WebSeedRow: address, download rate, downloaded,
        // request interval, download limit, peer value. Reordering that struct would silently
        // change this row.
        r.webSeeds = {{"127.0.0.9", 50, 700, 120, 4096, 7}};
        return r;
    }();

private:
    std::mutex lock_;
};

class StatsLoggerTest : public ::testing::Test {
protected:
    // Options for a logger that can run, pointed at the fixture's server. With ticks of 100 ms the
    // defaults mean a snapshot every 2 s and a submission every 36 s, though the tests call Tick
    // themselves and wait for no real interval.
    StatsLoggerOptions Options(int32_t stats = 20, int32_t submission = 360) {
        StatsLoggerOptions options;
        options.host = "127.0.0.1:" + std::to_string(server_.Port());
        options.bucket = "stats-bucket";
        options.statsInterval = stats;
        options.submissionInterval = submission;
        options.process = "/Applications/Agent.app";
        options.build = "1.2.3.4";
        options.publicKeyDer = Keys().publicDer;
        // The lock is there because an upload may report its end from another thread. The callback
        // captures the fixture, so a logger must not outlive it; the tests keep theirs as locals
        // of the test body.
        options.log = [this](const std::string& text) {
            std::lock_guard<std::mutex> lock(logLock_);
            logged_.push_back(text);
        };
        return options;
    }
    // The object's path for the fixed clock and the source's addresses.
    std::string ObjectPath() const {
        // Every argument has to match what the logger sees: the standing clock's second, the
        // registered hash and internal address, the source's external address and the process from
        // Options. As the clock stands, all submissions of one test share this path.
        return "/" + ReportObjectKey(1262304000, kHash, "203.0.113.7", "10.0.0.2", "/Applications/Agent.app");
    }
    std::vector<std::string> Logged() {
        std::lock_guard<std::mutex> lock(logLock_);
        return logged_;
    }

    // The order of these members matters: scoped_ refers to clock_, and since members are
    // destroyed in reverse, the clock source is given back before the clock goes away.
    StillClock clock_;
    Vexmoor::Time::ScopedClockSource scoped_{clock_};
    TestHttpServer server_;
    FixedSource source_;
    std::mutex logLock_;
    std::vector<std::string> logged_;
};

TEST(StatsText, Base32MatchesTheStandardsVectors) {
    // The inputs run from 0 to 6 bytes and so cover each padding length. Traced for "f": 0x66 is
    // 01100110, split into 01100 (12, M) and 11000 (24, Y), then six signs fill the group of
    // eight.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {{"", ""},
                 {"f", "MY======"},
                 {"fo", "MZXQ===="},
                 {"foo", "MZXW6==="},
                 {"foob", "MZXW6YQ="},
                 {"fooba", "MZXW6YTB"},
                 {"foobar", "MZXW6YTBOI======"}};
    for (const auto& c : cases)
        EXPECT_EQ(Base32(reinterpret_cast<const uint8_t*>(c.in), std::strlen(c.in)), c.out) << c.in;
}

TEST(StatsText, EscapingAndDates) {
    // The input sits on the limits of the escaping rule: 0x7f passes unchanged, while 0x80 is the
    // first high byte to become a number, 128.
    EXPECT_EQ(EscapeReportText("a<b & c>\td\"e'\x7f\x80\xff"),
              "a&lt;b &amp; c&gt;&#9;d&quot;e&apos;\x7f&#128;&#255;");
    EXPECT_EQ(ReportTime(1262304000), "20100101T000000");
    EXPECT_EQ(HttpDate(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
    // The explicit length 3 is needed because the text begins with a zero byte, which would
    // otherwise end it at once. The 24 bits split into 0, 15, 60 and 16, which are A, P, 8 and Q.
    EXPECT_EQ(Base64(std::string("\0\xff\x10", 3)), "AP8Q");
}

TEST(StatsEncryption, ChunksOf342BytesBecomeBlocksOf384) {
    ReportEncryptor encryptor;
    ASSERT_TRUE(encryptor.Load(Keys().publicDer));
    // OAEP with SHA-1 takes 2 * 20 + 2 = 42 bytes of each 384-byte block, leaving 342 for text.
    // One byte more needs a second full block, hence 768.
    for (const std::size_t length : {std::size_t(342), std::size_t(343)}) {
        std::string report(length, 'r');
        // A different last byte shows that the end of the text survives; at length 343 it is the
        // only byte in the second block.
        report[length - 1] = 'z';
        const std::string body = encryptor.Encrypt(report);
        EXPECT_EQ(body.size(), length == 342 ? 384u : 768u) << length;
        EXPECT_EQ(Decrypt(body), report) << length;
    }
    // A failed Load leaves the encryptor unusable, and Encrypt then answers with an empty string
    // rather than with the plain text.
    ReportEncryptor none;
    EXPECT_FALSE(none.Load("not a key"));
    EXPECT_FALSE(none.Usable());
    EXPECT_TRUE(none.Encrypt("text").empty());
}

// The whole report of one torrent, as the bucket receives it, and the request that carries it.
TEST_F(StatsLoggerTest, TheUploadedReportAndItsSignedRequest) {
    // The answer is set before anything is submitted; the path can be computed this early because
    // the clock stands still.
    server_.On(ObjectPath(), Reply::Text(""));
    vexmoor_stats_logger logger(Options(), &source_);
    ASSERT_TRUE(logger.Usable());
    EXPECT_FALSE(logger.IsReporting());
    logger.RegisterTorrent(kHash, "10.0.0.2");
    EXPECT_TRUE(logger.StatisticsAnnounced());
    // Logged after the registration and before the first tick, so the error element stands between
    // the header and the first stats element in the expected text.
    logger.LogError("a<b & c>\td");
    // Level 15 is 1 + 2 + 4 + 8 and lacks the 16 for messages, so this text must be absent from
    // the report.
    logger.LogMessage("not written at level 15");
    logger.Tick();  // the first tick takes the first snapshot
    // Waits for the upload to end, so the request and the counters can be checked directly
    // afterwards.
    logger.SubmitReport("interval");
    ASSERT_EQ(server_.Requests().size(), 1u);
    const CapturedRequest request = server_.LastRequest();

    const std::string t = kTime;
    // The stats row holds download rate, upload rate, downloaded, uploaded, direct-seed bytes,
    // peers and failed bytes. The web-seed row carries its limit of 4096 twice, and the error
    // element has a time stamp but no ms attribute.
    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<report version=\"1\">\r\n"
        "<header timestamp=\"" +
        t +
        "\" ms=\"5000000\">\r\n"
        "<internal_ip>10.0.0.2</internal_ip>\r\n<external_ip>203.0.113.7</external_ip>\r\n"
        "<torrent_hash>" +
        std::string(kHash) +
        "</torrent_hash>\r\n<os_version>OSX</os_version>\r\n"
        "<process>/Applications/Agent.app</process>\r\n<build>1.2.3.4</build>\r\n"
        "<fingerprint>" +
        std::string(kFingerprint) +
        "</fingerprint>\r\n"
        "<session_settings>\r\n<enable_outgoing_tcp>1</enable_outgoing_tcp>\r\n"
        "<user_agent>Vexmoor/1.2</user_agent>\r\n</session_settings>\r\n</header>\r\n"
        "<error timestamp=\"" +
        t +
        "\">a&lt;b &amp; c&gt;&#9;d</error>\r\n"
        "<stats timestamp=\"" +
        t +
        "\" ms=\"5000000\">200,40,1000,200,300,2,16,</stats>\r\n"
        "<cdn_stats address=\"127.0.0.9\" timestamp=\"" +
        t +
        "\" ms=\"5000000\">50,700,120,4096,4096,7,</cdn_stats>\r\n"
        "<footer timestamp=\"" +
        t +
        "\" ms=\"5000000\">\r\n<reason>interval</reason>\r\n"
        "<external_ip>203.0.113.7</external_ip>\r\n</footer>\r\n</report>\r\n";
    // OAEP padding is random, so the encrypted body differs from run to run and only the decrypted
    // text can be compared.
    EXPECT_EQ(Decrypt(request.body), expected);
    EXPECT_EQ(request.body.size() % 384, 0u);

    // The object key: the time, the info hash and Base32 of the MD5 of the three addresses.
    const std::string joined = std::string("203.0.113.7") + "10.0.0.2" + "/Applications/Agent.app";
    unsigned char md5[16];
    OpenSslMd5(joined, md5);
    const std::string key = t + "-" + kHash + "-" + Base32(md5, 16);
    // Time 15, hash 40, two dashes and 32 for the digest: 16 bytes make 26 Base32 characters,
    // padded to a multiple of eight.
    EXPECT_EQ(key.size(), 15 + 1 + 40 + 1 + 32u);
    EXPECT_EQ(request.method, "PUT");
    EXPECT_EQ(request.target, "/" + key);
    // The bucket is named in the host, not in the request path; the signed text below has it in
    // front of the key instead.
    EXPECT_EQ(request.Header("Host"), "stats-bucket.127.0.0.1:" + std::to_string(server_.Port()));
    EXPECT_EQ(request.Header("Date"), "Fri, 01 Jan 2010 00:00:00 GMT");
    EXPECT_EQ(request.Header("Content-Type"), "application/x-binary");
    EXPECT_EQ(request.Header("Content-Length"), std::to_string(request.body.size()));
    unsigned char bodyMd5[16];
    OpenSslMd5(request.body, bodyMd5);
    const std::string contentMd5 = OpenSslBase64(bodyMd5, 16);
    EXPECT_EQ(request.Header("Content-MD5"), contentMd5);
    // The signature covers method, body digest, content type, date and resource, one to a line.
    // The date is taken from the request itself, since the header sent and the date signed have to
    // be the same text.
    const std::string toSign =
        "PUT\n" + contentMd5 + "\napplication/x-binary\n" + request.Header("Date") + "\n/stats-bucket/" + key;
    unsigned char mac[20];
    unsigned int macLength = 0;
    const std::string secret = kDefaultReportSecretKey;
    HMAC(EVP_sha1(), secret.data(), int(secret.size()), reinterpret_cast<const unsigned char*>(toSign.data()),
         toSign.size(), mac, &macLength);
    EXPECT_EQ(request.Header("Authorization"),
              std::string("AWS ") + kDefaultReportAccessKeyId + ":" + OpenSslBase64(mac, int(macLength)));

    EXPECT_EQ(logger.GetUploadCounts().succeeded, 1u);
    EXPECT_EQ(logger.GetUploadCounts().failed, 0u);
    // The next report has begun with a fresh header.
    EXPECT_EQ(logger.ReportText().rfind("<?xml", 0), 0u);
    // A submission starts the next report with a header only; figures already sent must not appear
    // again.
    EXPECT_EQ(logger.ReportText().find("<stats"), std::string::npos);
    for (const std::string& line : Logged()) EXPECT_EQ(line.find(secret), std::string::npos) << line;
}

TEST_F(StatsLoggerTest, SnapshotsAndUploadsFollowTheirIntervals) {
    server_.On(ObjectPath(), Reply::Text(""));
    vexmoor_stats_logger logger(Options(20, 360), &source_);
    // Ticks before any registration count towards the submission interval but upload nothing.
    for (int i = 0; i < 360; ++i) logger.Tick();
    EXPECT_EQ(server_.Requests().size(), 0u);
    logger.RegisterTorrent(kHash, "10.0.0.2");
    std::size_t reports = 0;
    // The second round shows that a report starts empty after a submission; leftovers would raise
    // its count from 18 to 36.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 360; ++i) logger.Tick();
        ++reports;
        // Tick does not wait for the upload it starts, so the test waits for the request to arrive
        // before reading it.
        ASSERT_TRUE(server_.WaitForRequests(reports, 60000));
        const std::string report = Decrypt(server_.Requests().back().body);
        std::size_t snapshots = 0;
        // The opening bracket and the trailing space keep the web-seed elements, whose name also
        // ends in stats, out of the count.
        for (std::size_t at = report.find("<stats "); at != std::string::npos;
             at = report.find("<stats ", at + 1))
            ++snapshots;
        EXPECT_EQ(snapshots, 18u) << round;  // ticks 0, 20, ..., 340 of each 360
        EXPECT_NE(report.find("<reason>interval</reason>"), std::string::npos);
    }
}

TEST_F(StatsLoggerTest, RefusalsAreCountedAndLoggedWithTheServersText) {
    Reply refused;
    refused.raw = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    server_.On(ObjectPath(), refused);
    vexmoor_stats_logger logger(Options(), &source_);
    logger.RegisterTorrent(kHash, "10.0.0.2");
    logger.SubmitReport("shutdown");
    EXPECT_EQ(logger.GetUploadCounts().failed, 1u);
    const auto logged = Logged();
    // Searches all lines, since others may be logged too. The expected text ends with the reason
    // phrase of the status line, not the number 403.
    EXPECT_NE(std::find(logged.begin(), logged.end(), "Statistics logging error: Forbidden"), logged.end());
    EXPECT_NE(Decrypt(server_.LastRequest().body).find("<reason>shutdown</reason>"), std::string::npos);
}

// Every completion is called exactly once, also the one of an upload a later submission overtook.
TEST_F(StatsLoggerTest, EveryCompletionIsCalledOnce) {
    Reply slow = Reply::Text("");
    // The delay keeps the first upload running while the second submission is made.
    slow.delayMs = 200;
    server_.On(ObjectPath(), slow);
    // Declared outside the inner block because the completions refer to them until the logger's
    // destructor has finished, and atomic because they may run on upload threads.
    std::atomic<int> first{0}, second{0};
    {
        vexmoor_stats_logger logger(Options(), &source_);
        logger.RegisterTorrent(kHash, "10.0.0.2");
        EXPECT_TRUE(logger.Submit("interval", [&] { ++first; }));
        EXPECT_TRUE(logger.Submit("shutdown", [&] { ++second; }));
    }  // the logger waits for its uploads
    EXPECT_EQ(first.load(), 1);
    EXPECT_EQ(second.load(), 1);
}

TEST_F(StatsLoggerTest, WithoutAReportNothingIsUploaded) {
    vexmoor_stats_logger logger(Options(), &source_);
    bool called = false;
    EXPECT_FALSE(logger.Submit("shutdown", [&] { called = true; }));
    logger.SubmitReport("shutdown");  // returns at once
    EXPECT_FALSE(called);
    EXPECT_EQ(server_.Requests().size(), 0u);
}

TEST_F(StatsLoggerTest, ReportingStaysOffWithoutIntervalsOrAKey) {
    const struct {
        int32_t stats, submission;
        bool key;
        const char* why;
    } cases[] = {{0, 360, true, "intervals"}, {20, 0, true, "intervals"}, {20, 360, false, "public key"}};
    // Each case takes away one precondition and leaves the others in order, so the logged reason
    // can be tied to it.
    for (const auto& c : cases) {
        StatsLoggerOptions options = Options(c.stats, c.submission);
        if (!c.key) options.publicKeyDer.clear();
        vexmoor_stats_logger logger(options, &source_);
        EXPECT_FALSE(logger.Usable());
        logger.RegisterTorrent(kHash, "10.0.0.2");
        // More than the 360 ticks of a submission interval, so a report that was running would
        // have been uploaded.
        for (int i = 0; i < 400; ++i) logger.Tick();
        EXPECT_FALSE(logger.IsReporting());
        EXPECT_FALSE(logger.StatisticsAnnounced());
        const auto logged = Logged();
        ASSERT_FALSE(logged.empty());
        // The log collects lines over all cases, so only the last one belongs to the logger just
        // made.
        EXPECT_NE(logged.back().find(c.why), std::string::npos) << logged.back();
    }
    EXPECT_EQ(server_.Requests().size(), 0u);
}

// A bucket server that never answers: the removal's upload ends with its 30 s (here on a clock
// running 1000 times faster) and the removal returns.
TEST(StatsLoggerTimeout, AHangingServerEndsWithTheUploadsTimeOut) {
    // Fast for the time-out, with a wall clock that stands, so the object's name stays known.
    struct FastClock : Vexmoor::Time::ScaledClock {
        // At this speed the 30 s time-out passes in about 30 ms of real time.
        FastClock() : ScaledClock(1000) {}
        int64_t ReadUnixNanoseconds() override { return 1'262'304'000'000'000'000; }
    } fast;
    const Vexmoor::Time::ScopedClockSource scoped(fast);
    TestHttpServer server;
    FixedSource source;
    std::vector<std::string> logged;
    std::mutex lock;
    StatsLoggerOptions options;
    options.host = "127.0.0.1:" + std::to_string(server.Port());
    options.bucket = "b";
    options.statsInterval = 20;
    options.submissionInterval = 360;
    options.publicKeyDer = Keys().publicDer;
    options.log = [&](const std::string& text) {
        std::lock_guard<std::mutex> guard(lock);
        logged.push_back(text);
    };
    Reply hang = Reply::Text("");
    // Ten minutes, far beyond the 30 s, so the time-out has to end the upload before any answer
    // does.
    hang.delayMs = 600000;
    // Declared after the log's string list and mutex, so it is destroyed before them; its log
    // callback refers to both.
    vexmoor_stats_logger logger(options, &source);
    logger.RegisterTorrent(kHash, "10.0.0.2");
    // The last argument is empty because these options set no process; the division turns
    // nanoseconds into the seconds the key is built from.
    server.On(
        "/" + ReportObjectKey(fast.ReadUnixNanoseconds() / 1000000000, kHash, "203.0.113.7", "10.0.0.2", ""),
        hang);
    logger.SubmitReport("shutdown");
    EXPECT_EQ(logger.GetUploadCounts().failed, 1u);
    std::lock_guard<std::mutex> guard(lock);
    ASSERT_FALSE(logged.empty());
    EXPECT_EQ(logged.back(), "Statistics logging error: no answer within 30 s");
    server.Stop();
}

}  // namespace
}  // namespace Shared::BitTorrent
