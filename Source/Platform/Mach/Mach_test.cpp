#include "Platform/Mach/Mach.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace Vexmoor::Platform::Mach {
namespace {

TEST(MachMemory, ReadsStopAtTheFirstUnreadablePage) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    auto* base = static_cast<char*>(
        mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(base, MAP_FAILED);
    memset(base, 'x', page);
    ASSERT_EQ(mprotect(base + page, page, PROT_NONE), 0);

    std::vector<char> buffer(page);
    EXPECT_EQ(ReadMemory(uintptr_t(base + page - 300), buffer.data(), 1024), 300u);
    EXPECT_EQ(std::string(buffer.data(), 300), std::string(300, 'x'));
    EXPECT_TRUE(CanRead(uintptr_t(base), page));
    EXPECT_FALSE(CanRead(uintptr_t(base + page - 8), 16));
    EXPECT_EQ(ReadMemory(uintptr_t(base + page), buffer.data(), 16), 0u);
    EXPECT_FALSE(CanRead(0, 8));
    uint64_t word = 7;
    EXPECT_FALSE(ReadWord(16, &word));
    EXPECT_EQ(word, 7u);
    uint64_t value = 0x1122334455667788ull;
    EXPECT_TRUE(ReadWord(uintptr_t(&value), &word));
    EXPECT_EQ(word, value);
    munmap(base, 2 * page);
}

TEST(MachThreads, ListHoldsEveryThreadOfTheProcess) {
    std::atomic<uint32_t> worker{0};
    std::atomic<bool> stop{false};
    std::thread thread([&] {
        worker = CurrentThread();
        while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    while (worker == 0) std::this_thread::yield();
    ThreadPort threads[64];
    const int count = ListThreads(threads, 64);
    ASSERT_GE(count, 2);
    EXPECT_NE(std::find(threads, threads + count, CurrentThread()), threads + count);
    EXPECT_NE(std::find(threads, threads + count, worker.load()), threads + count);
    EXPECT_EQ(ListThreads(threads, 1), 1);
    stop = true;
    thread.join();
}

// A worker that counts while it runs: stopped, its count stands still and its state is readable.
TEST(MachThreads, SuspendStopsTheThreadAndResumeLetsItGoOn) {
    std::atomic<uint32_t> worker{0};
    std::atomic<uint64_t> counter{0};
    std::atomic<bool> stop{false};
    std::thread thread([&] {
        worker = CurrentThread();
        while (!stop) counter.fetch_add(1);
    });
    while (worker == 0 || counter.load() == 0) std::this_thread::yield();

    ThreadState state{};
    EXPECT_FALSE(GetThreadState(worker, &state));
    ASSERT_TRUE(SuspendThread(worker));
    const uint64_t stopped = counter.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(counter.load(), stopped);
    ASSERT_TRUE(GetThreadState(worker, &state));
    EXPECT_NE(state.rip, 0u);
    EXPECT_NE(state.rsp, 0u);
    EXPECT_TRUE(CanRead(state.rsp, 8));

    ASSERT_TRUE(ResumeThread(worker));
    EXPECT_FALSE(ResumeThread(worker));
    while (counter.load() == stopped) std::this_thread::yield();
    // Stopping it again right after works the same; suspensions nest.
    ASSERT_TRUE(SuspendThread(worker));
    ASSERT_TRUE(SuspendThread(worker));
    ASSERT_TRUE(ResumeThread(worker));
    const uint64_t nested = counter.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(counter.load(), nested) << "one suspension is left";
    ASSERT_TRUE(ResumeThread(worker));
    while (counter.load() == nested) std::this_thread::yield();
    stop = true;
    thread.join();
}

// A thread that holds known values in xmm0 and xmm15 while it spins: stopped, its saved state
// carries them and the SSE control word.
TEST(MachThreads, TheSavedStateCarriesTheVectorRegisters) {
    alignas(16) static const uint8_t pattern[32] = {
        0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF,
        0xF0, 0xE1, 0xD2, 0xC3, 0xB4, 0xA5, 0x96, 0x87, 0x78, 0x69, 0x5A, 0x4B, 0x3C, 0x2D, 0x1E, 0x0F};
    std::atomic<uint32_t> worker{0};
    static std::atomic<int> stop;
    // Set by the spinning code itself once both registers hold the pattern: a stop before that
    // would find whatever they held before.
    static std::atomic<int> loaded;
    stop = 0;
    loaded = 0;
    std::thread thread([&] {
        worker = CurrentThread();
        asm volatile(
            "movdqa (%0), %%xmm0\n"
            "movdqa 16(%0), %%xmm15\n"
            "movl $1, (%2)\n"
            "1: pause\n"
            "cmpl $0, (%1)\n"
            "je 1b\n" ::"r"(pattern),
            "r"(&stop), "r"(&loaded)
            : "xmm0", "xmm15", "memory");
    });
    while (worker == 0 || loaded == 0) std::this_thread::yield();
    ASSERT_TRUE(SuspendThread(worker));
    ThreadState state{};
    ASSERT_TRUE(GetThreadState(worker, &state));
    ResumeThread(worker);
    stop = 1;
    thread.join();
    ASSERT_TRUE(state.hasFloatState);
    EXPECT_EQ(0, std::memcmp(state.xmm[0], pattern, 16));
    EXPECT_EQ(0, std::memcmp(state.xmm[15], pattern + 16, 16));
    EXPECT_EQ(0x1F80u, state.mxcsr & 0xFFC0u) << "the default control word: all exceptions masked";
}

TEST(MachThreads, SuspendRefusesTheCallerAndUnknownThreads) {
    EXPECT_FALSE(SuspendThread(CurrentThread()));
    EXPECT_FALSE(SuspendThread(0));
    EXPECT_FALSE(ResumeThread(CurrentThread()));
}

TEST(MachThreads, AThreadBlockingTheSignalTimesOut) {
    SetSuspendTimeout(100);
    std::atomic<uint32_t> worker{0};
    std::atomic<bool> stop{false};
    std::thread thread([&] {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
        worker = CurrentThread();
        while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    while (worker == 0) std::this_thread::yield();
    EXPECT_FALSE(SuspendThread(worker));
    ThreadState state;
    EXPECT_FALSE(GetThreadState(worker, &state));
    stop = true;
    thread.join();  // the pending signal is discarded with the thread
    SetSuspendTimeout(2000);
}

struct FaultCase {
    const char* name;
    int signal;
    int code;
    int exception;
    uint64_t code0;
};

TEST(MachExceptions, FaultSignalsTranslateToExceptions) {
    const FaultCase cases[] = {
        {"segv unmapped", SIGSEGV, SEGV_MAPERR, kExcBadAccess, 1},
        {"segv protection", SIGSEGV, SEGV_ACCERR, kExcBadAccess, 2},
        {"bus", SIGBUS, BUS_ADRERR, kExcBadAccess, 2},
        {"illegal opcode", SIGILL, ILL_ILLOPC, kExcBadInstruction, 1},
        {"divide", SIGFPE, FPE_INTDIV, kExcArithmetic, 1},
        {"overflow", SIGFPE, FPE_INTOVF, kExcArithmetic, 2},
        {"float", SIGFPE, FPE_FLTDIV, kExcArithmetic, 8},
    };
    for (const FaultCase& c : cases) {
        siginfo_t info{};
        info.si_code = c.code;
        info.si_addr = reinterpret_cast<void*>(0x1c);
        ExceptionMessage message{};
        TranslateFault(c.signal, &info, &message);
        EXPECT_EQ(message.exception, c.exception) << c.name;
        EXPECT_EQ(message.codes[0], c.code0) << c.name;
        if (c.exception == kExcBadAccess) {
            EXPECT_EQ(message.codeCount, 2) << c.name;
            EXPECT_EQ(message.codes[1], 0x1cu) << c.name;
        }
    }
}

// Loads through the pointer in machine code, so no sanitizer check runs before the fault.
__attribute__((noinline)) int LoadThrough(const int* pointer) {
    int value;
    asm volatile("movl (%1), %0" : "=r"(value) : "r"(pointer) : "memory");
    return value;
}

int gReportPipe = -1;

bool ReportException(const ExceptionMessage& message) {
    const uint64_t words[4] = {uint64_t(message.exception), message.codes[0], message.codes[1],
                               message.thread == CurrentThread() ? 1u : 0u};
    ssize_t ignored = write(gReportPipe, words, sizeof words);
    (void)ignored;
    ThreadState parked;
    // The faulting thread stands parked; the server, at work, has no waiting state to give.
    const uint64_t stopped = GetThreadState(message.thread, &parked) && parked.rip == message.state.rip &&
                             !GetThreadState(CurrentThread(), &parked);
    ignored = write(gReportPipe, &stopped, sizeof stopped);
    _exit(3);
}

TEST(MachExceptions, AFaultReachesTheServerThreadWhileTheFaultingThreadWaits) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        gReportPipe = fds[1];
        if (!InstallExceptionHandler(ReportException)) _exit(4);
        LoadThrough(reinterpret_cast<const int*>(0x1c));
        _exit(5);
    }
    close(fds[1]);
    uint64_t words[5] = {};
    size_t got = 0;
    while (got < sizeof words) {
        const ssize_t n = read(fds[0], reinterpret_cast<char*>(words) + got, sizeof words - got);
        if (n <= 0) break;
        got += size_t(n);
    }
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    ASSERT_EQ(got, sizeof words);
    EXPECT_EQ(words[0], uint64_t(kExcBadAccess));
    EXPECT_EQ(words[1], 1u);
    EXPECT_EQ(words[2], 0x1cu);
    EXPECT_EQ(words[3], 0u) << "the handler runs on the server thread, not the faulting one";
    EXPECT_EQ(words[4], 1u) << "the faulting thread is parked with its fault state";
}

// Whether the signal waits in the status file's list `field` ("ShdPnd:" of /proc/self/status: the
// process's, for any thread to take; "SigPnd:" of /proc/thread-self/status: the calling thread's).
bool PendingHas(const char* file, const std::string& field, int signal) {
    std::ifstream status(file);
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0)
            return (std::strtoull(line.c_str() + field.size(), nullptr, 16) >> (signal - 1)) & 1;
    return false;
}
bool SharedPendingHas(int signal) {
    return PendingHas("/proc/self/status", "ShdPnd:", signal);
}
bool PendingForThisThread(int signal) {
    return PendingHas("/proc/thread-self/status", "SigPnd:", signal);
}

bool ExitByTheReportedThread(const ExceptionMessage& message) {
    _exit(message.exception == kExcBadAccess && message.thread == ThreadPort(getpid()) ? 3 : 6);
}

// A SIGSEGV sent to the process (kill -SEGV, as a player or a test sends it to a game) is taken by
// whichever thread first lets it through: here, with the main thread holding it off, the server;
// in a game, as often a thread that is just starting. Either way it is the main thread's crash.
TEST(MachExceptions, AFaultSignalSentToTheProcessIsTheMainThreads) {
    EXPECT_EXIT(
        {
            if (!InstallExceptionHandler(ExitByTheReportedThread)) _exit(4);
            sigset_t segv;
            sigemptyset(&segv);
            sigaddset(&segv, SIGSEGV);
            pthread_sigmask(SIG_BLOCK, &segv, nullptr);
            kill(getpid(), SIGSEGV);
            // Until another thread has taken it from the process's pending signals.
            while (SharedPendingHas(SIGSEGV)) sched_yield();
            // And until that thread has handed it on to this one (without the hand-on, the
            // server ends the process unreported meanwhile).
            while (!PendingForThisThread(SIGSEGV)) sched_yield();
            pthread_sigmask(SIG_UNBLOCK, &segv, nullptr);
            _exit(5);
        },
        testing::ExitedWithCode(3), "");
}

bool ExitAtOnce(const ExceptionMessage&) {
    _exit(3);
}

// Once the main thread has ended and the others go on, such a signal is taken where it arrives:
// handed on to the ended thread it would never be seen, and the process would not end.
TEST(MachExceptions, AFaultSignalSentAfterTheMainThreadEndedIsStillTaken) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (!InstallExceptionHandler(ExitAtOnce)) _exit(4);
        std::thread([] {
            for (;;) {
                std::ifstream status("/proc/self/stat");
                std::string line;
                std::getline(status, line);
                const size_t name = line.rfind(')');
                if (name != std::string::npos && line.compare(name, 3, ") Z") == 0) break;
                sched_yield();
            }
            kill(getpid(), SIGSEGV);
            for (;;) pause();
        }).detach();
        // The main thread ends alone, without unwinding through the test framework.
        syscall(SYS_exit, 0);
    }
    // Only a ceiling for a test that has failed.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    pid_t ended = 0;
    while ((ended = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (ended == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    ASSERT_EQ(ended, child) << "the signal was lost";
    ASSERT_TRUE(WIFEXITED(status));
    // Reported by the handler, or ended by the server that took it.
    EXPECT_TRUE(WEXITSTATUS(status) == 3 || WEXITSTATUS(status) == 1) << WEXITSTATUS(status);
}

bool ReturnAtOnce(const ExceptionMessage&) {
    return true;
}

// The server is never stopped, yet a listing of all threads reads its registers: those it saved as
// it went to wait for a message, with a stack pointer into its own stack.
TEST(MachExceptions, TheWaitingServersRegistersCanBeRead) {
    EXPECT_EXIT(
        {
            if (!InstallExceptionHandler(ReturnAtOnce)) _exit(4);
            const ThreadPort server = ExceptionServerThread();
            ThreadState state{};
            // Until it first waits; a server that never gives its state fails after a minute.
            const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
            while (!GetThreadState(server, &state)) {
                if (std::chrono::steady_clock::now() > end) _exit(7);
                sched_yield();
            }
            if (SuspendThread(server)) _exit(5);
            _exit(state.rip != 0 && CanRead(state.rsp, 8) && state.rsp != 0 ? 3 : 6);
        },
        testing::ExitedWithCode(3), "");
}

TEST(MachExceptions, AHandlerThatReturnsEndsTheProcessWithStatusOne) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (!InstallExceptionHandler(ReturnAtOnce)) _exit(4);
        LoadThrough(nullptr);
        _exit(5);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

// The handler failing on the first server (here: a fault of its own) is served by the second.
bool FaultOnTheFirstServer(const ExceptionMessage& message) {
    if (CurrentThread() == ExceptionServerThread()) LoadThrough(reinterpret_cast<const int*>(0x2c));
    _exit(CurrentThread() == FatalExceptionServerThread() && message.thread == ExceptionServerThread() &&
                  message.codes[1] == 0x2c
              ? 3
              : 6);
}

TEST(MachExceptions, AFaultOfTheFirstServerIsServedByTheFatalServer) {
    EXPECT_EXIT(
        {
            if (!InstallExceptionHandler(FaultOnTheFirstServer)) _exit(4);
            if (FatalExceptionServerThread() == 0 || FatalExceptionServerThread() == ExceptionServerThread())
                _exit(5);
            LoadThrough(reinterpret_cast<const int*>(0x1c));
            _exit(7);
        },
        testing::ExitedWithCode(3), "");
}

bool PassItOn(const ExceptionMessage&) {
    return false;
}
void EarlierHandler(int signal, siginfo_t* info, void*) {
    _exit(signal == SIGSEGV && info->si_addr == reinterpret_cast<void*>(0x1c) ? 3 : 6);
}

// What the handler does not take goes to the action that was on the signal before it: an earlier
// handler, called with the fault's own information, or the default action.
TEST(MachExceptions, AFaultTheHandlerPassesOnReachesTheEarlierAction) {
    EXPECT_EXIT(
        {
            struct sigaction earlier = {};
            earlier.sa_sigaction = EarlierHandler;
            earlier.sa_flags = SA_SIGINFO;
            sigaction(SIGSEGV, &earlier, nullptr);
            if (!InstallExceptionHandler(PassItOn)) _exit(4);
            LoadThrough(reinterpret_cast<const int*>(0x1c));
            _exit(5);
        },
        testing::ExitedWithCode(3), "");
#if !defined(__SANITIZE_ADDRESS__)  // there the sanitizer's own handler is the earlier action
    EXPECT_EXIT(
        {
            if (!InstallExceptionHandler(PassItOn)) _exit(4);
            LoadThrough(reinterpret_cast<const int*>(0x1c));
            _exit(5);
        },
        testing::KilledBySignal(SIGSEGV), "");
#endif
}

int gTrapPipe = -1;
bool ReportTrap(const ExceptionMessage& message) {
    const uint64_t words[3] = {uint64_t(message.signal), uint64_t(message.exception), message.sent ? 1u : 0u};
    ssize_t ignored = write(gTrapPipe, words, sizeof words);
    (void)ignored;
    _exit(3);
}

// An int3 and a raised SIGSYS reach the handler as exceptions of their own; the second says it
// was sent, by this process.
TEST(MachExceptions, TrapAndBadSystemCallAreTakenAsExceptions) {
    const struct {
        int signal;
        void (*raise)();
        uint64_t sent;
    } cases[] = {{SIGTRAP, [] { asm volatile("int3"); }, 0}, {SIGSYS, [] { raise(SIGSYS); }, 1}};
    for (const auto& c : cases) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(fds[0]);
            gTrapPipe = fds[1];
            if (!InstallExceptionHandler(ReportTrap) || !TakeAsException(c.signal)) _exit(4);
            c.raise();
            _exit(5);
        }
        close(fds[1]);
        uint64_t words[3] = {};
        EXPECT_EQ(read(fds[0], words, sizeof words), ssize_t(sizeof words)) << c.signal;
        close(fds[0]);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << c.signal << ": " << status;
        EXPECT_EQ(words[0], uint64_t(c.signal));
        EXPECT_EQ(words[1], 0u);
        EXPECT_EQ(words[2], c.sent) << c.signal;
    }
}

// A fault signal sent by a process carries its sender where a fault carries its address.
TEST(MachExceptions, ASentFaultSignalNamesItsSenderAndNoAddress) {
    for (int code : {SI_USER, SI_QUEUE, SI_TKILL}) {
        siginfo_t info{};
        info.si_code = code;
        info.si_pid = 4242;
        info.si_uid = 1000;
        ExceptionMessage message{};
        TranslateFault(SIGSEGV, &info, &message);
        EXPECT_TRUE(message.sent) << code;
        EXPECT_EQ(message.senderPid, 4242) << code;
        EXPECT_EQ(message.senderUser, 1000u) << code;
        EXPECT_EQ(message.codes[1], 0u) << code;
    }
    siginfo_t fault{};
    fault.si_code = SEGV_MAPERR;
    fault.si_addr = reinterpret_cast<void*>(0x1c);
    ExceptionMessage message{};
    TranslateFault(SIGSEGV, &fault, &message);
    EXPECT_FALSE(message.sent);
    EXPECT_EQ(message.codes[1], 0x1cu);
}

std::atomic<int> gForwarded{0};
void CountSignal(const SignalMessage& message) {
    if (message.signal == SIGINT && message.context) gForwarded.fetch_add(1);
}

void LogOnly(const SignalMessage&) {}

TEST(MachSignals, AsynchronousSignalsReachTheForwarderAndTheThreadGoesOn) {
    struct sigaction previous;
    ASSERT_TRUE(ForwardSignal(SIGINT, CountSignal, &previous));
    raise(SIGINT);
    for (int i = 0; i < 5000 && gForwarded.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(gForwarded.load(), 1);
    ASSERT_TRUE(StopForwardingSignal(SIGINT, &previous));
    struct sigaction now;
    sigaction(SIGINT, nullptr, &now);
    EXPECT_EQ(now.sa_handler, previous.sa_handler);
}

// A forwarder that only logs must not leave the faulting instruction to run again for ever.
TEST(MachSignals, AForwardedFaultEndsTheProcessAfterTheForwarder) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(60);
        if (!ForwardSignal(SIGSEGV, LogOnly, nullptr)) _exit(4);
        LoadThrough(nullptr);
        _exit(5);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

}  // namespace
}  // namespace Vexmoor::Platform::Mach
