// The installer's debug lines ("Logs/AgentInstallDebug.log"). Tests install a
// sink to see the lines instead.
#pragma once

#include <functional>
#include <string>

// Writes one line; with a sink installed the sink gets it instead.
void InstallerDebugLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Null goes back to the log file.
void SetInstallerLogSink(std::function<void(const std::string&)> sink);
// How the host writes a debug line: the Agent writes its dated "Logs/AgentInstallDebug.log". Null
// goes back to the core log's undated file. Standard output is the caller's (the job traces).
using InstallerLogWriter = void (*)(const char* line);
void SetInstallerLogWriter(InstallerLogWriter writer);
