// scripts/run-launcher.sh as a new user runs it, on an X server of the test's own: the publisher
// stand-in serves the product, the user drives the launcher's window from outside with xdotool
// (keys and clicks, as a player would), and the test follows the launcher's log and the Agent's
// requests through the install, the first play, a second start and a repair.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Agent/Testing/AgentTestSupport.h"
#include "Agent/Testing/JsonText.h"
#include "DocumentMirror.h"
#include "LauncherTome.h"
#include "OnDemandProduct.h"
#include "PatchService.h"
#include "PublisherRun.h"
#include "UploadedPackage.h"
#include "UserHome.h"

namespace {

namespace fs = std::filesystem;
using AgentTest::ReadFile;

constexpr auto kGiveUp = std::chrono::seconds(60);  // only a ceiling for a run that has failed
const char* const kOnX = "RUN_LAUNCHER_ON_X";
const char* const kRules = "OSX:VIDEO:RAM:*:1+|GOOD|http://support.example/drivers\n";

// The test again in a process of its own on a fresh X server; true when this process is the
// starter, which has nothing more to do.
bool RerunOnXServer() {
    return EndToEnd::RerunOnXServer(kOnX);
}

// The command's standard output (its errors go to the test's).
std::string Output(const std::string& command, int* status = nullptr) {
    std::string text;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return text;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
    const int result = pclose(pipe);
    if (status) *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
    return text;
}

bool WaitUntil(const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + kGiveUp;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// Occurrences of the needle in the text.
size_t Count(const std::string& text, const std::string& needle) {
    size_t count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
    return count;
}

// The launcher as run-launcher.sh starts it: the script becomes the launcher (it ends with exec),
// so its process is the launcher's.
class ScriptRun {
public:
    ScriptRun(const EndToEnd::UserHome& home, const std::vector<std::string>& arguments,
              const fs::path& output)
        : output_(output) {
        // Started as the README types it, not through bash: the script must be executable.
        std::vector<std::string> argv{VEXMOOR_SOURCE_DIR "/scripts/run-launcher.sh"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<std::string> environment;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            static const char* const kDropped[] = {
                "XDG_DATA_HOME=",   "HOME=",           "VEXMOOR_FOLDER_ROOT=", "XDG_RUNTIME_DIR=",
                "XDG_CONFIG_HOME=", "XDG_CACHE_HOME=", "ASAN_OPTIONS=",        kOnX};
            bool dropped = false;
            for (const char* prefix : kDropped) dropped = dropped || entry.rfind(prefix, 0) == 0;
            if (!dropped) environment.push_back(entry);
        }
        for (const std::string& entry : home.Environment()) environment.push_back(entry);
        // In the sanitizer build what Qt and the web engine keep for the process would become the
        // launcher's exit status.
        const char* sanitizer = std::getenv("ASAN_OPTIONS");
        environment.push_back(std::string("ASAN_OPTIONS=") + (sanitizer ? sanitizer : "") +
                              ":detect_leaks=0");
        const fs::path user = home.Root() / "home/player";
        const fs::path runtime = home.Root() / "runtime";
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
        fs::create_directories(home.Root() / "tmp");
        environment.push_back("XDG_RUNTIME_DIR=" + runtime.string());
        // The launcher's settings and the web view's cache stay in the user's home.
        environment.push_back("XDG_CONFIG_HOME=" + (user / ".config").string());
        environment.push_back("XDG_CACHE_HOME=" + (user / ".cache").string());
        environment.push_back("TMPDIR=" + (home.Root() / "tmp").string());
        // The test game the Agent starts writes its arguments there.
        environment.push_back("FAKE_GAME_FOLDER=" + (home.Root() / "Started").string());
        fs::create_directories(home.Root() / "Started");
        if (geteuid() == 0) environment.push_back("QTWEBENGINE_DISABLE_SANDBOX=1");
        std::vector<char*> args, envp;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        for (auto& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, output_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~ScriptRun() {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            Wait();
        }
    }
    pid_t Pid() const { return pid_; }
    bool Running() {
        if (pid_ <= 0 || reaped_) return false;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
        reaped_ = true;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return false;
    }
    // The exit status, or -1 when the launcher did not end within the bound.
    int Wait() {
        if (!WaitUntil([this] { return !Running(); })) return -1;
        return status_;
    }
    std::string Output() const { return ReadFile(output_); }

private:
    fs::path output_;
    pid_t pid_ = -1;
    bool reaped_ = false;
    int status_ = -1;
};

class RunLauncher : public testing::Test {
protected:
    static constexpr const char* kProduct = "DRV";

    void SetUp() override {
        if (getenv(kOnX) == nullptr) return;
        if (!mirror_.Available()) GTEST_SKIP() << mirror_.Reason();
        artifacts_ = fs::path(VEXMOOR_BINARY_DIR) / "test-artifacts/launcher";
        fs::create_directories(artifacts_);

        // The agreement the set-up's form names, long enough to scroll.
        std::string agreement = "<html><body><h1>End User License Agreement</h1>";
        for (int i = 1; i <= 80; ++i)
            agreement += "<p>" + std::to_string(i) + ". The player agrees to play fair.</p>";
        mirror_.Put("eula/DRV-enUS.html",
                    agreement + "<p id=\"end\">End of the agreement.</p></body></html>");

        Vexmoor::Publisher::PatchService::Build build;
        build.build = 1;
        build.installBlob = R"({"config": {"update_method": "simple update", "product": "clnt",
            "install_progress_info": [10000000],
            "form": {"eula": {"url": )" +
                            AgentTest::Quoted(mirror_.Url("/eula/DRV-enUS.html")) +
                            R"(}, "game_dir": {"default": "Applications", "dirname": "Dravoth Realms",
                            "game_dir": )" +
                            AgentTest::Quoted(GameFolder().string()) + R"(, "required_space": 1000000},
                     "language": {"default": ["enUS"], "list": ["enUS"]}}}})";
        build.gameBlob = R"({"config": {"binary_launch_path": "Game.app"}})";
        service_.Publish(mirror_, kProduct, build);

