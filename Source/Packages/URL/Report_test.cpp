#include "Packages/URL/Report.h"

#include <gtest/gtest.h>

#include <map>

#include "Packages/URL/DownloadURL.h"
#include "Packages/URL/testdata/TestHttpServer.h"

namespace {

using Vexmoor::URL::TestSupport::CapturedRequest;
using Vexmoor::URL::TestSupport::Reply;
using Vexmoor::URL::TestSupport::TestHttpServer;

// Query parameters of a captured announce, undecoded, in order.
std::vector<std::pair<std::string, std::string>> Query(const CapturedRequest& request) {
    std::vector<std::pair<std::string, std::string>> out;
    const size_t q = request.target.find('?');
    if (q == std::string::npos) return out;
    const std::string query = request.target.substr(q + 1);
    size_t start = 0;
    while (start <= query.size()) {
        size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        const std::string item = query.substr(start, end - start);
        const size_t eq = item.find('=');
        out.emplace_back(item.substr(0, eq), eq == std::string::npos ? "" : item.substr(eq + 1));
        start = end + 1;
    }
    return out;
}

std::string Param(const CapturedRequest& request, const std::string& name) {
    for (const auto& [key, value] : Query(request))
        if (key == name) return value;
    return "<none>";
}

class ReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        ReportV2::Detail::Reset();
        server.On("/announce", Reply::Text("d8:intervali1800ee"));
        Tracker::SetRegionEndpoint(Tracker::Region::US, server.Url("/announce"));
        Tracker::SetRegionEndpoint(Tracker::Region::EU, server.Url("/announce"));
    }
    void TearDown() override { Vexmoor::URL::SetDeliverable(Vexmoor::URL::Deliverable::Bootstrapper); }

    // The two announces of one report, started first.
    std::pair<CapturedRequest, CapturedRequest> Announces(size_t before) {
        EXPECT_TRUE(server.WaitForRequests(before + 2));
        const auto requests = server.Requests();
        CapturedRequest a = requests[before], b = requests[before + 1];
        if (Param(a, "event") != "started") std::swap(a, b);
        return {a, b};
    }

    TestHttpServer server;
};

TEST_F(ReportTest, StartedAnnounceCarriesTheStatisticsAndStoppedDoesNot) {
    ReportV2::Initialize("BOOT", "1.2.3", "enUS");
    ReportV2::SetInt("stg", 4);
    ReportV2::SetString("sta", "install");
    ReportV2::Send();
    auto [started, stopped] = Announces(0);
    const std::vector<std::pair<std::string, std::string>> expectedStarted = {
        {"info_hash", "DOTRYTHEDRAVOTHREALM"},
        {"peer_id", Param(started, "peer_id")},
        {"key", Param(started, "key")},
        {"port", "3724"},
        {"uploaded", "0"},
        {"downloaded", "0"},
        {"left", "1"},
        {"event", "started"},
        {"stats", "app=BOOT,ver=1.2.3,lang=enUS,stg=4,sta=install"},
    };
    EXPECT_EQ(Query(started), expectedStarted);
    EXPECT_EQ(started.target.substr(0, started.target.find('?')), "/announce");
    EXPECT_EQ(Param(stopped, "event"), "stopped");
    EXPECT_EQ(Param(stopped, "downloaded"), "1");
    EXPECT_EQ(Param(stopped, "left"), "0");
    EXPECT_EQ(Param(stopped, "stats"), "<none>");
    EXPECT_EQ(stopped.target.find("stats"), std::string::npos);

    const std::string key = Param(started, "key");
    ASSERT_EQ(key.size(), 8u);
    EXPECT_EQ(key.find('9'), std::string::npos);
    EXPECT_EQ(Param(started, "peer_id").size(), 20u);

    // A second report keeps the key and the peer id.
    ReportV2::Send();
    auto [again, unused] = Announces(2);
    EXPECT_EQ(Param(again, "key"), key);
    EXPECT_EQ(Param(again, "peer_id"), Param(started, "peer_id"));
}

TEST_F(ReportTest, LocaleWithoutRegionSendsNothing) {
    ReportV2::Initialize("BOOT", "1", "itIT");
    ReportV2::SetInt("err", 1);
    ReportV2::Send();
    ReportV2::Initialize("BOOT", "1", "deDE");  // too late: nothing was chosen, now EU is
    ReportV2::Send();
    EXPECT_TRUE(server.WaitForRequests(2));
    ReportV2::Detail::Reset();
    ReportV2::Initialize("BOOT", "1", "itIT");
    ReportV2::Send();
    EXPECT_FALSE(server.WaitForRequests(3, 300));
}

