/*
 * Checks fences and queries in two settings. FenceRecords only records commands, so a wait that
 * should return at once would hang if it blocked, and worker progress is imitated by hand. Fences
 * runs a real worker against replaced GL functions that log their calls, which shows what reaches
 * GL and in what order. A held worker is used there to tell a wait that blocks from one that does
 * not.
 */
#include "GameStub/GL/GLFence.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "GameStub/GL/GLDevice.h"
#include "GameStub/GL/testing/GLLayerBench.h"
#include "GameStub/GLCommands/GLTestBench.h"

namespace {

using Lines = std::vector<std::string>;

// Recording only: the worker never runs.
struct FenceRecords : testing::Test {
    void SetUp() override { GLDevice::Current() = &device; }
    void TearDown() override { GLDevice::Current() = nullptr; }
    GLRecordingBench bench;
    GLDevice device;
};

TEST_F(FenceRecords, AFenceNeverSetIsNotWaitedFor) {
    GLFence* fence = CreateFence(0);
    EXPECT_EQ(1, fence->clientState);
    // Creating a fence also enters it in the current device's list.
    EXPECT_EQ(std::vector<GLFence*>{fence},
              std::vector<GLFence*>(device.fences.begin(), device.fences.end()));
    WaitFence(fence);  // nothing would ever set it: it must not block
    EXPECT_EQ(1, fence->clientState) << "not finished either";
    // The last reference sends the fence to the pool and does not delete it, so it can still be
    // read below.
    Release(fence);
    WaitFence(fence);  // recycled
    EXPECT_EQ(0, fence->clientState);
    EXPECT_TRUE(bench.Take().empty());
}

TEST_F(FenceRecords, AFenceTheWorkerPassedDoesNotBlock) {
    GLFence* fence = CreateFence(0);
    SetFence(fence);
    EXPECT_EQ(3, fence->clientState);
    EXPECT_EQ(2, fence->state);
    std::vector<GLDecodedRecord> const records = bench.Take();
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ("glSetFence", records[0].name);
    // The record holds the worker half's address. GLFence has two bases, so that address may
    // differ from the fence's own, and the cast is needed for the comparison.
    EXPECT_EQ(static_cast<GLFenceWorkerState*>(fence), records[0].At<GLFenceWorkerState*>(0));
    GLFenceMarkSet(*fence);
    GLFenceMarkFinished(*fence);  // as the worker does when the GL fence tested complete
    WaitFence(fence);             // the worker is not running: any wait would hang here
    EXPECT_EQ(4, fence->clientState);
    Release(fence);
}

TEST_F(FenceRecords, RecycleTwiceActsOnce) {
    GLFence* fence = CreateFence(GLFence::kMarkerOnly);
    uint64_t const pooled = GLFencePool().Count();
    Release(fence);
    // Release has already recycled the fence, so this direct call must change nothing: the pool
    // grows by one, not two.
    fence->Recycle();
    EXPECT_EQ(pooled + 1, GLFencePool().Count());
    EXPECT_TRUE(device.fences.empty());
    EXPECT_EQ(nullptr, fence->device);
    // The same object comes back with count, flags and client state set anew.
    EXPECT_EQ(fence, CreateFence(0)) << "the pool hands it out again";
    EXPECT_EQ(1, fence->references);
    EXPECT_EQ(0u, fence->flags);
    Release(fence);
}

TEST_F(FenceRecords, FinishDeviceFencesDeletesNamesWithoutWaitingForFencesNotSet) {
    GLFence* created = CreateFence(0);
    GLFence* finished = CreateFence(0);
    created->name = 7;  // a fence set in an earlier frame keeps its name
    finished->name = 9;
    // State 4 means there is nothing left to wait for. The other fence is still in state 1, and
    // neither may block, since no worker runs here.
    finished->clientState = 4;
    FinishDeviceFences(device);
    std::vector<GLDecodedRecord> const records = bench.Take();
    ASSERT_EQ(2u, records.size());
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ("glDeleteFencesAPPLE", records[i].name);
        EXPECT_EQ(1u, records[i].At<uint32_t>(0));
        EXPECT_EQ(4u, records[i].At<uint32_t>(12));
        // The deletes follow the order of the device's list, which is the order of creation: 7,
        // then 9.
        EXPECT_EQ(i ? 9u : 7u, records[i].At<uint32_t>(16));
    }
    EXPECT_EQ(0u, created->name);
    EXPECT_EQ(0u, finished->name);
    EXPECT_EQ(1, created->clientState);
    Release(created);
    Release(finished);
}

