// Pools of reusable threads and the process-wide default pool.
#include <mutex>

#include "System/Thread/Thread.h"
#include "System/Thread/ThreadInternal.h"

namespace Vexmoor::Thread {
namespace {

constexpr const char* kPoolWorkerName = "Vexmoor Thread Pool Worker";
// How often a thread that finished a task looks for the next before it sleeps (some 30 microseconds here;
// counted in tries, not in time, so that no clock is read).
constexpr int kLooksBeforeSleep = 1024;

// Runs at the end of a pool thread also when it is cancelled, so that stopping it never waits on
// an idle event that would not come and a running task's record is not leaked.
struct PoolThreadExit {
    PooledThread* pooled;
    ~PoolThreadExit() {
        if (ThreadRecord* task = pooled->task.exchange(nullptr)) {
            task->state = kStateEnded;
            ReleaseThread(task);
        }
        pooled->idle.Set();
    }
};

inline void CpuPause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// A thread that just finished a task looks for the next one a little while before it sleeps: an
// owner that hands out tasks one after another (the next job of a chain, the next request) then
// wakes nobody, which on a busy machine costs more than the task. The look is bounded, so an idle
// pool costs nothing once its threads sleep.
void AwaitTask(PooledThread* pooled) {
    for (int i = 0; i < kLooksBeforeSleep; ++i) {
        if (pooled->go.WaitTimeout(0) != nullptr) return;
        CpuPause();
    }
    pooled->go.Wait();
}

intptr_t PoolThreadLoop(void* parameter) {
    auto* pooled = static_cast<PooledThread*>(parameter);
    PoolThreadExit exit{pooled};
    pooled->idle.Set();
    for (;;) {
        AwaitTask(pooled);
        const EntryFunction entry = pooled->taskEntry.load();
        if (!entry) break;
        ThreadRecord* task = pooled->task.load();
        task->state = kStateRunning;
        const intptr_t result = entry(pooled->taskParameter.load());
        task->result = result;
        task->state = kStateEnded;
        pooled->taskEntry = nullptr;
        pooled->taskParameter = nullptr;
        pooled->task = nullptr;
        ReleaseThread(task);
        // Idle before it is listed as idle: whoever takes it from the list finds it ready and
        // need not wait for this thread to come round again.
        pooled->idle.Set();
        ThreadPool* pool = pooled->pool;
        std::lock_guard<std::recursive_mutex> guard(pool->lock);
        if (pool->active.load()) pool->idle.push_back(pooled);
    }
    return 0;
}

// The thread is started suspended so its record and pair are in place before it runs.
PooledThread* MakePooledThread(ThreadPool* pool, size_t stackSize) {
    auto* pooled = new PooledThread;
    pooled->pool = pool;
    ThreadRecord* record = nullptr;
    if (!pooled->go.IsValid() || !pooled->idle.IsValid() ||
        !Create(PoolThreadLoop, pooled, &record, kPoolWorkerName, kStartSuspended, stackSize)) {
        delete pooled;
        return nullptr;
    }
    pooled->record = record;
    record->pair = pooled;
    ResumePlain(record);
    return pooled;
}

void StopPooledThread(PooledThread* pooled) {
    pooled->taskEntry = nullptr;
    pooled->go.Set();
    pooled->idle.Wait();
    pooled->go.Set();
    Join(pooled->record);
    ReleaseThread(pooled->record);
    delete pooled;
}

PooledThread* AcquireThread(ThreadPool* pool, size_t stackSize) {
    std::lock_guard<std::recursive_mutex> guard(pool->lock);
    if (!pool->active.load()) return nullptr;
    if (!pool->idle.empty()) {
        PooledThread* pooled = pool->idle.back();
        pool->idle.pop_back();
        return pooled;
    }
    if (pool->maximumCount != 0 && int32_t(pool->all.size()) >= pool->maximumCount) return nullptr;
    PooledThread* pooled = MakePooledThread(pool, stackSize);
    if (pooled) pool->all.push_back(pooled);
    return pooled;
}

std::mutex gDefaultPoolLock;
ThreadPool* gDefaultPool = nullptr;

}  // namespace

bool CreateThreadPool(ThreadPool** outPool, int32_t initialCount, int32_t maximumCount) {
    Detail::EnsureModule();
    auto* pool = new ThreadPool;
    pool->initialCount = initialCount;
    pool->maximumCount = maximumCount;
    pool->active = true;
    *outPool = pool;
    std::lock_guard<std::recursive_mutex> guard(pool->lock);
    for (int32_t i = 0; i < initialCount; ++i) {
        PooledThread* pooled = MakePooledThread(pool, 0);
        if (!pooled) break;
        pool->all.push_back(pooled);
        pool->idle.push_back(pooled);
    }
    return true;
}

bool DestroyThreadPool(ThreadPool* pool) {
    if (!pool) return true;
    std::vector<PooledThread*> threads;
    {
        std::lock_guard<std::recursive_mutex> guard(pool->lock);
        pool->idle.clear();
        pool->active = false;
        threads = pool->all;
    }
    for (PooledThread* pooled : threads) StopPooledThread(pooled);
    {
        std::lock_guard<std::recursive_mutex> guard(pool->lock);
        pool->all.clear();
    }
    delete pool;
    return true;
}

ThreadPool* GetDefaultPool() {
    std::lock_guard<std::mutex> guard(gDefaultPoolLock);
    if (!gDefaultPool) {
        ThreadPool* pool = nullptr;
        if (CreateThreadPool(&pool, 1, 0)) gDefaultPool = pool;
    }
    return gDefaultPool;
}

void Detail::DestroyDefaultPool() {
    ThreadPool* pool;
    {
        std::lock_guard<std::mutex> guard(gDefaultPoolLock);
        pool = gDefaultPool;
        gDefaultPool = nullptr;
    }
    DestroyThreadPool(pool);
}

bool RunOnPool(ThreadPool* pool, EntryFunction entry, void* parameter, ThreadRecord** outRecord,
               uint32_t flags, size_t stackSize) {
    if (outRecord) *outRecord = nullptr;
    if (!pool) pool = GetDefaultPool();
    if (!pool) return false;
    PooledThread* pooled = AcquireThread(pool, stackSize);
    if (!pooled) return false;
    pooled->idle.Wait();
    const bool suspended = (flags & kStartSuspended) != 0;
    ThreadRecord* task = Detail::NewRecord(entry, parameter, "", suspended ? kStateSuspended : kStateRunning);
    task->pair = pooled;
    pooled->record->pair = pooled;
    pooled->taskEntry = entry;
    pooled->taskParameter = parameter;
    pooled->task = task;
    if (outRecord) *outRecord = task;
    if (!suspended) pooled->go.Set();
    return true;
}

bool RunOnPoolDetached(ThreadPool* pool, EntryFunction entry, void* parameter, uint32_t flags,
                       size_t stackSize) {
    ThreadRecord* task = nullptr;
    if (!RunOnPool(pool, entry, parameter, &task, flags, stackSize)) return false;
    ReleaseThread(task);
    return true;
}

bool RunOnPoolDetached(EntryFunction entry, void* parameter, uint32_t flags, size_t stackSize) {
    return RunOnPoolDetached(nullptr, entry, parameter, flags, stackSize);
}

}  // namespace Vexmoor::Thread
