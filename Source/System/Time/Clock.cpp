/*
 * Supplies the time source behind the time layer: the host's clock, or a replacement installed
 * with SetClockSource. Reads and sleeps go through the current source, so swapping it changes both
 * together. The fake clock moves by Advance or by being slept on, and the scaled clock runs the
 * host's time faster or slower. All three count ticks in nanoseconds, which is why their timebase
 * is 1/1.
 */
#include "System/Time/Clock.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <thread>

namespace Vexmoor::Time {

// Calibration.cpp re-calibrates whenever the source changes.
void RecalibrateForSource(ClockSource* source);

namespace {

uint64_t ReadClock(clockid_t id) {
    timespec ts;
    clock_gettime(id, &ts);
    return uint64_t(ts.tv_sec) * 1'000'000'000u + uint64_t(ts.tv_nsec);
}

void HostSleep(uint64_t nanoseconds) {
    // A zero sleep only gives up the processor: nanosleep(0) would arm a timer and wait out its
    // slack (about 50 µs on Linux) before returning.
    if (nanoseconds == 0) {
        std::this_thread::yield();
        return;
    }
    // Split into whole seconds and the rest, as nanosleep rejects a nanosecond part of a full
    // second or more: 1,500,000,000 becomes 1 s and 500,000,000 ns.
    timespec request{time_t(nanoseconds / 1'000'000'000u), long(nanoseconds % 1'000'000'000u)};
    // After a signal this holds the time still left, so the loop neither cuts the sleep short nor
    // starts it over.
    timespec remaining;
    while (nanosleep(&request, &remaining) != 0 && errno == EINTR) request = remaining;
}

class HostClockSource final : public ClockSource {
public:
    uint64_t ReadTicks() override { return ReadClock(CLOCK_MONOTONIC); }
    void ReadTimebase(uint32_t* numerator, uint32_t* denominator) override {
        *numerator = 1;
        *denominator = 1;
    }
    int64_t ReadUnixNanoseconds() override {
        timespec ts;
        clock_gettime(CLOCK_REALTIME, &ts);
        return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
    }
    void Sleep(uint64_t nanoseconds) override { HostSleep(nanoseconds); }
};

// Null means the host clock. The pointer is not owned, so an installed source must live for as
// long as it may be read.
std::atomic<ClockSource*> g_source{nullptr};

}  // namespace

ClockSource& HostClock() {
    // Never destroyed: threads may still read the clock while statics go away.
    static HostClockSource* host = new HostClockSource;
    return *host;
}

ClockSource& GetClockSource() {
    // Pairs with the release store in SetClockSource, so a reader that sees the new pointer also
    // sees the finished object behind it.
    ClockSource* source = g_source.load(std::memory_order_acquire);
    return source != nullptr ? *source : HostClock();
}

// Null and the host clock itself both select the host. The source is published before the
// calibration is redone for it.
void SetClockSource(ClockSource* source) {
    if (source == &HostClock()) source = nullptr;
    g_source.store(source, std::memory_order_release);
    RecalibrateForSource(source != nullptr ? source : &HostClock());
}

void SleepMilliseconds(uint32_t milliseconds) {
    // Widened before multiplying: 5000 ms is 5,000,000,000 ns, which does not fit in 32 bits.
    GetClockSource().Sleep(uint64_t(milliseconds) * 1'000'000u);
}

// Wall time is kept as an offset from the ticks. With start ticks 1000 and Unix time 5000 the
// offset is 4000, so after Advance(500) the wall clock reads 5500.
FakeClock::FakeClock(uint64_t startTicks, int64_t unixNanoseconds)
    : ticks_(startTicks), wallOffset_(unixNanoseconds - int64_t(startTicks)) {}

void FakeClock::ReadTimebase(uint32_t* numerator, uint32_t* denominator) {
    *numerator = 1;
    *denominator = 1;
}

int64_t FakeClock::ReadUnixNanoseconds() {
    return int64_t(ticks_.load(std::memory_order_acquire)) + wallOffset_.load(std::memory_order_acquire);
}

// Normally a sleep moves the fake time forward and returns without waiting. Once a thread has
// claimed the clock, sleeps on other threads leave the time alone and really wait, for at most 1
// ms, so such a caller has to check the time again itself.
void FakeClock::Sleep(uint64_t nanoseconds) {
    if (owned_.load(std::memory_order_acquire) &&
        owner_.load(std::memory_order_acquire) != std::this_thread::get_id()) {
        if (nanoseconds == 0)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for(std::chrono::nanoseconds(std::min<uint64_t>(nanoseconds, 1'000'000)));
        return;
    }
    Advance(nanoseconds);
    std::this_thread::yield();
}

void FakeClock::MoveOnlyFromThisThread() {
    // Stored before the flag, so a thread that sees owned_ set also sees the right owner.
    owner_.store(std::this_thread::get_id(), std::memory_order_release);
    owned_.store(true, std::memory_order_release);
}

void FakeClock::Advance(uint64_t nanoseconds) {
    ticks_.fetch_add(nanoseconds, std::memory_order_acq_rel);
}

// Changes only the offset, so the ticks do not jump when the wall clock is set.
void FakeClock::SetUnixNanoseconds(int64_t unixNanoseconds) {
    wallOffset_.store(unixNanoseconds - int64_t(ticks_.load(std::memory_order_acquire)),
                      std::memory_order_release);
}

// A factor that is zero, negative or NaN becomes 1.0, which also keeps the division in Sleep away
// from zero.
ScaledClock::ScaledClock(double factor)
    : factor_(factor > 0 ? factor : 1.0),
      originTicks_(HostClock().ReadTicks()),
      originUnix_(HostClock().ReadUnixNanoseconds()) {}

// Scales only the time since construction, so the clock starts level with the host. With factor
// 10, 2 s of host time read as 20 s.
uint64_t ScaledClock::ReadTicks() {
    const uint64_t elapsed = HostClock().ReadTicks() - originTicks_;
    return originTicks_ + uint64_t(double(elapsed) * factor_);
}

void ScaledClock::ReadTimebase(uint32_t* numerator, uint32_t* denominator) {
    *numerator = 1;
    *denominator = 1;
}

int64_t ScaledClock::ReadUnixNanoseconds() {
    return originUnix_ + int64_t(ReadTicks() - originTicks_);
}

void ScaledClock::Sleep(uint64_t nanoseconds) {
    // Divided, because the sleep is given in scaled time: at factor 10, 1 s takes 100 ms of host
    // time.
    HostSleep(uint64_t(double(nanoseconds) / factor_));
}

}  // namespace Vexmoor::Time
