#include "Core/Os/OsCrash.h"

#include <cxxabi.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/signalfd.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <typeinfo>

#include "Core/Os/OsInspect.h"
#include "Core/Os/OsThread.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/UserDefaults.h"
#include "System/File/File.h"

namespace {

using namespace Vexmoor::Platform::Mach;

OsCrashCallback g_callback = nullptr;
std::atomic<bool> g_crashing{false};
std::atomic<uint32_t> g_signalThread{0};  // "Async Signal Handler"

// The threads the crash prologue stopped, let go again by the epilogue when the process goes on.
// Fixed storage: only the owner of the crash flag touches it.
constexpr int kMaxStopped = 1024;
ThreadPort g_stopped[kMaxStopped];
int g_stoppedCount = 0;

// Every thread but the calling one and the two serving threads stands still while the crash is
// handled, so that none changes what the report shows or takes what it needs.
void StopOtherThreads() {
    static ThreadPort threads[kMaxStopped];
    const int listed = ListThreads(threads, kMaxStopped);
    const ThreadPort self = CurrentThread();
    g_stoppedCount = 0;
    for (int i = 0; i < listed; ++i) {
        const ThreadPort thread = threads[i];
        if (thread == self || thread == ExceptionServerThread() || thread == FatalExceptionServerThread() ||
            thread == g_signalThread.load())
            continue;
        if (SuspendThread(thread)) g_stopped[g_stoppedCount++] = thread;
    }
}

void ResumeStoppedThreads() {
    for (int i = 0; i < g_stoppedCount; ++i) ResumeThread(g_stopped[i]);
    g_stoppedCount = 0;
}

void Copy(char* target, size_t size, const char* text) {
    const size_t length = strnlen(text, size - 1);
    std::memcpy(target, text, length);
    target[length] = '\0';
}

const char* FaultName(int exception) {
    switch (exception) {
        case 1:
            return "EXC_BAD_ACCESS";
        case 2:
            return "EXC_BAD_INSTRUCTION";
        case 3:
            return "EXC_ARITHMETIC";
        case 4:
            return "EXC_EMULATION";
        case 5:
            return "EXC_SOFTWARE";
        case 6:
            return "EXC_BREAKPOINT";
        case 7:
            return "EXC_SYSCALL";
        case 8:
            return "EXC_MACH_SYSCALL";
        case 9:
            return "EXC_RPC_ALERT";
        case 10:
            return "EXC_CRASH";
        default:
            return nullptr;
    }
}

// Memory held from the start for the one moment it is needed: a crash that comes because memory
// ran out finds some to write its report with once this is let go.
constexpr size_t kReserveSize = 0x1000000;
std::atomic<void*> g_reserve{nullptr};
size_t g_reserveLength = 0;

void HoldReserve() {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    g_reserveLength = (kReserveSize + page - 1) / page * page;
    void* memory = mmap(nullptr, g_reserveLength, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    g_reserve.store(memory == MAP_FAILED ? nullptr : memory);
}

void ReleaseReserve() {
    if (void* memory = g_reserve.exchange(nullptr)) munmap(memory, g_reserveLength);
}

const char* SignalName(int signal, char* buffer, size_t size);
void AppendSender(char* description, size_t size, pid_t sender, uid_t user);

// Runs on an exception server thread. True: the process ends with status 1; false: the fault
// goes on to the action that was on its signal before ours.
bool OsCrashMachException(const ExceptionMessage& message) {
    if (!OsCrashBegin()) return true;
    StopOtherThreads();
    OsCrashInfo info{};
    if (message.sent || message.exception == 0) {
        // A signal rather than a fault of the instruction (SIGTRAP, SIGSYS, or any sent by a
        // process): named as a signal, and a sent one by who sent it, without an address.
        char number[16];
        Copy(info.name, sizeof info.name, SignalName(message.signal, number, sizeof number));
        const char* text = strsignal(message.signal);
        Copy(info.description, sizeof info.description, text ? text : "");
        if (message.sent)
            AppendSender(info.description, sizeof info.description, pid_t(message.senderPid),
                         uid_t(message.senderUser));
    } else {
        OsCrashDescribeFault(message, &info);
    }
    info.thread = message.thread;
    info.state = &message.state;
    const int32_t answer = g_callback ? g_callback(&info) : 0;
    if (answer <= 0) return true;
    ResumeStoppedThreads();
    OsCrashEnd();
    return false;
}

// The terminating thread as the terminate handler finds it: the thrower's stack is still whole,
// since an exception that no handler catches is not unwound first.
OsThreadCapture g_terminateStack;
ThreadState g_terminateState;

__attribute__((noinline)) void CaptureTerminatingThread() {
    ucontext_t context;
    if (getcontext(&context) == 0) StateFromContext(&context, &g_terminateState);
    // Left out: this routine and the handler; the run time's terminate calls come first.
    g_terminateStack.result = OsWalkStackSkipping(&g_terminateStack.summary, g_terminateStack.frames, 50,
                                                  nullptr, kWalkKeepEnds, 2);
}

__attribute__((noinline)) void OsCrashTerminate() {
    if (!OsCrashBegin()) _exit(1);
    CaptureTerminatingThread();
    OsCrashInfo info{};
    char name[1024] = "UNKNOWN", description[1024] = "UNKNOWN";
    if (std::type_info* type = abi::__cxa_current_exception_type()) {
        const char* mangled = type->name();
        OsDemangle(mangled, name, sizeof name);
        try {
            throw;
        } catch (const std::exception& error) {
            Copy(description, sizeof description, error.what());
        } catch (...) {
        }
    }
    Copy(info.name, sizeof info.name, name);
    Copy(info.description, sizeof info.description, description);
    info.thread = CurrentThread();
    info.skipFrames = 1;
    info.frames = &g_terminateStack;
    info.frameCount = g_terminateStack.result.head + g_terminateStack.result.tail;
    info.state = g_terminateState.rip != 0 ? &g_terminateState : nullptr;
    // Stopped only now: the demangler above allocates, and a stopped thread may hold the lock it
    // would wait for.
    StopOtherThreads();
    const int32_t answer = g_callback ? g_callback(&info) : 0;
    if (answer == 0) _exit(1);
    ResumeStoppedThreads();
    OsCrashEnd();
    std::abort();
}

// ---- Signals ----------------------------------------------------------------
// Signals sent to the process (SIGINT, SIGQUIT, SIGTERM) are blocked on every thread but
// "Async Signal Handler", which reads them from a signal descriptor; an abort() is caught on its
// own thread by a handler that only copies its registers into a pipe and waits. Nothing is
// formatted inside a signal handler.
uint32_t g_mainThread = 0;
int g_abortPipe[2] = {-1, -1};

struct AbortNote {
    uint32_t thread;
    ThreadState state;
    // Set when another process sent the signal (kill -ABRT): an abort() of the game's own is not.
    int32_t sender;
    uint32_t senderUser;
};

sigset_t AsyncSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : {SIGINT, SIGQUIT, SIGTERM}) sigaddset(&set, signal);
    return set;
}

