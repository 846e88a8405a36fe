// Reference-counted completion notification of streaming requests.
#pragma once

#include <atomic>
#include <cstdint>

#include "System/Lock/Atomic.h"

namespace Vexmoor::Streaming {

// Abstract: when the last reference goes, Release calls Run, which does the
// completion work (reading Success() for the outcome) and ends by deleting
// the object (`delete this`). The count starts at 0; the creator adds its own
// reference. The success flag starts true.
class CompletionCallback {
public:
    CompletionCallback() = default;
    CompletionCallback(const CompletionCallback&) = delete;
    CompletionCallback& operator=(const CompletionCallback&) = delete;
    virtual ~CompletionCallback() = default;

    // Atomic increment; returns the new count.
    int32_t AddRef() { return Lock::AtomicIncrement(&count_); }
    // Atomic decrement; returns the new count. From 1 to 0 it runs the completion.
    int32_t Release();
    int32_t RefCount() const { return Lock::AtomicLoad(&count_); }

    bool Success() const { return success_.load(std::memory_order_acquire); }
    void SetSuccess(bool success) { success_.store(success, std::memory_order_release); }

protected:
    // The completion; must end by deleting this object.
    virtual void Run() = 0;

private:
    std::atomic<bool> success_{true};
    int32_t count_ = 0;
};

}  // namespace Vexmoor::Streaming
