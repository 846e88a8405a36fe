/*
 * Runs the tracker reporter against a local HTTP server and checks how many announces go out and
 * what statistics they carry. The fixture clears process-wide state and points both regions at the
 * one server, so a reporting run shows up there as pairs of requests. Sampling is tested without
 * the network, on fixed draws.
 */
#include "Agent/Download/TrackerReporter.h"

#include <gtest/gtest.h>

#include "Agent/Settings/StoredSettings.h"
#include "Packages/URL/DownloadURL.h"
#include "Packages/URL/Report.h"
#include "Packages/URL/testdata/TestHttpServer.h"

namespace Agent {
namespace {

using Vexmoor::URL::TestSupport::CapturedRequest;
using Vexmoor::URL::TestSupport::Reply;
using Vexmoor::URL::TestSupport::TestHttpServer;

// Takes everything after `&stats=` (seven characters) to the end of the target, so the exact
// comparisons below also need the statistics to be the last parameter.
std::string Stats(const CapturedRequest& request) {
    const size_t at = request.target.find("&stats=");
    if (at == std::string::npos) return "<none>";
    return request.target.substr(at + 7);
}

class TrackerReporterTest : public ::testing::Test {
protected:
    void SetUp() override {
        Vexmoor::URL::SetDeliverable(Vexmoor::URL::Deliverable::Agent);
        // The decision to report is made once and then kept; without these resets it would carry
        // over from an earlier test.
        ReportV2::Detail::Reset();
        Detail::ResetTrackerReporter();
        AgentTest::StoreSetting("tracker_report_modifier", 100);
        server.On("/announce", Reply::Text("d8:intervali60ee"));
        Tracker::SetRegionEndpoint(Tracker::Region::US, server.Url("/announce"));
        Tracker::SetRegionEndpoint(Tracker::Region::EU, server.Url("/announce"));
    }
    void TearDown() override { Vexmoor::URL::SetDeliverable(Vexmoor::URL::Deliverable::Bootstrapper); }

    TestHttpServer server;
};

TEST_F(TrackerReporterTest, EveryRunReportsWithModifierOne) {
    AgentTest::StoreSetting("tracker_report_modifier", 1);
    ASSERT_TRUE(TrackerReporter::Start("deDE"));
    ASSERT_EQ(server.RequestCount(), 2u);  // the Agent waits for both announces
    EXPECT_EQ(Stats(server.Requests()[0]), "app=VIZA,ver=0,lang=deDE,stg=1000,sta=0");
    // Of the two announces, the first alone carries statistics.
    EXPECT_EQ(Stats(server.Requests()[1]), "<none>");
    EXPECT_EQ(ReportV2::BuildStatistics(), "&stats=app=VIZA,ver=0,lang=deDE");

    EXPECT_TRUE(TrackerReporter::Start("deDE"));  // decided once
    EXPECT_EQ(server.RequestCount(), 2u);

    TrackerReporter::ReportStage(3, 2511);
    ASSERT_EQ(server.RequestCount(), 4u);
    // Index 2 is the first of the stage's own pair; the arguments 3 and 2511 come out as stg and
    // err.
    EXPECT_EQ(Stats(server.Requests()[2]), "app=VIZA,ver=0,lang=deDE,sta=3,stg=3,err=2511");
    // Gone afterwards, so that another component's report does not carry them.
    EXPECT_EQ(ReportV2::BuildStatistics(), "&stats=app=VIZA,ver=0,lang=deDE");
}

TEST_F(TrackerReporterTest, StageReportOfTheFirstCallStartsWithEnUS) {
    AgentTest::StoreSetting("tracker_report_modifier", 1);
    TrackerReporter::ReportStage(7, 0);
    ASSERT_EQ(server.RequestCount(), 4u);
    EXPECT_EQ(Stats(server.Requests()[0]), "app=VIZA,ver=0,lang=enUS,stg=1000,sta=0");
    EXPECT_EQ(Stats(server.Requests()[2]), "app=VIZA,ver=0,lang=enUS,sta=3,stg=7,err=0");
}

TEST_F(TrackerReporterTest, ModifierOfZeroOrBelowNeverReports) {
    for (int32_t modifier : {0, -5}) {
        Detail::ResetTrackerReporter();
        AgentTest::StoreSetting("tracker_report_modifier", modifier);
        EXPECT_FALSE(TrackerReporter::Start("enUS"));
        TrackerReporter::ReportStage(4, 2600);  // the flag is set: the values come and go unsent
    }
    // Waits a while, since a count read at once could miss a request still on its way.
    EXPECT_FALSE(server.WaitForRequests(1, 300));
    EXPECT_EQ(ReportV2::BuildStatistics().find("err"), std::string::npos);
}

TEST(TrackerReporterSampling, OneRunInModifierReports) {
    struct Case {
        uint32_t draw;
        int32_t modifier;
        bool sampled;
    };
    // The last draw is 5 * 858993459 as an unsigned value, but would be -1 if read as signed
    // 32-bit and so not sampled.
    const Case cases[] = {{0, 100, true}, {1, 100, false}, {200, 100, true}, {199, 100, false},
                          {7, 1, true},   {5, 0, false},   {5, -3, false},   {4294967295u, 5, true}};
    for (const Case& c : cases)
        EXPECT_EQ(TrackerReporter::IsSampled(c.draw, c.modifier), c.sampled) << c.draw << " % " << c.modifier;
    // 7919 leaves 19 modulo 100, which shares no factor with 100, so the product is a multiple of
    // 100 just when the draw is: 100 times in 10000.
    int sampled = 0;
    for (uint32_t draw = 0; draw < 10000; ++draw) sampled += TrackerReporter::IsSampled(draw * 7919u, 100);
    EXPECT_EQ(sampled, 100);
}

}  // namespace
}  // namespace Agent
