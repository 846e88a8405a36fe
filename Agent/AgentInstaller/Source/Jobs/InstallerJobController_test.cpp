#include "Agent/AgentInstaller/Source/Jobs/InstallerJobController.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "Agent/AgentInstaller/Source/Base/InstallLog.h"
#include "Agent/AgentInstaller/Source/Base/InstallerHost.h"
#include "Agent/AgentInstaller/Source/Base/InstallerJobWait.h"
#include "Agent/AgentInstaller/Source/Jobs/OggVorbisToWavJob.h"

using Vexmoor::Jobs::JobGraph;
using Vexmoor::Jobs::RefPtr;

namespace {

// A job that holds its threads until the test opens it.
class Gate {
public:
    void Open() {
        std::lock_guard<std::mutex> hold(lock_);
        open_ = true;
        changed_.notify_all();
    }
    void Pass() {
        std::unique_lock<std::mutex> hold(lock_);
        entered_ = true;
        changed_.notify_all();
        changed_.wait(hold, [this] { return open_; });
    }
    // A job handed to a thread reaches the gate some time after it left the queue.
    void WaitEntered() {
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait(hold, [this] { return entered_; });
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool open_ = false;
    bool entered_ = false;
};

enum class Outcome { Succeed, ReportError, Warn };

class ProbeJob : public InstallerJob {
public:
    ProbeJob(int32_t type, int32_t inputs, InstallerStatusQueue* queue, std::atomic<int>* runs,
             Outcome outcome = Outcome::Succeed, Gate* gate = nullptr)
        : InstallerJob(inputs, 7, queue), type_(type), runs_(runs), outcome_(outcome), gate_(gate) {}

    bool Run() override {
        runs_->fetch_add(1);
        if (gate_) gate_->Pass();
        switch (outcome_) {
            case Outcome::Succeed: {
                RefPtr<InstallerBuffer> out = new InstallerBuffer(4);
                SetOutput(out.get());
                return true;
            }
            case Outcome::ReportError:
                ReportStatus(InstallerStatus::Error("probe failed", {kCodeFileFailure, {}}));
                return false;
            case Outcome::Warn:
                LogWarning("WARNING: probe warning");
                return false;
        }
        return false;
    }
    int32_t GetType() const override { return type_; }

private:
    int32_t type_;
    std::atomic<int>* runs_;
    Outcome outcome_;
    Gate* gate_;
};

// The niceness of the thread that runs it.
class NicenessJob : public InstallerJob {
public:
    NicenessJob(int32_t type, InstallerStatusQueue* queue, std::atomic<int>* niceness)
        : InstallerJob(0, 7, queue), type_(type), niceness_(niceness) {}
    bool Run() override {
        errno = 0;
        const int value = ::getpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)));
        niceness_->store(errno == 0 ? value : -100);
        return true;
    }
    int32_t GetType() const override { return type_; }

private:
    int32_t type_;
    std::atomic<int>* niceness_;
};

class InstallerJobControllerTest : public ::testing::Test {
protected:
    void SetUp() override { GetInstallLog().Clear(); }
    void TearDown() override {
        controller_.StopJobs();
        SetInstallerJobHooks({});
        GetInstallLog().Clear();
        GetInstallerHost().Reset();
    }

    InstallerJobController controller_;
};

TEST(InstallerJobControllerPools, ComputeThreadsLeaveTwoProcessorsForReadAndWrite) {
    struct Case {
        int32_t processors;
        int32_t computeThreads;
    };
    for (const Case& c : {Case{1, 1}, Case{2, 1}, Case{3, 1}, Case{4, 2}, Case{8, 6}, Case{0, 1}}) {
        InstallerJobController controller;
        controller.CreatePools(c.processors);
        EXPECT_EQ(controller.GetPoolThreadCount(controller.GetCpuPool()), c.computeThreads) << c.processors;
        EXPECT_EQ(controller.GetPoolThreadCount(controller.GetReadPool()), 1);
        EXPECT_EQ(controller.GetPoolThreadCount(controller.GetWritePool()), 1);
    }
}

TEST_F(InstallerJobControllerTest, PoolsAreMadeOnceInReadComputeWriteOrder) {
    controller_.CreatePools(8);
    EXPECT_EQ(controller_.GetReadPool(), 0);
    EXPECT_EQ(controller_.GetCpuPool(), 1);
    EXPECT_EQ(controller_.GetWritePool(), 2);
    controller_.CreatePools(8);
    // A second call made no pools: the next one added is the fourth.
    EXPECT_EQ(controller_.AddWorkerPool(1), 3);
}

