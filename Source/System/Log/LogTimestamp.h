// The stamp that every program puts into the names of its dated log files, so that one run's files
// belong together.
#pragma once

namespace Vexmoor::Log {

// Local date and time of the process's first call, "%04d%02d%02d-%02d%02d%02d%03d" (year, month,
// day, hour, minute, second, milliseconds); every later call, on any thread, answers the same text.
const char* GetLogTimestamp();

}  // namespace Vexmoor::Log
