// The launcher's log files. The program works in its bundle's folder, so both lie in its "Logs"
// folder.
#pragma once

#include <cstddef>

namespace Kestrin {

// The name with "-" and the process's log time stamp ("%04d%02d%02d-%02d%02d%02d%03d") inserted
// before its last ".", or appended when it has none; bounded by the buffer and always ended.
void MakeTimestampedLogName(const char* name, char* buffer, size_t size);
// "Logs/agentclient-<time stamp>.log": the Agent client's request log. Made once.
const char* GetAgentClientLogPath();
// "<working folder>/Logs/<bundle name less its extension>.log": the launcher's own log. Made once.
const char* GetLogFilePath();
// Appends one formatted message (with its own "\n") to the launcher's log.
void WriteLauncherLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace Kestrin
