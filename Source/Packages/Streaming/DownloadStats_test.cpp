#include "Packages/Streaming/DownloadStats.h"

#include <gtest/gtest.h>

#include <vector>

#include "System/Time/Clock.h"

namespace Vexmoor::Storage {
namespace {

struct Call {
    std::uint64_t counter1, counter2, downloaded;
    std::uint32_t rate;
};
std::vector<Call> g_calls;
void Remember(std::uint64_t c1, std::uint64_t c2, std::uint64_t downloaded, std::uint32_t rate) {
    g_calls.push_back({c1, c2, downloaded, rate});
}

class DownloadStatsTest : public ::testing::Test {
protected:
    void SetUp() override {
        StopStatistics(true);
        SetProgressThrottle(false);
        SetProgressCallback(Remember);
        g_calls.clear();
    }
    void TearDown() override {
        StopStatistics(true);
        SetProgressCallback(nullptr);
        SetProgressThrottle(false);
    }
    Time::FakeClock clock_;
    Time::ScopedClockSource scoped_{clock_};
};

TEST_F(DownloadStatsTest, SamplesEveryHundredMillisecondsAndTheRateSpansTheRing) {
    StartStatistics();
    EXPECT_EQ(0u, GetDownloadRate(GetDownloadStats()));  // no time passed
    AddDownloadedBytes(500);                             // within 100 ms: counted, no sample
    EXPECT_TRUE(g_calls.empty());
    clock_.AdvanceMilliseconds(100);
    AddDownloadedBytes(500);  // exactly 100 ms: still no sample
    EXPECT_TRUE(g_calls.empty());
    clock_.AdvanceMilliseconds(900);
    AddDownloadedBytes(1000);
    ASSERT_EQ(1u, g_calls.size());
    EXPECT_EQ(2000u, g_calls[0].downloaded);
    EXPECT_EQ(2000u, g_calls[0].rate);  // 2000 bytes over the second since the start sample

    // Fill the ring: 50 samples of 1000 bytes, 200 ms apart; the oldest ones fall out.
    for (int i = 0; i < 60; ++i) {
        clock_.AdvanceMilliseconds(200);
        AddDownloadedBytes(1000);
    }
    EXPECT_EQ(5000u, g_calls.back().rate);  // 1000 bytes per 200 ms across the 51 newest samples
    EXPECT_EQ(62000u, GetDownloadStats()->downloaded);

    AddCounter1(7);
    AddCounter2(9);
    EXPECT_EQ(7u, g_calls.back().counter1);
    EXPECT_EQ(9u, g_calls.back().counter2);

    StopStatistics(false);
    const std::size_t calls = g_calls.size();
    clock_.AdvanceMilliseconds(1000);
    AddDownloadedBytes(1);  // counted while stopped, but nobody is told
    EXPECT_EQ(calls, g_calls.size());
    EXPECT_EQ(62001u, GetDownloadStats()->downloaded);
    StopStatistics(true);
    EXPECT_EQ(0u, GetDownloadStats()->downloaded);
    EXPECT_EQ(0u, GetDownloadRate(GetDownloadStats()));
}

TEST_F(DownloadStatsTest, ThrottleHoldsTheCallbackForTheFirstFiveSeconds) {
    SetProgressThrottle(true);
    StartStatistics();
    clock_.AdvanceMilliseconds(4999);
    AddDownloadedBytes(10);
    AddCounter1(1);
    EXPECT_TRUE(g_calls.empty());
    clock_.AdvanceMilliseconds(1);
    AddCounter1(1);
    ASSERT_EQ(1u, g_calls.size());
    EXPECT_EQ(2u, g_calls[0].counter1);
    EXPECT_EQ(10u, g_calls[0].downloaded);
    EXPECT_EQ(2u, g_calls[0].rate);  // 10 bytes over the 4999 ms since the start sample
}

}  // namespace
}  // namespace Vexmoor::Storage
