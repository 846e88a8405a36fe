/*
 * Converts clock ticks into counters and wall-clock stamps through one shared Calibration, which
 * pairs a tick count with the wall time read just after it. Counters scale the source's ticks,
 * while Now adds the ticks elapsed since that pairing to the paired wall time. The first reading
 * builds the calibration, and RecalibrateForSource swaps in another while readers may still be
 * finishing on the old one. Calendar and text conversions work on stamps alone and do not touch
 * the calibration, whereas GetLocalOffset asks the source for its present wall time.
 */
#include "System/Time/Time.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

namespace Vexmoor::Time {

// Time.h does not declare this, so a caller in another source file needs its own matching
// declaration.
void RecalibrateForSource(ClockSource* source);

namespace {

// One calibration, taken once per clock source and never changed afterwards;
// readers see it through one atomic pointer, so no reading takes a lock.
struct Calibration {
    // Kept beside the factors so that one loaded pointer gives ticks and scale of the same clock,
    // even if the source is swapped during a reading.
    ClockSource* source;
    uint64_t ticks;  // host tick count at calibration
    Timestamp wall;  // wall-clock time at calibration
    double nanosecondsPerTick;
    double microsecondsPerTick;
    double millisecondsPerTick;
    double secondsPerTick;
    uint64_t ticksPerSecond;
};

std::atomic<const Calibration*> g_calibration{nullptr};

// Reads through the source at once, so it must not be null. The caller owns the result until it is
// published in g_calibration.
Calibration* MakeCalibration(ClockSource* source) {
    auto* c = new Calibration;
    c->source = source;
    c->ticks = source->ReadTicks();
    const int64_t unixNs = source->ReadUnixNanoseconds();
    // The wall clock is kept at microsecond resolution, as the host reports it.
    const int64_t micros = unixNs / 1000;
    // Dropping the last three digits turns 1,999 ns into 1,000 ns. The epoch shift then moves the
    // count from 1970 to 2000: a wall clock of 1,262,304,000 s becomes a stamp of 315,619,200 s.
    c->wall = micros * 1000 - kUnixEpochOffsetSeconds * kNanosecondsPerSecond;
    uint32_t numerator = 1, denominator = 1;
    source->ReadTimebase(&numerator, &denominator);
    // A zero in either half would make the ratio zero or divide by zero, so both fall back to 1 ns
    // per tick.
    if (numerator == 0 || denominator == 0) numerator = denominator = 1;
    c->nanosecondsPerTick = double(numerator) / double(denominator);
    c->microsecondsPerTick = c->nanosecondsPerTick * 0.001;
    c->millisecondsPerTick = c->nanosecondsPerTick * 1e-6;
    c->secondsPerTick = c->nanosecondsPerTick * 1e-9;
    // The fraction is cut off: at 3 ns per tick this gives 333,333,333.
    c->ticksPerSecond = uint64_t(1e9 / c->nanosecondsPerTick);
    return c;
}

// Calibrations replaced by a new clock source stay allocated: another thread
// may still be reading one. They are few (tests swap clocks a handful of times).
void Retire(const Calibration* old) {
    // Both objects live on the heap and are never destroyed, so a swap during static destruction
    // at exit still finds them.
    static std::mutex* lock = new std::mutex;
    static std::vector<const Calibration*>* retired = new std::vector<const Calibration*>;
    std::lock_guard<std::mutex> guard(*lock);
    retired->push_back(old);
}

// The acquire load pairs with the releasing exchange that published the pointer, so the fields are
// seen filled in. The reference stays valid after a swap because replaced calibrations are
// retired, not freed.
const Calibration& Current() {
    const Calibration* c = g_calibration.load(std::memory_order_acquire);
    if (c != nullptr) return *c;
    Calibration* fresh = MakeCalibration(&GetClockSource());
    const Calibration* expected = nullptr;
    // Only one of several first callers can replace the null. For the others the failed exchange
    // leaves the winner's pointer in expected, which is what they return.
    if (g_calibration.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel)) return *fresh;
    delete fresh;  // another thread calibrated first; its values are equivalent
    return *expected;
}

// Truncates to whole units. The tick count converts to double exactly up to 2^53, about 104 days
// at 1 ns per tick, and is rounded beyond that.
uint64_t Scale(uint64_t ticks, double factor) {
    return uint64_t(double(ticks) * factor);
}

// atoi's reading: leading blanks, a sign, digits up to the first non-digit;
// saturates instead of overflowing.
int ReadInt(const char* p) {
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = (*p++ == '-');
    long long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        // The test comes before the multiplication, so value is at most 2,147,483,646 here and the
        // result fits a long long. Later digits are skipped, and a long negative number ends at
        // -2,147,483,647.
        if (value < INT_MAX) value = value * 10 + (*p - '0');
    }
    if (value > INT_MAX) value = INT_MAX;
    return int(negative ? -value : value);
}

