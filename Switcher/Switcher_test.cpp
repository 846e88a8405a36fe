// The Switcher as a real process: a temporary root holds its bundle "Agent.app" and build folders
// whose bundles record how they were started, then sleep until killed.
#include "Switcher/Switcher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "System/File/FileTestSupport.h"

namespace {

namespace fs = std::filesystem;
using Vexmoor::File::Testing::TempDir;
using Clock = std::chrono::steady_clock;
using Args = std::vector<std::string>;

// Serves as user id and as group id when a test drops root's rights.
constexpr uid_t kPlainUser = 65534;
// The longest a poll goes on, not a pause: waiting ends as soon as the awaited file appears.
constexpr auto kPatience = std::chrono::seconds(60);

// A file that cannot be opened reads as empty text, so a missing log or record shows up in the
// caller's checks and not here.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// With a null executable the bundle has its property list but no program, which still makes it a
// build that can be chosen but not started.
void WriteBundle(const fs::path& bundle, const char* executable) {
    fs::create_directories(bundle / "Contents/MacOS");
    std::ofstream(bundle / "Contents/Info.plist")
        << "<plist "
           "version=\"1.0\"><dict><key>CFBundleExecutable</key><string>Agent</string></dict></plist>\n";
    // Overwriting lets a test install over an earlier bundle, for instance the plain Switcher over
    // the hooked one.
    if (executable)
        fs::copy_file(executable, bundle / "Contents/MacOS/Agent", fs::copy_options::overwrite_existing);
}

// What a build wrote down about its own start. The pid stays -1 when no record could be read.
struct Record {
    pid_t pid = -1;
    uid_t euid = 0;
    std::vector<std::string> arguments;
};

struct Outcome {
    // Exit code 3 gives 3, an end by SIGKILL gives -9. It also stays -1 when the fork or the wait
    // fails.
    int status = -1;  // exit status, or -signal
    Clock::duration took{};
};

// Gives each test its own root folder and the means to fill it, run the Switcher in it and see
// which build started. Started builds outlive the Switcher and are not children of the test, so
// they are found by their recorded pid or their program path and killed in TearDown.
class SwitcherRoot : public ::testing::Test {
protected:
    void SetUp() override { ::chmod(dir_.path().c_str(), 0755); }
    void TearDown() override {
        for (const pid_t pid : started_) ::kill(pid, SIGKILL);
        // Also any build whose record was never read: it would outlive the test and hold its
        // output open.
        const std::string root = Root().string() + "/";
        // The link of a running program keeps its path even after the file is removed, with a
        // suffix added, so comparing the start of the path also finds builds whose folder a test
        // has deleted. The slash at the end of the root keeps a neighbour folder with a longer
        // name from matching.
        for (const auto& entry : fs::directory_iterator("/proc")) {
            // Entries that are no process, or whose program cannot be read, set the error and are
            // passed over instead of throwing.
            std::error_code error;
            const std::string exe = fs::read_symlink(entry.path() / "exe", error).string();
            if (!error && exe.rfind(root, 0) == 0)
                ::kill(pid_t(std::atoi(entry.path().filename().c_str())), SIGKILL);
        }
    }

