#include "Agent/AgentInstaller/Source/Base/InstallerHost.h"

#include <atomic>

namespace {

// The host of a process without an engine: a plain halt flag.
class StandInHost final : public InstallerHost {
public:
    void RequestHalt() override { halted_.store(true, std::memory_order_release); }
    bool IsHaltRequested() const override { return halted_.load(std::memory_order_acquire); }
    void Reset() override { halted_.store(false); }

private:
    std::atomic<bool> halted_{false};
};

// Constant-initialised, so a host registered from another unit's static initialiser stays set.
std::atomic<InstallerHost*> g_host{nullptr};

}  // namespace

InstallerHost& GetInstallerHost() {
    if (InstallerHost* host = g_host.load(std::memory_order_acquire)) return *host;
    static StandInHost standIn;
    return standIn;
}

void SetInstallerHost(InstallerHost* host) {
    g_host.store(host, std::memory_order_release);
}