TEST_F(ReportTest, NothingIsSentBeforeInitialize) {
    ReportV2::SetInt("err", 1);
    ReportV2::Send();
    EXPECT_FALSE(server.WaitForRequests(1, 300));
}

TEST_F(ReportTest, ValuesAreReplacedAndRemovedByKey) {
    ReportV2::Initialize("A", "V", "enUS");
    ReportV2::SetInt("err", 3);
    ReportV2::SetInt("stg", 1);
    ReportV2::SetInt("err", 5);
    EXPECT_EQ(ReportV2::BuildStatistics(), "&stats=app=A,ver=V,lang=enUS,stg=1,err=5");
    ReportV2::RemoveData("stg");
    ReportV2::RemoveData("missing");
    EXPECT_EQ(ReportV2::BuildStatistics(), "&stats=app=A,ver=V,lang=enUS,err=5");
}

TEST_F(ReportTest, ValueTextIsCutTo255Characters) {
    ReportV2::TrackerData<std::string> data("errmsg", std::string(300, 'm'));
    EXPECT_EQ(data.Text(), "errmsg=" + std::string(255 - 7, 'm'));
    ReportV2::TrackerData<int> number("err", -12);
    EXPECT_EQ(number.Text(), "err=-12");
    ReportV2::Initialize(std::string(2000, 'a').c_str(), "v", "enUS");
    EXPECT_EQ(ReportV2::BuildStatistics(), "&stats=app=" + std::string(1023, 'a') + ",ver=v,lang=enUS");
}

TEST_F(ReportTest, ValuesCannotAddParameters) {
    EXPECT_EQ(Tracker::Escape("a-b.c/d_e Z&=,%\xff"), "a-b.c/d_e%20Z%26%3D%2C%25%FF");
    ReportV2::Initialize("A", "V", "enUS");
    ReportV2::SetString("errmsg", "bad&event=completed&x=1");
    ReportV2::Send();
    auto [started, stopped] = Announces(0);
    EXPECT_EQ(Param(started, "event"), "started");
    EXPECT_EQ(Param(started, "x"), "<none>");
    EXPECT_EQ(Param(started, "stats"), "app=A,ver=V,lang=enUS,errmsg=bad%26event%3Dcompleted%26x%3D1");
}

TEST_F(ReportTest, AgentWaitsForBothAnnounces) {
    Vexmoor::URL::SetDeliverable(Vexmoor::URL::Deliverable::Agent);
    ReportV2::Initialize("VIZA", "7", "enUS");
    ReportV2::Send();
    ASSERT_EQ(server.RequestCount(), 2u);  // both ended before Send returned
    const auto requests = server.Requests();
    EXPECT_EQ(Param(requests[0], "event"), "started");
    EXPECT_EQ(Param(requests[1], "event"), "stopped");
}

TEST_F(ReportTest, AgentAnnouncesGiveUpAfterASecond) {
    Vexmoor::URL::SetDeliverable(Vexmoor::URL::Deliverable::Agent);
    Reply silent = Reply::Text("");
    silent.delayMs = 20000;
    server.On("/announce", silent);
    ReportV2::Initialize("VIZA", "7", "enUS");
    const auto start = std::chrono::steady_clock::now();
    ReportV2::Send();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
    EXPECT_EQ(server.RequestCount(), 2u);
}

TEST(TrackerRegions, LocalesMapToRegions) {
    using Tracker::Region;
    const std::map<std::string, Region> cases = {
        {"enUS", Region::US},   {"esMX", Region::US},   {"ptBR", Region::US}, {"deDE", Region::EU},
        {"enGB", Region::EU},   {"esES", Region::EU},   {"frFR", Region::EU}, {"ruRU", Region::EU},
        {"ptPT", Region::EU},   {"koKR", Region::KR},   {"zhCN", Region::CN}, {"zhTW", Region::TW},
        {"itIT", Region::None}, {"enus", Region::None}, {"", Region::None},
    };
    for (const auto& [locale, region] : cases)
        EXPECT_EQ(Tracker::RegionForLocale(locale.c_str()), region) << locale;
    EXPECT_EQ(Tracker::RegionForLocale(nullptr), Region::None);
}

}  // namespace
