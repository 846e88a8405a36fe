/*
 * Exercises the job system from the bottom up: the locked queue, single jobs and their inputs, the
 * wiring rules of a graph, and then whole graphs run by a controller with worker threads. AddJob
 * is the common workload; it sums its inputs, so the final number shows which jobs ran and what
 * data reached them. Jobs advance when Update is called, so the controller tests submit a graph,
 * drain the controller and then read the results.
 */
#include "System/Jobs/JobController.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <thread>

#include "System/Jobs/Job.h"
#include "System/Jobs/ThreadSafeQueue.h"
#include "System/Jobs/WakeSignal.h"

using namespace Vexmoor;
using namespace Vexmoor::Jobs;

namespace {

// Counts the Number objects alive at this moment, to expose leaked references; atomic, as jobs
// create them on pool threads. Tests that expect zero also need every earlier test to have let go
// of its data.
std::atomic<int> liveData{0};

class Number : public JobData {
public:
    explicit Number(int v) : value(v) { ++liveData; }
    ~Number() override { --liveData; }
    int value;
};

constexpr int32_t kRead = MakeJobType('R', 'E', 'A', 'D');
constexpr int32_t kMath = MakeJobType('M', 'A', 'T', 'H');

// Adds its inputs' values and `add`; fails when told to.
class AddJob : public Job {
public:
    AddJob(int32_t inputs, int add, int32_t type = kMath) : Job(inputs), add_(add), type_(type) {}
    bool Run() override {
        // Counted before the hold and the failure check, so a run that blocks or fails still shows
        // up as a run.
        ++runs;
        runner = std::this_thread::get_id();
        while (hold && !*hold) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (fail) return false;
        int sum = add_;
        for (int i = 0; i < GetInputCount(); ++i) {
            if (auto* n = dynamic_cast<Number*>(GetInput(i))) sum += n->value;
        }
        // The temporary RefPtr lives until the end of the statement, so the job must have taken
        // its own reference by then or the number dies with it.
        if (!noOutput) SetOutput(RefPtr<JobData>(new Number(sum)).get());
        return true;
    }
    int32_t GetType() const override { return type_; }

