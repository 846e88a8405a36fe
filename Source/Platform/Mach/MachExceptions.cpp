#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "Platform/Mach/Mach.h"
#include "Platform/Mach/MachInternal.h"

namespace Vexmoor::Platform::Mach {
namespace {

constexpr int kMaxSignal = 65;
constexpr size_t kAlternateStackSize = 256 * 1024;
constexpr size_t kServerStackSize = 16 * 1024 * 1024;

// A context copied out of a signal frame, with its floating-point area.
struct ContextCopy {
    ucontext_t context;
    struct _libc_fpstate fpstate;
};

std::atomic<ExceptionHandler> gHandler{nullptr};
std::atomic<bool> gExceptionSignal[kMaxSignal];
std::atomic<SignalForwarder> gForwarder[kMaxSignal];
struct sigaction gBeforeUs[kMaxSignal];
std::atomic<bool> gOurs[kMaxSignal];

std::atomic<int> gServerState{0};  // 0 none, 1 starting, 2 running, 3 failed
std::atomic<uint32_t> gServer{0};
int gPipe[2] = {-1, -1};
std::atomic<int> gNever{0};

std::atomic<int> gExceptionClaim{0};
ExceptionMessage gException;

std::atomic<int> gFaultClaim{0};
SignalMessage gFaultMessage;
ContextCopy gFaultContext;
SignalForwarder gFaultForwarder;

std::atomic<int> gAsyncBusy{0};
SignalMessage gAsyncMessage;
ContextCopy gAsyncContext;
SignalForwarder gAsyncForwarder;

bool StartServer();

// The server can never be stopped, yet a listing of every thread should show where it waits:
// it saves its registers just before it blocks for a message, and the frames from there
// outward stay as they are until the read returns. The sequence word is even while the saved
// registers hold (the server waits), odd while it works; a reader that sees it change meanwhile
// has read nothing.
std::atomic<uint32_t> gServerWaitSequence{1};
ThreadState gServerWaitState;

__attribute__((noinline)) ssize_t WaitForMessage(char* kind) {
    ucontext_t context;
    const bool saved = getcontext(&context) == 0;
    if (saved) {
        StateFromContext(&context, &gServerWaitState);
        gServerWaitSequence.fetch_add(1, std::memory_order_release);
    }
    const ssize_t n = read(gPipe[0], kind, 1);
    if (saved) gServerWaitSequence.fetch_add(1, std::memory_order_release);
    return n;
}

bool IsFault(int signal) {
    return signal == SIGSEGV || signal == SIGBUS || signal == SIGILL || signal == SIGFPE;
}

[[noreturn]] void ParkForever() {
    for (;;) FutexWait(&gNever, 0, -1);
}

void Notify(char kind) {
    while (write(gPipe[1], &kind, 1) < 0 && errno == EINTR) {
    }
}

void CopyContext(const void* source, ContextCopy* copy) {
    memset(copy, 0, sizeof *copy);
    if (!source) return;
    const auto* context = static_cast<const ucontext_t*>(source);
    memcpy(&copy->context, context, sizeof copy->context);
    if (context->uc_mcontext.fpregs) {
        memcpy(&copy->fpstate, context->uc_mcontext.fpregs, sizeof copy->fpstate);
        copy->context.uc_mcontext.fpregs = &copy->fpstate;
    }
}

// A fault signal that another process (or this one) sent to the process with kill or sigqueue,
// not one raised by the receiving thread's own instruction or aimed at that thread.
bool SentToTheProcess(const siginfo_t* info) {
    return info != nullptr && (info->si_code == SI_USER || info->si_code == SI_QUEUE);
}

// False once the main thread has ended while others go on: a signal queued to it then would wait
// for ever. Read from the process's status line, as a signal handler may.
bool MainThreadLives() {
    const int fd = open("/proc/self/stat", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char text[512];
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0) return false;
    text[n] = '\0';
    const char* name = strrchr(text, ')');
    return name != nullptr && name[1] == ' ' && name[2] != 'Z' && name[2] != 'X' && name[2] != '\0';
}

// Hands a fault signal sent to the process on to the main thread, with its sender's details.
// The kernel gives such a signal to whichever thread first lets it through, and a thread that is
// just starting does so at once as it takes its own mask: reported there, the crash would show
// that thread's start instead of the game. False when the main thread cannot be reached.
bool HandOnToTheMainThread(int signal, const siginfo_t* info) {
    const pid_t process = getpid();
    siginfo_t copy = *info;
    // Only a thread's own signals may say that kill sent them; a queued one carries the same sender.
    copy.si_code = SI_QUEUE;
    if (syscall(SYS_rt_tgsigqueueinfo, process, process, signal, &copy) == 0) return true;
    return syscall(SYS_tgkill, process, process, signal) == 0;
}

void OnSignal(int signal, siginfo_t* info, void* context) {
    const int savedErrno = errno;
    const ThreadPort self = CurrentThread();
    const bool fault = IsFault(signal);
    const bool taken = signal > 0 && signal < kMaxSignal &&
                       ((gExceptionSignal[signal].load() && gHandler.load()) || gForwarder[signal].load());
    if (fault && taken && SentToTheProcess(info) && self != ThreadPort(getpid()) && MainThreadLives() &&
        HandOnToTheMainThread(signal, info)) {
        errno = savedErrno;
        return;
    }
    if (signal > 0 && signal < kMaxSignal && fault && gExceptionSignal[signal].load() && gHandler.load()) {
        if (self == gServer.load()) _exit(1);
        if (gExceptionClaim.exchange(1) != 0) ParkForever();
        ExceptionMessage& message = gException;
        message.thread = self;
        StateFromContext(static_cast<const ucontext_t*>(context), &message.state);
        TranslateFault(signal, info, &message);
        ParkCurrentThread(message.state);
        Notify('E');
        ParkForever();
    }
    SignalForwarder forwarder = signal > 0 && signal < kMaxSignal ? gForwarder[signal].load() : nullptr;
    if (forwarder && fault) {
        if (self == gServer.load()) _exit(1);
        if (gFaultClaim.exchange(1) != 0) ParkForever();
        CopyContext(context, &gFaultContext);
        gFaultMessage.thread = self;
        gFaultMessage.signal = signal;
        gFaultMessage.context = &gFaultContext.context;
        StateFromContext(&gFaultContext.context, &gFaultMessage.state);
        gFaultForwarder = forwarder;
        ParkCurrentThread(gFaultMessage.state);
        Notify('F');
        ParkForever();
    }
    if (forwarder) {
        // One asynchronous signal at a time; one arriving meanwhile is dropped.
        if (gAsyncBusy.exchange(1) == 0) {
            CopyContext(context, &gAsyncContext);
            gAsyncMessage.thread = self;
            gAsyncMessage.signal = signal;
            gAsyncMessage.context = &gAsyncContext.context;
            StateFromContext(&gAsyncContext.context, &gAsyncMessage.state);
            gAsyncForwarder = forwarder;
            Notify('S');
        }
        errno = savedErrno;
        return;
    }
    // Nobody wants it any more: the default action.
    struct sigaction standard = {};
    standard.sa_handler = SIG_DFL;
    sigaction(signal, &standard, nullptr);
    if (!fault) raise(signal);
    errno = savedErrno;
}

void* Serve(void*) {
    gServer.store(CurrentThread());
    // Faults stay deliverable: one on this thread must end the process, not be forced fatal.
    sigset_t faults;
    sigemptyset(&faults);
    for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE}) sigaddset(&faults, signal);
    pthread_sigmask(SIG_UNBLOCK, &faults, nullptr);
    EnsureAlternateStack();
    // Ties this thread to an allocator arena now, not while the crashed threads are stopped.
    free(malloc(64));
    for (;;) {
        char kind = 0;
        const ssize_t n = WaitForMessage(&kind);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return nullptr;
        switch (kind) {
            case 'E':
                if (ExceptionHandler handler = gHandler.load()) handler(gException);
                _exit(1);
            case 'F':
                gFaultForwarder(gFaultMessage);
                _exit(1);
            case 'S':
                gAsyncForwarder(gAsyncMessage);
                gAsyncBusy.store(0);
                break;
            default:
                break;
        }
    }
}

