// The launcher program killed with SIGKILL, or its Agent killed under it, while it shows an
// install: a new user's launcher ("--install --igr=<folder>") on a virtual display, the Agent laid
// out by the install step and started by the launcher through the Switcher (the Agent's task-test
// build, whose installer holds until the test lets it go), and the publisher stand-in serving the
// product's install blob. Every wait is for a log line, a file or a process's end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Agent/Testing/AgentClient.h"
#include "Agent/Testing/AgentTestSupport.h"
#include "Agent/Testing/JsonText.h"
#include "Agent/Testing/ProductAgent.h"
#include "DocumentMirror.h"
#include "LauncherTome.h"
#include "PatchService.h"
#include "tests/e2e/UserHome.h"

namespace {

namespace fs = std::filesystem;

constexpr auto kGiveUp = std::chrono::seconds(240);  // only a ceiling for a test that has failed
constexpr const char* kProduct = "DRV";

bool WaitUntil(const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + kGiveUp;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

bool OnXServer() {
    return std::getenv("LAUNCHER_KILL_ON_X") != nullptr;
}

// The current test again in a copy of this program on a virtual display of its own, which both the
// launcher and xdotool use. True in the starting process, which has nothing more to do.
bool RerunOnXServer() {
    return EndToEnd::RerunOnXServer("LAUNCHER_KILL_ON_X");
}

// A command's standard output, its last line break removed.
std::string Output(const std::string& command) {
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
        pclose(pipe);
    }
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// The visible top-level windows of a process on the display.
std::set<std::string> VisibleWindows(pid_t pid) {
    std::set<std::string> windows;
    std::istringstream lines(
        Output("xdotool search --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null"));
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) windows.insert(line);
    return windows;
}

// What the display shows, as test-artifacts/launcher/<name>.png.
void SaveScreen(const std::string& name) {
    static int argc = 1;
    static char program[] = "LauncherKill_tests";
    static char* argv[] = {program, nullptr};
    static QGuiApplication application(argc, argv);
    const QString folder = QStringLiteral(VEXMOOR_BINARY_DIR "/test-artifacts/launcher");
    QDir().mkpath(folder);
    EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(
        folder + QLatin1Char('/') + QString::fromStdString(name) + QStringLiteral(".png")));
}

// Clicks the point of the window as the user would.
bool Click(const std::string& window, int x, int y) {
    return std::system(("xdotool mousemove --sync --window " + window + " " + std::to_string(x) + " " +
                        std::to_string(y) + " click 1")
                           .c_str()) == 0;
}

