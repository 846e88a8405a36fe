/*
 * Formats the local time once into a static buffer, guarded by a once flag, and returns that same
 * buffer from then on, so callers need no lock and must not free it.
 */
#include "System/Log/LogTimestamp.h"

#include <cstdio>
#include <mutex>

#include "System/String/String.h"
#include "System/Time/Time.h"

namespace Vexmoor::Log {

namespace {

char g_timestamp[20];
std::once_flag g_timestampOnce;

}  // namespace

const char* GetLogTimestamp() {
    std::call_once(g_timestampOnce, [] {
        Time::Calendar calendar{};
        Time::ToCalendar(Time::UniversalToLocal(Time::Now()), &calendar);
        // Printed wide, then cut to the stamp's 18 characters.
        char text[96];
        // At 09:07:03 and 5 ms the part from the dash on is "-090703005".
        std::snprintf(text, sizeof text, "%04d%02d%02d-%02d%02d%02d%03d", calendar.year, calendar.month,
                      calendar.day, calendar.hour, calendar.minute, calendar.second,
                      calendar.nanosecond / 1000000);
        String::Copy(g_timestamp, text, sizeof g_timestamp);
    });
    return g_timestamp;
}

}  // namespace Vexmoor::Log
