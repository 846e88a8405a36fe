// Crashing children with the crash handler installed write their crash report into a report folder
// of the test and end with status 1; with the handler switched off in the user defaults they die by
// their signal and write nothing.
#include "Core/Runtime/Error/CoreCrash.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Core/Basics/Error/ErrorCodes.h"
#include "Core/Basics/Memory/Heap.h"
#include "Core/Basics/Memory/Mem.h"
#include "Core/Os/OsCrash.h"
#include "Core/Runtime/Error/ErrorOptions.h"
#include "Core/Runtime/Error/ErrorProcess.h"
#include "Core/Runtime/Log/CLog.h"

namespace {

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.') names.push_back(entry->d_name);
        closedir(dir);
    }
    return names;
}

std::string Tag(const char* tag, const std::string& value) {
    std::string line = tag;
    while (line.size() < 24) line += ' ';
    return line + value + "\r\n";
}

volatile int g_zero = 0;
volatile uintptr_t g_lowAddress = 0x1C;

__attribute__((noinline)) void WriteToLowAddress() {
    *reinterpret_cast<volatile int*>(g_lowAddress) = 1;
}
__attribute__((noinline)) void WriteToReadOnlyPage() {
    auto* page =
        static_cast<volatile int*>(mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    *page = 1;
}
[[maybe_unused]] __attribute__((noinline)) void DivideByZero() {
    volatile int result = 7 / g_zero;
    (void)result;
}
__attribute__((noinline)) void BreakpointTrap() {
    asm volatile("int3");
}
// A system call the process has been forbidden to make (accounting: nothing here makes it).
__attribute__((noinline)) void ForbiddenSystemCall() {
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_acct, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog program = {sizeof filter / sizeof filter[0], filter};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
        _exit(9);
    syscall(SYS_acct, nullptr);
}
__attribute__((noinline)) void RaiseSegv() {
    raise(SIGSEGV);
    g_zero = g_zero + 1;  // no tail call: the frame stays
}
__attribute__((noinline)) void ThrowUncaught() {
    throw std::runtime_error("the save file is gone");
}
__attribute__((noinline)) void TerminateWithout() {
    std::terminate();
}

class Crashes : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "crash-XXXXXX").string();
        folder_ = std::string(mkdtemp(pattern.data())) + "/";
        ReportSetFolderOverride(folder_.c_str());
    }
    void TearDown() override {
        ReportSetFolderOverride(nullptr);
        ASSERT_EQ(system(("rm -rf '" + folder_ + "'").c_str()), 0);
    }
    // The text of the one crash report.
    std::string Report() {
        const auto entries = Entries(folder_);
        if (entries.size() != 1) return "entries: " + std::to_string(entries.size());
        if (entries[0].size() < 6 || entries[0].compare(entries[0].size() - 6, 6, " Crash") != 0)
            return "name: " + entries[0];
        return Read(folder_ + entries[0] + "/" + entries[0] + ".txt");
    }
    std::string folder_;
};

void Start() {
    ErrorTableInit();
    CoreInstallCrashCallback();
}

