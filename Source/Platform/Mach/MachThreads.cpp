/*
 * Stops threads of this process by sending them a real-time signal whose handler saves the
 * registers and then waits inside the signal frame. SuspendThread, ResumeThread and the handler
 * talk only through a slot's atomic phase, with futexes for the waiting: requested, stopped,
 * resume requested, free. A faulting thread parks its state in the same table. GetThreadState
 * reads either kind and otherwise asks the exception server for its waiting registers.
 */
#include <dirent.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "Platform/Mach/Mach.h"
#include "Platform/Mach/MachInternal.h"

namespace Vexmoor::Platform::Mach {
namespace {

// One slot per thread we are stopping or have stopped.
enum Phase : int { kFree = 0, kRequested = 1, kStopped = 2, kResumeRequested = 3, kParked = 4 };

// A thread word of 0 marks an unclaimed slot. `state` is plain data: it is written before the
// phase becomes kStopped or kParked, and may be read only after one of those has been seen.
struct Slot {
    std::atomic<uint32_t> thread{0};
    std::atomic<int> phase{kFree};
    std::atomic<int> count{0};  // suspensions not yet resumed
    ThreadState state{};
};

// A fixed table, so the signal handler needs no allocation. When all slots are taken,
// SuspendThread returns false and ParkCurrentThread records nothing.
constexpr int kSlots = 512;
Slot gSlots[kSlots];
std::atomic<uint32_t> gSuspendTimeout{2000};
// 0: not installed, 1: one thread is installing it, 2: ready.
std::atomic<int> gSignalInstalled{0};

int SuspendSignal() {
    return SIGRTMIN + 7;
}

Slot* FindSlot(ThreadPort thread) {
    for (Slot& slot : gSlots)
        if (slot.thread.load(std::memory_order_acquire) == thread) return &slot;
    return nullptr;
}

Slot* ClaimSlot(ThreadPort thread) {
    for (Slot& slot : gSlots) {
        uint32_t expected = 0;
        if (slot.thread.compare_exchange_strong(expected, thread)) return &slot;
    }
    return nullptr;
}

// Runs on the thread being stopped. Its system calls may change errno, which the interrupted code
// could be about to read, hence the save and restore.
void OnSuspendSignal(int, siginfo_t*, void* context) {
    const int savedErrno = errno;
    Slot* slot = FindSlot(CurrentThread());
    if (slot && slot->phase.load() == kRequested) {
        StateFromContext(static_cast<const ucontext_t*>(context), &slot->state);
        int expected = kRequested;
        // A request that timed out was withdrawn: then go on at once.
        if (slot->phase.compare_exchange_strong(expected, kStopped)) {
            FutexWake(&slot->phase);
            while (slot->phase.load() == kStopped) FutexWait(&slot->phase, kStopped, -1);
            // The phase must be freed before the thread word: once that word is 0 another caller
            // may claim the slot and store kRequested, which a later kFree would wipe out.
            slot->phase.store(kFree);
            slot->thread.store(0, std::memory_order_release);
            FutexWake(&slot->phase);
        }
    }
    errno = savedErrno;
}

bool InstallSuspendSignal() {
    if (gSignalInstalled.load() == 2) return true;
    int expected = 0;
    if (gSignalInstalled.compare_exchange_strong(expected, 1)) {
        struct sigaction action = {};
        action.sa_sigaction = OnSuspendSignal;
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        // Other signals are held off while the thread stands in the handler, but the fault signals
        // stay open so that a fault in there is still delivered.
        sigfillset(&action.sa_mask);
        sigdelset(&action.sa_mask, SIGSEGV);
        sigdelset(&action.sa_mask, SIGBUS);
        sigdelset(&action.sa_mask, SIGILL);
        sigdelset(&action.sa_mask, SIGFPE);
        sigaction(SuspendSignal(), &action, nullptr);
        // No wake is sent here; waiting threads look again after their 1 ms time-out.
        gSignalInstalled.store(2);
        return true;
    }
    while (gSignalInstalled.load() != 2) FutexWait(&gSignalInstalled, 1, 1);
    return true;
}

uint64_t MonotonicMilliseconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1000 + uint64_t(now.tv_nsec) / 1000000;
}

// Waits while the word holds `value`, at most `milliseconds`; true when it changed.
bool WaitWhile(std::atomic<int>* word, int value, uint32_t milliseconds) {
    // The end is fixed once, so early wakes shorten the next wait instead of starting the time-out
    // over.
    const uint64_t end = MonotonicMilliseconds() + milliseconds;
    while (word->load() == value) {
        const uint64_t now = MonotonicMilliseconds();
        if (now >= end) return false;
        FutexWait(word, value, int(end - now));
    }
    return true;
}

// True when the thread's mask holds the signal (its "SigBlk" line in /proc): such a thread would
// only be given up on after the whole time-out. Reads into the stack; allocates nothing.
bool BlocksSignal(ThreadPort thread, int signal) {
    char path[64] = "/proc/self/task/";
    size_t at = std::strlen(path);
    char digits[16];
    size_t n = 0;
    // Digits come out lowest first and are copied back reversed: 1234 is stored as 4, 3, 2, 1. The
    // `n == 0` test makes 0 yield one digit.
    for (uint32_t v = thread; n == 0 || v != 0; v /= 10) digits[n++] = char('0' + v % 10);
    while (n > 0) path[at++] = digits[--n];
    // Eight bytes: the seven characters and the terminating zero.
    std::memcpy(path + at, "/status", 8);
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    // An unreadable status counts as not blocking, so the caller just waits out its time-out.
    if (fd < 0) return false;
    char text[4096];
    const ssize_t length = read(fd, text, sizeof text - 1);
    close(fd);
    if (length <= 0) return false;
    text[length] = '\0';
    const char* line = std::strstr(text, "\nSigBlk:");
    if (!line) return false;
    line += 9;
    while (*line == ' ' || *line == '\t') ++line;
    uint64_t mask = 0;
    for (; std::isxdigit(static_cast<unsigned char>(*line)); ++line)
        mask = mask << 4 | uint64_t(*line <= '9' ? *line - '0' : (*line | 0x20) - 'a' + 10);
    // Signal n is bit n - 1 of the mask: signal 41 is bit 40.
    return (mask >> (signal - 1)) & 1;
}

}  // namespace

