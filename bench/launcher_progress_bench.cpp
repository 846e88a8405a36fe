// The launcher's install progress from the Agent to the screen, against libcurl GETs of the same
// resource in the same run.
//
// One process on Qt's offscreen platform holds the launcher as the program wires it: the back end
// over the real Agent (its task-test build, whose installer holds and reports the fraction a file
// holds each time that file changes), the flow controller and the screens of the UI controller.
// The benchmark clicks through the welcome and the options screen of a product that is not
// installed, the Agent starts the install and the progress screen (type 1) follows it. Then, many
// times, at a random moment of the launcher's poll cycle, it moves the installer's progress one
// step:
//   "latency"     from the step to the progress screen's percentage text showing the new value
//                 (read in the slot that runs just after the screen's own);
//   "curl_seen"   from the same step to the first reply of GET /install/<uid>, asked back to back
//                 on one reused libcurl handle, that holds the new value (what the Agent itself
//                 adds: the engine's report, its progress bookkeeping, one request);
//   "curl_get"    one such GET, start to end;
//   "reply"       from the step to the first of the launcher's own polls whose reply holds it (as
//                 its Agent client returns it to the back end);
//   "own"         from that reply to the screen's text: the launcher's part (result queue, flow
//                 thread, GUI thread, screen), "latency" being "reply" + "own".
// Each is printed as median and p90 in milliseconds. "ratio" is the launcher's median over one GET's
// median; "seen_ratio" over the median of curl_seen. The launcher polls an install every 25 ms at
// first, the gap doubling to 500 ms, so a step at a random moment waits half a gap (250 ms) for
// the next poll on average and up to a whole gap: a latency near curl_seen + 250 ms (median) and
// curl_seen + 450 ms (p90) is the poll interval's; more than that is the launcher's own.
//
// Run by hand from build/bench/: ./launcher_progress_bench (about a minute; the publisher stand-in
// needs nginx).
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Agent/Testing/AgentTestSupport.h"
#include "Agent/Testing/ProductAgent.h"
#include "DocumentMirror.h"
#include "Launcher/AgentClient/AgentClient.h"
#include "Launcher/AgentClient/Transport.h"
#include "Launcher/Backend/Backend.h"
#include "Launcher/Core/CommandLine.h"
#include "Launcher/Core/Game.h"
#include "Launcher/Core/Paths.h"
#include "Launcher/Flow/CrashReporting.h"
#include "Launcher/Flow/FlowController.h"
#include "Launcher/ProductSpecific/ProductSpecific.h"
#include "Launcher/Screens/OptionsScreen.h"
#include "Launcher/Screens/ProgressScreen.h"
#include "Launcher/UI/UIController.h"
#include "LauncherTome.h"
#include "PatchService.h"
#include "Platform/Carbon/MemoryDevice.h"
#include "Shared/Json/Json.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kProduct = "DRV";
constexpr int kSteps = 90;
constexpr double kFirstStep = 0.02;
constexpr double kStep = 0.0105;
static_assert(kFirstStep + kStep * (kSteps - 1) < 1.0);
// The longest gap between the launcher's polls of an install: steps fall anywhere inside one.
constexpr int kLongestPollGapMs = 500;
// Only a ceiling for a run that has gone wrong.
constexpr auto kGiveUp = std::chrono::seconds(120);

double Milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

