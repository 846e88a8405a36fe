/*
 * Turns a log's plain name into its dated file name and passes the message on to the core logging.
 * Log and WriteLog go through LogV, which leaves the formatting to the core and does not print to
 * standard output itself. LogOutV formats the text first, then writes the same text to the file
 * and to standard output under one lock. The installer's debug lines take the path through Log
 * once their writer is connected.
 */
#include "Agent/Log/AgentLog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "Agent/AgentInstaller/Source/Base/InstallerLog.h"
#include "Agent/Log/CoreLog.h"
#include "System/Log/LogTimestamp.h"
#include "System/String/String.h"
#include "System/Time/Time.h"

namespace Agent {

const char* GetLogTimestamp() {
    return Vexmoor::Log::GetLogTimestamp();
}

void MakeLogFileName(const char* name, char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) return;
    buffer[0] = '\0';
    if (name == nullptr) name = "";
    const char* dot = std::strrchr(name, '.');
    if (dot != nullptr) {
        const size_t stem = static_cast<size_t>(dot - name);
        // The bound stem + 1 ends the copy at the last dot: "Logs/Agent.log" has a stem of 10, so
        // "Logs/Agent" and its terminator are copied, and the stamp and ".log" follow.
        Vexmoor::String::Copy(buffer, name, std::min(size, stem + 1));
    } else {
        Vexmoor::String::Copy(buffer, name, size);
    }
    Vexmoor::String::Append(buffer, "-", size);
    Vexmoor::String::Append(buffer, GetLogTimestamp(), size);
    if (dot != nullptr) Vexmoor::String::Append(buffer, dot, size);
}

void LogV(const char* logName, int channel, const char* format, va_list arguments) {
    char name[1024];
    MakeLogFileName(logName, name, sizeof name);
    Detail::CoreLogVPrintf(channel, name, format, arguments);
}

void Log(const char* logName, int channel, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    LogV(logName, channel, format, arguments);
    va_end(arguments);
}

void WriteLog(const char* logName, int level, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    LogV(logName, level, format, arguments);
    va_end(arguments);
}

namespace {

// To the log file of that exact name (already dated).
void WriteCoreLog(const char* fileName, const char* format, ...) __attribute__((format(printf, 2, 3)));
void WriteCoreLog(const char* fileName, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    Detail::CoreLogVPrintf(0, fileName, format, arguments);
    va_end(arguments);
}

}  // namespace

void LogOutV(const char* logName, const char* format, va_list arguments) {
    if (format == nullptr) return;
    // Formatted once, before the lock: threads logging at once wait only for each other's writes.
    char small[1024];
    va_list copy;
    // A va_list can be walked only once; the copy serves the measuring pass and leaves the
    // original for the second.
    va_copy(copy, arguments);
    const int length = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (length < 0) return;
    std::string large;
    const char* text = small;
    // The returned length leaves out the terminator, so 1023 characters still fit in small and
    // 1024 need the larger buffer.
    if (size_t(length) >= sizeof small) {
        large.resize(size_t(length) + 1);
        std::vsnprintf(large.data(), large.size(), format, arguments);
        text = large.c_str();
    }
    char name[1024];
    MakeLogFileName(logName, name, sizeof name);
    // One message at a time, so that the file and standard output show threads in one order.
    static std::recursive_mutex order;
    std::lock_guard<std::recursive_mutex> lock(order);
    // The finished text goes in as an argument, since a percent sign in it would otherwise be read
    // as a format.
    WriteCoreLog(name, "%s", text);
    std::fwrite(text, 1, size_t(length), stdout);
}

void LogOut(const char* logName, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    LogOutV(logName, format, arguments);
    va_end(arguments);
}

void SetLogFolder(const char* folder) {
    Detail::CoreLogSetFolder(folder);
}

void SetCoreLogForwarder(CoreLogForwarder forwarder) {
    Detail::CoreLogSetForwarder(forwarder);
}

namespace {

void WriteInstallerDebugLine(const char* line) {
    Log(kAgentInstallDebugLog, 0, "%s", line);
}

}  // namespace

void ConnectInstallerDebugLog() {
    SetInstallerLogWriter(&WriteInstallerDebugLine);
}

}  // namespace Agent
