#include "System/Jobs/JobController.h"

#include <vector>

#include "System/Thread/Thread.h"

namespace Vexmoor::Jobs {
namespace {

// No cycles, and each input slot either preset or connected, never both and never neither.
bool IsValid(const JobGraph& graph) {
    const size_t count = static_cast<size_t>(graph.GetJobCount());
    std::vector<int32_t> next(count, -1);  // each job feeds at most one other
    std::vector<uint8_t> connectedSlots(count, 0);
    for (const JobGraph::Connection& c : graph.GetConnections()) {
        next[static_cast<size_t>(c.from)] = c.to;
        connectedSlots[static_cast<size_t>(c.to)] |= static_cast<uint8_t>(1u << c.slot);
    }
    // Following the links from every job: a walk that comes back to a job of its own is a cycle; a
    // walk that reaches a job already known to end well ends well too.
    enum : uint8_t { kUnseen, kOnWalk, kEndsWell };
    std::vector<uint8_t> state(count, kUnseen);
    std::vector<size_t> walk;
    for (size_t i = 0; i < count; ++i) {
        walk.clear();
        size_t at = i;
        for (;;) {
            if (state[at] == kOnWalk) return false;
            if (state[at] == kEndsWell) break;
            state[at] = kOnWalk;
            walk.push_back(at);
            if (next[at] < 0) break;
            at = static_cast<size_t>(next[at]);
        }
        for (size_t j : walk) state[j] = kEndsWell;

        const Job* job = graph.GetJob(static_cast<int32_t>(i));
        for (int32_t slot = 0; slot < job->GetInputCount(); ++slot) {
            const bool connected = (connectedSlots[i] >> slot) & 1u;
            if (connected == job->HasInput(slot)) return false;
        }
    }
    return true;
}

}  // namespace

JobController::JobController() = default;

JobController::~JobController() = default;

WorkerPool* JobController::CreateWorkerPool(int32_t threadCount) {
    return new WorkerPool(threadCount);
}

int32_t JobController::AddWorkerPool(int32_t threadCount) {
    Lock::ScopedLock hold(lock_);
    pools_.emplace_back(CreateWorkerPool(threadCount));
    pools_.back()->SetFinishedSignal(&finished_);
    return static_cast<int32_t>(pools_.size()) - 1;
}

void JobController::SetWorkerPool(int32_t typeKey, int32_t poolIndex) {
    Lock::ScopedLock hold(lock_);
    poolOfType_[typeKey] = poolIndex;
}

bool JobController::Submit(JobGraph* graph) {
    if (!graph || !IsValid(*graph)) return false;
    const auto& connections = graph->GetConnections();
    for (const JobGraph::Connection& c : connections)
        graph->GetJob(c.from)->SetTarget(graph->GetJob(c.to), c.slot);

    std::vector<Job*> ready;
    for (const JobGraph::Connection& c : connections) {
        Job* job = graph->GetJob(c.from);
        if (job->IsReady()) ready.push_back(job);
    }
    // A job with no connection at all is its own whole chain: it runs too, so that its owner never
    // reads the success of a job that did not run.
    std::vector<bool> connected(static_cast<size_t>(graph->GetJobCount()), false);
    for (const JobGraph::Connection& c : connections) {
        connected[static_cast<size_t>(c.from)] = true;
        connected[static_cast<size_t>(c.to)] = true;
    }
    for (int32_t i = 0; i < graph->GetJobCount(); ++i) {
        if (!connected[static_cast<size_t>(i)] && graph->GetJob(i)->IsReady())
            ready.push_back(graph->GetJob(i));
    }
    for (Job* job : ready) Enqueue(job);
    return true;
}

bool JobController::Enqueue(Job* job) {
    Lock::ScopedLock hold(lock_);
    if (!job || !job->IsReady()) return false;
    const auto mapped = poolOfType_.find(job->GetType());
    const int32_t index = mapped == poolOfType_.end() ? 0 : mapped->second;
    if (index < 0 || index >= static_cast<int32_t>(pools_.size())) return false;
    pools_[static_cast<size_t>(index)]->Enqueue(job);
    return true;
}

bool JobController::Update() {
    Lock::ScopedLock hold(lock_);
    if (pools_.empty()) return false;
    // Read before taking: a job that comes back from here on moves the count past it.
    finishedSeen_ = finished_.Count();
    for (auto& pool : pools_) {
        while (Job* job = pool->TakeFinished()) {
            // Hold the target: releasing the job drops the job's own reference to it.
            RefPtr<Job> target = job->DeliverOutput();
            job->Release();
            if (target && target->IsReady()) Enqueue(target.get());
        }
    }
    bool work = false;
    bool returning = false;
    for (auto& pool : pools_) {
        work = pool->Pump() || work;
        // A job left queued while fewer jobs run than the pool has threads: the thread of a job
        // just taken back has not reached its idle list yet, and no finished job will announce it.
        if (pool->GetPendingCount() != 0 && !pool->IsStopping() &&
            pool->GetRunningCount() < pool->GetThreadCount())
            returning = true;
    }
    threadReturning_ = returning;
    return work;
}

bool JobController::WaitForFinished(uint32_t milliseconds) {
    if (threadReturning_) {
        Thread::Sleep(0);
        return true;
    }
    return finished_.WaitPast(finishedSeen_, milliseconds);
}

void JobController::Cancel() {
    CancelWorkerPools();
    for (;;) {
        const uint64_t seen = finished_.Count();
        bool settled = true;
        {
            Lock::ScopedLock hold(lock_);
            for (auto& pool : pools_) {
                const size_t finished = pool->GetFinishedCount();
                const int32_t running = pool->GetRunningCount();
                if (static_cast<int32_t>(finished) != running) settled = false;
                pool->Pump();
            }
        }
        if (settled) return;
        finished_.WaitPast(seen, 10);  // a job coming back ends the wait early
    }
}

void JobController::CancelWorkerPools() {
    Lock::ScopedLock hold(lock_);
    for (auto& pool : pools_) pool->Cancel();
}

void JobController::ResetWorkerPools() {
    Lock::ScopedLock hold(lock_);
    for (auto& pool : pools_) pool->Resume();
}

size_t JobController::GetPendingCount(int32_t poolIndex) {
    Lock::ScopedLock hold(lock_);
    if (poolIndex < 0 || poolIndex >= static_cast<int32_t>(pools_.size())) return 0;
    return pools_[static_cast<size_t>(poolIndex)]->GetPendingCount();
}

int GetQueuedJobCount(JobController* controller, int32_t index) {
    return controller ? controller->GetQueuedJobCount(index) : 0;
}

}  // namespace Vexmoor::Jobs
