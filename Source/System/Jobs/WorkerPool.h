// A worker pool: a thread pool of a fixed size, the queue of jobs waiting for a thread and the
// queue of jobs that came back. Driven by one thread (the controller's owner); pool threads only
// run jobs and push them on the finished queue.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "System/Jobs/Job.h"
#include "System/Jobs/ThreadSafeQueue.h"
#include "System/Jobs/WakeSignal.h"
#include "System/Thread/Thread.h"

namespace Vexmoor::Jobs {

class WorkerPool {
public:
    explicit WorkerPool(int32_t threadCount);
    // Waits for running jobs to finish, then releases every job still held.
    virtual ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Runs function(parameter) on one of the pool's threads; false when none is free.
    virtual bool RunThread(Thread::EntryFunction function, void* parameter);

    // Queues a job; a skipped job is completed at once on this thread instead.
    void Enqueue(Job* job);
    // Hands a job to a thread (or runs it here when it runs on the caller); false when stopping or
    // no thread is free.
    bool StartJob(Job* job);
    // The next finished job, carrying one reference; null when none (or dropped while stopping).
    Job* TakeFinished();
    // Starts up to thread-count queued jobs; true while the pool has work.
    bool Pump();
    // Drops the queued jobs and stops starting new ones.
    void Cancel();
    void Resume();
    // Notified each time a job lands on the finished queue (null: nobody listens). Set before
    // the first job starts; the signal must outlive the pool's threads.
    void SetFinishedSignal(WakeSignal* signal) { finishedSignal_ = signal; }

    int32_t GetThreadCount() const { return threadCount_; }
    size_t GetPendingCount() const { return pending_.Size(); }
    size_t GetFinishedCount() const { return finished_.Size(); }
    int32_t GetRunningCount() const { return running_.load(); }
    bool IsStopping() const { return stopping_.load(); }

private:
    struct Task {
        Job* job;
        Util::ThreadSafeQueue<Job*>* finished;
        WakeSignal* finishedSignal;
    };
    static intptr_t RunJob(void* task);

    int32_t threadCount_;
    std::atomic<int32_t> running_{0};
    std::atomic<bool> stopping_{false};
    Thread::ThreadPool* threads_ = nullptr;
    Util::ThreadSafeQueue<RefPtr<Job>> pending_;
    Util::ThreadSafeQueue<Job*> finished_;
    WakeSignal* finishedSignal_ = nullptr;
};

}  // namespace Vexmoor::Jobs
