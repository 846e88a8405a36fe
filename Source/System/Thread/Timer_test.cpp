#include <gtest/gtest.h>

#include <atomic>
#include <ctime>

#include "System/Thread/Thread.h"
#include "System/Thread/ThreadTestUtil.h"
#include "System/Time/Time.h"

namespace Vexmoor::Thread {
namespace {

using Testing::WaitUntil;

std::atomic<int> gRepeat{0};
std::atomic<int> gFuture{0};
std::atomic<int> gPast{0};

TEST(Timer, CallbacksFallDueAndReschedule) {
    // Due in the past but added without starting the thread: it runs once the thread runs.
    AddTimerAt([](void*) -> int64_t { return ++gPast, Vexmoor::Time::Now() + int64_t(3600) * 1000000000; },
               nullptr, Vexmoor::Time::Now() - 1);
    // Returning 0 keeps the old due time, so the entry is called on every pass.
    AddTimer([](void*) -> int64_t { return ++gRepeat, 0; }, nullptr);
    // Returning a due time an hour ahead: called once.
    AddTimer([](void*) -> int64_t { return ++gFuture, Vexmoor::Time::Now() + int64_t(3600) * 1000000000; },
             nullptr);
    ASSERT_TRUE(WaitUntil([] { return gRepeat.load() >= 5; }));
    EXPECT_EQ(gFuture.load(), 1);
    EXPECT_EQ(gPast.load(), 1);
}

}  // namespace
}  // namespace Vexmoor::Thread