// Runs the GUI thread's events until the condition holds or the ceiling passes. Each wait blocks
// until an event comes (a tick at the latest), so the GUI thread takes no processor from the
// launcher's other threads and the Agent while nothing happens.
bool RunUntil(const std::function<bool()>& condition) {
    const auto end = Clock::now() + kGiveUp;
    QTimer tick;
    tick.start(20);
    while (!condition()) {
        if (Clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Runs the GUI thread's events for this long.
void RunFor(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// The process's folders: the launcher's settings, log (the working folder), web profile and caches
// stay out of the user's home, and the platform is the offscreen one.
const fs::path& Home() {
    static const fs::path home = [] {
        char pattern[] = "/tmp/progressbench-XXXXXX";
        const fs::path made = mkdtemp(pattern) ? fs::path(pattern) : fs::path("/tmp/progressbench");
        for (const char* name : {"config", "data", "cache", "work", "Games"})
            fs::create_directories(made / name);
        ::setenv("XDG_CONFIG_HOME", (made / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (made / "data").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (made / "cache").c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("QT_QUICK_BACKEND", "software", 0);
        fs::current_path(made / "work");
        return made;
    }();
    static const struct Remover {
        fs::path path;
        ~Remover() {
            std::error_code ignored;
            fs::current_path("/", ignored);
            fs::remove_all(path, ignored);
        }
    } remover{home};
    return home;
}

// The launcher's logs so far, for a failure's text.
std::string LauncherLogs() {
    std::string text;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(Home() / "work", error)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path());
        text += "---- " + entry.path().filename().string() + "\n";
        text.append(std::istreambuf_iterator<char>(in), {});
    }
    return text;
}

QApplication& App() {
    static QApplication* app = [] {
        Home();
        // The screens' web views: the web engine's sandbox cannot start as root, and there is no GPU.
        if (::geteuid() == 0) ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
        ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 0);
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        static int argc = 1;
        static char name[] = "launcher_progress_bench";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return *app;
}

size_t Append(char* data, size_t size, size_t count, void* reply) {
    static_cast<std::string*>(reply)->append(data, size * count);
    return size * count;
}

// The "progress" member of an install resource's reply, if it has one.
std::optional<double> ProgressOf(const std::string& reply) {
    Json::Element parsed;
    if (!Json::Parse(reply, parsed) || !parsed.IsObject()) return std::nullopt;
    const Json::Element* progress = parsed.AsObject().Find("progress");
    if (progress == nullptr || !progress->IsNumber()) return std::nullopt;
    return progress->AsNumber();
}

// The baseline: GET /install/<uid> on one reused handle with the back end's token, on a thread of
// its own so that it asks while the GUI thread waits for the screen.
class CurlWatcher {
public:
    CurlWatcher(uint16_t port, const std::string& uid)
        : handle_(curl_easy_init()),
          url_("http://127.0.0.1:" + std::to_string(port) + "/install/" + uid),
          thread_([this] { Run(); }) {}
    ~CurlWatcher() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
        curl_slist_free_all(headers_);
        curl_easy_cleanup(handle_);
    }

    // Asks once, from this thread, before the watcher's thread takes the handle.
    std::optional<double> Current() {
        std::lock_guard<std::mutex> hold(lock_);
        return ProgressOf(Get());
    }
    const std::string& LastReply() const { return reply_; }

    // From `step` on, asks back to back until the progress differs from `before`.
    void Watch(Clock::time_point step, double before) {
        {
            std::lock_guard<std::mutex> hold(lock_);
            step_ = step;
            before_ = before;
            seen_.reset();
            watching_ = true;
        }
        wake_.notify_all();
    }
    // The watch's result: the time of the first reply with the new value, and that value.
    std::optional<std::pair<Clock::time_point, double>> Result() {
        std::unique_lock<std::mutex> hold(lock_);
        wake_.wait_for(hold, kGiveUp, [this] { return !watching_; });
        if (watching_ || !seen_) return std::nullopt;
        return seen_;
    }
    std::vector<double> TakeGetTimes() {
        std::lock_guard<std::mutex> hold(lock_);
        return std::move(getMs_);
    }

private:
    const std::string& Get() {
        if (headers_ == nullptr) {
            headers_ = curl_slist_append(
                headers_, ("Authorization: " + Kestrin::Transport::GetAuthorizationToken()).c_str());
            curl_easy_setopt(handle_, CURLOPT_URL, url_.c_str());
            curl_easy_setopt(handle_, CURLOPT_PROXY, "");
            curl_easy_setopt(handle_, CURLOPT_HTTPHEADER, headers_);
            curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, Append);
            curl_easy_setopt(handle_, CURLOPT_WRITEDATA, &reply_);
        }
        reply_.clear();
        const Clock::time_point start = Clock::now();
        if (curl_easy_perform(handle_) != CURLE_OK) reply_.clear();
        getMs_.push_back(Milliseconds(Clock::now() - start));
        return reply_;
    }
    void Run() {
        std::unique_lock<std::mutex> hold(lock_);
        for (;;) {
            wake_.wait(hold, [this] { return stop_ || watching_; });
            if (stop_) return;
            while (!stop_ && Clock::now() < step_ + kGiveUp) {
                const std::optional<double> progress = ProgressOf(Get());
                if (progress && *progress != before_) {
                    seen_ = std::make_pair(Clock::now(), *progress);
                    break;
                }
            }
            watching_ = false;
            wake_.notify_all();
        }
    }

    CURL* handle_;
    curl_slist* headers_ = nullptr;
    std::string url_;
    std::string reply_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool stop_ = false;
    bool watching_ = false;
    Clock::time_point step_;
    double before_ = 0;
    std::optional<std::pair<Clock::time_point, double>> seen_;
    std::vector<double> getMs_;
    std::thread thread_;  // last: starts once everything it uses is in place
};

// The launcher's Agent client as the back end uses it, noting when each reply of the install's
// progress arrived and what it held: the moment the launcher learns of a step.
class TimedAgent : public Kestrin::AgentInterface {
public:
    explicit TimedAgent(std::unique_ptr<Kestrin::AgentInterface> inner) : inner_(std::move(inner)) {}

    bool PerformOperation(const Kestrin::Command& command, Kestrin::ResultHandle& result) override {
        const bool done = inner_->PerformOperation(command, result);
        if (command.type == 10 && done && !result.IsEmpty()) {
            const Clock::time_point now = Clock::now();
            const double progress = result.Get<Kestrin::UpdateProgressResult>()->progress;
            std::lock_guard<std::mutex> hold(lock_);
            replies_.emplace_back(now, progress);
        }
        return done;
    }
    // When the first reply since `since` with this progress arrived.
    std::optional<Clock::time_point> FirstReply(Clock::time_point since, double progress) {
        std::lock_guard<std::mutex> hold(lock_);
        for (const auto& [at, value] : replies_)
            if (at >= since && value == progress) return at;
        return std::nullopt;
    }

private:
    std::unique_ptr<Kestrin::AgentInterface> inner_;
    std::mutex lock_;
    std::vector<std::pair<Clock::time_point, double>> replies_;
};

// The launcher with its install running on the progress screen, and the Agent under it.
struct Launcher {
    Vexmoor::Publisher::DocumentMirror mirror;
    Vexmoor::Publisher::PatchService service;
    AgentTest::AgentLayout layout{"Agent.1234", "1.2.3.4", AGENT_TASK_TEST_EXECUTABLE};
    std::unique_ptr<AgentTest::AgentProcess> agent;
    TimedAgent* timed = nullptr;
    std::unique_ptr<Kestrin::Backend> backend;
    std::unique_ptr<Kestrin::UIController> controller;
    ProgressScreen* screen = nullptr;
    QLabel* percentage = nullptr;
    std::unique_ptr<CurlWatcher> curl;
    std::string failure;
    std::vector<std::string> screens;

    fs::path Steps() const { return layout.Root() / "progress"; }
    fs::path Record() const { return layout.Root() / "installer.json"; }
    fs::path Release() const { return layout.Root() / "release"; }

    // The installer reports this fraction next.
    void Step(double fraction) const {
        const fs::path next = Steps().string() + ".new";
        {
            std::ofstream out(next);
            char text[32];
            std::snprintf(text, sizeof text, "%.6f\n", fraction);
            out << text;
        }
        fs::rename(next, Steps());
    }

    ~Launcher() {
        curl.reset();
        // The installer lets go; the launcher goes before the Agent it speaks to.
        std::ofstream(Release()) << "go";
        controller.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        backend.reset();
        agent.reset();
        Kestrin::SetCommandLineArgumentsSeam({});
        Kestrin::SetCrashReportingSeam(nullptr);
        Kestrin::Transport::SetAuthorizationToken("");
        Kestrin::ResetClientInfo();
        OptionsScreen::SetAgreementRead(false);
        OptionsScreen::SetFolderChooser({});
        Vexmoor::Platform::Carbon::ClearOutputDevicesForTesting();
    }
};

// Clicks a screen's button by name; false when the screen has none.
bool Click(QWidget* screen, const char* name) {
    auto* button = screen ? screen->findChild<QPushButton*>(QLatin1String(name)) : nullptr;
    if (button == nullptr) return false;
    button->setEnabled(true);
    button->click();
    return true;
}

// Starts everything and walks the launcher to the install's progress screen; a failure's text
// otherwise.
std::unique_ptr<Launcher> StartLauncher(std::string* failure) {
    App();
    auto launcher = std::make_unique<Launcher>();
    Launcher& l = *launcher;
    if (!l.mirror.Available()) {
        *failure = "no publisher stand-in: " + l.mirror.Reason();
        return nullptr;
    }
    Kestrin::SetCrashReportingSeam([] {});
    Kestrin::Transport::SetAuthorizationToken("");
    Vexmoor::Platform::Carbon::SetOutputDevicesForTesting(
        {std::make_shared<Vexmoor::Platform::Carbon::MemoryDevice>()});
    Kestrin::InstallProductSpecificFactory();

    // The product as the publisher describes it; the installer data is the launcher's tome.
    Vexmoor::Publisher::PatchService::Build build;
    build.build = 1;
    build.installBlob = R"({"config": {"update_method": "simple update", "product": "clnt",
        "install_progress_info": [10000000],
        "form": {"eula": {"url": "http://eula.test/"}, "game_dir": {"default": "Applications",
                 "required_space": 1000000},
                 "language": {"default": ["enUS"], "list": ["enUS"]}}}})";
    build.gameBlob = R"({"config": {}})";
    l.service.Publish(l.mirror, kProduct, build);
    Kestrin::SetClientInfo({l.service.Url(), ""});
    const Vexmoor::Publisher::LauncherTome tome =
        Vexmoor::Publisher::MakeLauncherTome(uint32_t(getpid()) * 41u, 4, 10000);
    const std::string bytes = Vexmoor::Publisher::WriteLauncherTome(tome, l.layout.Root().string());
    if (bytes.empty()) {
        *failure = "the tome could not be written";
        return nullptr;
    }
    const std::string tomePath = (l.layout.Root() / "Installer Tome.pkv").string();
    std::ofstream(tomePath, std::ios::binary) << bytes;

    l.Step(0.0);
    fs::create_directories(l.layout.Root() / "tmp");
    // The launcher's own record, as its install leaves it: the product itself is not installed.
    const fs::path client = l.layout.Root() / "Client";
    fs::create_directories(client);
    std::ofstream(l.layout.Root() / "agent.db") << AgentTest::GameDatabase(
        {{"client", R"({"product": "client", "patch_url": )" + AgentTest::Quoted(l.service.Url()) +
                        R"(, "launch_path": "/Applications/Vexmoor Launcher.app", "install_dir": )" +
                        AgentTest::Quoted(client.string()) + "}"}});
    const uint16_t asked = AgentTest::HeldPort();
    const std::vector<std::string> environment = {"TMPDIR=" + (l.layout.Root() / "tmp").string(),
                                                  "AGENT_TEST_FREE_SPACE=1000000000",
                                                  "AGENT_TEST_INSTALLER_RECORD=" + l.Record().string(),
                                                  "AGENT_TEST_INSTALLER_HOLD=" + l.Release().string(),
                                                  "AGENT_TEST_INSTALLER_PROGRESS=" + l.Steps().string()};
    l.agent = std::make_unique<AgentTest::AgentProcess>(
        l.layout,
        AgentTest::AgentProcess::Options{{"--port=" + std::to_string(asked)}, 0, 0, "", false, environment});
    if (!l.agent->WaitForOutput("Registered Event: \"database flush event\"\n", 60000)) {
        *failure = "the Agent did not start:\n" + l.agent->Output();
        return nullptr;
    }
    const uint16_t port = AgentTest::ServedPort(l.agent->Output(), asked);
    auto* cell = new Kestrin::AgentConnectionCell;
    cell->fixedPort = port;
    auto timed = std::make_unique<TimedAgent>(std::make_unique<Kestrin::AgentClient>(cell));
    l.timed = timed.get();
    l.backend = std::make_unique<Kestrin::Backend>(std::move(timed));

    // Started as the installer starts it, for a product not yet there. The user's part: Install on
    // the welcome, then a folder and the agreement on the options
    // screen, each once its screen is up.
    const fs::path games = Home() / "Games" / "Drakon";
    OptionsScreen::SetAgreementRead(true);
    // Once: a refused folder opens the chooser again, and the run ends on the error instead.
    auto chosen = std::make_shared<bool>(false);
    OptionsScreen::SetFolderChooser([games, chosen](QWidget*, const QString&, const QString&) {
        return std::exchange(*chosen, true) ? QString() : QString::fromStdString(games.string());
    });
    Kestrin::SetCommandLineArgumentsSeam({"Vexmoor Launcher", QStringLiteral("--game=%1").arg(kProduct),
                                          QStringLiteral("--install"),
                                          QString::fromStdString("--tomePath=" + tomePath)});
    Kestrin::ResetApplicationModeForTesting();
    Kestrin::GameRegistry::Teardown();
    l.controller = std::make_unique<Kestrin::UIController>(l.backend.get());
    Kestrin::FlowController* flow = l.controller->GetFlowControllerForTesting();
    QWidget* window = l.controller->GetMainWindow();
    auto current = [window]() -> Screen* {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const QList<Screen*> screens = window->findChildren<Screen*>();
        return screens.size() == 1 ? screens.front() : nullptr;
    };
    Launcher* self = &l;
    QObject::connect(
        flow, &Kestrin::FlowController::enteredInstallWelcomeState, flow,
        [self, current] {
            self->screens.push_back("welcome");
            if (!Click(current(), "installButton")) self->failure = "no Install button on the welcome";
        },
        Qt::QueuedConnection);
    QObject::connect(
        flow, &Kestrin::FlowController::installSetupAcquired, flow,
        [self, current] {
            self->screens.push_back("options");
            Screen* options = current();
            if (!Click(options, "changeFolderButton") || !Click(options, "acceptEulaButton"))
                self->failure = "no folder or accept button on the options screen";
        },
        Qt::QueuedConnection);
    QObject::connect(
        flow, &Kestrin::FlowController::enteredInstallingState, flow,
        [self, current] {
            self->screens.push_back("installing");
            self->screen = qobject_cast<ProgressScreen*>(current());
        },
        Qt::QueuedConnection);
    // An error ends the walk; the prompt the controller shows for it waits for nobody.
    auto failed = [self](const std::string& text) {
        self->failure = text;
        auto* closer = new QTimer(self->controller.get());
        QObject::connect(closer, &QTimer::timeout, [] {
            if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
        });
        closer->start(10);
    };
    QObject::connect(flow, &Kestrin::FlowController::errorOccurred, flow,
                     [failed](const QString& text) { failed("error: " + text.toStdString()); });
    QObject::connect(flow, &Kestrin::FlowController::fatalErrorOccurred, flow,
                     [failed](const QString& text) { failed("fatal error: " + text.toStdString()); });

    auto where = [&l] {
        std::string text = " (screens:";
        for (const std::string& s : l.screens) text += " " + s;
        return text + ")\n" + LauncherLogs() + "---- the Agent\n" + l.agent->Output();
    };
    if (!RunUntil([&l] { return l.screen != nullptr || !l.failure.empty(); }) || !l.failure.empty()) {
        *failure = (l.failure.empty() ? "the progress screen did not open" : l.failure) + where();
        return nullptr;
    }
    if (l.screen->getScreenType() != 1) {
        *failure = "the install's screen has type " + std::to_string(l.screen->getScreenType()) + where();
        return nullptr;
    }
    l.percentage = l.screen->findChild<QLabel*>(QStringLiteral("completionPercentageText"));
    if (l.percentage == nullptr) {
        *failure = "the progress screen has no percentage text";
        return nullptr;
    }
    if (!RunUntil([&l] { return fs::exists(l.Record()) || !l.failure.empty(); }) || !l.failure.empty()) {
        *failure = "the installer did not start " + l.failure + where();
        return nullptr;
    }
    l.curl = std::make_unique<CurlWatcher>(port, kProduct);
    return launcher;
}

