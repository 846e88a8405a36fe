/*
 * Checks how AuxiliaryPool counts the threads it lends and how AuxiliaryThread::Post hands one
 * function at a time to a lent thread. Tests that take threads give them back before the pool
 * leaves scope, because its destructor stops only the idle ones.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "System/SysInfo/SysInfo.h"
#include "System/Thread/Thread.h"

namespace Vexmoor::Thread {
namespace {

TEST(AuxiliaryPool, TakeIsLimitedAndGiveReuses) {
    AuxiliaryPool pool(4);
    AuxiliaryThread* threads[8] = {};
    EXPECT_EQ(AuxiliaryPool::Take(&pool, 0, threads), 0);
    // Five are asked for with a limit of 4 and none in use, so four come back.
    ASSERT_EQ(AuxiliaryPool::Take(&pool, 5, threads), 4);
    EXPECT_EQ(pool.inUse, 4);
    AuxiliaryThread* more[2] = {};
    EXPECT_EQ(AuxiliaryPool::Take(&pool, 1, more), 0);
    AuxiliaryPool::Give(&pool, 4, threads);
    EXPECT_EQ(pool.inUse, 0);
    ASSERT_EQ(AuxiliaryPool::Take(&pool, 2, more), 2);
    // Idle threads come back from the end of the list.
    EXPECT_EQ(more[0], threads[3]);
    EXPECT_EQ(more[1], threads[2]);
    AuxiliaryPool::Give(&pool, 2, more);
}

TEST(AuxiliaryPool, LimitDefaultsToTheProcessorCount) {
    AuxiliaryPool pool;
    EXPECT_EQ(pool.limit, int32_t(Vexmoor::System::GetCpuCount()));
}

TEST(AuxiliaryThread, PostRunsAndRefusesWhileBusy) {
    AuxiliaryPool pool(1);
    AuxiliaryThread* thread = nullptr;
    ASSERT_EQ(AuxiliaryPool::Take(&pool, 1, &thread), 1);
    struct Work {
        std::atomic<int> calls{0};
        Event release;
    } work;
    auto run = [](void* p) {
        auto* w = static_cast<Work*>(p);
        w->release.Wait();
        w->calls++;
    };
    ASSERT_TRUE(AuxiliaryThread::Post(thread, run, &work));
    // The first call is still blocked on release, so the thread holds its function and refuses
    // another.
    EXPECT_FALSE(AuxiliaryThread::Post(thread, run, &work));
    work.release.Set();
    thread->done.Wait();
    EXPECT_EQ(work.calls.load(), 1);
    // Accepted only because the function slot was emptied before done was set.
    ASSERT_TRUE(AuxiliaryThread::Post(thread, run, &work));
    work.release.Set();
    thread->done.Wait();
    EXPECT_EQ(work.calls.load(), 2);
    AuxiliaryPool::Give(&pool, 1, &thread);
}

}  // namespace
}  // namespace Vexmoor::Thread