TEST_F(Crashes, FaultsAreNamedAsTheReportNamesThem) {
    struct Case {
        const char* what;
        void (*crash)();
        const char* type;
        std::string summary;  // its start
        const char* function;
    } const cases[] = {
        {"bad access", &WriteToLowAddress, "EXC_BAD_ACCESS",
         "EXC_BAD_ACCESS (KERN_INVALID_ADDRESS at 0x0000001C)", "WriteToLowAddress"},
        {"read-only page", &WriteToReadOnlyPage, "EXC_BAD_ACCESS",
         "EXC_BAD_ACCESS (KERN_PROTECTION_FAILURE at 0x", "WriteToReadOnlyPage"},
#if !defined(__SANITIZE_ADDRESS__)  // the sanitizer keeps the arithmetic fault to itself
        {"division", &DivideByZero, "EXC_ARITHMETIC", "EXC_ARITHMETIC (EXC_I386_DIV)", "DivideByZero"},
#endif
    };
    for (const Case& c : cases) {
        ASSERT_EQ(system(("rm -rf '" + folder_ + "'*").c_str()), 0);
        EXPECT_EXIT(
            {
                Start();
                c.crash();
                _exit(0);
            },
            testing::ExitedWithCode(1), "")
            << c.what;
        const std::string text = Report();
        if (getenv("SHOW_CRASH_REPORT")) std::fputs(text.c_str(), stderr);
        EXPECT_NE(text.find(Tag("<Casebook.IssueType>", "Exception")), std::string::npos) << c.what << text;
        EXPECT_NE(text.find(Tag("<ErrorType>", c.type)), std::string::npos) << c.what;
        EXPECT_NE(text.find(Tag("<Casebook.Summary>", c.summary).substr(0, 24 + c.summary.size())),
                  std::string::npos)
            << c.what;
        EXPECT_NE(text.find(c.function), std::string::npos) << c.what << ": the stack names the function";
        for (const char* part : {"  Manual Stack Trace (ID:", "<Casebook.DebugModules:>",
                                 "   rip:", "EIP:", "Stack: 4096 bytes starting at ", "* = addr"})
            EXPECT_NE(text.find(part), std::string::npos) << c.what << ": " << part;
    }
}

std::string OwnUserName() {
    const passwd* entry = getpwuid(getuid());
    return entry ? entry->pw_name : std::to_string(getuid());
}

