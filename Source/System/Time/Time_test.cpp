#include "System/Time/Time.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <thread>
#include <vector>

namespace {

using namespace Vexmoor::Time;

constexpr int64_t kSecond = kNanosecondsPerSecond;

Calendar Cal(Timestamp t) {
    Calendar c;
    ToCalendar(t, &c);
    return c;
}

int64_t UnixNs(int32_t year, int32_t month, int32_t day, int32_t hour = 0, int32_t minute = 0,
               int32_t second = 0) {
    Calendar c{year, month, day, hour, minute, second, 0, 0, 0};
    return FromCalendar(c) + kUnixEpochOffsetSeconds * kSecond;
}

TEST(TimeConversionTest, UnixEpochAndBase) {
    EXPECT_EQ(FromUnixTime(946684800), 0);
    EXPECT_EQ(FromUnixTime(0), -946684800LL * kSecond);
    EXPECT_EQ(FromCalendar({2000, 1, 1, 0, 0, 0, 0, 0, 0}), 0);
    EXPECT_EQ(FromCalendar({2000, 1, 1, 0, 0, 1, 5, 0, 0}), kSecond + 5);
}

TEST(TimeConversionTest, ToUnixSecondsTruncatesAndSaturates) {
    struct {
        Timestamp stamp;
        int32_t seconds;
    } cases[] = {
        {0, 946684800},
        {-946684800LL * kSecond, 0},
        {-946684800LL * kSecond - kSecond / 2, 0},  // toward zero, not down
        {-946684800LL * kSecond - kSecond, -1},
        {kSecond - 1, 946684800},
        {1200798846999999999LL, 2147483646},
        {1200798847000000000LL, std::numeric_limits<int32_t>::max()},
        {std::numeric_limits<int64_t>::max(), std::numeric_limits<int32_t>::max()},
        {-3094168448000000000LL + 1, -2147483647},
        {-3094168448000000000LL, std::numeric_limits<int32_t>::min()},
        {std::numeric_limits<int64_t>::min(), std::numeric_limits<int32_t>::min()},
    };
    for (const auto& c : cases) EXPECT_EQ(ToUnixSeconds(c.stamp), c.seconds) << c.stamp;
    EXPECT_EQ(ToUnixSeconds(FromUnixTime(1234567890)), 1234567890);
}

TEST(TimeConversionTest, ToCalendarFillsEveryField) {
    struct Case {
        Timestamp stamp;
        Calendar expected;
    };
    const Case cases[] = {
        // One nanosecond before the base lands on the previous day's last second.
        {-1, {1999, 12, 31, 23, 59, 59, 999999999, 5, 364}},
        {0, {2000, 1, 1, 0, 0, 0, 0, 6, 0}},
        // Leap day of a leap year: day of year counts from 0.
        {FromCalendar({2008, 2, 29, 12, 30, 15, 250, 0, 0}), {2008, 2, 29, 12, 30, 15, 250, 5, 59}},
        // Before 1970 with a fraction: the second is floored, not truncated.
        {FromUnixTime(0) - kSecond / 2, {1969, 12, 31, 23, 59, 59, 500000000, 3, 364}},
        // Past 2038-01-19 03:14:07 the seconds clamp to the 32-bit limit.
        {FromUnixTime(INT32_MAX) + 100 * kSecond + 7, {2038, 1, 19, 3, 14, 7, 7, 2, 18}},
        {INT64_MAX, {2038, 1, 19, 3, 14, 7, 854775807, 2, 18}},
        {INT64_MIN, {1901, 12, 13, 20, 45, 52, 145224192, 5, 346}},
    };
    for (const auto& c : cases) {
        const Calendar got = Cal(c.stamp);
        EXPECT_EQ(std::memcmp(&got, &c.expected, sizeof got), 0)
            << c.stamp << " -> " << got.year << '-' << got.month << '-' << got.day << ' ' << got.hour << ':'
            << got.minute << ':' << got.second << '.' << got.nanosecond << " wd " << got.weekday << " yd "
            << got.dayOfYear;
    }
}

TEST(TimeConversionTest, CalendarRoundTrip) {
    for (Timestamp t :
         {Timestamp(0), Timestamp(-1), Timestamp(123456789012345678), Timestamp(-987654321098765432)}) {
        EXPECT_EQ(FromCalendar(Cal(t)), t);
    }
}

TEST(TimeConversionTest, TicksElapsedSurvivesOneWrap) {
    EXPECT_EQ(TicksElapsed(100, 250), 150u);
    EXPECT_EQ(TicksElapsed(0xFFFFFF00u, 0x10u), 0x110u);
    EXPECT_EQ(TicksElapsed(5, 5), 0u);
}

TEST(TimeConversionTest, ParseTimeOfDay) {
    struct Case {
        const char* text;
        Timestamp expected;
    };
    const Case cases[] = {
        {"23:59", 86340 * kSecond},
        {"7:05", (7 * 3600 + 5 * 60) * kSecond},
        {"12", 12 * 3600 * kSecond},
        {"12:", 12 * 3600 * kSecond},
        {" 1:30 pm", 5400 * kSecond},
        {"2147483647", std::numeric_limits<Timestamp>::max()},  // beyond the range: its end
        {"-99999999999:5", std::numeric_limits<Timestamp>::min()},
        {"noon", 0},
        {"", 0},
        {nullptr, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseTimeOfDay(c.text), c.expected) << (c.text ? c.text : "(null)");
}

TEST(HttpDateTest, ThreeFormsGiveTheSameMoment) {
    const Timestamp expected = -162573023LL * kSecond;
    EXPECT_EQ(ParseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT"), expected);
    EXPECT_EQ(ParseHttpDate("Sunday, 06-Nov-94 08:49:37 GMT"), expected);
    EXPECT_EQ(ParseHttpDate("Sun Nov  6 08:49:37 1994"), expected);
    // Month names compare without regard to case; the zone is not read.
    EXPECT_EQ(ParseHttpDate("Sun, 06 NOV 1994 08:49:37 PST"), expected);
}

TEST(HttpDateTest, TwoDigitYearsPivotAt68) {
    Calendar c;
    ToCalendar(ParseHttpDate("Saturday, 05-Nov-05 08:49:37 GMT"), &c);
    EXPECT_EQ(c.year, 2005);
    ToCalendar(ParseHttpDate("Tuesday, 01-Jan-69 00:00:00 GMT"), &c);
    EXPECT_EQ(c.year, 1969);
    ToCalendar(ParseHttpDate("Thursday, 01-Jan-68 00:00:00 GMT"), &c);
    EXPECT_EQ(c.year, 2038);  // 2068 is past the 32-bit limit: clamps to 2038-01-19
    EXPECT_EQ(ParseHttpDate("Thursday, 01-Jan-68 00:00:00 GMT"),
              FromCalendar({2068, 1, 1, 0, 0, 0, 0, 0, 0}));
}

// A server's date centuries away (or a year with digits run on) saturates instead of wrapping
// around to some other moment.
TEST(HttpDateTest, DatesPastTheStampRangeSaturate) {
    constexpr Timestamp kLatest = std::numeric_limits<Timestamp>::max();
    EXPECT_EQ(ParseHttpDate("Sun, 06 Nov 9999 08:49:37 GMT"), kLatest);
    EXPECT_EQ(ParseHttpDate("Sun, 06 Nov 1994208\36749:37 GMT"), kLatest);
    EXPECT_EQ(ParseHttpDate("Uun, +\x11 nov        0997181897101874:"), kLatest);  // two-digit pivot
    EXPECT_EQ(FromCalendar({INT32_MIN, INT32_MIN, 1, 0, 0, 0, 0, 0, 0}),
              std::numeric_limits<Timestamp>::min());
    EXPECT_EQ(FromCalendar({-9999, 1, 1, 0, 0, 0, 0, 0, 0}), std::numeric_limits<Timestamp>::min());
    EXPECT_EQ(FromCalendar({2262, 1, 1, 0, 0, 0, 0, 0, 0}), 8267961600LL * kSecond);  // still in range
}

TEST(HttpDateTest, RejectsWhatItCannotRead) {
    const char* rejected[] = {
        nullptr,
        "",
        "Sun",
        "Sunday 06-Nov-94 08:49:37 GMT",    // third form without a comma
        "Sunday, 06-Nov-94 08:49:37 GMTX",  // 25 characters from the comma
        "Sunday, 06-Nov-94 08:49:37",       // short of the zone
        "Sun, 06 Nov 1994 08:49",           // cut before the seconds
        "Sun Nov  6 08:49",
        "Sun, 06 Xyz 1994 08:49:37 GMT",  // no such month
    };
    for (const char* text : rejected) EXPECT_EQ(ParseHttpDate(text), 0) << (text ? text : "(null)");
}

// A fake clock drives every reading: monotonic counters follow its ticks and
// the wall clock is read once at calibration.
TEST(ClockTest, ReadingsFollowTheInstalledClock) {
    FakeClock fake(5'000'000'000ULL, UnixNs(2010, 6, 1, 12));
    ScopedClockSource scope(fake);

    EXPECT_EQ(GetTicks(), 5'000'000'000ULL);
    EXPECT_EQ(GetTicksPerSecond(), 1'000'000'000ULL);
    EXPECT_EQ(GetSeconds(), 5u);
    EXPECT_EQ(GetMilliseconds(), 5000u);
    EXPECT_EQ(GetMicroseconds(), 5'000'000ULL);
    EXPECT_EQ(GetNanoseconds(), 5'000'000'000ULL);
    EXPECT_EQ(TicksToNanoseconds(42), 42u);
    const Timestamp start = Now();
    EXPECT_EQ(start, FromCalendar({2010, 6, 1, 12, 0, 0, 0, 0, 0}));

    fake.AdvanceMilliseconds(1500);
    EXPECT_EQ(GetMilliseconds(), 6500u);
    EXPECT_EQ(Now() - start, 1500 * 1'000'000LL);

    Stopwatch watch;
    StopwatchRestart(&watch);
    SleepMilliseconds(300'000);  // returns at once on a fake clock
    EXPECT_EQ(TicksElapsed(watch.start, GetMilliseconds()), 300'000u);
}

// Once owned, a fake clock moves only with its owner's sleeps: a background thread that sleeps on
// the installed clock (the log's idle thread does, ten times a second) leaves the test's time alone.
TEST(ClockTest, AnOwnedFakeClockIgnoresOtherThreadsSleeps) {
    FakeClock fake;
    fake.MoveOnlyFromThisThread();
    ScopedClockSource scope(fake);
    const uint64_t start = GetMilliseconds64();
    std::thread other([] {
        for (int i = 0; i < 20; ++i) SleepMilliseconds(100'000);
        SleepMilliseconds(0);
    });
    other.join();
    EXPECT_EQ(GetMilliseconds64(), start);
    SleepMilliseconds(300);
    EXPECT_EQ(GetMilliseconds64(), start + 300);
    fake.AdvanceMilliseconds(5);  // Advance is the test's own move, from any thread
    std::thread([&] { fake.AdvanceMilliseconds(5); }).join();
    EXPECT_EQ(GetMilliseconds64(), start + 310);
}

TEST(ClockTest, SystemClockChangesDoNotMoveNow) {
    FakeClock fake;
    ScopedClockSource scope(fake);
    const Timestamp first = Now();
    fake.SetUnixNanoseconds(UnixNs(2031, 1, 1));  // the user sets the clock forward
    fake.Advance(250);
    EXPECT_EQ(Now() - first, 250);
}

TEST(ClockTest, MillisecondTickWrapsInThirtyTwoBits) {
    FakeClock fake((1ULL << 32) * 1'000'000ULL - 2'000'000ULL);
    ScopedClockSource scope(fake);
    const uint32_t before = GetMilliseconds();
    EXPECT_EQ(before, 0xFFFFFFFEu);
    fake.AdvanceMilliseconds(5);
    EXPECT_EQ(GetMilliseconds(), 3u);
    EXPECT_EQ(TicksElapsed(before, GetMilliseconds()), 5u);
    // The 64-bit reading goes on past the wrap.
    EXPECT_EQ(GetMilliseconds64(), (1ULL << 32) + 3);
}

TEST(ClockTest, ScaledClockRunsFaster) {
    ScaledClock fast(1000.0);
    ScopedClockSource scope(fast);
    const uint32_t start = GetMilliseconds();
    SleepMilliseconds(2000);  // 2 ms of real time
    const uint32_t elapsed = TicksElapsed(start, GetMilliseconds());
    EXPECT_GE(elapsed, 2000u);
    EXPECT_LT(elapsed, 600'000u);  // generous: loaded CI machines stall
}

TEST(ClockTest, HostClockIsMonotonicAndNearTheSystemTime) {
    SetClockSource(nullptr);
    const uint64_t a = GetNanoseconds();
    const Timestamp now = Now();
    const uint64_t b = GetNanoseconds();
    EXPECT_LE(a, b);
    const Timestamp system = FromUnixTime(int32_t(time(nullptr)));
    EXPECT_LT(std::llabs(now - system), 5 * kSecond);
}

TEST(ClockTest, ConcurrentReadersAgreeWithCalibration) {
    std::vector<std::thread> threads;
    std::vector<Timestamp> seen(8);
    for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { seen[i] = Now(); });
    for (auto& t : threads) t.join();
    const Timestamp after = Now();
    for (Timestamp t : seen) EXPECT_LE(t, after);
}

TEST(LocalTimeTest, OffsetAcrossYearEnds) {
    setenv("TZ", "EST5", 1);  // fixed offset, no daylight saving
    tzset();
    for (int year : {1999, 2000, 2003, 2004, 2011, 2012, 2024}) {
        FakeClock dec31(1, UnixNs(year, 12, 31, 23, 30));
        int64_t december, january;
        {
            ScopedClockSource scope(dec31);
            december = GetLocalOffset();
        }
        FakeClock jan1(1, UnixNs(year + 1, 1, 1, 0, 30));
        {
            ScopedClockSource scope(jan1);
            january = GetLocalOffset();
        }
        EXPECT_EQ(december, -5 * 3600 * kSecond) << year;
        EXPECT_EQ(january, december) << year;
    }
}

TEST(LocalTimeTest, DaylightSavingCountsAndLocalStampsPrint) {
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
    FakeClock summer(1, UnixNs(2010, 7, 14, 10, 5, 6));
    ScopedClockSource scope(summer);
    EXPECT_EQ(GetLocalOffset(), 2 * 3600 * kSecond);
    const Timestamp now = Now();
    EXPECT_EQ(LocalToUniversal(UniversalToLocal(now)), now);

    char buffer[32];
    EXPECT_EQ(FormatLocalDateTime(buffer, sizeof buffer), 19);
    EXPECT_STREQ(buffer, "2010-07-14 12.05.06");
    char small[8];
    FormatLocalDateTime(small, sizeof small);
    EXPECT_STREQ(small, "2010-07");
}

TEST(ProcessStartTimeTest, OwnProcessAndMissingProcess) {
    const Timestamp start = GetProcessStartTime(getpid());
    ASSERT_NE(start, 0);
    EXPECT_EQ(start % kSecond, 0);
    const Timestamp now = FromUnixTime(int32_t(time(nullptr)));
    EXPECT_LE(start, now + kSecond);
    EXPECT_GT(start, now - 3600 * kSecond);
    EXPECT_EQ(GetProcessStartTime(0), 0);
    EXPECT_EQ(GetProcessStartTime(-5), 0);
    EXPECT_EQ(GetProcessStartTime(0x7FFFFFF0), 0);
}

}  // namespace

namespace {

TEST(RandomTest, StepIsTwoCombinedLcgSteps) {
    uint32_t state = 0;
    const uint32_t x1 = 12345u;
    const uint32_t x2 = x1 * 1103515245u + 12345u;
    EXPECT_EQ(Vexmoor::Util::RandomStep(&state), (x1 & 0xFFFF0000u) | (x2 >> 16));
    EXPECT_EQ(state, x2);
    // Known values: seed 1 gives x1 = 0x41C67EA6, x2 = 0x967EB0E7.
    state = 1;
    EXPECT_EQ(Vexmoor::Util::RandomStep(&state), 0x41C6967Eu);
    EXPECT_EQ(state, 0x967EB0E7u);
}

TEST(RandomTest, ConcurrentCallersNeverRepeatAState) {
    // With the state changed atomically, N calls from several threads give the
    // same N values the generator yields in sequence.
    constexpr int kThreads = 4, kEach = 2000;
    std::vector<std::vector<uint32_t>> got(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            for (int j = 0; j < kEach; ++j) got[i].push_back(Vexmoor::Util::Random());
        });
    for (auto& t : threads) t.join();
    std::vector<uint32_t> all;
    for (auto& v : got) all.insert(all.end(), v.begin(), v.end());
    std::sort(all.begin(), all.end());
    // Distinct values: the period is 2^31 steps, so no value repeats here
    // unless two callers read the same state.
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
}

}  // namespace
