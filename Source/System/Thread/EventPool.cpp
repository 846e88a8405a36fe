#include "System/Thread/EventPool.h"

#include <mutex>
#include <vector>

namespace Vexmoor::Thread {
namespace {

// Enough for the hand-overs that run at once in a busy process; more are made and destroyed.
constexpr size_t kKept = 64;

struct Pool {
    std::mutex lock;
    std::vector<Event*> idle;
};

// Never destroyed: events are lent and given back from threads that outlive static destructors.
Pool& ThePool() {
    static Pool* pool = new Pool;
    return *pool;
}

}  // namespace

Event* BorrowEvent() {
    Pool& pool = ThePool();
    {
        std::lock_guard<std::mutex> guard(pool.lock);
        if (!pool.idle.empty()) {
            Event* event = pool.idle.back();
            pool.idle.pop_back();
            return event;
        }
    }
    return new Event;
}

void ReturnEvent(Event* event) {
    if (!event) return;
    // Concurrent Sets may have left more than one count: take them all.
    while (event->IsValid() && event->WaitTimeout(0) != nullptr) {
    }
    if (event->IsValid()) {
        Pool& pool = ThePool();
        std::lock_guard<std::mutex> guard(pool.lock);
        if (pool.idle.size() < kKept) {
            pool.idle.push_back(event);
            return;
        }
    }
    delete event;
}

}  // namespace Vexmoor::Thread