void OnAbortSignal(int, siginfo_t* information, void* context) {
    AbortNote note{CurrentThread(), {}, 0, 0};
    const bool sent =
        information != nullptr && (information->si_code == SI_USER || information->si_code == SI_QUEUE ||
                                   information->si_code == SI_TKILL);
    if (sent && information->si_pid != getpid()) {
        note.sender = int32_t(information->si_pid);
        note.senderUser = uint32_t(information->si_uid);
    }
    StateFromContext(static_cast<const ucontext_t*>(context), &note.state);
    ssize_t ignored = write(g_abortPipe[1], &note, sizeof note);
    (void)ignored;
    for (;;) pause();  // the serving thread ends the process
}

const char* SignalName(int signal, char* buffer, size_t size) {
    switch (signal) {
        case SIGHUP:
            return "SIGHUP";
        case SIGINT:
            return "SIGINT";
        case SIGQUIT:
            return "SIGQUIT";
        case SIGILL:
            return "SIGILL";
        case SIGTRAP:
            return "SIGTRAP";
        case SIGABRT:
            return "SIGABRT";
        case SIGFPE:
            return "SIGFPE";
        case SIGKILL:
            return "SIGKILL";
        case SIGBUS:
            return "SIGBUS";
        case SIGSEGV:
            return "SIGSEGV";
        case SIGSYS:
            return "SIGSYS";
        case SIGPIPE:
            return "SIGPIPE";
        case SIGTERM:
            return "SIGTERM";
        default:
            std::snprintf(buffer, size, "%d", signal);
            return buffer;
    }
}

