// The process-wide download engine as the Agent's process level sees it: created by the main
// loop, started at the end of initialisation, fed with speed samples.
#pragma once

#include <atomic>
#include <cstdint>

#include "System/Lock/RefCounted.h"
#include "System/Thread/Thread.h"

namespace Agent {

class DownloadEngine : public Vexmoor::Lock::RefCounted {
public:
    // Creates the engine; the caller holds the one reference.
    static DownloadEngine* Create();
    // The engine with a reference added, or null when none exists.
    static DownloadEngine* Instance();

    // Lets the engine's download thread begin work.
    void SignalStart();
    bool Started() const { return started_.load(); }
    void AddSpeedSample(uint64_t bytesPerSecond);
    uint64_t LastSpeedSample() const { return lastSpeed_.load(); }

    ~DownloadEngine() override;

private:
    DownloadEngine() = default;

    Vexmoor::Thread::Event startEvent_;
    std::atomic<bool> started_{false};
    std::atomic<uint64_t> lastSpeed_{0};
};

// Root: logs "Agent is running as Administrator."; administrator mode without root fails.
bool CheckAgentPrivileges();
// Receiver of the core library's forwarded messages: "%s: %s\n" to the errors log and stdout.
void ForwardCoreLogMessage(const char* logName, const char* text);

}  // namespace Agent
