// The launcher program with its developer window, as a developer runs it: "Vexmoor Launcher
// --game=DRV --developerwindow" on a virtual X server, in a new user's home with no Agent anywhere,
// driven from outside through the X server's keyboard and pointer, and followed through the
// launcher's log and pictures of the screen (one per step, under test-artifacts/launcher/).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QXmlStreamReader>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Launcher/TestWindow/testdata/XScreen.h"
#include "tests/e2e/UserHome.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Far above any step on a loaded machine: the bound only ends a hung run.
constexpr auto kBound = std::chrono::seconds(120);

// Wide enough that the test window (at 10, 10) and the centred main window do not overlap, and tall
// enough for the whole test window.
constexpr char kScreen[] = "1920x1400x24";

// ---- The virtual X server --------------------------------------------------------------------

// Runs the current test again in a child process on an X server of its own; true in the parent,
// which then only reports the child's outcome.
bool RerunOnXServer() {
    // In the sanitizer build the X library's and Qt's process-long state would count as lost.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    return EndToEnd::RerunOnXServer(
        "DEVELOPER_WINDOW_ON_X", kScreen,
        "ASAN_OPTIONS=" + EndToEnd::ShellQuoted(std::string(sanitizer ? sanitizer : "") + ":detect_leaks=0"));
}

struct CommandRun {
    int status = -1;
    std::string output;
};

CommandRun Shell(const std::string& command) {
    CommandRun run;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.output.append(buffer, n);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// xdotool with the arguments; its output, failing the test when it fails.
std::string Xdotool(const std::string& arguments) {
    const CommandRun run = Shell("xdotool " + arguments);
    EXPECT_EQ(run.status, 0) << "xdotool " << arguments << "\n" << run.output;
    return run.output;
}

// The first visible window whose name is exactly the text, once it is there (0 when it never came).
unsigned long WaitForWindow(const std::string& name) {
    const CommandRun run =
        Shell("timeout " + std::to_string(kBound.count()) + " xdotool search --sync --onlyvisible --name " +
              EndToEnd::ShellQuoted("^" + name + "$"));
    EXPECT_EQ(run.status, 0) << "no window \"" << name << "\"\n" << run.output;
    return run.status == 0 ? std::stoul(run.output) : 0;
}

QPoint WindowPosition(unsigned long window) {
    const std::string text = Xdotool("getwindowgeometry --shell " + std::to_string(window));
    auto value = [&](const char* key) {
        const size_t at = text.find(std::string(key) + "=");
        return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + std::string(key).size() + 1);
    };
    return QPoint(value("X"), value("Y"));
}

// Keyboard input goes to the window once the server says it has the focus.
void Focus(unsigned long window) {
    Xdotool("windowfocus --sync " + std::to_string(window));
}

void Keys(const std::string& keys) {
    Xdotool("key --delay 20 " + keys);
}

void ClickAt(QPoint point) {
    Xdotool("mousemove --sync " + std::to_string(point.x()) + " " + std::to_string(point.y()) + " click 1");
    // Out of the way, so that no button stays drawn as hovered in the pictures the test reads.
    Xdotool("mousemove --sync 1915 1395");
}

