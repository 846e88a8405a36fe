// A synchronous callback that collects a response body into memory. The
// owner resets body, byte count and result before each attempt.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "Packages/URL/DownloadCallback.h"
#include "System/Thread/Thread.h"

namespace System_Streaming {

class HttpCallback : public Vexmoor::URL::DownloadCallback {
public:
    HttpCallback() { body.reserve(1024); }

    bool WantsBody() override { return true; }
    uint32_t GetTimeoutMs() override { return timeoutMs; }
    bool IsCancelled() override { return cancelled.load(std::memory_order_acquire); }
    bool IsSynchronous() override { return true; }
    // Waits for OnComplete's event without a time limit.
    void WaitForCompletion() override { completion.Wait(); }
    // Appends positive-length blocks; never refuses.
    bool OnData(const uint8_t* bytes, int32_t length) override;
    // Stores the result, then sets the event.
    void OnComplete(Vexmoor::URL::DownloadResult result) override;
    virtual void SetTimeoutMs(uint32_t milliseconds) { timeoutMs = milliseconds; }

    std::string body;
    int32_t bytesReceived = 0;
    Vexmoor::URL::DownloadResult result = Vexmoor::URL::Success;
    uint32_t timeoutMs = 60000;
    Vexmoor::Thread::Event completion;
    std::atomic<bool> cancelled{false};
};

}  // namespace System_Streaming
