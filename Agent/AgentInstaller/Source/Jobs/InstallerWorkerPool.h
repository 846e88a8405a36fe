// The worker pool of the installer's job controller. It runs jobs as the core pool does, on the
// same fixed set of threads and in the order they are started, but a thread that finishes a job
// goes straight on to the next one already handed to the pool instead of waiting for the driving
// thread to come round: the pool takes jobs beyond those running, up to a depth. A file's read,
// decompress and write each pass through the driving thread, and on a busy machine every such wait
// for a thread to be woken would otherwise leave the pool idle.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

#include "System/Jobs/WorkerPool.h"

class InstallerWorkerPool : public Vexmoor::Jobs::WorkerPool {
public:
    // Takes one job per thread ahead of those running.
    explicit InstallerWorkerPool(int32_t threadCount) : InstallerWorkerPool(threadCount, threadCount) {}
    // Takes up to `depth` jobs ahead of those running (at least one per thread).
    InstallerWorkerPool(int32_t threadCount, int32_t depth)
        : WorkerPool(threadCount), depth_(depth > threadCount ? depth : threadCount) {}
    // Waits until every job handed over has run: the threads read this pool's queue.
    ~InstallerWorkerPool() override;

    // Takes the job for one of the pool's threads: a thread free of work starts on it, or a thread
    // takes it when its current job ends. False when the pool holds `depth` jobs waiting already,
    // or no thread could be started and none is running.
    bool RunThread(Vexmoor::Thread::EntryFunction function, void* parameter) override;

    // Jobs handed over and not yet begun.
    size_t GetHandedCount();
    // How many jobs may wait beyond those running.
    int32_t GetDepth() const { return depth_; }

private:
    struct Handed {
        Vexmoor::Thread::EntryFunction function;
        void* parameter;
        uint64_t serial;
    };
    // Runs handed jobs on a pool thread until none is left.
    static intptr_t Drain(void* pool);

    const int32_t depth_;
    std::mutex lock_;
    std::condition_variable idle_;
    std::deque<Handed> handed_;
    int32_t draining_ = 0;  // threads running Drain
    uint64_t serial_ = 0;
};