        // The driver rules of the product's version service: every card is good.
        mirror_.Put("update/DRV-video-enUS.txt", kRules);

        // The installer data the launcher is pointed at, as on the product's media.
        tome_ = Vexmoor::Publisher::MakeLauncherTome(uint32_t(getpid()) * 41u, 4, 20000);
        const std::string bytes = Vexmoor::Publisher::WriteLauncherTome(tome_, home_.Root().string());
        ASSERT_FALSE(bytes.empty());
        fs::create_directories(home_.Root() / "Media");
        tomePath_ = home_.Root() / "Media" / "Installer Tome.pkv";
        std::ofstream(tomePath_, std::ios::binary) << bytes;

        // The Agent takes the port its folder names: one this test keeps for its Agents, not the
        // usual.
        fs::create_directories(home_.AgentFolder());
        agentPort_ = AgentTest::ReservedPort();
        std::ofstream(home_.AgentFolder() / "Agent.dat") << agentPort_;
    }
    void TearDown() override { EndToEnd::StopProgramsRunningFrom(home_.Root()); }

    // The folder the publisher's form proposes: the user's own, not the system's applications.
    fs::path GameFolder() const { return home_.Root() / "home/player/Games/Dravoth Realms"; }
    fs::path ClientFolder() const { return home_.Data() / "Orvalis/Client"; }
    std::string LauncherLog() const { return ReadFile(ClientFolder() / "Logs/Vexmoor Launcher.log"); }
    // The Agent's own logs of every start, oldest first.
    std::string AgentLog() const {
        std::vector<fs::path> files;
        std::error_code error;
        for (const auto& build : fs::directory_iterator(home_.AgentFolder(), error)) {
            const std::string name = build.path().filename().string();
            if (name.rfind("Agent.", 0) != 0 || !build.is_directory()) continue;
            for (const auto& entry : fs::directory_iterator(build.path() / "Logs", error))
                if (entry.path().filename().string().rfind("Agent-", 0) == 0) files.push_back(entry.path());
        }
        std::sort(files.begin(), files.end());
        std::string text;
        for (const fs::path& file : files) text += ReadFile(file);
        return text;
    }
    std::string AgentClientLog() const {
        std::string text;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(ClientFolder() / "Logs", error))
            if (entry.path().filename().string().rfind("agentclient-", 0) == 0)
                text += ReadFile(entry.path());
        return text;
    }
    // The process ids of the test games started so far (each writes "<pid>.args").
    std::vector<int> Started() const {
        std::vector<int> pids;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(home_.Root() / "Started", error)) {
            const std::string name = entry.path().filename().string();
            if (name.size() > 5 && name.compare(name.size() - 5, 5, ".args") == 0)
                pids.push_back(std::stoi(name));
        }
        return pids;
    }
    // The launcher's log for the failure message; the output and the Agent client's log go to
    // test-artifacts/launcher/run-launcher-output.txt.
    std::string Diagnostics() const {
        std::ofstream(artifacts_ / "run-launcher-output.txt")
            << "--- launcher log:\n"
            << LauncherLog() << "\n--- script and launcher output:\n"
            << ReadFile(home_.Root() / "run.txt") << "\n--- Agent client log:\n"
            << AgentClientLog() << "\n--- Agent log:\n"
            << AgentLog();
        return "\n--- launcher log:\n" + LauncherLog();
    }

    // Waits for the launcher's log to hold the line `count` times; false at once when the
    // launcher shows an error instead.
    bool WaitForLog(const std::string& line, size_t count = 1) {
        bool failed = false;
        const bool seen = WaitUntil([&] {
            const std::string log = LauncherLog();
            failed = log.find("[UIController] Error occurred") != std::string::npos;
            return failed || Count(log, line) >= count;
        });
        if (failed) Shot("error");
        return seen && !failed;
    }
    bool WaitForAgent(const std::string& text, size_t count = 1) {
        return WaitUntil([&] { return Count(AgentLog(), text) >= count; });
    }

    // What the X server shows, as test-artifacts/launcher/run-launcher-<name>.png.
    void Shot(const std::string& name) {
        const fs::path file = artifacts_ / ("run-launcher-" + name + ".png");
        const std::string command = "ffmpeg -loglevel error -y -f x11grab -video_size 1280x1024 -i '" +
                                    std::string(getenv("DISPLAY")) + "' -frames:v 1 '" + file.string() + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
    }

    // The launcher's visible windows.
    std::vector<std::string> VisibleWindows(pid_t pid) {
        std::vector<std::string> ids;
        std::istringstream lines(
            Output("xdotool search --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null"));
        for (std::string id; std::getline(lines, id);) ids.push_back(id);
        return ids;
    }
    // The launcher's main window (its largest visible window).
    std::string MainWindow(pid_t pid) {
        std::string found;
        WaitUntil([&] {
            const std::string ids =
                Output("xdotool search --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null");
            long best = 0;
            std::istringstream lines(ids);
            for (std::string id; std::getline(lines, id);) {
                const std::string geometry = Output("xdotool getwindowgeometry " + id);
                std::smatch match;
                if (!std::regex_search(geometry, match, std::regex("Geometry: (\\d+)x(\\d+)"))) continue;
                const long area = std::stol(match[1]) * std::stol(match[2]);
                if (area > best) {
                    best = area;
                    found = id;
                }
            }
            return best > 100 * 100;
        });
        return found;
    }
    // Keys typed into the window, as a player at the keyboard.
    void Keys(const std::string& window, const std::string& keys) {
        int status = -1;
        Output("xdotool windowfocus --sync " + window + " key --clearmodifiers " + keys, &status);
        EXPECT_EQ(status, 0) << keys;
    }
    // A click at the point of the window.
    void Click(const std::string& window, int x, int y) {
        int status = -1;
        Output("xdotool mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) +
                   " click 1",
               &status);
        EXPECT_EQ(status, 0);
    }

    // The window's top-left corner on the screen.
    std::pair<int, int> Origin(const std::string& window) {
        const std::string geometry = Output("xdotool getwindowgeometry " + window);
        std::smatch match;
        if (!std::regex_search(geometry, match, std::regex("Position: (-?\\d+),(-?\\d+)"))) return {0, 0};
        return {std::stoi(match[1]), std::stoi(match[2])};
    }
    // The colour of one pixel of the screen, as red, green and blue.
    std::vector<int> Pixel(int x, int y) {
        const std::string bytes =
            Output("ffmpeg -loglevel error -f x11grab -video_size 1280x1024 -i '" +
                   std::string(getenv("DISPLAY")) + "' -frames:v 1 -f rawvideo -pix_fmt rgb24 - 2>/dev/null");
        const size_t at = (size_t(y) * 1280 + size_t(x)) * 3;
        if (x < 0 || y < 0 || x >= 1280 || bytes.size() < at + 3) return {};
        return {uint8_t(bytes[at]), uint8_t(bytes[at + 1]), uint8_t(bytes[at + 2])};
    }
    // The skin draws an enabled button red and a disabled one grey.
    bool LooksEnabled(int x, int y) {
        const std::vector<int> rgb = Pixel(x, y);
        return rgb.size() == 3 && rgb[0] > rgb[1] + 60 && rgb[0] > rgb[2] + 60;
    }

    // The player installs through the launcher's window: the welcome screen, the options with
    // the agreement read to its end and accepted, the progress to its end. `window` gets the main
    // window.
    // With `toTheEnd` false it returns once the progress screen shows the install running.
    void InstallThroughTheWindow(ScriptRun& run, std::string* mainWindow, bool toTheEnd = true) {
        // The welcome screen of a product that is not installed (the installer checks no Agent
        // update: that screen belongs to an installed product's start).
        ASSERT_TRUE(WaitForLog("[UIController] Opening Screen [0]")) << Diagnostics();
        const std::string window = MainWindow(run.Pid());
        *mainWindow = window;
        ASSERT_FALSE(window.empty()) << Diagnostics();
        Shot("welcome");
        Keys(window, "Return");
        ASSERT_TRUE(WaitForLog("newState: InstallOptions")) << Diagnostics();

        // The options screen with the agreement, whose accept button stays off until the end of the
        // agreement was shown: End scrolls there (pressed again while the page is still loading).
        ASSERT_TRUE(WaitForLog("[UIController] Opening Screen [0]", 2)) << Diagnostics();
        Shot("options");
        const auto [left, top] = Origin(window);
        // A point of the accept button beside its text: the main window's screen holder at (20, 124),
        // the button at (610, 374) and 130 x 34 in it (the forms' geometry).
        const int acceptX = left + 20 + 610 + 12, acceptY = top + 124 + 374 + 17;
        // The screen is drawn once its folder's Change button (at (470, 337), 130 x 30) shows: until
        // then the welcome screen's Exit, red where Accept comes, would pass for an enabled Accept.
        ASSERT_TRUE(WaitUntil([&] { return LooksEnabled(left + 20 + 470 + 12, top + 124 + 337 + 15); }))
            << Diagnostics();
        // The player clicks into the agreement, then presses End.
        Click(window, 20 + 20 + 360, 124 + 10 + 148);
        const bool read = WaitUntil([&] {
            if (LooksEnabled(acceptX, acceptY)) return true;
            Keys(window, "End");
            return false;
        });
        if (!read) Shot("agreement-unread");
        ASSERT_TRUE(read) << "window at " << left << "," << top << ", the button's colour "
                          << testing::PrintToString(Pixel(acceptX, acceptY)) << Diagnostics();
        Shot("agreement-read");
        // The player clicks Accept: the keyboard's focus is in the agreement's web page, whose
        // unhandled Return reaches the screen only when the page's process hands it back, which a
        // busy machine did not do within the wait.
        Click(window, 20 + 610 + 12, 124 + 374 + 17);

        // The ticket goes to the Agent and the progress screen follows the install to its end.
        ASSERT_TRUE(WaitForLog("newState: Installing")) << Diagnostics();
        ASSERT_TRUE(WaitForLog("[UIController] Opening Screen [1]")) << Diagnostics();
        Shot("installing");
        if (!toTheEnd) return;
        ASSERT_TRUE(WaitForLog("newState: InstallComplete")) << Diagnostics();
        Shot("install-complete");
    }

    // The arguments the README passes from the stand-in's output to run-launcher.sh.
    static std::vector<std::string> StandInArguments(const EndToEnd::PublisherRun& publisher) {
        return {"--build-dir=" VEXMOOR_BINARY_DIR,
                "--no-build",
                "--game=" + publisher.Printed("--game"),
                "--patch-url=" + publisher.Printed("--patch-url"),
                "--version-service=" + publisher.Printed("--version-service"),
                "--link-service=" + publisher.Printed("--link-service"),
                "--tomePath=" + publisher.Printed("--tomePath"),
                "--patch-key=" + publisher.Printed("--patch-key")};
    }

    std::vector<std::string> Arguments() const {
        std::string versionService = mirror_.Url("/");
        versionService.pop_back();
        return {"--build-dir=" VEXMOOR_BINARY_DIR, "--no-build", "--patch-url=" + service_.Url(),
                "--version-service=" + versionService, "--tomePath=" + tomePath_.string()};
    }

    EndToEnd::UserHome home_;
    Vexmoor::Publisher::DocumentMirror mirror_;
    Vexmoor::Publisher::PatchService service_;
    Vexmoor::Publisher::LauncherTome tome_;
    fs::path tomePath_;
    fs::path artifacts_;
    uint16_t agentPort_ = 0;
};

