/*
 * Checks message order, stopping and repeating timers. Where it can, a test calls Run on its own
 * thread and ends it with a posted Stop, so plain variables need no locking.
 */
#include "Platform/CoreFoundation/RunLoop.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

namespace {

using Vexmoor::Platform::CoreFoundation::RunLoop;
using namespace std::chrono_literals;

TEST(RunLoopTest, MessagesPostedBeforeTheLoopRunsWaitForItAndKeepTheirOrder) {
    RunLoop loop;
    std::vector<int> seen;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(loop.Post([&seen, i] { seen.push_back(i); }));
    ASSERT_TRUE(loop.Post([&] { loop.Stop(); }));
    loop.Run();
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2}));
    EXPECT_FALSE(loop.Post([] {})) << "a stopped loop takes no more messages";
}

TEST(RunLoopTest, AStopFromAnotherThreadEndsTheLoopAndAStopBeforeRunReturnsAtOnce) {
    RunLoop loop;
    std::promise<void> running;
    loop.Post([&] { running.set_value(); });
    std::thread thread([&] { loop.Run(); });
    // Waits until the loop has handled a message, so the Stop below reaches a running loop.
    running.get_future().wait();
    loop.Stop();
    thread.join();

    RunLoop early;
    early.Stop();
    early.Run();
    EXPECT_TRUE(early.Stopped());
}

TEST(RunLoopTest, RepeatingTimersTickFromNowUntilTheyAnswerFalseOrAreRemoved) {
    RunLoop loop;
    int ticks = 0, other = 0;
    RunLoop::TimerId otherId = 0;
    otherId = loop.AddTimer(1ms, [&] {
        ++other;
        return true;
    });
    loop.AddTimer(1ms, [&] {
        if (++ticks == 5) {
            // Removes another timer from inside a tick, which works because the loop holds no lock
            // during callbacks.
            loop.RemoveTimer(otherId);
            loop.Post([&] { loop.Stop(); });
            return false;
        }
        return true;
    });
    loop.Run();
    EXPECT_EQ(ticks, 5);
    // Only the first tick is certain: this timer was added first, so it is due no later than the
    // other.
    EXPECT_GE(other, 1);
}

}  // namespace
