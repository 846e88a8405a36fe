#include "System/Storage/RateMeter.h"

#include <cstdio>

#include "System/Streaming/FetchSwitch.h"
#include "System/Time/Time.h"

namespace Vexmoor::Storage {
namespace {

int Wrap(int index) {
    return (index % RateMeter::kSamples + RateMeter::kSamples) % RateMeter::kSamples;
}

}  // namespace

void RateMeter::Start(RateMeter* meter) {
    meter->startTick = Time::GetMilliseconds();
    AddBytes(meter, 0);
    meter->enabled = true;
}

void RateMeter::AddSample(RateMeter* meter, uint32_t time) {
    meter->newest = Wrap(meter->newest + 1);
    meter->samples[meter->newest] = {meter->total, time};
}

void RateMeter::AddBytes(RateMeter* meter, uint64_t bytes) {
    meter->total += bytes;
    const uint32_t now = Time::GetMilliseconds();
    if (now - meter->samples[meter->newest].tick > 100) {
        AddSample(meter, now);
        Report(meter);
    }
}

void RateMeter::Report(RateMeter* meter) {
    if (!meter->enabled) return;
    if (Streaming::IsRateStartDelayed() && Time::GetMilliseconds() - meter->startTick <= 4999) return;
    if (meter->callback) meter->callback(meter->context[0], meter->context[1], meter->total, GetRate(meter));
}

int64_t RateMeter::GetRate(const RateMeter* meter) {
    const int newest = meter->newest;
    int oldest = -1, end = -1;
    for (int step = 1; step <= kSamples && oldest < 0; ++step)
        if (meter->samples[Wrap(newest + step)].tick != 0) oldest = Wrap(newest + step);
    for (int step = 1; step <= kSamples && end < 0; ++step)
        if (meter->samples[Wrap(newest - step)].tick != 0) end = Wrap(newest - step);
    if (oldest < 0 || end < 0) return 0;
    int64_t bytes = int64_t(meter->samples[end].total - meter->samples[oldest].total);
    int64_t milliseconds = int64_t(meter->samples[end].tick) - int64_t(meter->samples[oldest].tick);
    const RateSample& after = meter->samples[Wrap(end + 1)];
    if (oldest == end && after.tick != 0) {
        bytes = int64_t(after.total);
        milliseconds = int64_t(uint32_t(after.tick - meter->startTick));
    }
    if (bytes <= 0 || milliseconds <= 0) return 0;
    // Multiply before dividing, so rates below 1000 bytes per second are not lost.
    return bytes * 1000 / milliseconds;
}

std::string RateMeter::Describe(const RateMeter* meter) {
    char text[1024];
    snprintf(text, sizeof text, "b,%lld", static_cast<long long>(GetRate(meter)));
    return text;
}

RateMeter& GetRateMeter() {
    static RateMeter meter;
    return meter;
}

}  // namespace Vexmoor::Storage

namespace Vexmoor::Time {

void ResetTimingRecord(Vexmoor::Storage::RateMeter* meter) {
    if (!meter) return;
    meter->context[0] = meter->context[1] = 0;
    meter->total = 0;
    for (auto& sample : meter->samples) sample = {};
    meter->newest = 0;
    meter->enabled = false;
    meter->resetTick = GetMilliseconds();
}

}  // namespace Vexmoor::Time