TEST_F(RunLauncher, ANewUserInstallsPlaysStartsAgainAndRepairs) {
    if (RerunOnXServer()) return;
    const fs::path output = home_.Root() / "run.txt";
    // The install media start the launcher as the product's installer, with their installer data.
    std::vector<std::string> arguments = Arguments();
    arguments.push_back("--install");
    ScriptRun run(home_, arguments, output);
    ASSERT_GT(run.Pid(), 0);

    std::string window;
    InstallThroughTheWindow(run, &window);
    if (HasFatalFailure()) return;
    const std::string agent = AgentLog();
    EXPECT_NE(agent.find("Agent started on port #" + std::to_string(agentPort_) + "\n"), std::string::npos);
    // The ticket with the form answered, then the tracker's reads of the install's stages.
    const size_t finalized = agent.find("\"finalized\" : true");
    EXPECT_NE(finalized, std::string::npos);
    EXPECT_NE(agent.rfind("Request Issued: POST /install", finalized), std::string::npos);
    EXPECT_NE(agent.find("Request Issued: GET /install/DRV", finalized), std::string::npos);

    // Play: the driver check, then the Agent starts the game. This test's installer data holds
    // only the launcher's files, so the built fake game is put in the installed folder; its
    // bundle names its build, which the Agent's update compares with the published one.
    fs::copy(FAKE_GAME_BUNDLE, GameFolder() / "Game.app", fs::copy_options::recursive);
    std::ofstream(GameFolder() / "Game.app/Contents/Info.plist", std::ios::trunc)
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
           "\t<key>CFBundleExecutable</key>\n\t<string>FakeGame</string>\n"
           "\t<key>VexmoorFileVersion</key>\n\t<string>1.0.0.1</string>\n</dict>\n</plist>\n";
    Keys(window, "Return");
    ASSERT_TRUE(WaitForLog("newState: Launching")) << Diagnostics();
    // The check fetched the stand-in's rules and keeps them beside the launcher.
    EXPECT_TRUE(mirror_.WaitForFetches("update/DRV-video-enUS.txt", 1));
    EXPECT_EQ(ReadFile(ClientFolder() / "Support/DRV-driverinfo.txt"), kRules);
    ASSERT_TRUE(WaitUntil([&] { return !Started().empty(); })) << Diagnostics() << AgentLog();
    Shot("playing");
    EXPECT_NE(AgentLog().find("POST /gamesession"), std::string::npos);
    const int status = run.Wait();
    EXPECT_EQ(status, 0) << Diagnostics();

    // The player quits the game; the Agent sees its session end.
    const std::vector<int> games = Started();
    for (int pid : games) kill(pid, SIGTERM);
    ASSERT_TRUE(WaitForAgent("gamesession", 1)) << AgentLog();

    // Started again, as the installed product's launcher: the Agent check, the version check
    // with nothing to update, the game ready.
    const size_t before = Count(LauncherLog(), "newState: GameIsReady");
    ScriptRun again(home_, Arguments(), output);
    ASSERT_GT(again.Pid(), 0);
    ASSERT_TRUE(WaitForLog("[UIController] Opening Screen [5]")) << Diagnostics();
    // A first start after the install runs the update once, which finds the game up to date.
    ASSERT_TRUE(WaitForLog("newState: UpdateSkipped")) << Diagnostics();
    ASSERT_TRUE(WaitForLog("newState: GameIsReady", before + 1)) << Diagnostics();
    const std::string second = MainWindow(again.Pid());
    ASSERT_FALSE(second.empty()) << Diagnostics();
    Shot("ready-again");

    // Repair Tool from the Help menu: the menu bar's Help at (141, 101) of the window, its second
    // entry.
    const size_t windows = VisibleWindows(again.Pid()).size();
    Click(second, 141, 101);
    // The menu is a window of its own; the keys go to it once it shows.
    ASSERT_TRUE(WaitUntil([&] { return VisibleWindows(again.Pid()).size() > windows; })) << Diagnostics();
    Output("xdotool key --clearmodifiers Down Down Return");
    ASSERT_TRUE(WaitForLog("newState: RepairingInit")) << Diagnostics();
    Shot("repair-asked");
    ASSERT_TRUE(WaitForLog("newState: RepairingComplete")) << Diagnostics();
    EXPECT_NE(AgentLog().find("POST /repair"), std::string::npos);
    // The game is kept by the simple updater: the Agent's repair has no torrent data to check and
    // runs to its end, and the launcher goes back to the ready game.
    ASSERT_TRUE(WaitForLog("newState: GameIsReady", before + 2)) << Diagnostics();
    Shot("repair-complete");

    // Play again after the repair: a click on Play (at (620, 320), 136 x 64, on the screen),
    // which the repair's message leaves free.
    Click(second, 20 + 620 + 68, 124 + 320 + 32);
    ASSERT_TRUE(WaitForLog("newState: Launching")) << Diagnostics();
    ASSERT_TRUE(WaitUntil([&] { return Started().size() > games.size(); })) << Diagnostics();
    Shot("playing-again");
    EXPECT_EQ(again.Wait(), 0) << Diagnostics();
    Diagnostics();
}

