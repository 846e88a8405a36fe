// The transfer-rate meter of streaming storage: a ring of byte-total samples taken at most every
// 100 ms, and the rate between its oldest and newest useful samples.
#pragma once

#include <cstdint>
#include <string>

namespace Vexmoor::Storage {

struct RateSample {
    uint64_t total;
    uint32_t tick;  // millisecond tick; 0 = empty slot
};

// Receives the caller's two context words, the byte total and the rate (bytes per second).
using RateCallback = void (*)(uint64_t context0, uint64_t context1, uint64_t total, int64_t rate);

struct RateMeter {
    static constexpr int kSamples = 51;

    uint64_t context[2] = {};
    uint64_t total = 0;
    uint32_t resetTick = 0;
    uint32_t startTick = 0;
    RateSample samples[kSamples] = {};
    int32_t newest = 0;
    RateCallback callback = nullptr;
    bool enabled = false;

    // Sets the start time, adds a sample for 0 bytes and enables the meter.
    static void Start(RateMeter* meter);
    // Advances the newest index (wrapping after 50) and stores {total, time} there.
    static void AddSample(RateMeter* meter, uint32_t time);
    // Adds bytes; takes a sample and reports when more than 100 ms passed since the newest one.
    static void AddBytes(RateMeter* meter, uint64_t bytes);
    // Calls the callback with the rate, unless disabled or still within the start delay.
    static void Report(RateMeter* meter);
    // Bytes per second; 0 without enough samples.
    static int64_t GetRate(const RateMeter* meter);
    // "b,%d" with the rate.
    static std::string Describe(const RateMeter* meter);
};

// The process-wide meter.
RateMeter& GetRateMeter();

}  // namespace Vexmoor::Storage

namespace Vexmoor::Time {
// Clears the context, total, samples, ring position and enabled flag; stores now as the reset tick.
void ResetTimingRecord(Vexmoor::Storage::RateMeter* meter);
}  // namespace Vexmoor::Time