TEST_F(FenceRecords, EndDeviceQueriesEndsTheActiveOneAndDeletesEveryName) {
    GLOcclusionQuery queries[2];
    queries[0].name = 3;
    queries[0].state = 4;
    queries[0].samples = 120;
    queries[1].name = 5;
    queries[1].state = 3;
    for (GLOcclusionQuery& q : queries) device.queries.push_back(&q);
    device.EndDeviceQueries();
    std::vector<GLDecodedRecord> records = bench.Take();
    ASSERT_EQ(2u, records.size()) << "no active query: only the deletes";
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ("glDeleteQueriesARB", records[i].name);
        EXPECT_EQ(1u, records[i].At<uint32_t>(0)) << "one name per record";
        EXPECT_EQ(i ? 5u : 3u, records[i].At<uint32_t>(16));
        EXPECT_EQ(1, queries[i].state);
        EXPECT_EQ(0u, queries[i].name);
        EXPECT_EQ(0u, queries[i].samples);
    }

    device.queryActive = true;
    device.activeQuery = &queries[1];
    device.EndDeviceQueries();
    records = bench.Take();
    // The queries stay in the device's list after the first call, so this one records the end
    // followed by two deletes.
    ASSERT_EQ(3u, records.size());
    EXPECT_EQ("glEndQuery", records[0].name);
    EXPECT_EQ(&queries[1], records[0].At<GLOcclusionQuery*>(0));
    EXPECT_FALSE(device.queryActive);
}

// Against a worker that runs, with APPLE fence cells that log what reaches GL.
std::atomic<bool> gFenceComplete{false};

// Takes the place of the context swap command in the registry, so that swaps pass through the
// queue without touching a window. The 8 bytes it reports as its size are the 8 it advances by; a
// mismatch would make the worker read the next command from the wrong place.
struct NoSwap : GLTestSync {
    explicit NoSwap(GLCommandRegistry& r) : GLTestSync(r) {
        name = "GLContextSwap";
        synchronous = false;
        r.names[name] = this;
    }
    uint32_t QueuedSize(uint8_t const*) override { return 8; }
    void Execute() override { GLWorker::Current()->Advance(8); }
};

struct Fences : testing::Test {
    void SetUp() override {
        GLCalls().clear();
        gFenceComplete = false;
        // The unary plus turns each captureless lambda into a plain function pointer. The name
        // handed out is always 77, so the expected log lines are fixed.
        context.Set(
            "glGenFencesAPPLE", +[](void*, int, unsigned int* names) {
                GLCalls().push_back("gen");
                names[0] = 77;
            });
        context.Set(
            "glSetFenceAPPLE",
            +[](void*, unsigned int name) { GLCalls().push_back("set " + std::to_string(name)); });
        // The test call logs nothing; gFenceComplete decides whether the GPU seems to have passed
        // the fence.
        context.Set(
            "glTestFenceAPPLE", +[](void*, unsigned int) -> unsigned char { return gFenceComplete ? 1 : 0; });
        context.Set(
            "glFinishFenceAPPLE",
            +[](void*, unsigned int name) { GLCalls().push_back("finish " + std::to_string(name)); });
        bench.MakeCurrent(&context);
        // Layer commands go to this bench's worker from here on; TearDown points them back at the
        // global one for later tests.
        GLLayerUseWorker(bench.worker);
        device = std::make_unique<GLDevice>();
        GLDevice::Current() = device.get();
    }
    void TearDown() override {
        // Each case starts from a clean device: a pooled fence keeps the OpenGL name it had.
        while (GLObject* pooled = GLFencePool().Take()) delete static_cast<GLFence*>(pooled);
        // The queue is drained before the device is destroyed, so no command still waiting can run
        // after it.
        bench.Finish();
        GLDevice::Current() = nullptr;
        device.reset();
        GLLayerUseWorker(GLWorker::Global());
    }
    GLRecordingContext context;
    GLTestBench bench;
    // Built from bench.registry, so it must be declared after bench, as must noSwap.
    GLTestHold hold{bench.registry};
    NoSwap noSwap{bench.registry};
    std::unique_ptr<GLDevice> device;
};

