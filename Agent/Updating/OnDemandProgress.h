// The counters of an on-demand update and the figures made from them: per source (0 the
// updater, 1 install or rebase, 2 updater or loose-file patcher, 3 download, 4 patcher) and per
// section (0 what the game needs to start, 1 the next part, 2 the rest), the amount done, the
// amount to do and the time one unit takes. Component threads write them while the run thread
// and the HTTP workers read them, so every one is atomic.
#pragma once

#include <atomic>
#include <cstdint>

namespace Agent {

struct OnDemandStatus;

constexpr int32_t kOnDemandSources = 5;
constexpr int32_t kOnDemandSections = 3;
// The speed taken for a source that gave none (the on-demand install's floor for its download).
constexpr double kUnweighedUnitsPerSecond = 10000.0;

struct OnDemandCounters {
    static int32_t Index(int32_t source, int32_t section) { return source + kOnDemandSources * section; }
    static bool Valid(int32_t source, int32_t section) {
        return source >= 0 && source < kOnDemandSources && section >= 0 && section < kOnDemandSections;
    }

    // Zeroes amounts and speeds; the bit sets stay.
    void ClearAmounts();
    void ClearAll();

    bool Completed(int32_t source) const { return (completed.load() >> source) & 1u; }
    bool Initialized(int32_t source) const { return (initialized.load() >> source) & 1u; }
    bool SectionDone(int32_t source, int32_t section) const {
        return (sectionDone.load() >> Index(source, section)) & 1u;
    }
    // Sources 2, 3 and 4 have all finished the section.
    bool Ready(int32_t section) const;

    static void Set(std::atomic<uint32_t>& bits, int32_t bit) { bits.fetch_or(1u << bit); }
    static void Clear(std::atomic<uint32_t>& bits, int32_t bit) { bits.fetch_and(~(1u << bit)); }

    std::atomic<int64_t> done[kOnDemandSources * kOnDemandSections] = {};
    std::atomic<int64_t> totals[kOnDemandSources * kOnDemandSections] = {};
    std::atomic<double> secondsPerUnit[kOnDemandSources] = {};
    // Per source: seconds one unit took as its own reports measured it; 0 until it has moved.
    // The time estimates come from these alone: a speed a component or a form merely claims is
    // no ground for telling a player how long to wait.
    std::atomic<double> measuredSecondsPerUnit[kOnDemandSources] = {};
    std::atomic<uint32_t> completed{0};
    std::atomic<uint32_t> impediments{0};
    std::atomic<uint32_t> sectionDone{0};
    std::atomic<uint32_t> initialized{0};
};

// The progress values at which sections 0 and 1 end, weighted by time, from the current progress
// on; sets status thresholds to [t0, t1, 1.0] and the two starting values to the status'
// progress and playable progress. Under the status lock.
void ComputeThresholds(const OnDemandCounters& counters, OnDemandStatus& status, double* progressAtInit,
                       double* playableAtInit);

// Overall progress, progress towards playable and the time estimates from the counters, under
// the status lock. `phase` is the updater's phase (4 monitoring, 5 finishing). A section with
// nothing to do counts as done. A source that gave no speed weighs its units as a download of
// kUnweighedUnitsPerSecond would, so its progress moves the bar. The times are those of the
// slowest source still at work, from measured speeds only; none (0) until one was measured.
void RecomputeProgress(const OnDemandCounters& counters, int32_t phase, double progressAtInit,
                       double playableAtInit, bool productPlayable, OnDemandStatus& status);

}  // namespace Agent