void OsGetProcessName(pid_t pid, char* buffer, size_t size) {
    buffer[0] = '\0';
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/comm", int(pid));
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    const ssize_t n = read(fd, buffer, size - 1);
    close(fd);
    size_t length = n > 0 ? size_t(n) : 0;
    while (length > 0 && buffer[length - 1] == '\n') --length;
    buffer[length] = '\0';
}

// The user's name from the password file, read without the name service (which may allocate, and
// a stopped thread may hold the heap); the number when it is not listed.
void UserName(uid_t user, char* buffer, size_t size) {
    std::snprintf(buffer, size, "%u", unsigned(user));
    static char text[65536];
    const int fd = open("/etc/passwd", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    size_t length = 0;
    for (ssize_t n; length < sizeof text - 1 && (n = read(fd, text + length, sizeof text - 1 - length)) > 0;)
        length += size_t(n);
    close(fd);
    text[length] = '\0';
    for (char* line = text; line && *line;) {
        char* end = std::strchr(line, '\n');
        if (end) *end = '\0';
        // name:password:uid:...
        char* colon = std::strchr(line, ':');
        char* second = colon ? std::strchr(colon + 1, ':') : nullptr;
        if (second && colon != line) {
            char* after = nullptr;
            const unsigned long id = std::strtoul(second + 1, &after, 10);
            if (after != second + 1 && *after == ':' && id == user) {
                *colon = '\0';
                Copy(buffer, size, line);
                return;
            }
        }
        line = end ? end + 1 : nullptr;
    }
}

// " from <process>[<pid>] (user <name>)": who sent the signal.
void AppendSender(char* description, size_t size, pid_t sender, uid_t user) {
    char name[128], userName[64];
    OsGetProcessName(sender, name, sizeof name);
    UserName(user, userName, sizeof userName);
    const size_t at = strnlen(description, size);
    if (at + 1 < size)
        std::snprintf(description + at, size - at, " from %s[%u] (user %s)", name, unsigned(sender),
                      userName);
}

// A thread's stack, the thread stopped for the moment it is read: the frames filled.
uint32_t OsCaptureThreadStack(uint32_t thread, OsFrameEntry* frames, uint32_t capacity) {
    if (thread == 0 || capacity == 0 || !SuspendThread(thread)) return 0;
    ThreadState state{};
    uint32_t count = 0;
    if (GetThreadState(thread, &state)) {
        const OsWalkStart start{thread, state.rip, state.rbp, state.rsp};
        OsWalkSummary summary{};
        count = OsWalkStack(&summary, frames, capacity, &start, 0).head;
    }
    ResumeThread(thread);
    return count;
}

// Whether the kernel has the main thread outside any system call: on a processor, or ready to
// run its own code. A capture stops the thread through a signal, which it takes only when it
// gets a processor again, at the very place it left: on a busy machine a thread that had none
// since the last capture looks unchanged however it runs. One waiting in a call does not.
bool MainThreadOutsideCall() {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%u/syscall", unsigned(g_mainThread));
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char text[16];
    const ssize_t n = read(fd, text, sizeof text);
    close(fd);
    return (n >= 7 && std::memcmp(text, "running", 7) == 0) || (n >= 3 && std::memcmp(text, "-1 ", 3) == 0);
}

// Hung: the main thread's stack stays the same for more than a second.
bool MainThreadHung() {
    OsFrameEntry reference[50], now[50];
    const uint32_t count = OsCaptureThreadStack(g_mainThread, reference, 50);
    const auto start = std::chrono::steady_clock::now();
    int outside = 0;
    for (int i = 0; i < 1000; ++i) {
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(1)) return true;
        const uint32_t again = OsCaptureThreadStack(g_mainThread, now, 50);
        if (again != count) return false;
        for (uint32_t k = 0; k < count; ++k)
            if (now[k].instructionPointer != reference[k].instructionPointer) return false;
        usleep(1000);
        // Twice in a row: once may be a waiting thread still on its way back from a capture.
        outside = MainThreadOutsideCall() ? outside + 1 : 0;
        if (outside == 2) return false;
    }
    return true;
}

