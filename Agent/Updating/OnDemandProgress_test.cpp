#include "Agent/Updating/OnDemandProgress.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "Agent/Updating/OnDemandStatus.h"

namespace {

using Agent::OnDemandCounters;

// A run whose counters weigh nothing yet (no totals, or a source that gave no speed) has made no
// progress: the bar starts at 0, and the thresholds computed once the totals come start from there.
TEST(OnDemandProgress, NothingWeighedYetIsNoProgress) {
    struct Case {
        const char* name;
        int64_t total;   // of source 1, section 0
        double perUnit;  // seconds per unit of source 1
    } cases[] = {
        {"no totals", 0, 0.5},
        {"a source of speed 0", 1000000, 0.0},
        {"neither", 0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OnDemandCounters counters;
        counters.totals[OnDemandCounters::Index(1, 0)] = c.total;
        counters.secondsPerUnit[1] = c.perUnit;
        Agent::OnDemandStatus status;
        Agent::RecomputeProgress(counters, 3, 0.0, 0.0, false, status);
        EXPECT_EQ(status.progress, 0.0);
        EXPECT_EQ(status.playableProgress, 0.0);

        // The totals arrive: the thresholds share the rest of the bar by weighted time.
        for (int32_t section = 0; section < 3; ++section)
            counters.totals[OnDemandCounters::Index(1, section)] = int64_t(section + 1) * 1000000;
        counters.secondsPerUnit[1] = 1.0;
        double progressAtInit = -1, playableAtInit = -1;
        Agent::ComputeThresholds(counters, status, &progressAtInit, &playableAtInit);
        ASSERT_EQ(status.thresholds.size(), 3u);
        EXPECT_NEAR(status.thresholds[0], 1.0 / 6, 1e-12);
        EXPECT_NEAR(status.thresholds[1], 0.5, 1e-12);
        EXPECT_EQ(status.thresholds[2], 1.0);
        EXPECT_EQ(progressAtInit, 0.0);
        EXPECT_EQ(playableAtInit, 0.0);
    }
}

// A finished section with nothing in it still counts as done once the thresholds are known.
TEST(OnDemandProgress, AnEmptyLaterSectionCountsAsDone) {
    OnDemandCounters counters;
    counters.secondsPerUnit[3] = 1.0;
    counters.totals[OnDemandCounters::Index(3, 0)] = 10;
    counters.done[OnDemandCounters::Index(3, 0)] = 10;
    for (int32_t source : {2, 3, 4})
        for (int32_t section : {0, 1})
            OnDemandCounters::Set(counters.sectionDone, OnDemandCounters::Index(source, section));
    Agent::OnDemandStatus status;
    status.thresholds = {0.25, 0.5, 1.0};
    Agent::RecomputeProgress(counters, 4, 0.0, 0.0, true, status);
    EXPECT_EQ(status.playableProgress, 1.0);
    EXPECT_EQ(status.progress, 1.0);
}

// The times left come from the speeds the sources' own reports showed, never from a speed a
// component or an installation form merely claims: without a measure there is no time.
TEST(OnDemandProgress, TimesComeFromMeasuredSpeedsOnly) {
    struct Report {
        int32_t source, section;
        int64_t total, done;
    };
    struct Case {
        const char* name;
        std::vector<Report> reports;
        double claimed[5];   // seconds per unit as the components said
        double measured[5];  // seconds per unit as their reports showed
        std::vector<std::pair<int32_t, int32_t>> sectionsDone;
        int32_t timePlayable, timeComplete;
    } cases[] = {
        {"an install form's speed alone gives no time", {{1, 0, 992462, 0}}, {0, 1.0, 0, 0, 0}, {}, {}, 0, 0},
        {"a measured download gives its time left",
         {{3, 0, 1000, 400}, {3, 1, 2000, 0}},
         {},
         {0, 0, 0, 0.01, 0},
         {},
         6,
         26},
        {"the slowest source at work sets the time",
         {{3, 0, 1000, 400}, {4, 0, 200, 100}},
         {0, 0, 0, 1.0, 1.0},
         {0, 0, 0, 0.01, 0.5},
         {},
         50,
         50},
        {"a source without a measure leaves the time to those with one",
         {{3, 0, 1000, 400}, {4, 0, 200, 100}},
         {},
         {0, 0, 0, 0.01, 0},
         {},
         6,
         6},
        {"under a second left is one second", {{3, 0, 10, 9}}, {}, {0, 0, 0, 0.001, 0}, {}, 1, 1},
        {"a finished section has nothing left",
         {{3, 0, 1000, 400}, {3, 1, 500, 0}},
         {},
         {0, 0, 0, 0.01, 0},
         {{3, 0}},
         0,
         5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OnDemandCounters counters;
        for (const Report& r : c.reports) {
            counters.totals[OnDemandCounters::Index(r.source, r.section)] = r.total;
            counters.done[OnDemandCounters::Index(r.source, r.section)] = r.done;
        }
        for (int32_t source = 0; source < 5; ++source) {
            counters.secondsPerUnit[source] = c.claimed[source];
            counters.measuredSecondsPerUnit[source] = c.measured[source];
        }
        for (const auto& [source, section] : c.sectionsDone)
            OnDemandCounters::Set(counters.sectionDone, OnDemandCounters::Index(source, section));
        Agent::OnDemandStatus status;
        Agent::RecomputeProgress(counters, 4, 0.0, 0.0, false, status);
        EXPECT_EQ(status.timePlayable, c.timePlayable);
        EXPECT_EQ(status.timeComplete, c.timeComplete);
    }
}

// A download that gave no speed (nothing measured before it) still moves the bar as it goes.
TEST(OnDemandProgress, ASourceWithoutASpeedStillMovesTheBar) {
    OnDemandCounters counters;
    counters.totals[OnDemandCounters::Index(3, 0)] = 1000;
    counters.totals[OnDemandCounters::Index(3, 1)] = 3000;
    double progressAtInit = 0, playableAtInit = 0;
    Agent::OnDemandStatus status;
    Agent::ComputeThresholds(counters, status, &progressAtInit, &playableAtInit);
    ASSERT_EQ(status.thresholds.size(), 3u);
    EXPECT_DOUBLE_EQ(status.thresholds[0], 0.25);
    counters.done[OnDemandCounters::Index(3, 0)] = 500;
    Agent::RecomputeProgress(counters, 4, progressAtInit, playableAtInit, false, status);
    EXPECT_DOUBLE_EQ(status.playableProgress, 0.5);
    EXPECT_DOUBLE_EQ(status.progress, 0.125);
}

}  // namespace