// The X screen, read until it shows what a step waits for.
class Screen : public TestWindowTesting::XScreen {
public:
    // Pictures until one satisfies the test (the last one either way).
    QImage WaitFor(const std::function<bool(const QImage&)>& test, const std::string& what) const {
        const auto end = Clock::now() + kBound;
        QImage image = Grab();
        while (!test(image)) {
            if (Clock::now() > end) {
                ADD_FAILURE() << "the screen never showed " << what;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            image = Grab();
        }
        return image;
    }
};

void Save(const QImage& image, int step, const char* name) {
    const QString folder = QStringLiteral(VEXMOOR_BINARY_DIR "/test-artifacts/launcher");
    QDir().mkpath(folder);
    const QString file = folder + QStringLiteral("/developer-window-program-%1-%2.png")
                                      .arg(step, 2, 10, QLatin1Char('0'))
                                      .arg(QLatin1String(name));
    EXPECT_TRUE(image.save(file)) << file.toStdString();
}

// ---- What the pictures show ------------------------------------------------------------------

// Where a control of one of the launcher's forms lies inside the form: its own geometry plus its
// parents'. The forms place their controls at fixed positions.
QRect FormRect(const char* form, const char* control) {
    QFile file(QStringLiteral(VEXMOOR_SOURCE_DIR "/Launcher/Resources/drv/%1.ui").arg(QLatin1String(form)));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << form;
    struct Frame {
        QString name;
        QPoint parentOrigin;
        QRect rect;
    };
    std::vector<Frame> widgets;
    QXmlStreamReader xml(&file);
    bool inGeometry = false;
    QRect rect;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const QStringRef tag = xml.name();
            if (tag == QLatin1String("widget")) {
                const QPoint origin =
                    widgets.empty() ? QPoint() : widgets.back().parentOrigin + widgets.back().rect.topLeft();
                widgets.push_back(
                    {xml.attributes().value(QLatin1String("name")).toString(), origin, QRect()});
            } else if (tag == QLatin1String("property")) {
                inGeometry = xml.attributes().value(QLatin1String("name")) == QLatin1String("geometry");
            } else if (inGeometry && !widgets.empty()) {
                const int value = tag == QLatin1String("rect") ? 0 : xml.readElementText().toInt();
                if (tag == QLatin1String("x")) rect.moveLeft(value);
                if (tag == QLatin1String("y")) rect.moveTop(value);
                if (tag == QLatin1String("width")) rect.setWidth(value);
                if (tag == QLatin1String("height")) rect.setHeight(value);
            }
        } else if (xml.isEndElement()) {
            if (xml.name() == QLatin1String("property") && inGeometry) {
                inGeometry = false;
                if (!widgets.empty()) widgets.back().rect = rect;
                rect = QRect();
            } else if (xml.name() == QLatin1String("widget") && !widgets.empty()) {
                const Frame frame = widgets.back();
                widgets.pop_back();
                // The form's own widget is placed by its holder, not by its geometry.
                if (frame.name == QLatin1String(control))
                    return QRect(frame.parentOrigin + (widgets.empty() ? QPoint() : frame.rect.topLeft()),
                                 frame.rect.size());
            }
        }
    }
    ADD_FAILURE() << control << " is not in " << form;
    return QRect();
}

// A control of a screen, on the X screen: screens sit in the main window's screen holder.
QRect OnScreen(QPoint mainWindow, const char* form, const char* control) {
    const QPoint holder = FormRect("MainWindow", "screenHolderWidget").topLeft();
    return FormRect(form, control).translated(mainWindow + holder);
}

// Pixels of text drawn light on the skin's dark ground.
int LightPixels(const QImage& image, const QRect& rect) {
    int count = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            if (qGray(image.pixel(x, y)) > 150) ++count;
    return count;
}

// The product's skin draws its enabled buttons red and its disabled ones grey.
bool LooksRed(const QImage& image, const QRect& rect) {
    long red = 0, green = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor colour = image.pixelColor(x, y);
            red += colour.red();
            green += colour.green();
        }
    return red > green + 40L * rect.width() * rect.height();
}

// How far the progress bar is filled, read along its middle row: its empty inside is near black.
double BarFill(const QImage& image, const QRect& bar) {
    const QRect inside = bar.adjusted(2, 0, -2, 0);
    int filled = 0;
    for (int x = inside.left(); x <= inside.right(); ++x)
        if (qGray(image.pixel(x, inside.center().y())) > 60) ++filled;
    return double(filled) / double(inside.width());
}

int WhitePixels(const QImage& image, const QRect& rect) {
    int count = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor colour = image.pixelColor(x, y);
            if (colour.red() > 220 && colour.green() > 220 && colour.blue() > 220) ++count;
        }
    return count;
}

