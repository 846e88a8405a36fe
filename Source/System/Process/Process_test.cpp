/*
 * Starts real child processes through the launch functions and checks both what ProcessInfo
 * reports and what the children write to disk. The fixture gives each test a temporary folder,
 * points the environment at it, and builds the shell scripts, application bundles and elevation
 * helper that the tests launch. Those programs leave their arguments, ids or marks in files, which
 * the tests read back after Launch returns or after polling. The test binary can also be the
 * launched program: an environment variable makes a static object report its command line and exit
 * before main. After a successful Launch, a test calls StopMonitor before its ProcessInfo goes out
 * of scope.
 */
#include "System/Process/Process.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/PropertyList.h"
#include "System/Process/Elevation.h"
#include "System/Process/LaunchServices.h"
#include "System/Thread/Thread.h"

namespace fs = std::filesystem;
using namespace Vexmoor;
using namespace Vexmoor::Process;
using Platform::Foundation::PlistValue;

namespace {

// When this test program is started as the child of a launch, it reports its command line and
// ends before any test runs.
struct ChildMode {
    // Runs during static initialization, before main. The launching test sets the variable in its
    // own environment, the child inherits it, and a normal test run without it returns at once.
    ChildMode() {
        const char* out = getenv("VEXMOOR_PROCESS_TEST_CHILD_OUT");
        if (!out) return;
        // This setting lives in process memory, so the launcher's own call does not reach the
        // child. Without it here, CommandLine would not look into the launcher's arguments
        // property list.
        LaunchServices::SetCanPassArguments(false);
        CommandLine line;
        std::ofstream file(out, std::ios::binary);
        // Index 0 is the program itself and is left out. A zero byte ends each argument, so one
        // that contains a newline still reads back as one through SplitZero.
        for (int i = 1; i < line.Count(); ++i) file << line[i] << '\0';
        // _exit runs no destructors and flushes no streams, so without this close the buffered
        // arguments would be lost.
        file.close();
        _exit(0);
    }
} childMode;

// A file that cannot be opened gives an empty string, the same as an empty file, so callers that
// care about the difference check existence first.
std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each zero byte ends an item, so the last one adds no extra empty item: "a\0b\0" gives a and b,
// while a lone "\0" gives one empty string.
std::vector<std::string> SplitZero(const std::string& text) {
    std::vector<std::string> out;
    std::string item;
    std::istringstream in(text);
    while (std::getline(in, item, '\0')) out.push_back(item);
    return out;
}

// Polls up to 3000 times with 10 ms between tries, so it gives up after 30 seconds or a little
// more. The condition is checked once more after the last sleep.
bool WaitFor(const std::function<bool()>& condition) {
    for (int i = 0; i < 3000; ++i) {  // generous: loaded machines are slow
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

// Has the shape of EndCallback. The parameter must point to a std::atomic<int>, because the
// monitor thread may do the counting while the test thread reads.
void CountCall(void* parameter) {
    ++*static_cast<std::atomic<int>*>(parameter);
}

class ProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder is chosen before TMPDIR changes below, since temp_directory_path itself reads
        // TMPDIR.
        std::string pattern = (std::filesystem::temp_directory_path() / "process-test-XXXXXX").string();
        // mkdtemp replaces the X's in place, so pattern holds the real folder name afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        // The arguments property list goes below TMPDIR; keep it inside this test's folder.
        Save("TMPDIR", &savedTmp_);
        Save("XDG_RUNTIME_DIR", &savedRuntime_);
        setenv("TMPDIR", dir_.c_str(), 1);
        // With this variable gone, the private folder is expected directly below TMPDIR, as
        // vexmoor-<user id>.
        unsetenv("XDG_RUNTIME_DIR");
    }
    void TearDown() override {
        // The helper and the argument passing mode are settings of the whole process, so a value
        // left behind would change how later tests launch. Resetting them here also covers tests
        // that end early on a failed ASSERT.
        Elevation::SetHelper("");
        LaunchServices::SetCanPassArguments(true);
        // Later tests of the same process see the environment they started with.
        Restore("TMPDIR", savedTmp_);
        Restore("XDG_RUNTIME_DIR", savedRuntime_);
        fs::remove_all(dir_);
    }
    // Copies the value, because the pointer from getenv may no longer hold once setenv changes the
    // variable. nullopt records that it was not set at all, which differs from set but empty.
    static void Save(const char* name, std::optional<std::string>* into) {
        const char* value = getenv(name);
        *into = value ? std::optional<std::string>(value) : std::nullopt;
    }
    static void Restore(const char* name, const std::optional<std::string>& value) {
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    std::optional<std::string> savedTmp_, savedRuntime_;

    // A script that writes its arguments, zero-separated, to `out`, then runs `tail`.
    fs::path Script(const std::string& name, const fs::path& out, const std::string& tail = "") {
        const fs::path path = dir_ / name;
        // The name may contain folders, as when Bundle passes "Game.app/Contents/MacOS/Game".
        fs::create_directories(path.parent_path());
        // The shell's printf runs its format once even without arguments, so a program started
        // with none leaves a single zero byte rather than an empty file. The temporary stream
        // closes at the end of this statement, before anybody runs the script.
        std::ofstream(path) << "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" << out.string() << "'\n"
                            << tail << "\n";
        chmod(path.c_str(), 0755);
        return path;
    }

    // A bundle "<name>.app" whose executable is a script like the one above.
    fs::path Bundle(const std::string& name, const fs::path& out) {
        const fs::path bundle = dir_ / (name + ".app");
        // Script also creates the Contents folder that Info.plist goes into below.
        // CFBundleExecutable must carry the same name as the file placed in Contents/MacOS.
        Script((fs::path(name + ".app") / "Contents/MacOS" / name).string(), out);
        PlistValue info = PlistValue::Dictionary();
        info.Set("CFBundleExecutable", PlistValue::String(name));
        EXPECT_TRUE(
            Platform::Foundation::WritePropertyListFile((bundle / "Contents/Info.plist").string(), info));
        return bundle;
    }

    // The elevation helper stand-in: records what it would run, then answers as told.
    void InstallHelper(const std::string& answer) {
        const fs::path helper = dir_ / "elevate";
        // Each run appends one line to the log, with the arguments joined by spaces. An answer
        // that matches no case, such as "ok", falls through to exec, which replaces the shell so
        // that the program's exit status becomes the helper's.
        std::ofstream(helper) << "#!/bin/sh\necho \"$*\" >> '" << (dir_ / "elevate.log").string() << "'\n"
                              << "case '" << answer
                              << "' in cancel) exit 126;; deny) exit 127;; fail) exit 1;; esac\n"
                              << "exec \"$@\"\n";
        chmod(helper.c_str(), 0755);
        Elevation::SetHelper(helper.string());
    }

    fs::path dir_;
};

TEST(ProcessArguments, SplitsElementsAtNewlines) {
    const std::vector<std::string> list = {"--locale=enUS\n--switcherbeta", "", "a\n\nb\n", "plain"};
    // Empty pieces vanish wherever they come from: the empty element adds nothing, and "a\n\nb\n"
    // gives only a and b. Four elements therefore become five arguments.
    EXPECT_EQ(SplitArguments(list),
              (std::vector<std::string>{"--locale=enUS", "--switcherbeta", "a", "b", "plain"}));
    EXPECT_TRUE(SplitArguments({}).empty());
}

TEST(ProcessArguments, CommandLineDropsProcessSerialNumbers) {
    const char* argv[] = {"/apps/Game", "-psn_0_12345", "--x", "-psn_", "y"};
    CommandLine line(5, argv);
    // Both "-psn_0_12345" and the bare "-psn_" go, so five entries shrink to three and the later
    // ones move up: "y" goes from index 4 to index 2.
    ASSERT_EQ(line.Count(), 3);
    EXPECT_STREQ(line[0], "/apps/Game");
    EXPECT_STREQ(line[1], "--x");
    EXPECT_STREQ(line[2], "y");
    EXPECT_STREQ(line.Arguments()[2], "y");
    EXPECT_EQ(line.Arguments()[3], nullptr);
    // Built from the system's own arguments, whose number depends on how the tests were started;
    // only the program name is certain.
    CommandLine self;
    EXPECT_GE(self.Count(), 1);
}

TEST_F(ProcessTest, MissingProgramsAreNotFound) {
    // The paths below fail in different ways: nothing there, a bundle without Info.plist, a bundle
    // whose named executable is absent, and a device instead of a regular file.
    fs::create_directories(dir_ / "Empty.app");
    fs::create_directories(dir_ / "NoExe.app/Contents");
    PlistValue info = PlistValue::Dictionary();
    info.Set("CFBundleExecutable", PlistValue::String("NoExe"));
    ASSERT_TRUE(
        Platform::Foundation::WritePropertyListFile((dir_ / "NoExe.app/Contents/Info.plist").string(), info));
    for (const fs::path& path :
         {dir_ / "missing", dir_ / "Empty.app", dir_ / "NoExe.app", fs::path("/dev/null")}) {
        SCOPED_TRACE(path);
        ProcessInfo result;
        LaunchArgs args;
        EXPECT_FALSE(Launch(path.c_str(), args, &result));
        EXPECT_EQ(result.error, kErrorNotFound);
        // The launch failed while starting, so state stays at 2 and never moves to 1 or 0.
        EXPECT_EQ(result.state, 2);
        StopMonitor(&result);
    }
}

TEST_F(ProcessTest, DirectStartSplitsArgumentsAndReportsTheExit) {
    const fs::path out = dir_ / "out";
    const fs::path script = Script("tool", out, "pwd > '" + (dir_ / "pwd").string() + "'\nexit 3");
    fs::create_directories(dir_ / "work");
    std::atomic<int> calls{0};
    LaunchArgs args;
    // A direct start cuts at newlines but not at spaces, so these two elements reach the script as
    // three arguments.
    args.arguments = {"--locale=enUS\n--switcherbeta", "two words"};
    args.elevationMode = kNeverElevate;
    args.launchFlags = kLaunchDirect;
    args.wait = true;
    // LaunchArgs keeps only a pointer to the folder name, so this string has to outlive the Launch
    // call.
    const std::string work = (dir_ / "work").string();
    args.workingFolder = work.c_str();
    args.endCallback = CountCall;
    args.callbackParameter = &calls;
    ProcessInfo result;
    // Backslashes are taken as slashes.
    std::string path = script.string();
    std::replace(path.begin(), path.end(), '/', '\\');
    ASSERT_TRUE(Launch(path.c_str(), args, &result));
    EXPECT_EQ(result.error, kErrorNone);
    // With wait set, the script has already ended when Launch returns, so state, exit status and
    // callback count can be checked without polling.
    EXPECT_EQ(result.state, 0);
    EXPECT_EQ(result.exitStatus, 3);
    EXPECT_GT(result.processId, 0);
    EXPECT_EQ(calls, 1);
    StopMonitor(&result);
    EXPECT_EQ(result.monitor, nullptr);
    EXPECT_EQ(SplitZero(ReadAll(out)),
              (std::vector<std::string>{"--locale=enUS", "--switcherbeta", "two words"}));
    EXPECT_EQ(ReadAll(dir_ / "pwd"), (dir_ / "work").string() + "\n");
}

// A root caller that acts for a user starts programs as that user, really (no way back to root),
// with the user's groups, whether started directly or as an application; without a user named,
// or for a caller who is not root, the caller's own identity.
TEST_F(ProcessTest, ARootCallerStartsProgramsAsTheUserItNames) {
    if (geteuid() != 0) GTEST_SKIP() << "giving up root needs root";
    // The plain user must be able to reach the scripts and write its answer.
    chmod(dir_.c_str(), 0777);
    // A root caller's folders, as an elevated copy has them.
    const std::string savedHome = getenv("HOME") ? getenv("HOME") : "";
    setenv("HOME", "/root", 1);
    setenv("XDG_DATA_HOME", "/root/.local/share", 1);
    struct Case {
        const char* name;
        uid_t user;
        gid_t group;
        uint32_t flags;
        const char* ids;  // real and effective user, real and effective group; then the groups
    };
    // The first line of ids comes from id -ru, -u, -rg and -g, the second from id -G. The third
    // case leaves the group at -1 and still expects 65534, so it has to come from the account. The
    // last case lists no groups, because only its first line is compared.
    const Case cases[] = {
        {"direct, as nobody", 65534, 65534, kLaunchDirect, "65534 65534 65534 65534\n65534\n"},
        {"application, as nobody", 65534, 65534, 0, "65534 65534 65534 65534\n65534\n"},
        {"the user's own group from its account", 65534, gid_t(-1), kLaunchDirect,
         "65534 65534 65534 65534\n65534\n"},
        {"nobody named", uid_t(-1), gid_t(-1), kLaunchDirect, "0 0 0 0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path out = dir_ / "ids";
        // A file left by the previous case would satisfy the wait below at once and be read as
        // this case's answer.
        fs::remove(out);
        const fs::path bundle = dir_ / "Who.app";
        // The script writes to a ".part" file and then renames it. The rename happens in one step,
        // so as soon as the wait below sees the file, its content is complete.
        const fs::path script =
            Script("Who.app/Contents/MacOS/Who", dir_ / "args",
                   "{ echo $(id -ru) $(id -u) $(id -rg) $(id -g); id -G; echo "
                   "\"$HOME|$USER|$XDG_DATA_HOME\"; } > '" +
                       out.string() + ".part' && mv '" + out.string() + ".part' '" + out.string() + "'");
        PlistValue info = PlistValue::Dictionary();
        info.Set("CFBundleExecutable", PlistValue::String("Who"));
        ASSERT_TRUE(
            Platform::Foundation::WritePropertyListFile((bundle / "Contents/Info.plist").string(), info));
        // Sets the modes whatever the umask is, since user 65534 has to pass through each of these
        // folders to reach the script.
        for (const fs::path& p : {bundle, bundle / "Contents", bundle / "Contents/MacOS"})
            chmod(p.c_str(), 0755);
        LaunchArgs args;
        args.elevationMode = kNeverElevate;
        args.launchFlags = c.flags;
        args.wait = true;
        args.user = c.user;
        args.group = c.group;
        ProcessInfo result;
        ASSERT_TRUE(Launch((c.flags & kLaunchDirect) ? script.c_str() : bundle.c_str(), args, &result));
        StopMonitor(&result);
        ASSERT_TRUE(WaitFor([&] { return fs::exists(out); }));
        const std::string all = ReadAll(out);
        // Starting at size - 2 steps over the final newline and finds the one before the last
        // line. For "1\n2\n3\n" the search starts at index 4 and finds index 3, giving ids
        // "1\n2\n" and environment "3\n".
        const size_t lastLine = all.rfind('\n', all.size() - 2);
        const std::string ids = all.substr(0, lastLine + 1), environment = all.substr(lastLine + 1);
        // Root's own groups are the machine's business.
        EXPECT_EQ(c.user == uid_t(-1) ? ids.substr(0, ids.find('\n') + 1) : ids, c.ids);
        // The user's program gets the user's own home, never the root caller's folders.
        const passwd* account = getpwuid(c.user == uid_t(-1) ? 0 : c.user);
        ASSERT_NE(account, nullptr);
        if (c.user != uid_t(-1)) {
            // Nothing stands between the last '|' and the newline, so XDG_DATA_HOME must be empty
            // in the child although it was set for the caller.
            EXPECT_EQ(environment, std::string(account->pw_dir) + "|" + account->pw_name + "|\n");
        }
    }
    setenv("HOME", savedHome.c_str(), 1);
    unsetenv("XDG_DATA_HOME");
    // A program the user may not run is a failed start, told by the start itself.
    const fs::path locked = dir_ / "locked";
    std::ofstream(locked) << "#!/bin/sh\n";
    // Only the owner, root here, may read or run the file, so user 65534 cannot. Launch has to
    // report that even though wait is not set.
    chmod(locked.c_str(), 0700);
    LaunchArgs args;
    args.elevationMode = kNeverElevate;
    args.launchFlags = kLaunchDirect;
    args.user = 65534;
    ProcessInfo result;
    EXPECT_FALSE(Launch(locked.c_str(), args, &result));
    EXPECT_EQ(result.error, kErrorStartFailed);
}

// A start in a session of its own: the program leads a new session and process group (its pid
// names both), directly and as an application, also when it runs as another user; without the
// flag it stays in the caller's session.
TEST_F(ProcessTest, ANewSessionStartLeadsASessionOfItsOwn) {
    struct Case {
        const char* name;
        uint32_t flags;
        uid_t user;
    };
    // The last case is the control: without the flag, the session must be the one this test runs
    // in.
    const Case cases[] = {
        {"direct", kLaunchDirect | kLaunchNewSession, uid_t(-1)},
        {"application", kLaunchNewSession, uid_t(-1)},
        {"direct, as nobody", kLaunchDirect | kLaunchNewSession, 65534},
        {"direct, no new session", kLaunchDirect, uid_t(-1)},
    };
    for (const Case& c : cases) {
        // Only root can start a program as another user, so that case is passed over for an
        // ordinary caller.
        if (c.user != uid_t(-1) && geteuid() != 0) continue;
        SCOPED_TRACE(c.name);
        const fs::path out = dir_ / "ids";
        fs::remove(out);
        // Fields 1, 5 and 6 of its stat line: pid, process group, session.
        const fs::path script = Script("Lead.app/Contents/MacOS/Lead", dir_ / "args",
                                       "cut -d' ' -f1,5,6 /proc/$$/stat > '" + out.string() +
                                           ".part' && mv '" + out.string() + ".part' '" + out.string() + "'");
        PlistValue info = PlistValue::Dictionary();
        info.Set("CFBundleExecutable", PlistValue::String("Lead"));
        ASSERT_TRUE(Platform::Foundation::WritePropertyListFile(
            (dir_ / "Lead.app/Contents/Info.plist").string(), info));
        // The plain user must be able to reach the script and write its answer.
        chmod(dir_.c_str(), 0777);
        for (const fs::path& p :
             {dir_ / "Lead.app", dir_ / "Lead.app/Contents", dir_ / "Lead.app/Contents/MacOS"})
            chmod(p.c_str(), 0755);
        LaunchArgs args;
        args.elevationMode = kNeverElevate;
        args.launchFlags = c.flags;
        args.wait = true;
        args.user = c.user;
        ProcessInfo result;
        ASSERT_TRUE(
            Launch((c.flags & kLaunchDirect) ? script.c_str() : (dir_ / "Lead.app").c_str(), args, &result));
        StopMonitor(&result);
        ASSERT_TRUE(WaitFor([&] { return fs::exists(out); }));
        // $$ in the script is the shell's own pid, and that shell is the started program. Counting
        // fields by spaces works because field 2, the name "(Lead)", contains none.
        std::istringstream in(ReadAll(out));
        long pid = 0, group = 0, session = 0;
        ASSERT_TRUE(in >> pid >> group >> session) << ReadAll(out);
        if (c.flags & kLaunchNewSession) {
            // A leader's three numbers agree: a program with pid 4321 must report 4321 4321 4321.
            EXPECT_EQ(group, pid);
            EXPECT_EQ(session, pid);
        } else {
            EXPECT_EQ(session, long(getsid(0)));
        }
    }
}

TEST_F(ProcessTest, DirectStartOfAFileThatCannotRunFails) {
    const fs::path plain = dir_ / "not-executable";
    // The file exists but has no execute permission, which even root needs. That makes it a failed
    // start and not a missing program.
    std::ofstream(plain) << "data";
    LaunchArgs args;
    args.elevationMode = kNeverElevate;
    args.launchFlags = kLaunchDirect;
    ProcessInfo result;
    EXPECT_FALSE(Launch(plain.c_str(), args, &result));
    EXPECT_EQ(result.error, kErrorStartFailed);
    // A failed start leaves no monitor thread, so there is nothing to join here.
    EXPECT_EQ(result.monitor, nullptr);
}

TEST_F(ProcessTest, MonitorTimesOutOrStopsWithoutCallingBack) {
    std::atomic<int> calls{0};
    LaunchArgs args;
    // Makes sleep run for 30 seconds, far longer than either half of the test needs, so the child
    // cannot end by itself first.
    args.arguments = {"30"};
    args.elevationMode = kNeverElevate;
    args.launchFlags = kLaunchDirect;
    args.endCallback = CountCall;
    args.callbackParameter = &calls;

    // Time-out: a waiting launch returns once it passed.
    args.wait = true;
    // 200,000,000 nanoseconds are 0.2 seconds.
    args.timeout = 200'000'000;
    ProcessInfo timed;
    // Launch still answers true, because the program did start; the time-out shows only in error.
    // State 1 below means that the child was not seen to end.
    ASSERT_TRUE(Launch("/bin/sleep", args, &timed));
    EXPECT_EQ(timed.error, kErrorTimedOut);
    EXPECT_EQ(timed.state, 1);
    // The time-out ends the watching, not the child, so the test has to kill it.
    kill(timed.processId, SIGKILL);
    StopMonitor(&timed);

    // Stop: the owner ends the monitor; the thread carries the child's id in its name.
    args.wait = false;
    args.timeout = 0;
    ProcessInfo stopped;
    ASSERT_TRUE(Launch("/bin/sleep", args, &stopped));
    ASSERT_NE(stopped.monitor, nullptr);
    EXPECT_EQ(std::string(Thread::GetName(stopped.monitor)),
              "Process Monitor Thread (PID: " + std::to_string(stopped.processId) + ")");
    StopMonitor(&stopped);
    EXPECT_EQ(stopped.error, kErrorStopped);
    // StopMonitor leaves the child running as well, and its pid stays readable in the info.
    kill(stopped.processId, SIGKILL);
    // One counter serves both halves, so zero shows that neither a time-out nor a stop calls back.
    EXPECT_EQ(calls, 0);
}

TEST_F(ProcessTest, MonitorSeesAChildEndWithoutWaiting) {
    std::atomic<int> calls{0};
    LaunchArgs args;
    // Cut at the newline, this becomes "-c" and "kill -TERM $$", so the shell ends itself by a
    // signal instead of exiting.
    args.arguments = {"-c\nkill -TERM $$"};
    args.elevationMode = kNeverElevate;
    args.launchFlags = kLaunchDirect;
    args.endCallback = CountCall;
    args.callbackParameter = &calls;
    ProcessInfo result;
    ASSERT_TRUE(Launch("/bin/sh", args, &result));
    // The exit status and the call count are read as soon as state is 0, so this relies on the
    // monitor storing the status and calling back before it sets state.
    ASSERT_TRUE(WaitFor([&] { return result.state == 0; }));
    EXPECT_EQ(result.exitStatus, SIGTERM);
    EXPECT_EQ(calls, 1);
    StopMonitor(&result);
    // Stopping after the child has already ended must not turn the result into kErrorStopped.
    EXPECT_EQ(result.error, kErrorNone);
}

TEST_F(ProcessTest, ElevatedStartRunsThroughTheHelper) {
    InstallHelper("ok");
    const fs::path out = dir_ / "out";
    const fs::path script = Script("admin-tool", out, "echo working; echo done");
    LaunchArgs args;
    args.arguments = {"--locale=enUS\n--switcheradmin"};
    args.elevationMode = kElevate;
    args.wait = true;
    std::atomic<int> calls{0};
    args.endCallback = CountCall;
    args.callbackParameter = &calls;
    ProcessInfo result;
    ASSERT_TRUE(Launch(script.c_str(), args, &result)) << GetLastLaunchFailure();
    EXPECT_EQ(result.state, 0);
    EXPECT_EQ(result.error, kErrorNone);
    EXPECT_EQ(result.processId, -1);  // an elevated start reports no process id
    EXPECT_EQ(calls, 1);
    StopMonitor(&result);
    // The helper runs twice: first with /bin/true, then with the program. The single element was
    // cut at its newline, though kLaunchDirect is not set.
    EXPECT_EQ(ReadAll(dir_ / "elevate.log"),
              "/bin/true\n" + script.string() + " --locale=enUS --switcheradmin\n");
    EXPECT_EQ(SplitZero(ReadAll(out)), (std::vector<std::string>{"--locale=enUS", "--switcheradmin"}));
}

// A /proc link to a running program's image is handed on as it stands: resolved back to a path,
// it would run whatever that path holds by then.
TEST_F(ProcessTest, AnExactPathIsRunAsGivenAndRunsTheImageItNames) {
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "its file replaced" : "its file in place");
        InstallHelper("ok");
        // The helper appends to its log, so the first pass's lines would otherwise spoil the
        // comparison in the second.
        fs::remove(dir_ / "elevate.log");
        const fs::path program = dir_ / "prog";
        // A copy at a path of its own can be replaced while it runs, without touching the system's
        // sleep.
        fs::copy_file("/bin/sleep", program, fs::copy_options::overwrite_existing);
        const pid_t holder = fork();
        if (holder == 0) {
            execl(program.c_str(), program.c_str(), "60", static_cast<char*>(nullptr));
            _exit(127);
        }
        ASSERT_GT(holder, 0);
        const std::string link = "/proc/" + std::to_string(holder) + "/exe";
        // Until execl takes effect, the forked child's link still names this test program. A
        // failed read gives an empty path, which simply means another try.
        ASSERT_TRUE(WaitFor([&] {
            std::error_code error;
            return fs::read_symlink(link, error) == program;
        }));
        const fs::path ran = dir_ / "replacement-ran";
        if (replaced) {
            Script("prog.new", ran);
            // The rename puts a new file at the path while the holder keeps running the old image.
            // Writing into the old file is no option, as Linux refuses that while it is being
            // executed.
            fs::rename(dir_ / "prog.new", program);
        }
        LaunchArgs args;
        // The image behind the link is sleep, so "0" makes it end at once with success.
        args.arguments = {"0"};
        args.elevationMode = kElevate;
        args.launchFlags = kLaunchDirect | kLaunchExactPath;
        args.wait = true;
        ProcessInfo result;
        EXPECT_TRUE(Launch(link.c_str(), args, &result)) << GetLastLaunchFailure();
        EXPECT_EQ(result.error, kErrorNone);
        StopMonitor(&result);
        // The log must show the /proc link itself and not the path it points to, in both passes.
        EXPECT_EQ(ReadAll(dir_ / "elevate.log"), "/bin/true\n" + link + " 0\n");
        EXPECT_FALSE(fs::exists(ran));
        ::kill(holder, SIGKILL);
        // Reaping the holder makes sure that its image is no longer running when the next pass
        // copies over the same file.
        waitpid(holder, nullptr, 0);
    }
}

TEST_F(ProcessTest, ElevationRefusalsAndArgumentLimit) {
    struct Case {
        const char* answer;
        size_t arguments;
        int32_t error;
    };
    // kMaxElevatedArguments is an exclusive limit: 49 arguments pass and 50 are refused. Exit
    // codes 126 and 127 from the helper both count as declined, while its exit code 1 is a failed
    // start.
    const Case cases[] = {
        {"ok", 49, kErrorNone},
        {"ok", 50, kErrorBadArguments},
        {"cancel", 1, kErrorElevationDeclined},
        {"deny", 1, kErrorElevationDeclined},
        {"fail", 1, kErrorStartFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.answer) + " " + std::to_string(c.arguments));
        InstallHelper(c.answer);
        LaunchArgs args;
        for (size_t i = 0; i < c.arguments; ++i) args.arguments.push_back("a" + std::to_string(i));
        args.elevationMode = kElevate;
        args.wait = true;
        ProcessInfo result;
        EXPECT_EQ(Launch("/bin/true", args, &result), c.error == kErrorNone);
        EXPECT_EQ(result.error, c.error);
        StopMonitor(&result);
    }
}

