// The versioners against a patch service in test code that answers version posts on loopback.
#include "Agent/Products/RemoteVersioner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "Packages/URL/testdata/TestHttpServer.h"
#include "System/Time/Clock.h"

namespace Agent {
namespace {

using Vexmoor::URL::TestSupport::CapturedRequest;
using Vexmoor::URL::TestSupport::Reply;
using Vexmoor::URL::TestSupport::TestHttpServer;

// The two digests start with different bytes, 0x01 and 0xFE, so a check of byte 0 alone shows
// whether the install or the game digest landed in a field.
const std::string kInstall = "0123456789ABCDEF0123456789ABCDEF";
const std::string kGame = "FEDCBA9876543210FEDCBA9876543210";

// Nothing is escaped here, so the arguments must hold no quotes, angle brackets or ampersands.
std::string Record(const std::string& program, const std::string& component, const std::string& text) {
    return "<record program=\"" + program + "\" component=\"" + component + "\">" + text + "</record>";
}

// Reads the record elements of a posted query: (program, component, version) each.
std::vector<std::vector<std::string>> PostedRecords(const std::string& body) {
    std::vector<std::vector<std::string>> out;
    // The search resumes one character further on, so the record just read is not found again. The
    // space in the pattern keeps longer element names that begin the same way from matching.
    for (size_t at = body.find("<record "); at != std::string::npos; at = body.find("<record ", at + 1)) {
        std::vector<std::string> values;
        for (const char* name : {"program=\"", "component=\"", "version=\""}) {
            // Each search starts at the record's own tag, so the attributes may stand in any
            // order. All three must be present, as the search for an absent one would run on into
            // the next record. For version="42" the start lies just past the opening quote and the
            // value is 42.
            const size_t start = body.find(name, at) + std::strlen(name);
            values.push_back(body.substr(start, body.find('"', start) - start));
        }
        out.push_back(values);
    }
    return out;
}

// A patch line is split at semicolons into incremental URL, full URL, latest, base and minimum
// build, and further parts are ignored. With only three parts the parse fails, yet 100 and
// full.patch are already stored and the other two builds stay at -1. An empty line succeeds and
// stores nothing.
TEST(SimpleVersionerTest, PatchLinesSetWhatTheyHold) {
    struct Case {
        const char* line;
        bool ok;
        int32_t latest, base, minimum;
        const char* fullFile;
    } cases[] = {
        {"http://h/p/inc.patch;http://h/p/full.patch;100;90;80", true, 100, 90, 80, "full.patch"},
        {"http://h/p/inc.patch;http://h/p/full.patch;100;90;80;more", true, 100, 90, 80, "full.patch"},
        {"http://h/p/inc.patch;http://h/p/full.patch;100", false, 100, -1, -1, "full.patch"},
        {"", true, -1, -1, -1, ""},
    };
    for (const Case& c : cases) {
        // A new versioner for each case, so that a -1 means this line set no number and not that
        // an earlier value was lost.
        SimpleRemoteVersioner versioner("http://unused/", "T2", [](bool) { return 7; });
        std::string body;
        versioner.Format("", &body);
        // The reply answers four of the five records a query asks for, with none for Orvl, and a
        // good patch line still parses.
        const std::string reply = "<r>" + Record("Viza", "cdn", "a|b") +
                                  Record("Viza", "cfg", "http://cfg/") + Record("T2", "Mac", c.line) +
                                  Record("T2", "blob", "B;" + kInstall + ";" + kGame) + "</r>";
        EXPECT_EQ(c.ok, versioner.Versioning::LdapXml::Parse(reply)) << c.line;
        EXPECT_EQ(c.latest, versioner.latestBuild) << c.line;
        EXPECT_EQ(c.base, versioner.incrementalBaseBuild) << c.line;
        EXPECT_EQ(c.minimum, versioner.minimumBuild) << c.line;
        EXPECT_EQ(c.fullFile, versioner.fullFile) << c.line;
        // These hold for the failing line too: a bad patch record does not stop the other records
        // from being stored.
        EXPECT_EQ("a|b", versioner.serverList);
        EXPECT_EQ("http://cfg/", versioner.configUrl);
        // The URL is the base, a slash, the program in lower case, the kind and the digest text:
        // base B and program T2 give B/t2_install_, the digest and .blob.
        EXPECT_EQ("B/t2_install_" + kInstall + ".blob", versioner.installBlobUrl);
        EXPECT_EQ(0xFE, versioner.gameMd5[0]);
    }
}

TEST(SimpleVersionerTest, BlobRepliesAndBarLists) {
    RemoteInstructions blobs("Viza");
    // An empty base is valid as long as both digests are whole.
    EXPECT_TRUE(blobs.Parse(";" + kInstall + ";" + kGame));
    EXPECT_EQ("", blobs.blobBase);
    EXPECT_EQ(0x01, blobs.installMd5[0]);
    blobs.blobBase = "B";
    EXPECT_EQ("B/viza_install_D.blob", blobs.MakeBlobUrl("install", "D"));
    blobs.blobBase = "http:\\\\h\\b";
    EXPECT_EQ("http://h/b/viza_game_D.blob", blobs.MakeBlobUrl("game", "D"));
    // Two parts are too few, but a wholly empty text counts as success.
    EXPECT_FALSE(blobs.Parse("a;b"));
    EXPECT_TRUE(blobs.Parse(""));
    // A digest part that is short or not hexadecimal fails and keeps what was stored.
    for (const std::string& text :
         {"C;12;" + kGame, "C;" + kInstall + ";34", "C;" + kInstall.substr(0, 31) + "X;" + kGame}) {
        RemoteInstructions held("Viza");
        // The first parse stores known values, so the checks below can tell an untouched field
        // from an overwritten one.
        ASSERT_TRUE(held.Parse(";" + kInstall + ";" + kGame));
        EXPECT_FALSE(held.Parse(text)) << text;
        // The base C comes before the bad digest in the text and is still not stored: the parts
        // are taken over together or not at all.
        EXPECT_EQ("", held.blobBase) << text;
        EXPECT_EQ(0x01, held.installMd5[0]) << text;
        // With an empty base the URL has no leading slash, just the file name.
        EXPECT_EQ("viza_game_" + kGame + ".blob", held.gameBlobUrl) << text;
    }

    // An empty text gives no entries, not one empty entry, while an empty part between two bars is
    // kept.
    EXPECT_TRUE(SplitBarList("").empty());
    EXPECT_EQ((std::vector<std::string>{"a", "", "b"}), SplitBarList("a||b"));
}

TEST(SimpleVersionerTest, TooFewRecordsAskForANewerService) {
    SimpleRemoteVersioner versioner("http://unused/", "T2", [](bool) { return 7; });
    // Four records are one fewer than the five this versioner asks for.
    versioner.records.assign(4, {});
    // The message goes to standard output, so the capture must begin before the call that prints
    // it.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(versioner.OnReplyParsed());
    EXPECT_NE(std::string::npos,
              testing::internal::GetCapturedStdout().find(
                  "Insufficient patch information available - Please update the patch service server."));
    // The refusal comes before any record is read into the versioner.
    EXPECT_EQ("", versioner.serverList);
}

TEST(SimpleVersionerTest, AFailedFirstAttemptAsksAgainWithTheFallbackBuild) {
    TestHttpServer service;
    // The service runs the handler while the test waits in Fetch, so the counter is atomic.
    std::atomic<int> posts{0};
    service.On("/patch", [&](const CapturedRequest&) {
        if (++posts == 1) return Reply::Text("busy", 500);
        return Reply::Text("<r>" + Record("T2", "Mac", "a;b;12;11;10") + "</r>");
    });
    // The builds 42 and 1 mark which attempt a posted query came from.
    SimpleRemoteVersioner versioner(service.Url("/patch"), "T2",
                                    [](bool fallback) { return fallback ? 1 : 42; });
    EXPECT_FALSE(versioner.IsFresh());  // never fetched
    ASSERT_TRUE(versioner.Fetch());
    EXPECT_TRUE(versioner.IsFresh());
    EXPECT_EQ(12, versioner.latestBuild);
    const auto requests = service.Requests();
    // A single Fetch made both posts: the 500 was retried within the call.
    ASSERT_EQ(2u, requests.size());
    EXPECT_EQ("POST", requests[0].method);
    const auto first = PostedRecords(requests[0].body);
    // The order of the records is fixed. Only the product's own record, at index 3, carries the
    // build from the callback; the others ask with version 1.
    ASSERT_EQ(5u, first.size());
    EXPECT_EQ((std::vector<std::string>{"Orvl", "Mac", "1"}), first[0]);
    EXPECT_EQ((std::vector<std::string>{"Viza", "cdn", "1"}), first[1]);
    EXPECT_EQ((std::vector<std::string>{"Viza", "cfg", "1"}), first[2]);
    EXPECT_EQ((std::vector<std::string>{"T2", "Mac", "42"}), first[3]);
    EXPECT_EQ((std::vector<std::string>{"T2", "blob", "1"}), first[4]);
    // Index 3 is the product's record and index 2 its version, now the fallback build 1 in place
    // of 42.
    EXPECT_EQ("1", PostedRecords(requests[1].body)[3][2]);
    EXPECT_EQ(0u, requests[0].body.find("<version program=\"T2\">"));

    // The same question: the other's asked build is what this one would ask.
    SimpleRemoteVersioner same("http://x/", "T2", [](bool fallback) { return fallback ? 1 : 1; });
    // After the retry the asked build is 1, which equals this callback's answer. The two URLs
    // differ, so the URL is no part of the comparison.
    EXPECT_TRUE(same.SameQuery(&versioner));
    // Build 43 differs from the asked build 1, so the queries are not the same.
    SimpleRemoteVersioner other("http://x/", "T2", [](bool) { return 43; });
    EXPECT_FALSE(other.SameQuery(&versioner));
    EXPECT_FALSE(other.SameQuery(nullptr));
}

TEST(RemoteVersionerTest, FreshnessFollowsTheClock) {
    Vexmoor::Time::FakeClock clock;
    // The fake clock is installed before the first fetch mark, so that the mark and the later
    // checks read the same clock.
    Vexmoor::Time::SetClockSource(&clock);
    InstructionsVersioner versioner("http://unused/", "T2");
    versioner.MarkFetched();
    // The limit is 60000 ms and is exclusive: fresh at 59999, stale at exactly 60000.
    clock.AdvanceMilliseconds(59999);
    EXPECT_TRUE(versioner.IsFresh());
    clock.AdvanceMilliseconds(1);
    EXPECT_FALSE(versioner.IsFresh());
    versioner.MarkFetched();
    // Clearing makes the versioner stale at once, although the clock has not moved since the mark.
    versioner.ClearFetchTime();
    EXPECT_FALSE(versioner.IsFresh());
    // The source must be reset before the test returns, because the clock is a local object and
    // later tests would read a destroyed one.
    Vexmoor::Time::SetClockSource(nullptr);
}

TEST(RemoteVersionerTest, FailuresLeaveTheFetchTimeAlone) {
    TestHttpServer service;
    // A good status with XML cut off inside a tag fails in the parse, while /down fails by its
    // status.
    service.On("/bad", Reply::Text("<r><record", 200));
    service.On("/down", Reply::Text("", 503));
    for (const char* path : {"/bad", "/down"}) {
        InstructionsVersioner versioner(service.Url(path), "T2");
        EXPECT_FALSE(versioner.Fetch()) << path;
        EXPECT_FALSE(versioner.IsFresh()) << path;
    }
}

TEST(InstructionsVersionerTest, AsksForTheCdnListAndTheBlobs) {
    TestHttpServer service;
    service.On("/patch",
               Reply::Text("<r>" + Record("Viza", "cdn", "c1|c2") + Record("T2", "blob", "broken") + "</r>"));
    InstructionsVersioner versioner(service.Url("/patch"), "T2");
    ASSERT_TRUE(versioner.Fetch());  // a broken blob reply is not the fetch's failure
    // The list is kept as the raw text with its bars, not split.
    EXPECT_EQ("c1|c2", versioner.cdnList);
    const auto posted = PostedRecords(service.LastRequest().body);
    ASSERT_EQ(3u, posted.size());
    EXPECT_EQ((std::vector<std::string>{"T2", "blob", "1"}), posted[2]);
}

TEST(OnDemandVersionerTest, TheProductRecordComesFromTheRequestText) {
    // The members of the request text may come in any order: product becomes the program, region
    // the component and productvariant the version. Without a region the component is empty.
    struct Case {
        const char* request;
        std::vector<std::string> record;
    } cases[] = {
        {"product=WoW;region=EU;productvariant=3", {"WoW", "EU", "3"}},
        {"productvariant=2;region=US;product=WoW", {"WoW", "US", "2"}},
        {"product=WoW;productvariant=1", {"WoW", "", "1"}},
    };
    for (const Case& c : cases) {
        OnDemandVersioner versioner("http://unused/", "WoW", c.request);
        std::string body;
        versioner.Format(versioner.GetRequest(), &body);
        const auto posted = PostedRecords(body);
        // The product's record is third of four, and the blob record after it names the product
        // with version 1.
        ASSERT_EQ(4u, posted.size());
        EXPECT_EQ(c.record, posted[2]) << c.request;
        EXPECT_EQ((std::vector<std::string>{"Viza", "cdn", "1"}), posted[1]);
        EXPECT_EQ((std::vector<std::string>{"WoW", "blob", "1"}), posted[3]);
    }
}

TEST(OnDemandVersionerTest, TheReplyFillsTheConfigurationRecord) {
    // The digests begin with different bytes, so a mix-up of two fields shows in the checks of
    // byte 0.
    const std::string torrent = "00112233445566778899AABBCCDDEEFF";
    const std::string manifest = "FFEEDDCCBBAA99887766554433221100";
    const std::string configDigest = "0F0F0F0F0F0F0F0F0F0F0F0F0F0F0F0F";
    TestHttpServer service;
    service.On("/good", Reply::Text("<r>" + Record("Viza", "cdn", "127.0.0.1:81|127.0.0.2:82") +
                                    Record("WoW", "EU",
                                           "http://cfg/" + configDigest + ".xml;" + torrent + ";" + manifest +
                                               ";4321") +
                                    Record("WoW", "blob", "B;" + kInstall + ";" + kGame) + "</r>"));
    service.On("/short",
               Reply::Text("<r>" + Record("WoW", "EU", "http://cfg/c.xml;0011;" + manifest + ";1") + "</r>"));

    OnDemandVersioner good(service.Url("/good"), "WoW", "product=WoW;region=EU;productvariant=1");
    ASSERT_TRUE(good.Fetch());
    EXPECT_EQ(2u, good.remoteConfig.serverList->entries.size());
    EXPECT_EQ(0u, good.remoteConfig.serverList->entries[0].url.find("http://"));
    EXPECT_EQ(4321, good.remoteConfig.build);
    EXPECT_EQ(0x00, good.remoteConfig.digests[ProductConfig::kTorrent][0]);
    EXPECT_EQ(0xFF, good.remoteConfig.digests[ProductConfig::kTorrent][15]);
    EXPECT_EQ(0xFF, good.remoteConfig.digests[ProductConfig::kManifest][0]);
    // The configuration document's digest comes from its file name in the URL, the digits before
    // .xml.
    EXPECT_EQ(0x0F, good.remoteConfig.digests[ProductConfig::kDocument][0]);
    // These two come from the blob record, install digest first and game digest second.
    EXPECT_EQ(0x01, good.remoteConfig.digests[ProductConfig::kThirdText][0]);
    EXPECT_EQ(0xFE, good.remoteConfig.digests[ProductConfig::kGameData][0]);

    OnDemandVersioner cut(service.Url("/short"), "WoW", "product=WoW;region=EU;productvariant=1");
    // The torrent digest 0011 is too short, so the fetch fails. Fields before it stay filled,
    // which means a caller must go by the result and not by whether the URL is set.
    EXPECT_FALSE(cut.Fetch());
    EXPECT_EQ("http://cfg/c.xml", cut.remoteConfig.configUrl);  // set before the failing field
    EXPECT_FALSE(cut.IsFresh());
}

}  // namespace
}  // namespace Agent