// A thread that lowers its priority cannot raise it again: compute threads below the process's
// own lose their processors to every other busy program on the machine.
TEST_F(InstallerJobControllerTest, EveryPoolRunsAtTheProcessPriority) {
    controller_.CreatePools(4);
    errno = 0;
    const int own = ::getpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)));
    ASSERT_EQ(errno, 0);
    for (int32_t type : {kJobTypeRead, kJobTypeDecompress, kJobTypeWrite}) {
        std::atomic<int> niceness{-100};
        auto graph = JobGraph::Create();
        graph->AddJob(new NicenessJob(type, &controller_.GetStatusQueue(), &niceness));
        ASSERT_EQ(controller_.SubmitWorkOrder(graph.get()).Severity(), kSeverityOk);
        ASSERT_EQ(controller_.WaitForJobs(false).Severity(), kSeverityOk);
        EXPECT_EQ(niceness.load(), own) << std::hex << type;
    }
}

TEST_F(InstallerJobControllerTest, EveryJobTypeIsQueuedOnItsPool) {
    controller_.CreatePools(4);
    struct Case {
        int32_t type;
        int32_t pool;
    };
    const Case cases[] = {
        {kJobTypeRead, 0},          {kJobTypeCopyPatch, 2}, {kJobTypeDecompress, 1}, {kJobTypeCompress, 1},
        {kJobTypePatchSetup, 1},    {kJobTypePatch, 1},     {kJobTypeOggToWav, 1},   {kJobTypeBlockEntry, 1},
        {kJobTypeMigrationRead, 2}, {kJobTypeWrite, 2},     {kJobTypeZeroWrite, 2},  {kJobTypePatchStore, 2},
    };
    std::atomic<int> runs{0};
    for (const Case& c : cases) {
        auto graph = JobGraph::Create();
        graph->AddJob(new ProbeJob(c.type, 0, &controller_.GetStatusQueue(), &runs));
        // Submitting only queues; nothing starts before the controller is driven.
        ASSERT_TRUE(controller_.SubmitWorkOrder(graph.get()).Severity() == kSeverityOk);
        for (int32_t pool = 0; pool < 3; ++pool)
            EXPECT_EQ(controller_.GetPendingCount(pool), pool == c.pool ? 1u : 0u) << std::hex << c.type;
        EXPECT_EQ(controller_.GetMaxQueuedJobs(), 1);
        EXPECT_EQ(controller_.WaitForJobs(false).Severity(), kSeverityOk);
    }
    EXPECT_EQ(runs.load(), static_cast<int>(std::size(cases)));
}

TEST_F(InstallerJobControllerTest, OnlyTheFirstFailureOfAChainIsReported) {
    controller_.CreatePools(4);
    struct Case {
        Outcome failing;
        int32_t severity;
        bool warningLogged;
    };
    for (const Case& c :
         {Case{Outcome::ReportError, kSeverityError, false}, Case{Outcome::Warn, kSeverityOk, true}}) {
        GetInstallLog().Clear();
        std::atomic<int> reads{0}, decompresses{0}, laterJobs{0};
        InstallerStatusQueue* queue = &controller_.GetStatusQueue();
        auto graph = JobGraph::Create();
        const int32_t read = graph->AddJob(new ProbeJob(kJobTypeRead, 0, queue, &reads));
        const int32_t decompress =
            graph->AddJob(new ProbeJob(kJobTypeDecompress, 1, queue, &decompresses, c.failing));
        const int32_t compress =
            graph->AddJob(new ProbeJob(kJobTypeCompress, 1, queue, &laterJobs, Outcome::ReportError));
        const int32_t write =
            graph->AddJob(new ProbeJob(kJobTypeWrite, 1, queue, &laterJobs, Outcome::ReportError));
        ASSERT_TRUE(graph->Connect(read, decompress, 0));
        ASSERT_TRUE(graph->Connect(decompress, compress, 0));
        ASSERT_TRUE(graph->Connect(compress, write, 0));
        ASSERT_EQ(controller_.SubmitWorkOrder(graph.get()).Severity(), kSeverityOk);
        graph.reset();

        const InstallerStatus status = controller_.WaitForJobs(false);
        EXPECT_EQ(status.Severity(), c.severity);
        if (c.severity == kSeverityError) {
            EXPECT_EQ(status.Code(), kCodeFileFailure);
            EXPECT_NE(status.Message().find("probe failed"), std::string::npos);
            EXPECT_NE(status.Message().find("line 7"), std::string::npos) << status.Message();
        }
        EXPECT_EQ(reads.load(), 1);
        EXPECT_EQ(decompresses.load(), 1);
        EXPECT_EQ(laterJobs.load(), 0);
        EXPECT_TRUE(controller_.GetStatusQueue().Empty());
        EXPECT_EQ(GetInstallLog().Text().find("WARNING: probe warning") != std::string::npos,
                  c.warningLogged);
    }
}