// A forked child has no server thread: start a new one when the parent had one, so that
// handlers inherited with the signal actions still find it.
void RestartServerInChild() {
    const bool hadServer = gServerState.load() == 2;
    gServerState.store(0);
    gServer.store(0);
    gServerWaitSequence.store(1);  // the parent's server and its stack are not here
    gExceptionClaim.store(0);
    gFaultClaim.store(0);
    gAsyncBusy.store(0);
    if (gPipe[0] >= 0) close(gPipe[0]);
    if (gPipe[1] >= 0) close(gPipe[1]);
    gPipe[0] = gPipe[1] = -1;
    if (hadServer) StartServer();
}

bool StartServer() {
    static const int registered = pthread_atfork(nullptr, nullptr, RestartServerInChild);
    (void)registered;
    int expected = 0;
    if (gServerState.compare_exchange_strong(expected, 1)) {
        bool ok = pipe2(gPipe, O_CLOEXEC) == 0;
        if (ok) {
            pthread_attr_t attributes;
            pthread_attr_init(&attributes);
            pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
            pthread_attr_setstacksize(&attributes, kServerStackSize);
            // The server takes no signal but faults: it must never be stopped, and a signal
            // meant for the process should reach a thread that can take it.
            sigset_t all, old;
            sigfillset(&all);
            pthread_sigmask(SIG_SETMASK, &all, &old);
            pthread_t thread;
            ok = pthread_create(&thread, &attributes, Serve, nullptr) == 0;
            pthread_sigmask(SIG_SETMASK, &old, nullptr);
            pthread_attr_destroy(&attributes);
        }
        gServerState.store(ok ? 2 : 3);
        FutexWake(&gServerState);
        if (!ok) return false;
    }
    while (gServerState.load() == 1) FutexWait(&gServerState, 1, 1);
    if (gServerState.load() != 2) return false;
    while (gServer.load() == 0) FutexWait(&gNever, 0, 1);
    return true;
}

