// The core library's time base: wall-clock time stamps in nanoseconds since
// 2000-01-01 00:00:00 UTC that follow the monotonic clock after one
// calibration, monotonic counters for time-outs and rates, calendar
// conversions, HTTP dates and the small pseudo-random generator.
// All readings go through the installed ClockSource (System/Time/Clock.h).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "System/Time/Clock.h"

namespace Vexmoor::Time {

// Signed nanoseconds since 2000-01-01 00:00:00 UTC.
using Timestamp = int64_t;

// Seconds from 1970-01-01 to 2000-01-01.
inline constexpr int64_t kUnixEpochOffsetSeconds = 946684800;
inline constexpr int64_t kNanosecondsPerSecond = 1'000'000'000;

// Broken-down calendar time. Weekday (0 = Sunday) and day of year (0-365) are
// filled by ToCalendar and ignored by FromCalendar.
struct Calendar {
    int32_t year;        // full year, e.g. 2010
    int32_t month;       // 1-12
    int32_t day;         // 1-31
    int32_t hour;        // 0-23
    int32_t minute;      // 0-59
    int32_t second;      // 0-60
    int32_t nanosecond;  // 0-999999999
    int32_t weekday;
    int32_t dayOfYear;
};

// Simple stopwatch: the millisecond tick at its last restart.
struct Stopwatch {
    uint32_t start = 0;
};

// Calibrates the time base against the installed clock. Clocks calibrate on
// first use by themselves; calling this early only fixes the moment.
void Initialize();

// Current wall-clock time; follows the monotonic clock after calibration, so
// later changes of the system clock do not move it.
Timestamp Now();
// Monotonic milliseconds, low 32 bits: wraps after ~49.7 days, use differences.
uint32_t GetMilliseconds();
// Monotonic milliseconds, all 64 bits (the game stub's clock, which never wraps).
uint64_t GetMilliseconds64();
// Monotonic seconds, low 32 bits.
uint32_t GetSeconds();
// Monotonic microseconds and nanoseconds.
uint64_t GetMicroseconds();
uint64_t GetNanoseconds();
// The raw host tick count, its conversion and its rate.
uint64_t GetTicks();
uint64_t TicksToNanoseconds(uint64_t ticks);
uint64_t GetTicksPerSecond();
// Milliseconds from start to current on the 32-bit millisecond tick, modulo
// 2^32, so one wrap between them is harmless.
uint32_t TicksElapsed(uint32_t startTick, uint32_t currentTick);

// Unix seconds (1970 epoch) to a time stamp.
Timestamp FromUnixTime(int32_t unixSeconds);
// Time stamp to Unix seconds (1970 epoch), truncated toward zero and
// saturated to the signed 32-bit range.
int32_t ToUnixSeconds(Timestamp timestamp);
// UTC calendar time to a time stamp (fields out of range are normalised the
// way the C library's timegm does); a moment past the stamps' range, some 292
// years either side of 2000, gives the nearest stamp.
Timestamp FromCalendar(const Calendar& calendar);
// Time stamp to UTC calendar time. Seconds clamp to the signed 32-bit range of
// Unix time (1901-12-13 20:45:52 to 2038-01-19 03:14:07).
void ToCalendar(Timestamp timestamp, Calendar* calendar);

// Local time minus UTC at the current wall-clock moment, in nanoseconds.
int64_t GetLocalOffset();
// Time stamp minus / plus the local offset. A "local" time stamp is what the
// local calendar time would count if it were UTC (print it with ToCalendar).
Timestamp LocalToUniversal(Timestamp timestamp);
Timestamp UniversalToLocal(Timestamp timestamp);

// Reads "%d:%d" (hour, minute) as that time of day on 2000-01-01 UTC; missing
// fields count 0, null or text without a leading number gives 0; a time past
// the timestamp range gives its end.
Timestamp ParseTimeOfDay(const char* text);
// Writes the current local date and time as "YYYY-MM-DD HH.MM.SS", bounded by
// size (terminator included). Returns the length vsnprintf reports.
int FormatLocalDateTime(char* buffer, size_t size);
// Start of the given process in whole seconds, from the kernel's process
// table; 0 when it cannot be queried.
Timestamp GetProcessStartTime(pid_t processId);
// Reads an HTTP date in any of its three forms (RFC 7231 IMF-fixdate, RFC 850,
// asctime); the zone is not read, every date counts as UTC. 0 for null, for
// text too short for its form, an unknown month, or an RFC 850 text whose part
// from the comma on is not 24 characters.
Timestamp ParseHttpDate(const char* text);

// Stores the current millisecond tick in the stopwatch.
void StopwatchRestart(Stopwatch* record);

}  // namespace Vexmoor::Time

namespace Vexmoor::Util {

// Pseudo-random 32-bit value from a process-wide state seeded once with the
// millisecond tick. Not for secrets. Safe from any thread.
uint32_t Random();

// One call's worth of the generator on a caller's own state: two LCG steps,
// the high half of each, and the state advanced by both.
uint32_t RandomStep(uint32_t* state);

}  // namespace Vexmoor::Util