// The stage panel written in white (the stage under way), 1 to 3; 0 when none stands out.
int ActiveStage(const QImage& image, QPoint mainWindow) {
    const char* const panels[] = {"stage1Widget", "stage2Widget", "stage3Widget"};
    int counts[3];
    for (int i = 0; i < 3; ++i)
        counts[i] = WhitePixels(image, OnScreen(mainWindow, "ProgressScreen", panels[i]));
    for (int i = 0; i < 3; ++i)
        if (counts[i] > 100 && counts[i] > 2 * counts[(i + 1) % 3] && counts[i] > 2 * counts[(i + 2) % 3])
            return i + 1;
    return 0;
}

// ---- The launcher program --------------------------------------------------------------------

// The built bundle, its program hard-linked, in a games folder of the user's: its logs go there.
fs::path InstallLauncher(const fs::path& games) {
    const fs::path bundle = games / "Vexmoor Launcher.app";
    fs::create_directories(bundle / "Contents" / "MacOS");
    fs::copy_file(fs::path(LAUNCHER_BUNDLE_PATH) / "Contents" / "Info.plist",
                  bundle / "Contents" / "Info.plist");
    const fs::path built = fs::path(LAUNCHER_BUNDLE_PATH) / "Contents" / "MacOS" / "Vexmoor Launcher";
    const fs::path program = bundle / "Contents" / "MacOS" / "Vexmoor Launcher";
    std::error_code error;
    fs::create_hard_link(built, program, error);
    if (error) fs::copy_file(built, program);
    return bundle;
}