TEST_F(InstallerJobControllerTest, LowMarkWaitReturnsOnceTheLongestQueueIsDownToTwentyFive) {
    controller_.CreatePools(4);
    Gate gate;
    std::atomic<int> runs{0};
    auto graph = JobGraph::Create();
    // The single read thread runs the jobs in order; the fifteenth holds it.
    for (int i = 0; i < 40; ++i)
        graph->AddJob(new ProbeJob(kJobTypeRead, 0, &controller_.GetStatusQueue(), &runs, Outcome::Succeed,
                                   i == 14 ? &gate : nullptr));
    ASSERT_TRUE(controller_.Submit(graph.get()));
    graph.reset();
    EXPECT_EQ(controller_.WaitForJobs(true).Severity(), kSeverityOk);
    EXPECT_EQ(controller_.GetMaxQueuedJobs(), InstallerJobController::kLowWaterMark);
    gate.WaitEntered();
    EXPECT_EQ(runs.load(), 15);
    gate.Open();
    EXPECT_EQ(controller_.WaitForJobs(false).Severity(), kSeverityOk);
    EXPECT_EQ(runs.load(), 40);
    EXPECT_EQ(controller_.GetMaxQueuedJobs(), 0);
}

TEST_F(InstallerJobControllerTest, QueueLimitsMoveTheLowMarkWaitAndTheSaturationTest) {
    controller_.CreatePools(4);
    controller_.SetQueueLimits(10, 30);
    Gate gate;
    std::atomic<int> runs{0};
    auto graph = JobGraph::Create();
    // The single read thread runs the jobs in order; the thirtieth holds it.
    for (int i = 0; i < 40; ++i)
        graph->AddJob(new ProbeJob(kJobTypeRead, 0, &controller_.GetStatusQueue(), &runs, Outcome::Succeed,
                                   i == 29 ? &gate : nullptr));
    ASSERT_TRUE(controller_.Submit(graph.get()));
    graph.reset();
    EXPECT_EQ(controller_.WaitForJobs(true).Severity(), kSeverityOk);
    EXPECT_EQ(controller_.GetLongestQueue(), 10);
    EXPECT_FALSE(controller_.IsSaturated());
    controller_.SetQueueLimits(10, 9);
    EXPECT_TRUE(controller_.IsSaturated());
    gate.WaitEntered();
    EXPECT_EQ(runs.load(), 30);
    gate.Open();
    EXPECT_EQ(controller_.WaitForJobs(false).Severity(), kSeverityOk);
    EXPECT_EQ(runs.load(), 40);
}

TEST_F(InstallerJobControllerTest, SubmissionAboveTheHighMarkWaitsDownToTheLowMark) {
    controller_.CreatePools(4);
    std::atomic<int> runs{0};
    InstallerStatusQueue* queue = &controller_.GetStatusQueue();
    struct Case {
        int32_t queued;
        int expectedRunsBeforeSubmit;
    };
    // 100 queued jobs are not above the mark: the next order goes in at once.
    for (const Case& c : {Case{100, 0}, Case{110, 85}}) {
        runs = 0;
        Gate gate;
        Gate* hold = c.queued == 110 ? &gate : nullptr;
        auto first = JobGraph::Create();
        for (int i = 0; i < c.queued; ++i)
            first->AddJob(
                new ProbeJob(kJobTypeRead, 0, queue, &runs, Outcome::Succeed, i == 84 ? hold : nullptr));
        ASSERT_TRUE(controller_.Submit(first.get()));
        first.reset();
        auto second = JobGraph::Create();
        second->AddJob(new ProbeJob(kJobTypeWrite, 0, queue, &runs));
        ASSERT_EQ(controller_.SubmitWorkOrder(second.get()).Severity(), kSeverityOk);
        if (hold) hold->WaitEntered();
        EXPECT_EQ(runs.load(), c.expectedRunsBeforeSubmit);
        EXPECT_EQ(controller_.GetPendingCount(controller_.GetWritePool()), 1u);
        gate.Open();
        EXPECT_EQ(controller_.WaitForJobs(false).Severity(), kSeverityOk);
        EXPECT_EQ(runs.load(), c.queued + 1);
    }
}

TEST_F(InstallerJobControllerTest, ABadGraphIsAnInstallFailure) {
    controller_.CreatePools(4);
    std::atomic<int> runs{0};
    auto graph = JobGraph::Create();
    // An input slot that nothing feeds and nothing presets.
    graph->AddJob(new ProbeJob(kJobTypeWrite, 1, &controller_.GetStatusQueue(), &runs));
    const InstallerStatus status = controller_.SubmitWorkOrder(graph.get());
    EXPECT_EQ(status.Severity(), kSeverityError);
    EXPECT_EQ(status.Code(), kCodeGeneric);
    EXPECT_EQ(controller_.GetMaxQueuedJobs(), 0);
}

