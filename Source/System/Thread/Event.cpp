// Events and semaphores on POSIX named semaphores.
#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>

#include "System/Thread/Thread.h"
#include "System/Time/Clock.h"
#include "System/Time/Time.h"

namespace Vexmoor::Thread {
namespace {

constexpr const char* kEventNameFormat = "com.vexmoor.event-%08x";
constexpr const char* kSemaphoreNameFormat = "com.vexmoor.sem-%08x";

void FormatName(char (&buffer)[64], const char* format, uint32_t number) {
    snprintf(buffer, sizeof buffer, format, number);
}

// Creates a semaphore under a fresh name made from the nanosecond clock; retries while the name
// exists. Any other failure leaves the handle at SEM_FAILED.
sem_t* CreatePrivateSemaphore(const char* format, uint32_t* outNumber, bool unlinkAtOnce) {
    for (;;) {
        uint32_t number = uint32_t(Vexmoor::Time::GetNanoseconds());
        *outNumber = number;
        char name[64];
        FormatName(name, format, number);
        sem_t* handle = sem_open(name, O_CREAT | O_EXCL, 0600, 0);
        if (handle != SEM_FAILED) {
            if (unlinkAtOnce) sem_unlink(name);
            return handle;
        }
        if (errno != EEXIST) return SEM_FAILED;
    }
}

void WaitOn(sem_t* handle) {
    if (handle == SEM_FAILED) return;
    while (sem_wait(handle) != 0) {
        if (errno != EINTR) return;
    }
}

bool TryTake(sem_t* handle) {
    for (;;) {
        if (sem_trywait(handle) == 0) return true;
        if (errno != EINTR) return false;
    }
}

// On the host's clock the kernel wakes the waiter the moment the semaphore is posted (a poll in
// 1 ms steps answered up to a millisecond late, on every wait of a request that its worker had
// finished). Under a test clock the wait polls in 1 ms steps of that clock, never sleeping past the
// time-out: the last step is shortened to what is left of it.
bool WaitOnFor(sem_t* handle, uint32_t milliseconds) {
    if (handle == SEM_FAILED) return false;
    if (TryTake(handle)) return true;
    if (milliseconds == 0) return false;
    if (&Vexmoor::Time::GetClockSource() == &Vexmoor::Time::HostClock()) {
        timespec until;
        clock_gettime(CLOCK_MONOTONIC, &until);
        until.tv_sec += time_t(milliseconds / 1000);
        until.tv_nsec += long(milliseconds % 1000) * 1000000L;
        if (until.tv_nsec >= 1000000000L) {
            until.tv_sec += 1;
            until.tv_nsec -= 1000000000L;
        }
        for (;;) {
            if (sem_clockwait(handle, CLOCK_MONOTONIC, &until) == 0) return true;
            if (errno != EINTR) return false;  // timed out (or an invalid handle)
        }
    }
    const uint64_t start = Vexmoor::Time::GetNanoseconds();
    const uint64_t limit = uint64_t(milliseconds) * 1000000u;
    for (;;) {
        const uint64_t elapsed = Vexmoor::Time::GetNanoseconds() - start;
        if (elapsed >= limit) return false;
        const uint64_t step = std::min<uint64_t>(1000000u, limit - elapsed);
        Vexmoor::Time::GetClockSource().Sleep(step);
        if (TryTake(handle)) return true;
    }
}

}  // namespace

Event::Event() {
    handle_ = CreatePrivateSemaphore(kEventNameFormat, &number_, true);
}

Event::~Event() {
    Close();
}

void Event::Set() {
    if (handle_ == SEM_FAILED) return;
    // Take a pending count first so that a second Set before a Wait does not accumulate.
    TryTake(handle_);
    sem_post(handle_);
}

void Event::Wait() {
    WaitOn(handle_);
}

Event* Event::WaitTimeout(uint32_t milliseconds) {
    return WaitOnFor(handle_, milliseconds) ? this : nullptr;
}

void Event::Close() {
    if (handle_ == SEM_FAILED) return;
    sem_close(handle_);
    handle_ = SEM_FAILED;
}

Semaphore::Semaphore() {
    handle_ = CreatePrivateSemaphore(kSemaphoreNameFormat, &number_, false);
    ownsName_ = handle_ != SEM_FAILED;
}

Semaphore::~Semaphore() {
    if (handle_ != SEM_FAILED) sem_close(handle_);
    if (ownsName_) {
        char name[64];
        FormatName(name, kSemaphoreNameFormat, number_);
        sem_unlink(name);
    }
}

void Semaphore::Wait() {
    WaitOn(handle_);
}

Semaphore* Semaphore::WaitTimeout(uint32_t milliseconds) {
    return WaitOnFor(handle_, milliseconds) ? this : nullptr;
}

void Semaphore::Signal() {
    if (handle_ != SEM_FAILED) sem_post(handle_);
}

sem_t* Semaphore::Open(const char* name) {
    if (handle_ != SEM_FAILED) sem_close(handle_);
    if (ownsName_) {
        char own[64];
        FormatName(own, kSemaphoreNameFormat, number_);
        sem_unlink(own);
        ownsName_ = false;
    }
    handle_ = name ? sem_open(name, O_RDWR) : SEM_FAILED;
    return handle_;
}

std::string Semaphore::Name() const {
    if (!ownsName_) return {};
    char name[64];
    FormatName(name, kSemaphoreNameFormat, number_);
    return name;
}

}  // namespace Vexmoor::Thread