std::atomic<bool> g_termConsumed{false};

[[noreturn]] void DefaultAction(int signal) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    std::signal(signal, SIG_DFL);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal);
    _exit(1);
}

void OsCrashSignalHandler(const signalfd_siginfo& received) {
    if (!OsCrashBegin()) return;  // consumed: another crash owns the process
    const int signal = int(received.ssi_signo);
    const pid_t sender = pid_t(received.ssi_pid);
    const bool fromOther = sender != 0 && sender != getpid();
    const bool hung = fromOther && MainThreadHung();
    if (signal == SIGTERM && !hung && !g_termConsumed.exchange(true)) {
        OsCrashEnd();  // not reported: a later crash still is
        return;
    }
    if (signal == SIGTERM && !hung) {
        // The handler is good for one: a further request to end takes the system's own action.
        DefaultAction(signal);
    }
    StopOtherThreads();
    OsCrashInfo info{};
    char number[16];
    std::snprintf(info.name, sizeof info.name, "%s%s", SignalName(signal, number, sizeof number),
                  fromOther && hung ? " [HANG]" : "");
    const char* text = strsignal(signal);
    std::snprintf(info.description, sizeof info.description, "%s", text ? text : "");
    if (fromOther) AppendSender(info.description, sizeof info.description, sender, uid_t(received.ssi_uid));
    info.thread = fromOther ? (hung ? g_mainThread : 0) : CurrentThread();
    if (g_callback) g_callback(&info);
    // Without a callback, or should it return: the signal's own default action.
    DefaultAction(signal);
}

void OnAbort(const AbortNote& note) {
    if (!OsCrashBegin()) return;
    StopOtherThreads();
    OsCrashInfo info{};
    Copy(info.name, sizeof info.name, "SIGABRT");
    Copy(info.description, sizeof info.description, strsignal(SIGABRT));
    if (note.sender != 0)
        AppendSender(info.description, sizeof info.description, pid_t(note.sender), uid_t(note.senderUser));
    info.thread = note.thread;
    info.state = &note.state;
    if (g_callback) g_callback(&info);
    _exit(1);
}

void* ServeSignals(void* argument) {
    OsSetThreadName("Async Signal Handler");
    g_signalThread = CurrentThread();
    const int signals = *static_cast<int*>(argument);
    delete static_cast<int*>(argument);
    pollfd fds[2] = {{signals, POLLIN, 0}, {g_abortPipe[0], POLLIN, 0}};
    for (;;) {
        if (poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents & POLLIN) {
            AbortNote note;
            if (read(g_abortPipe[0], &note, sizeof note) == ssize_t(sizeof note)) OnAbort(note);
        }
        if (fds[0].revents & POLLIN) {
            signalfd_siginfo received;
            if (read(signals, &received, sizeof received) == ssize_t(sizeof received))
                OsCrashSignalHandler(received);
        }
    }
    return nullptr;
}

// Blocks the asynchronous signals on the calling (main) thread, so that every thread made from now
// on inherits them blocked, and records it as the main thread.
void OsCrashStaticInit() {
    const sigset_t async = AsyncSignals();
    pthread_sigmask(SIG_BLOCK, &async, nullptr);
    g_mainThread = CurrentThread();
}