// The launcher program started as the user, from the bundle's copy in the user's games folder, on
// the display this process runs on. Its output goes to a file.
class LauncherRun {
public:
    LauncherRun(const fs::path& program, const EndToEnd::UserHome& home,
                const std::vector<std::string>& arguments, const std::vector<std::string>& more,
                const fs::path& output)
        : output_(output) {
        std::vector<std::string> argv{program.string()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<std::string> environment;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (entry.rfind("XDG_DATA_HOME=", 0) == 0 || entry.rfind("HOME=", 0) == 0 ||
                entry.rfind("VEXMOOR_FOLDER_ROOT=", 0) == 0 || entry.rfind("XDG_RUNTIME_DIR=", 0) == 0 ||
                entry.rfind("QT_QPA_PLATFORM=", 0) == 0 || entry.rfind("ASAN_OPTIONS=", 0) == 0)
                continue;
            environment.push_back(entry);
        }
        // In the sanitizer build what Qt and the web engine keep for the process would become the
        // launcher's exit status.
        const char* sanitizer = std::getenv("ASAN_OPTIONS");
        environment.push_back(std::string("ASAN_OPTIONS=") + (sanitizer ? sanitizer : "") +
                              ":detect_leaks=0");
        for (const std::string& entry : home.Environment()) environment.push_back(entry);
        environment.insert(environment.end(), more.begin(), more.end());
        // The single-instance channel in a runtime folder of the user's own, so that runs side by
        // side do not hand over to each other; the web engine's sandbox cannot start as root.
        const fs::path runtime = home.Root() / "runtime";
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
        environment.push_back("XDG_RUNTIME_DIR=" + runtime.string());
        if (geteuid() == 0) environment.push_back("QTWEBENGINE_DISABLE_SANDBOX=1");
        std::vector<char*> args, envp;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        for (auto& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, "/tmp");
        posix_spawn_file_actions_addopen(&actions, 1, output_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~LauncherRun() {
        if (pid_ > 0 && !reaped_) Kill();
    }
    pid_t Pid() const { return pid_; }
    bool Running() {
        if (pid_ <= 0 || reaped_) return false;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
        reaped_ = true;
        status_ = status;
        return false;
    }
    // Waits for the program's end: its exit code, or -1 when it was ended by a signal or did not
    // end before the ceiling.
    int Wait() {
        if (!WaitUntil([&] { return !Running(); })) return -1;
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
    }
    void Kill() {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status_, 0);
        reaped_ = true;
    }
    std::string Output() const { return AgentTest::ReadFile(output_); }

private:
    fs::path output_;
    pid_t pid_ = -1;
    bool reaped_ = false;
    int status_ = 0;
};

class LauncherKilled : public testing::Test {
protected:
    void SetUp() override {
        if (!OnXServer()) return;
        if (!mirror_.Available()) GTEST_SKIP() << mirror_.Reason();
        if (std::system("command -v xdotool >/dev/null") != 0) GTEST_SKIP() << "xdotool is not installed";
        const EndToEnd::ScriptRun run = home_.Run("install-agent.sh", {VEXMOOR_BINARY_DIR});
        ASSERT_EQ(run.status, 0) << run.output;
        // The Switcher starts the task-test build in place of the plain one.
        for (const auto& entry : fs::directory_iterator(home_.AgentFolder())) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("Agent.", 0) != 0 || name == "Agent.app" || !entry.is_directory()) continue;
            build_ = entry.path();
            const fs::path program = build_ / "Agent.app/Contents/MacOS/Agent";
            fs::remove(program);
            fs::copy_file(AGENT_TASK_TEST_EXECUTABLE, program);
        }
        ASSERT_FALSE(build_.empty());
        // Every Agent of the test, the restarted ones too, takes the port its folder names: one
        // this test keeps for them, which no other test's Agent can take.
        std::ofstream(home_.AgentFolder() / "Agent.dat") << AgentTest::ReservedPort();
        fs::create_directories(home_.Root() / "tmp");
        games_ = home_.Root() / "Games";
        fs::create_directories(games_);
        InstallLauncher();

