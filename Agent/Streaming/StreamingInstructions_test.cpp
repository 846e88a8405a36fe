// The text fetcher and the streaming instructions, with documents served by nginx on loopback and
// the patch service's version replies given by the test.
#include "Agent/Streaming/StreamingInstructions.h"

#include <gtest/gtest.h>

#include <atomic>

#include "Agent/Streaming/TextFetcher.h"
#include "Packages/URL/testdata/NginxServer.h"
#include "Packages/URL/testdata/TestHttpServer.h"

namespace {

using Vexmoor::URL::TestSupport::NginxServer;
using Vexmoor::URL::TestSupport::Reply;
using Vexmoor::URL::TestSupport::TestHttpServer;

const std::string kTorrent = "0123456789ABCDEF0123456789ABCDEF";
const std::string kManifest = "FEDCBA9876543210FEDCBA9876543210";

TEST(TextFetcherTest, A204GivesAnEmptyTextEvenWithBytesSent) {
    TestHttpServer server;
    Reply reply;
    reply.raw = "HTTP/1.1 204 No Content\r\nContent-Length: 5\r\nConnection: close\r\n\r\nbytes";
    server.On("/empty", reply);
    Vexmoor::Thread::Event done;
    Skirn::TextFetcher fetcher(server.Url("/empty"), &done, 60000);
    fetcher.Fetch();
    EXPECT_EQ(204, fetcher.status());
    EXPECT_EQ(Vexmoor::URL::Success, fetcher.result());
    EXPECT_EQ("", fetcher.text());
    EXPECT_EQ(&done, done.WaitTimeout(0));  // the creator's event was set too
}

TEST(TextFetcherTest, BodyStatusAndFailuresAreReported) {
    NginxServer nginx;
    if (!nginx.Available()) GTEST_SKIP() << nginx.Reason();
    nginx.WriteDocument("doc.txt", "hello text");
    Skirn::TextFetcher fetcher(nginx.Url("/doc.txt"), nullptr, 60000);
    EXPECT_TRUE(fetcher.Fetch());
    EXPECT_EQ(200, fetcher.status());
    EXPECT_EQ("hello text", fetcher.text());

    Skirn::TextFetcher missing(nginx.Url("/absent.txt"), nullptr, 60000);
    EXPECT_FALSE(missing.Fetch());
    EXPECT_EQ(Vexmoor::URL::NotFound, missing.result());
}

TEST(VersionRecordTest, PartsAreCutAtSemicolonsWithLeadingBlanksRemoved) {
    struct Case {
        const char* text;
        std::vector<std::string> parts;
    } cases[] = {
        {"a;b;c;d", {"a", "b", "c", "d"}},
        {"  a; b ;\tc;", {"a", "b ", "c", ""}},
        {"", {""}},
        {";;", {"", "", ""}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.parts, SplitVersionRecord(c.text)) << c.text;
}

InstructionData Parse(const std::string& document, bool* ok = nullptr) {
    InstructionData data;
    data.productCode = "WoWX";
    const bool parsed = ParseInstructionDocument(document, &data);
    if (ok) *ok = parsed;
    return data;
}

TEST(InstructionDocumentTest, OnlyTheProductsBlockCountsExceptPriorityFiles) {
    const std::string doc =
        "<instructions>"
        "<server url=\"http://outside/\" id=\"out\"/>"
        "<version product=\"Other\">"
        "<server url=\"http://other/\" id=\"o\"/><setting name=\"x\" value=\"1\"/>"
        "<priorityfile product=\"Other\" type=\"Base\" url=\"p/0123456789abcdef0123456789abcdef.pri\"/>"
        "</version>"
        "<version product=\"WoWX\">"
        "<server url=\"http://a.example/data\" id=\"s1\"/>"
        "<server id=\"s2\" url=\"http://b.example/\"/>"
        "<server id=\"incomplete\"/>"
        "<threshold speed=\"100\" red=\"5\" yellow=\"7\"/>"
        "<threshold speed=\"50\" red=\"5\" yellow=\"7\" trial_red=\"3\"/>"
        "<threshold speed=\"50\" red=\"5\"/>"
        "<setting name=\"localeset\" value=\"enUS\"/><setting name=\"\" value=\"lost\"/>"
        "</version>"
        "</instructions>";
    bool ok = false;
    InstructionData data = Parse(doc, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(2u, data.servers.size());
    EXPECT_EQ("s1", data.servers[0].id);
    EXPECT_EQ("http://a.example/data/", data.servers[0].url);
    EXPECT_EQ("http://b.example/", data.servers[1].url);
    ASSERT_EQ(2u, data.thresholds.size());
    EXPECT_EQ(5, data.thresholds[0].trialRed);  // absent trial_red takes red
    EXPECT_EQ(3, data.thresholds[1].trialRed);
    EXPECT_EQ("enUS", data.LocaleSet());
    EXPECT_EQ("", data.Option("x"));
    EXPECT_EQ(1u, data.options.size());
    // The chosen server (one of the two, at random) followed by the stored URL.
    const std::string server = data.PickServerUrl();
    EXPECT_TRUE(server == "http://a.example/data/" || server == "http://b.example/") << server;
    EXPECT_EQ(server + "p/0123456789abcdef0123456789abcdef.pri", data.PriorityFileUrl("Other", "Base"));
    EXPECT_EQ("0123456789abcdef0123456789abcdef", data.PriorityFileDigest("other", "BASE"));
}

TEST(InstructionDocumentTest, APriorityDigestNeedsItsDotAtPosition33OrLater) {
    const std::string digits = "0123456789abcdef0123456789abcdef";
    InstructionData data =
        Parse("<v><priorityfile product=\"P\" type=\"a\" url=\"" + digits +
              ".x\"/><priorityfile product=\"P\" type=\"b\" url=\"/" + digits +
              ".x\"/><priorityfile product=\"P\" type=\"\" url=\"/" + digits + ".x\"/></v>");
    EXPECT_EQ(digits + ".x", data.priorityFileUrls["pa"]);
    EXPECT_EQ("", data.PriorityFileDigest("P", "a"));
    EXPECT_EQ(digits, data.PriorityFileDigest("P", "b"));
    EXPECT_EQ(2u, data.priorityFileUrls.size());
    EXPECT_EQ("", data.PriorityFileUrl("P", "c"));
}

TEST(InstructionDocumentTest, ADamagedOrEntityDeclaringDocumentKeepsNothing) {
    for (const std::string& doc : {
             std::string("<version product=\"WoWX\"><server url=\"u\" id=\"i\"/>"),
             std::string("<!DOCTYPE v [<!ENTITY a \"aaaa\">]><version product=\"WoWX\"><server url=\"u\" "
                         "id=\"i\"/></version>"),
             std::string(),
         }) {
        bool ok = true;
        InstructionData data = Parse(doc, &ok);
        EXPECT_FALSE(ok) << doc;
        EXPECT_TRUE(data.servers.empty()) << doc;
    }
}

TEST(InstructionDataTest, PortRangesPrefixesAndPeaks) {
    struct Case {
        const char* minimum;
        const char* maximum;
        std::pair<int32_t, int32_t> range;
    } cases[] = {
        {nullptr, nullptr, {6881, 6999}}, {"7000", nullptr, {6999, 6999}}, {"7000", "7100", {7000, 7100}},
        {"0", "0", {6881, 6999}},         {"6000", "6500", {6000, 6500}},
    };
    for (const Case& c : cases) {
        InstructionData data;
        if (c.minimum) data.options["PortRangeMin"] = c.minimum;
        if (c.maximum) data.options["PortRangeMax"] = c.maximum;
        EXPECT_EQ(c.range, data.PortRange()) << (c.minimum ? c.minimum : "-");
    }

    InstructionData data;
    data.productCode = "Wo";
    EXPECT_EQ("wo", data.ProductPrefix());
    data.productCode = "WoWBeta";
    data.build = "77";
    data.torrentDigest = kTorrent;
    EXPECT_EQ("wowb-77-" + kTorrent + ".torrent", data.TorrentFileName());
    EXPECT_EQ("", data.PickServerUrl());  // no servers: nothing to pick
    EXPECT_EQ(".torrent", data.TorrentUrl().substr(data.TorrentUrl().size() - 8));

    uint8_t digest[16];
    data.TorrentDigest(digest);
    EXPECT_EQ(0x01, digest[0]);
    EXPECT_EQ(0xEF, digest[15]);
    data.torrentDigest.clear();
    data.TorrentDigest(digest);
    EXPECT_EQ(std::string(16, '\0'), std::string(reinterpret_cast<char*>(digest), 16));

    EXPECT_EQ(1000, data.TrackPeakSpeed(1000));
    EXPECT_EQ(900, data.TrackPeakSpeed(10));
    EXPECT_EQ(2000, data.TrackPeakSpeed(2000));
}

TEST(InstructionDataTest, TheChosenServerStaysChosen) {
    InstructionData data;
    data.servers = {{"a", "http://a/"}, {"b", "http://b/"}, {"c", "http://c/"}};
    const std::string first = data.PickServerUrl();
    ASSERT_FALSE(first.empty());
    for (int i = 0; i < 5; ++i) EXPECT_EQ(first, data.PickServerUrl());
}

std::atomic<int> g_sleeps{0};
void CountSleep(uint32_t milliseconds) {
    EXPECT_EQ(kInstructionFetchPauseMs, milliseconds);
    ++g_sleeps;
}

class InstructionsLoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!nginx_.Available()) GTEST_SKIP() << nginx_.Reason();
        SetInstructionSleepForTesting(CountSleep);
        g_sleeps = 0;
    }
    void TearDown() override { SetInstructionSleepForTesting(nullptr); }