TEST_F(ProcessTest, ModeZeroElevatesOnlyForRoot) {
    // A helper that refuses makes the choice visible: an attempt to elevate fails as declined,
    // while a plain start succeeds. elevationMode keeps its default, kElevateWhenRoot.
    InstallHelper("deny");
    LaunchArgs args;
    args.launchFlags = kLaunchDirect;
    args.wait = true;
    ProcessInfo result;
    const bool started = Launch("/bin/true", args, &result);
    StopMonitor(&result);
    if (geteuid() == 0) {
        EXPECT_FALSE(started);
        EXPECT_EQ(result.error, kErrorElevationDeclined);
    } else {
        EXPECT_TRUE(started);
    }
}

TEST_F(ProcessTest, ElevationWithoutAnyMeansFailsClearly) {
    if (!Elevation::FindHelper().empty() && geteuid() != 0) GTEST_SKIP() << "pkexec is installed";
    // An ordinary user without pkexec: run in a child that gives up root.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The group goes first, because after setuid the process has no right left to change it.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(10);
        if (access("/usr/bin/pkexec", X_OK) == 0) _exit(0);  // nothing to show here
        LaunchArgs args;
        args.elevationMode = kElevate;
        ProcessInfo result;
        // Checks in the forked child are told by exit code, since a gtest failure recorded there
        // would stay in the child's copy. Codes 10 to 14 each name one step, and the parent
        // expects 0.
        if (Launch("/bin/true", args, &result)) _exit(11);
        if (result.error != kErrorStartFailed) _exit(12);
        if (std::string(GetLastLaunchFailure()).find("elevation unavailable") == std::string::npos) _exit(13);
        if (IsAdmin() || !NeedsElevation()) _exit(14);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(IsAdmin(), geteuid() == 0);
}

