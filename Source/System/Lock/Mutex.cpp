/*
 * Wraps the pthread mutex calls so that a mutex made by InitMutex is recursive, and passes on the
 * return codes of init, lock, unlock and destroy. One shared attribute is built through CallOnce;
 * the timed lock polls TryLock.
 */
#include "System/Lock/Mutex.h"

#include <time.h>

#include "System/Lock/Once.h"
#include "System/Time/Clock.h"
#include "System/Time/Time.h"

namespace Vexmoor::Lock {

namespace {

pthread_mutexattr_t gRecursiveAttribute;
Vexmoor::Thread::OnceRecord gAttributeOnce;

void BuildRecursiveAttribute(void*) {
    pthread_mutexattr_init(&gRecursiveAttribute);
    pthread_mutexattr_settype(&gRecursiveAttribute, PTHREAD_MUTEX_RECURSIVE);
}

}  // namespace

int InitMutex(Mutex* mutex) {
    // The attribute must be complete before pthread_mutex_init reads it; CallOnce needs no mutex
    // of its own, so there is no circular set-up.
    Vexmoor::Thread::CallOnce(&gAttributeOnce, &BuildRecursiveAttribute, nullptr);
    return pthread_mutex_init(mutex, &gRecursiveAttribute);
}

int Lock(Mutex* mutex) {
    return pthread_mutex_lock(mutex);
}

int Unlock(Mutex* mutex) {
    return pthread_mutex_unlock(mutex);
}

int DestroyMutex(Mutex* mutex) {
    return pthread_mutex_destroy(mutex);
}

Mutex* TryLock(Mutex* mutex) {
    return pthread_mutex_trylock(mutex) == 0 ? mutex : nullptr;
}

Mutex* TryLockFor(uint32_t milliseconds, Mutex* mutex) {
    const bool taken = Detail::PollFor(
        milliseconds, [mutex] { return TryLock(mutex) != nullptr; }, &Vexmoor::Time::GetMilliseconds,
        [] { Vexmoor::Time::SleepMilliseconds(1); });
    return taken ? mutex : nullptr;
}

namespace Detail {

void SleepOneMillisecond() {
    // 1,000,000 ns is 1 ms. A nanosleep interrupted by a signal writes the time left into `step`,
    // so the next turn sleeps just the rest.
    timespec step{0, 1000000};
    while (nanosleep(&step, &step) != 0) {
    }
}

}  // namespace Detail
}  // namespace Vexmoor::Lock
