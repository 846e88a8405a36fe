// Helpers of the threading tests: generous waits, never exact sleeps.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace Vexmoor::Thread::Testing {

// Polls the condition until it holds or the (generous) limit passes.
inline bool WaitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace Vexmoor::Thread::Testing
