/*
 * Formats a message into a fixed buffer, puts the time, program name and process id before it, and
 * sends the line to standard error.
 */
#include "Platform/Foundation/SystemLog.h"

#include <errno.h>
#include <time.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <string>

namespace Vexmoor::Platform::Foundation {

void SystemLog(const char* format, ...) {
    // The calls below may change errno; callers can log in the middle of handling an error.
    const int savedErrno = errno;
    char text[2048];
    va_list arguments;
    va_start(arguments, format);
    // Longer text is cut to 2047 characters and stays terminated.
    const int length = vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    if (length < 0) text[0] = '\0';
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    char stamp[32];
    strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    // Adding 1000 and dropping the first digit pads the milliseconds: 7 becomes "1007", then
    // "007".
    std::string line = std::string(stamp) + "." + std::to_string(now.tv_nsec / 1'000'000 + 1000).substr(1) +
                       " " + program_invocation_short_name + "[" + std::to_string(getpid()) + "] " + text;
    if (line.back() != '\n') line += '\n';
    // One write, so lines of several threads or processes do not interleave.
    ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
    (void)ignored;
    errno = savedErrno;
}

}  // namespace Vexmoor::Platform::Foundation