// The kernel sleeps only if the word still holds `value`, so a change made just before the call is
// not missed. The time-out is relative: 1500 becomes 1 s and 500000000 ns.
void FutexWait(std::atomic<int>* word, int value, int milliseconds) {
    timespec timeout{milliseconds / 1000, long(milliseconds % 1000) * 1000000L};
    syscall(SYS_futex, reinterpret_cast<int*>(word), FUTEX_WAIT, value, milliseconds < 0 ? nullptr : &timeout,
            nullptr, 0);
}

void FutexWake(std::atomic<int>* word) {
    syscall(SYS_futex, reinterpret_cast<int*>(word), FUTEX_WAKE, 0x7FFFFFFF, nullptr, nullptr, 0);
}

void ParkCurrentThread(const ThreadState& state) {
    Slot* slot = FindSlot(CurrentThread());
    if (!slot) slot = ClaimSlot(CurrentThread());
    if (slot) {
        // State first, then phase: a reader that sees kParked must find the registers complete.
        slot->state = state;
        slot->phase.store(kParked);
        FutexWake(&slot->phase);
    }
}

void UnparkCurrentThread() {
    if (Slot* slot = FindSlot(CurrentThread())) slot->phase.store(kFree);
}

// The kernel's thread id, the same number that /proc/self/task lists and tgkill takes.
ThreadPort CurrentThread() {
    return ThreadPort(syscall(SYS_gettid));
}

// A null context leaves the state all zero.
void StateFromContext(const ucontext_t* context, ThreadState* state) {
    *state = ThreadState{};
    if (!context) return;
    const greg_t* g = context->uc_mcontext.gregs;
    state->rax = uint64_t(g[REG_RAX]);
    state->rbx = uint64_t(g[REG_RBX]);
    state->rcx = uint64_t(g[REG_RCX]);
    state->rdx = uint64_t(g[REG_RDX]);
    state->rdi = uint64_t(g[REG_RDI]);
    state->rsi = uint64_t(g[REG_RSI]);
    state->rbp = uint64_t(g[REG_RBP]);
    state->rsp = uint64_t(g[REG_RSP]);
    state->r8 = uint64_t(g[REG_R8]);
    state->r9 = uint64_t(g[REG_R9]);
    state->r10 = uint64_t(g[REG_R10]);
    state->r11 = uint64_t(g[REG_R11]);
    state->r12 = uint64_t(g[REG_R12]);
    state->r13 = uint64_t(g[REG_R13]);
    state->r14 = uint64_t(g[REG_R14]);
    state->r15 = uint64_t(g[REG_R15]);
    state->rip = uint64_t(g[REG_RIP]);
    state->rflags = uint64_t(g[REG_EFL]);
    const uint64_t segments = uint64_t(g[REG_CSGSFS]);  // cs, gs, fs, 16 bits each
    // The casts keep the low 16 bits: 0x000500070033 gives cs 0x33, gs 0x7 and fs 0x5.
    state->cs = uint16_t(segments);
    state->gs = uint16_t(segments >> 16);
    state->fs = uint16_t(segments >> 32);
    state->faultAddress = uint64_t(g[REG_CR2]);
    if (const auto* fp = context->uc_mcontext.fpregs) {
        state->hasFloatState = true;
        state->mxcsr = fp->mxcsr;
        state->mxcsrMask = fp->mxcr_mask;
        static_assert(sizeof state->xmm == sizeof fp->_xmm);
        std::memcpy(state->xmm, fp->_xmm, sizeof state->xmm);
    }
}

