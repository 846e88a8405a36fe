// Atomic counters with full barriers, shared by reference counts, once
// records and the per-object counters of the library.
#pragma once

#include <atomic>
#include <cstdint>

namespace Vexmoor::Lock {

// Adds 1 to the counter and returns the new value.
inline int32_t AtomicIncrement(int32_t* address) {
    return std::atomic_ref<int32_t>(*address).fetch_add(1) + 1;
}

// Subtracts 1 from the counter and returns the new value.
inline int32_t AtomicDecrement(int32_t* address) {
    return std::atomic_ref<int32_t>(*address).fetch_sub(1) - 1;
}

// True when the word held `expected` and now holds `desired`.
inline bool CompareAndSwap(int32_t expected, int32_t desired, int32_t* address) {
    return std::atomic_ref<int32_t>(*address).compare_exchange_strong(expected, desired);
}

// Reads a counter that other threads change with the functions above.
inline int32_t AtomicLoad(const int32_t* address) {
    return std::atomic_ref<int32_t>(*const_cast<int32_t*>(address)).load();
}

}  // namespace Vexmoor::Lock