        // The product as the publisher describes it; the installer data is the launcher's tome.
        Vexmoor::Publisher::PatchService::Build build;
        build.build = 1;
        build.installBlob = R"({"config": {"update_method": "simple update", "product": "clnt",
            "install_progress_info": [10000000],
            "form": {"eula": {"url": "http://eula.test/"}, "game_dir": {"default": "Applications",
                     "required_space": 1000000},
                     "language": {"default": ["enUS"], "list": ["enUS"]}}}})";
        build.gameBlob = R"({"config": {}})";
        service_.Publish(mirror_, kProduct, build);
        // The launcher's own product, as the launcher's install leaves it with the Agent: where the
        // publisher's patch service is.
        std::ofstream(home_.AgentFolder() / "agent.db") << AgentTest::GameDatabase(
            {{"client", R"({"product": "client", "patch_url": )" + AgentTest::Quoted(service_.Url()) +
                            R"(, "launch_path": )" + AgentTest::Quoted(Program().string()) +
                            R"(, "install_dir": )" + AgentTest::Quoted(games_.string()) + "}"}});
        const Vexmoor::Publisher::LauncherTome tome =
            Vexmoor::Publisher::MakeLauncherTome(uint32_t(getpid()) * 41u, 4, 10000);
        const std::string bytes = Vexmoor::Publisher::WriteLauncherTome(tome, home_.Root().string());
        ASSERT_FALSE(bytes.empty());
        tomePath_ = home_.Root() / "Media" / "Installer Tome.pkv";
        fs::create_directories(tomePath_.parent_path());
        std::ofstream(tomePath_, std::ios::binary) << bytes;
        target_ = games_ / "Drakon";
    }
    void TearDown() override {
        if (!OnXServer()) return;
        for (auto& run : runs_)
            if (run->Running()) run->Kill();
        EndToEnd::StopProgramsRunningFrom(home_.Root());
    }

    // The built bundle, its program hard-linked, in the user's games folder: the launcher writes its
    // logs beside its bundle.
    void InstallLauncher() {
        const fs::path bundle = games_ / "Vexmoor Launcher.app";
        fs::create_directories(bundle / "Contents/MacOS");
        fs::copy_file(fs::path(LAUNCHER_BUNDLE_PATH) / "Contents/Info.plist", bundle / "Contents/Info.plist");
        std::error_code error;
        fs::create_hard_link(fs::path(LAUNCHER_BUNDLE_PATH) / "Contents/MacOS/Vexmoor Launcher", Program(),
                             error);
        if (error)
            fs::copy_file(fs::path(LAUNCHER_BUNDLE_PATH) / "Contents/MacOS/Vexmoor Launcher", Program());
    }
    fs::path Program() const { return games_ / "Vexmoor Launcher.app/Contents/MacOS/Vexmoor Launcher"; }
    fs::path Record() const { return home_.Root() / "installer.json"; }
    fs::path Hold() const { return home_.Root() / "release"; }
    fs::path LogFile() const { return games_ / "Logs/Vexmoor Launcher.log"; }
    std::string Log() const { return AgentTest::ReadFile(LogFile()); }
    // The launcher's log from `from` on (each start adds to the same file).
    std::string LogSince(size_t from) const {
        const std::string log = Log();
        return from < log.size() ? log.substr(from) : std::string();
    }
    bool WaitForLog(size_t from, const std::string& line) {
        return WaitUntil([&] { return LogSince(from).find(line) != std::string::npos; });
    }
    // What a failure message needs: the launcher's log and output, and the Agent's log.
    std::string Story(size_t from = 0) const {
        std::string agent;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(build_ / "Logs", error))
            if (entry.path().filename().string().rfind("Agent", 0) == 0)
                agent += AgentTest::ReadFile(entry.path()).substr(0, 20000);
        std::string output;
        for (const auto& run : runs_) output += run->Output();
        return "\n--- launcher log\n" + LogSince(from) + "\n--- launcher output\n" + output.substr(0, 20000) +
               "\n--- agent log\n" + agent;
    }
    std::vector<pid_t> Agents() const { return EndToEnd::ProgramsRunningFrom(build_); }

    // The launcher as the installer starts it for a new user: unattended into the folder, with the
    // install media beside it.
    LauncherRun& Start() {
        runs_.push_back(std::make_unique<LauncherRun>(
            Program(), home_,
            std::vector<std::string>{"--game=DRV", "--install", "--igr=" + target_.string(),
                                     "--tomePath=" + tomePath_.string()},
            std::vector<std::string>{"TMPDIR=" + (home_.Root() / "tmp").string(),
                                     "AGENT_TEST_FREE_SPACE=1000000000",
                                     "AGENT_TEST_INSTALLER_RECORD=" + Record().string(),
                                     "AGENT_TEST_INSTALLER_HOLD=" + Hold().string()},
            home_.Root() / "launcher-output.txt"));
        return *runs_.back();
    }
    // Started, through the welcome and the options to the progress screen of the install, whose
    // installer then holds in the Agent.
    void StartInstalling(LauncherRun& run, size_t from) {
        ASSERT_GT(run.Pid(), 0);
        ASSERT_TRUE(WaitForLog(from, "[UIController] Opening Screen [1]\n")) << Story(from);
        ASSERT_TRUE(WaitUntil([&] { return fs::exists(Record()); })) << Story(from);
        ASSERT_EQ(Agents().size(), 1u) << Story(from);
        const std::string log = LogSince(from);
        EXPECT_NE(log.find("[UIController] Opening Screen [0]\n"), std::string::npos) << log;
        EXPECT_NE(log.find("[UIController] Submitting Install Ticket with \n\tGame[DRV]\n\tTarget Dir[" +
                           target_.string() + "]"),
                  std::string::npos)
            << log;
    }

    EndToEnd::UserHome home_;
    Vexmoor::Publisher::DocumentMirror mirror_;
    Vexmoor::Publisher::PatchService service_;
    fs::path build_;
    fs::path games_;
    fs::path tomePath_;
    fs::path target_;
    std::vector<std::unique_ptr<LauncherRun>> runs_;
};

// Where in the install the Agent is killed.
struct KillPoint {
    const char* name;
    bool releasedFirst;  // the installer let go just before the kill, racing with its end
};

void PrintTo(const KillPoint& point, std::ostream* out) {
    *out << point.name;
}

class LauncherAgentKilled : public LauncherKilled, public testing::WithParamInterface<KillPoint> {};

