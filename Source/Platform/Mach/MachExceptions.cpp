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
std::atomic<int> gNever{0};

// The two servers: the first serves every fault; the second, the fatal server, serves a fault of
// the first (the handler itself failing), so that it is still told apart from the default action.
// Neither can be stopped, yet a listing of every thread should show where each waits: a server
// saves its registers just before it blocks for a message, and the frames from there outward stay
// as they are until the read returns. The sequence word is even while the saved registers hold
// (the server waits), odd while it works; a reader that sees it change meanwhile has read nothing.
struct Server {
    std::atomic<uint32_t> thread{0};
    int pipe[2] = {-1, -1};
    std::atomic<uint32_t> waitSequence{1};
    ThreadState waitState{};
};
constexpr int kMainServer = 0;
constexpr int kFatalServer = 1;
// Set up before any constructor runs: the servers start from a static initialiser of the program,
// which may run before this file's.
constinit Server gServers[2];

std::atomic<int> gExceptionClaim{0};
ExceptionMessage gException;
// Set by the server when the handler passes the fault on; the faulting thread then runs the
// action that was there before ours.
std::atomic<int> gPassOn{0};

std::atomic<int> gFatalClaim{0};
ExceptionMessage gFatalException;

std::atomic<int> gFaultClaim{0};
SignalMessage gFaultMessage;
ContextCopy gFaultContext;
SignalForwarder gFaultForwarder;

std::atomic<int> gAsyncBusy{0};
SignalMessage gAsyncMessage;
ContextCopy gAsyncContext;
SignalForwarder gAsyncForwarder;

bool StartServer();

__attribute__((noinline)) ssize_t WaitForMessage(Server& server, char* kind) {
    ucontext_t context;
    const bool saved = getcontext(&context) == 0;
    if (saved) {
        StateFromContext(&context, &server.waitState);
        server.waitSequence.fetch_add(1, std::memory_order_release);
    }
    const ssize_t n = read(server.pipe[0], kind, 1);
    if (saved) server.waitSequence.fetch_add(1, std::memory_order_release);
    return n;
}

bool IsFault(int signal) {
    return signal == SIGSEGV || signal == SIGBUS || signal == SIGILL || signal == SIGFPE;
}

[[noreturn]] void ParkForever() {
    for (;;) FutexWait(&gNever, 0, -1);
}

void Notify(int server, char kind) {
    while (write(gServers[server].pipe[1], &kind, 1) < 0 && errno == EINTR) {
    }
}

// Sent with kill, sigqueue or tgkill rather than raised by the receiving thread's instruction.
bool SentByAProcess(const siginfo_t* info) {
    return info != nullptr &&
           (info->si_code == SI_USER || info->si_code == SI_QUEUE || info->si_code == SI_TKILL);
}

// Runs on the faulting thread the action that was on the signal before ours, and leaves it there:
// the fault was not ours to handle, and one that comes again goes straight to it.
void PassOn(int signal, siginfo_t* info, void* context) {
    struct sigaction before = gBeforeUs[signal];
    gExceptionSignal[signal] = false;
    if (!gForwarder[signal].load()) {
        sigaction(signal, &before, nullptr);
        gOurs[signal] = false;
    }
    if ((before.sa_flags & SA_SIGINFO) && before.sa_sigaction != nullptr) {
        before.sa_sigaction(signal, info, context);
        return;
    }
    if (!(before.sa_flags & SA_SIGINFO) && before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN) {
        before.sa_handler(signal);
        return;
    }
    // The default action: a fault of the instruction comes again as this handler returns; any
    // other signal is raised again, and taken once the handler has returned.
    struct sigaction standard = {};
    standard.sa_handler = SIG_DFL;
    sigaction(signal, &standard, nullptr);
    if (!IsFault(signal) || SentByAProcess(info)) raise(signal);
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
    // A tgkill (SI_TKILL) was aimed at its thread and stays there.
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
    const bool exception =
        signal > 0 && signal < kMaxSignal && gExceptionSignal[signal].load() && gHandler.load();
    const bool taken = exception || (signal > 0 && signal < kMaxSignal && gForwarder[signal].load());
    if ((fault || exception) && taken && SentToTheProcess(info) && self != ThreadPort(getpid()) &&
        MainThreadLives() && HandOnToTheMainThread(signal, info)) {
        errno = savedErrno;
        return;
    }
    if (exception) {
        if (self == gServers[kFatalServer].thread.load()) _exit(1);
        // A fault of the first server goes to the fatal server, which is never busy with another.
        const bool ofServer = self == gServers[kMainServer].thread.load();
        std::atomic<int>& claim = ofServer ? gFatalClaim : gExceptionClaim;
        ExceptionMessage& message = ofServer ? gFatalException : gException;
        if (claim.exchange(1) != 0) ParkForever();
        message.thread = self;
        StateFromContext(static_cast<const ucontext_t*>(context), &message.state);
        TranslateFault(signal, info, &message);
        ParkCurrentThread(message.state);
        Notify(ofServer ? kFatalServer : kMainServer, 'E');
        if (ofServer) ParkForever();
        while (gPassOn.load() == 0) FutexWait(&gPassOn, 0, -1);
        gPassOn.store(0);
        UnparkCurrentThread();
        PassOn(signal, info, context);
        claim.store(0);
        errno = savedErrno;
        return;
    }
    SignalForwarder forwarder = signal > 0 && signal < kMaxSignal ? gForwarder[signal].load() : nullptr;
    if (forwarder && fault) {
        if (self == gServers[kMainServer].thread.load() || self == gServers[kFatalServer].thread.load())
            _exit(1);
        if (gFaultClaim.exchange(1) != 0) ParkForever();
        CopyContext(context, &gFaultContext);
        gFaultMessage.thread = self;
        gFaultMessage.signal = signal;
        gFaultMessage.context = &gFaultContext.context;
        StateFromContext(&gFaultContext.context, &gFaultMessage.state);
        gFaultForwarder = forwarder;
        ParkCurrentThread(gFaultMessage.state);
        Notify(kMainServer, 'F');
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
            Notify(kMainServer, 'S');
        }
        errno = savedErrno;
        return;
    }
    // Nobody wants it any more: the default action (a fault of the instruction comes again).
    struct sigaction standard = {};
    standard.sa_handler = SIG_DFL;
    sigaction(signal, &standard, nullptr);
    if (!fault || SentByAProcess(info)) raise(signal);
    errno = savedErrno;
}

