#include "Agent/AgentInstaller/Source/Jobs/InstallerWorkerPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// What the handed functions record: how many run at once, the order they began in, and a gate
// that holds each of them until the test opens it.
struct Record {
    std::mutex lock;
    std::condition_variable changed;
    bool open = false;
    int running = 0;
    int most = 0;
    int finished = 0;
    std::vector<int> order;
};

struct Call {
    Record* record;
    int index;
};

intptr_t Held(void* parameter) {
    auto* call = static_cast<Call*>(parameter);
    Record& r = *call->record;
    std::unique_lock<std::mutex> hold(r.lock);
    r.order.push_back(call->index);
    r.most = std::max(r.most, ++r.running);
    r.changed.notify_all();
    r.changed.wait(hold, [&r] { return r.open; });
    --r.running;
    ++r.finished;
    r.changed.notify_all();
    return 0;
}

void WaitFor(Record& r, int started) {
    std::unique_lock<std::mutex> hold(r.lock);
    r.changed.wait(hold, [&] { return int(r.order.size()) >= started; });
}

TEST(InstallerWorkerPool, TakesOneJobPerThreadAheadAndRunsItWithoutTheDriver) {
    for (int32_t threads : {1, 3}) {
        SCOPED_TRACE(threads);
        Record record;
        std::vector<Call> calls;
        for (int i = 0; i < 2 * threads + 1; ++i) calls.push_back({&record, i});
        {
            InstallerWorkerPool pool(threads);
            for (int i = 0; i < threads; ++i) ASSERT_TRUE(pool.RunThread(&Held, &calls[size_t(i)]));
            WaitFor(record, threads);  // every thread is held
            for (int i = threads; i < 2 * threads; ++i) ASSERT_TRUE(pool.RunThread(&Held, &calls[size_t(i)]));
            EXPECT_EQ(pool.GetHandedCount(), size_t(threads));
            // A job per thread waits already: one more is refused, and stays with the caller.
            EXPECT_FALSE(pool.RunThread(&Held, &calls.back()));
            {
                std::lock_guard<std::mutex> hold(record.lock);
                record.open = true;
                record.changed.notify_all();
            }
            // Nobody calls the pool again: the threads go on to the waiting jobs by themselves.
            WaitFor(record, 2 * threads);
            std::unique_lock<std::mutex> hold(record.lock);
            record.changed.wait(hold, [&] { return record.finished == 2 * threads; });
        }
        EXPECT_EQ(record.most, threads);
        ASSERT_EQ(record.order.size(), size_t(2 * threads));
        if (threads == 1) {
            EXPECT_EQ(record.order, (std::vector<int>{0, 1}));
        }
    }
}

TEST(InstallerWorkerPool, ADeeperPoolTakesJobsUpToItsDepthAndRunsThemInOrder) {
    constexpr int kDepth = 3;
    Record record;
    std::vector<Call> calls;
    for (int i = 0; i < kDepth + 2; ++i) calls.push_back({&record, i});
    {
        InstallerWorkerPool pool(1, kDepth);
        ASSERT_TRUE(pool.RunThread(&Held, &calls[0]));
        WaitFor(record, 1);
        for (int i = 1; i <= kDepth; ++i) ASSERT_TRUE(pool.RunThread(&Held, &calls[size_t(i)]));
        EXPECT_FALSE(pool.RunThread(&Held, &calls.back()));
        std::lock_guard<std::mutex> hold(record.lock);
        record.open = true;
        record.changed.notify_all();
    }
    // One thread: the files reach the target in the order they were handed over.
    EXPECT_EQ(record.order, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(record.most, 1);
}

TEST(InstallerWorkerPool, DestructionWaitsForTheJobsHandedOver) {
    Record record;
    std::vector<Call> calls{{&record, 0}, {&record, 1}};
    auto pool = std::make_unique<InstallerWorkerPool>(1);
    ASSERT_TRUE(pool->RunThread(&Held, &calls[0]));
    WaitFor(record, 1);
    ASSERT_TRUE(pool->RunThread(&Held, &calls[1]));
    {
        std::lock_guard<std::mutex> hold(record.lock);
        record.open = true;
        record.changed.notify_all();
    }
    pool.reset();  // the second job still reads the pool's queue when it begins
    std::lock_guard<std::mutex> hold(record.lock);
    EXPECT_EQ(record.finished, 2);
}

}  // namespace
