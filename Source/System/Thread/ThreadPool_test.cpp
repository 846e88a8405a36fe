/*
 * Runs tasks on real pools and checks which record a task sees, when threads are reused or
 * refused, and how a pool ends. The fixture destroys its pool in TearDown, which comes after the
 * test body's locals are gone. A Task on the stack must therefore be finished, normally by Join,
 * before the body returns. Join leaves the caller's reference in place, so a test reads the record
 * first and then calls ReleaseThread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "System/Thread/Thread.h"
#include "System/Thread/ThreadTestUtil.h"

namespace Vexmoor::Thread {
namespace {

using Testing::WaitUntil;

// What one task leaves behind for the test to read after Join. The entry reads block without a
// lock, so it has to be set before RunOnPool.
struct Task {
    std::atomic<int> calls{0};
    Event release;
    bool block = false;
    // The record the task runs under, as opposed to own, which is the worker thread's record.
    ThreadRecord* current = nullptr;
    ThreadRecord* own = nullptr;
    char kernelName[32] = {};
    pthread_t self{};
};

intptr_t TaskEntry(void* parameter) {
    auto* task = static_cast<Task*>(parameter);
    task->current = GetCurrentThread();
    task->own = GetCurrentRecord();
    task->self = pthread_self();
    pthread_getname_np(pthread_self(), task->kernelName, sizeof task->kernelName);
    if (task->block) task->release.Wait();
    // Counted after the wait, so a blocked task still shows 0 calls until release is set.
    task->calls++;
    return 99;
}

struct PoolFixture : ::testing::Test {
    ThreadPool* pool = nullptr;
    void Make(int32_t initial, int32_t maximum) { ASSERT_TRUE(CreateThreadPool(&pool, initial, maximum)); }
    void TearDown() override { EXPECT_TRUE(DestroyThreadPool(pool)); }
};

using ThreadPoolTest = PoolFixture;

// A pool task has two records: the unnamed one handed to the caller and the worker's own, which
// carries the name. The kernel name is the first 15 characters of the worker's name, hence the
// trailing space.
TEST_F(ThreadPoolTest, TaskRunsOnANamedWorkerAndJoins) {
    Make(1, 0);
    Task task;
    ThreadRecord* record = nullptr;
    ASSERT_TRUE(RunOnPool(pool, TaskEntry, &task, &record, 0, 0));
    EXPECT_TRUE(Join(record));
    EXPECT_EQ(task.calls.load(), 1);
    EXPECT_EQ(record->result.load(), 99);
    EXPECT_FALSE(IsRunning(record));
    EXPECT_EQ(task.current, record);
    ASSERT_NE(task.own, nullptr);
    EXPECT_NE(task.own, record);
    EXPECT_STREQ(task.own->name.c_str(), "Vexmoor Thread Pool Worker");
    EXPECT_STREQ(task.kernelName, "Vexmoor Thread ");
    EXPECT_STREQ(GetName(record), "");
    ReleaseThread(record);
}

// The wait in the middle matters: with a maximum of 0 the pool has no limit, so a second task that
// found the idle list empty would get a new thread.
TEST_F(ThreadPoolTest, ThreadsAreReused) {
    Make(1, 0);
    Task first, second;
    ThreadRecord* record = nullptr;
    ASSERT_TRUE(RunOnPool(pool, TaskEntry, &first, &record, 0, 0));
    Join(record);
    ReleaseThread(record);
    // The worker returns itself to the idle list just after the task ends.
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard<std::recursive_mutex> guard(pool->lock);
        return pool->idle.size() == 1;
    }));
    ASSERT_TRUE(RunOnPool(pool, TaskEntry, &second, &record, 0, 0));
    Join(record);
    ReleaseThread(record);
    EXPECT_TRUE(pthread_equal(first.self, second.self));
    EXPECT_EQ(pool->all.size(), 1u);
}

// Starting from no threads, the two blocked tasks create two. The third finds no idle thread and 2
// >= 2, so it is refused, and RunOnPool has already overwritten the marker value 1 with null.
TEST_F(ThreadPoolTest, FullPoolRefusesAnotherTask) {
    Make(0, 2);
    Task busy[2];
    ThreadRecord* records[2] = {};
    for (int i = 0; i < 2; ++i) {
        busy[i].block = true;
        ASSERT_TRUE(RunOnPool(pool, TaskEntry, &busy[i], &records[i], 0, 0));
    }
    Task third;
    ThreadRecord* refused = reinterpret_cast<ThreadRecord*>(1);
    EXPECT_FALSE(RunOnPool(pool, TaskEntry, &third, &refused, 0, 0));
    EXPECT_EQ(refused, nullptr);
    for (int i = 0; i < 2; ++i) {
        // Released before the join, which would otherwise wait on a task that cannot finish.
        busy[i].release.Set();
        EXPECT_TRUE(Join(records[i]));
        ReleaseThread(records[i]);
    }
    EXPECT_EQ(third.calls.load(), 0);
}

TEST_F(ThreadPoolTest, SuspendedTaskRunsOnceAfterResume) {
    Make(1, 0);
    Task task;
    ThreadRecord* record = nullptr;
    ASSERT_TRUE(RunOnPool(pool, TaskEntry, &task, &record, kStartSuspended, 0));
    EXPECT_TRUE(IsRunning(record));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(task.calls.load(), 0);
    Resume(record);
    Resume(record);  // a second resume does nothing
    EXPECT_TRUE(Join(record));
    EXPECT_EQ(task.calls.load(), 1);
    ReleaseThread(record);
}

// The stop clears the worker's entry and wakes it. The worker leaves its loop, and its exit guard
// marks the pending task ended and drops the worker's reference. The test's own reference keeps
// the record readable afterwards.
TEST_F(ThreadPoolTest, DestroyingThePoolEndsAnUnstartedTask) {
    Make(1, 0);
    Task task;
    ThreadRecord* record = nullptr;
    ASSERT_TRUE(RunOnPool(pool, TaskEntry, &task, &record, kStartSuspended, 0));
    EXPECT_TRUE(DestroyThreadPool(pool));
    // TearDown then passes null, which DestroyThreadPool accepts.
    pool = nullptr;
    EXPECT_FALSE(IsRunning(record));
    EXPECT_EQ(task.calls.load(), 0);
    ReleaseThread(record);
}

// The refusal comes before the idle list is looked at, so the one waiting worker does not help.
// TearDown still stops that worker, because it walks all threads and not just the idle ones.
TEST_F(ThreadPoolTest, InactivePoolRefuses) {
    Make(1, 0);
    pool->active = false;  // what shutdown does first
    Task task;
    EXPECT_FALSE(RunOnPoolDetached(pool, TaskEntry, &task, 0, 0));
}

TEST_F(ThreadPoolTest, ManyRunnersShareAPool) {
    Make(2, 0);
    // Static so that the lambda needs no capture and converts to a plain EntryFunction. It is
    // reset below because it keeps its value if the test is repeated in one process.
    static std::atomic<int> done{0};
    done = 0;
    std::vector<std::thread> runners;
    for (int r = 0; r < 8; ++r) {
        runners.emplace_back([this] {
            for (int i = 0; i < 50; ++i) {
                ThreadRecord* record = nullptr;
                ASSERT_TRUE(RunOnPool(
                    pool, [](void*) -> intptr_t { return ++done; }, nullptr, &record, 0, 0));
                EXPECT_TRUE(Join(record));
                ReleaseThread(record);
            }
        });
    }
    for (auto& runner : runners) runner.join();
    // 8 runners with 50 tasks each make 400.
    EXPECT_EQ(done.load(), 400);
}

TEST(DefaultPool, RunsDetachedTasks) {
    // Nobody joins a detached task, so the event must outlive the test body.
    static Event ran;
    ASSERT_TRUE(RunOnPoolDetached(
        [](void*) -> intptr_t {
            ran.Set();
            return 0;
        },
        nullptr, 0, 0));
    EXPECT_NE(ran.WaitTimeout(20000), nullptr);
    ThreadPool* pool = GetDefaultPool();
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->maximumCount, 0);
}

// DestroyDefaultPool relies on this when no default pool was ever created.
TEST(DefaultPool, DestroyNullIsAccepted) {
    EXPECT_TRUE(DestroyThreadPool(nullptr));
}

}  // namespace
}  // namespace Vexmoor::Thread