TEST_F(Fences, AMarkerOnlyFenceWaitsForTheWorkerAloneAndOnlyOnce) {
    GLFence* fence = CreateFence(GLFence::kMarkerOnly);
    SetFence(fence);
    WaitFence(fence);
    EXPECT_GE(fence->state, 3) << "the worker ran the set";
    EXPECT_EQ(4, fence->clientState);
    EXPECT_EQ(0u, fence->name);
    // Parks the worker, so that the next wait could not return if it depended on it.
    bench.Issue(hold, {});
    bench.worker.Flush();
    ASSERT_TRUE(hold.WaitReached());
    WaitFence(fence);  // finished already: returns though the worker is held
    hold.Release();
    EXPECT_TRUE(GLCalls().empty()) << "no OpenGL fence, no finish";
    Release(fence);
}

TEST_F(Fences, AGLFenceIsFinishedOnTheWorkerUnlessItPassedAlready) {
    GLFence* fence = CreateFence(0);
    SetFence(fence);
    WaitFence(fence);
    // The fence does not test complete, so WaitFence has to send the finish once the worker has
    // issued the set.
    EXPECT_EQ((Lines{"gen", "set 77", "finish 77"}), GLCalls());
    EXPECT_EQ(77u, fence->name);

    GLCalls().clear();
    gFenceComplete = true;
    SetFence(fence);
    // Lets the worker run until it has seen the fence complete, before the recording thread waits
    // on it.
    bench.Finish();
    EXPECT_EQ(4, fence->state);
    WaitFence(fence);
    // Name 77 is reused, so there is no second gen either.
    EXPECT_EQ(Lines{"set 77"}, GLCalls()) << "passed: no finish";
    Release(fence);
}

// Notes which fence was waited for and how far the worker had got with it by the time the wait
// returned.
struct ThrottledDevice : GLDevice {
    void WaitFence(void* fence) override {
        GLDevice::WaitFence(fence);
        reachedWhenWaited = static_cast<GLFence*>(fence)->state;
        waitedFor = fence;
    }
    int reachedWhenWaited = 0;
    void* waitedFor = nullptr;
};

TEST_F(Fences, TheThirdSwapWaitsForTheFirstSwapsFence) {
    ThrottledDevice throttled;
    throttled.contextRecord.context = reinterpret_cast<NSOpenGLContext*>(0x10);
    GLDevice::Current() = &throttled;
    // Queued ahead of the swaps, so the worker stops before it reaches any frame fence.
    bench.Issue(hold, {});
    throttled.wrapper.Swap();
    throttled.wrapper.Swap();
    void* const first = throttled.wrapper.fences[0];
    ASSERT_NE(nullptr, first);
    ASSERT_NE(first, throttled.wrapper.fences[1]);
    EXPECT_EQ(nullptr, throttled.waitedFor) << "two swaps ahead is allowed";
    EXPECT_EQ(1u, static_cast<GLFence*>(first)->flags) << "frame fences are marker only";

    std::atomic<bool> returned{false};
    // The third swap is expected to block, so it gets its own thread; this one stays free to
    // release the worker.
    std::thread third([&] {
        throttled.wrapper.Swap();
        returned = true;
    });
    // The worker reaches the hold only once the third swap has handed the queue over to wait.
    ASSERT_TRUE(hold.WaitReached());
    // Must be checked before the release, since afterwards the swap may return at any moment.
    EXPECT_FALSE(returned) << "the first swap's fence lies behind the held worker";
    hold.Release();
    // Joining first makes the values written by the other thread visible here without a race.
    third.join();
    EXPECT_EQ(first, throttled.waitedFor);
    EXPECT_GE(throttled.reachedWhenWaited, 3);
    EXPECT_EQ(3u, throttled.wrapper.swapCount);
    // The worker must be done with the frame fences before their references are dropped.
    bench.Finish();
    for (void* f : throttled.wrapper.fences) Release(static_cast<GLFence*>(f));
    // The local device is about to be destroyed, so the fixture's device becomes current again for
    // TearDown.
    GLDevice::Current() = device.get();
}

}  // namespace