// Tells a real "0" from text without a number, since ReadInt returns 0 for both.
bool StartsWithNumber(const char* p) {
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    if (*p == '+' || *p == '-') ++p;
    return *p >= '0' && *p <= '9';
}

int MonthNumber(const char* p) {
    static const char kMonths[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int m = 0; m < 12; ++m) {
        bool same = true;
        // Stops at the first difference, so a terminator inside the three letters ends the
        // comparison before anything past it is read.
        for (int i = 0; i < 3 && same; ++i)
            same = std::toupper(static_cast<unsigned char>(p[i])) ==
                   std::toupper(static_cast<unsigned char>(kMonths[m][i]));
        if (same) return m + 1;
    }
    return 0;
}

// With a zone five hours behind UTC, 23:30 UTC breaks down to 18:30 local, and the difference is
// -18,000 s.
int64_t LocalOffsetAtUnixSeconds(time_t seconds) {
    tm utc{}, local{};
    gmtime_r(&seconds, &utc);
    localtime_r(&seconds, &local);
    // Both breakdowns read back as if UTC: their difference is the offset,
    // across year ends and leap days alike.
    return (int64_t(timegm(&local)) - int64_t(timegm(&utc))) * kNanosecondsPerSecond;
}

}  // namespace

// The new calibration is complete before the exchange makes it visible. A reader that loaded the
// old one still calls the old source, which must therefore stay alive until such readers are done.
void RecalibrateForSource(ClockSource* source) {
    const Calibration* old = g_calibration.exchange(MakeCalibration(source), std::memory_order_acq_rel);
    if (old != nullptr) Retire(old);
}

// Does nothing once a calibration exists; it does not take a fresh one.
void Initialize() {
    (void)Current();
}

Timestamp Now() {
    const Calibration& c = Current();
    // The unsigned difference read as signed lets a tick slightly older than the calibration count
    // backwards: 90 against 100 gives -10.
    const int64_t elapsed = int64_t(c.source->ReadTicks() - c.ticks);
    return c.wall + int64_t(double(elapsed) * c.nanosecondsPerTick);
}

uint32_t GetMilliseconds() {
    const Calibration& c = Current();
    // Scaling in 64 bits first and narrowing afterwards gives a clean wrap: 2^32 + 3 milliseconds
    // reads as 3.
    return uint32_t(Scale(c.source->ReadTicks(), c.millisecondsPerTick));
}

uint64_t GetMilliseconds64() {
    const Calibration& c = Current();
    return uint64_t(Scale(c.source->ReadTicks(), c.millisecondsPerTick));
}

uint32_t GetSeconds() {
    const Calibration& c = Current();
    return uint32_t(Scale(c.source->ReadTicks(), c.secondsPerTick));
}

uint64_t GetMicroseconds() {
    const Calibration& c = Current();
    return Scale(c.source->ReadTicks(), c.microsecondsPerTick);
}

uint64_t GetNanoseconds() {
    const Calibration& c = Current();
    return Scale(c.source->ReadTicks(), c.nanosecondsPerTick);
}

uint64_t GetTicks() {
    return Current().source->ReadTicks();
}

uint64_t TicksToNanoseconds(uint64_t ticks) {
    return Scale(ticks, Current().nanosecondsPerTick);
}

uint64_t GetTicksPerSecond() {
    return Current().ticksPerSecond;
}

uint32_t TicksElapsed(uint32_t startTick, uint32_t currentTick) {
    // Unsigned subtraction carries across the wrap: from 0xFFFFFF00 to 0x10 is 0x110, or 272 ms.
    return currentTick - startTick;
}