TEST_F(ProcessTest, ApplicationStartPassesEachElementAsOneArgument) {
    const fs::path out = dir_ / "out";
    const fs::path bundle = Bundle("Game", out);
    LaunchArgs args;
    args.arguments = {"--locale=enUS\n--switcherbeta", "b"};
    args.elevationMode = kNeverElevate;
    args.wait = true;
    ProcessInfo result;
    ASSERT_TRUE(Launch(bundle.c_str(), args, &result));
    EXPECT_EQ(result.state, 0);
    EXPECT_GT(result.processId, 0);
    StopMonitor(&result);
    // Unlike a direct start, an application start does not cut at newlines: the first element
    // arrives as one argument with its newline inside.
    EXPECT_EQ(SplitZero(ReadAll(out)), (std::vector<std::string>{"--locale=enUS\n--switcherbeta", "b"}));
    // No arguments file when applications get their arguments directly.
    EXPECT_FALSE(fs::exists(GetArgumentsFilePath(getpid())));
}

TEST_F(ProcessTest, FallbackStartKeepsArgumentsInAPrivatePropertyList) {
    LaunchServices::SetCanPassArguments(false);
    const fs::path out = dir_ / "out";
    const fs::path bundle = Bundle("Game", out);
    const fs::path other = Bundle("Other", dir_ / "other.out");
    LaunchArgs args;
    args.elevationMode = kNeverElevate;
    args.wait = true;
    args.arguments = {"a", "b"};
    ProcessInfo first;
    ASSERT_TRUE(Launch(bundle.c_str(), args, &first));
    StopMonitor(&first);
    EXPECT_EQ(first.processId, -1);                 // the fallback does not learn the process id
    EXPECT_EQ(ReadAll(out), std::string(1, '\0'));  // the application itself got no arguments
    args.arguments = {"x"};
    // Both launches write to the same file, since its name depends on this process's pid; each
    // application has its own entry under its bundle path.
    ProcessInfo second;
    ASSERT_TRUE(Launch(other.c_str(), args, &second));
    StopMonitor(&second);

    const std::string file = GetArgumentsFilePath(getpid());
    char expectedName[80];
    // Two numbers of eight hexadecimal digits, the first of them zero: pid 4660 gives
    // "com.vexmoor.core.arguments-0000000000001234.plist".
    snprintf(expectedName, sizeof expectedName, "com.vexmoor.core.arguments-%08X%08X.plist", 0u,
             static_cast<unsigned>(getpid()));
    EXPECT_EQ(fs::path(file).filename().string(), expectedName);
    EXPECT_EQ(fs::path(file).parent_path(), dir_ / ("vexmoor-" + std::to_string(geteuid())));
    struct stat st;
    ASSERT_EQ(stat(fs::path(file).parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    auto plist = Platform::Foundation::ReadPropertyListFile(file);
    ASSERT_TRUE(plist);
    ASSERT_NE(plist->FindString(bundle.string()), nullptr);
    // The elements are joined by newlines into one text, so "a" and "b" are stored as "a\nb".
    EXPECT_EQ(*plist->FindString(bundle.string()), "a\nb");
    EXPECT_EQ(*plist->FindString(other.string()), "x");

    // Started again without arguments: the entry goes and the file is rewritten.
    args.arguments.clear();
    ProcessInfo third;
    ASSERT_TRUE(Launch(bundle.c_str(), args, &third));
    StopMonitor(&third);
    plist = Platform::Foundation::ReadPropertyListFile(file);
    ASSERT_TRUE(plist);
    EXPECT_EQ(plist->FindString(bundle.string()), nullptr);
    // Only the launched application's entry is removed; the other one has to survive the rewrite.
    EXPECT_NE(plist->FindString(other.string()), nullptr);
}

TEST_F(ProcessTest, ChildReadsItsArgumentsFromTheLaunchersList) {
    LaunchServices::SetCanPassArguments(false);
    const fs::path out = dir_ / "child.out";
    // The child inherits this and so ends in ChildMode instead of running the tests. It inherits
    // TMPDIR too, so both processes look for the list below the same folder.
    setenv("VEXMOOR_PROCESS_TEST_CHILD_OUT", out.c_str(), 1);
    LaunchArgs args;
    args.elevationMode = kNeverElevate;
    args.wait = true;
    // The "-psn_" filter applies to the system's arguments only, so the same text coming from the
    // launcher's list is kept.
    args.arguments = {"--locale=enUS\n--switcherbeta", "-psn_0_1"};
    ProcessInfo result;
    const std::string self = Platform::Foundation::GetMainExecutablePath();
    ASSERT_TRUE(Launch(self.c_str(), args, &result));
    StopMonitor(&result);
    unsetenv("VEXMOOR_PROCESS_TEST_CHILD_OUT");
    EXPECT_EQ(SplitZero(ReadAll(out)),
              (std::vector<std::string>{"--locale=enUS", "--switcherbeta", "-psn_0_1"}));
}

TEST_F(ProcessTest, ArgumentsFolderOfSomebodyElseIsNotUsed) {
    const fs::path folder = dir_ / ("vexmoor-" + std::to_string(geteuid()));
    fs::create_directories(folder);
    // The folder belongs to this user, so its open mode alone is enough to have it refused. The
    // answer is then an empty path, and mode 0700 makes it usable again.
    chmod(folder.c_str(), 0777);
    EXPECT_EQ(GetArgumentsFilePath(getpid()), "");
    chmod(folder.c_str(), 0700);
    EXPECT_NE(GetArgumentsFilePath(getpid()), "");
}

TEST_F(ProcessTest, FindsRunningApplicationsByNameAndPath) {
    // A name of its own, so that other test runs on the machine cannot match.
    const std::string name = "App" + dir_.filename().string().substr(dir_.filename().string().rfind('-') + 1);
    const fs::path bundle = dir_ / (name + ".app");
    fs::create_directories(bundle / "Contents/MacOS");
    // It has to be a real binary: for a script, /proc/<pid>/exe would name the shell and not a
    // file in the bundle.
    fs::copy_file("/bin/sleep", bundle / "Contents/MacOS" / name);
    LaunchArgs args;
    args.arguments = {"30"};
    args.elevationMode = kNeverElevate;
    args.launchFlags = kLaunchDirect;
    ProcessInfo result;
    ASSERT_TRUE(Launch((bundle / "Contents/MacOS" / name).c_str(), args, &result));
    const pid_t child = result.processId;

    // Swaps upper and lower case from the given index on: "AppAb.app" becomes "aPPaB.APP". For
    // full paths the index is the length of dir_, so only the part below it changes.
    auto changeCase = [](std::string text, size_t from) {
        for (size_t i = from; i < text.size(); ++i) {
            text[i] = static_cast<char>(isupper(text[i]) ? tolower(text[i]) : toupper(text[i]));
        }
        return text;
    };
    const std::string bundleName = name + ".app";
    EXPECT_TRUE(WaitFor([&] { return IsApplicationRunning(changeCase(bundleName, 0).c_str(), true); }));
    EXPECT_TRUE(IsApplicationRunning(name.c_str(), true));  // the given name's own length counts
    EXPECT_TRUE(IsApplicationRunning(bundle.c_str(), false));
    EXPECT_TRUE(IsApplicationRunning(changeCase(bundle.string(), dir_.string().size()).c_str(), false));
    // The folder was never created. The comparison is on text alone, and a '/' follows the
    // bundle's path.
    EXPECT_TRUE(IsApplicationRunning((bundle / "Contents/Resources").c_str(), false));
    // One character too short, so the comparison over the running path's full length fails. The
    // next path matches over that length but goes on with 'x' where a '/' or the end is needed.
    EXPECT_FALSE(IsApplicationRunning((dir_ / (name + ".ap")).c_str(), false));
    EXPECT_FALSE(IsApplicationRunning((dir_ / (name + ".appx")).c_str(), false));
    EXPECT_FALSE(IsApplicationRunning((name + "X.app").c_str(), true));
    // One look answers every path as the search of each would.
    const RunningApplications look = RunningApplications::Look();
    for (const fs::path& path :
         {bundle, fs::path(changeCase(bundle.string(), dir_.string().size())), bundle / "Contents/Resources",
          bundle / "Contents/MacOS" / name, fs::path(bundle.string() + "/"), dir_ / (name + ".ap"),
          dir_ / (name + ".appx"), dir_, dir_ / (name + ".appx") / "Contents"}) {
        SCOPED_TRACE(path.string());
        EXPECT_EQ(look.Contains(path.c_str()), IsApplicationRunning(path.c_str(), false));
    }
    // Equal answers alone would also pass if both searches were wrong in the same way, so one yes
    // and one no are pinned here.
    EXPECT_TRUE(look.Contains(bundle.c_str()));
    EXPECT_FALSE(look.Contains(dir_.c_str()));

    std::vector<pid_t> found;
    // ProcessCallback is a plain function pointer, so the lambda can capture nothing and gets the
    // vector through the parameter.
    EXPECT_TRUE(ForEachProcessNamed(
        changeCase(bundleName, 0).c_str(),
        [](pid_t pid, const char*, void* p) { static_cast<std::vector<pid_t>*>(p)->push_back(pid); },
        &found));
    EXPECT_EQ(found, std::vector<pid_t>{child});
    // A longer name that starts with the running application's is another name.
    found.clear();
    // True says only that the process list could be read, not that anything matched.
    EXPECT_TRUE(ForEachProcessNamed(
        (bundleName + " II").c_str(),
        [](pid_t pid, const char*, void* p) { static_cast<std::vector<pid_t>*>(p)->push_back(pid); },
        &found));
    EXPECT_TRUE(found.empty());

    kill(child, SIGKILL);
    // State 0 means that the monitor has seen the child end. Without this wait, the searches below
    // could still find it.
    ASSERT_TRUE(WaitFor([&] { return result.state == 0; }));
    StopMonitor(&result);
    EXPECT_FALSE(IsApplicationRunning(bundleName.c_str(), true));
    EXPECT_FALSE(RunningApplications::Look().Contains(bundle.c_str()));
}

TEST_F(ProcessTest, SpawnReportsWhetherTheProgramStarted) {
    const fs::path touched = dir_ / "touched";
    EXPECT_TRUE(Spawn("/usr/bin/touch", touched.c_str()));
    // Spawn does not wait for the program, so its effect has to be polled for.
    EXPECT_TRUE(WaitFor([&] { return fs::exists(touched); }));
    EXPECT_FALSE(Spawn((dir_ / "missing").c_str(), "x"));
    EXPECT_FALSE(Spawn("", "x"));
}

TEST_F(ProcessTest, WrappersStartAndReport) {
    const fs::path out = dir_ / "out";
    const fs::path script = Script("wrapped", out);
    std::atomic<int> calls{0};
    const char* argv[] = {"one", "two\nthree"};
    pid_t pid = 0;
    ASSERT_TRUE(LaunchWithArguments(script.c_str(), 2, argv, CountCall, &calls, false, &pid, true));
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(ReadAll(out).empty());
    ASSERT_TRUE(LaunchWithArgumentText(script.c_str(), "x\ny", CountCall, &calls, false, &pid, true));
    // The script's output redirection empties the file on each run, so nothing of the first launch
    // remains in it.
    EXPECT_EQ(SplitZero(ReadAll(out)), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(LaunchWithoutArguments((dir_ / "missing").c_str(), nullptr, nullptr, false, &pid));
    EXPECT_EQ(GetCurrentProcessId(), getpid());
}

}  // namespace

namespace {

TEST(ProcessLaunch, WithCallbackWaitsForTheProgram) {
    std::string folder = (std::filesystem::temp_directory_path() / "vexmoor-launch-XXXXXX").string();
    ASSERT_NE(nullptr, mkdtemp(folder.data()));
    const std::string script = std::string(folder) + "/mark.sh", mark = std::string(folder) + "/done";
    {
        // The inner block closes the stream before the launch; the text is then on disk, and Linux
        // does not run a file that is still open for writing.
        std::ofstream out(script);
        // The 0.2 second sleep delays the mark, so a call that returned without waiting would not
        // find it.
        out << "#!/bin/sh\nsleep 0.2\ntouch '" << mark << "'\n";
    }
    chmod(script.c_str(), 0700);
    EXPECT_TRUE(LaunchWithCallback(script.c_str(), nullptr, nullptr, true, nullptr));
    EXPECT_EQ(0, access(mark.c_str(), F_OK));  // the program has ended when the call returns
    EXPECT_FALSE(LaunchWithCallback("/no/such/program", nullptr, nullptr, true, nullptr));
    fs::remove_all(folder);
}

}  // namespace
