/*
 * Checks one-time calls and the atomic helpers under real thread races. A function that can be
 * held open shows that a second caller waits for the end of the call and not just for its start;
 * start gates let many threads come in together, and totals known in advance reveal a lost or
 * doubled step.
 */
#include "System/Lock/Once.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "System/Lock/Atomic.h"

namespace Vexmoor::Thread {
namespace {

// Shared between a test and SlowFunction: the function reports through `inside` and `returned`,
// and the test lets it go through `mayReturn`.
struct SlowInit {
    std::atomic<bool> inside{false}, mayReturn{false}, returned{false};
    std::atomic<int> calls{0};
};

void SlowFunction(void* argument) {
    auto* state = static_cast<SlowInit*>(argument);
    state->calls++;
    state->inside = true;
    while (!state->mayReturn) std::this_thread::yield();
    state->returned = true;
}

TEST(CallOnceTest, SecondCallerReturnsOnlyAfterTheFunctionReturned) {
    OnceRecord record;
    SlowInit state;
    std::thread first([&] { CallOnce(&record, &SlowFunction, &state); });
    while (!state.inside) std::this_thread::yield();
    std::atomic<bool> secondReturned{false};
    // A plain bool is enough, as the second thread writes it and the test reads it after the join.
    bool functionHadReturned = false;
    std::thread second([&] {
        CallOnce(&record, &SlowFunction, &state);
        // Sampled right after CallOnce comes back; it would be false if the second caller had
        // returned while the function was still running.
        functionHadReturned = state.returned;
        secondReturned = true;
    });
    // Give the second caller time to come in and wait; the check does not depend on it.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(secondReturned);
    state.mayReturn = true;
    first.join();
    second.join();
    EXPECT_TRUE(functionHadReturned);
    EXPECT_EQ(state.calls, 1);
}

void Count(void* argument) {
    static_cast<std::atomic<int>*>(argument)->fetch_add(1);
}

TEST(CallOnceTest, ManyRacingCallersRunItOnce) {
    for (int round = 0; round < 20; ++round) {
        OnceRecord record;
        std::atomic<int> calls{0};
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        // The threads spin on `go`, so that their calls fall close together instead of following
        // the order in which they were started.
        for (int i = 0; i < 8; ++i)
            threads.emplace_back([&] {
                while (!go) std::this_thread::yield();
                CallOnce(&record, &Count, &calls);
                EXPECT_EQ(calls.load(), 1);  // never back before the call is done
            });
        go = true;
        for (auto& t : threads) t.join();
        EXPECT_EQ(calls, 1);
        // A call long after the race takes the early return on `done` and leaves the count at 1.
        CallOnce(&record, &Count, &calls);
        EXPECT_EQ(calls, 1);
    }
}

TEST(AtomicTest, CountersAndCompareAndSwap) {
    int32_t counter = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            // Each turn adds 2 and takes away 1, so 4 threads with 10000 turns end at 40000.
            for (int j = 0; j < 10000; ++j) {
                Lock::AtomicIncrement(&counter);
                Lock::AtomicIncrement(&counter);
                Lock::AtomicDecrement(&counter);
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, 40000);

    int32_t word = 5;
    EXPECT_EQ(Lock::AtomicIncrement(&word), 6);
    EXPECT_EQ(Lock::AtomicDecrement(&word), 5);
    // The expected value comes first, then the new one. 4 does not match the stored 5, so the word
    // must stay as it is.
    EXPECT_FALSE(Lock::CompareAndSwap(4, 9, &word));
    EXPECT_EQ(word, 5);
    EXPECT_TRUE(Lock::CompareAndSwap(5, 9, &word));
    EXPECT_EQ(word, 9);
    // The decrement ends exactly on the smallest 32-bit value, the edge just before a wrap.
    int32_t low = INT32_MIN + 1;
    EXPECT_EQ(Lock::AtomicDecrement(&low), INT32_MIN);
}

}  // namespace
}  // namespace Vexmoor::Thread
