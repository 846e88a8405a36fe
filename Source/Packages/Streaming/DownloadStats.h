// Download statistics of streaming storage, one record per process: the
// bytes fetched from the servers, two general counters, a ring of 51 samples
// {bytes, tick} from which the download rate is taken, and a progress
// callback told of every change. Ticks are the core clock's milliseconds.
#pragma once

#include <cstdint>

namespace Vexmoor::Storage {

// (counter 1, counter 2, downloaded bytes, bytes per second).
using ProgressCallback = void (*)(std::uint64_t counter1, std::uint64_t counter2, std::uint64_t downloaded,
                                  std::uint32_t rate);

struct DownloadStats {
    static constexpr int kSamples = 51;
    struct Sample {
        std::uint64_t bytes = 0;
        std::uint32_t tick = 0;
    };
    std::uint64_t counter1 = 0;
    std::uint64_t counter2 = 0;
    std::uint64_t downloaded = 0;
    std::uint32_t startTick = 0;
    Sample samples[kSamples];
    int newest = 0;
    int sampleCount = 0;  // samples recorded since the last reset, at most kSamples
    ProgressCallback callback = nullptr;
    bool throttle = false;
    bool enabled = false;
};

// Sets the start tick to now, records a first sample and enables the statistics.
void StartStatistics();
// Clears the enabled flag; with reset also the counters and samples, the start tick becoming now.
void StopStatistics(bool reset);
// The process's record (read it only while no fetch runs).
DownloadStats* GetDownloadStats();
DownloadStats* SetProgressCallback(ProgressCallback callback);
// On: the callback is not called during the first 5000 ms after the start.
void SetProgressThrottle(bool on);
// Adds fetched bytes; a new sample (and a progress call) only when more than 100 ms passed
// since the newest one.
void AddDownloadedBytes(std::uint64_t bytes);
void AddCounter1(std::uint64_t value);
void AddCounter2(std::uint64_t value);
// Bytes per second between the oldest and the newest sample of the ring (with one sample, from
// the start tick); 0 when no time passed.
std::uint32_t GetDownloadRate(const DownloadStats* stats);

}  // namespace Vexmoor::Storage
