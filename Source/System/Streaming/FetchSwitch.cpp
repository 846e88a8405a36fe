/*
 * Holds two independent process-wide flags as atomics, so threads can read and flip them without a
 * lock, and changing one leaves the other alone.
 */
#include "System/Streaming/FetchSwitch.h"

#include <atomic>

namespace Vexmoor::Streaming {
namespace {
std::atomic<bool> gFetchDisabled{false};
std::atomic<bool> gRateStartDelay{false};
}  // namespace

bool IsFetchDisabled() {
    return gFetchDisabled.load();
}
void DisableFetch() {
    gFetchDisabled = true;
}
void EnableFetch() {
    gFetchDisabled = false;
}
bool IsRateStartDelayed() {
    return gRateStartDelay.load();
}
void SetRateStartDelay(bool on) {
    gRateStartDelay = on;
}

}  // namespace Vexmoor::Streaming
