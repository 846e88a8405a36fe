#include "System/Storage/RateMeter.h"

#include <gtest/gtest.h>

#include "System/Streaming/FetchSwitch.h"
#include "System/Time/Clock.h"
#include "System/Time/Time.h"

namespace Vexmoor::Storage {
namespace {

TEST(RateMeter, RateBetweenOldestAndNewestUsefulSamples) {
    struct Case {
        const char* what;
        std::vector<RateSample> ring;  // from slot 0
        int newest;
        uint32_t start;
        int64_t rate;
    } cases[] = {
        {"empty", {}, 0, 0, 0},
        // One sample before the newest: measured from the start time.
        {"single", {{0, 0}, {0, 1000}, {3000, 2500}}, 2, 1000, 2000},
        // Between the oldest and the sample before the newest.
        {"span", {{0, 0}, {1000, 1000}, {5000, 3000}, {99999, 3100}}, 3, 500, 2000},
        // Below 1000 bytes per second is kept, not rounded down to 0.
        {"slow", {{0, 0}, {0, 1000}, {500, 2000}, {700, 2100}}, 3, 1000, 500},
        {"no progress", {{0, 0}, {700, 1000}, {700, 2000}, {700, 2100}}, 3, 0, 0},
    };
    for (const Case& c : cases) {
        RateMeter meter;
        for (size_t i = 0; i < c.ring.size(); ++i) meter.samples[i] = c.ring[i];
        meter.newest = c.newest;
        meter.startTick = c.start;
        EXPECT_EQ(RateMeter::GetRate(&meter), c.rate) << c.what;
    }
}

TEST(RateMeter, RingWrapsAfterSlot50) {
    RateMeter meter;
    meter.newest = 49;
    RateMeter::AddSample(&meter, 10);
    EXPECT_EQ(meter.newest, 50);
    meter.total = 77;
    RateMeter::AddSample(&meter, 20);
    EXPECT_EQ(meter.newest, 0);
    EXPECT_EQ(meter.samples[0].total, 77u);
    EXPECT_EQ(meter.samples[0].tick, 20u);
}

TEST(RateMeter, CountsReportsAndDescribes) {
    Time::FakeClock clock;
    Time::ScopedClockSource scoped(clock);
    static uint64_t seenTotal = 0, seenContext = 0;
    static int64_t seenRate = -1;
    RateMeter meter;
    Time::ResetTimingRecord(&meter);
    meter.context[0] = 42;
    meter.callback = [](uint64_t c0, uint64_t, uint64_t total, int64_t rate) {
        seenContext = c0;
        seenTotal = total;
        seenRate = rate;
    };
    RateMeter::Start(&meter);
    EXPECT_TRUE(meter.enabled);
    clock.AdvanceMilliseconds(50);
    RateMeter::AddBytes(&meter, 100);  // within 100 ms of the newest sample: no sample, no report
    EXPECT_EQ(seenRate, -1);
    clock.AdvanceMilliseconds(950);
    RateMeter::AddBytes(&meter, 400);
    EXPECT_EQ(seenContext, 42u);
    EXPECT_EQ(seenTotal, 500u);
    EXPECT_EQ(seenRate, 500);
    EXPECT_EQ(RateMeter::Describe(&meter), "b,500");

    // With the start delay on, nothing is reported during the first five seconds.
    Streaming::SetRateStartDelay(true);
    seenRate = -1;
    clock.AdvanceMilliseconds(200);
    RateMeter::AddBytes(&meter, 1);
    EXPECT_EQ(seenRate, -1);
    clock.AdvanceMilliseconds(5000);
    RateMeter::AddBytes(&meter, 1);
    EXPECT_NE(seenRate, -1);
    Streaming::SetRateStartDelay(false);

    Time::ResetTimingRecord(&meter);
    EXPECT_FALSE(meter.enabled);
    EXPECT_EQ(meter.total, 0u);
    EXPECT_EQ(RateMeter::GetRate(&meter), 0);
}

TEST(FetchSwitch, SetAndClear) {
    EXPECT_FALSE(Streaming::IsFetchDisabled());
    Streaming::DisableFetch();
    EXPECT_TRUE(Streaming::IsFetchDisabled());
    Streaming::EnableFetch();
    EXPECT_FALSE(Streaming::IsFetchDisabled());
}

}  // namespace
}  // namespace Vexmoor::Storage