// The README's "Try it" as written: the stand-in from run-publisher.sh, the launcher from
// run-launcher.sh with the addresses the stand-in printed, the install through the window, Play
// ending in the test game's window, started by the installed game stub; then Ctrl-C to the stand-in.
TEST_F(RunLauncher, TryItAsTheReadmeSays) {
    if (RerunOnXServer()) return;
    const fs::path user = home_.Root() / "home/player";
    EndToEnd::PublisherRun publisher(home_.Root() / "publisher", home_.Root() / "publisher.txt",
                                     {"HOME=" + user.string()});
    ASSERT_TRUE(publisher.WaitUntilReady()) << publisher.Output();
    std::vector<std::string> arguments = StandInArguments(publisher);
    arguments.insert(arguments.begin() + 2, "--install");
    ScriptRun run(home_, arguments, home_.Root() / "run.txt");
    ASSERT_GT(run.Pid(), 0);
    std::string window;
    InstallThroughTheWindow(run, &window);
    if (HasFatalFailure()) return;
    // The Agent checks patch archives with the stand-in's throwaway key, kept for its user only.
    std::string key = ReadFile(publisher.Printed("--patch-key"));
    while (!key.empty() && key.back() == '\n') key.pop_back();
    ASSERT_FALSE(key.empty());
    EXPECT_EQ(ReadFile(home_.AgentFolder() / "Agent.settings"), "archive_signature_key=" + key + "\n");
    EXPECT_EQ(fs::status(home_.AgentFolder() / "Agent.settings").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    // The folder the stand-in's form names holds the installer data's files byte for byte, and
    // nothing more than the install's own log and the Agent's record of the product; the programs
    // can be started.
    const fs::path game = user / "Games/DRV";
    std::set<std::string> expected;
    for (const auto& file : Vexmoor::Publisher::MakeStandInTome().files) {
        std::string name = file.name;
        std::replace(name.begin(), name.end(), '\\', '/');
        expected.insert(name);
        EXPECT_TRUE(ReadFile(game / name) == file.data) << name;
    }
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(game, error)) {
        if (!entry.is_regular_file()) continue;
        const std::string name = entry.path().lexically_relative(game).string();
        EXPECT_TRUE(expected.count(name) == 1 || name == "Launcher Install Log.html" || name == ".agent.db")
            << name;
    }
    for (const char* program :
         {"Tharvex II.app/Contents/MacOS/Tharvex II", "Versions/Base00001/TX2.app/Contents/MacOS/TX2"})
        EXPECT_EQ(access((game / program).c_str(), X_OK), 0) << program;

    // Play: the driver check reads the stand-in's rules, the Agent starts the stub, the stub the
    // newest build of the game, whose window shows.
    Keys(window, "Return");
    ASSERT_TRUE(WaitForLog("newState: Launching")) << Diagnostics();
    const fs::path marks = game / "Versions/Base00001";
    std::string shown;
    const bool mapped = WaitUntil([&] {
        std::istringstream found(Output("xdotool search --onlyvisible --name '^TX2 test game$' 2>/dev/null"));
        std::getline(found, shown);
        return !shown.empty();
    });
    Shot("try-it-play");
    ASSERT_TRUE(mapped) << Diagnostics() << AgentLog();
    EXPECT_NE(ReadFile(ClientFolder() / "Support/DRV-driverinfo.txt").find("|GOOD|"), std::string::npos);
    EXPECT_NE(AgentLog().find("POST /gamesession"), std::string::npos);
    // The game acknowledged the stub's start and wrote where its output said.
    pid_t pid = 0;
    for (const auto& entry : fs::directory_iterator(marks, error)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > 7 && name.compare(name.size() - 7, 7, ".window") == 0) pid = std::stoi(name);
    }
    ASSERT_GT(pid, 0) << "no window mark in " << marks;
    EXPECT_TRUE(fs::exists(marks / (std::to_string(pid) + ".acked")));
    EXPECT_EQ(Output("xdotool getwindowpid " + shown), std::to_string(pid) + "\n");
    EXPECT_EQ(run.Wait(), 0) << Diagnostics();

    // The player closes the game's window; the game ends.
    Output("xdotool windowclose " + shown);
    EXPECT_TRUE(WaitUntil([&] { return fs::exists(marks / (std::to_string(pid) + ".exited")); }));

    // Started again without --install, as the installed product's launcher: the installed stub
    // names the build the stand-in publishes, so the update finds nothing to do and Play is ready.
    const size_t ready = Count(LauncherLog(), "newState: GameIsReady");
    std::vector<std::string> again = arguments;
    again.erase(std::find(again.begin(), again.end(), "--install"));
    ScriptRun second(home_, again, home_.Root() / "run.txt");
    ASSERT_GT(second.Pid(), 0);
    ASSERT_TRUE(WaitForLog("newState: UpdateSkipped")) << Diagnostics();
    ASSERT_TRUE(WaitForLog("newState: GameIsReady", ready + 1)) << Diagnostics();
    Shot("try-it-ready-again");

    // Ctrl-C to the stand-in ends everything it started.
    std::set<pid_t> started = EndToEnd::PublisherRun::Descendants(publisher.Pid());
    started.insert(publisher.Pid());
    publisher.Interrupt();
    EXPECT_EQ(publisher.Wait(), 0) << publisher.Output();
    for (pid_t left : started) {
        const std::string stat = ReadFile("/proc/" + std::to_string(left) + "/stat");
        const size_t close = stat.rfind(')');
        EXPECT_TRUE(close == std::string::npos || stat.size() <= close + 2 || stat[close + 2] == 'Z')
            << ReadFile("/proc/" + std::to_string(left) + "/cmdline");
    }
    Diagnostics();
}

