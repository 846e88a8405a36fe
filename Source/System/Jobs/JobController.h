// The job controller: owns worker pools, maps job types to them, accepts job graphs and moves
// results along the graphs each time its owner calls Update.
//
// Owner's order: AddWorkerPool for each pool; SetWorkerPool for each job type (unmapped types go to
// pool 0); build a graph, presetting the first jobs' inputs; Submit; call Update until it answers
// false (between calls, WaitForFinished or a sleep of the owner's choice); read the result from the
// last job.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "System/Jobs/Job.h"
#include "System/Jobs/WorkerPool.h"
#include "System/Lock/Mutex.h"

namespace Vexmoor::Jobs {

class JobController {
public:
    JobController();
    virtual ~JobController();
    JobController(const JobController&) = delete;
    JobController& operator=(const JobController&) = delete;

    // Makes a pool; derived controllers return their own pool classes.
    virtual WorkerPool* CreateWorkerPool(int32_t threadCount);

    // Adds a pool of that many threads; answers its index.
    int32_t AddWorkerPool(int32_t threadCount);
    // Sends jobs of the type to the pool (replacing an earlier mapping).
    void SetWorkerPool(int32_t typeKey, int32_t poolIndex);
    // Checks the graph (no cycle; each input slot either preset or connected, never both), links
    // it and queues its ready jobs. False, queueing nothing, for a graph that fails the checks.
    bool Submit(JobGraph* graph);
    // Queues a ready job on its type's pool; false when it is not ready or has no pool.
    bool Enqueue(Job* job);
    // Collects finished jobs, hands their outputs on, queues the jobs that became ready and starts
    // queued jobs; true while any pool still has work.
    bool Update();
    // Blocks until a job comes back from a pool (or is completed as skipped) after the last
    // Update, or until the time has passed; true when one came back. Owners call it between
    // Update calls in place of a sleep, so that the next Update runs as soon as there is something
    // to hand on. Answers at once while a queued job waits only for a thread on its way back.
    bool WaitForFinished(uint32_t milliseconds);
    // Cancels every pool and waits until every job handed to a thread has come back.
    void Cancel();
    void CancelWorkerPools();
    // Lets cancelled pools accept work again.
    void ResetWorkerPools();
    // Jobs waiting in the pool's queue.
    size_t GetPendingCount(int32_t poolIndex);
    // The same count as a signed 32-bit number, under the controller's lock.
    int32_t GetQueuedJobCount(int32_t poolIndex) { return int32_t(GetPendingCount(poolIndex)); }

private:
    // Declared before the pools, whose threads notify it until the pools are gone.
    WakeSignal finished_;
    std::atomic<uint64_t> finishedSeen_{0};
    std::atomic<bool> threadReturning_{false};
    std::vector<std::unique_ptr<WorkerPool>> pools_;
    std::map<int32_t, int32_t> poolOfType_;
    Lock::RecursiveMutex lock_;
};

// The number of jobs waiting in the controller's pool `index` (JobController::GetPendingCount).
int GetQueuedJobCount(JobController* controller, int32_t index);

}  // namespace Vexmoor::Jobs
