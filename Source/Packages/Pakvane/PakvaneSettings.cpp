/*
 * Keeps the library's process-wide switches and callbacks in atomics, and the last error code in a
 * word of each thread. Setters only store a value, and readers pick it up at their next query,
 * with no lock between them. Reporting an error writes both the thread's word and its error chain.
 */
#include "Packages/Pakvane/PakvaneSettings.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "Packages/Pakvane/Detail/CoreSeam.h"
#include "Packages/Pakvane/PakvaneFormat.h"

namespace Vexmoor::Pakvane {
namespace {
// Read without a lock by the paths that use them; set once at start.
std::atomic<bool> g_repairDisabled{false};
// Stored inverted, like the retry switch below, so the initial false means enabled.
std::atomic<bool> g_attributesOff{false};
std::atomic<bool> g_finalRetryOff{false};
std::atomic<void*> g_verifyHook{nullptr};
std::atomic<BrokenFileCallback> g_brokenFile{nullptr};
}  // namespace

void SFileSetVerifyHook(void* hook) {
    g_verifyHook.store(hook);
}
void* SFileGetVerifyHook() {
    return g_verifyHook.load();
}
void SFileSetBrokenFileCallback(BrokenFileCallback callback) {
    // The default ordering, unlike relaxed, also makes data written before this call visible to a
    // thread that loads the pointer.
    g_brokenFile.store(callback);
}
BrokenFileCallback GetBrokenFileCallback() {
    return g_brokenFile.load();
}
bool SFileEnableFinalReadRetry(bool on) {
    g_finalRetryOff.store(!on, std::memory_order_relaxed);
    return true;
}
bool FinalReadRetryEnabled() {
    return !g_finalRetryOff.load(std::memory_order_relaxed);
}

void SFileSetRepairDisabled(bool disabled) {
    g_repairDisabled.store(disabled, std::memory_order_relaxed);
}
bool IsRepairDisabled() {
    return g_repairDisabled.load(std::memory_order_relaxed);
}

bool SFileEnableAttributes(bool on) {
    g_attributesOff.store(!on, std::memory_order_relaxed);
    return true;
}
bool AttributesEnabled() {
    return !g_attributesOff.load(std::memory_order_relaxed);
}

namespace {
// Starts at 0 in each new thread.
thread_local int t_lastError = 0;
}

int SFileGetLastError() {
    return t_lastError;
}
void SFileSetLastError(int code) {
    t_lastError = code;
}

void ReportArchiveError(int code, const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    // Cuts the message at 1023 characters and still terminates it.
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    t_lastError = code;
    Detail::AddErrorInfo(code, text, kArchiveErrorLevel);
}

}  // namespace Vexmoor::Pakvane
