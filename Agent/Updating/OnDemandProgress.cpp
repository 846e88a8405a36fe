#include "Agent/Updating/OnDemandProgress.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

#include "Agent/Updating/OnDemandStatus.h"

namespace Agent {

namespace {

// Done over total, where a section with nothing to do is done: 0/0 would otherwise pass the
// clamps below as NaN and reach the reply.
double Fraction(double done, double total) {
    if (!(total > 0)) return 1.0;
    const double fraction = done / total;
    return std::isfinite(fraction) ? fraction : 1.0;
}

// Done over total while the section is still under way: nothing weighed yet (no totals, or a source
// that gave no speed) is no progress, not all of it, so the bar starts at 0 and the thresholds
// computed later start from there.
double FractionSoFar(double done, double total) {
    if (!(total > 0)) return 0.0;
    const double fraction = done / total;
    return std::isfinite(fraction) ? fraction : 0.0;
}

double Clamped(double value) {
    if (!(value > 0)) return 0.0;
    return value < 1.0 ? value : 1.0;
}

// Seconds left, as the 32 bits the record holds; a figure outside them is cut to the nearest end.
int32_t Seconds(double value) {
    if (!std::isfinite(value)) return 0;
    if (value >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    if (value <= double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    return int32_t(value);
}

struct Weights {
    double done[kOnDemandSections] = {};
    double totals[kOnDemandSections] = {};
    double allDone = 0;
    double allTotals = 0;
};

Weights Weigh(const OnDemandCounters& counters) {
    Weights weights;
    for (int32_t section = 0; section < kOnDemandSections; ++section) {
        for (int32_t source = 0; source < kOnDemandSources; ++source) {
            const int32_t index = OnDemandCounters::Index(source, section);
            const double reported = counters.secondsPerUnit[source].load();
            const double perUnit = reported > 0 ? reported : 1.0 / kUnweighedUnitsPerSecond;
            weights.done[section] += double(counters.done[index].load()) * perUnit;
            weights.totals[section] += double(counters.totals[index].load()) * perUnit;
        }
        weights.allDone += weights.done[section];
        weights.allTotals += weights.totals[section];
    }
    return weights;
}

// Seconds until sections `first` to `last` are done: the slowest source still at work there, at the
// speed its own reports showed. 0 (none) when no source at work has a measured speed.
int32_t MeasuredTimeLeft(const OnDemandCounters& counters, int32_t first, int32_t last) {
    double longest = 0;
    for (int32_t source = 0; source < kOnDemandSources; ++source) {
        const double perUnit = counters.measuredSecondsPerUnit[source].load();
        if (!(perUnit > 0)) continue;
        double left = 0;
        for (int32_t section = first; section <= last; ++section) {
            if (counters.SectionDone(source, section)) continue;
            const int32_t index = OnDemandCounters::Index(source, section);
            left += double(std::max<int64_t>(0, counters.totals[index].load() - counters.done[index].load()));
        }
        longest = std::max(longest, left * perUnit);
    }
    // Under a second left is still a time, and 0 would say there is none.
    return longest > 0 ? std::max<int32_t>(1, Seconds(std::ceil(longest))) : 0;
}

}  // namespace

void OnDemandCounters::ClearAmounts() {
    for (auto& value : done) value.store(0);
    for (auto& value : totals) value.store(0);
    for (auto& value : secondsPerUnit) value.store(0);
    for (auto& value : measuredSecondsPerUnit) value.store(0);
}

void OnDemandCounters::ClearAll() {
    ClearAmounts();
    completed.store(0);
    impediments.store(0);
    sectionDone.store(0);
    initialized.store(0);
}

bool OnDemandCounters::Ready(int32_t section) const {
    return SectionDone(2, section) && SectionDone(3, section) && SectionDone(4, section);
}

void ComputeThresholds(const OnDemandCounters& counters, OnDemandStatus& status, double* progressAtInit,
                       double* playableAtInit) {
    const Weights weights = Weigh(counters);
    std::lock_guard<std::recursive_mutex> hold(status.lock);
    const double progress = status.progress;
    status.thresholds.resize(3, 0.0);
    if (weights.allTotals > 0) {
        status.thresholds[0] = progress + (1 - progress) * weights.totals[0] / weights.allTotals;
        status.thresholds[1] = status.thresholds[0] + (1 - progress) * weights.totals[1] / weights.allTotals;
    }
    status.thresholds[2] = 1.0;
    *progressAtInit = progress;
    *playableAtInit = status.playableProgress;
}

void RecomputeProgress(const OnDemandCounters& counters, int32_t phase, double progressAtInit,
                       double playableAtInit, bool productPlayable, OnDemandStatus& status) {
    const Weights weights = Weigh(counters);
    std::lock_guard<std::recursive_mutex> hold(status.lock);
    const bool haveThresholds = status.thresholds.size() >= 3;
    if (phase >= 4 && counters.Ready(0) && haveThresholds) {
        const double t0 = status.thresholds[0], t1 = status.thresholds[1], t2 = status.thresholds[2];
        status.playableProgress = 1.0;
        status.timePlayable = 0;
        status.progress = !counters.Ready(1) ? t0 + (t1 - t0) * Fraction(weights.done[1], weights.totals[1])
                                             : t1 + (t2 - t1) * Fraction(weights.done[2], weights.totals[2]);
    } else {
        const double section0 = FractionSoFar(weights.done[0], weights.totals[0]);
        status.playableProgress = Clamped(playableAtInit + (1 - playableAtInit) * section0);
        status.timePlayable = MeasuredTimeLeft(counters, 0, 0);
        if (!haveThresholds)
            status.progress = FractionSoFar(weights.done[0], weights.allTotals);
        else
            status.progress = progressAtInit + (status.thresholds[0] - progressAtInit) * section0;
    }
    status.timeComplete = phase == 5 ? 0 : MeasuredTimeLeft(counters, 0, kOnDemandSections - 1);
    status.progress = phase == 5 ? 1.0 : Clamped(status.progress);
    status.playable = productPlayable;
}

}  // namespace Agent