// Uses the raw directory call with a stack buffer, so nothing is allocated. The result never
// exceeds a positive `max`, even if more threads exist; -1 means the directory could not be
// opened.
int ListThreads(ThreadPort* threads, int max) {
    const int fd = open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    int count = 0;
    alignas(8) char buffer[4096];
    for (;;) {
        const long n = syscall(SYS_getdents64, fd, buffer, sizeof buffer);
        if (n <= 0) break;
        for (long offset = 0; offset < n;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + offset);
            // Advance before the name test, or skipping "." and ".." would loop on the same entry.
            offset += entry->d_reclen;
            const char* name = entry->d_name;
            if (name[0] < '0' || name[0] > '9') continue;
            uint32_t id = 0;
            for (const char* c = name; *c >= '0' && *c <= '9'; ++c) id = id * 10 + uint32_t(*c - '0');
            if (count < max && threads) threads[count] = id;
            if (count < max) ++count;
        }
    }
    close(fd);
    return count;
}

void SetSuspendTimeout(uint32_t milliseconds) {
    gSuspendTimeout = milliseconds;
}

bool SuspendThread(ThreadPort thread) {
    if (thread == 0 || thread == CurrentThread()) return false;
    if (Slot* slot = FindSlot(thread)) {
        const int phase = slot->phase.load();
        // A parked thread already stands still; no suspension is counted, and ResumeThread returns
        // false for it.
        if (phase == kParked) return true;
        if (phase == kStopped) {
            slot->count.fetch_add(1);
            return true;
        }
        // A resume still finishing: let it end first.
        WaitWhile(&slot->phase, kResumeRequested, gSuspendTimeout);
        if (slot->phase.load() == kParked) return true;
        // The handler frees the phase just before the thread word.
        for (int i = 0; i < 100000 && slot->thread.load() == thread && slot->phase.load() == kFree; ++i)
            sched_yield();
    }
    // Must come before the signal is sent: the default action of a real-time signal ends the
    // process.
    InstallSuspendSignal();
    Slot* slot = ClaimSlot(thread);
    if (!slot) return false;
    slot->count.store(1);
    // Set before the signal goes out, because the handler ignores a slot that is not kRequested.
    slot->phase.store(kRequested);
    if (syscall(SYS_tgkill, getpid(), pid_t(thread), SuspendSignal()) != 0) {
        slot->phase.store(kFree);
        slot->thread.store(0);
        return false;
    }
    // A thread that does not stop at once may block the signal for good (some libraries' workers
    // block every signal): then it is given up on now, not after the whole time-out.
    const uint32_t timeout = gSuspendTimeout.load();
    // With a time-out of 2000 the waits are 10 and then 1990 ms; with 4 they are 4 and 0.
    const uint32_t first = timeout < 10 ? timeout : 10;
    if (WaitWhile(&slot->phase, kRequested, first)) return slot->phase.load() == kStopped;
    if (!BlocksSignal(thread, SuspendSignal()) && WaitWhile(&slot->phase, kRequested, timeout - first))
        return slot->phase.load() == kStopped;
    int expected = kRequested;
    // The exchange settles the race with a late handler. If it succeeds the request is withdrawn,
    // and the signal, when it arrives, finds nothing to do; if it fails, the thread may have
    // stopped after all, which the last line reports.
    if (slot->phase.compare_exchange_strong(expected, kFree)) {
        slot->thread.store(0);
        return false;
    }
    return slot->phase.load() == kStopped;
}

bool ResumeThread(ThreadPort thread) {
    Slot* slot = FindSlot(thread);
    if (!slot) return false;
    if (slot->phase.load() != kStopped) return false;
    // fetch_sub returns the old count: after two suspensions the first resume sees 2 and leaves
    // the thread stopped, the second sees 1 and goes on to release it.
    if (slot->count.fetch_sub(1) > 1) return true;  // still suspended by someone else
    int expected = kStopped;
    if (!slot->phase.compare_exchange_strong(expected, kResumeRequested)) return false;
    FutexWake(&slot->phase);
    // Gives the handler time to leave the slot; the result is true even if that takes longer than
    // the time-out.
    WaitWhile(&slot->phase, kResumeRequested, gSuspendTimeout);
    return true;
}

bool GetThreadState(ThreadPort thread, ThreadState* state) {
    if (!state) return false;
    Slot* slot = FindSlot(thread);
    const int phase = slot ? slot->phase.load() : kFree;
    // A running thread has no saved registers, so this gives false unless it is the server waiting
    // for a message.
    if (phase != kStopped && phase != kParked) return ServerWaitState(thread, state);
    *state = slot->state;
    return true;
}

}  // namespace Vexmoor::Platform::Mach