    std::atomic<int> runs{0};
    std::thread::id runner;
    bool fail = false;
    bool noOutput = false;
    // Null means run straight through; otherwise Run blocks until the flag turns true, so the flag
    // must outlive the run.
    std::atomic<bool>* hold = nullptr;

private:
    int add_;
    int32_t type_;
};

// Gives -1 for null and for data that is not a Number. No sum expected in these tests is negative,
// so a missing output fails the comparison.
int ValueOf(JobData* data) {
    auto* n = dynamic_cast<Number*>(data);
    return n ? n->value : -1;
}

// Drives the controller until it has no work (generous bound for loaded machines).
void Drain(JobController& controller) {
    for (int i = 0; i < 60000 && controller.Update(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Reports the time-out: if work is still left after the last round, this further call answers
    // true and the test fails.
    EXPECT_FALSE(controller.Update());
}

TEST(ThreadSafeQueue, PushFrontTryPopAndPopFront) {
    Util::ThreadSafeQueue<int> queue;
    int out = 42;
    EXPECT_FALSE(queue.TryPop(out));
    EXPECT_EQ(out, 42);
    EXPECT_FALSE(queue.PopFront());
    queue.Push(1);
    queue.Push(2);
    queue.Push(3);
    EXPECT_EQ(*queue.Front(), 1);
    EXPECT_TRUE(queue.PopFront());
    EXPECT_TRUE(queue.TryPop(out));
    EXPECT_EQ(out, 2);
    EXPECT_EQ(queue.Size(), 1u);
    queue.Clear();
    EXPECT_TRUE(queue.Empty());
}

TEST(ThreadSafeQueue, SwapAllTakesEverythingAndLeavesTheCallersElements) {
    Util::ThreadSafeQueue<int> queue;
    queue.Push(1);
    queue.Push(2);
    std::deque<int> mine{7};
    queue.SwapAll(mine);
    EXPECT_EQ(mine, (std::deque<int>{1, 2}));
    EXPECT_EQ(queue.Size(), 1u);  // the count follows the swapped-in contents
    int out = 0;
    EXPECT_TRUE(queue.TryPop(out));
    EXPECT_EQ(out, 7);
    EXPECT_TRUE(queue.Empty());
}

TEST(ThreadSafeQueue, ConcurrentProducersLoseNothing) {
    Util::ThreadSafeQueue<int> queue;
    std::vector<std::thread> producers;
    for (int t = 0; t < 4; ++t) {
        producers.emplace_back([&queue, t] {
            // Each producer has its own block of 5000 values, so all 20000 are distinct: thread 3
            // pushes 15000 to 19999.
            for (int i = 0; i < 5000; ++i) queue.Push(t * 5000 + i);
        });
    }
    std::vector<bool> seen(20000, false);
    size_t taken = 0;
    std::thread consumer([&] {
        int v;
        // A lost element would keep this loop from ending; a duplicate would use up one of the
        // 20000 takes and leave another entry false.
        while (taken < 20000) {
            if (queue.TryPop(v)) {
                seen[static_cast<size_t>(v)] = true;
                ++taken;
            }
        }
    });
    for (auto& p : producers) p.join();
    consumer.join();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 20000);
}

TEST(ThreadSafeQueue, ClearReleasesReferences) {
    Util::ThreadSafeQueue<RefPtr<JobData>> queue;
    queue.Push(RefPtr<JobData>(new Number(1)));
    queue.Push(RefPtr<JobData>(new Number(2)));
    EXPECT_EQ(liveData, 2);
    queue.Clear();
    EXPECT_EQ(liveData, 0);
}

TEST(Job, ConstructionAndInputs) {
    RefPtr<AddJob> job = new AddJob(7, 0);
    // The input count is clamped to the range 0 to 4: asking for 7 gives 4, asking for -2 gives 0.
    EXPECT_EQ(job->GetInputCount(), 4);
    EXPECT_EQ(RefPtr<AddJob>(new AddJob(-2, 0))->GetInputCount(), 0);
    EXPECT_EQ(job->RefCount(), 1);  // a new job starts without references
    EXPECT_FALSE(job->Failed());
    EXPECT_FALSE(job->IsSkipped());
    EXPECT_FALSE(job->IsReady());
    EXPECT_FALSE(job->HasInput(-1));
    EXPECT_FALSE(job->HasInput(4));
    {
        RefPtr<JobData> first = new Number(1);
        job->SetInput(0, first.get());
        EXPECT_EQ(first->RefCount(), 2);
        job->SetInput(0, RefPtr<JobData>(new Number(2)).get());
        EXPECT_EQ(first->RefCount(), 1);  // the replaced input was released
    }
    EXPECT_EQ(ValueOf(job->GetInput(0)), 2);
    job->SetInput(0, nullptr);  // ignored
    EXPECT_TRUE(job->HasInput(0));
    job = nullptr;
    EXPECT_EQ(liveData, 0);
}

TEST(JobGraph, ConnectRefusesWhatCannotBeWired) {
    auto graph = JobGraph::Create();
    RefPtr<AddJob> preset = new AddJob(1, 0);
    preset->SetInput(0, RefPtr<JobData>(new Number(0)).get());
    const int32_t a = graph->AddJob(new AddJob(0, 1));
    const int32_t b = graph->AddJob(new AddJob(2, 0));
    const int32_t c = graph->AddJob(new AddJob(1, 0));
    // Indices follow the order of adding: a is 0, b is 1, c is 2 and p is 3, so 4 is the first
    // index out of range.
    const int32_t p = graph->AddJob(preset.get());
    EXPECT_EQ(graph->AddJob(nullptr), -1);
    EXPECT_EQ(graph->GetJob(9), nullptr);
    // This one accepted connection sets up two of the refusals: a has spent its single output, and
    // slot 0 of b is taken.
    ASSERT_TRUE(graph->Connect(a, b, 0));
    struct Case {
        int32_t from, to, slot;
        const char* why;
    };
    const Case refused[] = {
        {-1, b, 1, "from out of range"}, {a, 4, 0, "to out of range"},
        {c, b, -1, "negative slot"},     {c, b, 2, "slot beyond the input count"},
        {a, c, 0, "a second output"},    {c, b, 0, "slot taken"},
        {c, p, 0, "slot preset"},
    };
    for (const Case& r : refused) EXPECT_FALSE(graph->Connect(r.from, r.to, r.slot)) << r.why;
    EXPECT_EQ(graph->GetConnections().size(), 1u);
    // None of the refused attempts used up the output of c or slot 1 of b.
    EXPECT_TRUE(graph->Connect(c, b, 1));
}

class ControllerTest : public ::testing::Test {
protected:
    void SetUp() override { controller_.AddWorkerPool(2); }
    void TearDown() override { EXPECT_EQ(controller_.Update(), false); }
    JobController controller_;
};

TEST_F(ControllerTest, ChainPassesDataAlong) {
    auto graph = JobGraph::Create();
    RefPtr<AddJob> a = new AddJob(1, 1), b = new AddJob(1, 10), c = new AddJob(1, 100);
    // Presets the only slot of the first job, so it is ready at once. The sums then run 1000 + 1 =
    // 1001, 1001 + 10 = 1011 and 1011 + 100 = 1111.
    a->SetInput(0, RefPtr<JobData>(new Number(1000)).get());
    graph->AddJob(a.get());
    graph->AddJob(b.get());
    graph->AddJob(c.get());
    ASSERT_TRUE(graph->Connect(0, 1, 0));
    ASSERT_TRUE(graph->Connect(1, 2, 0));
    ASSERT_TRUE(controller_.Submit(graph.get()));
    Drain(controller_);
    EXPECT_FALSE(c->Failed());
    EXPECT_EQ(ValueOf(c->GetOutput()), 1111);
    EXPECT_EQ(a->runs + b->runs + c->runs, 3);
    EXPECT_EQ(a->GetOutput(), nullptr);  // moved on, not copied
    EXPECT_EQ(ValueOf(b->GetInput(0)), 1001);
}

TEST_F(ControllerTest, JoinOfTwoBranches) {
    auto graph = JobGraph::Create();
    RefPtr<AddJob> left = new AddJob(0, 2), right = new AddJob(0, 3), join = new AddJob(2, 0);
    graph->AddJob(left.get());
    graph->AddJob(right.get());
    graph->AddJob(join.get());
    ASSERT_TRUE(graph->Connect(0, 2, 1));
    ASSERT_TRUE(graph->Connect(1, 2, 0));
    ASSERT_TRUE(controller_.Submit(graph.get()));
    Drain(controller_);
    EXPECT_EQ(ValueOf(join->GetOutput()), 5);
    // The join waits for both inputs: starting on the first arrival would give 2 or 3, and
    // starting on each would give two runs.
    EXPECT_EQ(join->runs, 1);
}

TEST_F(ControllerTest, FailureSkipsEverythingDownstream) {
    for (bool noOutput : {false, true}) {
        SCOPED_TRACE(noOutput ? "no output" : "run failed");
        auto graph = JobGraph::Create();
        RefPtr<AddJob> a = new AddJob(0, 1), b = new AddJob(1, 0), c = new AddJob(1, 0);
        // Two ways to break the chain: Run answers false, or it answers true without setting an
        // output. Either way b has nothing to work on.
        a->fail = !noOutput;
        a->noOutput = noOutput;
        graph->AddJob(a.get());
        graph->AddJob(b.get());
        graph->AddJob(c.get());
        ASSERT_TRUE(graph->Connect(0, 1, 0));
        ASSERT_TRUE(graph->Connect(1, 2, 0));
        ASSERT_TRUE(controller_.Submit(graph.get()));
        Drain(controller_);
        EXPECT_EQ(a->runs, 1);
        EXPECT_EQ(b->runs, 0);
        EXPECT_EQ(c->runs, 0);
        EXPECT_TRUE(b->IsSkipped());
        EXPECT_TRUE(c->Failed());
        EXPECT_TRUE(c->IsSkipped());
        EXPECT_EQ(c->GetOutput(), nullptr);
    }
}

TEST_F(ControllerTest, SubmitRefusesBadGraphsAndQueuesNothing) {
    {
        auto graph = JobGraph::Create();  // A -> B -> A
        graph->AddJob(new AddJob(1, 0));
        graph->AddJob(new AddJob(1, 0));
        ASSERT_TRUE(graph->Connect(0, 1, 0));
        // Connect accepts this, as each slot and each output is used once; the cycle comes to
        // light in Submit.
        ASSERT_TRUE(graph->Connect(1, 0, 0));
        EXPECT_FALSE(controller_.Submit(graph.get()));
    }
    {
        auto graph = JobGraph::Create();  // an input slot neither preset nor connected
        graph->AddJob(new AddJob(0, 0));
        graph->AddJob(new AddJob(2, 0));
        ASSERT_TRUE(graph->Connect(0, 1, 0));
        EXPECT_FALSE(controller_.Submit(graph.get()));
    }
    {
        auto graph = JobGraph::Create();  // preset after connecting: both
        RefPtr<AddJob> b = new AddJob(1, 0);
        graph->AddJob(new AddJob(0, 0));
        graph->AddJob(b.get());
        ASSERT_TRUE(graph->Connect(0, 1, 0));
        // Connect looked at the slot while it was still empty, so Submit has to check for the
        // clash again.
        b->SetInput(0, RefPtr<JobData>(new Number(1)).get());
        EXPECT_FALSE(controller_.Submit(graph.get()));
        EXPECT_EQ(b->runs, 0);
    }
    // Some of the refused graphs held jobs without inputs, which were ready to run; they must not
    // have been queued before the graph was turned down.
    EXPECT_EQ(controller_.GetPendingCount(0), 0u);
    EXPECT_FALSE(controller_.Submit(nullptr));
}

TEST_F(ControllerTest, AJobWithoutConnectionsRuns) {
    auto graph = JobGraph::Create();
    RefPtr<AddJob> only = new AddJob(0, 7);
    only->fail = true;
    graph->AddJob(only.get());
    ASSERT_TRUE(controller_.Submit(graph.get()));
    Drain(controller_);
    EXPECT_EQ(only->runs, 1);
    EXPECT_TRUE(only->Failed());  // the owner reads the job's real result
}

TEST_F(ControllerTest, EnqueueRefusesJobsThatAreNotReady) {
    RefPtr<AddJob> waiting = new AddJob(1, 0);
    EXPECT_FALSE(controller_.Enqueue(waiting.get()));
    EXPECT_EQ(controller_.GetPendingCount(0), 0u);
}

TEST_F(ControllerTest, RunOnCallerRunsOnTheUpdatingThread) {
    auto graph = JobGraph::Create();
    RefPtr<AddJob> a = new AddJob(0, 1), b = new AddJob(1, 1);
    // The job runs inside Update, which Drain calls on this thread; b has no such flag and goes to
    // a pool thread.
    a->SetRunOnCaller(true);
    graph->AddJob(a.get());
    graph->AddJob(b.get());
    ASSERT_TRUE(graph->Connect(0, 1, 0));
    ASSERT_TRUE(controller_.Submit(graph.get()));
    Drain(controller_);
    EXPECT_EQ(a->runner, std::this_thread::get_id());
    EXPECT_NE(b->runner, std::this_thread::get_id());
    EXPECT_EQ(ValueOf(b->GetOutput()), 2);
}

TEST_F(ControllerTest, ManyChainsAtOnce) {
    std::vector<std::unique_ptr<JobGraph>> graphs;
    std::vector<RefPtr<AddJob>> lasts;
    for (int g = 0; g < 50; ++g) {
        auto graph = JobGraph::Create();
        // The first job of a chain takes no input, the other four take one. Each adds g, so the
        // chain ends at 5 * g, for example 245 for g = 49.
        for (int j = 0; j < 5; ++j) graph->AddJob(new AddJob(j == 0 ? 0 : 1, g));
        for (int j = 0; j < 4; ++j) ASSERT_TRUE(graph->Connect(j, j + 1, 0));
        lasts.emplace_back(static_cast<AddJob*>(graph->GetJob(4)));
        ASSERT_TRUE(controller_.Submit(graph.get()));
        graphs.push_back(std::move(graph));
    }
    Drain(controller_);
    for (int g = 0; g < 50; ++g) EXPECT_EQ(ValueOf(lasts[static_cast<size_t>(g)]->GetOutput()), 5 * g);
    graphs.clear();
    lasts.clear();
    EXPECT_EQ(liveData, 0);
}

// Each wait of an owner between Update calls must end because something came back, never by its
// time-out: chains longer than the pool has threads (jobs wait for a thread on its way back), a
// failing chain (skipped jobs completed on the owner's thread) and a job run on the caller.
TEST_F(ControllerTest, AWaitingOwnerIsWokenForEveryStep) {
    std::vector<std::unique_ptr<JobGraph>> graphs;
    std::vector<RefPtr<AddJob>> lasts;
    for (int g = 0; g < 4; ++g) {
        auto graph = JobGraph::Create();
        // Twelve jobs per chain against two pool threads; each adds 1, so a full chain ends at 12.
        for (int j = 0; j < 12; ++j) graph->AddJob(new AddJob(j == 0 ? 0 : 1, 1));
        for (int j = 0; j < 11; ++j) ASSERT_TRUE(graph->Connect(j, j + 1, 0));
        // Job 3 fails, so jobs 4 to 11 are skipped and the last one reports failure.
        if (g == 1) static_cast<AddJob*>(graph->GetJob(3))->fail = true;
        if (g == 2) graph->GetJob(5)->SetRunOnCaller(true);
        lasts.emplace_back(static_cast<AddJob*>(graph->GetJob(11)));
        ASSERT_TRUE(controller_.Submit(graph.get()));
        graphs.push_back(std::move(graph));
    }
    int waits = 0;
    while (controller_.Update()) {
        // False here means two minutes passed without a notification, so a lost wake-up fails the
        // test instead of just slowing it.
        ASSERT_TRUE(controller_.WaitForFinished(120'000)) << "after " << waits << " waits";
        ++waits;
    }
    EXPECT_GT(waits, 0);
    for (int g = 0; g < 4; ++g) {
        SCOPED_TRACE(g);
        const AddJob& last = *lasts[static_cast<size_t>(g)];
        EXPECT_EQ(last.Failed(), g == 1);
        if (g != 1) {
            EXPECT_EQ(ValueOf(last.GetOutput()), 12);
        }
    }
}

// A notification raised after the count was read but before the wait began is not missed.
TEST(WakeSignal, ANotifyBetweenReadingAndWaitingEndsTheWait) {
    WakeSignal signal;
    // Starts at a value no round uses, so the notifier holds back until round 0 is armed.
    std::atomic<uint64_t> armed{~uint64_t(0)};
    constexpr int kRounds = 2000;
    std::thread notifier([&] {
        for (int i = 0; i < kRounds; ++i) {
            while (armed.load() != uint64_t(i)) std::this_thread::yield();
            signal.Notify();
        }
    });
    for (int i = 0; i < kRounds; ++i) {
        // The count must be read before arming: read afterwards, it could already include this
        // round's Notify, and the wait would run into its time-out.
        const uint64_t seen = signal.Count();
        armed = uint64_t(i);
        if (i % 2) std::this_thread::yield();  // sometimes the Notify lands first
        ASSERT_TRUE(signal.WaitPast(seen, 120'000)) << "round " << i;
    }
    notifier.join();
    EXPECT_FALSE(signal.WaitPast(signal.Count(), 1));
}

TEST(JobController, JobTypesChooseTheirPools) {
    JobController controller;
    EXPECT_FALSE(controller.Update());            // no pools
    EXPECT_FALSE(controller.WaitForFinished(1));  // so nothing comes back
    EXPECT_EQ(controller.AddWorkerPool(1), 0);
    EXPECT_EQ(controller.AddWorkerPool(1), 1);
    controller.SetWorkerPool(kRead, 1);
    auto graph = JobGraph::Create();
    RefPtr<AddJob> read = new AddJob(0, 1, kRead), math = new AddJob(0, 1, kMath), tail = new AddJob(1, 0);
    RefPtr<AddJob> sink = new AddJob(1, 0);
    graph->AddJob(read.get());
    graph->AddJob(math.get());
    graph->AddJob(tail.get());
    graph->AddJob(sink.get());
    ASSERT_TRUE(graph->Connect(0, 2, 0));
    ASSERT_TRUE(graph->Connect(1, 3, 0));
    ASSERT_TRUE(controller.Submit(graph.get()));
    // Submit queues the jobs that are ready; tail and sink still lack their input and are not
    // counted in either pool.
    EXPECT_EQ(controller.GetPendingCount(1), 1u);  // READ
    EXPECT_EQ(controller.GetPendingCount(0), 1u);  // MATH has no mapping
    EXPECT_EQ(controller.GetPendingCount(7), 0u);
    Drain(controller);
    EXPECT_EQ(ValueOf(tail->GetOutput()), 1);
    EXPECT_EQ(ValueOf(sink->GetOutput()), 1);

    // A mapping to a pool that does not exist refuses the job.
    controller.SetWorkerPool(kRead, 5);
    // It has no inputs, so it is ready, and the bad pool index is the one reason to refuse it.
    RefPtr<AddJob> lost = new AddJob(0, 0, kRead);
    EXPECT_FALSE(controller.Enqueue(lost.get()));
}

TEST(JobController, CancelStopsTheWorkUntilReset) {
    JobController controller;
    controller.AddWorkerPool(1);
    std::atomic<bool> release{false};
    auto graph = JobGraph::Create();
    RefPtr<AddJob> first = new AddJob(0, 1), after = new AddJob(1, 1), queued = new AddJob(0, 1);
    // Keeps the pool's single thread busy until `release` is set, which makes the state at the
    // time of the cancel predictable.
    first->hold = &release;
    graph->AddJob(first.get());
    graph->AddJob(after.get());
    graph->AddJob(queued.get());
    ASSERT_TRUE(graph->Connect(0, 1, 0));
    ASSERT_TRUE(controller.Submit(graph.get()));
    EXPECT_TRUE(controller.Update());  // `first` takes the only thread, `queued` waits
    EXPECT_EQ(controller.GetPendingCount(0), 1u);

    // Cancel waits for the running job, so it needs its own thread: called here, it would block
    // before `release` could be set.
    std::thread canceller([&] { controller.Cancel(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    release = true;  // Cancel returns once the running job is back
    canceller.join();
    EXPECT_EQ(first->runs, 1);
    EXPECT_EQ(controller.GetPendingCount(0), 0u);

    for (int i = 0; i < 5; ++i) controller.Update();
    EXPECT_EQ(queued->runs, 0);
    EXPECT_FALSE(controller.Update());

    // Accepting again does not bring the cancelled graph back.
    controller.ResetWorkerPools();
    auto fresh = JobGraph::Create();
    // A new graph shows that the controller works again, while `after` and `queued` stay at zero
    // runs.
    RefPtr<AddJob> next = new AddJob(0, 9);
    fresh->AddJob(next.get());
    ASSERT_TRUE(controller.Submit(fresh.get()));
    Drain(controller);
    EXPECT_EQ(next->runs, 1);
    EXPECT_EQ(after->runs, 0);
    EXPECT_EQ(queued->runs, 0);
}

}  // namespace