void InstallSignalPaths() {
    OsCrashStaticInit();
    const sigset_t async = AsyncSignals();
    if (pipe2(g_abortPipe, O_CLOEXEC) != 0) return;
    const int signals = signalfd(-1, &async, SFD_CLOEXEC);
    if (signals < 0) return;
    struct sigaction action {};
    action.sa_sigaction = &OnAbortSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(SIGABRT, &action, nullptr);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attributes, 8u << 20);
    // The serving thread starts with SIGABRT blocked: a kill -ABRT from another process goes to
    // any thread that takes it, and taken here the handler would wait forever for this very thread
    // to read its note.
    sigset_t abortOnly, before;
    sigemptyset(&abortOnly);
    sigaddset(&abortOnly, SIGABRT);
    pthread_sigmask(SIG_BLOCK, &abortOnly, &before);
    pthread_t thread;
    pthread_create(&thread, &attributes, &ServeSignals, new int(signals));
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    pthread_attr_destroy(&attributes);
}

bool HandlerDisabled() {
    using Vexmoor::Platform::Foundation::UserDefaults;
    const std::string domain =
        UserDefaults::DomainForBundle(Vexmoor::Platform::Foundation::GetMainBundlePath());
    const UserDefaults defaults(domain, Vexmoor::File::GetPreferencesFolder());
    return defaults.IsUsable() && defaults.GetBoolean("DisableExceptionHandler", false);
}

}  // namespace

bool OsCrashBegin() {
    if (g_crashing.exchange(true)) return false;
    ReleaseReserve();
    return true;
}

void OsCrashEnd() {
    g_crashing.store(false);
}

bool OsCrashReserveHeld() {
    return g_reserve.load() != nullptr;
}

bool OsCrashInProgress() {
    return g_crashing.load();
}

void OsCrashDescribeFault(const ExceptionMessage& message, OsCrashInfo* info) {
    if (const char* name = FaultName(message.exception))
        Copy(info->name, sizeof info->name, name);
    else
        std::snprintf(info->name, sizeof info->name, "0x%08X", unsigned(message.exception));
    const uint64_t code = message.codeCount > 0 ? message.codes[0] : 0;
    const unsigned long long address = message.codeCount > 1 ? message.codes[1] : message.state.faultAddress;
    const char* text = nullptr;
    if (message.exception == kExcBadAccess && (code == 1 || code == 2)) {
        std::snprintf(info->description, sizeof info->description, "%s at 0x%08llX",
                      code == 1 ? "KERN_INVALID_ADDRESS" : "KERN_PROTECTION_FAILURE", address);
        return;
    }
    static const char* const kArithmetic[] = {"EXC_I386_DIV",    "EXC_I386_INTO",     "EXC_I386_NOEXT",
                                              "EXC_I386_EXTOVR", "EXC_I386_EXTERR",   "EXC_I386_EMERR",
                                              "EXC_I386_BOUND",  "EXC_I386_SSEEXTERR"};
    if (message.exception == kExcBadInstruction && code == 1) text = "EXC_I386_INVOP";
    if (message.exception == kExcArithmetic && code >= 1 && code <= 8) text = kArithmetic[code - 1];
    if (message.exception == kExcBreakpoint && code == 1) text = "EXC_I386_SGL";
    if (message.exception == kExcBreakpoint && code == 2) text = "EXC_I386_BPT";
    if (text)
        Copy(info->description, sizeof info->description, text);
    else
        std::snprintf(info->description, sizeof info->description, "0x%016llX",
                      static_cast<unsigned long long>(code));
}

void OsInstallCrashHandler(OsCrashCallback callback) {
    if (HandlerDisabled()) return;
    g_callback = callback;
    HoldReserve();
    // The server threads are started by the platform layer; they are named here, so that every
    // report shows them by their names, idle or at work.
    if (InstallExceptionHandler(&OsCrashMachException)) {
        OsSetThreadNameOf(ExceptionServerThread(), "Exception Handler");
        OsSetThreadNameOf(FatalExceptionServerThread(), "Fatal Exception Handler");
        // A breakpoint instruction and a system call the process may not make end the game as
        // surely as a fault.
        TakeAsException(SIGTRAP);
        TakeAsException(SIGSYS);
    }
    InstallSignalPaths();
    std::set_terminate(&OsCrashTerminate);
}
