#include "Agent/Resources/ResourceGarbageCollector.h"

#include <chrono>
#include <string>

#include "Agent/Log/AgentLog.h"
#include "Agent/Resources/Resource.h"
#include "System/Thread/Thread.h"

namespace Agent {

namespace {

// Bounds the delay only when a wake-up is missed; an enqueue wakes the thread at once.
constexpr auto kWaitLimit = std::chrono::milliseconds(3000);

std::mutex g_instanceMutex;
ResourceGarbageCollector* g_instance = nullptr;

}  // namespace

ResourceGarbageCollector* ResourceGarbageCollector::Instance() {
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    if (g_instance == nullptr) {
        g_instance = new ResourceGarbageCollector;
        {
            std::lock_guard<std::mutex> queueLock(g_instance->queueMutex_);
            g_instance->accepting_ = true;
        }
        if (!Vexmoor::Thread::Create(ThreadEntry, g_instance, &g_instance->thread_, "ResourceCleanup", 0,
                                     0)) {
            std::lock_guard<std::mutex> queueLock(g_instance->queueMutex_);
            g_instance->accepting_ = false;
            g_instance->thread_ = nullptr;
        }
    }
    g_instance->AddRef();
    return g_instance;
}

bool ResourceGarbageCollector::Enqueue(UriNode* node) {
    return Enqueue(node, nullptr);
}

bool ResourceGarbageCollector::Enqueue(UriNode* node, const char* typeName) {
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    return g_instance != nullptr && g_instance->Accept(node, typeName);
}

bool ResourceGarbageCollector::Accept(UriNode* node, const char* typeName) {
    std::lock_guard<std::mutex> lock(queueMutex_);
    if (!accepting_) return false;
    // Under the queue lock: the thread takes the node only after this line is written.
    if (typeName != nullptr) LogOut(kAgentLog, "Queue '%s' Resource for delete\n", typeName);
    queue_.push_back(node);
    woken_ = true;
    wake_.notify_one();
    return true;
}

intptr_t ResourceGarbageCollector::ThreadEntry(void* parameter) {
    auto* collector = static_cast<ResourceGarbageCollector*>(parameter);
    for (;;) {
        bool accepting;
        {
            std::unique_lock<std::mutex> lock(collector->queueMutex_);
            collector->wake_.wait_for(lock, kWaitLimit, [&] { return collector->woken_; });
            collector->woken_ = false;
            accepting = collector->accepting_;
        }
        collector->Drain();
        if (!accepting) return 0;
    }
}

void ResourceGarbageCollector::Drain() {
    for (;;) {
        UriNode* node;
        {
            std::lock_guard<std::mutex> lock(queueMutex_);
            if (queue_.empty()) return;
            node = queue_.front();
            queue_.pop_front();
        }
        if (node == nullptr) continue;
        const std::string type = node->GetTypeName();
        LogOut(kAgentLog, "Deferred delete of '%s' Resource\n", type.c_str());
        delete node;
        LogOut(kAgentLog, "Deferred delete of '%s' Resource completed\n", type.c_str());
    }
}

ResourceGarbageCollector::~ResourceGarbageCollector() {
    {
        // Releases from now on delete where they happen.
        std::lock_guard<std::mutex> lock(g_instanceMutex);
        if (g_instance == this) g_instance = nullptr;
    }
    if (thread_ != nullptr) {
        {
            std::lock_guard<std::mutex> lock(queueMutex_);
            accepting_ = false;
            woken_ = true;
            wake_.notify_one();
        }
        LogOut(kAgentLog, "Deleting remaining resources\n");
        Vexmoor::Thread::Join(thread_);
        Vexmoor::Thread::ReleaseThread(thread_);
        thread_ = nullptr;
    }
    // Without a thread nothing was ever accepted; a node queued after the thread ended cannot
    // exist either, since accepting went false first.
}

}  // namespace Agent
