// The Agent's logs. Every log file is named after its subject with the time of the process's
// first log write inserted before the extension ("Logs/Agent.log" becomes
// "Logs/Agent-20240131-235959123.log"), so each run writes its own set of files. The core
// logging does the writing; nearly every message also goes to standard output.
#pragma once

#include <cstdarg>
#include <cstddef>

namespace Agent {

inline constexpr const char* kAgentLog = "Logs/Agent.log";
inline constexpr const char* kAgentErrorsLog = "Logs/AgentErrors.log";
inline constexpr const char* kShutdownLog = "Shutdown.log";
inline constexpr const char* kAgentDownloadLog = "Logs/AgentDownload.log";
inline constexpr const char* kAgentUpdateLog = "Logs/AgentUpdate.log";
inline constexpr const char* kAgentClientLog = "Logs/AgentClient.log";
inline constexpr const char* kAgentInstallDebugLog = "Logs/AgentInstallDebug.log";

// Writes one message to the dated form of logName on the core log channel.
void Log(const char* logName, int channel, const char* format, ...) __attribute__((format(printf, 3, 4)));
void LogV(const char* logName, int channel, const char* format, va_list arguments);
// The same line under the name the product rules use: (log file name, level, format, ...).
void WriteLog(const char* logName, int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
// Log on channel 0, then the same format and arguments to standard output.
void LogOut(const char* logName, const char* format, ...) __attribute__((format(printf, 2, 3)));
void LogOutV(const char* logName, const char* format, va_list arguments);

// The dated file name of `name` into buffer (bounded, always terminated).
void MakeLogFileName(const char* name, char* buffer, size_t size);
// The process's stamp "%04d%02d%02d-%02d%02d%02d%03d" of local time at its first call.
const char* GetLogTimestamp();

// Sends the installer's debug lines to the dated kAgentInstallDebugLog (the traces that also go to
// standard output print there themselves).
void ConnectInstallerDebugLog();

// Folder that relative log names are resolved against (the Agent's bundle directory).
void SetLogFolder(const char* folder);

// The core library's forwarded messages arrive as (log name, text); null removes the receiver.
using CoreLogForwarder = void (*)(const char* logName, const char* text);
void SetCoreLogForwarder(CoreLogForwarder forwarder);

}  // namespace Agent
