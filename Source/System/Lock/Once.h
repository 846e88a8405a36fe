// One-time initialisation without a lock: usable before any mutex exists
// (the shared mutex attribute itself is built through it).
#pragma once

#include <atomic>
#include <cstdint>

namespace Vexmoor::Thread {

// A record filled with zeros (a static one, or `OnceRecord{}`) has not run.
struct OnceRecord {
    std::atomic<uint8_t> done{0};     // non-zero once the function has returned
    std::atomic<int32_t> entries{0};  // callers that have come in; never reset
};

using OnceFunction = void (*)(void* argument);

// Runs `function(argument)` once per record; every caller returns only after
// that call has returned. Later callers wait in 1 ms sleeps.
void CallOnce(OnceRecord* record, OnceFunction function, void* argument);

}  // namespace Vexmoor::Thread
