// Range requests through the process queue, fetching from nginx on loopback.
#include "Packages/Streaming/RequestQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>

#include "Packages/Streaming/testdata/StorageFixture.h"

namespace Vexmoor::Streaming {
namespace {

using Storage::Testing::kChunk;

// Counts what the queue is told, then lets the standard queue do the work.
class RecordingQueue : public BasicQueue {
public:
    // Counted before the hand-over, so the count already stands when the processor thread finishes
    // the request.
    void Push(RangeRequest* request) override {
        ++pushed;
        BasicQueue::Push(request);
    }
    void OnLocal(RangeRequest*) override { ++local; }
    void OnNotStreamed(RangeRequest*) override { ++notStreamed; }
    std::atomic<int> pushed{0}, local{0}, notStreamed{0};
};

// Tests start the atomic at -1, so a callback that never ran (-1) differs from one that ran with
// failure (0). The atomic must outlive the request.
class Outcome : public CompletionCallback {
public:
    explicit Outcome(std::atomic<int>* result) : result_(result) {}

protected:
    void Run() override {
        *result_ = Success() ? 1 : 0;
        // The object frees itself after its single run, so tests pass a bare new Outcome and keep
        // no pointer to it.
        delete this;
    }

private:
    std::atomic<int>* result_;
};

bool WaitFor(const std::atomic<int>& value, int wanted) {
    // Gives up after 3000 sleeps of 10 ms, about 30 s.
    for (int i = 0; i < 3000 && value.load() != wanted; ++i) Thread::Sleep(10);
    return value.load() == wanted;
}

class QueueServerTest : public Storage::Testing::StorageServerTest {
protected:
    void SetUp() override {
        StorageServerTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be checked here.
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(queue_.Start(false));
        SetProcessQueue(&queue_);
        extension_.identifier = id_;
        handle_.extension = &extension_;
    }
    void TearDown() override {
        // Unset before the stop, so that the process-wide pointer never outlives the fixture's
        // queue_.
        SetProcessQueue(nullptr);
        queue_.Stop();
        StorageServerTest::TearDown();
    }
    RecordingQueue queue_;
    File::HandleExtension extension_;
    File::Handle handle_;
};

TEST_F(QueueServerTest, EnsureRangeLocalForLocalRemoteAndUnstreamedRanges) {
    RangeResult result;
    result.code = 99;
    // The range ends at 4 * kChunk + 3 and so touches chunks 1 to 4, the four whole chunks that
    // Read covers below.
    ASSERT_TRUE(StreamingEnsureRangeLocal(&handle_, kChunk + 3, 3 * kChunk, &result, 0));
    EXPECT_EQ(0, result.code);
    EXPECT_EQ(1, queue_.pushed.load());
    object_->FlushAll();
    EXPECT_TRUE(object_->IsRangeLocal(kChunk + 3, 3 * kChunk));
    EXPECT_TRUE(Read(kChunk, 4 * kChunk));

    result.code = 99;
    EXPECT_TRUE(StreamingEnsureRangeLocal(&handle_, kChunk + 100, 100, &result, 0));
    EXPECT_EQ(1, queue_.local.load());
    EXPECT_EQ(99, result.code);  // nothing to report for a range that was local

    File::Handle plain;
    EXPECT_TRUE(StreamingEnsureRangeLocal(&plain, 0, 100, &result, 0));
    EXPECT_EQ(0, result.code);
    EXPECT_EQ(1, queue_.notStreamed.load());
    EXPECT_EQ(1, queue_.pushed.load());

    // Without a queue both calls return false, and the callback has run with failure before its
    // call returns, so no wait is needed.
    SetProcessQueue(nullptr);
    EXPECT_FALSE(StreamingEnsureRangeLocal(&handle_, 0, 100, &result, 0));
    std::atomic<int> outcome{-1};
    EXPECT_FALSE(StreamingRequestRange(&handle_, 0, 100, new Outcome(&outcome), 0));
    EXPECT_EQ(0, outcome.load());
}

TEST_F(QueueServerTest, PausedQueueKeepsRequestsUntilResumed) {
    queue_.Pause();
    std::atomic<int> outcome{-1};
    ASSERT_TRUE(StreamingRequestRange(&handle_, 6 * kChunk, 2 * kChunk, new Outcome(&outcome), 0));
    // Time for the processor to take the request if the pause did not hold it back.
    Thread::Sleep(300);
    EXPECT_EQ(-1, outcome.load());
    EXPECT_EQ(1u, queue_.QueuedCount());
    queue_.Resume();
    EXPECT_TRUE(WaitFor(outcome, 1));
    EXPECT_TRUE(object_->IsRangeLocal(6 * kChunk, 2 * kChunk));
}

TEST_F(QueueServerTest, StopReleasesQueuedRequestsWithFailure) {
    queue_.Pause();
    std::atomic<int> first{-1}, second{-1};
    ASSERT_TRUE(StreamingRequestRange(&handle_, 0, 10, new Outcome(&first), 0));
    ASSERT_TRUE(StreamingRequestRange(&handle_, 3 * kChunk, 10, new Outcome(&second), 0));
    // The pause kept both requests queued; their callbacks run before Stop returns, so the
    // outcomes are read without waiting.
    queue_.Stop();
    EXPECT_EQ(0, first.load());
    EXPECT_EQ(0, second.load());
    EXPECT_TRUE(queue_.Start(false));
}

TEST_F(QueueServerTest, FailingFetchesEndWithFailureAndDoNotBlockOthers) {
    for (int n = 0; n < 10; ++n) std::remove(server_.DocumentPath("data.bin." + std::to_string(n)).c_str());
    RangeResult result;
    EXPECT_FALSE(StreamingEnsureRangeLocal(&handle_, 0, 100, &result, 0));
    EXPECT_EQ(2, result.code);
    std::atomic<int> outcome{-1};
    // Nobody waits for this request, so it ends by being given up. With the delays the header
    // states, four failures span 100 + 200 + 400 ms, well within WaitFor's limit.
    ASSERT_TRUE(StreamingRequestRange(&handle_, kChunk, 100, new Outcome(&outcome), 0));
    EXPECT_TRUE(WaitFor(outcome, 0));
    EXPECT_EQ(0u, queue_.QueuedCount());
}

TEST_F(QueueServerTest, DrainRunsOnTheCallingThread) {
    queue_.Stop();
    BasicQueue idle;
    SetProcessQueue(&idle);
    // Started paused, so the work is left for the drain on this thread.
    ASSERT_TRUE(idle.Start(true));
    std::atomic<int> outcome{-1};
    ASSERT_TRUE(StreamingRequestRange(&handle_, 2 * kChunk, kChunk, new Outcome(&outcome), 0));
    DrainStreamingQueue();
    EXPECT_EQ(0u, idle.QueuedCount());
    // An empty work list does not mean the data is written: queued writes keep the request
    // pending, so they are flushed before the outcome is awaited.
    object_->FlushAll();
    EXPECT_TRUE(WaitFor(outcome, 1));
    // idle is destroyed when this body ends, before TearDown runs, so the process pointer must
    // leave it here.
    SetProcessQueue(&queue_);
}

TEST(BasicQueueProcessor, WakingSetsTheEventUnlessStopped) {
    BasicQueue::Processor processor;
    BasicQueue::WakeProcessor(&processor);
    // A timeout of 0 only polls; non-null means the event was set.
    EXPECT_NE(processor.workEvent.WaitTimeout(0), nullptr);
    EXPECT_EQ(processor.workEvent.WaitTimeout(0), nullptr);  // taken by the wait
    processor.stop = true;
    BasicQueue::WakeProcessor(&processor);
    EXPECT_EQ(processor.workEvent.WaitTimeout(0), nullptr);
    BasicQueue::WakeProcessor(nullptr);
}

}  // namespace
}  // namespace Vexmoor::Streaming
