/*
 * Checks the recursive mutex in two ways. The polling loop runs on a counted clock and sleep,
 * which makes its attempts exact, while the locking itself runs on real threads, with a helper
 * that keeps a mutex held elsewhere for as long as a test needs. One case joins both, holding a
 * real mutex while the wait runs on a fake clock.
 */
#include "System/Lock/Mutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <thread>

#include "System/Time/Clock.h"
#include "System/Time/Time.h"

namespace Vexmoor::Lock {
namespace {

// Holds a mutex on another thread until told to let go.
class OtherThreadHolds {
public:
    // Returns only once the other thread has the lock, so a test can rely on contention from its
    // next statement on.
    explicit OtherThreadHolds(Mutex* mutex)
        : thread_([this, mutex] {
              Lock(mutex);
              held_ = true;
              while (!release_) std::this_thread::yield();
              Unlock(mutex);
          }) {
        while (!held_) std::this_thread::yield();
    }
    void Release() { release_ = true; }
    ~OtherThreadHolds() {
        Release();
        thread_.join();
    }

private:
    // The flags stand before `thread_` because members are initialised in this order and the
    // thread uses both as soon as it starts.
    std::atomic<bool> held_{false}, release_{false};
    std::thread thread_;
};

TEST(MutexTest, IsRecursiveAndExcludesOtherThreads) {
    Mutex mutex;
    ASSERT_EQ(InitMutex(&mutex), 0);
    EXPECT_EQ(Lock(&mutex), 0);
    EXPECT_EQ(Lock(&mutex), 0);
    EXPECT_EQ(TryLock(&mutex), &mutex);
    bool otherGotIt = true;
    std::thread([&] { otherGotIt = TryLock(&mutex) != nullptr; }).join();
    EXPECT_FALSE(otherGotIt);
    // Two Lock calls and one successful TryLock make three holds, so the other thread can get the
    // mutex only after the third Unlock.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Unlock(&mutex), 0);
    std::thread([&] {
        otherGotIt = TryLock(&mutex) != nullptr;
        // The lock belongs to this short-lived thread, so it has to give it back itself before the
        // mutex is destroyed.
        if (otherGotIt) Unlock(&mutex);
    }).join();
    EXPECT_TRUE(otherGotIt);
    EXPECT_EQ(DestroyMutex(&mutex), 0);
}

TEST(MutexTest, ReturnCodesArePassedThrough) {
    Mutex mutex;
    ASSERT_EQ(InitMutex(&mutex), 0);
    // POSIX has a recursive mutex report an unlock by a thread that does not own it, instead of
    // leaving the result undefined.
    EXPECT_EQ(Unlock(&mutex), EPERM);  // not held by this thread
    EXPECT_EQ(DestroyMutex(&mutex), 0);
}

TEST(TryLockForTest, ZeroMillisecondsMakesExactlyOneAttempt) {
    int attempts = 0, sleeps = 0;
    uint32_t now = 1000;
    EXPECT_FALSE(Detail::PollFor(
        0, [&] { return ++attempts, false; }, [&] { return now; }, [&] { ++sleeps, ++now; }));
    EXPECT_EQ(attempts, 1);
    EXPECT_EQ(sleeps, 0);
}

TEST(TryLockForTest, RetriesEveryMillisecondUntilTheTimeHasPassed) {
    struct Case {
        uint32_t timeout;
        int succeedOnAttempt;  // 0 = never
        bool taken;
        int attempts;
    };
    // With a time-out of 1 there is an attempt at t=0, a sleep, and an attempt at t=1; then 1 >= 1
    // ends the wait after 2 attempts.
    const Case cases[] = {
        {5, 0, false, 6},  // first attempt at t=0, then one after each 1 ms sleep up to t=5
        {5, 3, true, 3},
        {1, 0, false, 2},
        {100, 1, true, 1},
    };
    for (const Case& c : cases) {
        int attempts = 0, sleeps = 0;
        // Five sleeps take the tick from 0xFFFFFFFD to 2, and the unsigned difference is still 5.
        uint32_t now = 0xFFFFFFFDu;  // the millisecond tick wraps during the wait
        bool taken = Detail::PollFor(
            c.timeout, [&] { return ++attempts == c.succeedOnAttempt; }, [&] { return now; },
            [&] { ++sleeps, ++now; });
        EXPECT_EQ(taken, c.taken) << c.timeout;
        EXPECT_EQ(attempts, c.attempts) << c.timeout;
        EXPECT_LE(static_cast<uint32_t>(sleeps), c.timeout) << "slept past the time-out";
    }
}

TEST(TryLockForTest, GivesUpOnAHeldMutexAndTakesAFreedOne) {
    Mutex mutex;
    ASSERT_EQ(InitMutex(&mutex), 0);
    {
        OtherThreadHolds holder(&mutex);
        EXPECT_EQ(TryLockFor(0, &mutex), nullptr);
        EXPECT_EQ(TryLockFor(20, &mutex), nullptr);
    }
    {
        auto holder = std::make_unique<OtherThreadHolds>(&mutex);
        std::thread releaser([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            holder->Release();
        });
        // The minute is just a ceiling: the call returns soon after the release at about 20 ms.
        // `releaser` is joined before `holder` goes out of scope, since it calls into it.
        EXPECT_EQ(TryLockFor(60000, &mutex), &mutex);
        releaser.join();
        Unlock(&mutex);
    }
    EXPECT_EQ(DestroyMutex(&mutex), 0);
}

TEST(TryLockForTest, TimeOutFollowsTheInstalledClock) {
    Mutex mutex;
    ASSERT_EQ(InitMutex(&mutex), 0);
    Time::FakeClock clock;
    // Threads left by earlier cases (the log's idle thread) sleep on the installed clock too: only
    // this thread's polls may move it, or the wait ends on their time.
    clock.MoveOnlyFromThisThread();
    Time::ScopedClockSource useFake(clock);
    OtherThreadHolds holder(&mutex);
    // Read after the fake clock is installed, so both ends of the measured wait come from the same
    // clock.
    const uint32_t before = Time::GetMilliseconds();
    // A minute on the fake clock passes without real waiting.
    EXPECT_EQ(TryLockFor(60 * 1000, &mutex), nullptr);
    const uint32_t waited = Time::GetMilliseconds() - before;
    EXPECT_GE(waited, 60u * 1000u);
    EXPECT_LE(waited, 60u * 1000u + 1u) << "at most one sleep past the time-out";
    holder.Release();
}

TEST(RecursiveMutexTest, ScopedLockNestsOnOneThread) {
    RecursiveMutex mutex;
    int counter = 0;
    auto work = [&] {
        for (int i = 0; i < 2000; ++i) {
            ScopedLock outer(mutex);
            ScopedLock inner(mutex.Native());
            // A plain int on purpose of the check: without mutual exclusion, updates of the two
            // threads could get lost and the sum fall short of 2 * 2000.
            ++counter;
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_EQ(counter, 4000);
    // A single attempt succeeds only if the nested scopes have released as often as they locked.
    EXPECT_TRUE(mutex.TryLockFor(0));
    mutex.unlock();
}

}  // namespace
}  // namespace Vexmoor::Lock