    // A version source answering the product's record with `reply`.
    VersionSource Answering(std::string reply) {
        return [this, reply](const std::string& url, const std::vector<VersionRequest>& requests,
                             std::map<VersionRequest, std::string>* replies) {
            postedUrl_ = url;
            for (const VersionRequest& r : requests)
                if (r.program == "WoWX") (*replies)[r] = reply;
            return true;
        };
    }
    std::unique_ptr<StreamingInstructions> Make(const std::string& address,
                                                const std::string& build = "1234") {
        auto instructions = StreamingInstructions::Create(
            Answering(address + ";" + kTorrent + "; " + kManifest + ";" + build), "WoWX");
        EXPECT_TRUE(instructions->QueryVersions({{"WoWX", "Mac", "", "1"}, {"Orvl", "Mac", "", "1"}},
                                                "http://patch/"));
        return instructions;
    }

    NginxServer nginx_;
    std::string postedUrl_;
};

TEST_F(InstructionsLoadTest, TwoServersGiveTheExactManifestText) {
    nginx_.WriteDocument("i.xml",
                         "<instructions><version product=\"WoWX\">"
                         "<server url=\"http://cdn1.example/wow\" id=\"one\"/>"
                         "<server url=\"http://cdn2.example/wow/\" id=\"two\"/>"
                         "</version></instructions>");
    auto instructions = Make(nginx_.Url("/i.xml"));
    EXPECT_EQ("http://patch/", postedUrl_);
    std::string text = "old";
    ASSERT_TRUE(instructions->WriteManifestText("WoWX", "Mac", "1", &text));
    EXPECT_EQ(
        "version=2\r\n"
        "server=one\r\n\tlocation=http://cdn1.example/wow/\r\n"
        "server=two\r\n\tlocation=http://cdn2.example/wow/\r\n"
        "manifest_partial=wowx-1234-" +
            kManifest + ".mfil",
        text);
    EXPECT_TRUE(instructions->loaded());
    EXPECT_EQ(0, g_sleeps.load());
}

