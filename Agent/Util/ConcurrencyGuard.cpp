/*
 * Serialises exclusive work across the process through one shared state. Acquire counts its caller
 * before it blocks on the flag, so waiters are in the count along with the holder. Destroying a
 * guard clears the flag, wakes one waiter and lowers the count, and the decrement that reaches
 * zero signals the drain side under its own mutex.
 */
#include "Agent/Util/ConcurrencyGuard.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace Agent {

namespace {

struct GuardState {
    // Held for the life of a guard object, which another thread may release, so it is a flag
    // under a mutex rather than a mutex itself.
    std::mutex guardMutex;
    std::condition_variable guardFree;
    bool held = false;
    std::atomic<int32_t> holders{0};
    std::mutex drainMutex;
    std::condition_variable drained;
    bool draining = false;
    bool drainSet = false;
};

GuardState& State() {
    static GuardState state;
    return state;
}

}  // namespace

ConcurrencyGuard* ConcurrencyGuard::Acquire() {
    GuardState& state = State();
    state.holders.fetch_add(1);
    {
        std::unique_lock<std::mutex> lock(state.guardMutex);
        // The flag is tested again after each wake-up, so a spurious one takes nothing.
        state.guardFree.wait(lock, [&] { return !state.held; });
        state.held = true;
    }
    auto* guard = new ConcurrencyGuard;
    guard->AddRef();
    return guard;
}

ConcurrencyGuard::~ConcurrencyGuard() {
    GuardState& state = State();
    {
        std::lock_guard<std::mutex> lock(state.guardMutex);
        state.held = false;
    }
    state.guardFree.notify_one();
    // fetch_sub returns the count before the decrement: 1 - 1 == 0 marks the last one out.
    if (state.holders.fetch_sub(1) - 1 == 0) {
        std::lock_guard<std::mutex> lock(state.drainMutex);
        if (state.draining) {
            state.drainSet = true;
            state.drained.notify_all();
        }
    }
}

void ConcurrencyGuard::Drain() {
    GuardState& state = State();
    std::unique_lock<std::mutex> lock(state.drainMutex);
    state.draining = true;
    if (state.holders.load() == 0) state.drainSet = true;
    state.drained.wait(lock, [&] { return state.drainSet; });
    state.drainSet = false;
}

int32_t ConcurrencyGuard::HolderCount() {
    return State().holders.load();
}

}  // namespace Agent
