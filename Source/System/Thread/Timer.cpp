// The timer thread: calls registered functions when they fall due.
#include <algorithm>
#include <mutex>

#include "System/Thread/Thread.h"
#include "System/Time/Time.h"

namespace Vexmoor::Thread {
namespace {

struct TimerEntry {
    // On the scale of Time::Now(), in nanoseconds.
    int64_t due;
    void* parameter;
    TimerCallback callback;
};

// The table is walked by the timer thread while others add to it; entries are never removed, so an
// index stays valid and the lock is not held across a callback.
struct TimerTable {
    std::mutex lock;
    std::vector<TimerEntry> entries;
    // Set by the AddTimer call that takes on starting the thread, and cleared again if that start
    // fails.
    bool running = false;
};

// Allocated once and never freed, so the detached timer thread can still use it while statics are
// destroyed.
TimerTable& Table() {
    static TimerTable* table = new TimerTable;
    return *table;
}

intptr_t TimerLoop(void*) {
    TimerTable& table = Table();
    for (;;) {
        const int64_t now = Vexmoor::Time::Now();
        int64_t latest = now;
        size_t count;
        {
            std::lock_guard<std::mutex> guard(table.lock);
            if (!table.running) break;
            // Entries added during the pass, even by a callback, wait for the next one.
            count = table.entries.size();
        }
        for (size_t i = 0; i < count; ++i) {
            TimerEntry entry;
            {
                std::lock_guard<std::mutex> guard(table.lock);
                // Copied under the lock, since a push_back elsewhere may move the vector's
                // storage.
                entry = table.entries[i];
            }
            if (now >= entry.due) {
                // Called without the lock, which is not recursive, so a callback may add timers
                // itself.
                const int64_t next = entry.callback(entry.parameter);
                if (next != 0) {
                    entry.due = next;
                    std::lock_guard<std::mutex> guard(table.lock);
                    table.entries[i].due = next;
                }
            }
            latest = std::max(latest, entry.due);
        }
        uint32_t sleepMs = 100;
        if (latest > now) sleepMs = std::min<uint32_t>(uint32_t((latest - now) / 1000000), 100);
        Sleep(sleepMs);
    }
    return 0;
}

}  // namespace

// The new entry is due at once. Claiming running under the lock lets only one of several
// simultaneous callers start the thread.
void AddTimer(TimerCallback callback, void* parameter) {
    TimerTable& table = Table();
    bool start = false;
    {
        std::lock_guard<std::mutex> guard(table.lock);
        if (!table.running) table.running = start = true;
        table.entries.push_back({Vexmoor::Time::Now(), parameter, callback});
    }
    if (start && !CreateDetached(TimerLoop, nullptr, "")) {
        std::lock_guard<std::mutex> guard(table.lock);
        // The entry stays in the table, and the next AddTimer tries to start the thread again.
        table.running = false;
    }
}

// Does not start the thread: without an AddTimer call the entry just waits.
void AddTimerAt(TimerCallback callback, void* parameter, int64_t dueTime) {
    TimerTable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    table.entries.push_back({dueTime, parameter, callback});
}

}  // namespace Vexmoor::Thread
