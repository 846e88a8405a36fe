// Our stand-in for the task, thread and exception interfaces the crash module needs, on Linux:
// threads are listed from /proc/self/task and named by their kernel thread id ("port"); a thread
// is suspended by a private real-time signal whose handler saves its registers and waits; memory
// of the task is read with process_vm_readv, so an unreadable address fails instead of faulting;
// hardware faults (SIGSEGV, SIGBUS, SIGILL, SIGFPE) are turned into exception messages served by a
// thread started in advance. Signal handlers here only copy state and wake that thread: they take
// no lock and call no stdio.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <ucontext.h>

#include <cstddef>
#include <cstdint>

namespace Vexmoor::Platform::Mach {

using ThreadPort = uint32_t;  // kernel thread id; 0 is never a thread

// The general registers of one x86-64 thread.
struct ThreadState {
    uint64_t rax, rbx, rcx, rdx, rdi, rsi, rbp, rsp;
    uint64_t r8, r9, r10, r11, r12, r13, r14, r15;
    uint64_t rip, rflags;
    uint16_t cs, fs, gs;
    uint64_t faultAddress;  // cr2 of the context (0 when none)
    // The SSE state, when the context carried one.
    bool hasFloatState;
    uint32_t mxcsr, mxcsrMask;
    uint8_t xmm[16][16];  // xmm0 to xmm15, little-endian
};

// Copies the registers of a signal context.
void StateFromContext(const ucontext_t* context, ThreadState* state);

ThreadPort CurrentThread();

// ---- Threads -------------------------------------------------------------

// Up to `max` threads of the process in /proc/self/task order; -1 when the list cannot be read.
// Allocates nothing.
int ListThreads(ThreadPort* threads, int max);
// Stops the thread inside a handler of a private signal until ResumeThread. False when it is
// the calling thread, is gone, or did not stop within the time-out (it may block the signal).
// A thread parked by an exception counts as suspended. Suspensions nest.
bool SuspendThread(ThreadPort thread);
// Undoes one SuspendThread; the thread goes on when none is left. False when it was not
// suspended by us.
bool ResumeThread(ThreadPort thread);
// The registers of a suspended or parked thread as they were when it was interrupted, or those
// of the exception server as it went to wait for a message (it is never stopped).
bool GetThreadState(ThreadPort thread, ThreadState* state);
// Milliseconds SuspendThread waits for a thread to stop (default 2000).
void SetSuspendTimeout(uint32_t milliseconds);

// ---- Task memory ---------------------------------------------------------

// Copies up to `length` bytes from the process's own memory; the count copied (short at the first
// unreadable page, 0 when the start is unreadable).
size_t ReadMemory(uintptr_t address, void* buffer, size_t length);
// True when every byte of the range can be read.
bool CanRead(uintptr_t address, size_t length);
// One pointer-sized word; false unless all 8 bytes came back.
bool ReadWord(uintptr_t address, uint64_t* value);

// ---- Exceptions ----------------------------------------------------------

// Exception numbers as the crash report names them.
inline constexpr int kExcBadAccess = 1;
inline constexpr int kExcBadInstruction = 2;
inline constexpr int kExcArithmetic = 3;
inline constexpr int kExcBreakpoint = 6;

struct ExceptionMessage {
    ThreadPort thread;  // the faulting thread, parked until the process ends
    int signal;         // the signal that carried the fault
    int exception;      // kExc... number; 0 for a signal that no exception stands for (SIGTRAP, SIGSYS)
    int codeCount;
    uint64_t codes[2];  // bad access: (1 invalid address / 2 protection failure, address)
    ThreadState state;
    // Sent by a process (kill, sigqueue, tgkill; this one included) rather than raised by an
    // instruction: there is no fault address then, only the sender.
    bool sent;
    int32_t senderPid;
    uint32_t senderUser;
};

// Runs on an exception server thread. True: the process ends with status 1. False: the fault is
// passed on to the action that was on the signal before ours, which the faulting thread then runs
// (the default action when there was none).
using ExceptionHandler = bool (*)(const ExceptionMessage& message);

// Starts the two exception server threads and takes SIGSEGV, SIGBUS, SIGILL and SIGFPE with
// SA_SIGINFO and SA_ONSTACK, giving the calling thread an alternate signal stack. The first fault
// wins: it is handed to the handler and its thread waits; later faults of other threads wait for
// the end. A fault on the first server thread (the handler itself failing) is served by the second,
// the fatal server; one on the fatal server ends the process with status 1 at once. False when a
// thread or a signal action cannot be set up (nothing is left installed then).
bool InstallExceptionHandler(ExceptionHandler handler);
// Takes one more signal as an exception, after InstallExceptionHandler (SIGTRAP, SIGSYS: an int3
// or a refused system call). False when the handler is not installed or the action cannot be set.
bool TakeAsException(int signal);
// The exception server thread, 0 before InstallExceptionHandler.
ThreadPort ExceptionServerThread();
// The second server, which serves faults of the first; 0 before InstallExceptionHandler.
ThreadPort FatalExceptionServerThread();
// Gives the calling thread an alternate signal stack when it has none, so that a stack overflow
// still reaches the handler. False when it cannot.
bool EnsureAlternateStack();
// Translates a fault signal into the exception number and codes.
void TranslateFault(int signal, const siginfo_t* info, ExceptionMessage* message);

// ---- Signal forwarding ---------------------------------------------------

struct SignalMessage {
    ThreadPort thread;
    int signal;
    const ucontext_t* context;  // the interrupted context, valid during the callback
    ThreadState state;
};

// Runs on the exception server thread. For a fault signal (SIGILL, SIGFPE, SIGBUS, SIGSEGV) the
// process then ends with status 1, since returning would run the faulting instruction again; for
// other signals the interrupted thread has already gone on.
using SignalForwarder = void (*)(const SignalMessage& message);

// Takes the signal for the forwarder; the action replaced is stored in `previous` (when given).
bool ForwardSignal(int signal, SignalForwarder forwarder, struct sigaction* previous);
// Stops forwarding the signal and puts `previous` back, unless the exception handler still needs
// the signal.
bool StopForwardingSignal(int signal, const struct sigaction* previous);

}  // namespace Vexmoor::Platform::Mach
