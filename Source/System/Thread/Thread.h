// Threads, thread pools, auxiliary threads, timers, the hang watchdog, events and semaphores.
//
// Every thread of the core library is a reference-counted ThreadRecord kept in a process-wide
// registry. Records are passed by pointer; the creator holds one reference (drop it with
// ReleaseThread) and the running thread holds one until its entry function returns.
#pragma once

#include <pthread.h>
#include <semaphore.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace Vexmoor::Thread {

struct PooledThread;

// result = entry(parameter)
using EntryFunction = intptr_t (*)(void* parameter);

// Flags of Create and RunOnPool.
inline constexpr uint32_t kStartSuspended = 1;

// Thread states.
inline constexpr int32_t kStateSuspended = 0;
inline constexpr int32_t kStateRunning = 1;
inline constexpr int32_t kStateEnded = -1;

struct ThreadRecord {
    pthread_t handle{};
    bool hasHandle = false;  // false for the main thread and for pool tasks
    void* parameter = nullptr;
    EntryFunction entry = nullptr;
    std::atomic<int32_t> state{0};
    std::atomic<int32_t> referenceCount{2};
    std::atomic<intptr_t> result{0};
    std::atomic<PooledThread*> pair{nullptr};  // set on pool tasks and on pool threads' own records
    std::atomic<int64_t> lastSignOfLife{0};    // Vexmoor time stamp (ns) of the last heartbeat
    std::atomic<int64_t> hangTimeout{0};       // ns; 0 = not watched
    std::string name;
};

// A private event: a POSIX named semaphore whose name is unlinked as soon as it exists. Set does not
// accumulate: any number of Sets before a Wait let exactly one Wait through.
class Event {
public:
    Event();   // creates the semaphore (count 0); on failure the event is invalid and inert
    ~Event();  // closes the handle if still open
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    // Waits until set and takes it; retried on EINTR, returns on any other error.
    void Wait();
    // Returns this event when it was taken within the time-out, null otherwise; 0 = one try.
    Event* WaitTimeout(uint32_t milliseconds);
    void Close();
    bool IsValid() const { return handle_ != SEM_FAILED; }
    uint32_t NameNumber() const { return number_; }

private:
    sem_t* handle_ = SEM_FAILED;
    uint32_t number_ = 0;
};

// A counting semaphore, named "com.vexmoor.sem-%08x" while it lives so other processes can open it.
class Semaphore {
public:
    Semaphore();   // creates and links the semaphore (count 0)
    ~Semaphore();  // closes it and unlinks the name it created
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    void Wait();
    Semaphore* WaitTimeout(uint32_t milliseconds);
    void Signal();  // posts; counts accumulate
    // Opens an existing named semaphore for reading and writing and keeps its handle (the semaphore
    // this object created, if any, is closed and unlinked first). Returns the handle or SEM_FAILED.
    sem_t* Open(const char* name);
    // The name this object created, empty when it holds an opened or failed semaphore.
    std::string Name() const;
    bool IsValid() const { return handle_ != SEM_FAILED; }

private:
    sem_t* handle_ = SEM_FAILED;
    uint32_t number_ = 0;
    bool ownsName_ = false;
};

// --- Plain threads -------------------------------------------------------------------------------

// Makes, registers and starts a thread (state 0 with kStartSuspended, else 1). On failure clears
// *outRecord and returns false. stackSize 0 takes the default stack size.
bool Create(EntryFunction entry, void* parameter, ThreadRecord** outRecord, const char* name, uint32_t flags,
            size_t stackSize);
// Create with flags 0 and the default stack, then drops the creator's reference.
bool CreateDetached(EntryFunction entry, void* parameter, const char* name);
// Starts the system thread of a registered record; 0 = the default stack size.
bool StartSystemThread(ThreadRecord* record, size_t stackSize);
// Releases a suspended thread or pool task; anything else is left alone. Always true.
bool Resume(ThreadRecord* record);
// Waits for the thread (or pool task) to end. Null and ended records join at once.
bool Join(ThreadRecord* record);
// Drops one reference; the last one frees the record. Always true.
bool ReleaseThread(ThreadRecord* record);
bool IsRunning(const ThreadRecord* record);
// Forces state -1 and cancels the system thread (the pool thread for a pool task).
bool Terminate(ThreadRecord* record);
bool Sleep(uint32_t milliseconds);
// The calling thread's own record; null for threads not made here.
ThreadRecord* GetCurrentRecord();
// As GetCurrentRecord, but a pool thread answers with the task it runs (null between tasks).
ThreadRecord* GetCurrentThread();
ThreadRecord* GetMainRecord();
bool IsMainThread();
// The record's name (null: the current thread's); empty when there is no record.
const char* GetName(const ThreadRecord* record);
// Records a sign of life (null: the current thread); nothing without a record.
void Heartbeat(ThreadRecord* record);
// Non-zero also records a heartbeat and starts the watchdog.
void SetHangTimeout(ThreadRecord* record, int64_t nanoseconds);
void StartWatchdog();
using HangHandler = void (*)(ThreadRecord* record);
void SetHangHandler(HangHandler handler);
void SetDefaultStackSize(size_t bytes);
// Calls the visitor for every live record. Each record is held by a reference during the walk, so
// the visitor may use it even if its thread ends meanwhile.
using ThreadVisitor = void (*)(ThreadRecord* record, void* context);
void ForEachThread(ThreadVisitor visitor, void* context);

