// Clock readings of the threading layer. Kept behind these three calls so the layer follows the
// core time base.
#pragma once

#include <cstdint>
#include <ctime>

namespace Vexmoor::Thread::Detail {

// Wall-clock nanoseconds since 2000-01-01 00:00:00 UTC.
inline int64_t Now() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return (int64_t(ts.tv_sec) - 946684800LL) * 1000000000LL + ts.tv_nsec;
}

// Monotonic milliseconds, low 32 bits; only ever used in differences.
inline uint32_t Milliseconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint32_t(uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u);
}

// Monotonic nanoseconds.
inline uint64_t Nanoseconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

}  // namespace Vexmoor::Thread::Detail