    fs::path Root() const { return dir_.path(); }
    // The Switcher's bundle lies directly in the root, while a build lies one folder deeper, as in
    // Agent.10/Agent.app.
    fs::path Switcher() const { return Root() / "Agent.app/Contents/MacOS/Agent"; }
    void InstallSwitcher(const char* executable = SWITCHER_EXECUTABLE) {
        WriteBundle(Root() / "Agent.app", executable);
    }
    // A build folder whose bundle records its start; without an executable when asked.
    void AddBuild(const std::string& folder, bool withExecutable = true) {
        WriteBundle(Root() / folder / "Agent.app", withExecutable ? RECORDING_BUILD_EXECUTABLE : nullptr);
    }
    // Puts the bundle's times back by the given span. The bundle must exist already, so this comes
    // after AddBuild. A failure here is reported but ends just this helper, not the test that
    // called it.
    void Age(const std::string& folder, std::chrono::hours age) {
        const auto when = std::chrono::system_clock::now() - age;
        const timespec times[2] = {{std::chrono::system_clock::to_time_t(when), 0},
                                   {std::chrono::system_clock::to_time_t(when), 0}};
        ASSERT_EQ(0, ::utimensat(AT_FDCWD, (Root() / folder / "Agent.app").c_str(), times, 0));
    }
    // The elevation stand-in: records what it is asked to run, then answers as "mode" says.
    std::string InstallElevationHelper(const std::string& mode) {
        // The script finds its log through its own path, so script and log lie together in the
        // root. It appends, so a test that runs several cases has to remove the log between them.
        // The arguments are logged on one line, joined by spaces.
        const fs::path helper = Root() / "elevate.sh";
        // "granted" answers a bare /bin/true with success and otherwise becomes the asked program,
        // so the build runs with the caller's rights and no more. "cancelled" ends with 126 and
        // any other mode with 1, which the Switcher turns into different exit statuses.
        std::ofstream(helper) << "#!/bin/sh\n"
                                 "printf '%s\\n' \"$*\" >> \"$(dirname \"$0\")/elevation.log\"\n"
                                 "case "
                              << mode
                              << " in\n"
                                 "  granted) [ \"$1\" = /bin/true ] && exit 0; exec \"$@\";;\n"
                                 "  cancelled) exit 126;;\n"
                                 "  *) exit 1;;\n"
                                 "esac\n";
        fs::permissions(helper, fs::perms(0755));
        return helper.string();
    }