// The README's Try it with --on-demand: the game is a streamed product whose download the
// stand-in throttles. The progress screen's Play comes on once the Agent says the game is
// playable, with the bar short of 100 %; the player presses it and the game's window shows while
// the download still runs. However slowly a loaded machine gets there, the download cannot end
// first: the stand-in's web seed holds all but the playable part for as long as the test runs,
// while the game reads what it needs from the streaming server.
TEST_F(RunLauncher, TryItOnDemandPlayComesBeforeTheDownloadEnds) {
    if (RerunOnXServer()) return;
    const fs::path user = home_.Root() / "home/player";
    fs::create_directories(home_.Root() / "publisher");
    std::ofstream(home_.Root() / "publisher" / Vexmoor::Publisher::kStandInOnDemandHold) << "";
    EndToEnd::PublisherRun publisher(home_.Root() / "publisher", home_.Root() / "publisher.txt",
                                     {"HOME=" + user.string()}, {"--on-demand"});
    ASSERT_TRUE(publisher.WaitUntilReady()) << publisher.Output();
    std::vector<std::string> arguments = StandInArguments(publisher);
    arguments.insert(arguments.begin() + 2, "--install");
    ScriptRun run(home_, arguments, home_.Root() / "run.txt");
    ASSERT_GT(run.Pid(), 0);
    std::string window;
    InstallThroughTheWindow(run, &window, false);
    if (HasFatalFailure()) return;

    // The first report of a playable game, and the progress the launcher drew just before it.
    std::string log;
    ASSERT_TRUE(WaitUntil([&] {
        log = AgentClientLog();
        return log.find("gameIsPlayable [1]") != std::string::npos;
    })) << Diagnostics();
    const size_t playable = log.find("gameIsPlayable [1]");
    const size_t drawn = log.rfind("gameUpdateProgressed ", playable);
    ASSERT_NE(drawn, std::string::npos) << log;
    const std::string line = log.substr(drawn, log.find('\n', drawn) - drawn);
    const auto bytes = [&](const char* name) {
        const size_t at = line.find(name);
        return at == std::string::npos ? -1LL : std::atoll(line.c_str() + at + std::strlen(name));
    };
    EXPECT_GT(bytes("Total Bytes["), 1000000) << line;
    EXPECT_LT(bytes("CurrentTotalBytes["), bytes("Total Bytes[")) << line;
    EXPECT_EQ(log.find("IsComplete [1]"), std::string::npos) << "the download ended before Play came on";
    Shot("on-demand-playable");

    // Play, while the download goes on: the stub starts the newest build of the game, which reads
    // the last file of the streamed archive through the streaming layer.
    const fs::path marks = user / "Games/DRV/Versions/Base00001";
    const Vexmoor::Publisher::OnDemandProduct product(home_.Root(), 0);
    const Vexmoor::Publisher::ArchiveEntry& last = product.Entries().back();
    std::ofstream(marks / "behaviour", std::ios::trunc) << "ack window read=" << last.name << "\n";
    Keys(window, "Return");
    ASSERT_TRUE(WaitForLog("newState: Launching")) << Diagnostics();
    std::string shown;
    const bool mapped = WaitUntil([&] {
        std::istringstream found(Output("xdotool search --onlyvisible --name '^TX2 test game$' 2>/dev/null"));
        std::getline(found, shown);
        return !shown.empty();
    });
    Shot("on-demand-play");
    ASSERT_TRUE(mapped) << Diagnostics() << AgentLog();
    const std::string launched = AgentClientLog();
    EXPECT_EQ(launched.find("IsComplete [1]"), std::string::npos)
        << "the download ended before the game started" << Diagnostics();
    EXPECT_EQ(run.Wait(), 0) << Diagnostics();
    std::error_code error;
    fs::path read;
    ASSERT_TRUE(WaitUntil([&] {
        for (const auto& entry : fs::directory_iterator(marks, error)) {
            const std::string extension = entry.path().extension().string();
            if (extension == ".read" || extension == ".read-failed") read = entry.path();
        }
        return !read.empty();
    })) << Diagnostics();
    // The download was still running when the game had the file: the streaming layer fetched it.
    std::string downloads;
    for (const auto& build : fs::directory_iterator(home_.AgentFolder(), error))
        for (const auto& entry : fs::directory_iterator(build.path() / "Logs", error))
            if (entry.path().filename().string().rfind("AgentDownload", 0) == 0)
                downloads += ReadFile(entry.path());
    EXPECT_NE(downloads.find("game: state changed to: downloading"), std::string::npos) << downloads;
    EXPECT_EQ(downloads.find("game: state changed to: seeding"), std::string::npos) << downloads;
    ASSERT_EQ(read.extension(), ".read") << ReadFile(read);
    EXPECT_TRUE(ReadFile(read) == last.data) << last.name << " read back otherwise";
    Output("xdotool windowclose " + shown);
    Diagnostics();
}

