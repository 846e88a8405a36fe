// The installer's job controller: three worker pools (reads on one thread, computation on the
// processors left over, writes on one thread), the routing of the installer's job types to them,
// and the status queue the jobs report through.
//
// A job for these pools is a Vexmoor::Jobs::Job (usually an InstallerJob) implementing Run (the
// work, answering success after SetOutput) and GetType (one of the kJobType keys; a type without
// a pool runs on the read pool); it reports failures onto GetStatusQueue() and passes bytes as
// JobBytes. Work orders are built as Vexmoor::Jobs::JobGraph and handed to SubmitWorkOrder.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "Agent/AgentInstaller/Source/Base/InstallerStatus.h"
#include "Agent/AgentInstaller/Source/Jobs/InstallerJob.h"
#include "Agent/AgentInstaller/Source/Jobs/InstallerWorkerPool.h"
#include "System/Jobs/JobController.h"

class InstallerJobController : public Vexmoor::Jobs::JobController {
public:
    // Producers wait for the jobs when a queue holds more than the high mark, until the longest
    // queue is down to the low mark.
    static constexpr int32_t kHighWaterMark = 100;
    static constexpr int32_t kLowWaterMark = 25;

    // Jobs report onto the queue given (the process's controller: the process's status queue), or
    // onto one of the controller's own.
    explicit InstallerJobController(InstallerStatusQueue* statusQueue = nullptr)
        : statusQueue_(statusQueue ? statusQueue : &ownQueue_) {}
    ~InstallerJobController() override;

    // Jobs a pool takes ahead of those running: enough to keep its threads busy while the driving
    // thread waits for a processor on a loaded machine.
    static constexpr int32_t kHandedDepth = 16;

    // The installer's pools take up to kHandedDepth jobs (and at least one per thread) ahead of
    // those running (InstallerWorkerPool).
    Vexmoor::Jobs::WorkerPool* CreateWorkerPool(int32_t threadCount) override;

    // Creates the pools for the machine's physical processors on the first call; later calls only
    // let the pools take work again.
    void CreatePools();
    // As above with a given processor count.
    void CreatePools(int32_t processorCount);
    // The compute pool's thread count for a processor count.
    static int32_t ComputeThreadsFor(int32_t processorCount);

    // The largest number of jobs waiting in any of the three pools' queues.
    int32_t GetMaxQueuedJobs();
    int32_t GetLongestQueue() { return GetMaxQueuedJobs(); }
    // The low and high marks of the waits below (kLowWaterMark and kHighWaterMark until set).
    void SetQueueLimits(int32_t lowWater, int32_t highWater) {
        lowWater_ = lowWater;
        highWater_ = highWater;
    }
    int32_t GetLowWaterMark() const { return lowWater_; }
    // The saturation test: the longest queue holds more than the high mark.
    bool IsSaturated() { return GetMaxQueuedJobs() > highWater_; }
    InstallerStatusQueue& GetStatusQueue() { return *statusQueue_; }

    // Runs the jobs (driving the controller on the caller's thread) until none has work left, or,
    // with the flag, until the longest queue is at or below the low mark. Drains the status queue
    // and answers the worst status; a halt request ends the wait with severity 4.
    InstallerStatus WaitForJobs(bool untilLowMark);
    // Cancels the pools, waits for the running jobs to come back and empties the status queue.
    void StopJobs();
    // Waits while a queue is above the high mark, then submits the graph. A graph that fails the
    // controller's checks gives "{InstallFailed} {ContactTechSupport}".
    InstallerStatus SubmitWorkOrder(Vexmoor::Jobs::JobGraph* graph);
    // One pass of the controller without waiting (finished jobs hand their outputs on, queued jobs
    // start), when called on the thread that created the pools, which drives the controller.
    // Builders call it after each submission so that the pools work while the next work order is
    // built; a graph built by a job on a pool thread leaves the driving to the owner.
    void DriveIfOwner();

    bool PoolsCreated() const { return poolsCreated_; }
    int32_t GetReadPool() const { return readPool_; }
    int32_t GetWritePool() const { return writePool_; }
    int32_t GetCpuPool() const { return cpuPool_; }
    int32_t GetPoolThreadCount(int32_t poolIndex) const;

private:
    int32_t lowWater_ = kLowWaterMark;
    int32_t highWater_ = kHighWaterMark;

    InstallerStatus DrainStatuses(InstallerStatus result);
    // Further passes while a pool has queued jobs and room for them: a pass starts at most a
    // thread's worth of jobs per pool, and the driving thread is not woken again until a job
    // ends. With the flag, stops once the longest queue is at or below the low mark.
    void TopUp(bool untilLowMark);

    int32_t readPool_ = -1;
    int32_t writePool_ = -1;
    int32_t cpuPool_ = -1;
    bool poolsCreated_ = false;
    std::atomic<std::thread::id> owner_{};
    int32_t threadCounts_[3] = {};
    std::vector<InstallerWorkerPool*> pools_;  // owned by the base, in the order they were added
    InstallerStatusQueue ownQueue_;
    InstallerStatusQueue* statusQueue_;
};

// The process's installer job controller.
InstallerJobController& GetInstallerJobController();
// Points the executor's job waits (WaitForInstallerJobs, StopInstallerJobs) at the controller.
void ConnectInstallerJobController(InstallerJobController& controller);
