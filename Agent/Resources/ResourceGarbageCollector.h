// Deferred deletion of resources: a node whose last reference goes is deleted on the thread
// "ResourceCleanup", never inside the database operation, request or task that dropped it.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>

#include "System/Lock/RefCounted.h"

namespace Vexmoor::Thread {
struct ThreadRecord;
}

namespace Agent {

class UriNode;

class ResourceGarbageCollector : public Vexmoor::Lock::RefCounted {
public:
    // Creates the process's collector on first use and starts its thread; one reference is the
    // caller's. A collector whose thread failed to start refuses every node.
    static ResourceGarbageCollector* Instance();
    // False when no collector exists or it does not accept nodes (then the caller deletes).
    static bool Enqueue(UriNode* node);
    // The same; an accepted node is logged as "Queue '<type name>' Resource for delete" before
    // the thread can take it, so its "Deferred delete" lines always follow that line.
    static bool Enqueue(UriNode* node, const char* typeName);

    // Stops accepting, lets the thread delete what is queued, and clears the process's pointer.
    ~ResourceGarbageCollector() override;

private:
    ResourceGarbageCollector() = default;
    static intptr_t ThreadEntry(void* collector);
    bool Accept(UriNode* node, const char* typeName);
    // Deletes queued nodes one at a time, outside the queue lock.
    void Drain();

    Vexmoor::Thread::ThreadRecord* thread_ = nullptr;
    std::mutex queueMutex_;
    std::condition_variable wake_;
    std::deque<UriNode*> queue_;
    bool accepting_ = false;
    bool woken_ = false;
};

}  // namespace Agent