// The README's crash switch: the player tells the installed test game to crash; its Core writes
// the report and starts the issue reporter installed beside it, whose Send posts the package to
// the stand-in's issue receiver on the issue service's own port (in a network of the test's own,
// where that port is free), and the stand-in keeps it in its reports folder: the package holds the
// report and the file written beside it as the game left them.
TEST_F(RunLauncher, TheCrashSwitchDeliversTheGamesReportToTheStandIn) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer takes the crash signals itself";
#endif
    if (getenv(kOnX) == nullptr && !EndToEnd::CanHaveAPrivateNetwork())
        GTEST_SKIP() << "no private network for the issue service's fixed port";
    if (EndToEnd::RerunOnXServer(kOnX, "1280x1024x24", "", true)) return;
    const fs::path user = home_.Root() / "home/player";
    const fs::path data = home_.Root() / "publisher";
    EndToEnd::PublisherRun publisher(data, home_.Root() / "publisher.txt", {"HOME=" + user.string()});
    ASSERT_TRUE(publisher.WaitUntilReady()) << publisher.Output();
    ASSERT_NE(publisher.Output().find("issue receiver:               http://127.0.0.1:3724/submit\n"),
              std::string::npos)
        << publisher.Output();
    std::vector<std::string> arguments = StandInArguments(publisher);
    arguments.insert(arguments.begin() + 2, "--install");
    ScriptRun run(home_, arguments, home_.Root() / "run.txt");
    ASSERT_GT(run.Pid(), 0);
    std::string window;
    InstallThroughTheWindow(run, &window);
    if (HasFatalFailure()) return;

    // The switch, as the README says, then Play.
    const fs::path build = user / "Games/DRV/Versions/Base00001";
    std::ofstream(build / "behaviour", std::ios::trunc) << "ack window crash\n";
    Keys(window, "Return");
    ASSERT_TRUE(WaitForLog("newState: Launching")) << Diagnostics();

    // The reporter the crash path started from beside the game shows its dialog (a player's, outside
    // the publisher's network: the simple one); the player writes what happened and presses Send,
    // the default button, and the reporter ends once the package is posted.
    pid_t reporterPid = 0;
    std::string dialog;
    const bool shown = WaitUntil([&] {
        for (pid_t pid : EndToEnd::ProgramsRunningFrom(build / "Vexmoor Error.app")) reporterPid = pid;
        if (reporterPid == 0) return false;
        const std::vector<std::string> windows = VisibleWindows(reporterPid);
        if (!windows.empty()) dialog = windows.front();
        return !dialog.empty();
    });
    Shot("crash-dialog");
    ASSERT_TRUE(shown) << Diagnostics() << AgentLog();
    EXPECT_EQ(Output("xdotool getwindowname " + dialog), "Tharvex II\n");
    // The game had acknowledged the stub's start before it crashed: the stub ended without an alert,
    // so every window of that name is the reporter's.
    std::istringstream named(Output("xdotool search --onlyvisible --name '^Tharvex II$' 2>/dev/null"));
    for (std::string id; std::getline(named, id);)
        EXPECT_EQ(Output("xdotool getwindowpid " + id), std::to_string(reporterPid) + "\n") << id;
    int status = -1;
    Output("xdotool windowfocus --sync " + dialog + " type --delay 20 'It crashed on the bridge'", &status);
    EXPECT_EQ(status, 0);
    // The keyboard starts in the note the dialog asks for; back in the summary, Return presses Send.
    Output("xdotool windowfocus --sync " + dialog + " key shift+Tab Return", &status);
    EXPECT_EQ(status, 0);
    const fs::path arrived = data / "reports/issue-1.txt";
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(arrived); })) << publisher.Output();
    // Ended (a zombie of this process, the subreaper, no longer runs its program).
    EXPECT_TRUE(
        WaitUntil([&] { return EndToEnd::ProgramsRunningFrom(build / "Vexmoor Error.app").empty(); }));

    // What arrived is the package of the report the game wrote into the player's data folder.
    fs::path report, variables;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(home_.Data(), error)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > 10 && name.compare(name.size() - 10, 10, " Crash.txt") == 0) report = entry.path();
        if (name.find(" Crash Variables.txt") != std::string::npos) variables = entry.path();
    }
    ASSERT_FALSE(report.empty()) << "the game wrote no report below " << home_.Data();
    const std::string request = ReadFile(arrived);
    EXPECT_EQ(request.rfind("POST /submit", 0), 0u) << request.substr(0, 200);
    const size_t body = request.find("\r\n\r\n");
    ASSERT_NE(body, std::string::npos);
    const auto entries =
        Vexmoor::Publisher::UploadedZipEntries(request.substr(body + 4), home_.Root() / "arrived.zip");
    ASSERT_EQ(entries.count("ReportedIssue.xml"), 1u) << request.substr(0, 400);
    EXPECT_NE(entries.at("ReportedIssue.xml").find("It crashed on the bridge"), std::string::npos);
    const auto sent = entries.find(report.filename().string());
    ASSERT_NE(sent, entries.end()) << "the report is in the package";
    EXPECT_TRUE(sent->second == ReadFile(report)) << "the report, byte for byte";
    EXPECT_NE(sent->second.find("CrashInTheGame"), std::string::npos) << "the crash's frame is named";
    ASSERT_FALSE(variables.empty());
    const auto beside = entries.find(variables.filename().string());
    ASSERT_NE(beside, entries.end()) << "the file written beside the report is in the package";
    EXPECT_TRUE(beside->second == ReadFile(variables)) << "byte for byte";
    EXPECT_NE(publisher.Output().find("publisher: an issue report arrived: " + arrived.string()),
              std::string::npos);
    EXPECT_EQ(run.Wait(), 0) << Diagnostics();
    Diagnostics();
}