// A trap, a forbidden system call and a signal the game sends itself are named as signals; the
// sent one by its sender and user, with no fault address; each reports the thread it stopped.
TEST_F(Crashes, SignalsAreNamedAsTheReportNamesThem) {
    struct Case {
        const char* what;
        void (*crash)();
        const char* type;
        std::string summary;  // a pattern
        const char* function;
    } const cases[] = {
        {"trap", &BreakpointTrap, "SIGTRAP", R"(SIGTRAP \(Trace/breakpoint trap\))", "BreakpointTrap"},
        {"system call", &ForbiddenSystemCall, "SIGSYS", R"(SIGSYS \(Bad system call\))",
         "ForbiddenSystemCall"},
        {"sent", &RaiseSegv, "SIGSEGV",
         R"(SIGSEGV \(Segmentation fault from [^\[]+\[\d+\] \(user )" + OwnUserName() + R"(\)\))",
         "RaiseSegv"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(system(("rm -rf '" + folder_ + "'*").c_str()), 0);
        EXPECT_EXIT(
            {
                Start();
                c.crash();
                _exit(0);
            },
            testing::ExitedWithCode(1), "")
            << c.what;
        const std::string text = Report();
        EXPECT_NE(text.find(Tag("<ErrorType>", c.type)), std::string::npos) << c.what << text.substr(0, 600);
        EXPECT_TRUE(std::regex_search(text, std::regex("<Casebook.Summary> +" + c.summary + "\r\n")))
            << c.what << text.substr(0, 600);
        EXPECT_EQ(text.find(" at 0x"), std::string::npos) << c.what << ": no fault address";
        EXPECT_NE(text.find(c.function), std::string::npos) << c.what << ": the stack names the function";
    }
}

// A handler that was on the signal before the crash handler gets what the callback passes on.
void EarlierHandler(int, siginfo_t* info, void*) {
    _exit(info->si_addr == reinterpret_cast<void*>(0x1C) ? 3 : 4);
}
TEST_F(Crashes, AFaultTheCallbackPassesOnReachesTheEarlierHandler) {
    EXPECT_EXIT(
        {
            struct sigaction earlier = {};
            earlier.sa_sigaction = &EarlierHandler;
            earlier.sa_flags = SA_SIGINFO;
            sigaction(SIGSEGV, &earlier, nullptr);
            ErrorTableInit();
            OsInstallCrashHandler([](const OsCrashInfo*) -> int32_t { return 1; });
            WriteToLowAddress();
            _exit(5);
        },
        testing::ExitedWithCode(3), "");
}

// A SIGABRT sent to the process may be taken by any thread that does not block it; the thread that
// serves the abort notes must never be one, or its handler would wait on itself.
TEST_F(Crashes, TheThreadThatServesAbortsNeverTakesOne) {
    EXPECT_EXIT(
        {
            ErrorTableInit();
            OsInstallCrashHandler([](const OsCrashInfo* info) -> int32_t {
                _exit(std::strcmp(info->name, "SIGABRT") == 0 ? 3 : 6);
            });
            // The serving thread names itself once it runs.
            std::string mask;
            for (int tries = 0; mask.empty() && tries < 100000; ++tries) {
                if (DIR* tasks = opendir("/proc/self/task")) {
                    while (dirent* entry = readdir(tasks)) {
                        const std::string task = std::string("/proc/self/task/") + entry->d_name;
                        std::string name;
                        std::getline(std::ifstream(task + "/comm"), name);
                        if (name != "Async Signal Ha") continue;
                        std::ifstream status(task + "/status");
                        for (std::string line; std::getline(status, line);)
                            if (line.rfind("SigBlk:", 0) == 0) mask = line.substr(7);
                    }
                    closedir(tasks);
                }
                if (mask.empty()) std::this_thread::yield();
            }
            if (mask.empty()) _exit(5);
            if ((std::stoull(mask, nullptr, 16) & (1ull << (SIGABRT - 1))) == 0) _exit(4);
            kill(getpid(), SIGABRT);
            for (;;) pause();
        },
        testing::ExitedWithCode(3), "");
}

// The memory held from the start is let go before the callback writes anything.
TEST_F(Crashes, TheReserveIsLetGoBeforeTheCallbackRuns) {
    EXPECT_EXIT(
        {
            ErrorTableInit();
            OsInstallCrashHandler([](const OsCrashInfo*) -> int32_t { _exit(OsCrashReserveHeld() ? 4 : 3); });
            if (!OsCrashReserveHeld()) _exit(5);
            WriteToLowAddress();
        },
        testing::ExitedWithCode(3), "");
}

TEST_F(Crashes, TerminationIsReportedWithTheExceptionsTypeAndText) {
    struct Case {
        void (*crash)();
        const char* type;
        const char* text;
    } const cases[] = {
        {&ThrowUncaught, "std::runtime_error", "the save file is gone"},
        {&TerminateWithout, "UNKNOWN", "UNKNOWN"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(system(("rm -rf '" + folder_ + "'*").c_str()), 0);
        EXPECT_EXIT(
            {
                Start();
                std::thread(c.crash).join();  // past the test framework's own catch
            },
            testing::ExitedWithCode(1), "");
        const std::string text = Report();
        EXPECT_NE(text.find(Tag("<ErrorType>", c.type)), std::string::npos) << c.type << text;
        EXPECT_NE(text.find(std::string("(") + c.text + ")"), std::string::npos) << c.type;
    }
}

TEST_F(Crashes, ACrashOnAWorkerReportsThatWorker) {
    EXPECT_EXIT(
        {
            Start();
            std::thread worker([] {
                pthread_setname_np(pthread_self(), "save worker");
                WriteToLowAddress();
            });
            worker.join();
        },
        testing::ExitedWithCode(1), "");
    const std::string text = Report();
    EXPECT_NE(text.find("\"save worker\""), std::string::npos) << text;
}

// A thread stopped while it holds a log's locks (here: inside its prefix, while it opens the
// shared report file) does not keep the report from being written.
TEST_F(Crashes, AThreadParkedInsideALogWriteDoesNotStopTheReport) {
    EXPECT_EXIT(
        {
            Start();
            static std::atomic<bool> parked{false};
            static CLog log(
                "Parked", "parked.txt", LogFlags::kFile | LogFlags::kPrefixName,
                [](CString&) {
                    parked = true;
                    for (;;) pause();
                },
                nullptr, 0);
            std::thread([] { log.Write("never"); }).detach();
            while (!parked) std::this_thread::yield();
            WriteToLowAddress();
        },
        testing::ExitedWithCode(1), "");
    EXPECT_NE(Report().find("EXC_BAD_ACCESS"), std::string::npos);
}

// A thread stopped inside the heap's lock (here: in the bad-free action, which runs with the
// mspace locked) does not keep the report from being written either.
TEST_F(Crashes, AThreadParkedInsideTheHeapsLockDoesNotStopTheReport) {
    EXPECT_EXIT(
        {
            alarm(120);  // a report that waits for the heap ends here, not at the test's time-out
            Start();
            static std::atomic<bool> parked{false};
            HeapSetActions(
                [](const HeapBadFree&) {
                    parked = true;
                    for (;;) pause();
                },
                nullptr);
            std::thread([] {
                Mspace* heap = MemHeapInterface()->MspaceAt(0);
                void* first = MspaceAlloc(heap, 64);
                void* second = MspaceAlloc(heap, 64);  // keeps the first from joining the top
                MspaceFree(heap, first);
                MspaceFree(heap, first);  // a free of a free chunk: the action, with the lock held
                MspaceFree(heap, second);
            }).detach();
            while (!parked) std::this_thread::yield();
            WriteToLowAddress();
        },
        testing::ExitedWithCode(1), "");
    const std::string text = Report();
    EXPECT_NE(text.find(Tag("<ErrorType>", "EXC_BAD_ACCESS")), std::string::npos) << text;
    EXPECT_NE(text.find("  Threads"), std::string::npos);
}

// While a crash is handled every other thread stands still, the serving threads excepted; a
// terminate answered with "go on" lets them go and the crash again, so the abort that follows is
// handled as a crash of its own.
std::atomic<uint32_t> g_worker{0};
std::atomic<int> g_calls{0};
// The exception server is the thread that handles the crash, or it waits in its read for the
// next message; a thread stopped for the crash waits on a futex instead.
bool ServerRuns() {
    const uint32_t server = Vexmoor::Platform::Mach::ExceptionServerThread();
    if (server == Vexmoor::Platform::Mach::CurrentThread()) return true;
    std::ifstream in("/proc/self/task/" + std::to_string(server) + "/syscall");
    long number = -1;
    in >> number;
    return number == SYS_read;
}
bool WorkerStoppedAndServerRuns() {
    Vexmoor::Platform::Mach::ThreadState state;
    return Vexmoor::Platform::Mach::GetThreadState(g_worker, &state) && ServerRuns();
}
TEST_F(Crashes, OtherThreadsStandStillWhileACrashIsHandled) {
    struct Case {
        const char* what;
        void (*crash)();
    } const cases[] = {
        {"fault", &WriteToLowAddress},
        {"terminate", &TerminateWithout},
        {"abort", [] { std::abort(); }},
    };
    for (const Case& c : cases) {
        EXPECT_EXIT(
            {
                ErrorTableInit();
                std::thread([] {
                    g_worker = Vexmoor::Platform::Mach::CurrentThread();
                    for (;;) pause();
                }).detach();
                while (g_worker == 0) std::this_thread::yield();
                OsInstallCrashHandler(
                    [](const OsCrashInfo*) -> int32_t { _exit(WorkerStoppedAndServerRuns() ? 3 : 4); });
                c.crash();
            },
            testing::ExitedWithCode(3), "")
            << c.what;
    }
    EXPECT_EXIT(
        {
            ErrorTableInit();
            std::thread([] {
                g_worker = Vexmoor::Platform::Mach::CurrentThread();
                for (;;) pause();
            }).detach();
            while (g_worker == 0) std::this_thread::yield();
            OsInstallCrashHandler([](const OsCrashInfo* info) -> int32_t {
                if (g_calls++ == 0) return 1;  // the terminate: go on
                _exit(std::strcmp(info->name, "SIGABRT") == 0 && WorkerStoppedAndServerRuns() ? 5 : 6);
            });
            std::thread(&TerminateWithout).join();
        },
        testing::ExitedWithCode(5), "");
}

TEST_F(Crashes, AnAbortOnAWorkerReportsThatWorker) {
    EXPECT_EXIT(
        {
            Start();
            std::thread worker([] {
                pthread_setname_np(pthread_self(), "abort worker");
                std::abort();
            });
            worker.join();
        },
        testing::ExitedWithCode(1), "");
    const std::string text = Report();
    EXPECT_NE(text.find(Tag("<ErrorType>", "SIGABRT")), std::string::npos) << text;
    EXPECT_NE(text.find("\"abort worker\""), std::string::npos);
}

// A child whose main thread is ready when it writes a byte to the pipe.
pid_t StartChild(int ready[2], void (*main)()) {
    EXPECT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    if (child == 0) {
        Start();
        const char byte = 1;
        (void)!write(ready[1], &byte, 1);
        main();
        _exit(0);
    }
    char byte;
    EXPECT_EQ(read(ready[0], &byte, 1), 1);
    return child;
}

TEST_F(Crashes, ASigtermWhileTheMainThreadIsBlockedIsReportedAsAHang) {
    int ready[2];
    const pid_t child = StartChild(ready, [] {
        for (;;) pause();
    });
    // The main thread must be blocked when the signal comes: wait until it sits in pause().
    for (;;) {
        std::ifstream call("/proc/" + std::to_string(child) + "/syscall");
        long number = -1;
        call >> number;
        if (number == 34) break;  // pause on x86-64
        usleep(1000);
    }
    ASSERT_EQ(kill(child, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string text = Report();
    EXPECT_NE(text.find(Tag("<ErrorType>", "SIGTERM [HANG]")), std::string::npos) << text;
    const std::regex summary("<Casebook.Summary> +SIGTERM \\[HANG\\] \\(Terminated from [^\\[]+\\[" +
                             std::to_string(getpid()) + "\\] \\(user " + OwnUserName() + "\\)\\)\r\n");
    EXPECT_TRUE(std::regex_search(text, summary)) << text;
}

std::string g_crashNow;

TEST_F(Crashes, ASigtermWhileTheMainThreadRunsIsConsumedAndALaterCrashStillReported) {
    g_crashNow = folder_ + "crash-now";
    int ready[2];
    const pid_t child = StartChild(ready, [] {
        // Running means running: a thread asleep in a call (in the kernel, its place unchanged)
        // looks hung to the handler, so the file is looked for only now and then.
        struct stat status;
        for (unsigned long spins = 0;; ++spins)
            if (spins % 65536 == 0 && stat(g_crashNow.c_str(), &status) == 0) break;
        WriteToLowAddress();
    });
    // The thread that serves the signals, by the start of its name as the kernel keeps it.
    const std::string tasks = "/proc/" + std::to_string(child) + "/task/";
    std::string server;
    while (server.empty()) {
        for (const std::string& task : Entries(tasks))
            if (Read(tasks + task + "/comm").rfind("Async Signal Ha", 0) == 0) server = tasks + task;
        if (server.empty()) usleep(1000);
    }
    ASSERT_EQ(kill(child, SIGTERM), 0);
    // Wait until the child has taken the signal, and then until its handling has ended (the
    // thread waits in poll() again): a crash while the SIGTERM is still handled is consumed
    // with it.
    for (;;) {
        std::ifstream status("/proc/" + std::to_string(child) + "/status");
        std::string line;
        bool pending = false;
        while (std::getline(status, line))
            if (line.rfind("ShdPnd:", 0) == 0)
                pending = line.find_first_not_of("0\t ", 7) != std::string::npos;
        if (!pending) break;
        usleep(1000);
    }
    for (;;) {
        long call = -1;
        std::ifstream(server + "/syscall") >> call;
        if (call == 7 || call == 271) break;  // poll or ppoll on x86-64
        usleep(1000);
    }
    std::ofstream(g_crashNow) << "now";
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const auto entries = Entries(folder_);
    std::string report;
    for (const std::string& entry : entries)
        if (entry.size() > 6 && entry.compare(entry.size() - 6, 6, " Crash") == 0)
            report = Read(folder_ + entry + "/" + entry + ".txt");
    EXPECT_NE(report.find(Tag("<ErrorType>", "EXC_BAD_ACCESS")), std::string::npos) << entries.size();
    EXPECT_EQ(report.find("<Casebook.Summary>       SIGTERM"), std::string::npos);
}

TEST_F(Crashes, ASecondSigtermWhileTheMainThreadRunsEndsTheProcessByTheSignal) {
    int ready[2];
    const pid_t child = StartChild(ready, [] {
        // Runs, in and out of the system: its stack does not stay the same.
        struct stat status;
        for (;;) stat("/", &status);
    });
    const auto taken = [child] {
        for (;;) {
            std::ifstream status("/proc/" + std::to_string(child) + "/status");
            std::string line;
            bool pending = false;
            while (std::getline(status, line))
                if (line.rfind("ShdPnd:", 0) == 0)
                    pending = line.find_first_not_of("0\t ", 7) != std::string::npos;
            if (!pending) return;
            usleep(1000);
        }
    };
    // The serving thread, back in its poll once it has handled what it read.
    const auto handled = [child] {
        for (;;) {
            for (const auto& task :
                 std::filesystem::directory_iterator("/proc/" + std::to_string(child) + "/task")) {
                std::ifstream comm(task.path() / "comm");
                std::string name;
                std::getline(comm, name);
                if (name != "Async Signal Ha") continue;  // the kernel keeps 15 characters
                std::ifstream call(task.path() / "syscall");
                long number = -1;
                call >> number;
                if (number == 7) return;  // poll on x86-64
            }
            usleep(1000);
        }
    };
    ASSERT_EQ(kill(child, SIGTERM), 0);
    taken();
    handled();
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, WNOHANG), 0) << "the first SIGTERM is consumed";
    ASSERT_EQ(kill(child, SIGTERM), 0);
    // The bound only ends a test whose child took the second one as well.
    pid_t ended = 0;
    for (int i = 0; i < 60000 && ended == 0; ++i) {
        ended = waitpid(child, &status, WNOHANG);
        if (ended == 0) usleep(1000);
    }
    if (ended == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        FAIL() << "a second SIGTERM did not end the process";
    }
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_EQ(Report().find("SIGTERM"), std::string::npos) << "no report";
}

TEST_F(Crashes, ACrashInsideTheCallbackEndsWithStatusOne) {
    EXPECT_EXIT(
        {
            Start();
            // A second fault while the first is handled (here: from a report writer) finds the
            // crash taken and does not recurse.
            ErrorSetWindowModeHooks([] { return 2; }, [] { WriteToLowAddress(); });
            WriteToLowAddress();
        },
        testing::ExitedWithCode(1), "");
}

#if !defined(__SANITIZE_ADDRESS__)  // the sanitizer's own fault handler would take the crash
TEST_F(Crashes, SwitchedOffInTheUserDefaultsACrashTakesTheDefaultAction) {
    EXPECT_EXIT(
        {
            const std::string config = folder_ + "config";
            setenv("XDG_CONFIG_HOME", config.c_str(), 1);
            const std::string defaults = config + "/CoreRuntime_tests.plist";
            (void)!system(("mkdir -p '" + config + "'").c_str());
            std::ofstream(defaults) << "<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict>"
                                       "<key>DisableExceptionHandler</key><true/></dict></plist>\n";
            Start();
            WriteToLowAddress();
            _exit(0);
        },
        testing::KilledBySignal(SIGSEGV), "");
    EXPECT_TRUE(Entries(folder_).size() <= 1u);  // the config folder only
    for (const std::string& entry : Entries(folder_)) EXPECT_EQ(entry, "config");
}
#endif

}  // namespace