void RegisterThread(ThreadRecord* record);
void UnregisterThread(ThreadRecord* record);

// --- Thin system layer ---------------------------------------------------------------------------

bool ResumePlain(ThreadRecord* record);  // only sets the state word to 1
bool JoinHandle(pthread_t handle);
void DetachHandle(pthread_t handle, bool hasHandle);

// --- Thread pools --------------------------------------------------------------------------------

struct ThreadPool {
    int32_t initialCount = 0;
    std::atomic<bool> active{false};  // cleared when the pool shuts down
    int32_t maximumCount = 0;         // 0 = unlimited
    std::recursive_mutex lock;
    std::vector<PooledThread*> idle;  // taken from the back
    std::vector<PooledThread*> all;
};

struct PooledThread {
    ThreadRecord* record = nullptr;  // named "Vexmoor Thread Pool Worker"
    ThreadPool* pool = nullptr;
    Event go;
    Event idle;
    std::atomic<ThreadRecord*> task{nullptr};
    std::atomic<EntryFunction> taskEntry{nullptr};
    std::atomic<void*> taskParameter{nullptr};
};

// Makes a pool and starts initialCount threads; maximumCount 0 = unlimited.
bool CreateThreadPool(ThreadPool** outPool, int32_t initialCount, int32_t maximumCount);
// Stops every thread and frees the pool; null is accepted. Always true.
bool DestroyThreadPool(ThreadPool* pool);
// Runs entry(parameter) as a task on a pool thread (null pool: the default pool). The task record
// works with Join, IsRunning, GetName, Resume and ReleaseThread. False when no thread is available.
bool RunOnPool(ThreadPool* pool, EntryFunction entry, void* parameter, ThreadRecord** outRecord,
               uint32_t flags, size_t stackSize);
bool RunOnPoolDetached(ThreadPool* pool, EntryFunction entry, void* parameter, uint32_t flags,
                       size_t stackSize);
bool RunOnPoolDetached(EntryFunction entry, void* parameter, uint32_t flags, size_t stackSize);
// The process-wide pool (initial count 1, no maximum), made on first need; null when it cannot be.
ThreadPool* GetDefaultPool();

// --- Auxiliary threads ---------------------------------------------------------------------------

using AuxiliaryFunction = void (*)(void* parameter);

struct AuxiliaryThread {
    ThreadRecord* record = nullptr;
    Event request;
    Event done;  // set after each posted function returned
    std::atomic<AuxiliaryFunction> function{nullptr};
    std::atomic<void*> parameter{nullptr};

    // False while the thread still holds a function; else stores it and wakes the thread.
    static bool Post(AuxiliaryThread* thread, AuxiliaryFunction function, void* parameter);
};

struct AuxiliaryPool {
    std::recursive_mutex lock;
    std::vector<AuxiliaryThread*> idle;
    int32_t inUse = 0;
    int32_t limit = 0;

    // limit < 0 takes the processor count.
    explicit AuxiliaryPool(int32_t limit = -1);
    ~AuxiliaryPool();  // stops every idle auxiliary thread
    AuxiliaryPool(const AuxiliaryPool&) = delete;
    AuxiliaryPool& operator=(const AuxiliaryPool&) = delete;

    // Hands out up to count threads (no more than limit - in use); returns how many.
    static int32_t Take(AuxiliaryPool* pool, int32_t count, AuxiliaryThread** outArray);
    static void Give(AuxiliaryPool* pool, int32_t count, AuxiliaryThread** array);
};

// --- Timers --------------------------------------------------------------------------------------

// Returns the next due time (Vexmoor time stamp, ns) or 0 to keep the current one.
using TimerCallback = int64_t (*)(void* parameter);
// Adds an entry due at once and starts the timer thread if needed.
void AddTimer(TimerCallback callback, void* parameter);
// Adds an entry with the given due time; does not start the timer thread.
void AddTimerAt(TimerCallback callback, void* parameter, int64_t dueTime);

}  // namespace Vexmoor::Thread
