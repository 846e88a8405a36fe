/*
 * Keeps the process's download counters behind one mutex and derives a byte rate from a ring of
 * timed samples. The Add functions change the record under the lock, copy what the callback needs
 * into a Progress, and call the callback after the lock is released. Progress is told only between
 * StartStatistics and StopStatistics, while the byte and counter sums grow regardless.
 */
#include "Packages/Streaming/DownloadStats.h"

#include <limits>
#include <mutex>

#include "System/Time/Time.h"

namespace Vexmoor::Storage {

namespace {

constexpr std::uint32_t kSampleSpacingMs = 100;
constexpr std::uint32_t kThrottleMs = 5000;

// Allocated once and never destroyed, so code running during static destruction can still take the
// lock.
std::mutex& StatsLock() {
    static auto* lock = new std::mutex;
    return *lock;
}

DownloadStats& Stats() {
    static auto* stats = new DownloadStats;
    return *stats;
}

// The first sample goes to slot 0 without moving newest; later ones advance it first, so slot 50
// is followed by slot 0 and the oldest sample is overwritten. The caller holds the lock.
void Record(DownloadStats& s, std::uint32_t now) {
    if (s.sampleCount > 0) s.newest = (s.newest + 1) % DownloadStats::kSamples;
    s.samples[s.newest] = {s.downloaded, now};
    if (s.sampleCount < DownloadStats::kSamples) ++s.sampleCount;
}

struct Progress {
    ProgressCallback callback = nullptr;
    std::uint64_t counter1 = 0, counter2 = 0, downloaded = 0;
    std::uint32_t rate = 0;
};

// What NotifyProgress would tell, taken under the lock; the call itself is made outside it.
Progress TakeProgress(const DownloadStats& s) {
    Progress p;
    // A Progress with a null callback means there is nothing to tell; Tell checks for it.
    if (!s.enabled || !s.callback) return p;
    if (s.throttle && Time::TicksElapsed(s.startTick, Time::GetMilliseconds()) < kThrottleMs) return p;
    p = {s.callback, s.counter1, s.counter2, s.downloaded, GetDownloadRate(&s)};
    return p;
}

void Tell(const Progress& p) {
    if (p.callback) p.callback(p.counter1, p.counter2, p.downloaded, p.rate);
}

}  // namespace

void StartStatistics() {
    std::lock_guard<std::mutex> guard(StatsLock());
    DownloadStats& s = Stats();
    s.startTick = Time::GetMilliseconds();
    // After a stop without reset this sample joins the older ones in the ring instead of replacing
    // them.
    Record(s, s.startTick);
    s.enabled = true;
}

void StopStatistics(bool reset) {
    std::lock_guard<std::mutex> guard(StatsLock());
    DownloadStats& s = Stats();
    s.enabled = false;
    if (!reset) return;
    // The callback and the throttle flag survive a reset.
    s.counter1 = s.counter2 = s.downloaded = 0;
    for (auto& sample : s.samples) sample = {};
    s.newest = 0;
    s.sampleCount = 0;
    s.startTick = Time::GetMilliseconds();
}

DownloadStats* GetDownloadStats() {
    return &Stats();
}

DownloadStats* SetProgressCallback(ProgressCallback callback) {
    std::lock_guard<std::mutex> guard(StatsLock());
    Stats().callback = callback;
    return &Stats();
}

void SetProgressThrottle(bool on) {
    std::lock_guard<std::mutex> guard(StatsLock());
    Stats().throttle = on;
}

void AddDownloadedBytes(std::uint64_t bytes) {
    Progress progress;
    {
        std::lock_guard<std::mutex> guard(StatsLock());
        DownloadStats& s = Stats();
        s.downloaded += bytes;
        const std::uint32_t now = Time::GetMilliseconds();
        // Bytes that arrive too early stay in the sum and show up in the next sample. With an
        // empty ring the first call records at once.
        if (s.sampleCount > 0 && Time::TicksElapsed(s.samples[s.newest].tick, now) <= kSampleSpacingMs)
            return;
        Record(s, now);
        progress = TakeProgress(s);
    }
    Tell(progress);
}

void AddCounter1(std::uint64_t value) {
    Progress progress;
    {
        std::lock_guard<std::mutex> guard(StatsLock());
        // No sample is taken here, so the rate told is still that of the newest recorded one.
        Stats().counter1 += value;
        progress = TakeProgress(Stats());
    }
    Tell(progress);
}

void AddCounter2(std::uint64_t value) {
    Progress progress;
    {
        std::lock_guard<std::mutex> guard(StatsLock());
        Stats().counter2 += value;
        progress = TakeProgress(Stats());
    }
    Tell(progress);
}

std::uint32_t GetDownloadRate(const DownloadStats* stats) {
    if (!stats || stats->sampleCount == 0) return 0;
    const DownloadStats::Sample& newest = stats->samples[stats->newest];
    DownloadStats::Sample oldest{0, stats->startTick};
    if (stats->sampleCount > 1) {
        // Until the ring is full slot 0 is the oldest; afterwards it is the slot after newest, so
        // newest 9 gives 10 and newest 50 gives 0.
        const int index =
            stats->sampleCount < DownloadStats::kSamples ? 0 : (stats->newest + 1) % DownloadStats::kSamples;
        oldest = stats->samples[index];
    }
    const std::uint32_t elapsed = Time::TicksElapsed(oldest.tick, newest.tick);
    if (elapsed == 0 || newest.bytes < oldest.bytes) return 0;
    // Multiplying first keeps small rates: 10 bytes over 4999 ms give 10000 / 4999 = 2, where
    // dividing first would give 0.
    const std::uint64_t rate = (newest.bytes - oldest.bytes) * 1000 / elapsed;
    return rate > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                            : static_cast<std::uint32_t>(rate);
}

}  // namespace Vexmoor::Storage