class LauncherProcess {
public:
    LauncherProcess(const fs::path& bundle, const EndToEnd::UserHome& home,
                    const std::vector<std::string>& arguments)
        : output_(home.Root() / "launcher-output.txt") {
        std::vector<std::string> argv{(bundle / "Contents" / "MacOS" / "Vexmoor Launcher").string()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<std::string> environment;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            bool dropped = false;
            for (const char* name : {"XDG_DATA_HOME=", "HOME=", "VEXMOOR_FOLDER_ROOT=", "XDG_RUNTIME_DIR=",
                                     "QT_QPA_PLATFORM=", "DEVELOPER_WINDOW_ON_X=", "ASAN_OPTIONS="})
                dropped = dropped || entry.rfind(name, 0) == 0;
            if (!dropped) environment.push_back(entry);
        }
        for (const std::string& entry : home.Environment()) environment.push_back(entry);
        // The single-instance channel in a runtime folder of this run's own.
        const fs::path runtime = home.Root() / "runtime";
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
        environment.push_back("XDG_RUNTIME_DIR=" + runtime.string());
        // The web engine's sandbox cannot start as root (CI runs as root); software drawing only.
        if (geteuid() == 0) environment.push_back("QTWEBENGINE_DISABLE_SANDBOX=1");
        environment.push_back("QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu");
        // In the sanitizer build: what Qt's plug-ins and the web engine keep for the process shows as
        // lost once it exits, which would become the exit status the test reads.
        const char* sanitizer = std::getenv("ASAN_OPTIONS");
        environment.push_back(std::string("ASAN_OPTIONS=") + (sanitizer ? sanitizer : "") +
                              ":detect_leaks=0");
        std::vector<char*> args, envp;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        for (auto& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, "/tmp");
        posix_spawn_file_actions_addopen(&actions, 1, output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~LauncherProcess() {
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    pid_t Pid() const { return pid_; }
    bool Running() {
        if (ended_) return false;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
        ended_ = true;
        status_ = status;
        return false;
    }
    // The exit status once the program has ended by itself; -1 when it did not end in time or was
    // ended by a signal.
    int WaitForExit() {
        const auto end = Clock::now() + kBound;
        while (Running()) {
            if (Clock::now() > end) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
    }
    std::string Output() const { return AgentTest::ReadFile(output_); }

private:
    fs::path output_;
    pid_t pid_ = -1;
    bool ended_ = false;
    int status_ = 0;
};

// The launcher's log, read on: each wait finds its line after the line the last wait found.
class LogReader {
public:
    explicit LogReader(fs::path path) : path_(std::move(path)) {}
    bool WaitFor(const std::string& line) {
        const auto end = Clock::now() + kBound;
        for (;;) {
            const std::string text = AgentTest::ReadFile(path_);
            const size_t at = text.find(line, position_);
            if (at != std::string::npos) {
                position_ = at + line.size();
                return true;
            }
            if (Clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    std::string Text() const { return AgentTest::ReadFile(path_); }

private:
    fs::path path_;
    size_t position_ = 0;
};

// The programs below the process, by their executable's path.
std::vector<std::string> Descendants(pid_t root) {
    std::vector<std::pair<pid_t, pid_t>> parents;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = AgentTest::ReadFile(entry.path() / "stat");
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        int parent = 0;
        if (std::sscanf(stat.c_str() + close + 2, "%*c %d", &parent) == 1)
            parents.emplace_back(pid_t(std::stoi(name)), pid_t(parent));
    }
    std::set<pid_t> below{root};
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [pid, parent] : parents)
            if (below.count(parent) && below.insert(pid).second) grew = true;
    }
    std::vector<std::string> programs;
    for (pid_t pid : below) {
        if (pid == root) continue;
        std::error_code unreadable;
        const fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", unreadable);
        if (!unreadable) programs.push_back(exe.string());
    }
    return programs;
}

// Nothing of an Agent: no program but the web engine's helpers started, no port file written, no
// request logged by the Agent client (whose log the progress screen writes to as well), no log of
// the real back end.
void ExpectNoAgent(pid_t launcher, const EndToEnd::UserHome& home, const fs::path& games, const char* when) {
    SCOPED_TRACE(when);
    for (const std::string& program : Descendants(launcher))
        EXPECT_EQ(fs::path(program).filename(), "QtWebEngineProcess") << program;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(home.Root(), error); !error && it != fs::end(it);
         it.increment(error))
        EXPECT_NE(it->path().filename(), "Agent.dat") << it->path();
    for (const auto& entry : fs::directory_iterator(games / "Logs", error)) {
        const std::string name = entry.path().filename().string();
        EXPECT_NE(name, "engine.log");
        if (name.rfind("agentclient-", 0) != 0) continue;
        const std::string text = AgentTest::ReadFile(entry.path());
        EXPECT_EQ(text.find("http://"), std::string::npos) << name << ":\n" << text;
        EXPECT_EQ(text.find("CURL"), std::string::npos) << name << ":\n" << text;
    }
}

// ---- The test window's keyboard focus --------------------------------------------------------

// The focus order of the test window's form (the order its controls are made) over the controls a
// new install leaves shown and enabled after Start Test: the Agent update, launcher update and
// background download groups are hidden. The window's first activation after Start Test puts the
// focus on the first of them, as the pre-launch group took the focused button away with it.
const char* const kPostLaunchFocusOrder[] = {
    "repairSlider",
    "repairDoneButton",
    "progressSlider",
    "downloadSlider",
    "updateSlider",
    "thresholdCheckBox",
    "redSlider",
    "yellowSlider",
    "greenSlider",
    "gameIsPlayableCheckBox",
    "progressStateLineEdit",
    "progressSizeLineEdit",
    "progressUpdatesLineEdit",
    "installCancelButton",
    "errorLineEdit",
    "errorCodeLineEdit",
    "reportErrorButton",
    "minSpecPlayableCheckBox",
    "minSpecOSLineEdit",
    "minSpecMemoryLineEdit",
    "minSpecCPULineEdit",
    "gameLaunchedButton",
    "gameLaunchFailedButton",
    "localePushButton",
    "localeLineEdit",
    "downloadInfoButton",
};

class FocusWalk {
public:
    // Tab or Shift+Tab from the control that has the focus to the named one.
    void To(const std::string& control) {
        int target = -1;
        for (int i = 0; i < int(std::size(kPostLaunchFocusOrder)); ++i)
            if (control == kPostLaunchFocusOrder[i]) target = i;
        ASSERT_GE(target, 0) << control;
        std::string keys;
        for (; at_ < target; ++at_) keys += " Tab";
        for (; at_ > target; --at_) keys += " shift+Tab";
        if (!keys.empty()) Keys(keys);
    }

private:
    int at_ = 0;
};

// ---- The run ---------------------------------------------------------------------------------

TEST(DeveloperWindowProgram, ANewInstallFromStartTestToTheGameLaunchedWithNoAgent) {
    if (RerunOnXServer()) return;
    Screen screen;
    ASSERT_TRUE(screen.Open());
    EndToEnd::UserHome home;
    const fs::path games = home.Root() / "Games";
    const fs::path bundle = InstallLauncher(games);
    LauncherProcess launcher(bundle, home, {"--game=DRV", "--developerwindow"});
    ASSERT_GT(launcher.Pid(), 0);
    LogReader log(games / "Logs" / "Vexmoor Launcher.log");
    auto trail = [&] { return "\n--- log ---\n" + log.Text() + "\n--- output ---\n" + launcher.Output(); };

    // 1. The test window comes up alone; the flow waits for Start Test.
    const unsigned long tester = WaitForWindow("Kestrin Tester");
    ASSERT_NE(tester, 0u) << trail();
    ASSERT_TRUE(log.WaitFor("Running as Launcher")) << trail();
    Save(screen.Grab(), 1, "test-window");
    EXPECT_EQ(log.Text().find("Opening Screen"), std::string::npos) << trail();

    // 2. Start Test with "Game already installed" left unchecked: the first control has the focus,
    // Tab goes past the disabled "Game is up to date" to the button.
    Focus(tester);
    Keys("Tab space");
    ASSERT_TRUE(log.WaitFor("newState: InstallWelcome")) << trail();
    ASSERT_TRUE(log.WaitFor("[UIController] Opening Screen [0]")) << trail();
    const unsigned long main = WaitForWindow("Dravoth Realms");
    ASSERT_NE(main, 0u) << trail();
    const QPoint origin = WindowPosition(main);
    const QRect install = OnScreen(origin, "InstallScreen", "installButton");
    Save(screen.WaitFor([&](const QImage& image) { return LooksRed(image, install); }, "the Install button"),
         2, "welcome");
    ExpectNoAgent(launcher.Pid(), home, games, "welcome");

    // 3. Install (the welcome has no keys of its own): the options screen with the agreement.
    ClickAt(install.center());
    ASSERT_TRUE(log.WaitFor("newState: InstallOptions")) << trail();
    ASSERT_TRUE(log.WaitFor("Install setup acquired")) << trail();
    ASSERT_TRUE(log.WaitFor("[UIController] Opening Screen [0]")) << trail();
    const QRect agreement = OnScreen(origin, "OptionsScreen", "eulaBrowser");
    const QRect agree = OnScreen(origin, "OptionsScreen", "acceptEulaButton");
    // The log line comes before the screen is drawn: the welcome may still be on the screen.
    const QImage options = screen.WaitFor(
        [&](const QImage& image) { return LightPixels(image, agreement) > 1000; }, "the agreement");
    Save(options, 3, "options");
    EXPECT_FALSE(LooksRed(options, agree)) << "Agree is enabled before the agreement was read";

    // 4. End reads the agreement to its end, which enables Agree; Return presses it and the ticket
    // goes out. End goes again while the page has not taken it yet.
    Focus(main);
    Save(screen.WaitFor(
             [&](const QImage& image) {
                 if (LooksRed(image, agree)) return true;
                 Keys("End");
                 return false;
             },
             "Agree enabled"),
         4, "agreement-read");
    Keys("Return");
    ASSERT_TRUE(log.WaitFor("[UIController] Submitting Install Ticket with \n\tGame[DRV]")) << trail();
    ASSERT_TRUE(log.WaitFor("newState: Installing")) << trail();
    ASSERT_TRUE(log.WaitFor("[UIController] Opening Screen [1]")) << trail();
    const QRect bar = OnScreen(origin, "ProgressScreen", "progressBar");
    const QRect play = OnScreen(origin, "ProgressScreen", "playButton");
    const QRect story = OnScreen(origin, "ProgressScreen", "storyButton");
    const QImage progress =
        screen.WaitFor([&](const QImage& image) { return LooksRed(image, story); }, "the progress screen");
    Save(progress, 5, "progress");
    EXPECT_LT(BarFill(progress, bar), 0.02);
    EXPECT_FALSE(LooksRed(progress, play)) << "Play is offered before anything is installed";

    // 5. The download slider past the red threshold: the thresholds are ready, so three stage
    // panels, the first under way; the bar stays empty as nothing is installed yet.
    Focus(main);
    Focus(tester);
    FocusWalk focus;
    focus.To("downloadSlider");
    Keys("Prior Prior");
    Save(screen.WaitFor([&](const QImage& image) { return ActiveStage(image, origin) == 1; },
                        "stage 1 under way"),
         6, "download");
    EXPECT_LT(BarFill(screen.Grab(), bar), 0.02);

    // 6. The progress slider to half: the bar follows, and the second stage (from the yellow
    // threshold at 0.33 to the green at 0.67) is under way.
    focus.To("progressSlider");
    Keys("Prior Prior Prior Prior Prior");
    const QImage half = screen.WaitFor(
        [&](const QImage& image) { return BarFill(image, bar) > 0.4 && ActiveStage(image, origin) == 2; },
        "the bar half filled in stage 2");
    Save(half, 7, "half");
    EXPECT_NEAR(BarFill(half, bar), 0.5, 0.05);
    EXPECT_FALSE(LooksRed(half, play));

    // 7. The progress slider at its end: the install is complete and the game ready to play.
    Keys("End");
    ASSERT_TRUE(log.WaitFor("newState: InstallComplete")) << trail();
    ASSERT_TRUE(log.WaitFor("newState: GameIsReady")) << trail();
    const QImage ready = screen.WaitFor(
        [&](const QImage& image) { return LooksRed(image, play) && BarFill(image, bar) > 0.98; },
        "Play enabled over a full bar");
    Save(ready, 8, "install-complete");
    EXPECT_EQ(ActiveStage(ready, origin), 0);
    ExpectNoAgent(launcher.Pid(), home, games, "install complete");

    // 8. Play: the launcher waits for the game's launch.
    ClickAt(play.center());
    ASSERT_TRUE(log.WaitFor("newState: Launching")) << trail();
    Save(screen.Grab(), 9, "launching");
    EXPECT_TRUE(launcher.Running()) << trail();

    // 9. "Yes" under "Game launched?": the launch succeeded, the launcher ends.
    Focus(main);
    Focus(tester);
    focus.To("gameLaunchedButton");
    Keys("space");
    ASSERT_TRUE(log.WaitFor("[FlowController] Game Launched Successfully")) << trail();
    ASSERT_TRUE(log.WaitFor("newState: Exit")) << trail();
    EXPECT_EQ(launcher.WaitForExit(), 0) << trail();
    Save(screen.Grab(), 10, "ended");
    EXPECT_EQ(Shell("xdotool search --onlyvisible --name " +
                    EndToEnd::ShellQuoted("^(Kestrin Tester|Dravoth Realms)$"))
                  .output,
              "");
    ExpectNoAgent(launcher.Pid(), home, games, "ended");
    // The welcome, the options and the progress screen, each opened once.
    std::vector<std::string> opened;
    const std::string text = log.Text();
    for (size_t at = text.find("Opening Screen ["); at != std::string::npos;
         at = text.find("Opening Screen [", at + 1))
        opened.push_back(text.substr(at, text.find('\n', at) - at));
    EXPECT_EQ(opened,
              (std::vector<std::string>{"Opening Screen [0]", "Opening Screen [0]", "Opening Screen [1]"}));
}

}  // namespace