TEST_F(InstallerJobControllerTest, TheExecutorsWaitsReachTheController) {
    controller_.CreatePools(4);
    ConnectInstallerJobController(controller_);
    std::atomic<int> runs{0};
    auto graph = JobGraph::Create();
    graph->AddJob(
        new ProbeJob(kJobTypeDecompress, 0, &controller_.GetStatusQueue(), &runs, Outcome::ReportError));
    ASSERT_TRUE(controller_.Submit(graph.get()));
    const InstallerStatus status = WaitForInstallerJobs();
    EXPECT_EQ(status.Severity(), kSeverityError);
    EXPECT_EQ(runs.load(), 1);

    // A stop drops what was reported but not yet collected.
    controller_.GetStatusQueue().Push(InstallerStatus::Error("left over"));
    StopInstallerJobs();
    EXPECT_TRUE(controller_.GetStatusQueue().Empty());
    EXPECT_EQ(WaitForInstallerJobs().Severity(), kSeverityOk);
}

TEST_F(InstallerJobControllerTest, AHaltRequestEndsTheWaitAsHaltedWithoutRunningTheRest) {
    controller_.CreatePools(4);
    Gate gate;
    std::atomic<int> runs{0};
    auto graph = JobGraph::Create();
    for (int i = 0; i < 10; ++i)
        graph->AddJob(new ProbeJob(kJobTypeRead, 0, &controller_.GetStatusQueue(), &runs, Outcome::Succeed,
                                   i == 0 ? &gate : nullptr));
    ASSERT_TRUE(controller_.Submit(graph.get()));
    graph.reset();
    ASSERT_TRUE(controller_.Update());  // the first job starts and holds the read thread
    GetInstallerHost().RequestHalt();
    gate.Open();
    const InstallerStatus status = controller_.WaitForJobs(false);
    EXPECT_EQ(status.Severity(), kSeverityHalted);
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(controller_.GetMaxQueuedJobs(), 0);
}

// The one write thread must not wait for the driving thread between files: one drive hands it a
// queue of writes, which it runs in order without the driver.
TEST_F(InstallerJobControllerTest, OneDriveHandsTheWriteThreadAQueueOfJobs) {
    controller_.CreatePools(4);
    Gate gate;
    std::atomic<int> runs{0};
    constexpr int kJobs = InstallerJobController::kHandedDepth + 4;
    auto graph = JobGraph::Create();
    for (int i = 0; i < kJobs; ++i)
        graph->AddJob(new ProbeJob(kJobTypeWrite, 0, &controller_.GetStatusQueue(), &runs, Outcome::Succeed,
                                   i == 0 ? &gate : nullptr));
    ASSERT_TRUE(controller_.Submit(graph.get()));
    graph.reset();
    ASSERT_TRUE(controller_.Update());
    gate.WaitEntered();  // the first write holds the thread
    controller_.DriveIfOwner();
    EXPECT_EQ(controller_.GetPendingCount(controller_.GetWritePool()),
              size_t(kJobs - 1 - InstallerJobController::kHandedDepth));
    gate.Open();
    EXPECT_EQ(controller_.WaitForJobs(false).Severity(), kSeverityOk);
    EXPECT_EQ(runs.load(), kJobs);
}

TEST_F(InstallerJobControllerTest, TransformingJobsTakeBuffersAndReportThroughTheQueue) {
    controller_.CreatePools(4);
    std::atomic<int> reads{0};
    InstallerStatusQueue* queue = &controller_.GetStatusQueue();
    auto graph = JobGraph::Create();
    // The probe hands on four zero bytes, which are no Ogg stream.
    const int32_t read = graph->AddJob(new ProbeJob(kJobTypeRead, 0, queue, &reads));
    const int32_t decode = graph->AddJob(new OggVorbisToWavJob(0, queue));
    ASSERT_TRUE(graph->Connect(read, decode, 0));
    ASSERT_TRUE(controller_.Submit(graph.get()));
    EXPECT_EQ(controller_.GetPendingCount(controller_.GetReadPool()), 1u);
    const InstallerStatus status = controller_.WaitForJobs(false);
    EXPECT_EQ(status.Severity(), kSeverityError);
    EXPECT_EQ(status.Code(), kCodeFileFailure);
    EXPECT_TRUE(graph->GetJob(decode)->Failed());
}

}  // namespace
