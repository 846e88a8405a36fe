/*
 * Passes the streaming question on to the repair code and answers locality through one
 * process-wide hook.
 */
#include "Packages/Pakvane/Detail/StreamingSeam.h"

#include <atomic>

#include "Packages/Pakvane/PkvRepair.h"

namespace Vexmoor::Pakvane::Detail {
namespace {
std::atomic<RangeLocalHook> g_hook{nullptr};
}

bool IsStreamedFile(const FileObject* hostFile) {
    return IsHostStreamed(hostFile);
}

bool IsRangeLocal(const FileObject* hostFile, uint64_t position, uint64_t length) {
    // Loaded once, so a concurrent reset to null cannot fall between test and call.
    RangeLocalHook hook = g_hook.load();
    return hook ? hook(hostFile, position, length) : true;
}

void SetRangeLocalHook(RangeLocalHook hook) {
    g_hook.store(hook);
}

}  // namespace Vexmoor::Pakvane::Detail