Timestamp FromUnixTime(int32_t unixSeconds) {
    // Widening comes before the subtraction. Even INT32_MIN gives -3,094,168,448 s, whose
    // nanoseconds still fit 64 bits.
    return (int64_t(unixSeconds) - kUnixEpochOffsetSeconds) * kNanosecondsPerSecond;
}

int32_t ToUnixSeconds(Timestamp timestamp) {
    // The bounds are checked on the raw stamp because adding this offset first would overflow near
    // the top of the range.
    constexpr int64_t kOffset = kUnixEpochOffsetSeconds * kNanosecondsPerSecond;
    // The bounds are the stamps whose Unix seconds leave the 32-bit range.
    if (timestamp <= int64_t(INT32_MIN) * kNanosecondsPerSecond - kOffset) return INT32_MIN;
    if (timestamp > (int64_t(INT32_MAX) + 1) * kNanosecondsPerSecond - kOffset - 1) return INT32_MAX;
    // Half a second before 1970 gives 0 here, whereas ToCalendar floors and shows 23:59:59 of the
    // day before.
    return int32_t((timestamp + kOffset) / kNanosecondsPerSecond);
}

Timestamp FromCalendar(const Calendar& calendar) {
    tm t{};
    // The subtraction runs in 64 bits and is then clamped, so a year of INT32_MIN cannot overflow
    // the int field.
    t.tm_year = int(std::clamp<int64_t>(int64_t(calendar.year) - 1900, INT_MIN, INT_MAX));
    t.tm_mon = int(std::clamp<int64_t>(int64_t(calendar.month) - 1, INT_MIN, INT_MAX));
    t.tm_mday = calendar.day;
    t.tm_hour = calendar.hour;
    t.tm_min = calendar.minute;
    t.tm_sec = calendar.second;
    // timegm returns -1 both on failure and for 1969-12-31 23:59:59, so errno must be cleared
    // first to tell them apart.
    errno = 0;
    const time_t unixSeconds = timegm(&t);
    if (unixSeconds == time_t(-1) && errno == EOVERFLOW)
        return calendar.year < 1970 ? std::numeric_limits<Timestamp>::min()
                                    : std::numeric_limits<Timestamp>::max();
    const int64_t seconds = int64_t(unixSeconds) - kUnixEpochOffsetSeconds;
    // Dates from servers and files may lie centuries away: saturate rather than wrap.
    Timestamp stamp = 0;
    // Either step can leave the range. The year 9999 overflows in the multiplication and yields
    // the largest stamp.
    if (__builtin_mul_overflow(seconds, kNanosecondsPerSecond, &stamp) ||
        __builtin_add_overflow(stamp, Timestamp(calendar.nanosecond), &stamp))
        return seconds < 0 ? std::numeric_limits<Timestamp>::min() : std::numeric_limits<Timestamp>::max();
    return stamp;
}

void ToCalendar(Timestamp timestamp, Calendar* calendar) {
    if (calendar == nullptr) return;
    // The remainder takes the stamp's sign, so a negative one is lifted into range. Stamp -1 gives
    // 999,999,999 ns, and the floored second below becomes 946,684,799, the last of 1999.
    int64_t nanoseconds = timestamp % kNanosecondsPerSecond;
    if (nanoseconds < 0) nanoseconds += kNanosecondsPerSecond;

    // Clamp before adding the epoch offset so extreme stamps cannot overflow.
    constexpr int64_t kLow = (int64_t(INT32_MIN) - kUnixEpochOffsetSeconds) * kNanosecondsPerSecond;
    constexpr int64_t kHigh = (int64_t(INT32_MAX) - kUnixEpochOffsetSeconds) * kNanosecondsPerSecond;
    int64_t unixSeconds;
    if (timestamp <= kLow) {
        unixSeconds = INT32_MIN;
    } else if (timestamp >= kHigh) {
        // Only the seconds are clamped; the nanoseconds still come from the original stamp, so
        // INT64_MAX shows 03:14:07 with 854,775,807 ns.
        unixSeconds = INT32_MAX;
    } else {
        // Floor, so the second and the non-negative nanoseconds agree before 1970 too.
        unixSeconds = (timestamp - nanoseconds) / kNanosecondsPerSecond + kUnixEpochOffsetSeconds;
    }

    const time_t seconds = time_t(unixSeconds);
    tm t{};
    gmtime_r(&seconds, &t);
    calendar->year = t.tm_year + 1900;
    calendar->month = t.tm_mon + 1;
    calendar->day = t.tm_mday;
    calendar->hour = t.tm_hour;
    calendar->minute = t.tm_min;
    calendar->second = t.tm_sec;
    calendar->nanosecond = int32_t(nanoseconds);
    calendar->weekday = t.tm_wday;
    calendar->dayOfYear = t.tm_yday;
}