// The text the screen shows for a progress (as the presenter writes it).
QString PercentageText(double progress) {
    const int perMille = int(progress * 1000.0);
    const QString figure =
        perMille == 1000 ? QStringLiteral("100") : QString::number(perMille / 10.0, 'f', 1);
    return QCoreApplication::translate("Sizes", "%1%").arg(figure);
}

struct Distribution {
    double median = 0;
    double p90 = 0;
};

Distribution Describe(std::vector<double> samples) {
    Distribution d;
    if (samples.empty()) return d;
    std::sort(samples.begin(), samples.end());
    auto at = [&samples](double share) {
        const double place = share * double(samples.size() - 1);
        const size_t low = size_t(place);
        const size_t high = std::min(low + 1, samples.size() - 1);
        return samples[low] + (samples[high] - samples[low]) * (place - double(low));
    };
    d.median = at(0.5);
    d.p90 = at(0.9);
    return d;
}

void BM_InstallProgressToScreenAgainstCurl(benchmark::State& state) {
    std::string failure;
    std::unique_ptr<Launcher> launcher = StartLauncher(&failure);
    if (!launcher) {
        state.SkipWithError(failure.c_str());
        for (auto _ : state) {
        }
        return;
    }
    Launcher& l = *launcher;

    // What the launcher last handed the screen, seen in the slot after the screen's own.
    double shown = -1;
    Clock::time_point shownAt;
    QString shownText;
    QObject::connect(l.controller.get(), &Kestrin::UIController::gameUpdateProgressed, l.screen,
                     [&](const Kestrin::UpdateProgressData& data) {
                         const QString text = l.percentage->text();
                         if (data.GetProgress() == shown && text == shownText) return;
                         shown = data.GetProgress();
                         shownText = text;
                         shownAt = Clock::now();
                     });

    std::mt19937 random{uint32_t(getpid())};
    std::uniform_int_distribution<int> pause(0, kLongestPollGapMs);
    std::vector<double> latency, seen, reply, own;
    std::string note;
    int step = 0;
    for (auto _ : state) {
        // Settled: the screen shows what the Agent serves now.
        const std::optional<double> now = l.curl->Current();
        if (!now) {
            state.SkipWithError(("no progress in GET /install: " + l.curl->LastReply()).c_str());
            break;
        }
        if (!RunUntil([&] { return shown == *now; })) {
            state.SkipWithError("the screen never showed the Agent's progress");
            break;
        }
        // A moment anywhere in the launcher's poll cycle.
        RunFor(pause(random));
        const double before = shown;
        const QString beforeText = shownText;
        const Clock::time_point moved = Clock::now();
        // Steps of 1.05 % from 2 % on: the installer passes on a step of under 1 % only a second
        // after the last one, and the install never reaches its end.
        l.Step(kFirstStep + kStep * step++);
        l.curl->Watch(moved, *now);
        const bool screenSaw = RunUntil([&] { return shown != before; });
        const auto curlSeen = l.curl->Result();
        if (!screenSaw || !curlSeen) {
            const std::string text = std::string(screenSaw ? "curl" : "the screen") + " never showed step " +
                                     std::to_string(step) +
                                     "; the Agent's last answer: " + l.curl->LastReply();
            state.SkipWithError(text.c_str());
            break;
        }
        if (shownText == beforeText || shownText != PercentageText(shown)) {
            state.SkipWithError(
                ("the screen shows " + shownText.toStdString() + " for " + std::to_string(shown)).c_str());
            break;
        }
        if (curlSeen->second != shown) {
            state.SkipWithError("the screen and curl saw different values");
            break;
        }
        const std::optional<Clock::time_point> replied = l.timed->FirstReply(moved, shown);
        if (!replied) {
            state.SkipWithError("the screen showed a value no reply held");
            break;
        }
        latency.push_back(Milliseconds(shownAt - moved));
        seen.push_back(Milliseconds(curlSeen->first - moved));
        reply.push_back(Milliseconds(*replied - moved));
        own.push_back(Milliseconds(shownAt - *replied));
        if (note.empty()) note = shownText.toStdString();
    }
    const Distribution ours = Describe(latency);
    const Distribution curlSeen = Describe(seen);
    const Distribution get = Describe(l.curl->TakeGetTimes());
    const Distribution replies = Describe(reply);
    const Distribution ownPart = Describe(own);
    state.counters["latency_median_ms"] = ours.median;
    state.counters["latency_p90_ms"] = ours.p90;
    state.counters["curl_seen_median_ms"] = curlSeen.median;
    state.counters["curl_seen_p90_ms"] = curlSeen.p90;
    state.counters["curl_get_median_ms"] = get.median;
    state.counters["curl_get_p90_ms"] = get.p90;
    state.counters["reply_median_ms"] = replies.median;
    state.counters["reply_p90_ms"] = replies.p90;
    state.counters["own_median_ms"] = ownPart.median;
    state.counters["own_p90_ms"] = ownPart.p90;
    state.counters["ratio"] = get.median > 0 ? ours.median / get.median : 0;
    state.counters["seen_ratio"] = curlSeen.median > 0 ? ours.median / curlSeen.median : 0;
    state.counters["steps"] = double(latency.size());
    if (!note.empty()) state.SetLabel("first step shown as " + note);
}
BENCHMARK(BM_InstallProgressToScreenAgainstCurl)
    ->Iterations(kSteps)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
