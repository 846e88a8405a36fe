// Auxiliary threads: a small cache of threads, limited by the processor count, that run one posted
// function at a time.
#include <algorithm>

#include "System/SysInfo/SysInfo.h"
#include "System/Thread/Thread.h"

namespace Vexmoor::Thread {
namespace {

constexpr size_t kAuxiliaryStackSize = 262144;

intptr_t AuxiliaryLoop(void* parameter) {
    auto* thread = static_cast<AuxiliaryThread*>(parameter);
    for (;;) {
        thread->request.Wait();
        const AuxiliaryFunction function = thread->function.load();
        if (!function) return 0;
        function(thread->parameter.load());
        thread->parameter = nullptr;
        thread->function = nullptr;
        thread->done.Set();
    }
}

AuxiliaryThread* MakeAuxiliaryThread() {
    auto* thread = new AuxiliaryThread;
    if (!Create(AuxiliaryLoop, thread, &thread->record, "", 0, kAuxiliaryStackSize)) {
        delete thread;
        return nullptr;
    }
    return thread;
}

void StopAuxiliaryThread(AuxiliaryThread* thread) {
    thread->function = nullptr;
    thread->request.Set();
    Join(thread->record);
    ReleaseThread(thread->record);
    delete thread;
}

}  // namespace

bool AuxiliaryThread::Post(AuxiliaryThread* thread, AuxiliaryFunction function, void* parameter) {
    if (!thread || thread->function.load() != nullptr) return false;
    thread->parameter = parameter;
    AuxiliaryFunction expected = nullptr;
    if (!thread->function.compare_exchange_strong(expected, function)) return false;
    thread->request.Set();
    return true;
}

AuxiliaryPool::AuxiliaryPool(int32_t limitIn)
    : limit(limitIn >= 0 ? limitIn : int32_t(Vexmoor::System::GetCpuCount())) {}

AuxiliaryPool::~AuxiliaryPool() {
    std::lock_guard<std::recursive_mutex> guard(lock);
    for (AuxiliaryThread* thread : idle) StopAuxiliaryThread(thread);
    idle.clear();
}

int32_t AuxiliaryPool::Take(AuxiliaryPool* pool, int32_t count, AuxiliaryThread** outArray) {
    if (!pool || count <= 0) return 0;
    std::lock_guard<std::recursive_mutex> guard(pool->lock);
    count = std::min(count, std::max(0, pool->limit - pool->inUse));
    int32_t handed = 0;
    while (handed < count) {
        AuxiliaryThread* thread = nullptr;
        if (!pool->idle.empty()) {
            thread = pool->idle.back();
            pool->idle.pop_back();
        } else {
            thread = MakeAuxiliaryThread();
            if (!thread) break;
        }
        outArray[handed++] = thread;
    }
    pool->inUse += handed;
    return handed;
}

void AuxiliaryPool::Give(AuxiliaryPool* pool, int32_t count, AuxiliaryThread** array) {
    if (!pool || count <= 0) return;
    std::lock_guard<std::recursive_mutex> guard(pool->lock);
    for (int32_t i = 0; i < count; ++i) pool->idle.push_back(array[i]);
    pool->inUse -= count;
}

}  // namespace Vexmoor::Thread