    // Runs the Switcher with the arguments; asPlainUser drops root's rights in the child first.
    Outcome Start(const std::vector<std::string>& arguments, const std::vector<std::string>& environment = {},
                  bool asPlainUser = false) {
        // Done before the fork, while the test still has root's rights, and again on each such
        // start, so that files installed since the last one change owner too.
        if (asPlainUser) GiveRootTo(kPlainUser);
        std::vector<std::string> argv{Switcher().string()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const auto began = Clock::now();
        // The child becomes the Switcher; the parent waits for that process alone, so the build it
        // leaves running does not hold the test up.
        const pid_t pid = fork();
        if (pid == 0) {
            // The group goes first: once the user id is dropped, the process may no longer change
            // its group. A refusal ends the child with 120, a status no test expects.
            if (asPlainUser && (setgid(kPlainUser) != 0 || setuid(kPlainUser) != 0)) _exit(120);
            // putenv keeps the pointer and does not copy, so the strings must live until execv;
            // the caller's vector does.
            for (const std::string& pair : environment) putenv(const_cast<char*>(pair.c_str()));
            std::vector<char*> pointers;
            for (std::string& a : argv) pointers.push_back(a.data());
            pointers.push_back(nullptr);
            execv(pointers[0], pointers.data());
            // Reached when execv fails. _exit skips the exit handlers and the buffered output the
            // child inherited from the test, which would otherwise be written twice.
            _exit(121);
        }
        Outcome run;
        int status = 0;
        // waitpid returns once the Switcher has ended, so the time taken below covers its whole
        // run, the one-second wait included.
        if (pid > 0 && waitpid(pid, &status, 0) == pid)
            run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
        run.took = Clock::now() - began;
        return run;
    }
    // Starts the hooked Switcher held at a stage, waits until it is there, and kills it.
    void KillHeldAt(const std::string& stage) {
        const fs::path marker = Root() / ("held-" + stage);
        // The variable holds the stage and the marker file, as in "loop:<root>/held-loop". The
        // marker's appearance is the sign that the Switcher has reached the stage.
        const std::string hold = "VEXMOOR_SWITCHER_HOLD=" + stage + ":" + marker.string();
        const pid_t pid = fork();
        if (pid == 0) {
            putenv(const_cast<char*>(hold.c_str()));
            execl(Switcher().c_str(), Switcher().c_str(), "--switcherretail", nullptr);
            _exit(121);
        }
        ASSERT_GT(pid, 0);
        const auto deadline = Clock::now() + kPatience;
        while (!fs::exists(marker) && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(fs::exists(marker)) << stage;
        ::kill(pid, SIGKILL);
        int status = 0;
        // Reaps the killed process, so it is certainly gone before the test looks at the folders
        // it was working on.
        waitpid(pid, &status, 0);
    }

    // Waits for the build in the folder to record its start.
    Record WaitForRecord(const std::string& folder) {
        // A record left by an earlier start would satisfy the wait at once, so a test that starts
        // the same build twice removes the file in between.
        const fs::path path = Root() / folder / "record";
        const auto deadline = Clock::now() + kPatience;
        while (!fs::exists(path) && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // When the wait runs out the record keeps its defaults; callers notice by the pid or the
        // arguments.
        Record record;
        std::istringstream lines(ReadFile(path));
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("pid=", 0) == 0) record.pid = std::stoi(line.substr(4));
            if (line.rfind("euid=", 0) == 0) record.euid = uid_t(std::stoul(line.substr(5)));
            if (line.rfind("arg=", 0) == 0) record.arguments.push_back(line.substr(4));
        }
        // Remembered for TearDown. The check matters because kill with pid -1 would signal each
        // process the test has the right to signal.
        if (record.pid > 0) started_.push_back(record.pid);
        return record;
    }
    // Looks once and does not wait. A "not started" answer therefore counts after Start has
    // returned, when the Switcher's run is over.
    bool Started(const std::string& folder) const { return fs::exists(Root() / folder / "record"); }
    // Follows links, so a link whose target is gone counts as missing; the test with a linked
    // build asks for the link itself instead.
    bool Exists(const std::string& folder) const { return fs::exists(Root() / folder); }

private:
    // Changes the owner of links themselves and not of their targets. It is called with root's
    // rights, and refused changes are not reported.
    void GiveRootTo(uid_t user) {
        for (const auto& entry : fs::recursive_directory_iterator(Root()))
            ::lchown(entry.path().c_str(), user, user);
        ::lchown(Root().c_str(), user, user);
        // The temporary folder's parents must let the plain user through.
        for (fs::path p = Root().parent_path(); p != p.root_path(); p = p.parent_path()) {
            // Adds just the right to pass through, so a parent of mode 0700 becomes 0701: others
            // can enter it but not list it.
            struct stat st;
            if (::stat(p.c_str(), &st) == 0 && (st.st_mode & S_IXOTH) == 0)
                ::chmod(p.c_str(), st.st_mode | S_IXOTH);
        }
    }

    // As a member it is destroyed after TearDown, so the builds are killed while their root still
    // exists.
    TempDir dir_;
    std::vector<pid_t> started_;
};

// The three channels have different newest numbers, so the started folder tells which mask was in
// force: 7 picks 12, retail alone picks 10, and retail with public test (1 | 4 = 5) leaves 12 out
// and picks 11.
TEST_F(SwitcherRoot, ChoosesTheNewestBuildOfTheAllowedChannels) {
    struct Case {
        std::vector<std::string> arguments;
        const char* started;
        std::vector<std::string> passedOn;
    } cases[] = {
        {{}, "Agent.beta.12", {}},
        {{"--switcherretail"}, "Agent.10", {}},
        {{"--switcherretail", "--switcherptr"}, "Agent.ptr.11", {}},
        // Not options: other letter case, a value, one dash. They are passed on.
        {{"--switcherBeta", "--switcherretail"}, "Agent.10", {"--switcherBeta"}},
        {{"--switcherbeta=1"}, "Agent.beta.12", {"--switcherbeta=1"}},
        {{"-switcherbeta", "--switcherptr"}, "Agent.ptr.11", {"-switcherbeta"}},
    };
    InstallSwitcher();
    for (const Case& c : cases) {
        for (const char* folder : {"Agent.10", "Agent.beta.12", "Agent.ptr.11"}) {
            // Removes the records of the case before, which would otherwise count as starts of
            // this one.
            fs::remove_all(Root() / folder);
            AddBuild(folder);
        }
        const Outcome run = Start(c.arguments);
        EXPECT_EQ(0, run.status) << c.started;
        const Record record = WaitForRecord(c.started);
        EXPECT_EQ(c.passedOn, record.arguments) << c.started;
        for (const char* folder : {"Agent.10", "Agent.beta.12", "Agent.ptr.11"})
            if (std::string(folder) != c.started) {
                EXPECT_FALSE(Started(folder)) << folder << " for " << c.started;
            }
    }
}

TEST_F(SwitcherRoot, ABuildFolderNeedsTheBundleAndMatchesInAnyLetterCase) {
    InstallSwitcher();
    AddBuild("Agent.10");
    // Has the highest number, so it would be chosen if the folder name alone were enough.
    fs::create_directories(Root() / "Agent.20");  // no Agent.app inside
    AddBuild("AGENT.BETA.15");
    EXPECT_EQ(0, Start(Args{}).status);
    EXPECT_GT(WaitForRecord("AGENT.BETA.15").pid, 0);
    EXPECT_FALSE(Started("Agent.10"));
}

// The port is given without "--switcheradmin", so it is an ordinary argument here and the check of
// the asking Agent's program does not apply.
TEST_F(SwitcherRoot, PassesEveryOtherArgumentOnInOrderAndLogsEachOne) {
    InstallSwitcher();
    AddBuild("Agent.3");
    const Outcome run =
        Start(Args{"--adminport=4321", "--switcherretail", "--locale=deDE", "a\nb\n\nc", "", "last"});
    EXPECT_EQ(0, run.status);
    EXPECT_GE(run.took, std::chrono::seconds(1));  // the one-second loop ran before the exit
    const Record record = WaitForRecord("Agent.3");
    // The argument with line breaks arrives as three pieces, and empty pieces, the empty argument
    // among them, are gone. The parser passes them on unchanged, so the split happens in the
    // launch.
    EXPECT_EQ(record.arguments,
              (std::vector<std::string>{"--adminport=4321", "--locale=deDE", "a", "b", "c", "last"}));
    EXPECT_EQ(record.euid, geteuid());
    // The build keeps running after the Switcher has ended.
    EXPECT_EQ(0, ::kill(record.pid, 0));

    // The log folder is the one that holds the Switcher's bundle, so the file lies in the root
    // beside the builds.
    const std::string log = ReadFile(Root() / "Logs/Switcher.log");
    // The numbers count arguments before the split: the one with line breaks is number 4, the
    // empty one 5 and "last" 6.
    const char* lines[] = {
        "switcher argument[1]: '--adminport=4321'", "switcher argument[2]: '--switcherretail'",
        "switcher argument[3]: '--locale=deDE'", "switcher argument[5]: ''", "switcher argument[6]: 'last'"};
    for (const char* line : lines) EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

TEST_F(SwitcherRoot, FailuresEndWithTheirStatus) {
    InstallSwitcher();
    // Nothing of an allowed channel: 1 at once, nothing pruned.
    AddBuild("Agent.beta.4");
    // With three builds the oldest, aged below, is one that a prune of this channel would remove,
    // so its survival shows that no prune ran.
    AddBuild("Agent.beta.3");
    AddBuild("Agent.beta.2");
    Age("Agent.beta.2", std::chrono::hours(24 * 15));
    Outcome run = Start(Args{"--switcherretail"});
    EXPECT_EQ(1, run.status);
    EXPECT_LT(run.took, kPatience);
    EXPECT_TRUE(Exists("Agent.beta.2"));

    // The newest bundle has no executable: 1, after the second and the pruning.
    AddBuild("Agent.beta.5", false);
    run = Start(Args{"--switcherbeta"});
    EXPECT_EQ(1, run.status);
    // The status is 1 as in the run before, but here a build was found, so the wait and the prune
    // took place although the start failed.
    EXPECT_GE(run.took, std::chrono::seconds(1));
    EXPECT_FALSE(Exists("Agent.beta.2"));
    EXPECT_FALSE(Started("Agent.beta.4"));
}

// The newest build's program runs but ends at once, with a code or by a signal: its starter is
// told the start failed (3), and the log names the build and how its program ended. An older
// build is not tried in its place.
TEST_F(SwitcherRoot, ANewestBuildWhoseProgramDiesAtOnceIsAFailedStart) {
    const struct {
        const char* name;
        const char* script;
        // The status the log must name: the exit code, or the bare signal number, without the 128
        // a shell would add.
        int ended;
    } cases[] = {
        {"a code", "#!/bin/sh\nexit 7\n", 7},
        {"a signal", "#!/bin/sh\nkill -SEGV $$\n", SIGSEGV},
    };
    InstallSwitcher();
    // A working older build; it would leave a record if the Switcher fell back to it.
    AddBuild("Agent.3");
    // Counts up so that each case's build, Agent.4 and then Agent.5, is the newest one.
    int build = 4;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = "Agent." + std::to_string(build++);
        AddBuild(folder, false);
        const fs::path program = Root() / folder / "Agent.app/Contents/MacOS/Agent";
        // The temporary stream closes the file at the end of the statement; a program still open
        // for writing could not be executed.
        std::ofstream(program) << c.script;
        fs::permissions(program, fs::perms(0755));
        const Outcome run = Start(Args{"--switcherretail"});
        EXPECT_EQ(3, run.status);
        EXPECT_FALSE(Started("Agent.3"));
        const std::string log = ReadFile(Root() / "Logs/Switcher.log");
        const std::string bundle = (Root() / folder / "Agent.app").string();
        EXPECT_NE(log.find("switcher starts build '" + bundle + "'\n"), std::string::npos) << log;
        EXPECT_NE(log.find("switcher start of build '" + bundle + "' failed: it ended at once with status " +
                           std::to_string(c.ended) + "\n"),
                  std::string::npos)
            << log;
    }
    // The same for the Switcher of an ordinary user.
    EXPECT_EQ(3, Start(Args{"--switcherretail"}, {}, true).status);
    // A build that keeps running is a start that worked, and nothing is logged as failed for it.
    AddBuild("Agent.9");
    EXPECT_EQ(0, Start(Args{"--switcherretail"}).status);
    WaitForRecord("Agent.9");
    const std::string log = ReadFile(Root() / "Logs/Switcher.log");
    // The log still holds the failures of the earlier builds, so the search is for this build's
    // path directly followed by "failed".
    EXPECT_EQ(log.find("'" + (Root() / "Agent.9/Agent.app").string() + "' failed"), std::string::npos) << log;
}

TEST_F(SwitcherRoot, NoBundlePathEndsWith255BeforeAnythingElse) {
    // This Switcher takes its hooks from environment variables; the one set below makes the bundle
    // path unavailable.
    InstallSwitcher(HOOKED_SWITCHER_EXECUTABLE);
    AddBuild("Agent.1");
    const Outcome run = Start(Args{"--switcherretail"}, Args{"VEXMOOR_SWITCHER_NO_BUNDLE=1"});
    EXPECT_EQ(255, run.status);
    EXPECT_FALSE(Started("Agent.1"));
    // The run ends before the log folder is set and the arguments are parsed, so not even an
    // argument line is written.
    EXPECT_FALSE(Exists("Logs/Switcher.log"));
}

// A cancelled prompt gives 5 and a failed helper 3. The last two cases mark the limit on arguments
// of an elevated start: 49 pieces pass, 50 end with 2 and start nothing.
TEST_F(SwitcherRoot, ElevatedStartsOfAPlainUserGoThroughTheElevationHelper) {
    struct Case {
        const char* mode;
        int arguments;  // pieces passed on
        int status;
        bool started;
    } cases[] = {
        {"granted", 1, 0, true},   {"cancelled", 1, 5, false}, {"fails", 1, 3, false},
        {"granted", 50, 2, false}, {"granted", 49, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " with " + std::to_string(c.arguments) + " pieces");
        fs::remove_all(Root() / "Agent.7");
        fs::remove(Root() / "elevation.log");
        InstallSwitcher();
        AddBuild("Agent.7");
        const std::string helper = InstallElevationHelper(c.mode);
        // The pieces come as one argument holding line breaks, and "--switcheradmin" is no piece.
        std::string pieces = "--first";
        // For three pieces this builds "--first", "p1" and "p2" separated by line breaks, so the
        // number of pieces equals the case's count.
        for (int i = 1; i < c.arguments; ++i) pieces += "\np" + std::to_string(i);
        const Outcome run =
            Start(Args{"--switcheradmin", pieces}, Args{"VEXMOOR_ELEVATION_HELPER=" + helper}, true);
        EXPECT_EQ(c.status, run.status);
        if (!c.started) {
            EXPECT_FALSE(Started("Agent.7"));
            continue;
        }
        const Record record = WaitForRecord("Agent.7");
        EXPECT_EQ(size_t(c.arguments), record.arguments.size());
        const std::string asked = ReadFile(Root() / "elevation.log");
        // No port was passed, so the helper is asked to run the build's own file by its path, not
        // a /proc link.
        EXPECT_NE(asked.find((Root() / "Agent.7/Agent.app/Contents/MacOS/Agent").string() + " --first"),
                  std::string::npos)
            << asked;
    }
}

// An administrator Agent is elevated only from the image of the Agent that asked: a Switcher
// whose parent runs no program of the chosen build elevates nothing, whatever the build's file.
TEST_F(SwitcherRoot, AnAdministratorStartFromAnotherProgramIsRefused) {
    InstallSwitcher();
    AddBuild("Agent.7");
    // This helper would run whatever it is asked to, so a missing elevation log shows that the
    // refusal came before the helper was called.
    const std::string helper = InstallElevationHelper("granted");
    EXPECT_EQ(3, Start(Args{"--switcheradmin", "--adminport=4321"},
                       Args{"VEXMOOR_ELEVATION_HELPER=" + helper}, true)
                     .status);
    EXPECT_FALSE(fs::exists(Root() / "elevation.log"));
    EXPECT_FALSE(Started("Agent.7"));
    const std::string log = ReadFile(Root() / "Logs/Switcher.log");
    // A plain user's Switcher cannot even read its parent's (root's) program here.
    EXPECT_NE(log.find("switcher refuses to elevate build '" + (Root() / "Agent.7/Agent.app").string() +
                       "': the program of the Agent that asked cannot be read"),
              std::string::npos)
        << log;
}

TEST_F(SwitcherRoot, RootStartsTheBuildDirectlyAndNeverTakesAHelperFromTheEnvironment) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    InstallSwitcher();
    AddBuild("Agent.2");
    // Had this helper been used, the run would have ended with 5 instead of 0.
    const std::string helper = InstallElevationHelper("cancelled");
    EXPECT_EQ(0, Start(Args{"--switcheradmin"}, Args{"VEXMOOR_ELEVATION_HELPER=" + helper}).status);
    EXPECT_EQ(0u, WaitForRecord("Agent.2").euid);
    EXPECT_FALSE(fs::exists(Root() / "elevation.log"));
}

// Each channel has three builds with the oldest aged alike, so the channel alone decides what
// goes. The chosen build is Agent.30, hence retail is pruned, although beta is in the mask too.
TEST_F(SwitcherRoot, PrunesOldBuildsOfTheChosenChannelOnly) {
    InstallSwitcher();
    for (const char* folder : {"Agent.30", "Agent.29", "Agent.28", "Agent.beta.5", "Agent.beta.4",
                               "Agent.beta.3", "Agent.ptr.2", "Agent.ptr.1", "Agent.ptr.0"})
        AddBuild(folder);
    for (const char* folder : {"Agent.28", "Agent.beta.3", "Agent.ptr.0"})
        Age(folder, std::chrono::hours(24 * 15));
    EXPECT_EQ(0, Start(Args{"--switcherretail", "--switcherbeta"}).status);
    WaitForRecord("Agent.30");
    EXPECT_FALSE(Exists("Agent.28"));
    EXPECT_TRUE(Exists("Agent.beta.3"));  // another channel than the chosen build's
    EXPECT_TRUE(Exists("Agent.ptr.0"));   // outside the mask
    for (const char* folder : {"Agent.30", "Agent.29"}) EXPECT_TRUE(Exists(folder));

    // Two builds only: nothing goes.
    fs::remove_all(Root() / "Agent.ptr.1");
    EXPECT_EQ(0, Start(Args{"--switcherptr"}).status);
    WaitForRecord("Agent.ptr.2");
    // The aged Agent.ptr.0 stays because it is one of the two newest of its channel now: age alone
    // does not remove a build.
    for (const char* folder : {"Agent.ptr.2", "Agent.ptr.0"}) EXPECT_TRUE(Exists(folder)) << folder;
}

TEST_F(SwitcherRoot, ALinkedBuildFolderIsPrunedAsALinkAndLaterPrunesGoOn) {
    InstallSwitcher();
    // The target lies outside the root, so a removal that went through the link would show as a
    // missing program there.
    TempDir elsewhere;
    const fs::path target = fs::path(elsewhere.path()) / "shared-build";
    WriteBundle(target / "Agent.app", RECORDING_BUILD_EXECUTABLE);
    for (const char* folder : {"Agent.30", "Agent.29"}) AddBuild(folder);
    fs::create_directory_symlink(target, Root() / "Agent.28");
    // The path leads through the link, so it is the target's bundle that gets the old time.
    Age("Agent.28", std::chrono::hours(24 * 15));
    EXPECT_EQ(0, Start(Args{"--switcherretail"}).status);
    WaitForRecord("Agent.30");
    // symlink_status looks at the link itself; a plain exists would also be false for a link left
    // behind without its target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(Root() / "Agent.28")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(Root() / "Agent.28.deleting")));
    EXPECT_TRUE(fs::exists(target / "Agent.app/Contents/MacOS/Agent")) << "the link was followed";

    // A leftover of an earlier run, a link this time, does not stop the next prune.
    fs::create_directory_symlink(target, Root() / "Agent.27.deleting");
    AddBuild("Agent.26");
    Age("Agent.26", std::chrono::hours(24 * 15));
    // Otherwise the wait below would read the first run's record and miss whether the build
    // started again.
    fs::remove(Root() / "Agent.30/record");
    EXPECT_EQ(0, Start(Args{"--switcherretail"}).status);
    WaitForRecord("Agent.30");
    EXPECT_FALSE(fs::exists(fs::symlink_status(Root() / "Agent.27.deleting")));
    EXPECT_FALSE(Exists("Agent.26"));
    EXPECT_TRUE(fs::exists(target / "Agent.app/Contents/MacOS/Agent"));
}

// 4294967297 is 2^32 + 1 and would become 1 if cut to 32 bits, letting Agent.30 win. The twenty
// nines exceed 2^64, about 1.8 * 10^19, so that folder is named in the log and left out.
TEST_F(SwitcherRoot, BuildNumbersPast32BitsCountAndThosePast64AreLoggedAndSkipped) {
    InstallSwitcher();
    for (const char* folder : {"Agent.30", "Agent.4294967297", "Agent.99999999999999999999"})
        AddBuild(folder);
    EXPECT_EQ(0, Start(Args{"--switcherretail"}).status);
    EXPECT_GT(WaitForRecord("Agent.4294967297").pid, 0);
    EXPECT_FALSE(Started("Agent.30"));
    EXPECT_FALSE(Started("Agent.99999999999999999999"));
    const std::string log = ReadFile(Root() / "Logs/Switcher.log");
    EXPECT_NE(log.find("skipped build folder 'Agent.99999999999999999999'"), std::string::npos) << log;
}

// Agent.7 is old and the third of its channel, so it goes even though the start ended with 5: the
// prune does not depend on the start's result.
TEST_F(SwitcherRoot, ADeclinedElevationStillPrunes) {
    InstallSwitcher();
    for (const char* folder : {"Agent.9", "Agent.8", "Agent.7"}) AddBuild(folder);
    Age("Agent.7", std::chrono::hours(24 * 15));
    const std::string helper = InstallElevationHelper("cancelled");
    EXPECT_EQ(5, Start(Args{"--switcheradmin"}, Args{"VEXMOOR_ELEVATION_HELPER=" + helper}, true).status);
    EXPECT_FALSE(Started("Agent.9"));
    EXPECT_FALSE(Exists("Agent.7"));
}

// Kills the Switcher before the start, during the wait and in the middle of the prune, and then
// lets a plain run show that nothing half removed is left under a build's name.
TEST_F(SwitcherRoot, AKilledSwitcherLeavesEveryBuildWhole) {
    const char* builds[] = {"Agent.14", "Agent.13", "Agent.12", "Agent.11"};
    for (const std::string stage : {"before-start", "loop", "mid-prune"}) {
        SCOPED_TRACE(stage);
        for (const auto& entry : fs::directory_iterator(Root())) fs::remove_all(entry.path());
        InstallSwitcher(HOOKED_SWITCHER_EXECUTABLE);
        for (const char* folder : builds) AddBuild(folder);
        // Two builds are due for pruning, so a kill during the first removal leaves the second
        // still to be done.
        Age("Agent.12", std::chrono::hours(24 * 15));
        Age("Agent.11", std::chrono::hours(24 * 15));
        KillHeldAt(stage);
        // A build is renamed before its contents are deleted, so the kill leaves it under the
        // other name and not as a damaged build folder.
        if (stage == "mid-prune") {
            EXPECT_TRUE(Exists("Agent.12.deleting"));
        }
        // Held after the start, the build was started: wait for it, so that it is killed at the end.
        if (stage != "before-start") {
            EXPECT_GT(WaitForRecord("Agent.14").pid, 0);
        }
        // Makes the wait after the next run see a new start; before the start stage there is no
        // record, and removing nothing is no error.
        fs::remove(Root() / "Agent.14/record");

        // The next run starts the newest complete build and finishes the prune.
        InstallSwitcher();
        EXPECT_EQ(0, Start(Args{"--switcherretail"}).status);
        EXPECT_GT(WaitForRecord("Agent.14").pid, 0);
        for (const auto& entry : fs::directory_iterator(Root())) {
            const std::string name = entry.path().filename().string();
            // Takes in the builds 11 to 14 and their ".deleting" names, but not the Switcher's own
            // Agent.app or the logs.
            if (name.rfind("Agent.1", 0) != 0) continue;
            EXPECT_TRUE(fs::exists(entry.path() / "Agent.app/Contents/MacOS/Agent")) << name;
        }
        EXPECT_FALSE(Exists("Agent.12.deleting"));
        EXPECT_FALSE(Exists("Agent.12"));
        EXPECT_FALSE(Exists("Agent.11"));
    }
}

}  // namespace