int64_t GetLocalOffset() {
    // Read from the source rather than from the calibration, so the offset follows later changes
    // of the wall clock although Now does not.
    int64_t unixNs = GetClockSource().ReadUnixNanoseconds();
    int64_t seconds = unixNs / kNanosecondsPerSecond;
    // Division truncates toward zero, so a moment 1 ns before 1970 needs this step down to second
    // -1.
    if (unixNs % kNanosecondsPerSecond < 0) --seconds;
    return LocalOffsetAtUnixSeconds(time_t(seconds));
}

Timestamp LocalToUniversal(Timestamp timestamp) {
    // The offset is the one in force now, not at the stamp's own date: a January stamp converted
    // in July gets the summer offset.
    return timestamp - GetLocalOffset();
}

Timestamp UniversalToLocal(Timestamp timestamp) {
    return timestamp + GetLocalOffset();
}

Timestamp ParseTimeOfDay(const char* text) {
    if (text == nullptr || !StartsWithNumber(text)) return 0;
    const int64_t hour = ReadInt(text);
    int64_t minute = 0;
    // ReadInt does not report where it stopped, so this walks the same blanks, sign and digits
    // again to reach the colon. "7:05" then gives 25,500 s, and "12:" keeps minute 0.
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    if (*p == '+' || *p == '-') ++p;
    while (*p >= '0' && *p <= '9') ++p;
    if (*p == ':' && StartsWithNumber(p + 1)) minute = ReadInt(p + 1);
    // The fields saturate at the int range, so the seconds fit; the nanoseconds may not.
    const int64_t seconds = hour * 3600 + minute * 60;
    Timestamp timestamp;
    if (__builtin_mul_overflow(seconds, kNanosecondsPerSecond, &timestamp))
        return seconds < 0 ? std::numeric_limits<Timestamp>::min() : std::numeric_limits<Timestamp>::max();
    return timestamp;
}

int FormatLocalDateTime(char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) return 0;
    Calendar c;
    ToCalendar(UniversalToLocal(Now()), &c);
    // The result is the full length even when the text is cut: an 8-byte buffer holds "2010-07"
    // while 19 is returned. A result of size or more therefore means truncation.
    return std::snprintf(buffer, size, "%04d-%02d-%02d %02d.%02d.%02d", c.year, c.month, c.day, c.hour,
                         c.minute, c.second);
}

// Adds the process's start, counted in clock ticks since boot, to the boot time in /proc/stat.
// With boot at second 1,000,000 and 12,345 ticks at 100 per second, the start is second 1,000,123.
Timestamp GetProcessStartTime(pid_t processId) {
    if (processId <= 0) return 0;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", int(processId));
    FILE* f = std::fopen(path, "re");
    if (f == nullptr) return 0;
    char line[2048];
    const bool read = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    if (!read) return 0;

    // The command name in parentheses may hold blanks: count fields after the last ')'.
    const char* p = std::strrchr(line, ')');
    if (p == nullptr) return 0;
    ++p;
    unsigned long long startTicks = 0;
    // The first field after the name is number 3, and field 22 holds the start ticks. A line that
    // ends sooner gives 0.
    for (int field = 3; field <= 22; ++field) {
        while (*p == ' ') ++p;
        if (*p == '\0' || *p == '\n') return 0;
        if (field == 22) startTicks = std::strtoull(p, nullptr, 10);
        while (*p != ' ' && *p != '\0') ++p;
    }

    f = std::fopen("/proc/stat", "re");
    if (f == nullptr) return 0;
    // Stays -1 when no btime line turns up, which the check below turns into a result of 0.
    long long bootSeconds = -1;
    while (std::fgets(line, sizeof line, f) != nullptr) {
        if (std::strncmp(line, "btime ", 6) == 0) {
            bootSeconds = std::strtoll(line + 6, nullptr, 10);
            break;
        }
    }
    std::fclose(f);
    const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    if (bootSeconds < 0 || ticksPerSecond <= 0) return 0;
    const int64_t unixSeconds = bootSeconds + int64_t(startTicks / (unsigned long long)ticksPerSecond);
    return (unixSeconds - kUnixEpochOffsetSeconds) * kNanosecondsPerSecond;
}

