// The installer engine's per-run flags, polled by every long loop of the
// engine. The host's cancel arrives on another thread, so the flags are atomics.
#pragma once

#include <atomic>

class InstallerEngine {
public:
    // Sets the halt request unless halting is suppressed (while the journal commits).
    void RequestHalt();
    bool IsHaltRequested() const { return haltRequested_.load(std::memory_order_acquire); }
    // The halt came from the user's cancel.
    bool IsCanceled() const { return IsHaltRequested() && canceled_.load(std::memory_order_acquire); }

    void SetHaltSuppressed(bool suppressed) { haltSuppressed_.store(suppressed, std::memory_order_release); }
    bool IsHaltSuppressed() const { return haltSuppressed_.load(std::memory_order_acquire); }

    // The cancel callback registered with InstallerMessages for a run: unless
    // halting is suppressed, sets the canceled and halt-requested flags.
    static void OnCancel(void* engine);

    // Clears the run flags (end of every run).
    void Reset();

private:
    std::atomic<bool> haltRequested_{false};
    std::atomic<bool> canceled_{false};
    std::atomic<bool> haltSuppressed_{false};
};

// The one engine record of the process.
InstallerEngine& GetInstallerEngine();
