// The one clock interface of the core library. Every clock reading, time-out
// and retry delay of the library goes through the installed ClockSource, so a
// test can swap in a FakeClock (time moves only when told) or a ScaledClock
// (time runs N times faster) and a 300-second policy runs in milliseconds.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

namespace Vexmoor::Time {

// What the host provides: a monotonic tick counter with a fixed ratio to
// nanoseconds, the wall clock, and a way to let time pass.
class ClockSource {
public:
    virtual ~ClockSource() = default;
    // Raw monotonic tick count.
    virtual uint64_t ReadTicks() = 0;
    // Nanoseconds per tick as numerator / denominator.
    virtual void ReadTimebase(uint32_t* numerator, uint32_t* denominator) = 0;
    // Wall clock as nanoseconds since 1970-01-01 00:00:00 UTC.
    virtual int64_t ReadUnixNanoseconds() = 0;
    // Blocks until the given number of this clock's nanoseconds have passed.
    virtual void Sleep(uint64_t nanoseconds) = 0;
};

// The host's own clocks: CLOCK_MONOTONIC ticks (1 ns each) and CLOCK_REALTIME.
ClockSource& HostClock();

// Installs the clock every reading uses from now on and recalibrates against
// it; null goes back to the host clock. The source must outlive its use.
// Meant for tests and tools, before the threads that read the clock start.
void SetClockSource(ClockSource* source);
// The installed source (the host clock when none was set).
ClockSource& GetClockSource();

// Lets the given number of milliseconds pass on the installed clock.
void SleepMilliseconds(uint32_t milliseconds);

// A clock that moves only when told: Advance, or Sleep on it (which returns at
// once after moving the clock forward, so waiting code never blocks).
class FakeClock : public ClockSource {
public:
    explicit FakeClock(uint64_t startTicks = 1'000'000'000,
                       int64_t unixNanoseconds = 1'262'304'000'000'000'000);

    uint64_t ReadTicks() override { return ticks_.load(std::memory_order_acquire); }
    void ReadTimebase(uint32_t* numerator, uint32_t* denominator) override;
    int64_t ReadUnixNanoseconds() override;
    void Sleep(uint64_t nanoseconds) override;

    // Moves monotonic time and wall time forward together.
    void Advance(uint64_t nanoseconds);
    void AdvanceMilliseconds(uint64_t milliseconds) { Advance(milliseconds * 1'000'000); }
    // Sets the wall clock alone, as a user changing the system time would.
    void SetUnixNanoseconds(int64_t unixNanoseconds);

    // From now on only the calling thread's sleeps move the clock. Any other thread's sleep waits
    // a real millisecond at most and moves nothing, as if it had woken early: a thread the process
    // keeps for itself (the log's idle thread, a pool's idle workers) then cannot push a test's
    // time past the point the test is measuring.
    void MoveOnlyFromThisThread();

private:
    std::atomic<uint64_t> ticks_;
    std::atomic<int64_t> wallOffset_;  // wall nanoseconds minus ticks
    std::atomic<bool> owned_{false};
    std::atomic<std::thread::id> owner_{};
};

// The host clock running `factor` times faster: readings advance by factor
// nanoseconds per real nanosecond, and Sleep(n) waits n / factor real ns.
class ScaledClock : public ClockSource {
public:
    explicit ScaledClock(double factor);

    uint64_t ReadTicks() override;
    void ReadTimebase(uint32_t* numerator, uint32_t* denominator) override;
    int64_t ReadUnixNanoseconds() override;
    void Sleep(uint64_t nanoseconds) override;

private:
    double factor_;
    uint64_t originTicks_;
    int64_t originUnix_;
};

// Installs a clock for the life of a scope (tests), then restores the previous one.
class ScopedClockSource {
public:
    explicit ScopedClockSource(ClockSource& source) : previous_(&GetClockSource()) {
        SetClockSource(&source);
    }
    ~ScopedClockSource() { SetClockSource(previous_); }
    ScopedClockSource(const ScopedClockSource&) = delete;
    ScopedClockSource& operator=(const ScopedClockSource&) = delete;

private:
    ClockSource* previous_;
};

}  // namespace Vexmoor::Time