// The Agent killed while the progress screen shows the install: the launcher's next poll starts a
// new Agent through the Switcher. A held install is gone with its Agent: the launcher ends on that
// outcome, the error prompt, and once the user has read it goes back to the install options. One
// let go just before the kill may have ended first. Seen ended before the kill, the unattended
// launcher completes it and leaves by itself; learnt only after the failure, the game's state
// decides where the player lands after the prompt: the ready screen when the game is in place, the
// install options when it is not. The launcher never leaves on its own after telling of a failure.
TEST_P(LauncherAgentKilled, TheLauncherEndsOnTheInstallsOutcome) {
    if (RerunOnXServer()) return;
    LauncherRun& run = Start();
    StartInstalling(run, 0);
    if (HasFatalFailure()) return;
    // The main window with the progress screen, shown as the install starts.
    std::set<std::string> before;
    ASSERT_TRUE(WaitUntil([&] { return !(before = VisibleWindows(run.Pid())).empty(); })) << Story();
    SaveScreen(std::string("launcher-kill-agent-installing-") + GetParam().name);

    if (GetParam().releasedFirst) std::ofstream(Hold()) << "go";
    const pid_t killed = Agents().front();
    kill(killed, SIGKILL);
    waitpid(killed, nullptr, 0);  // this process is the subreaper of what the Switcher started

    const std::string kError = "[UIController] Error occurred ";
    ASSERT_TRUE(WaitUntil([&] { return Log().find(kError) != std::string::npos || !run.Running(); }))
        << Story();
    if (Log().find(kError) == std::string::npos) {
        ASSERT_TRUE(GetParam().releasedFirst) << "a holding install cannot end by itself" << Story();
        EXPECT_EQ(run.Wait(), 0) << Story();
        EXPECT_NE(Log().find("newState: InstallComplete"), std::string::npos) << Story();
        EXPECT_TRUE(fs::is_directory(target_)) << Story();
        return;
    }
    // The error prompt: a window of the launcher's that was not there before. The launcher waits
    // for the player whatever the Agent answers meanwhile.
    std::string prompt;
    ASSERT_TRUE(WaitUntil([&] {
        for (const std::string& window : VisibleWindows(run.Pid()))
            if (!before.count(window)) prompt = window;
        return !prompt.empty() || !run.Running();
    })) << Story();
    ASSERT_FALSE(prompt.empty()) << "the launcher left while telling of a failure" << Story();
    SaveScreen(std::string("launcher-kill-agent-error-") + GetParam().name);
    EXPECT_TRUE(run.Running()) << "the prompt waits for the user";
    EXPECT_TRUE(WaitUntil([&] {
        const std::vector<pid_t> agents = Agents();
        return agents.size() == 1 && agents.front() != killed;
    })) << "a new Agent runs"
        << Story();
    // The user reads it and clicks its Ok (the centre of the left button of the product's prompt
    // form; the button takes no keyboard focus): a failed install is no reason to quit.
    const size_t told = Log().find(kError);
    EXPECT_TRUE(Click(prompt, 135, 205));
    const std::string kOptions = "[UIController] Opening Screen [0]\n";
    const std::string kReady = "newState: GameIsReady";
    EXPECT_TRUE(WaitUntil([&] {
        const std::string after = LogSince(told);
        return after.find(kOptions) != std::string::npos || after.find(kReady) != std::string::npos ||
               !run.Running();
    })) << Story();
    EXPECT_TRUE(run.Running()) << "the launcher left after a failure" << Story();
    const std::string after = LogSince(told);
    EXPECT_EQ(after.find("OnAction cancel update complete"), std::string::npos) << Story();
    if (after.find(kReady) != std::string::npos) {
        // The game is in place: its install is complete and the player can play it.
        EXPECT_TRUE(GetParam().releasedFirst) << "a held install cannot have completed" << Story();
        EXPECT_NE(after.find("newState: InstallComplete"), std::string::npos) << Story();
        EXPECT_EQ(after.find(kOptions), std::string::npos) << Story();
        EXPECT_TRUE(fs::is_directory(target_)) << Story();
    } else {
        // Not in place: back at the install options, from which it can be tried again.
        EXPECT_NE(after.find(kOptions), std::string::npos) << Story();
        EXPECT_EQ(after.find("newState: InstallComplete"), std::string::npos) << Story();
    }
    kill(run.Pid(), SIGTERM);
    run.Wait();
    if (!GetParam().releasedFirst) {
        EXPECT_FALSE(fs::exists(target_)) << "the held install made no game folder";
    }
}

INSTANTIATE_TEST_SUITE_P(KillPoints, LauncherAgentKilled,
                         testing::Values(KillPoint{"InstallerHolding", false},
                                         KillPoint{"InstallerLetGo", true}),
                         [](const testing::TestParamInfo<KillPoint>& info) { return info.param.name; });

// Whether, when the killed launcher is started again, the Agent still has the install the dead one
// asked for. It drops a resource once no live client follows it, at its next check of its clients
// (every ten seconds): which comes first, that check or the new launcher's look at the game, is
// the machine's affair, so each case decides it.
struct Restart {
    const char* name;
    bool followed;  // another live client (this test) follows the install, so the Agent keeps it
};

