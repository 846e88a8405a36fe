/*
 * Passes jobs from the pending queue to pool threads and back to the owner through the finished
 * queue. Pump starts queued jobs, RunJob executes each one and pushes it, and TakeFinished hands
 * it over. The finished queue holds raw pointers that each carry one reference, so whoever pops
 * one must release it or pass it on.
 */
#include "System/Jobs/WorkerPool.h"

namespace Vexmoor::Jobs {

WorkerPool::WorkerPool(int32_t threadCount) : threadCount_(threadCount) {
    Thread::CreateThreadPool(&threads_, threadCount, threadCount);
}

WorkerPool::~WorkerPool() {
    Thread::DestroyThreadPool(threads_);  // lets every thread finish its job first
    Job* job = nullptr;
    while (finished_.TryPop(job)) job->Release();
}

bool WorkerPool::RunThread(Thread::EntryFunction function, void* parameter) {
    return threads_ && Thread::RunOnPoolDetached(threads_, function, parameter, 0, 0);
}

intptr_t WorkerPool::RunJob(void* parameter) {
    Task* task = static_cast<Task*>(parameter);
    task->job->Execute();
    // Once pushed, the job may be released by the owner, so only the task is touched afterwards.
    // Notifying after the push lets a woken owner find the job.
    task->finished->Push(task->job);  // the task's reference moves to the queue
    if (task->finishedSignal) task->finishedSignal->Notify();
    delete task;
    return 0;
}

void WorkerPool::Enqueue(Job* job) {
    if (job->IsSkipped()) {
        job->AddRef();
        job->Execute();
        finished_.Push(job);
        // Balances the decrement in TakeFinished, though no thread was used.
        ++running_;
        if (finishedSignal_) finishedSignal_->Notify();
        return;
    }
    pending_.Push(RefPtr<Job>(job));
}

bool WorkerPool::StartJob(Job* job) {
    if (stopping_) return false;
    auto* task = new Task{job, &finished_, finishedSignal_};
    job->AddRef();
    if (job->RunsOnCaller()) {
        RunJob(task);
    } else if (!RunThread(RunJob, task)) {
        job->Release();
        delete task;
        return false;
    }
    ++running_;
    return true;
}

Job* WorkerPool::TakeFinished() {
    Job* job = nullptr;
    if (!finished_.TryPop(job)) return nullptr;
    --running_;
    if (stopping_) {
        job->Release();
        return nullptr;
    }
    return job;
}

bool WorkerPool::Pump() {
    if (stopping_) TakeFinished();
    for (int32_t i = 0; i < threadCount_ && !pending_.Empty(); ++i) {
        RefPtr<Job> front = *pending_.Front();
        // A job that gets no thread stays at the front, which keeps the queue's order.
        if (StartJob(front.get())) pending_.PopFront();
    }
    return running_ != 0 || !pending_.Empty() || !finished_.Empty();
}

void WorkerPool::Cancel() {
    pending_.Clear();
    stopping_ = true;
    while (TakeFinished()) {
    }
}

void WorkerPool::Resume() {
    // Jobs of the cancelled work that came back after the cancel stay dropped: their graphs must
    // not go on once the pool accepts work again.
    Job* job = nullptr;
    while (finished_.TryPop(job)) {
        --running_;
        job->Release();
    }
    stopping_ = false;
}

}  // namespace Vexmoor::Jobs
