/*
 * Formats a message into a fixed buffer and passes it to the installed sink, or to the debug log
 * file while none is set. The sink runs under the mutex that guards it, so it must not call either
 * function here.
 */
#include "Agent/AgentInstaller/Source/InstallerLog.h"

#include <cstdarg>
#include <mutex>

#include "System/Log/Log.h"
#include "System/String/String.h"

namespace {
std::mutex g_sinkLock;
std::function<void(const std::string&)> g_sink;
}  // namespace

void InstallerDebugLog(const char* format, ...) {
    char line[4096];
    va_list arguments;
    va_start(arguments, format);
    Vexmoor::String::VPrintf(line, sizeof line, format, arguments);
    va_end(arguments);
    {
        std::lock_guard<std::mutex> guard(g_sinkLock);
        if (g_sink) {
            g_sink(line);
            return;
        }
    }
    Vexmoor::Log::Printf(0, "Logs/AgentInstallDebug.log", "%s", line);
}

void SetInstallerLogSink(std::function<void(const std::string&)> sink) {
    std::lock_guard<std::mutex> guard(g_sinkLock);
    g_sink = std::move(sink);
}