TEST_F(InstructionsLoadTest, TenFailedFetchesWriteNoServersAndTheNextLoadTriesAgain) {
    auto instructions = Make(nginx_.Url("/late.xml"));
    std::string text;
    ASSERT_TRUE(instructions->WriteManifestText("WoWX", "Mac", "1", &text));
    EXPECT_EQ("version=2\r\nmanifest_partial=wowx-1234-" + kManifest + ".mfil", text);
    EXPECT_EQ(kInstructionFetchAttempts - 1, g_sleeps.load());
    EXPECT_FALSE(instructions->loaded());

    nginx_.WriteDocument("late.xml",
                         "<version product=\"WoWX\"><server url=\"http://s/\" id=\"s\"/></version>");
    ASSERT_TRUE(instructions->WriteManifestText("WoWX", "Mac", "1", &text));
    EXPECT_NE(std::string::npos, text.find("server=s\r\n\tlocation=http://s/\r\n"));
    EXPECT_TRUE(instructions->loaded());
}

TEST_F(InstructionsLoadTest, ARecordThatIsMissingOrNotFourPartsFails) {
    auto absent = StreamingInstructions::Create(Answering("a;b;c;d"), "WoWX");
    ASSERT_TRUE(absent->QueryVersions({{"Orvl", "Mac", "", "1"}}, "http://patch/"));
    std::string text = "kept";
    EXPECT_FALSE(absent->WriteManifestText("WoWX", "Mac", "1", &text));
    EXPECT_EQ("kept", text);

    auto three = StreamingInstructions::Create(Answering("a;b;c"), "WoWX");
    ASSERT_TRUE(three->QueryVersions({{"WoWX", "Mac", "", "1"}}, "http://patch/"));
    EXPECT_FALSE(three->Load("WoWX", "Mac", "1"));
    EXPECT_FALSE(three->Load("WoWX", "Mac", "2"));  // another variant is another record

    auto failing = StreamingInstructions::Create([](const std::string&, const std::vector<VersionRequest>&,
                                                    std::map<VersionRequest, std::string>*) { return false; },
                                                 "WoWX");
    EXPECT_FALSE(failing->QueryVersions({{"WoWX", "Mac", "", "1"}}, "http://patch/"));
    EXPECT_TRUE(failing->versionRecords().empty());
}

}  // namespace
