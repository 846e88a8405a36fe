#include "Agent/Updating/OnDemandStatus.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

using Agent::OnDemandStatus;

std::vector<std::string> Names(const Json::Object& object) {
    std::vector<std::string> names;
    for (const Json::Member& member : object) names.push_back(member.name);
    return names;
}

double Number(const Json::Object& object, const char* name) {
    const Json::Element* value = object.Find(name);
    return value != nullptr && value->IsNumber() ? value->AsNumber() : -1;
}

TEST(OnDemandStatusTest, FreshRecordWritesItsSixMembersInOrder) {
    OnDemandStatus status;
    Json::Object reply;
    status.WriteStatus(reply);
    EXPECT_EQ(Names(reply), (std::vector<std::string>{"playable", "progress", "playable_progress",
                                                      "download_rate", "download_remaining", "state"}));
    EXPECT_TRUE(reply.Find("playable")->IsBoolean());
    EXPECT_FALSE(reply.Find("playable")->AsBoolean());
    for (const char* name : {"progress", "playable_progress", "download_rate", "download_remaining"})
        EXPECT_EQ(Number(reply, name), 0) << name;
    EXPECT_EQ(Number(reply, "state"), 1008);
}

TEST(OnDemandStatusTest, EveryMemberInItsPlace) {
    OnDemandStatus status;
    status.playable = true;
    status.progress = 0.5;
    status.playableProgress = 1;
    status.timePlayable = 7;
    status.timeComplete = 9;
    status.thresholds = {0.25, 0.6, 1.0};
    status.downloadRate = 5000000000LL;
    status.downloadRemaining = -3;
    status.downloadTotal = {1, 2, 3};
    status.downloadCurrent = {0, 1, 0};
    status.updateTotal = {4, 5, 6};
    status.updateCurrent = {-1, 0, 0};
    status.error = 2212;
    status.errorMessage = "down";
    status.patchApplicationComplete = status.downloadComplete = status.backgroundDownloadAvailable = true;
    status.baseline = "b7";
    status.needsMigration = true;
    Json::Object reply;
    status.WriteStatus(reply);
    EXPECT_EQ(Names(reply), (std::vector<std::string>{"playable",
                                                      "progress",
                                                      "playable_progress",
                                                      "thresholds",
                                                      "download_rate",
                                                      "download_remaining",
                                                      "download_total",
                                                      "download_current",
                                                      "update_total",
                                                      "update_current",
                                                      "time_playable",
                                                      "time_complete",
                                                      "error",
                                                      "error_message",
                                                      "state",
                                                      "patch_application_complete",
                                                      "download_complete",
                                                      "background_download_available",
                                                      "baseline",
                                                      "needs_rebase"}));
    EXPECT_EQ(Json::Write(*reply.Find("thresholds")), Json::Write(Json::Element(Json::Array{0.25, 0.6})));
    EXPECT_EQ(Number(reply, "download_rate"), 5000000000.0);
    EXPECT_EQ(Number(reply, "download_remaining"), -3);
    EXPECT_EQ(reply.Find("update_current")->AsArray()[0].AsNumber(), -1);
    EXPECT_EQ(Number(reply, "state"), 1200);
    EXPECT_EQ(reply.Find("baseline")->AsString(), "b7");
}

TEST(OnDemandStatusTest, StateFollowsImpedimentThenError) {
    const struct {
        bool impeded;
        int32_t error;
        int32_t state;
        double written;
    } cases[] = {
        {true, 801, 1003, 1100},    // an impediment with its code
        {true, 0, 1003, 1100},      // an impediment alone
        {false, 2151, 1004, 1200},  // an error alone, whatever the state holds
        {false, 0, 1003, 1003},
    };
    for (const auto& c : cases) {
        OnDemandStatus status;
        status.impeded = c.impeded;
        status.error = c.error;
        status.state = c.state;
        Json::Object reply;
        status.WriteStatus(reply);
        EXPECT_EQ(Number(reply, "state"), c.written) << c.error;
        EXPECT_EQ(Number(reply, "error"), c.error != 0 ? c.error : -1) << c.error;
    }
}

TEST(OnDemandStatusTest, NeedsRebaseIsWrittenOnlyAsTrue) {
    for (const auto& [rebase, migration] : {std::pair{false, false}, {true, false}, {false, true}}) {
        OnDemandStatus status;
        status.hasPendingRebase = rebase;
        status.needsMigration = migration;
        Json::Object reply;
        status.WriteStatus(reply);
        const Json::Element* member = reply.Find("needs_rebase");
        if (!rebase && !migration) {
            EXPECT_EQ(member, nullptr);
        } else {
            ASSERT_NE(member, nullptr);
            EXPECT_TRUE(member->IsBoolean() && member->AsBoolean());
        }
    }
}

TEST(OnDemandStatusTest, MembersTheTaskWroteAreReplacedInPlace) {
    OnDemandStatus status;
    status.progress = 0.75;
    Json::Object reply;
    reply["uid"] = Json::Element("g1");
    reply["state"] = Json::Element(5);
    reply["progress"] = Json::Element("old");
    reply["response_uri"] = Json::Element("/update/g1");
    status.WriteStatus(reply);
    EXPECT_EQ(Names(reply),
              (std::vector<std::string>{"uid", "state", "progress", "response_uri", "playable",
                                        "playable_progress", "download_rate", "download_remaining"}));
    EXPECT_EQ(Number(reply, "state"), 1008);
    EXPECT_EQ(Number(reply, "progress"), 0.75);
}

TEST(OnDemandStatusTest, ResetKeepsTheBaselineAndEmptiesTheRest) {
    OnDemandStatus status;
    status.baseline = "b1";
    status.error = 801;
    status.impeded = true;
    status.thresholds = {0.5, 1.0};
    status.downloadTotal = {1};
    status.downloadComplete = true;
    status.state = 1004;
    status.Reset();
    Json::Object reply;
    status.WriteStatus(reply);
    EXPECT_EQ(Names(reply),
              (std::vector<std::string>{"playable", "progress", "playable_progress", "download_rate",
                                        "download_remaining", "state", "baseline"}));
    EXPECT_EQ(Number(reply, "state"), 1008);
}

TEST(OnDemandStatusTest, NoValueThatIsNotFiniteReachesTheReply) {
    OnDemandStatus status;
    status.progress = std::numeric_limits<double>::quiet_NaN();
    status.playableProgress = std::numeric_limits<double>::infinity();
    status.thresholds = {std::numeric_limits<double>::quiet_NaN(), 0.5, 1.0};
    Json::Object reply;
    status.WriteStatus(reply);
    Json::Element parsed;
    ASSERT_TRUE(Json::Parse(Json::Write(Json::Element(reply)), parsed)) << Json::Write(Json::Element(reply));
    EXPECT_EQ(Number(reply, "progress"), 0);
    EXPECT_EQ(Number(reply, "playable_progress"), 0);
}

}  // namespace