// The fourth character picks the form, which fixes where each field starts. The length checks keep
// those offsets inside the text.
Timestamp ParseHttpDate(const char* text) {
    if (text == nullptr) return 0;
    const size_t length = std::strlen(text);
    if (length < 4) return 0;

    size_t day, month, year, time;
    if (text[3] == ',') {  // Sun, 06 Nov 1994 08:49:37 GMT
        // The seconds start at 17 + 6 = 23, so 25 characters just cover both digits; the zone may
        // be absent.
        if (length < 25) return 0;
        day = 5, month = 8, year = 12, time = 17;
    } else if (text[3] == ' ') {  // Sun Nov  6 08:49:37 1994
        if (length < 22) return 0;
        month = 4, day = 8, time = 11, year = 20;
    } else {  // Sunday, 06-Nov-94 08:49:37 GMT
        const char* comma = std::strchr(text, ',');
        if (comma == nullptr) return 0;
        const size_t at = size_t(comma - text);
        // The weekday's length varies, so offsets count from the comma. The part from there, as in
        // ", 06-Nov-94 08:49:37 GMT", must be exactly 24 characters.
        if (length - at != 24) return 0;
        day = at + 2, month = at + 5, year = at + 9, time = at + 12;
    }

    Calendar c{};
    c.month = MonthNumber(text + month);
    // The month is the one field checked for validity. Others pass to FromCalendar, where timegm
    // normalises them: 31 Nov becomes 1 Dec.
    if (c.month == 0) return 0;
    c.day = ReadInt(text + day);
    // A year with digits run on (or a sign) is kept to five digits, far past the stamps' range.
    c.year = std::clamp(ReadInt(text + year), -99999, 99999);
    // No digit in third place means a two-digit year: 94 becomes 1994, 05 becomes 2005 and 68
    // becomes 2068.
    if (!(text[year + 2] >= '0' && text[year + 2] <= '9')) c.year += c.year > 68 ? 1900 : 2000;
    c.hour = ReadInt(text + time);
    c.minute = ReadInt(text + time + 3);
    c.second = ReadInt(text + time + 6);
    return FromCalendar(c);
}

void StopwatchRestart(Stopwatch* record) {
    // Pass the stored tick to TicksElapsed with a later GetMilliseconds to get the time since the
    // restart.
    if (record != nullptr) record->start = GetMilliseconds();
}

}  // namespace Vexmoor::Time

namespace Vexmoor::Util {

// The low bits of such a generator repeat after short cycles, so the result joins two high halves.
// State 1 gives x1 = 0x41C67EA6 and x2 = 0x967EB0E7, hence 0x41C6967E.
uint32_t RandomStep(uint32_t* state) {
    const uint32_t x1 = *state * 1103515245u + 12345u;
    const uint32_t x2 = x1 * 1103515245u + 12345u;
    *state = x2;
    return (x1 & 0xFFFF0000u) | (x2 >> 16);
}

uint32_t Random() {
    static std::atomic<uint32_t> state{Time::GetMilliseconds()};
    // A compare-and-swap loop keeps the sequence exact under concurrent callers.
    uint32_t current = state.load(std::memory_order_relaxed);
    uint32_t next, result;
    do {
        // Steps a copy, because a failed exchange reloads current and the step must be redone from
        // there. Only the successful try's result is returned, so two callers cannot use up the
        // same step.
        next = current;
        result = RandomStep(&next);
    } while (!state.compare_exchange_weak(current, next, std::memory_order_relaxed));
    return result;
}

}  // namespace Vexmoor::Util