void PrintTo(const Restart& restart, std::ostream* out) {
    *out << restart.name;
}

class LauncherKilledMidInstall : public LauncherKilled, public testing::WithParamInterface<Restart> {
protected:
    // The Agent's logs (each file dated in its name), whole.
    std::string AgentLog() const {
        std::string text;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(build_ / "Logs", error))
            if (entry.path().filename().string().rfind("Agent", 0) == 0)
                text += AgentTest::ReadFile(entry.path());
        return text;
    }
};

// The launcher killed while it shows the install. Started again, it is not held up by the dead
// one's single-instance lock. When the install still runs it is found as a conflict and resolved
// (the Agent cancels it) before the welcome; when the Agent has dropped it already, the game is
// simply not installed. Either way the launcher installs again, without an error, and once that
// install is let go the unattended launcher leaves.
TEST_P(LauncherKilledMidInstall, StartedAgainTheLauncherInstallsAfresh) {
    if (RerunOnXServer()) return;
    LauncherRun& first = Start();
    StartInstalling(first, 0);
    if (HasFatalFailure()) return;
    const pid_t agent = Agents().front();
    // This process as a client of the Agent, so that it does not close for want of clients while
    // no launcher runs; it follows the install only where the case says so.
    const uint16_t port = uint16_t(std::atoi(AgentTest::ReadFile(home_.AgentFolder() / "Agent.dat").c_str()));
    const std::string token = AgentTest::TakeToken(port);
    ASSERT_FALSE(token.empty()) << Story();
    const std::string kDropped =
        "Removing uri \"/install/" + std::string(kProduct) + "\" since it has no process";
    if (GetParam().followed) {
        const std::string body = R"({"uri": "/install/)" + std::string(kProduct) + R"("})";
        ASSERT_EQ(AgentTest::Call(port, "POST", "/testinterest", token, body).status, 200);
    }
    first.Kill();
    fs::remove(Record());
    // What the dead launcher leaves of its single-instance channel: its lock and socket.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(home_.Root() / "runtime"))
        left.push_back(entry.path().filename().string());
    EXPECT_NE(testing::PrintToString(left).find(".lock"), std::string::npos) << testing::PrintToString(left);
    if (!GetParam().followed) {
        ASSERT_TRUE(WaitUntil([&] { return AgentLog().find(kDropped) != std::string::npos; })) << Story();
    }

    const size_t from = Log().size();
    LauncherRun& second = Start();
    StartInstalling(second, from);
    if (HasFatalFailure()) return;
    SaveScreen(std::string("launcher-kill-launcher-installing-again-") + GetParam().name);
    EXPECT_EQ(Agents(), std::vector<pid_t>{agent}) << "the same Agent serves the second launcher";
    std::string log = LogSince(from);
    EXPECT_EQ(log.find("Another instance is already running"), std::string::npos) << log;
    EXPECT_EQ(log.find("[UIController] Error occurred"), std::string::npos) << log;
    const size_t welcome = log.find("[UIController] Opening Screen [0]");
    const size_t resolved = log.find("[AgentClient] Performing operation 22...");
    if (GetParam().followed) {
        // Resolved (the conflict's follow-up checks the game again) before the welcome.
        EXPECT_NE(resolved, std::string::npos) << log;
        EXPECT_LT(resolved, welcome) << log;
        EXPECT_EQ(AgentLog().find(kDropped), std::string::npos) << "a followed install stays";
    } else {
        EXPECT_EQ(resolved, std::string::npos) << "no conflict once the install is gone" << log;
        EXPECT_LT(log.find("OnAction install not found"), welcome) << log;
    }

    std::ofstream(Hold()) << "go";
    EXPECT_EQ(second.Wait(), 0) << Story(from);
    log = LogSince(from);
    EXPECT_EQ(log.find("[UIController] Error occurred"), std::string::npos) << log;
    EXPECT_TRUE(fs::is_directory(target_)) << Story(from);
    EXPECT_NE(AgentTest::ReadFile(Record()).find(target_.string()), std::string::npos)
        << AgentTest::ReadFile(Record());
}

INSTANTIATE_TEST_SUITE_P(Restarts, LauncherKilledMidInstall,
                         testing::Values(Restart{"InstallStillRunning", true},
                                         Restart{"InstallDroppedByTheAgent", false}),
                         [](const testing::TestParamInfo<Restart>& info) { return info.param.name; });

}  // namespace
