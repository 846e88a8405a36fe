// Thread records, the live-thread registry, plain threads and the hang watchdog.
#include "System/Thread/Thread.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>
#include <set>

#include "System/Thread/ThreadInternal.h"
#include "System/Time/Time.h"

namespace Vexmoor::Thread {
namespace {

// Guards gLiveRecords. The mutex is made on first use and never destroyed, so records can be
// registered during static initialisation and released while the process exits.
std::mutex& ThreadListLock() {
    static std::mutex* lock = new std::mutex;
    return *lock;
}
std::set<ThreadRecord*>* gLiveRecords = nullptr;  // guarded by ThreadListLock

thread_local ThreadRecord* tCurrentRecord = nullptr;
ThreadRecord* gMainRecord = nullptr;
std::atomic<size_t> gDefaultStackSize{0};
std::atomic<HangHandler> gHangHandler{nullptr};
std::atomic<bool> gWatchdogRunning{false};

std::once_flag gModuleOnce;

// Runs once, through EnsureModule. The main record starts with one reference instead of two,
// because only gMainRecord holds it; ReleaseMainRecord drops that one. Nothing here may call
// EnsureModule, since re-entering the same call_once would deadlock.
void InitializeModule() {
    auto* main = new ThreadRecord;
    main->state = kStateRunning;
    main->referenceCount = 1;
    gMainRecord = main;
    tCurrentRecord = main;
    RegisterThread(main);
}

// Initialise on load too, so that the thread that runs static initialisers (the main thread)
// gets the main record even when the first real use comes from another thread.
[[maybe_unused]] const bool gModuleLoaded = (Detail::EnsureModule(), true);

// Adds a reference unless the count already reached 0 (the record is being freed then).
bool TryAddRef(ThreadRecord* record) {
    int32_t count = record->referenceCount.load();
    while (count > 0) {
        if (record->referenceCount.compare_exchange_weak(count, count + 1)) return true;
    }
    return false;
}

// Snapshot of the live records, each held by one reference that the caller drops.
std::vector<ThreadRecord*> SnapshotHeld() {
    // Must come before the lock: the first call registers the main record, which takes
    // ThreadListLock itself.
    Detail::EnsureModule();
    std::vector<ThreadRecord*> records;
    std::lock_guard<std::mutex> guard(ThreadListLock());
    if (!gLiveRecords) return records;
    records.reserve(gLiveRecords->size());
    for (ThreadRecord* record : *gLiveRecords) {
        // The record can be read even at count 0, because ReleaseThread has to unregister it under
        // this lock before deleting it.
        if (TryAddRef(record)) records.push_back(record);
    }
    return records;
}

void ApplyKernelName(const std::string& name) {
    if (name.empty()) return;
    // A name such as "Vexmoor Thread Pool Worker" is cut to "Vexmoor Thread " here, because
    // pthread_setname_np rejects a longer name instead of shortening it. GetName still returns the
    // full one.
    char shortName[16];  // the kernel keeps 15 characters
    snprintf(shortName, sizeof shortName, "%s", name.c_str());
    pthread_setname_np(pthread_self(), shortName);
}

// Drops the running thread's reference also when the thread is cancelled (the unwind runs this).
struct RunningReference {
    ThreadRecord* record;
    ~RunningReference() {
        record->state = kStateEnded;
        ReleaseThread(record);
    }
};

void* ThreadEntry(void* argument) {
    auto* record = static_cast<ThreadRecord*>(argument);
    tCurrentRecord = record;
    ApplyKernelName(record->name);
    // Declared before the suspended loop so that a cancel during that wait also marks the record
    // ended and drops its reference.
    RunningReference running{record};
    while (record->state.load() == kStateSuspended) Sleep(1);
    const intptr_t result = record->entry(record->parameter);
    // Stored before running goes out of scope and sets kStateEnded, so whoever sees the state of a
    // thread that returned finds its result in place.
    record->result = result;
    return reinterpret_cast<void*>(result);
}

intptr_t WatchdogLoop(void*) {
    while (gWatchdogRunning.load()) {
        const int64_t now = Vexmoor::Time::Now();
        for (ThreadRecord* record : SnapshotHeld()) {
            const int64_t timeout = record->hangTimeout.load();
            // With a timeout of 2000000000 ns and a heartbeat at 10 s, the first pass at or after
            // 12 s calls the handler. Later passes, about 250 ms apart, call it again until a new
            // heartbeat arrives or the timeout becomes 0.
            if (timeout != 0 && now - record->lastSignOfLife.load() >= timeout) {
                if (HangHandler handler = gHangHandler.load()) handler(record);
            }
            ReleaseThread(record);
        }
        Sleep(250);
    }
    return 0;
}

}  // namespace

namespace Detail {

void EnsureModule() {
    std::call_once(gModuleOnce, InitializeModule);
}

ThreadRecord* NewRecord(EntryFunction entry, void* parameter, const char* name, int32_t state) {
    auto* record = new ThreadRecord;
    record->entry = entry;
    record->parameter = parameter;
    record->state = state;
    record->referenceCount = 2;
    if (name) record->name = name;
    RegisterThread(record);
    return record;
}

// Clears the pointers before the release, so that they do not dangle if this was the last
// reference. The call_once does not run again, so GetMainRecord returns null from then on.
void ReleaseMainRecord() {
    ThreadRecord* main = gMainRecord;
    if (!main) return;
    gMainRecord = nullptr;
    if (tCurrentRecord == main) tCurrentRecord = nullptr;
    ReleaseThread(main);
}

}  // namespace Detail

void RegisterThread(ThreadRecord* record) {
    std::lock_guard<std::mutex> guard(ThreadListLock());
    if (!gLiveRecords) gLiveRecords = new std::set<ThreadRecord*>;
    gLiveRecords->insert(record);
}

// Deletes the set along with its last record. A null gLiveRecords therefore means no live records,
// and the next RegisterThread makes a new set.
void UnregisterThread(ThreadRecord* record) {
    std::lock_guard<std::mutex> guard(ThreadListLock());
    if (!gLiveRecords) return;
    gLiveRecords->erase(record);
    if (gLiveRecords->empty()) {
        delete gLiveRecords;
        gLiveRecords = nullptr;
    }
}

bool StartSystemThread(ThreadRecord* record, size_t stackSize) {
    if (stackSize == 0) stackSize = gDefaultStackSize.load();
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    if (stackSize > 0) pthread_attr_setstacksize(&attributes, stackSize);
    pthread_t handle;
    const int error = pthread_create(&handle, &attributes, ThreadEntry, record);
    pthread_attr_destroy(&attributes);
    if (error != 0) return false;
    // The thread may already have finished; the creator's reference keeps the record alive while
    // these fields are written.
    record->handle = handle;
    record->hasHandle = true;
    return true;
}

bool Create(EntryFunction entry, void* parameter, ThreadRecord** outRecord, const char* name, uint32_t flags,
            size_t stackSize) {
    Detail::EnsureModule();
    ThreadRecord* record = Detail::NewRecord(entry, parameter, name,
                                             (flags & kStartSuspended) ? kStateSuspended : kStateRunning);
    // Set before the start because the new thread may read the caller's variable at once.
    if (outRecord) *outRecord = record;
    if (!StartSystemThread(record, stackSize)) {
        UnregisterThread(record);
        delete record;
        if (outRecord) *outRecord = nullptr;
        return false;
    }
    return true;
}

bool CreateDetached(EntryFunction entry, void* parameter, const char* name) {
    ThreadRecord* record = nullptr;
    if (!Create(entry, parameter, &record, name, 0, 0)) return false;
    ReleaseThread(record);
    return true;
}

bool ResumePlain(ThreadRecord* record) {
    if (record) record->state = kStateRunning;
    return true;
}

bool Resume(ThreadRecord* record) {
    if (!record) return true;
    PooledThread* pooled = record->pair.load();
    if (!pooled) {
        record->state = kStateRunning;
        return true;
    }
    // A pool thread's own record, or a task the worker no longer runs, fails this test. The
    // exchange lets only one of several Resume calls set go; an extra Set could stay pending there
    // after the task was released.
    if (pooled->task.load() == record) {
        int32_t expected = kStateSuspended;
        if (record->state.compare_exchange_strong(expected, kStateRunning)) pooled->go.Set();
    }
    return true;
}

bool JoinHandle(pthread_t handle) {
    return pthread_join(handle, nullptr) == 0;
}

void DetachHandle(pthread_t handle, bool hasHandle) {
    if (hasHandle) pthread_detach(handle);
}

bool Join(ThreadRecord* record) {
    if (!record || record->state.load() < 0) return true;
    PooledThread* pooled = record->pair.load();
    if (!pooled || pooled->record == record) {
        if (!record->hasHandle) return false;
        if (!JoinHandle(record->handle)) return false;
        // A joined thread must not be detached again when the record is freed.
        record->hasHandle = false;
        return true;
    }
    // Wait takes the count, so it is put back at once to let other joiners through and to leave
    // the worker marked idle.
    pooled->idle.Wait();
    pooled->idle.Set();
    return true;
}

bool ReleaseThread(ThreadRecord* record) {
    if (!record) return true;
    // fetch_sub returns the old count: with two references, the first release sees 2 and keeps the
    // record, the second sees 1 and frees it. A handle that was not joined by then is detached, so
    // that the system reclaims the thread when it ends.
    if (record->referenceCount.fetch_sub(1) <= 1) {
        DetachHandle(record->handle, record->hasHandle);
        UnregisterThread(record);
        delete record;
    }
    return true;
}

bool IsRunning(const ThreadRecord* record) {
    return record && record->state.load() >= 0;
}

bool Terminate(ThreadRecord* record) {
    if (!record) return false;
    // A pool task has no system thread of its own, so the cancel goes to its worker and both
    // records are marked ended.
    ThreadRecord* target = record;
    PooledThread* pooled = record->pair.load();
    if (pooled && pooled->record != record) target = pooled->record;
    target->state = kStateEnded;
    if (target != record) record->state = kStateEnded;
    if (!target->hasHandle) return false;
    return pthread_cancel(target->handle) == 0;
}

bool Sleep(uint32_t milliseconds) {
    // Through the installed clock, so that tests with a fake or scaled clock control every delay.
    if (milliseconds == 0) {
        Vexmoor::Time::GetClockSource().Sleep(0);
        return true;
    }
    constexpr uint32_t kChunk = 4000000;
    // For example, 9000000 ms is slept as 4000000, 4000000 and 1000000; exactly 4000000 is not
    // split.
    while (milliseconds > kChunk) {
        Vexmoor::Time::SleepMilliseconds(kChunk);
        milliseconds -= kChunk;
    }
    Vexmoor::Time::SleepMilliseconds(milliseconds);
    return true;
}

ThreadRecord* GetCurrentRecord() {
    Detail::EnsureModule();
    return tCurrentRecord;
}

ThreadRecord* GetCurrentThread() {
    ThreadRecord* record = GetCurrentRecord();
    if (!record) return nullptr;
    PooledThread* pooled = record->pair.load();
    if (pooled && pooled->record == record) return pooled->task.load();
    return record;
}

ThreadRecord* GetMainRecord() {
    Detail::EnsureModule();
    return gMainRecord;
}

bool IsMainThread() {
    return GetCurrentThread() == GetMainRecord();
}

// The pointer belongs to the record's string, so it is valid only while the record is held.
const char* GetName(const ThreadRecord* record) {
    if (!record) record = GetCurrentThread();
    return record ? record->name.c_str() : "";
}

void Heartbeat(ThreadRecord* record) {
    if (!record) record = GetCurrentThread();
    if (record) record->lastSignOfLife = Vexmoor::Time::Now();
}

void SetHangTimeout(ThreadRecord* record, int64_t nanoseconds) {
    if (!record) return;
    record->hangTimeout = nanoseconds;
    if (nanoseconds != 0) {
        Heartbeat(record);
        StartWatchdog();
    }
}

// The flag must be true before the thread starts, as WatchdogLoop leaves when it reads false. The
// exchange lets one caller start the thread; a failed start clears the flag so that a later call
// can try again.
void StartWatchdog() {
    bool expected = false;
    if (!gWatchdogRunning.compare_exchange_strong(expected, true)) return;
    if (!CreateDetached(WatchdogLoop, nullptr, "")) gWatchdogRunning = false;
}

void SetHangHandler(HangHandler handler) {
    gHangHandler = handler;
}

void SetDefaultStackSize(size_t bytes) {
    gDefaultStackSize = bytes;
}

// The visitor runs without ThreadListLock held, so it may itself create or release threads.
// Threads registered after the snapshot are not visited.
void ForEachThread(ThreadVisitor visitor, void* context) {
    for (ThreadRecord* record : SnapshotHeld()) {
        if (visitor) visitor(record, context);
        ReleaseThread(record);
    }
}

}  // namespace Vexmoor::Thread
