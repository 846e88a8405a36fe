/*
 * Turns the system clock into nanoseconds shifted by a fixed number of seconds, and draws random
 * values from a generator seeded once per thread, without locking.
 */
#include "System/File/FileBase.h"

#include <chrono>
#include <random>

namespace Vexmoor::File {

Timestamp NowTimestamp() {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    return ns - kUnixTo2000Seconds * 1000000000LL;
}

std::uint32_t RandomValue() {
    thread_local std::mt19937 generator{std::random_device{}()};
    return static_cast<std::uint32_t>(generator());
}

}  // namespace Vexmoor::File
