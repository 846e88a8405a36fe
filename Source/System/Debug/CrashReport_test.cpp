/*
 * Makes forked child processes crash, report errors, assert or receive signals, then lets the
 * parent judge them by wait status, by the files they leave and by words sent through a pipe. Most
 * crash tests build a Fixture of temporary paths, call EnterChild first in the child, set up a
 * ReporterConfig, install the handler and then provoke the failure. The crash, handler and assert
 * state is process-wide, so forking gives a test a fresh copy and lets the code under test end the
 * process. The formatting tests need no child: they fill records by hand and compare the text, or
 * the lines a LinesWriter collected.
 */
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/Mach/Mach.h"
#include "System/Debug/DebugTestSupport.h"
#include "System/Debug/StackCrawl.h"
#include "System/File/File.h"

namespace System_StackCrawl {
namespace {

using Vexmoor::DebugTest::ReadFile;
using Vexmoor::DebugTest::TempFolder;
using Vexmoor::DebugTest::WriteScript;

// Loads through the pointer in machine code, so that no sanitizer check runs before the fault.
__attribute__((noinline)) int LoadThrough(const int* pointer) {
    int value;
    // The volatile asm keeps the compiler from dropping a load whose result the callers ignore,
    // and noinline gives it a frame of its own, which the stack trace check looks up by the name
    // LoadThrough.
    asm volatile("movl (%1), %0" : "=r"(value) : "r"(pointer) : "memory");
    return value;
}

// Runs the body in a forked child (which must end the process itself); its wait status.
int RunChild(const std::function<void()>& body, const char* stderrPath = nullptr) {
    // The child works on a copy of the parent's memory, so whatever the body changes in variables
    // is lost; results must come back through the exit status, a file or a pipe.
    const pid_t child = fork();
    if (child == 0) {
        // Bounds a hung child: after 120 seconds SIGALRM (14) kills it, which ExitCode turns into
        // -1014, so a deadlock in the handler shows up as a failed comparison instead of a stuck
        // test run.
        alarm(120);
        if (stderrPath) {
            // Descriptor 2 is replaced before the body runs, so the file receives what the body
            // writes to stderr from its first byte.
            const int fd = open(stderrPath, O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, 2);
            close(fd);
        }
        body();
        // Reached when the body returns although it should have ended the process; 99 is expected
        // by no test. _exit skips destructors and exit handlers, so the child does not tear down
        // objects or test state it shares by copy with the parent.
        _exit(99);
    }
    int status = -1;
    // A signal delivered to the parent can interrupt the wait, so it is retried on EINTR; any
    // other failure leaves status at -1, which does not count as a normal exit.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// Folds both kinds of ending into one number that cannot collide: a normal exit gives 0 to 255,
// death by a signal gives a value below -1000. An abort, signal 6, becomes -1006.
int ExitCode(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1000 - WTERMSIG(status);
}

// Skips names that start with a dot, which covers "." and "..". A folder that is missing or cannot
// be opened gives an empty list, so callers can't tell it from an empty folder. The order is
// whatever readdir delivers.
std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.') names.push_back(entry->d_name);
        closedir(dir);
    }
    return names;
}

// Polls every 10 milliseconds, 100 times per second asked for. The reporter is a process of its
// own and may still be running after the crashed child was reaped, hence the wait.
bool WaitForFile(const std::string& path, int seconds) {
    for (int i = 0; i < seconds * 100; ++i) {
        struct stat st;
        // An empty file does not count: the shell creates the output file of a redirection before
        // printf writes into it, and reading at that moment would yield nothing.
        if (stat(path.c_str(), &st) == 0 && st.st_size > 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// A reporter bundle whose executable writes its argument count and first argument to `record`.
std::string MakeReporter(const std::string& bundle, const std::string& record, mode_t mode = 0700) {
    // Creates just these three levels, so the folder that is to hold the bundle must exist
    // already.
    mkdir(bundle.c_str(), 0700);
    mkdir((bundle + "/Contents").c_str(), 0700);
    mkdir((bundle + "/Contents/MacOS").c_str(), 0700);
    std::ofstream(bundle + "/Contents/Info.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>CFBundleExecutable</key><string>Faultmark</string></dict></plist>\n";
    const std::string executable = WriteScript(bundle + "/Contents/MacOS", "Faultmark",
                                               "printf '%s|%s' \"$#\" \"$1\" > '" + record + "'\n");
    // chmod sets exactly the mode asked for, unaffected by the umask; the ownership and permission
    // cases depend on that.
    chmod(executable.c_str(), mode);
    return executable;
}

// Paths for one crash test, all below a temporary folder. Only the app folder is created here: the
// bundle is merely a path, and the Errors folder is left out so that a test can check how it gets
// created or put something in its way.
struct Fixture {
    TempFolder folder;
    std::string app;     // folder holding the application bundle
    std::string bundle;  // the application bundle
    std::string errors;
    std::string record;  // what the reporter stand-in writes
    Fixture() {
        app = folder.path() + "/app";
        mkdir(app.c_str(), 0755);
        bundle = app + "/Vexmoor Setup.app";
        errors = app + "/Errors";
        record = folder.path() + "/reporter-args";
    }
    // In the child: hermetic preferences and the application's place.
    void EnterChild() const {
        // Must run before the configuration and handler calls, because the preferences lookup and
        // the report's destination depend on these two settings. Making them in the child leaves
        // the test process untouched.
        Vexmoor::File::SetFolderRoot((folder.path() + "/root").c_str());
        SetApplicationBundlePath(bundle.c_str());
    }
    // Gives an empty string for no report as well as for two or more, so a caller's check for a
    // non-empty result also proves that there was exactly one.
    std::string OnlyReport() const {
        const auto names = FilesIn(errors);
        if (names.size() != 1) return {};
        return errors + "/" + names[0];
    }
};

// A miss is recorded without stopping the test, so one run lists all the missing pieces of a
// report.
void ExpectContains(const std::string& text, const std::string& piece) {
    EXPECT_NE(text.find(piece), std::string::npos) << "missing: " << piece;
}

// Callback for dl_iterate_phdr, which stops at the first non-zero return. The slash in the pattern
// makes it match a path whose file name begins with libm.so; without a match the caller's string
// stays empty.
int FindMathLibrary(dl_phdr_info* info, size_t, void* data) {
    if (info->dlpi_name && strstr(info->dlpi_name, "/libm.so")) {
        *static_cast<std::string*>(data) = info->dlpi_name;
        return 1;
    }
    return 0;
}

TEST(StackCrawlCrash, AFaultWritesTheReportStartsTheReporterAndEndsWithStatusOne) {
    Fixture f;
    // Only the debug reporter is there: it is the one found.
    MakeReporter(f.folder.path() + "/Faultmark D.app", f.record);
    // The math library serves as a real shared object that can be copied to a path of the test's
    // choosing. If it is not found, the copy is empty, dlopen fails and the child exits with 90.
    std::string library;
    dl_iterate_phdr(FindMathLibrary, &library);
    const std::string graphics = f.folder.path() + "/libOpenGLStandIn.so";
    {
        // The inner block closes both streams before the fork, so the copy is complete on disk
        // when the child loads it.
        std::ifstream in(library, std::ios::binary);
        std::ofstream out(graphics, std::ios::binary);
        out << in.rdbuf();
    }

    const int status = RunChild([&] {
        f.EnterChild();
        if (!dlopen(graphics.c_str(), RTLD_NOW | RTLD_LOCAL)) _exit(90);
        ReporterConfig config;
        InitReporterConfig(&config, "Vexmoor Setup", MakeProgramId(15, 0), 1234);
        const char* names[] = {"Faultmark.app", "Faultmark D.app"};
        FindReporterApp(&config, names, 2, f.folder.path().c_str());
        InstallCrashHandler(&config);
        std::atomic<bool> stop{false};
        // A second thread that idles while the main one faults, so the report has more than the
        // crashed thread to list.
        std::thread other([&] {
            while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        LoadThrough(nullptr);
        // Runs only if the fault did not end the process; the thread is then joined and the child
        // finishes with 99 instead of the expected 1.
        stop = true;
        other.join();
    });
    EXPECT_EQ(ExitCode(status), 1);

    const std::string report = f.OnlyReport();
    ASSERT_FALSE(report.empty()) << "one report in " << f.errors;
    // The name is cut out by dropping the folder and one slash. It carries date and time with dots
    // in the time, as in "2001-02-03 04.05.06 Error.txt".
    EXPECT_TRUE(std::regex_match(report.substr(f.errors.size() + 1),
                                 std::regex(R"(\d{4}-\d\d-\d\d \d\d\.\d\d\.\d\d Error\.txt)")))
        << report;
    struct stat st;
    ASSERT_EQ(stat(report.c_str(), &st), 0);
    // The mask drops the file type bits. The report is readable by its owner alone and its folder
    // is closed to others, as a report holds stack and memory contents.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(f.errors.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    const std::string text = ReadFile(report);
    // Setting SHOW_REPORT in the environment prints the whole report, which helps when one of the
    // pieces below is missing.
    if (getenv("SHOW_REPORT")) fprintf(stderr, "%s", text.c_str());
    ExpectContains(text, "\r\nVexmoor Setup:  (build 1234)\r\n");
    ExpectContains(text,
                   "This application has encountered a critical error:\r\n\r\nERROR #1 (0x13370001) Fatal "
                   "Exception\r\nProgram:\t" +
                       f.bundle +
                       "\r\nException:\tEXC_BAD_ACCESS (00000001)\r\n\r\n"
                       "EXC_BAD_ACCESS KERN_INVALID_ADDRESS 00000001 00000000\r\n\r\nCrashed Thread:\t0x");
    // The project number is the result of MakeProgramId(15, 0): 19000011 plus 15 times 10000 is
    // 19150011.
    ExpectContains(text, "Project: 19150011\r\nBuild: 1234\r\nProject Name: Vexmoor Setup\r\n");
    ExpectContains(text, "    x86 Registers\r\n");
    EXPECT_TRUE(std::regex_search(text, std::regex("      rip = [0-9a-f]{16}")));
    ExpectContains(text, "    Stack Trace (Manual)\r\n");
    // The back reference demands the same number on both sides of the slash, so a report that
    // lists just some of the threads, such as 1/2, fails.
    EXPECT_TRUE(std::regex_search(text, std::regex("Showing (\\d+)/\\1 threads...")));
    ExpectContains(text, "Thread 1/");
    // The crashed thread from the faulting function on, its caller next (the test's own body).
    {
        std::istringstream lines(text.substr(text.find("    Stack Trace (Manual)")));
        std::string line;
        bool faultFirst = false, callerNext = false;
        while (std::getline(lines, line)) {
            // The line right after a "Thread " heading is that thread's innermost frame. Handler
            // frames above LoadThrough would push it down and fail the check, so the walk has to
            // start at the faulting instruction.
            if (line.rfind("Thread ", 0) == 0) {
                std::string first;
                std::getline(lines, first);
                if (first.find("LoadThrough") != std::string::npos) {
                    faultFirst = true;
                    std::string second;
                    std::getline(lines, second);
                    callerNext = second.find("TestBody") != std::string::npos;
                }
            }
        }
        EXPECT_TRUE(faultFirst) << "a thread listed from LoadThrough";
        EXPECT_TRUE(callerNext) << "LoadThrough's caller follows it";
    }
    ExpectContains(text, "    Loaded Modules\r\n");
    ExpectContains(text, "/libc.so.6\" \"\" 0 {");
    ExpectContains(text, "DBG-MODULE<0x");
    ExpectContains(text, "\"" + graphics + "\" \"\" 0 {");
    ExpectContains(text, "Code: 16 bytes starting at (EIP = ");
    ExpectContains(text, "Stack: 1024 bytes starting at (ESP = ");
    // With CR LF endings an empty line reads "\r\n\r\n", so two adjacent line feeds can only come
    // from a line that was written without its carriage return.
    EXPECT_EQ(text.find("\n\n"), std::string::npos) << "every line ends with CR LF";

    ASSERT_TRUE(WaitForFile(f.record, 60)) << "the reporter was not started";
    // The script records its argument count before the path. The report's name contains spaces, so
    // a count of 1 shows that the path arrived as one argument and was not split.
    EXPECT_EQ(ReadFile(f.record), "1|" + report);
}

TEST(StackCrawlCrash, TwoFaultsAtOnceGiveOneReport) {
    Fixture f;
    const int status = RunChild([&] {
        f.EnterChild();
        ReporterConfig config;
        InitReporterConfig(&config, "Vexmoor Setup", 19150011, 1);
        InstallCrashHandler(&config);
        std::atomic<int> ready{0};
        auto fault = [&] {
            ready.fetch_add(1);
            // Spins until both threads have counted themselves in, so that the two faults come as
            // close together as possible. A sleep or a lock here would let one of them win
            // clearly.
            while (ready.load() < 2) {
            }
            LoadThrough(reinterpret_cast<const int*>(0x20));
        };
        std::thread a(fault), b(fault);
        a.join();
        b.join();
    });
    EXPECT_EQ(ExitCode(status), 1);
    EXPECT_EQ(FilesIn(f.errors).size(), 1u);
}

TEST(StackCrawlCrash, TheUserDefaultDisablesTheHandler) {
    Fixture f;
    const int status = RunChild([&] {
        f.EnterChild();
        namespace Foundation = Vexmoor::Platform::Foundation;
        Foundation::PlistValue defaults = Foundation::PlistValue::Dictionary();
        defaults.Set("DisableExceptionHandler", Foundation::PlistValue::Boolean(true));
        // The defaults domain is the file name of the running test binary, so the property list is
        // written under that name in the preferences folder that EnterChild redirected.
        const std::string domain = Vexmoor::File::GetFileName(Foundation::GetMainExecutablePath().c_str());
        if (!Foundation::WritePropertyListFile(
                Vexmoor::File::GetPreferencesFolder() + "/" + domain + ".plist", defaults))
            _exit(91);
        ReporterConfig config;
        InitReporterConfig(&config, "Vexmoor Setup", 19150011, 1);
        InstallCrashHandler(&config);
        // No fault is raised: a disabled handler is recognised by the missing exception server
        // thread. 7 and 8 keep the two outcomes apart from the 99 of a body that returns.
        _exit(Vexmoor::Platform::Mach::ExceptionServerThread() == 0 ? 7 : 8);
    });
    EXPECT_EQ(ExitCode(status), 7);
}

// One way of starting crash reporting and the heading it must produce. Without the release flag
// the heading has nothing between the colon and the build, which leaves two spaces there.
struct ReportedErrorCase {
    const char* name;
    bool release;
    const char* title;
    const char* titleLine;
};

TEST(StackCrawlCrash, AReportedErrorNamesItsCodeAndEndsWithItsStatus) {
    const ReportedErrorCase cases[] = {
        {"plain", false, "ERROR #5 (0x00010005) Unknown Error", "Vexmoor Setup:  (build 1234)"},
        {"release", true, "ERROR #5 (0x00010005) Unknown Error", "Vexmoor Setup: Release (build 1234)"},
    };
    for (const ReportedErrorCase& c : cases) {
        Fixture f;
        const int status = RunChild([&] {
            f.EnterChild();
            if (c.release)
                StartReleaseCrashReporting("Vexmoor Setup", 19150015, 1234);
            else
                StartCrashReporting("Vexmoor Setup", nullptr, 19150011, 1234);
            // The last argument becomes the exit status, here 3, and the call does not come back,
            // so 98 marks a return. The number after # agrees with the low half of the code:
            // 0x00010005 gives #5.
            ReportError(0x00010005, "the text", 7, "the description", 3);
            _exit(98);
        });
        EXPECT_EQ(ExitCode(status), 3) << c.name;
        const std::string report = f.OnlyReport();
        ASSERT_FALSE(report.empty()) << c.name;
        const std::string text = ReadFile(report);
        ExpectContains(text, std::string("\r\n") + c.titleLine + "\r\n");
        ExpectContains(text, std::string("\r\n") + c.title + "\r\nProgram:\t");
        ExpectContains(text, "Exception:\tthe text\r\n\r\nthe description\r\n");
        // The same number is expected in both cases, although the release start passes 19150015.
        ExpectContains(text, "Project: 19150011\r\n");
        EXPECT_EQ(text.find("x86 Registers"), std::string::npos) << "no registers without a thread state";
        EXPECT_EQ(text.find("Code: "), std::string::npos);
        ExpectContains(text, "Stack Trace (Manual)");
    }
}

TEST(StackCrawlCrash, WithoutAnErrorsFolderTheReportGoesBesideTheApplication) {
    Fixture f;
    // A regular file already holds the name Errors, so no folder can be created there and the
    // fallback has to be taken.
    std::ofstream(f.errors) << "a file where the folder would go";
    const int status = RunChild([&] {
        f.EnterChild();
        StartCrashReporting("Vexmoor Setup", nullptr, 19150011, 1);
        ReportError(0x13370003, "x", 0, "y", 4);
    });
    EXPECT_EQ(ExitCode(status), 4);
    int reports = 0;
    for (const std::string& name : FilesIn(f.app))
        if (name.size() > 10 && name.substr(name.size() - 10) == " Error.txt") ++reports;
    EXPECT_EQ(reports, 1);
}

// File mode and owner of the reporter's executable, and whether it may be started. In the last
// case the mode 0755 alone would be acceptable, so the foreign owner is what rules it out.
struct ReporterCase {
    const char* name;
    mode_t mode;
    uid_t owner;  // (uid_t)-1: keep
    bool started;
};

TEST(StackCrawlCrash, OnlyAReporterNoOneElseCouldHaveReplacedIsStarted) {
    const ReporterCase cases[] = {
        {"private", 0700, uid_t(-1), true},
        {"group writable", 0770, uid_t(-1), false},
        {"world writable", 0707, uid_t(-1), false},
        {"someone else's", 0755, 65534, false},
    };
    for (const ReporterCase& c : cases) {
        Fixture f;
        const std::string executable = MakeReporter(f.folder.path() + "/Faultmark.app", f.record, c.mode);
        if (c.owner != uid_t(-1)) {
            // Giving a file to another user needs the privilege to do so; without it this
            // assertion ends the whole test.
            ASSERT_EQ(chown(executable.c_str(), c.owner, c.owner), 0);
        }
        const int status = RunChild([&] {
            f.EnterChild();
            ReporterConfig config;
            InitReporterConfig(&config, "Vexmoor Setup", 19150011, 1);
            const char* names[] = {"Faultmark.app"};
            FindReporterApp(&config, names, 1, f.folder.path().c_str());
            // The lookup must find the executable in all four cases, otherwise 92 is returned. The
            // refusal is therefore tested where the reporter is started, not where it is searched
            // for.
            if (strcmp(config.reporterPath, executable.c_str()) != 0) _exit(92);
            InstallCrashHandler(&config);
            ReportError(0x10001, "x", 0, "y", 1);
        });
        EXPECT_EQ(ExitCode(status), 1) << c.name;
        // A start is awaited for up to 60 seconds and returns as soon as the record appears. That
        // nothing starts can't be awaited, so those cases watch for 2 seconds.
        EXPECT_EQ(WaitForFile(f.record, c.started ? 60 : 2), c.started) << c.name;
    }
}

// Which reporter bundles exist and the path that the lookup must give, relative to the fixture's
// folder; an empty path means that none is found.
struct LookupCase {
    const char* name;
    bool release;
    bool debug;
    bool game;  // a reporter inside the game's bundle beside the application
    const char* found;
};

TEST(StackCrawlCrash, TheReporterLookupPrefersTheReleaseBundleAndForgetsEarlierFinds) {
    const LookupCase cases[] = {
        {"both", true, true, false, "/Faultmark.app/Contents/MacOS/Faultmark"},
        {"debug only", false, true, false, "/Faultmark D.app/Contents/MacOS/Faultmark"},
        {"none, game reporter forgotten", false, false, true, ""},
    };
    for (const LookupCase& c : cases) {
        Fixture f;
        if (c.release) MakeReporter(f.folder.path() + "/Faultmark.app", f.record);
        if (c.debug) MakeReporter(f.folder.path() + "/Faultmark D.app", f.record);
        std::string game;
        if (c.game) {
            const std::string resources = f.app + "/Dravoth Realms.app/Contents/Resources";
            // MakeReporter does not create parents, so the nested folders are made first; the
            // quotes keep the space in the bundle name from splitting the path.
            ASSERT_EQ(system(("mkdir -p '" + resources + "'").c_str()), 0);
            game = MakeReporter(resources + "/Faultmark.app", f.record);
        }
        const int status = RunChild([&] {
            f.EnterChild();
            ReporterConfig config;
            InitReporterConfig(&config, "Vexmoor Setup", 19150011, 1);
            if (config.applicationFolder != f.app) _exit(2);
            // Initialising the configuration alone already finds the reporter in the game's
            // bundle. This has to hold first, or the later check for an empty path would prove
            // nothing about forgetting it.
            if (c.game && config.reporterPath != game) _exit(3);
            const char* names[] = {"Faultmark.app", "Faultmark D.app"};
            FindReporterApp(&config, names, 2, f.folder.path().c_str());
            // The folder is prepended only when a find is expected; otherwise the "none" case
            // would compare against the bare folder instead of an empty string.
            const std::string expected = c.found[0] ? f.folder.path() + c.found : "";
            if (config.reporterPath != expected) _exit(4);
            // A later find replaces only the path of the installed configuration.
            InstallCrashHandler(&config);
            ReporterConfig later;
            memset(&later, 0, sizeof later);
            strcpy(later.reporterPath, "/elsewhere/Faultmark");
            // A different program name is put in as a probe: if the update copied more than the
            // path, the installed name would change and the child would exit with 5.
            strcpy(later.programName, "other");
            UpdateReporterPath(&later);
            const ReporterConfig* installed = GetReporterConfig();
            _exit(strcmp(installed->reporterPath, "/elsewhere/Faultmark") == 0 &&
                          strcmp(installed->programName, "Vexmoor Setup") == 0
                      ? 0
                      : 5);
        });
        EXPECT_EQ(ExitCode(status), 0) << c.name;
    }
}

// ---- Records, handlers and texts, in children so process-wide state starts fresh ----

TEST(StackCrawlReport, ProgramIdsKeepTwoAndOneDigits) {
    EXPECT_EQ(MakeProgramId(15, 0), 19150011);
    // Two digits of the first number and one of the second survive: 115 becomes 15 and 23 becomes
    // 3, so 19000011 + 150000 + 300 is 19150311.
    EXPECT_EQ(MakeProgramId(115, 23), 19150311);
    EXPECT_EQ(MakeProgramId(0, 0), 19000011);
    // In C++ -1 % 100 is -1, so 10000 is subtracted from 19000011, which gives 18990011.
    EXPECT_EQ(MakeProgramId(-1, 0), 18990011) << "the remainder keeps the dividend's sign";
}

TEST(StackCrawlReport, TheSixteenthHandlerIsRefused) {
    const int status = RunChild([] {
        // The fresh process starts with an empty table, which takes 15 handlers. A refusal that
        // comes too early exits with 10 plus its index, so 13 would mean that the fourth was
        // refused.
        for (int i = 0; i < 15; ++i)
            if (!AddCrashHandler([](CrashRecord*) {})) _exit(10 + i);
        _exit(AddCrashHandler([](CrashRecord*) {}) ? 2 : 0);
    });
    EXPECT_EQ(ExitCode(status), 0);
}

TEST(StackCrawlReport, TheRecordIsClaimedOnceAndReleasedOnlyByItsHolder) {
    const int status = RunChild([] {
        CrashRecord* record = ClaimCrashRecord(kFatalException);
        if (!record || record->line != -1 || record->exitStatus != 1 || !record->crashText) _exit(2);
        if (ClaimCrashRecord(5)) _exit(3);
        if (ReportError(5, "x", 0, "y", 0)) _exit(4);  // claimed: nothing reported, returns
        // Releasing with a record that is not the claimed one must change nothing, which the next
        // claim proves by failing still.
        CrashRecord other{};
        ReleaseCrashRecord(&other);
        if (ClaimCrashRecord(5)) _exit(5);
        ReleaseCrashRecord(record);
        CrashRecord* again = ClaimCrashRecord(kAssertionFailure);
        // The defaults depend on the code: a fatal exception starts with line -1 and status 1, an
        // assertion failure with 0 for both.
        _exit(again && again->exitStatus == 0 && again->line == 0 ? 0 : 6);
    });
    EXPECT_EQ(ExitCode(status), 0);
}

TEST(StackCrawlReport, HandlersRunInOrderWhenTheirPredicatesAgree) {
    TempFolder folder;
    const std::string log = folder.path() + "/order";
    // The handlers are lambdas without captures, passed as plain functions, so the log path and
    // the note function reach them through statics. The path is allocated before the fork and the
    // parent frees its own copy.
    static std::string* gLog;
    gLog = new std::string(log);
    const int status = RunChild([] {
        SetApplicationBundlePath("/nonexistent/app/X.app");
        // Opening and closing the file for each note puts the text on disk at once; a stream left
        // open would lose its buffer when the process ends without running destructors.
        auto note = [](const char* text) { std::ofstream(*gLog, std::ios::app) << text; };
        static void (*gNote)(const char*) = note;
        AddCrashHandler([](CrashRecord*) { gNote("a"); });
        AddCrashHandler([](CrashRecord*) { gNote("b"); }, [](CrashRecord*) { return false; });
        AddCrashHandler([](CrashRecord* r) { gNote(r->crashText->title); });
        ReportError(0x13370002, "file.cpp", 12, "x == 1", 6);
    });
    EXPECT_EQ(ExitCode(status), 6);
    // The "b" is missing because that handler's predicate returns false, and the third handler
    // still runs after it.
    EXPECT_EQ(ReadFile(log), "aERROR #2 (0x13370002) Assertion Failure");
    delete gLog;
}

TEST(StackCrawlReport, TheCriticalErrorOfAnAssertionNamesFileLineAndExpression) {
    static CrashText text;
    static ThreadState state;
    memset(&text, 0, sizeof text);
    InitThreadState(&state);
    state.threadPort = 0xabc;
    strcpy(text.title, "ERROR #2 (0x13370002) Assertion Failure");
    strcpy(text.applicationPath, "/Applications/Vexmoor Setup.app");
    CrashRecord record{};
    record.code = kAssertionFailure;
    record.text = "File.cpp";
    record.line = 42;
    record.description = "a < b";
    record.threadState = &state;
    record.crashText = &text;
    // The text is built with bare line feeds, while the report file in the fault test has CR LF,
    // so the line endings are converted when the report is written.
    FormatCriticalError(&record);
    EXPECT_STREQ(
        text.criticalError,
        "This application has encountered a critical error:\n\nERROR #2 (0x13370002) Assertion Failure\n"
        "Program:\t/Applications/Vexmoor Setup.app\nFile:\tFile.cpp\nLine:\t42\nExpression:\ta < b\n"
        "Crashed Thread:\t0x00000abc\n");
    // Any code but the assertion's turns the text from a file name into an exception description.
    // The null description becomes an empty string between two pairs of line feeds, hence four in
    // a row.
    record.code = 7;
    record.description = nullptr;
    FormatCriticalError(&record);
    EXPECT_NE(strstr(text.criticalError, "Exception:\tFile.cpp\n\n\n\nCrashed Thread:\t0x00000abc\n"),
              nullptr)
        << text.criticalError;
}

// Keeps the result of one Printf call as one entry, so the tests count calls rather than line
// feeds. The formatted text is cut at 2047 characters. In the format attribute the hidden object
// pointer is argument 1, so the format string is argument 2.
class LinesWriter : public Vexmoor::Debug::ILogWriter {
public:
    void Printf(const char* format, ...) override __attribute__((format(printf, 2, 3))) {
        char line[2048];
        va_list arguments;
        va_start(arguments, format);
        vsnprintf(line, sizeof line, format, arguments);
        va_end(arguments);
        lines.push_back(line);
    }
    std::vector<std::string> lines;
};

TEST(StackCrawlReport, MemoryDumpsStopAtTheFirstUnreadableLine) {
    auto* base = static_cast<uint8_t*>(
        mmap(nullptr, 8192, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(base, MAP_FAILED);
    // The second 4096 bytes lose all access, which gives a precise border between readable and
    // unreadable memory.
    ASSERT_EQ(mprotect(base + 4096, 4096, PROT_NONE), 0);
    uint8_t* start = base + 4096 - 300;
    for (int i = 0; i < 300; ++i) start[i] = uint8_t(i);
    // The 16 bytes fill exactly one dump line and leave out the terminating zero. The bytes 01, 7F
    // and 80 are not printable and must appear as dots in the text column.
    memcpy(start, "Hello, dump!\x01\x7f\x80z", 16);

    LinesWriter writer;
    WriteMemoryDump(&writer, uint64_t(reinterpret_cast<uintptr_t>(start)), 1024);
    // 300 readable bytes hold 18 lines of 16, or 288 bytes. The 19th line would need bytes 288 to
    // 303, of which the last 4 are unreadable, so it becomes the error line and the dump stops,
    // far short of the 64 lines that 1024 bytes would take.
    ASSERT_EQ(writer.lines.size(), 19u);
    char first[64];
    snprintf(first, sizeof first, "%08llX: ", (unsigned long long)reinterpret_cast<uintptr_t>(start));
    EXPECT_EQ(writer.lines[0],
              std::string(first) + "48 65 6C 6C  6F 2C 20 64  75 6D 70 21  01 7F 80 7A  Hello, dump!...z");
    snprintf(first, sizeof first, "%08llX: ", (unsigned long long)reinterpret_cast<uintptr_t>(start + 288));
    EXPECT_EQ(writer.lines[18], std::string(first) + "<can't read from this address>");

    LinesWriter unreadable;
    WriteMemoryDump(&unreadable, uint64_t(reinterpret_cast<uintptr_t>(base + 4096)), 16);
    ASSERT_EQ(unreadable.lines.size(), 1u);
    EXPECT_NE(unreadable.lines[0].find("<can't read from this address>"), std::string::npos);
    munmap(base, 8192);
}

TEST(StackCrawlReport, RegistersAreWrittenFourToALineAtTheirWidths) {
    ThreadState state;
    InitThreadState(&state);
    const char* names[] = {"rax", "rbx", "rcx", "rdx", "cs"};
    for (int i = 0; i < 5; ++i) {
        // The flags combine a filled mark with a width. The 64-bit registers print 16 digits and
        // cs prints 4, so its value 0x14 appears as 0014.
        state.registers[i].flags = uint8_t(kRegisterFilled | (i == 4 ? kRegister16 : kRegister64));
        strcpy(state.registers[i].name, names[i]);
        state.registers[i].value = 0x10 + uint64_t(i);
    }
    state.registerCount = 5;
    LinesWriter writer;
    WriteReportSections(kSectionRegisters, &writer, nullptr, &state);
    ASSERT_EQ(writer.lines.size(), 10u);
    EXPECT_EQ(writer.lines[0], std::string(78, '-'));
    EXPECT_EQ(writer.lines[1], "");
    EXPECT_EQ(writer.lines[2], std::string(40, '-'));
    EXPECT_EQ(writer.lines[3], "    x86 Registers");
    EXPECT_EQ(writer.lines[6],
              "      rax = 0000000000000010      rbx = 0000000000000011      rcx = 0000000000000012"
              "      rdx = 0000000000000013");
    EXPECT_EQ(writer.lines[7], "       cs = 0014");
    EXPECT_EQ(writer.lines[8], "");
    EXPECT_EQ(writer.lines[9], std::string(78, '-'));

    LinesWriter none;
    WriteReportSections(kSectionRegisters | kSectionCodeDump, &none, nullptr, nullptr);
    EXPECT_EQ(none.lines.size(), 2u) << "no thread state: no registers and no code dump";
}

TEST(StackCrawlReport, ModuleAndFrameLines) {
    ImageRecord image;
    memset(&image, 0, sizeof image);
    image.loadAddress = 0x7f0000001000;
    image.textSize = 0x2345;
    strcpy(image.path, "/usr/lib/libGL.so.1");
    // The first three parts of the identifier are numbers and print with their leading zeros, the
    // last eight bytes print in order.
    image.uuid = {0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};
    char line[1025];
    FormatModuleLine(line, sizeof line, &image);
    EXPECT_STREQ(line,
                 "DBG-MODULE<0x7f0000001000 00002345 \"/usr/lib/libGL.so.1\" \"\" 0 "
                 "{01020304-0506-0708-090a0b0c0d0e0f10} 0 0>");
    // A zero in this field is left out of the line altogether; 0xbeef is appended after a space,
    // padded to eight columns, which makes five spaces in front of it.
    image.reserved4 = 0xbeef;
    FormatModuleLine(line, sizeof line, &image);
    EXPECT_NE(strstr(line, " 0 0     beef>"), nullptr) << line;

    Frame frame{};
    // An address 4 bytes into a known function, so the line must name that function followed by
    // "+4".
    frame.returnAddress = uint64_t(reinterpret_cast<uintptr_t>(&MakeProgramId)) + 4;
    char text[257];
    FormatFrameLine(text, sizeof text, &frame);
    char expected[64];
    snprintf(expected, sizeof expected, "%p ", reinterpret_cast<void*>(frame.returnAddress));
    std::string want = expected;
    // The address column is filled with spaces to 32 characters before the symbol follows.
    want.resize(32, ' ');
    want += " System_StackCrawl::MakeProgramId(int, int)+4";
    EXPECT_EQ(std::string(text), want);
    // No function lies at 0x10, so the line ends after the address and its space, without padding.
    frame.returnAddress = 0x10;
    FormatFrameLine(text, sizeof text, &frame);
    EXPECT_STREQ(text, "0x10 ");
}

TEST(StackCrawlReport, TheProjectHeaderAppendsWithinTheSize) {
    const int status = RunChild([] {
        ReporterConfig config;
        InitReporterConfig(&config, "Vexmoor Setup", 19150011, 1234);
        InstallCrashHandler(&config);
        // The header is appended to what the buffer holds, so the buffer has to start as a valid,
        // here empty, string.
        char buffer[128] = "";
        WriteProjectHeader(buffer, sizeof buffer);
        if (strcmp(buffer, "Project: 19150011\nBuild: 1234\nProject Name: Vexmoor Setup\n\n") != 0) _exit(2);
        char small[12] = "";
        WriteProjectHeader(small, sizeof small);
        // 12 bytes leave room for 11 characters and the terminating zero: "Project: " takes 9 and
        // "19" the other 2.
        _exit(strcmp(small, "Project: 19") == 0 ? 0 : 3);
    });
    EXPECT_EQ(ExitCode(status), 0);
}

// ---- Signal callbacks ------------------------------------------------------------

int gSignalPipe = -1;

// Sends four 64-bit words: the kind, the signal, and two flags that tell whether the program
// counter equals the recorded rip and whether eip holds the low 32 bits of rip. The comparisons
// are made in the child, where the registers exist.
void RecordSignal(int kind, uint32_t signal, uint64_t pc, const Vexmoor::Log::ExceptionRegisters* registers) {
    const SignalRecord* record = SignalRecordOf(registers);
    const uint64_t words[4] = {uint64_t(kind), signal, pc == record->rip ? 1u : 0u,
                               uint32_t(record->rip) == registers->eip ? 1u : 0u};
    ssize_t ignored = write(gSignalPipe, words, sizeof words);
    (void)ignored;
}

// Collects up to count words across short reads and drops an incomplete last one, so the callers
// check the size before they index. It ends early at end of file, which comes only after the write
// end is closed everywhere, so the callers close theirs first.
std::vector<uint64_t> ReadWords(int fd, size_t count) {
    std::vector<uint64_t> words(count);
    size_t got = 0;
    while (got < count * 8) {
        const ssize_t n = read(fd, reinterpret_cast<char*>(words.data()) + got, count * 8 - got);
        if (n <= 0) break;
        got += size_t(n);
    }
    words.resize(got / 8);
    return words;
}

TEST(StackCrawlSignals, AnInterruptReachesTheCallbackAndTheProgramGoesOn) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const int status = RunChild([&] {
        gSignalPipe = fds[1];
        InstallSignalHandlers(RecordSignal);
        raise(SIGINT);
        // Waits up to 60 seconds, 6000 times 10 milliseconds, for the signal's program counter to
        // be recorded, so the test does not assume that the callback has finished when raise
        // returns.
        for (int i = 0; i < 6000 && GetLastSignalProgramCounter() == 0; ++i) usleep(10000);
        // A null callback takes the handlers out again, and SIGINT must be back at its default
        // action.
        InstallSignalHandlers(nullptr);
        struct sigaction now;
        sigaction(SIGINT, nullptr, &now);
        _exit(now.sa_handler == SIG_DFL ? 0 : 5);
    });
    close(fds[1]);
    EXPECT_EQ(ExitCode(status), 0);
    const auto words = ReadWords(fds[0], 4);
    close(fds[0]);
    ASSERT_EQ(words.size(), 4u);
    EXPECT_EQ(words[0], 6u);
    EXPECT_EQ(words[1], uint64_t(SIGINT));
    EXPECT_EQ(words[2], 1u);
    EXPECT_EQ(words[3], 1u);
}

// A callback that only logs a fault must not leave the faulting instruction to run again.
TEST(StackCrawlSignals, AFaultEndsTheProcessAfterTheCallback) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const int status = RunChild([&] {
        gSignalPipe = fds[1];
        InstallSignalHandlers(RecordSignal);
        LoadThrough(nullptr);
    });
    close(fds[1]);
    // Status 1 shows an orderly end after the callback; running the load again without end would
    // be cut off by the alarm and give -1014.
    EXPECT_EQ(ExitCode(status), 1);
    const auto words = ReadWords(fds[0], 4);
    close(fds[0]);
    ASSERT_EQ(words.size(), 4u);
    EXPECT_EQ(words[0], 3u);
    EXPECT_EQ(words[1], uint64_t(SIGSEGV));
}

TEST(StackCrawlSignals, TheExceptionLogCallbackRecordsTheFaultBeforeTheEnd) {
    TempFolder folder;
    const int status = RunChild([&] {
        Vexmoor::Log::SetChannelOption(Vexmoor::Log::kChannelExceptions, Vexmoor::Log::kOptionFolder,
                                       folder.path().c_str());
        InstallSignalHandlers(Vexmoor::Log::WriteException);
        LoadThrough(nullptr);
    });
    EXPECT_EQ(ExitCode(status), 1);
    const std::string log = ReadFile(folder.path() + "/Exceptions.log");
    EXPECT_NE(log.find("Vexmoor Core Exception: memory access violation"), std::string::npos) << log;
    // 0xb is 11, the number of SIGSEGV.
    EXPECT_NE(log.find("Native Exception Code: 0xb"), std::string::npos) << log;
}

// A fault inside the report itself (on the server thread) ends the process instead of hanging.
TEST(StackCrawlCrash, AFaultDuringTheReportEndsWithStatusOne) {
    Fixture f;
    const int status = RunChild([&] {
        f.EnterChild();
        ReporterConfig config;
        InitReporterConfig(&config, "Vexmoor Setup", 19150011, 1);
        // The handler faults at another address than the original crash, so a second exception
        // arises while the first one is still being handled.
        AddCrashHandler([](CrashRecord*) { LoadThrough(reinterpret_cast<const int*>(0x30)); });
        InstallCrashHandler(&config);
        LoadThrough(nullptr);
    });
    EXPECT_EQ(ExitCode(status), 1);
    EXPECT_TRUE(FilesIn(f.errors).empty()) << "the handler faulted before the report";
}

// ---- Assertions ----------------------------------------------------------------

TEST(StackCrawlAssert, AFailedAssertionWritesOneLineTwiceAndAborts) {
    Fixture f;
    MakeReporter(f.folder.path() + "/Faultmark.app", f.record);
    const std::string stderrPath = f.folder.path() + "/stderr";
    const int status = RunChild(
        [&] {
            f.EnterChild();
            ReporterConfig config;
            InitReporterConfig(&config, "Vexmoor Setup", 19150011, 1);
            const char* names[] = {"Faultmark.app"};
            FindReporterApp(&config, names, 1, f.folder.path().c_str());
            InstallCrashHandler(&config);
            // Ends in abort, so the wait status carries SIGABRT (6) and ExitCode gives -1006.
            Vexmoor::Debug::AssertFailed("count == 1", "Source/Thing.cpp", 12);
        },
        stderrPath.c_str());
    EXPECT_EQ(ExitCode(status), -1000 - SIGABRT);
    const std::string line = ReadFile(stderrPath);
    // The raw string contains a real line break, so the pattern ends with two spaces, a pair of
    // quotes and a line feed. regex_match has to cover the whole file, so anything else on stderr
    // fails the test.
    EXPECT_TRUE(std::regex_match(
        line,
        std::regex(
            R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d  Source/Thing\.cpp\(12\) : Assertion failed: count == 1  ""
)"))) << line;
    // Comparing the complete line, time included, shows that it was formatted once and written to
    // both places.
    EXPECT_EQ(ReadFile(f.errors + "/Assert.log"), line);
    struct stat st;
    ASSERT_EQ(stat((f.errors + "/Assert.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(WaitForFile(f.record, 1)) << "assertions do not start the reporter";
}

TEST(StackCrawlAssert, AnAssertionInsideTheHandlerIsNotReported) {
    const int status = RunChild([] {
        static int calls = 0;
        Vexmoor::Debug::SetAssertHandler([](const char*, const char* message, const char*, int) {
            ++calls;
            if (strcmp(message, "outer") == 0)
                Vexmoor::Debug::AssertFailedWithMessage("inner", "inner", "f", 2);
        });
        Vexmoor::Debug::AssertFailedWithMessage("outer", "outer", "f", 1);
        Vexmoor::Debug::AssertFailedWithMessage("again", "again", "f", 3);
        // The count must be 2: "outer" and "again". Reporting the nested assertion would make it
        // 3, and a guard that stayed set after the first call would leave it at 1.
        _exit(calls);
    });
    EXPECT_EQ(ExitCode(status), 2);
}

TEST(StackCrawlAssert, ReportAssertionHandsOverItsFourValuesInOrder) {
    const int status = RunChild([] {
        static std::string seen;
        Vexmoor::Debug::SetAssertHandler(
            [](const char* expression, const char* message, const char* file, int line) {
                // Joining the values with bars makes any swap of the three strings visible in a
                // single comparison.
                seen = std::string(expression) + "|" + message + "|" + file + "|" + std::to_string(line);
            });
        Vexmoor::Debug::ReportAssertion("x > 0", "why", "a.cpp", 42);
        _exit(seen == "x > 0|why|a.cpp|42" ? 0 : 1);
    });
    EXPECT_EQ(ExitCode(status), 0);
}

// Runs in the test process itself, so each EnterHandler needs its LeaveHandler; a count left above
// zero would carry over to later tests. Both calls return the new count.
TEST(StackCrawlHandlers, CountOfHandlersInProgress) {
    EXPECT_FALSE(IsHandlingReport());
    EXPECT_EQ(1, EnterHandler());
    EXPECT_TRUE(IsHandlingReport());
    EXPECT_EQ(2, EnterHandler());
    EXPECT_EQ(1, LeaveHandler());
    EXPECT_TRUE(IsHandlingReport());  // one is still running
    EXPECT_EQ(0, LeaveHandler());
    EXPECT_FALSE(IsHandlingReport());
}

TEST(StackCrawlHandlers, FaultAddressIsWhatTheWalksUse) {
    const uint64_t before = GetLastSignalProgramCounter();
    EXPECT_EQ(0x1234u, SetFaultAddress(0x1234));
    EXPECT_EQ(0x1234u, GetLastSignalProgramCounter());
    // Puts the old value back because the address is shared by the whole process, and other tests
    // run in it or fork from it.
    SetFaultAddress(before);
}

}  // namespace
}  // namespace System_StackCrawl
