/*
 * Feeds manifest texts from memory through parsing, linking, writing and loading, and checks the
 * record, the error chain and the files that result. Parse fills a ManifestInfo, and
 * ResolveManifest then replaces names by the paths and transports they stand for. The load tests
 * put a fake downloader behind the library, so bodies, failure codes and cancellations are chosen
 * by the test, and a fake clock takes the place of real waits between attempts. The downloader,
 * the clock source and the manifest from GetManifest are shared by the process, so they must be
 * set before a load and put back after it.
 */
#include "Packages/Streaming/Manifest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Packages/Streaming/ManifestLoad.h"
#include "Packages/Streaming/ManifestQueries.h"
#include "Packages/Streaming/PathId.h"
#include "System/File/File.h"
#include "System/File/FileTestSupport.h"
#include "System/Hash/MD5.h"
#include "System/Time/Clock.h"
#include "System/Time/Time.h"

namespace Vexmoor::Streaming {
namespace {

using File::Testing::ReadText;
using File::Testing::TempDir;
using File::Testing::WriteText;

// Takes the text by value because the reader is given a non-const buffer; the caller's string
// stays as it was.
bool Parse(ManifestInfo* manifest, std::string text) {
    return ManifestInfo::ReadDirectFileFromBuffer(manifest, text.data(), text.size());
}

// Copies the messages, so the result stays valid when the chain is cleared or grows later. An
// empty chain gives an empty list.
std::vector<std::string> ChainTexts() {
    std::vector<std::string> texts;
    for (File::ErrorInfo* node = File::GetErrorChain(); node; node = node->next)
        texts.emplace_back(node->message);
    return texts;
}

// Looks inside single messages, so a match cannot run from one message into the next.
bool ChainHas(const std::string& text) {
    for (const std::string& t : ChainTexts()) {
        if (t.find(text) != std::string::npos) return true;
    }
    return false;
}

// The digits are lowercase; a test that compares with the upper-case digest text has to convert
// them itself.
std::string HexDigest(const std::string& data) {
    std::uint8_t digest[16];
    MD5Digest(data.data(), data.size(), digest);
    char hex[33];
    for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    return hex;
}

// Answers null unless there is exactly one file, so a missing and a surplus item both fail the
// caller's check. The pointer is borrowed from the manifest and lives no longer than its item.
const Manifests::FileItem* OnlyFile(const ManifestInfo& manifest) {
    return manifest.files.size() == 1 ? manifest.files.begin()->second.get() : nullptr;
}

TEST(ManifestParse, ItemsAndAttributes) {
    ManifestInfo manifest;
    // Has to be set before parsing, since the local path and key checked below are built from it
    // before ResolveManifest runs.
    manifest.baseDirectory = "/games/base";
    // The text mixes CRLF and LF, padding around names and values, and upper and lower case in
    // tags. The blank line inside the file item does not end it: the attributes after it still
    // belong to the file.
    ASSERT_TRUE(Parse(&manifest,
                      "version=2\r\n"
                      "  FiLe =  Data/a.pkv \r\n"
                      "\tname=a.pkv\r\n"
                      "\r\n"
                      "\tSIZE=1234567890123\r\n"
                      "\tfileversion=-3\r\n"
                      "\tpath=sp\r\n"
                      "\ttransportitem=tr\r\n"
                      "\tpriority=4\r\n"
                      "\ttag=enUS\r\n"
                      "\ttag=hd\r\n"
                      "server=s1\n\tlocation=http://a.example/x/\n\ttimeslotid=night\n\tmaxretry=9\n"
                      "timeslot=night\n\tstarttime=1:30\n\tendtime=5:00\n\tusage=40\n"
                      "parameter=p\n\tvalue=v\n"
                      "transport=tr\n\tmd5size=65536\n\tsplitsize=1048576\n"
                      "serverpath=sp\n\tpath=builds/7"));
    EXPECT_EQ(2, manifest.version);
    const Manifests::FileItem* file = OnlyFile(manifest);
    ASSERT_NE(nullptr, file);
    EXPECT_EQ("Data/a.pkv", file->name);
    EXPECT_EQ("/games/base/Data/a.pkv", file->localPath);
    // The key is the id of the full local path, not of the name in the manifest, so lookups have
    // to start from the full path too.
    EXPECT_EQ(GetPathId("/games/base/Data/a.pkv"), file->key);
    // The value needs more than 32 bits, so it would come back changed if any step narrowed it.
    EXPECT_EQ(1234567890123, file->size);
    EXPECT_EQ(-3, file->fileVersion);
    EXPECT_EQ(4, file->priority);
    EXPECT_EQ((std::vector<std::string>{"enUS", "hd"}), file->tags);
    ASSERT_EQ(1u, manifest.servers.size());
    EXPECT_EQ(9, manifest.servers.at("s1")->maxRetry);
    EXPECT_EQ(40, manifest.timeslots.at("night")->usage);
    EXPECT_EQ(Time::ParseTimeOfDay("1:30"), manifest.timeslots.at("night")->startTime);
    EXPECT_EQ("v", manifest.GetParameter("p"));
    EXPECT_EQ(65536, manifest.transports.at("tr")->md5Size);
    ASSERT_EQ(1u, manifest.digests.size());

    // The file names a transport and a server path that appear only later in the text, so the
    // links are made in this separate step. It changes items in place, which is why the pointer
    // taken above still serves.
    ASSERT_TRUE(ResolveManifest(&manifest));
    EXPECT_EQ("builds/7", file->path);
    EXPECT_EQ(manifest.transports.at("tr").get(), file->transport);
    EXPECT_EQ(3u, manifest.servers.at("s1")->schedule.size());  // 0:00 100, 1:30 40, 5:00 100
    EXPECT_EQ(std::vector<std::string>{"http://a.example/x/"}, manifest.serverList);
}

TEST(ManifestParse, LinesWithoutEqualsSignFail) {
    ManifestInfo manifest;
    // One malformed line fails the whole parse, even though the item before it was well formed.
    EXPECT_FALSE(Parse(&manifest, "file=a\n\tsize=1\ngarbage\n"));
    EXPECT_TRUE(ChainHas("ManifestInfo::ReadDirectFileFromBuffer - GetItemTag failed"));
}

TEST(ManifestParse, UnknownTagEndsTheItem) {
    ManifestInfo manifest;
    // A location belongs to a server, not to a file. The unknown tag closes the file item but does
    // not fail the parse; reading picks up again at the next line that starts an item.
    ASSERT_TRUE(Parse(&manifest, "file=a\n\tlocation=x\n\tsize=5\nserver=s\n\tlocation=http://h/\n"));
    EXPECT_TRUE(ChainHas("ManifestInfo::ReadDirectFileFromBuffer - Tag Parsing failed"));
    const Manifests::FileItem* file = OnlyFile(manifest);
    ASSERT_NE(nullptr, file);
    EXPECT_EQ(0, file->size);  // the size line had no item
    EXPECT_EQ("http://h/", manifest.servers.at("s")->location);
}

TEST(ManifestParse, VersionOneIsRefusedWithoutRecord) {
    ManifestInfo manifest;
    // Clears messages left by earlier tests in the same process, so that an empty chain below
    // shows that the refusal itself recorded nothing.
    File::SetErrorChain(nullptr);
    EXPECT_FALSE(Parse(&manifest, "version=1\nfile=a\n"));
    EXPECT_TRUE(ChainTexts().empty());
    ManifestInfo other;
    EXPECT_TRUE(Parse(&other, "version=3\n"));
    EXPECT_EQ(3, other.version);
}

TEST(ManifestParse, MissingTransportResolvesOnlyBeforeVersionTwo) {
    for (const char* version : {"", "version=0\n", "version=2\n"}) {
        // A new record for each text, so that neither the version nor the item carries over from
        // the pass before.
        ManifestInfo manifest;
        ASSERT_TRUE(Parse(&manifest, std::string(version) + "file=a\n\tsize=5\n\ttransportitem=none\n"));
        // True for the text without a version line and for version=0, false for version=2, where a
        // transport name that matches nothing is an error.
        const bool resolves = std::strcmp(version, "version=2\n") != 0;
        EXPECT_EQ(resolves, ResolveManifest(&manifest)) << version;
    }
}

TEST(ManifestWrite, RoundTripKeepsWhatIsWrittenAndDropsTheRest) {
    TempDir dir;
    const std::string out = dir / "out.mfil";
    ManifestInfo manifest;
    // The written form leaves out the timeslot and parameter items, the server's timeslotid,
    // maxretry and candeactivate, and the file's priority and validserver.
    ASSERT_TRUE(Parse(&manifest,
                      "version=2\n"
                      "server=s1\n\tlocation=http://h/a/\n\ttimeslotid=t\n\tmaxretry=3\n\tcandeactivate=1\n"
                      "timeslot=t\n\tstarttime=1:00\n"
                      "parameter=p\n\tvalue=1\n"
                      "transport=tr\n\tmd5size=16\n\tsplitsize=32\n"
                      "serverpath=sp\n\tpath=p/q\n"
                      "file=b\n\tname=b\n\tsize=10\n\tfileversion=2\n\tflags=1\n\tpath=sp\n\tpriority=-1\n"
                      "\tvalidserver=s1\n\ttag=x\n\ttag=y\n"
                      "file=zero\n\tsize=0\n"));
    // Both files are in the record, so it is the writer that drops the one of size zero.
    ASSERT_EQ(2u, manifest.files.size());
    ASSERT_TRUE(WriteDirectFile(&manifest, out.c_str()));
    // Items come out grouped by kind, not in the order they were read: the transport now stands
    // before the server. The path is still the name sp because the record was not resolved before
    // writing.
    EXPECT_EQ(
        "version=2\r\n"
        "transport=tr\r\n\tmd5size=16\r\n\tsplitsize=32\r\n"
        "server=s1\r\n\tlocation=http://h/a/\r\n"
        "serverpath=sp\r\n\tpath=p/q\r\n"
        "file=b\r\n\tname=b\r\n\tsize=10\r\n\tfileversion=2\r\n\tflags=1\r\n\tpath=sp\r\n\ttag=x\r\n\ttag="
        "y\r\n",
        ReadText(out));
}

// ---- loading ----------------------------------------------------------------

// Serves bodies by path; counts attempts.
class FakeDownloader : public ManifestDownloader {
public:
    // Answers true even when there is no body; success or failure is told by download->result
    // alone, as the caller has to expect.
    bool Download(const std::vector<std::string>& servers, const std::string& path,
                  ManifestDownload* download) override {
        ++attempts;
        // Runs after the count and before the result is set, so a hook sees attempts numbered from
        // 1 and can act while the attempt is under way.
        if (onAttempt) onAttempt(attempts);
        // Noted on each attempt, because the caller changes the time-out between attempts.
        timeouts.push_back(download->timeoutMs);
        lastServers = servers;
        auto it = bodies.find(path);
        if (it == bodies.end()) {
            download->result = failure;
            return true;
        }
        // Zero means success and replaces the code left by an earlier failed attempt.
        download->result = 0;
        download->body = it->second;
        return true;
    }
    // Keyed by the path alone; the server list is noted but plays no part in the choice.
    std::map<std::string, std::string> bodies;
    // The code given for a path without a body. Tests that need a time-out set it to 2.
    std::int32_t failure = 3;
    int attempts = 0;
    std::vector<std::uint32_t> timeouts;
    std::vector<std::string> lastServers;
    std::function<void(int)> onAttempt;
};

class ManifestLoadTest : public ::testing::Test {
protected:
    void SetUp() override { SetManifestDownloader(&downloader_); }
    void TearDown() override {
        // The library was given the address of a fixture member, so it has to be taken back before
        // the fixture is destroyed.
        SetManifestDownloader(nullptr);
        // Keeps the servers, the cancelled flag and the cache flag of one test from reaching the
        // next.
        DestroyManifest();
    }
    FakeDownloader downloader_;
    TempDir dir_;
};

TEST_F(ManifestLoadTest, IndirectManifestIsCheckedByTheDigestInItsName) {
    const std::string inner = "file=data.pkv\n\tsize=100\n";
    const std::string good = "game-" + HexDigest(inner) + ".mfil";
    const std::string bad = "game-" + HexDigest("other") + ".mfil";
    downloader_.bodies[good] = inner;
    // The same body under a name that carries the digest of another text, so that only the check
    // against the name can tell the two apart.
    downloader_.bodies[bad] = inner;
    ManifestInfo* manifest = GetManifest();
    manifest->baseDirectory = dir_.path();
    ASSERT_TRUE(Parse(manifest, "server=s\n\tlocation=http://127.0.0.1/m/\nmanifest_partial=" + good + "\n"));
    EXPECT_EQ(std::vector<std::string>{"http://127.0.0.1/m/"}, downloader_.lastServers);
    ASSERT_NE(nullptr, manifest->FindFileItem(GetPathId((dir_ / "data.pkv").c_str())));
    // One digest for the outer text and one for the manifest it pulled in.
    EXPECT_EQ(2u, manifest->digests.size());

    // A mismatch is retried like a failed download, so the waits must not pass in real time.
    Time::FakeClock clock;
    Time::ScopedClockSource scoped(clock);
    EXPECT_FALSE(FileManifest::ReadIndirectFile(manifest, manifest->serverList, bad.c_str()));
    EXPECT_TRUE(ChainHas("ReadIndirectFile - MD5 validation failed for " + bad));
}

TEST_F(ManifestLoadTest, TenFailedAttemptsWaitTheGrowingDelays) {
    Time::FakeClock clock;
    Time::ScopedClockSource scoped(clock);
    downloader_.failure = 2;  // timed out: the time-out doubles each time
    ManifestInfo* manifest = GetManifest();
    const std::uint64_t before = Time::GetNanoseconds();
    EXPECT_FALSE(FileManifest::ReadIndirectFile(manifest, {"http://127.0.0.1/"}, "x.mfil"));
    // The waits start at 100 ms and double: 100 + 200 + ... + 51200 = 100 * 1023 = 102300 ms. That
    // is ten waits, so one follows the last attempt too.
    EXPECT_EQ(102300u, (Time::GetNanoseconds() - before) / 1000000);
    EXPECT_EQ(10, downloader_.attempts);
    // Doubled after every time-out, up to the cap the version post has too.
    EXPECT_EQ((std::vector<std::uint32_t>{60000, 120000, 240000, 240000, 240000, 240000, 240000, 240000,
                                          240000, 240000}),
              downloader_.timeouts);
    EXPECT_TRUE(ChainHas("FileManifest::ReadIndirectFile - DownloadURL failed - x.mfil"));
    EXPECT_TRUE(ChainHas("ReadIndirectFile - HTTP Download failed for x.mfil. Error Code: 2"));
}

TEST_F(ManifestLoadTest, CancelledDownloadFailsAtOnce) {
    ManifestInfo* manifest = GetManifest();
    // The flag is set before the read starts, so the downloader must not be called even once.
    manifest->download.cancelled = true;
    EXPECT_FALSE(FileManifest::ReadIndirectFile(manifest, {"http://127.0.0.1/"}, "x.mfil"));
    EXPECT_EQ(0, downloader_.attempts);
}

// A fake clock that stops the process manifest's download in the first wait after it is armed.
class CancellingClock : public Time::FakeClock {
public:
    void Sleep(std::uint64_t nanoseconds) override {
        // The exchange makes the cancel happen only once. It comes before the base call, so the
        // wait begins with the stop already requested.
        if (armed.exchange(false)) CancelManifestDownload();
        FakeClock::Sleep(nanoseconds);
    }
    std::atomic<bool> armed{false};
};

TEST_F(ManifestLoadTest, AStopEndsTheWaitBetweenAttempts) {
    CancellingClock clock;
    Time::ScopedClockSource scoped(clock);
    downloader_.failure = 2;
    downloader_.onAttempt = [&](int attempt) {
        // Arming during the third attempt lets the waits after the first two pass in full and puts
        // the stop into the third.
        if (attempt == 3) clock.armed = true;
    };
    const std::uint64_t before = Time::GetNanoseconds();
    EXPECT_FALSE(FileManifest::ReadIndirectFile(GetManifest(), {"http://127.0.0.1/"}, "x.mfil"));
    EXPECT_EQ(3, downloader_.attempts);
    // The first two waits take 300 ms; the third would bring the sum to 700 ms, so a smaller
    // figure shows that it was cut short.
    EXPECT_LT((Time::GetNanoseconds() - before) / 1000000, 100u + 200u + 400u);
    EXPECT_TRUE(ChainHas("FileManifest::ReadIndirectFile - DownloadURL canceled"));
    // Once stopped, a later read does not start.
    EXPECT_FALSE(FileManifest::ReadIndirectFile(GetManifest(), {"http://127.0.0.1/"}, "x.mfil"));
    EXPECT_EQ(3, downloader_.attempts);
}

// The data pointer is the caller's vector. Answering false asks the walk to stop, which happens
// once the vector holds three paths.
bool Collect(const FileTransfer& file, void* data) {
    auto* seen = static_cast<std::vector<std::string>*>(data);
    seen->push_back(file.serverPath);
    return seen->size() < 3;
}

// One record goes through all the steps, and later steps rely on the state that earlier ones
// leave, such as which files are disabled, so their order matters.
TEST_F(ManifestLoadTest, QueriesOfTheProcessManifest) {
    ManifestInfo* manifest = GetManifest();
    manifest->baseDirectory = dir_.path();
    // The servers are listed as b, a, c so that output in name order differs from the order read.
    // The folder entry has no size and must not become a transfer.
    const std::string text =
        "version=2\n"
        "transport=t1\n\tmd5size=16\n\tsplitsize=32\ntransport=t2\n\tmd5size=64\n\tsplitsize=128\n"
        "server=b\n\tlocation=http://b/\nserver=a\n\tlocation=http://a/\nserver=c\n\tlocation=http://c/\n"
        "serverpath=sp\n\tpath=data/\n"
        "file=one.pkv\n\tname=one.pkv\n\tsize=10\n\tflags=3\n\tpath=sp\n\ttransportitem=t1\n"
        "file=two.pkv\n\tname=two.pkv\n\tsize=20\n\tpath=sp\n"
        "file=three.pkv\n\tname=three.pkv\n\tsize=30\n\tpath=sp\n"
        "file=folder\n\tsize=0\n";
    ASSERT_TRUE(Parse(manifest, text));
    ASSERT_TRUE(ResolveManifest(manifest));
    const std::string one = dir_ / "one.pkv", two = dir_ / "two.pkv", three = dir_ / "three.pkv";

    // Enabled and disabled items.
    const std::uint32_t twoId = GetPathId(two.c_str());
    EXPECT_TRUE(manifest->SetFileItemEnabled(twoId, false));
    // The answer tells whether the item exists, not whether its state changed.
    EXPECT_FALSE(manifest->SetFileItemEnabled(GetPathId((dir_ / "none").c_str()), false));
    EXPECT_EQ(nullptr, manifest->FindEnabledFileItem(twoId));
    EXPECT_NE(nullptr, manifest->FindDisabledFileItem(twoId));
    EXPECT_EQ(nullptr, manifest->FindDisabledFileItem(GetPathId(one.c_str())));

    // Transfers: enabled files with a size, their server-relative paths kept in the item.
    std::vector<FileTransfer> transfers = ListFileTransfers();
    // Of the four file items, two.pkv is disabled and folder has size zero, which leaves one.pkv
    // and three.pkv.
    ASSERT_EQ(2u, transfers.size());
    std::map<std::string, FileTransfer> byPath;
    // Indexed by local path so that the checks do not depend on the order of the list. The paths
    // in it are canonical, so the lookups are made canonical as well.
    for (const FileTransfer& t : transfers) byPath[t.localPath] = t;
    ASSERT_EQ(1u, byPath.count(CanonicalPath(one.c_str())));
    // The resolved server path data/ is put in front of the file's name.
    EXPECT_EQ("data/one.pkv", byPath[CanonicalPath(one.c_str())].serverPath);
    EXPECT_EQ(3, byPath[CanonicalPath(one.c_str())].flags);
    EXPECT_EQ(10u, byPath[CanonicalPath(one.c_str())].size);
    EXPECT_EQ("data/one.pkv", manifest->FindFileItem(GetPathId(one.c_str()))->transferPath);
    EXPECT_EQ(1u, byPath.count(CanonicalPath(three.c_str())));
    std::vector<std::string> seen;
    // Two files mean two calls, and Collect answers true to both, so the walk runs to its end.
    EXPECT_TRUE(EnumerateStreamedFiles(Collect, &seen));
    EXPECT_EQ(2u, seen.size());
    EXPECT_TRUE(manifest->SetFileItemEnabled(twoId, true));
    // Collect decides by the size of the vector, so entries left from the first walk would stop
    // this one too early.
    seen.clear();
    EXPECT_FALSE(EnumerateStreamedFiles(Collect, &seen));  // the third call answers false
    EXPECT_EQ(3u, seen.size());

    // Server path and transport of a listed file, enabled or not; the transport follows its name.
    EXPECT_TRUE(manifest->SetFileItemEnabled(twoId, false));
    EXPECT_TRUE(SetFileServerPath(manifest, two.c_str(), "other/"));
    EXPECT_TRUE(SetFileTransportName(manifest, two.c_str(), "t2"));
    const Manifests::FileItem* item = manifest->FindFileItem(twoId);
    EXPECT_EQ("other/", item->path);
    ASSERT_NE(nullptr, item->transport);
    EXPECT_EQ(64, item->transport->md5Size);
    // Success means that the file was found. A transport name that matches nothing is accepted and
    // clears the link.
    EXPECT_TRUE(SetFileTransportName(manifest, two.c_str(), "missing"));
    EXPECT_EQ(nullptr, item->transport);
    EXPECT_FALSE(SetFileServerPath(manifest, (dir_ / "none").c_str(), "x"));
    EXPECT_FALSE(SetFileTransportName(manifest, (dir_ / "none").c_str(), "t1"));

    // Digests of every text read, upper case, joined by ";".
    ASSERT_TRUE(Parse(manifest, "file=four.pkv\n\tsize=1\n"));
    std::string expected = HexDigest(text) + ";" + HexDigest("file=four.pkv\n\tsize=1\n");
    // The cast is needed because toupper is undefined for negative values other than EOF, and a
    // plain char may be signed.
    for (char& c : expected) c = char(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(expected, GetManifestDigestText());
    EXPECT_FALSE(IsManifestFromCache());
    manifest->fromCache = true;
    EXPECT_TRUE(IsManifestFromCache());

    // Servers used at least once, in name order, with their active flag.
    EXPECT_EQ("", manifest->DescribeServerUse());
    manifest->servers["b"]->useCount = 2;
    manifest->servers["a"]->useCount = 1;
    manifest->servers["a"]->active = false;
    // Each entry is a comma, the name, the use count and the active flag, so the text starts with
    // a comma. Server c was not used and does not appear.
    EXPECT_EQ(",a,1,0,b,2,1", manifest->DescribeServerUse());

    // Leftovers of an earlier download, each different from its reset value, so that a field the
    // reset forgets would show.
    manifest->download.body = "partial";
    manifest->download.bytesReceived = 7;
    manifest->download.result = 2;
    manifest->download.timeoutMs = 240000;
    ResetManifestCallback();
    EXPECT_EQ("", manifest->download.body);
    EXPECT_EQ(0, manifest->download.bytesReceived);
    EXPECT_EQ(0, manifest->download.result);
    EXPECT_EQ(60000u, manifest->download.timeoutMs);
}

// A nested document that replaces the item read before its line: the attribute lines after the
// nested line belong to no item, and the replaced item is not touched.
TEST_F(ManifestLoadTest, NestedDocumentEndsTheItemBeforeIt) {
    // The same text also opens the outer document, so reading the nested one brings in a second
    // item named s that takes the place of the first.
    const std::string nested = "server=s\n\tlocation=http://127.0.0.1/m/\n";
    downloader_.bodies["n.mfil"] = nested;
    for (const std::string line : {"manifest_partial=n.mfil", "manifest=http://127.0.0.1/m/n.mfil"}) {
        SCOPED_TRACE(line);
        // Without this, the message from the first pass would satisfy the check in the second.
        File::SetErrorChain(nullptr);
        ManifestInfo manifest;
        ASSERT_TRUE(Parse(&manifest, nested + line + "\n\tmaxretry=9\n"));
        ASSERT_EQ(1u, manifest.servers.size());
        // The value a server has when no maxretry line was applied to it; 9 would mean that the
        // stray line had reached the new item.
        EXPECT_EQ(5, manifest.servers.begin()->second->maxRetry);
        EXPECT_TRUE(ChainHas("ManifestInfo::ReadDirectFileFromBuffer - Tag Parsing failed"));
    }
}

TEST_F(ManifestLoadTest, PartialLineWithoutServersAndNoUrlFails) {
    ManifestInfo* manifest = GetManifest();
    // A bare name can only be fetched from a server that is already listed, and this text has
    // none.
    EXPECT_FALSE(Parse(manifest, "manifest_partial=plain.mfil\n"));
    EXPECT_TRUE(ChainHas("ManifestInfo::ReadDirectFileFromBuffer - manifest_partial tag failed"));
}

TEST_F(ManifestLoadTest, DownloadedNamesStayInsideTheBaseFolder) {
    struct Case {
        const char* what;
        std::string body;
        bool ok;
    } cases[] = {
        {"plain name", "file=sub/ok.pkv\n\tsize=1\n", true},
        {"parent folder", "file=../escape.pkv\n\tsize=1\n", false},
        {"parent inside", "file=sub/../../escape.pkv\n\tsize=1\n", false},
        {"absolute", "file=/etc/passwd\n\tsize=1\n", false},
        {"nested file outside", "manifest=../other.mfil\n", false},
        {"nested file url", "manifest=file:///etc/other.mfil\n", false},
    };
    for (const Case& c : cases) {
        // The name carries the right digest, so a refusal comes from the names inside the body and
        // not from the digest check.
        const std::string name = std::string("m-") + HexDigest(c.body) + ".mfil";
        downloader_.bodies[name] = c.body;
        ManifestInfo manifest;
        manifest.baseDirectory = dir_.path();
        EXPECT_EQ(c.ok, FileManifest::ReadIndirectFile(&manifest, {"http://127.0.0.1/"}, name.c_str()))
            << c.what;
    }
    // A local manifest (not downloaded) may name any file.
    ManifestInfo local;
    EXPECT_TRUE(Parse(&local, "file=/abs/path.pkv\n\tsize=1\n"));
}

TEST_F(ManifestLoadTest, NestingIsBoundedAndMayNotLoop) {
    const std::string a = dir_ / "a.mfil";
    const std::string b = dir_ / "b.mfil";
    // The two files name each other, so reading a leads to b and back to a, which has to be
    // refused while a is still being read.
    WriteText(a, "file=x\n\tsize=1\nmanifest=" + b + "\n");
    WriteText(b, "manifest=" + a + "\n");
    ManifestInfo manifest;
    EXPECT_FALSE(Manifests::ReadFile(&manifest, a.c_str()));
    EXPECT_TRUE(ChainHas("Manifests::ReadFile - manifest includes itself"));

    // Chains of distinct files: a short one reads, one deeper than the bound does not.
    auto chain = [&](const std::string& prefix, int depth) {
        // Files 0 to depth - 1 each name the next one and the last names none, so a depth of 8
        // makes nine files.
        for (int i = 0; i < depth; ++i) {
            WriteText(dir_ / (prefix + std::to_string(i)),
                      "manifest=" + (dir_ / (prefix + std::to_string(i + 1))) + "\n");
        }
        WriteText(dir_ / (prefix + std::to_string(depth)), "version=2\n");
        ManifestInfo manifest;
        return Manifests::ReadFile(&manifest, (dir_ / (prefix + "0")).c_str());
    };
    EXPECT_TRUE(chain("short", 8));
    // The bound lies somewhere between the two depths; the test does not fix its exact value.
    EXPECT_FALSE(chain("deep", 40));
}

TEST_F(ManifestLoadTest, ServerLocationsMustBeHttp) {
    for (const char* location : {"http://h/", "https://h/", "file:///etc/", "ftp://h/"}) {
        ManifestInfo manifest;
        manifest.baseDirectory = dir_.path();
        // Parsing accepts a location of any kind; it is ResolveManifest that refuses the wrong
        // ones.
        ASSERT_TRUE(Parse(&manifest, std::string("server=s\n\tlocation=") + location + "\n"));
        // Comparing four characters takes in both http and https.
        const bool http = std::strncmp(location, "http", 4) == 0;
        EXPECT_EQ(http, ResolveManifest(&manifest)) << location;
    }
    ManifestInfo inside;
    inside.baseDirectory = dir_.path();
    // A file location does resolve when it lies under the base directory.
    ASSERT_TRUE(Parse(&inside, "server=s\n\tlocation=file://" + (dir_ / "mirror/") + "\n"));
    EXPECT_TRUE(ResolveManifest(&inside));
}

TEST_F(ManifestLoadTest, CachedCopyIsWrittenAndUsedWhenTheServerIsUnreadable) {
    Time::FakeClock clock;
    Time::ScopedClockSource scoped(clock);
    const std::string inner = "version=2\nfile=game.pkv\n\tsize=77\n\tfileversion=4\n";
    const std::string url = "http://127.0.0.1/m/game-" + HexDigest(inner) + ".mfil";
    // The fake is keyed by the last part of the URL, which is what reaches it as the path.
    downloader_.bodies["game-" + HexDigest(inner) + ".mfil"] = inner;
    const std::string cached = dir_ / "cached.mfil";
    ASSERT_TRUE(LoadStreamingManifest(url.c_str(), dir_.path().c_str(), cached.c_str()));
    EXPECT_FALSE(GetManifest()->fromCache);
    EXPECT_NE(std::string::npos, ReadText(cached).find("file=game.pkv\r\n"));
    // The next load has to start from a new record, or the items and the cache flag could be those
    // of this one.
    DestroyManifest();

    // From here on each attempt fails with the fake's default code, which leaves the cached copy
    // as the only source.
    downloader_.bodies.clear();
    ASSERT_TRUE(LoadStreamingManifest(url.c_str(), dir_.path().c_str(), cached.c_str()));
    ManifestInfo* manifest = GetManifest();
    EXPECT_TRUE(manifest->fromCache);
    const Manifests::FileItem* file = manifest->FindFileItem(GetPathId((dir_ / "game.pkv").c_str()));
    ASSERT_NE(nullptr, file);
    EXPECT_EQ(77, file->size);
    EXPECT_EQ(4, file->fileVersion);

    DestroyManifest();
    // The same failing server without a cached path: nothing is left to read, so the load fails.
    EXPECT_FALSE(LoadStreamingManifest(url.c_str(), dir_.path().c_str(), nullptr));
    // Without a URL there is nothing to load, and that counts as success.
    EXPECT_TRUE(LoadStreamingManifest(nullptr, nullptr, nullptr));
}

TEST(PathIds, SameFileHoweverWrittenCaseKept) {
    TempDir dir;
    const std::string base = dir.path();
    const std::uint32_t id = GetPathId((base + "/a/b.pkv").c_str());
    EXPECT_NE(0u, id);
    // The dot is dropped and c/.. cancels out, although the test creates none of these folders.
    EXPECT_EQ(id, GetPathId((base + "/a/./c/../b.pkv").c_str()));
    // Backslashes count as separators, so both ways of writing the path give one id.
    EXPECT_EQ(id, GetPathId((base + "\\a\\b.pkv").c_str()));
    EXPECT_NE(id, GetPathId((base + "/a/B.pkv").c_str()));
    // Zero is the answer for a null path, which is why the id of a real path is checked above to
    // differ from it.
    EXPECT_EQ(0u, GetPathId(nullptr));
}

}  // namespace
}  // namespace Vexmoor::Streaming
