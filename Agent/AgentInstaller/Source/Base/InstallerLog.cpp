/*
 * Formats a debug line once and hands it to the first taker: the sink, then the registered writer,
 * then the core log.
 */
#include "Agent/AgentInstaller/Source/Base/InstallerLog.h"

#include <atomic>
#include <cstdarg>
#include <mutex>

#include "System/Log/Log.h"
#include "System/String/String.h"

namespace {
std::mutex g_sinkLock;
std::function<void(const std::string&)> g_sink;
std::atomic<InstallerLogWriter> g_writer{nullptr};
}  // namespace

void InstallerDebugLog(const char* format, ...) {
    char line[4096];
    va_list arguments;
    va_start(arguments, format);
    Vexmoor::String::VPrintf(line, sizeof line, format, arguments);
    va_end(arguments);
    {
        // The sink runs under this lock, so it must not log or change the sink itself; the writer
        // below runs after the lock is released.
        std::lock_guard<std::mutex> guard(g_sinkLock);
        if (g_sink) {
            g_sink(line);
            return;
        }
    }
    if (InstallerLogWriter writer = g_writer.load(std::memory_order_acquire)) {
        writer(line);
        return;
    }
    // The line is already formatted; passing it through "%s" keeps a percent sign in it literal.
    Vexmoor::Log::Printf(0, "Logs/AgentInstallDebug.log", "%s", line);
}

void SetInstallerLogWriter(InstallerLogWriter writer) {
    g_writer.store(writer, std::memory_order_release);
}

void SetInstallerLogSink(std::function<void(const std::string&)> sink) {
    std::lock_guard<std::mutex> guard(g_sinkLock);
    g_sink = std::move(sink);
}