// Puts our action on the signal, remembering what was there the first time.
bool TakeSignal(int signal, struct sigaction* replaced) {
    struct sigaction action = {};
    action.sa_sigaction = OnSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    struct sigaction old;
    if (sigaction(signal, &action, &old) != 0) return false;
    if (replaced) *replaced = old;
    if (!gOurs[signal].exchange(true)) gBeforeUs[signal] = old;
    return true;
}

}  // namespace

bool EnsureAlternateStack() {
    stack_t current;
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return true;
    void* memory =
        mmap(nullptr, kAlternateStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return false;
    stack_t stack = {};
    stack.ss_sp = memory;
    stack.ss_size = kAlternateStackSize;
    if (sigaltstack(&stack, nullptr) != 0) {
        munmap(memory, kAlternateStackSize);
        return false;
    }
    return true;  // kept for the life of the thread
}

void TranslateFault(int signal, const siginfo_t* info, ExceptionMessage* message) {
    message->signal = signal;
    message->codeCount = 0;
    message->codes[0] = message->codes[1] = 0;
    const int code = info ? info->si_code : 0;
    const uint64_t address = info ? uint64_t(reinterpret_cast<uintptr_t>(info->si_addr)) : 0;
    switch (signal) {
        case SIGSEGV:
        case SIGBUS:
            message->exception = kExcBadAccess;
            message->codeCount = 2;
            message->codes[0] = (signal == SIGSEGV && code == SEGV_MAPERR) ? 1 : 2;
            message->codes[1] = address;
            break;
        case SIGILL:
            message->exception = kExcBadInstruction;
            message->codeCount = 1;
            message->codes[0] = (code == ILL_ILLOPC || code == ILL_ILLOPN) ? 1 : uint64_t(code);
            break;
        case SIGFPE:
            message->exception = kExcArithmetic;
            message->codeCount = 1;
            switch (code) {
                case FPE_INTDIV:
                    message->codes[0] = 1;
                    break;
                case FPE_INTOVF:
                    message->codes[0] = 2;
                    break;
                case FPE_FLTDIV:
                case FPE_FLTOVF:
                case FPE_FLTUND:
                case FPE_FLTRES:
                case FPE_FLTINV:
                    message->codes[0] = 8;
                    break;  // SSE arithmetic
                case FPE_FLTSUB:
                    message->codes[0] = 7;
                    break;
                default:
                    message->codes[0] = uint64_t(code);
                    break;
            }
            break;
        default:
            message->exception = 0;
            break;
    }
}

bool InstallExceptionHandler(ExceptionHandler handler) {
    if (!handler || !StartServer()) return false;
    gHandler.store(handler);
    EnsureAlternateStack();
    const int signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
    for (size_t i = 0; i < 4; ++i) {
        if (!TakeSignal(signals[i], nullptr)) {
            for (size_t j = 0; j < i; ++j) {
                gExceptionSignal[signals[j]] = false;
                if (!gForwarder[signals[j]].load()) sigaction(signals[j], &gBeforeUs[signals[j]], nullptr);
            }
            gHandler.store(nullptr);
            return false;
        }
        gExceptionSignal[signals[i]] = true;
    }
    return true;
}

ThreadPort ExceptionServerThread() {
    return gServerState.load() == 2 ? gServer.load() : 0;
}

bool ServerWaitState(ThreadPort thread, ThreadState* state) {
    if (thread == 0 || thread != ExceptionServerThread()) return false;
    const uint32_t before = gServerWaitSequence.load(std::memory_order_acquire);
    if (before & 1) return false;
    const ThreadState copy = gServerWaitState;
    std::atomic_thread_fence(std::memory_order_acquire);
    if (gServerWaitSequence.load(std::memory_order_relaxed) != before) return false;
    *state = copy;
    return true;
}

bool ForwardSignal(int signal, SignalForwarder forwarder, struct sigaction* previous) {
    if (signal <= 0 || signal >= kMaxSignal || !forwarder || !StartServer()) return false;
    if (IsFault(signal)) EnsureAlternateStack();
    gForwarder[signal].store(forwarder);
    if (!TakeSignal(signal, previous)) {
        gForwarder[signal].store(nullptr);
        return false;
    }
    return true;
}

bool StopForwardingSignal(int signal, const struct sigaction* previous) {
    if (signal <= 0 || signal >= kMaxSignal) return false;
    gForwarder[signal].store(nullptr);
    if (gExceptionSignal[signal].load()) return true;  // still ours for the exception handler
    if (previous && previous->sa_sigaction == OnSignal && (previous->sa_flags & SA_SIGINFO)) return true;
    if (sigaction(signal, previous ? previous : &gBeforeUs[signal], nullptr) != 0) return false;
    gOurs[signal] = false;
    return true;
}

}  // namespace Vexmoor::Platform::Mach