sigset_t ExceptionSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS}) sigaddset(&set, signal);
    return set;
}

void* Serve(void* argument) {
    const int index = int(reinterpret_cast<intptr_t>(argument));
    Server& server = gServers[index];
    server.thread.store(CurrentThread());
    // Faults stay deliverable: one on this thread must reach the fatal server, not be forced fatal.
    const sigset_t faults = ExceptionSignals();
    pthread_sigmask(SIG_UNBLOCK, &faults, nullptr);
    EnsureAlternateStack();
    // Ties this thread to an allocator arena now, not while the crashed threads are stopped.
    free(malloc(64));
    for (;;) {
        char kind = 0;
        const ssize_t n = WaitForMessage(server, &kind);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return nullptr;
        switch (kind) {
            case 'E':
                if (index == kFatalServer) {
                    if (ExceptionHandler handler = gHandler.load()) handler(gFatalException);
                    _exit(1);
                }
                if (ExceptionHandler handler = gHandler.load(); handler && !handler(gException)) {
                    gPassOn.store(1);
                    FutexWake(&gPassOn);
                    break;
                }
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

// A forked child has no server thread: start new ones when the parent had them, so that
// handlers inherited with the signal actions still find them.
void RestartServerInChild() {
    const bool hadServer = gServerState.load() == 2;
    gServerState.store(0);
    for (Server& server : gServers) {
        server.thread.store(0);
        server.waitSequence.store(1);  // the parent's server and its stack are not here
        if (server.pipe[0] >= 0) close(server.pipe[0]);
        if (server.pipe[1] >= 0) close(server.pipe[1]);
        server.pipe[0] = server.pipe[1] = -1;
    }
    gExceptionClaim.store(0);
    gFatalClaim.store(0);
    gPassOn.store(0);
    gFaultClaim.store(0);
    gAsyncBusy.store(0);
    if (hadServer) StartServer();
}

bool StartServer() {
    static const int registered = pthread_atfork(nullptr, nullptr, RestartServerInChild);
    (void)registered;
    int expected = 0;
    if (gServerState.compare_exchange_strong(expected, 1)) {
        bool ok = true;
        for (int index : {kMainServer, kFatalServer}) {
            ok = ok && pipe2(gServers[index].pipe, O_CLOEXEC) == 0;
            if (!ok) break;
            pthread_attr_t attributes;
            pthread_attr_init(&attributes);
            pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
            pthread_attr_setstacksize(&attributes, kServerStackSize);
            // A server takes no signal but faults: it must never be stopped, and a signal meant
            // for the process should reach a thread that can take it.
            sigset_t all, old;
            sigfillset(&all);
            pthread_sigmask(SIG_SETMASK, &all, &old);
            pthread_t thread;
            ok = pthread_create(&thread, &attributes, Serve, reinterpret_cast<void*>(intptr_t(index))) == 0;
            pthread_sigmask(SIG_SETMASK, &old, nullptr);
            pthread_attr_destroy(&attributes);
        }
        gServerState.store(ok ? 2 : 3);
        FutexWake(&gServerState);
        if (!ok) return false;
    }
    while (gServerState.load() == 1) FutexWait(&gServerState, 1, 1);
    if (gServerState.load() != 2) return false;
    for (const Server& server : gServers)
        while (server.thread.load() == 0) FutexWait(&gNever, 0, 1);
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
    message->sent = SentByAProcess(info);
    message->senderPid = message->sent ? int32_t(info->si_pid) : 0;
    message->senderUser = message->sent ? uint32_t(info->si_uid) : 0;
    const int code = info ? info->si_code : 0;
    // A sent signal's information holds the sender where a fault's holds the address.
    const uint64_t address =
        info && !message->sent ? uint64_t(reinterpret_cast<uintptr_t>(info->si_addr)) : 0;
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

bool TakeAsException(int signal) {
    if (signal <= 0 || signal >= kMaxSignal || !gHandler.load()) return false;
    if (!TakeSignal(signal, nullptr)) return false;
    gExceptionSignal[signal] = true;
    return true;
}

ThreadPort ExceptionServerThread() {
    return gServerState.load() == 2 ? gServers[kMainServer].thread.load() : 0;
}

ThreadPort FatalExceptionServerThread() {
    return gServerState.load() == 2 ? gServers[kFatalServer].thread.load() : 0;
}

bool ServerWaitState(ThreadPort thread, ThreadState* state) {
    if (thread == 0 || gServerState.load() != 2) return false;
    for (Server& server : gServers) {
        if (thread != server.thread.load()) continue;
        const uint32_t before = server.waitSequence.load(std::memory_order_acquire);
        if (before & 1) return false;
        const ThreadState copy = server.waitState;
        std::atomic_thread_fence(std::memory_order_acquire);
        if (server.waitSequence.load(std::memory_order_relaxed) != before) return false;
        *state = copy;
        return true;
    }
    return false;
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
