/*
 * Follows objects to the end of their reference count. Since an object cannot be asked anything
 * after its last Release, destructors and completions report into counters and records that belong
 * to the test and outlive it. Plain counted objects are checked alone and under racing releases,
 * completion callbacks for running once with the right success flag.
 */
#include "System/Lock/RefCounted.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "System/Lock/CompletionCallback.h"

namespace Vexmoor {
namespace {

// Counts runs of its destructor in a counter owned by the test, which can still be read once the
// object is deleted.
class Tracked : public Lock::RefCounted {
public:
    explicit Tracked(std::atomic<int>* deletions, int32_t initial = 0)
        : RefCounted(initial), deletions_(deletions) {}
    ~Tracked() override { deletions_->fetch_add(1); }

private:
    std::atomic<int>* deletions_;
};

TEST(RefCountedTest, ReleaseReturnsRemainingCountAndDeletesOnTheLast) {
    std::atomic<int> deletions{0};
    auto* object = new Tracked(&deletions);
    EXPECT_EQ(object->RefCount(), 0);
    EXPECT_EQ(object->AddRef(), 1);
    EXPECT_EQ(object->AddRef(), 2);
    EXPECT_EQ(object->Release(), 1);
    EXPECT_EQ(deletions, 0);
    EXPECT_EQ(object->Release(), 0);
    EXPECT_EQ(deletions, 1);  // through the derived destructor

    // Starting at 1 stands for the creator's own reference, so a Release without any AddRef is
    // already the last.
    auto* preset = new Tracked(&deletions, 1);
    EXPECT_EQ(preset->Release(), 0);
    EXPECT_EQ(deletions, 2);
}

TEST(RefCountedTest, CopyStartsWithoutReferences) {
    std::atomic<int> deletions{0};
    // Lives on the stack, so the count of 5 is never released; a Release down to 0 would delete
    // memory that did not come from new.
    Tracked original(&deletions, 5);
    Tracked copy(original);
    EXPECT_EQ(copy.RefCount(), 0);
    copy = original;
    EXPECT_EQ(copy.RefCount(), 0);
}

TEST(RefCountedTest, ConcurrentReleasesDeleteOnce) {
    for (int round = 0; round < 50; ++round) {
        std::atomic<int> deletions{0};
        auto* object = new Tracked(&deletions);
        constexpr int kThreads = 8, kRefsEach = 100;
        // All 800 references are taken before a thread starts, so the count cannot touch 0 while
        // some threads are still waiting to begin.
        for (int i = 0; i < kThreads * kRefsEach; ++i) object->AddRef();
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i)
            threads.emplace_back([object] {
                for (int j = 0; j < kRefsEach; ++j) object->Release();
            });
        for (auto& t : threads) t.join();
        ASSERT_EQ(deletions, 1);
    }
}

struct Outcome {
    int runs = 0;
    bool success = false;
    // -1 is no possible count here, so it tells a completion that never ran from one that saw 0.
    int countSeenInRun = -1;
};

class RecordingCallback : public Streaming::CompletionCallback {
public:
    explicit RecordingCallback(Outcome* outcome) : outcome_(outcome) {}

protected:
    void Run() override {
        outcome_->runs++;
        outcome_->success = Success();
        outcome_->countSeenInRun = RefCount();
        // Release leaves the object to Run when the count reaches 0, so this override has to free
        // it. The outcome is written first, while `outcome_` can still be read.
        delete this;
    }

private:
    Outcome* outcome_;
};

TEST(CompletionCallbackTest, LastReleaseRunsTheCompletionOnce) {
    struct Case {
        bool setFailure;
        bool expectedSuccess;
    };
    // Covers both flags: success is the default when nobody sets it, and a failure set before the
    // last Release must still be there in Run.
    for (const Case& c : {Case{false, true}, Case{true, false}}) {
        Outcome outcome;
        auto* callback = new RecordingCallback(&outcome);
        EXPECT_EQ(callback->RefCount(), 0);
        EXPECT_EQ(callback->AddRef(), 1);
        EXPECT_EQ(callback->AddRef(), 2);
        if (c.setFailure) callback->SetSuccess(false);
        EXPECT_EQ(callback->Release(), 1);
        EXPECT_EQ(outcome.runs, 0);
        EXPECT_EQ(callback->Release(), 0);
        EXPECT_EQ(outcome.runs, 1);
        EXPECT_EQ(outcome.success, c.expectedSuccess);
        EXPECT_EQ(outcome.countSeenInRun, 0);
    }
}

}  // namespace
}  // namespace Vexmoor
