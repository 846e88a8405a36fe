// The Agent's one global guard for exclusive operations. While a guard object lives its holder
// owns the process-wide guard mutex; Drain waits until nobody holds or waits for it.
#pragma once

#include "System/Lock/RefCounted.h"

namespace Agent {

class ConcurrencyGuard : public Vexmoor::Lock::RefCounted {
public:
    // Blocks until the guard is free; the new guard carries one reference.
    static ConcurrencyGuard* Acquire();
    // Returns once no thread holds or waits for the guard. Later acquisitions still work.
    static void Drain();
    // Holders and waiters right now.
    static int32_t HolderCount();

    ~ConcurrencyGuard() override;

private:
    ConcurrencyGuard() = default;
};

}  // namespace Agent
