#include "Agent/AgentInstaller/Source/Jobs/InstallerWorkerPool.h"

InstallerWorkerPool::~InstallerWorkerPool() {
    std::unique_lock<std::mutex> hold(lock_);
    idle_.wait(hold, [this] { return draining_ == 0; });
}

bool InstallerWorkerPool::RunThread(Vexmoor::Thread::EntryFunction function, void* parameter) {
    std::unique_lock<std::mutex> hold(lock_);
    if (int32_t(handed_.size()) >= depth_) return false;
    const uint64_t serial = ++serial_;
    handed_.push_back({function, parameter, serial});
    if (draining_ >= GetThreadCount()) return true;  // every thread is on the queue already
    ++draining_;
    hold.unlock();
    if (WorkerPool::RunThread(&InstallerWorkerPool::Drain, this)) return true;
    hold.lock();
    --draining_;
    if (draining_ > 0) return true;  // a running thread takes it
    // No thread runs the queue (the last one is still on its way back to the idle list). One that
    // has just ended may have taken the job before it ended: then the job has run.
    for (auto it = handed_.begin(); it != handed_.end(); ++it) {
        if (it->serial != serial) continue;
        handed_.erase(it);
        idle_.notify_all();
        return false;
    }
    return true;
}

size_t InstallerWorkerPool::GetHandedCount() {
    std::lock_guard<std::mutex> hold(lock_);
    return handed_.size();
}

intptr_t InstallerWorkerPool::Drain(void* parameter) {
    auto* pool = static_cast<InstallerWorkerPool*>(parameter);
    for (;;) {
        Handed next;
        {
            std::lock_guard<std::mutex> hold(pool->lock_);
            if (pool->handed_.empty()) {
                --pool->draining_;
                pool->idle_.notify_all();
                return 0;
            }
            next = pool->handed_.front();
            pool->handed_.pop_front();
        }
        next.function(next.parameter);
    }
}
