// Recursive mutexes. Every core mutex is recursive and shares one mutex
// attribute, built once; the same thread may lock again and must unlock as
// often as it locked. Return codes of the system calls are passed through.
#pragma once

#include <pthread.h>

#include <cstdint>

namespace Vexmoor::Lock {

using Mutex = pthread_mutex_t;

// Initialises the mutex as recursive (building the shared attribute once).
int InitMutex(Mutex* mutex);
int Lock(Mutex* mutex);
int Unlock(Mutex* mutex);
int DestroyMutex(Mutex* mutex);
// The mutex when it was taken, null when another thread holds it.
Mutex* TryLock(Mutex* mutex);
// One attempt for 0 ms; otherwise retries every millisecond until taken or
// until `milliseconds` have passed since the first attempt. Null at time-out.
Mutex* TryLockFor(uint32_t milliseconds, Mutex* mutex);

// A recursive mutex embedded in an object: initialised by the constructor and
// destroyed by the destructor.
class RecursiveMutex {
public:
    RecursiveMutex() { InitMutex(&mutex_); }
    ~RecursiveMutex() { DestroyMutex(&mutex_); }
    RecursiveMutex(const RecursiveMutex&) = delete;
    RecursiveMutex& operator=(const RecursiveMutex&) = delete;

    void lock() { Vexmoor::Lock::Lock(&mutex_); }
    void unlock() { Vexmoor::Lock::Unlock(&mutex_); }
    bool try_lock() { return Vexmoor::Lock::TryLock(&mutex_) != nullptr; }
    bool TryLockFor(uint32_t milliseconds) {
        return Vexmoor::Lock::TryLockFor(milliseconds, &mutex_) != nullptr;
    }
    Mutex* Native() { return &mutex_; }

private:
    Mutex mutex_;
};

// Holds a core mutex for the enclosing scope.
class ScopedLock {
public:
    explicit ScopedLock(Mutex* mutex) : mutex_(mutex) { Lock(mutex_); }
    explicit ScopedLock(RecursiveMutex& mutex) : ScopedLock(mutex.Native()) {}
    ~ScopedLock() { Unlock(mutex_); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    Mutex* mutex_;
};

namespace Detail {

// The polling of TryLockFor with its clock and sleep passed in, so that the
// attempt count and the time-out can be checked without real waiting.
// `nowMs` is a 32-bit millisecond tick; differences are taken modulo 2^32.
template <typename TryOnce, typename NowMs, typename SleepOneMs>
bool PollFor(uint32_t milliseconds, TryOnce tryOnce, NowMs nowMs, SleepOneMs sleepOneMs) {
    const uint32_t start = nowMs();
    for (;;) {
        if (tryOnce()) return true;
        if (milliseconds == 0 || static_cast<uint32_t>(nowMs() - start) >= milliseconds) return false;
        sleepOneMs();
    }
}

// A real 1 ms sleep, for waits on other threads' work rather than on time.
void SleepOneMillisecond();

}  // namespace Detail
}  // namespace Vexmoor::Lock