// The README's update, in the README's order: the game installed from the installer data (build 1)
// is played once; the stand-in started again on its data folder with --next-build takes its ports
// again (which the installed records name) and names build 2 and its signed patch, and the launcher
// started again without --install updates it. The folder then holds build 2's files byte for byte: the one
// that changed, without the one build 2 removed, with the one it added, besides what the install
// and the game wrote there.
TEST_F(RunLauncher, TheNextBuildsPatchUpdatesTheInstalledGame) {
    if (RerunOnXServer()) return;
    const fs::path user = home_.Root() / "home/player";
    auto publisher =
        std::make_unique<EndToEnd::PublisherRun>(home_.Root() / "publisher", home_.Root() / "publisher.txt",
                                                 std::vector<std::string>{"HOME=" + user.string()});
    ASSERT_TRUE(publisher->WaitUntilReady()) << publisher->Output();
    std::vector<std::string> arguments = StandInArguments(*publisher);
    arguments.push_back("--install");
    ScriptRun run(home_, arguments, home_.Root() / "run.txt");
    ASSERT_GT(run.Pid(), 0);
    std::string window;
    InstallThroughTheWindow(run, &window);
    if (HasFatalFailure()) return;
    const fs::path game = user / "Games/DRV";
    const std::map<std::string, std::string> first =
        Vexmoor::Publisher::InstalledFiles(Vexmoor::Publisher::MakeStandInTome());
    EXPECT_TRUE(ReadFile(game / "Tharvex II.app/Contents/Info.plist") ==
                first.at("Tharvex II.app/Contents/Info.plist"));

    // Play once; the player quits the game.
    Keys(window, "Return");
    ASSERT_TRUE(WaitForLog("newState: Launching")) << Diagnostics();
    EXPECT_EQ(run.Wait(), 0) << Diagnostics();
    const fs::path marks = game / "Versions/Base00001";
    std::error_code error;
    const auto marked = [&](const std::string& suffix) {
        for (const auto& entry : fs::directory_iterator(marks, error)) {
            const std::string name = entry.path().filename().string();
            if (name.size() > suffix.size() &&
                name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                return true;
        }
        return false;
    };
    ASSERT_TRUE(WaitUntil([&] { return marked(".window"); })) << Diagnostics() << AgentLog();
    std::ofstream(marks / "quit-all") << "";
    ASSERT_TRUE(WaitUntil([&] { return marked(".exited"); }));
    fs::remove(marks / "quit-all");

    // The stand-in stopped and started again with --next-build, on the same data folder.
    const std::vector<std::string> before = StandInArguments(*publisher);
    publisher.reset();
    publisher = std::make_unique<EndToEnd::PublisherRun>(
        home_.Root() / "publisher", home_.Root() / "publisher-next.txt",
        std::vector<std::string>{"HOME=" + user.string()}, std::vector<std::string>{"--next-build"});
    ASSERT_TRUE(publisher->WaitUntilReady()) << publisher->Output();
    EXPECT_EQ(StandInArguments(*publisher), before) << publisher->Output();

    // Started again: the update fetches the patch by torrent, the Agent checks it with the
    // stand-in's key and applies it; Play is ready on build 2.
    const size_t ready = Count(LauncherLog(), "newState: GameIsReady");
    ScriptRun second(home_, StandInArguments(*publisher), home_.Root() / "run.txt");
    ASSERT_GT(second.Pid(), 0);
    ASSERT_TRUE(WaitForLog("newState: GameIsReady", ready + 1)) << Diagnostics();
    Shot("next-build-ready");
    EXPECT_NE(AgentLog().find("DRV-1-2-patch.pkv"), std::string::npos) << "the patch came by its torrent";
    const std::map<std::string, std::string> next = Vexmoor::Publisher::MakeStandInNextBuild(first);
    for (const auto& [name, bytes] : next) EXPECT_TRUE(ReadFile(game / name) == bytes) << name;
    EXPECT_FALSE(fs::exists(game / "OrvalisClient.app/Contents/Resources/part3.bin"));
    for (const auto& entry : fs::recursive_directory_iterator(game, error)) {
        if (!entry.is_regular_file()) continue;
        const std::string name = entry.path().lexically_relative(game).string();
        const std::string file = entry.path().filename().string();
        const bool gameMark =
            entry.path().parent_path() == marks && std::isdigit(static_cast<unsigned char>(file[0]));
        EXPECT_TRUE(next.count(name) == 1 || name == "Launcher Install Log.html" || name == ".agent.db" ||
                    gameMark)
            << name;
    }
    Diagnostics();
}

// Without a display the launcher could only fail once built: the script says so at once.
TEST(RunLauncherScript, RefusesWhatItCannotUse) {
    EndToEnd::UserHome home;
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> environment;
        const char* says;
    };
    const Case cases[] = {
        {{}, {"DISPLAY="}, "no display: set DISPLAY"},
        {{"--build-dir="}, {"DISPLAY=:99"}, "--build-dir= names no folder"},
        {{"--game=DRV;rm"}, {"DISPLAY=:99"}, "--game= needs a product code"},
        {{"--patch-url=file:///etc/passwd"}, {"DISPLAY=:99"}, "--patch-url= needs an http or https URL"},
        {{"--version-service=http://x/<script>"}, {"DISPLAY=:99"}, "need an http or https URL"},
        {{"--patch-key=" + (home.Root() / "no-key.txt").string()},
         {"DISPLAY=:99"},
         "cannot read the patch key file"},
        {{"--no-build", "--build-dir=" + (home.Root() / "empty").string()}, {"DISPLAY=:99"}, "not built:"},
    };
    for (const Case& c : cases) {
        const EndToEnd::ScriptRun run = home.Run("run-launcher.sh", c.arguments, c.environment);
        EXPECT_EQ(run.status, 2) << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
    }
    // Nothing was installed for a run that could not start.
    EXPECT_FALSE(fs::exists(home.AgentFolder()));
}

}  // namespace
