/*
 * Keeps one process-wide atomic total; relaxed ordering is enough because no other data is
 * published through it.
 */
#include "Agent/AgentInstaller/Source/Base/InstalledBytes.h"

#include <atomic>

namespace {
std::atomic<uint64_t> g_installedBytes{0};
}  // namespace

void AddInstalledBytes(uint64_t bytes) {
    g_installedBytes.fetch_add(bytes, std::memory_order_relaxed);
}

uint64_t GetInstalledBytes() {
    return g_installedBytes.load(std::memory_order_relaxed);
}

void ResetInstalledBytes() {
    g_installedBytes.store(0, std::memory_order_relaxed);
}
