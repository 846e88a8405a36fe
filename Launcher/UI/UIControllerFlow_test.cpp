// The UI controller's screen flow on Qt's offscreen platform: each state the flow enters answered
// with its screen, screen type, sound and request, the user's requests from the screens and the
// prompts, over a scripted back end; and the user's clicks from the welcome to the game's start
// over the offline back end. The driver check before play reads rules the test serves and video
// devices the test chooses.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DialogTestSupport.h"
#include "DriverCheckFixture.h"
#include "Launcher/AgentClient/AgentErrors.h"
#include "Launcher/Core/CommandLine.h"
#include "Launcher/Core/Game.h"
#include "Launcher/Core/Relaunch.h"
#include "Launcher/Entry/Entry.h"
#include "Launcher/Flow/CrashReporting.h"
#include "Launcher/Flow/FlowController.h"
#include "Launcher/Flow/testdata/ScriptedBackend.h"
#include "Launcher/Forms/Prompt.h"
#include "Launcher/MockBackend/MockEngine.h"
#include "Launcher/ProductSpecific/ProductSpecific.h"
#include "Launcher/Screens/InstallScreen.h"
#include "Launcher/Screens/OptionsScreen.h"
#include "Launcher/Screens/ProgressScreen.h"
#include "Launcher/Screens/Slideshow.h"
#include "Launcher/Sound/Sound.h"
#include "Launcher/TestWindow/TestWindow.h"
#include "Launcher/TestWindow/testdata/TestWindowSupport.h"
#include "Launcher/UI/UIController.h"
#include "Platform/Carbon/MemoryDevice.h"
#include "TestHttpServer.h"
#include "WidgetTestSupport.h"

namespace {

namespace fs = std::filesystem;
using Kestrin::FlowController;
using Kestrin::GetCurrentGame;
using Kestrin::GetProductName;
using Kestrin::UIController;
using Vexmoor::Platform::Carbon::MemoryDevice;
using Vexmoor::Platform::Carbon::MemoryEvent;
using Vexmoor::URL::TestSupport::Reply;
using Vexmoor::URL::TestSupport::TestHttpServer;

// Runs the GUI thread's events until the condition holds (a minute at most, far above any run).
bool WaitUntil(const std::function<bool()>& condition) {
    // The steady clock never jumps with the system's time, so the deadline holds even if the wall
    // clock is set during the run.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The condition is tested before the deadline and before any event runs, so one that already
    // holds returns true without turning the loop. With events still needed, the loop polls:
    // condition, deadline, then up to 10 ms of pending events.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        // This handles pending events and timers but not deleteLater() requests when no event loop
        // is running, which is why the tests that need an object gone send the DeferredDelete
        // events themselves.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Counts the places where the piece occurs. The search moves on by one character after a hit, not
// by the piece's length, so overlapping hits count too: "aa" occurs twice in "aaa". An empty piece
// is found at each position and the end, which gives the text's length plus one.
size_t Count(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

// A text without its line breaks and blanks: the prompt fits its message to its width.
QString Flat(QString text) {
    // Removes the prompt's own line breaks in any of the forms <br>, <br/> and <br />, and white
    // space as well. "An unknown error (2231)" becomes "Anunknownerror(2231)", so a text compared
    // with a prompt's has to be flattened too, or it will not match wherever it holds a blank.
    text.remove(QRegularExpression(QStringLiteral("<br\\s*/?>|\\s")));
    return text;
}

// The message a prompt shows, flattened.
QString PromptText(QWidget* window) {
    // The label is looked up by its object name. A prompt without one gives an empty text, which
    // contains no piece except the empty one.
    auto* label = window->findChild<QLabel*>(QStringLiteral("textBrowser"));
    return label ? Flat(label->text()) : QString();
}

// Answers, each time the event loop turns (a modal window's own loop too), the first visible
// prompt for which `answer` returns true; stops once it has.
class PromptAnswerer {
public:
    // The timer's interval is zero, so it fires on each turn of whichever loop runs, also the
    // nested loop of a modal prompt that blocks the test's own code. That is why an answerer has
    // to exist before the call that opens the prompt. The handler captures this, so the object
    // must stay where it was made.
    explicit PromptAnswerer(std::function<bool(Prompt*)> answer) : answer_(std::move(answer)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            for (QWidget* window : QApplication::topLevelWidgets()) {
                auto* prompt = qobject_cast<Prompt*>(window);
                // A closed prompt stays among the top-level widgets until its deferred deletion,
                // so hidden ones are passed over; otherwise an old prompt could be answered in
                // place of the new one.
                if (!prompt || !prompt->isVisible()) continue;
                // An answer that returns false leaves the prompt open and is asked again on the
                // next turn, so it can wait for a particular text among several prompts.
                if (answer_(prompt)) {
                    // One answerer deals with one prompt; a test that expects two makes two.
                    // Returning right away also keeps the loop off windows that the answer may
                    // have closed or deleted.
                    timer_.stop();
                    return;
                }
            }
        });
        timer_.start(0);
    }

private:
    QTimer timer_;
    std::function<bool(Prompt*)> answer_;
};

// One buffer byte per sound the test provides, so that a played buffer tells which it was.
constexpr uint8_t kStartup = 0x11;
constexpr uint8_t kEula = 0x22;
constexpr uint8_t kInstallFailed = 0x33;

// Holds one controller at a time together with what it runs against: a scripted back end, a served
// rule file and an output device in memory. A test calls Make(), moves the flow with Enter() or
// Emit(), and reads the result from the state's name, Calls(), Current(), Played() and the log. A
// test that runs several cases calls Destroy() between them, so that each starts with a new
// controller.
class ScreenFlow : public DriverCheckTest::Fixture {
protected:
    void SetUp() override {
        // The base fixture goes first, since the lines below already use its Folder().
        Fixture::SetUp();
        // The main window shows the screens' web views; with no GL offscreen they draw in software.
        ::setenv("QT_QUICK_BACKEND", "software", 0);
        // The web engine's profile in this process's own folder: runs side by side would otherwise
        // wait on each other's profile.
        ::setenv("XDG_DATA_HOME", (Folder() / "data").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (Folder() / "cache").c_str(), 1);
        // Comes after the environment is set, so that the application and what it starts find the
        // variables in place. QT_QUICK_BACKEND is set without overwriting, so a value from outside
        // wins, while the two folders are replaced in any case.
        WidgetTest::App();
        // The values from here to the skin index belong to the process, not to this object. A test
        // before this one may have left them changed, so each test starts from the same ones and
        // the order of the tests does not matter.
        Kestrin::SetCrashReportingSeam([] {});
        Kestrin::SetRelaunchFlag(false);
        FlowController::ResetGameRunningWaitForTesting();
        Kestrin::SetRunningLauncherGameForTesting(QString());
        Kestrin::SetDynamicSkinIndex(0);
        // Shared with the sound output, so that Played() can read the events from this side while
        // the output writes to the device.
        device_ = std::make_shared<MemoryDevice>();
        Vexmoor::Platform::Carbon::SetOutputDevicesForTesting({device_});
        // No rules unless a test serves some: the check lets every game start.
        server_.On(RulesPath(), [this](const Vexmoor::URL::TestSupport::CapturedRequest&) { return rules_; });
        // The handler above returns a copy of rules_ as it stands when the request comes. A test
        // can therefore set rules_ after SetUp(), as long as it does so before play is requested.
        ServeRulesFrom(server_.Base());
        // The first two numbers are the ones that the rules in the driver tests name as 10DE:0A29,
        // so a finding served there applies to this device.
        DriverCheck::SetVideoProbe(
            DriverCheckTest::Probe({{0x10DE, 0x0A29, 0x24400, 256, "NVIDIA GeForce 9400M", {1, 20}}}));
    }
    void TearDown() override {
        // The controller goes while its seams are still in place, so nothing it does on its way
        // out runs against the real arguments, crash reporting or sound devices. The base fixture,
        // whose folder it may still use, is torn down last.
        Destroy();
        Kestrin::SetCommandLineArgumentsSeam({});
        Kestrin::SetCrashReportingSeam(nullptr);
        Kestrin::SetRunningLauncherGameForTesting(QString());
        Vexmoor::Platform::Carbon::ClearOutputDevicesForTesting();
        Fixture::TearDown();
    }

    // The controller as the program makes it, with these options after "--game=DRV", over the
    // scripted back end (or the one given).
    UIController* Make(const QStringList& options = {}, Kestrin::BackendInterface* backend = nullptr) {
        // Arguments and mode are settled before the controller is constructed, because it may read
        // them while it starts. With {"--igr=/games/DRV"} the list becomes launcher, --game=DRV,
        // --igr=/games/DRV.
        Kestrin::SetCommandLineArgumentsSeam(QStringList{"launcher", "--game=DRV"} + options);
        Kestrin::ResetApplicationModeForTesting();
        // Only the scripted back end is owned here. When a test passes its own, backend_ stays
        // empty, so Calls() and the other uses of backend_ are not available to that test. Call
        // Destroy() before making a second controller: the old one would otherwise still point to
        // a scripted back end that has just been replaced.
        if (!backend) {
            backend_ = std::make_unique<FlowTesting::ScriptedBackend>();
            backend = backend_.get();
        }
        controller_ = std::make_unique<UIController>(backend);
        return controller_.get();
    }
    // The order matters: the controller holds a plain pointer to the back end, and objects it
    // handed to deleteLater() may go only now, so the back end is released after both. A second
    // call finds null pointers and does nothing harmful, which TearDown() relies on after tests
    // that have already cleaned up.
    void Destroy() {
        controller_.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        backend_.reset();
    }

    // The flow belongs to the controller, so this pointer, like Window()'s, must not be kept
    // across Destroy().
    FlowController* Flow() const { return controller_->GetFlowControllerForTesting(); }
    QWidget* Window() const { return controller_->GetMainWindow(); }
    // Emits one of the flow's signals without arguments, as the flow does on the GUI thread.
    void Emit(const char* signal) const {
        // The call runs the signal and its directly connected receivers before it returns, so a
        // test can look at the outcome on the next line. A misspelt signal makes invokeMethod
        // return false. The assertion then leaves this function, not the test that called it.
        ASSERT_TRUE(QMetaObject::invokeMethod(Flow(), signal, Qt::DirectConnection)) << signal;
    }
    // The flow in that state: the state machine emits its entry signal (the signal's name is for
    // the reader).
    void Enter(const char* state, const char*) { Flow()->SetStateForTesting(state); }
    // The one screen in the main window once retired ones are gone.
    Screen* Current() const {
        // A replaced screen remains a child of the window until its deferred deletion is carried
        // out. Sending those events first lets the count below tell a retired screen from one that
        // was wrongly left behind.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const QList<Screen*> screens = Window()->findChildren<Screen*>();
        EXPECT_EQ(screens.size(), 1);
        // Null for no screen as well as for several, besides the recorded failure, so callers
        // check the pointer before they use it.
        return screens.size() == 1 ? screens.front() : nullptr;
    }
    // The names come in the order of the calls since the last Clear(). Comparing the whole list
    // therefore also shows that nothing else was asked.
    std::vector<std::string> Calls() const { return backend_->CallNames(); }

    // The sounds the flow plays, as test WAV data whose bytes tell them apart.
    std::unique_ptr<WidgetTest::Resources> ProvideSounds() {
        auto sounds =
            std::make_unique<WidgetTest::Resources>(std::vector<std::pair<std::string, std::vector<uint8_t>>>{
                {"Startup.wav", WidgetTest::Wav(kStartup)},
                {"Eula.wav", WidgetTest::Wav(kEula)},
                {"InstallFailed.wav", WidgetTest::Wav(kInstallFailed)}});
        // An EXPECT, since gtest's ASSERT macros return without a value and cannot stand in a
        // function that returns one. The caller keeps the result in a local for the length of its
        // test.
        EXPECT_TRUE(sounds->ok());
        return sounds;
    }
    // How many buffers of that sound the output was given.
    size_t Played(uint8_t fill) const {
        // A buffer counts when its first and last byte are both the sound's fill: one played
        // startup chime, filled with 0x11, raises Played(kStartup) from 0 to 1. The check for
        // emptiness comes before front() and back(), which are undefined on an empty vector.
        size_t n = 0;
        for (const MemoryEvent& e : device_->Events())
            n += e.kind == MemoryEvent::Kind::Buffer && !e.bytes.empty() && e.bytes.front() == fill &&
                 e.bytes.back() == fill;
        return n;
    }

    TestHttpServer server_;
    // What the server answers to a request for the rules; the empty text holds no finding.
    Reply rules_ = Reply::Text("");
    std::shared_ptr<MemoryDevice> device_;
    std::unique_ptr<FlowTesting::ScriptedBackend> backend_;
    // Declared after backend_ so that, even without Destroy(), the controller is destroyed before
    // the back end it points to.
    std::unique_ptr<UIController> controller_;
};

// ---- Screens opened --------------------------------------------------------------------------

TEST_F(ScreenFlow, TheAgentCheckOpensAProgressScreenOfTypeFive) {
    struct Case {
        QStringList options;
        bool shown;
    };
    // The two options that run without the user, --igr and --migrate, open the same screen and ask
    // the same of the back end, but leave the window hidden.
    const Case cases[] = {{{}, true}, {{"--igr=/games/DRV"}, false}, {{"--migrate=/old/DRV"}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.join(' ').toStdString());
        // The log grows over the whole test, so each case remembers where it began and looks only
        // at what came after.
        const size_t logBefore = Log().size();
        Make(c.options);
        // Drops whatever the controller asked while it was made, so that the list below holds the
        // state's own request alone.
        backend_->Clear();
        Enter("CheckAgent", "enteredCheckAgentState");
        auto* screen = qobject_cast<ProgressScreen*>(Current());
        ASSERT_NE(screen, nullptr);
        EXPECT_EQ(screen->getScreenType(), 5);
        // The screen's top-level widget is the main window: the screen is embedded in it and is no
        // window of its own.
        EXPECT_EQ(screen->window(), Window());
        // Counted, not just searched for, so a screen opened twice for one state would fail here.
        EXPECT_EQ(Count(Log().substr(logBefore), "[UIController] Opening Screen [5]\n"), 1u) << Log();
        EXPECT_EQ(Calls(), std::vector<std::string>{"TrackAgentUpdate"});
        EXPECT_EQ(Window()->isVisible(), c.shown);
        Destroy();
    }
}

TEST_F(ScreenFlow, EveryOtherStateSetsItsTypeAndAsksTheFlowOnOpeningNothing) {
    struct Case {
        const char* state;
        const char* signal;
        bool backgroundDownloadPending;
        int type;                        // the screen's type afterwards
        std::vector<std::string> calls;  // what the back end was asked
        const char* stateAfter;          // where the request took the flow
    };
    // Each row enters one state directly, without the states that normally lead to it. Most stay
    // where they were put, and some go on at once: UpdateComplete with no download pending passes
    // to GameIsReady and ends with type 16, while with one pending it asks for
    // StartBackgroundDownload and ends in BackgroundDL with type 17.
    const Case cases[] = {
        {"ConfigAgent", "enteredConfigAgentState", false, 5, {"ConfigAgent"}, "ConfigAgent"},
        {"CheckInstalled", "enteredCheckInstalledState", false, 5, {"CheckGamePresent"}, "CheckInstalled"},
        {"CheckClient", "enteredCheckClientState", false, 6, {"UpdateKestrin"}, "CheckClient"},
        {"RefreshClientInfo",
         "enteredRefreshClientInfoState",
         false,
         5,
         {"RefreshKestrinInfo"},
         "RefreshClientInfo"},
        {"CheckVersion", "enteredCheckVersionState", false, 7, {"CheckVersion"}, "CheckVersion"},
        {"InstallOptions", "enteredInstallOptionsState", false, 5, {"RequestInstallSetup"}, "InstallOptions"},
        {"Canceling", "enteredCancelingState", false, 4, {"CancelOperation"}, "Canceling"},
        {"UpdatingInit", "enteredUpdatingInitState", false, 7, {"UpdateGame"}, "UpdatingInit"},
        {"Updating", "enteredUpdatingState", false, 8, {}, "Updating"},
        // The game is ready at once: its own state sets 16.
        {"UpdateComplete", "enteredUpdateCompleteState", false, 16, {}, "GameIsReady"},
        {"UpdateComplete",
         "enteredUpdateCompleteState",
         true,
         17,
         {"StartBackgroundDownload"},
         "BackgroundDL"},
        {"UpdateSkipped", "enteredUpdateSkippedState", false, 16, {}, "GameIsReady"},
        {"UpdateSkipped", "enteredUpdateSkippedState", true, 17, {"StartBackgroundDownload"}, "BackgroundDL"},
        {"InstallComplete", "enteredInstallCompleteState", false, 16, {}, "GameIsReady"},
        {"RepairingInit", "enteredRepairingInitState", false, 11, {}, "RepairingInit"},
        {"Repairing", "enteredRepairingState", false, 12, {}, "Repairing"},
        {"RepairingComplete", "enteredRepairingCompleteState", false, 13, {}, "RepairingComplete"},
        {"Launching", "enteredLaunchingState", false, 15, {"LaunchGame"}, "Launching"},
        {"BackgroundDL", "enteredBackgroundDLState", false, 17, {}, "BackgroundDL"},
        {"GameIsReady", "enteredGameIsReadyState", false, 16, {}, "GameIsReady"},
    };
    Make();
    // Opens the one progress screen that all the cases share; they change its type and must not
    // replace it.
    Enter("CheckAgent", "enteredCheckAgentState");
    Screen* screen = Current();
    ASSERT_NE(screen, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state + std::string(c.backgroundDownloadPending ? " with a download pending" : ""));
        // Back to 5 before each case, so that no row profits from the one before. After Launching
        // has left 15, for example, the BackgroundDL row has to bring the type to 17 itself.
        screen->setScreenType(5);
        GetCurrentGame()->backgroundDownloadPending = c.backgroundDownloadPending;
        backend_->Clear();
        const size_t logBefore = Log().size();
        Enter(c.state, c.signal);
        // The same pointer as before the state was entered: the screen was kept, not replaced by
        // another of the same kind.
        EXPECT_EQ(Current(), screen);
        EXPECT_EQ(screen->getScreenType(), c.type);
        EXPECT_EQ(Calls(), c.calls);
        // The request may itself move the flow, so the state is compared after it and not simply
        // with the one entered.
        EXPECT_EQ(Flow()->GetCurrentStateName(), c.stateAfter);
        EXPECT_EQ(Log().find("Opening Screen", logBefore), std::string::npos);
    }
}

TEST_F(ScreenFlow, TheWelcomeOpensTheInstallScreenAndSoundsOnlyTheFirstTime) {
    auto sounds = ProvideSounds();
    Kestrin::ResetFirstWelcomeForTesting();  // another test may have welcomed first
    Make();
    Enter("InstallWelcome", "enteredInstallWelcomeState");
    EXPECT_NE(qobject_cast<InstallScreen*>(Current()), nullptr);
    EXPECT_TRUE(Window()->isVisible());
    EXPECT_EQ(Flow()->GetCurrentStateName(), "InstallWelcome");  // waits for the user
    // The sound reaches the device some time after the state is entered, so the count is waited
    // for instead of read at once.
    ASSERT_TRUE(WaitUntil([&] { return Played(kStartup) == 1; }));

    // Again (the options' "not yet time" comes back here): a new screen, no second sound. The
    // options' own sound marks the moment everything before it has played.
    Enter("InstallWelcome", "enteredInstallWelcomeState");
    EXPECT_NE(qobject_cast<InstallScreen*>(Current()), nullptr);
    Enter("InstallOptions", "enteredInstallOptionsState");
    ASSERT_TRUE(WaitUntil([&] { return Played(kEula) == 1; }));
    EXPECT_EQ(Played(kStartup), 1u);

    // The install button asks for the install options.
    Enter("InstallWelcome", "enteredInstallWelcomeState");
    // Cleared after the welcome is entered, so that the request seen below can come only from the
    // click.
    backend_->Clear();
    // The screen is fetched again here, because entering the welcome anew has replaced the earlier
    // one.
    Current()->findChild<QPushButton*>(QStringLiteral("installButton"))->click();
    EXPECT_EQ(Flow()->GetCurrentStateName(), "InstallOptions");
    EXPECT_EQ(Calls(), std::vector<std::string>{"RequestInstallSetup"});
}

TEST_F(ScreenFlow, AnUnattendedInstallNeverWaitsOnTheWelcome) {
    for (const QString& option : {QStringLiteral("--igr=/games/DRV"), QStringLiteral("--migrate=/old/DRV")}) {
        SCOPED_TRACE(option.toStdString());
        Make({option});
        backend_->Clear();
        Enter("InstallWelcome", "enteredInstallWelcomeState");
        // The flow has moved on before Enter() returns: the welcome of an unattended install needs
        // no click and no turn of the event loop.
        EXPECT_EQ(Flow()->GetCurrentStateName(), "InstallOptions");
        EXPECT_EQ(Calls(), std::vector<std::string>{"RequestInstallSetup"});
        EXPECT_FALSE(Window()->isVisible());
        Destroy();
    }
}

TEST_F(ScreenFlow, TheInstallSetupOfAnUnattendedInstallTakesItsFolderFromTheCommandLine) {
    struct Case {
        QStringList options;
        bool asked;
        bool agree;
        std::string folder;  // the folder change sent; empty for none
        const char* stateAfter;
    };
    // The option's value becomes the folder, as /games/DRV does for --igr. --migrate asks first:
    // agreeing sends /old/DRV, declining sends no folder and ends in Exit. Without options there
    // is no question and no folder change, since the user still has to choose.
    const Case cases[] = {
        {{}, false, false, "", "InstallOptions"},
        {{"--igr=/games/DRV"}, false, false, "/games/DRV", "InstallOptions"},
        {{"--migrate=/old/DRV"}, true, true, "/old/DRV", "InstallOptions"},
        {{"--migrate=/old/DRV"}, true, false, "", "Exit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.join(' ').toStdString() + (c.agree ? " agreed" : ""));
        Make(c.options);
        backend_->Clear();
        Flow()->SetStateForTesting("InstallOptions");
        bool asked = false;
        // Installed before the signal is emitted, because the prompt runs its own event loop
        // inside that call and Emit() does not return until it has been answered. The flag stays
        // false when no prompt appears, which the first two cases expect.
        PromptAnswerer answerer([&](Prompt* prompt) {
            asked = true;
            EXPECT_TRUE(
                PromptText(prompt).contains(Flat(QStringLiteral("must be optimized before you can play"))));
            EXPECT_TRUE(prompt->windowFlags() & Qt::WindowStaysOnTopHint);
            EXPECT_EQ(prompt->parentWidget(), nullptr);
            EXPECT_EQ(prompt->findChild<QPushButton*>(QStringLiteral("yesButton"))->text(),
                      QStringLiteral("Begin"));
            EXPECT_EQ(prompt->findChild<QPushButton*>(QStringLiteral("noButton"))->text(),
                      QStringLiteral("Close Launcher"));
            // Ends the prompt with the result itself, not through a button; the checks above have
            // already read the texts of both buttons.
            prompt->done(c.agree ? QDialog::Accepted : QDialog::Rejected);
            return true;
        });
        // The scripted back end sends no install setup of its own here, so the test emits the
        // signal that says it has come.
        Emit("installSetupAcquired");
        EXPECT_NE(qobject_cast<OptionsScreen*>(Current()), nullptr);
        EXPECT_EQ(asked, c.asked);
        std::vector<FlowTesting::Call> folders;
        // Only the folder changes are of interest; other calls that opening the options may cause
        // are left out of the comparison.
        for (const FlowTesting::Call& call : backend_->Calls())
            if (call.name == "SetInstallFolder") folders.push_back(call);
        if (c.folder.empty()) {
            EXPECT_TRUE(folders.empty());
        } else {
            ASSERT_EQ(folders.size(), 1u);
            EXPECT_EQ(folders[0].args.at("folder"), c.folder);
        }
        EXPECT_EQ(Flow()->GetCurrentStateName(), c.stateAfter);
        if (!c.folder.empty()) {
            // The Agent's yes to the folder sends the ticket: nobody is there to press Agree.
            backend_->Clear();
            // The scripted back end does not store the folder it was sent, so the test puts it
            // into the game itself. The ticket is expected to carry this value as its target_dir.
            GetCurrentGame()->installDir = c.folder;
            Emit("installModifyOk");
            size_t tickets = 0;
            for (const FlowTesting::Call& call : backend_->Calls())
                if (call.name == "SubmitInstallTicket") {
                    ++tickets;
                    EXPECT_EQ(call.args.at("target_dir"), c.folder);
                }
            // Exactly one ticket: none would leave the unattended install waiting, and two would
            // start it twice.
            EXPECT_EQ(tickets, 1u);
        }
        Destroy();
    }
}

TEST_F(ScreenFlow, InstallingOpensAProgressScreenOfItsKind) {
    struct Case {
        const char* state;
        const char* signal;
        int type;
    };
    // The two ways into an install differ in the screen's type, 1 for Installing and 2 for
    // InstallingRebase; everything checked after that is the same for both.
    const Case cases[] = {{"Installing", "enteredInstallingState", 1},
                          {"InstallingRebase", "enteredInstallingRebaseState", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        Make();
        const size_t logBefore = Log().size();
        Enter(c.state, c.signal);
        auto* screen = qobject_cast<ProgressScreen*>(Current());
        ASSERT_NE(screen, nullptr);
        EXPECT_EQ(screen->getScreenType(), c.type);
        EXPECT_NE(Log().find("[UIController] Opening Screen [" + std::to_string(c.type) + "]\n", logBefore),
                  std::string::npos);
        EXPECT_TRUE(Window()->isVisible());

        // The flow's progress reaches the screen through the controller.
        Kestrin::UpdateProgressData data = FlowController::MakeSingleBarData(0.25);
        Q_EMIT Flow()->gameUpdateProgressed(data);
        EXPECT_EQ(screen->lastProgressForTesting().GetProgress(), 0.25);
        // Cancel asks the flow to cancel the install it runs.
        QMetaObject::invokeMethod(screen, "userRequestedCancelInstall");
        EXPECT_EQ(Flow()->GetCurrentStateName(), "Canceling");
        Destroy();
    }
}

TEST_F(ScreenFlow, TheInstallShowsTheProductsPicturesByNameIgnoringCase) {
    const std::vector<uint8_t> png = WidgetTest::Png(Qt::darkRed, QSize(8, 8));
    WidgetTest::Resources pictures({{"slideshow/b.png", png},
                                    {"slideshow/A.jpg", png},
                                    {"slideshow/c.jpg", png},
                                    {"slideshow/captions.txt", {'x'}}});
    ASSERT_TRUE(pictures.ok());
    Make();
    Enter("Installing", "enteredInstallingState");
    auto* screen = qobject_cast<ProgressScreen*>(Current());
    ASSERT_NE(screen, nullptr);
    // Checked before use, since the lines below call into the slideshow through this pointer.
    ASSERT_NE(screen->slideshowForTesting(), nullptr);
    // The first is up; stepping on shows the rest in order and comes round again.
    QStringList shown;
    // Connected after the first picture is up, so the list begins with the first step and not with
    // the picture already showing.
    QObject::connect(screen->slideshowForTesting(), &Slideshow::slideChanged,
                     [&](const QString& image, const QString&, bool) { shown << image; });
    // The order is A.jpg, b.png, c.jpg and the first is already up, so three steps report b, c and
    // then A again. The text file lies in the same folder and never turns up as a slide.
    for (int i = 0; i < 3; ++i) screen->slideshowForTesting()->onNextSlideFast();
    EXPECT_EQ(shown, (QStringList{":slideshow/b.png", ":slideshow/c.jpg", ":slideshow/A.jpg"}));
}

TEST_F(ScreenFlow, TheInstallMusicStopsWhicheverOfItsNamesPlayed) {
    // The bytes are those of a real Ogg sound, because the music player has to decode what it is
    // given; the marked WAV data of the other tests would not do under an .ogg name.
    QFile chime(QStringLiteral(":/drv/Startup.ogg"));
    ASSERT_TRUE(chime.open(QIODevice::ReadOnly));
    const QByteArray ogg = chime.readAll();
    // One name is provided at a time, so the music that starts can only have come from that one,
    // and stopping it is tested for each name separately.
    for (const char* name : {"slideshow/InstallLoop.ogg", "osv/slideshow/InstallLoop.ogg"}) {
        SCOPED_TRACE(name);
        WidgetTest::Resources music({{name, std::vector<uint8_t>(ogg.begin(), ogg.end())}});
        ASSERT_TRUE(music.ok());
        Make();
        Enter("Installing", "enteredInstallingState");
        // The player's thread is the sign that the music runs. Waiting until it has started
        // matters: a count of zero afterwards would otherwise prove nothing.
        ASSERT_TRUE(WaitUntil([] { return Sound::RunningPlayerThreads() == 1; }));
        // Leaving the install is what stops the music; the thread ends a little later, so its end
        // is waited for.
        Enter("Canceling", "enteredCancelingState");
        EXPECT_TRUE(WaitUntil([] { return Sound::RunningPlayerThreads() == 0; }));
        // The next name starts from nothing: no sound data of this one kept.
        Destroy();
    }
}

TEST_F(ScreenFlow, InstallCompleteLeavesWhenTheCommandLineSaysSo) {
    struct Case {
        QStringList options;
        const char* stateAfter;
    };
    // --igr asks the launcher to leave once the game is installed, so the same completion ends in
    // Exit instead of on the ready screen.
    const Case cases[] = {{{}, "GameIsReady"}, {{"--igr=/games/DRV"}, "Exit"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.join(' ').toStdString());
        Make(c.options);
        Enter("Installing", "enteredInstallingState");
        auto* screen = qobject_cast<ProgressScreen*>(Current());
        ASSERT_NE(screen, nullptr);
        // No install has really run, so the game is marked installed by hand before the completion
        // is entered.
        GetCurrentGame()->installed = true;
        Enter("InstallComplete", "enteredInstallCompleteState");
        EXPECT_EQ(Flow()->GetCurrentStateName(), c.stateAfter);
        if (std::string(c.stateAfter) == "Exit") {
            EXPECT_FALSE(Window()->isVisible());
        } else {
            // Cancel no longer reaches the flow; leaving does, through the screen.
            QMetaObject::invokeMethod(screen, "userRequestedCancelInstall");
            EXPECT_EQ(Flow()->GetCurrentStateName(), "GameIsReady");
            QMetaObject::invokeMethod(screen, "userRequestedExit");
            EXPECT_EQ(Flow()->GetCurrentStateName(), "Exit");
        }
        Destroy();
    }
}

TEST_F(ScreenFlow, AnUpdateSkippedWithTheWindowHiddenPlaysWithoutShowingIt) {
    struct Case {
        bool shown;
        const char* stateAfter;
    };
    // Both cases start with --igr, which keeps the window hidden. Hidden, a skipped update goes
    // straight on to play; once the window has been shown, the flow stops at GameIsReady and
    // leaves the choice to the user.
    for (const Case& c : {Case{false, "Launching"}, Case{true, "GameIsReady"}}) {
        SCOPED_TRACE(c.shown ? "shown" : "hidden");
        Make({"--igr=/games/DRV"});
        Enter("CheckAgent", "enteredCheckAgentState");
        if (c.shown) controller_->onShowUI();
        backend_->Clear();
        Enter("UpdateSkipped", "enteredUpdateSkippedState");
        // Play goes through the driver check on its own thread first.
        EXPECT_TRUE(WaitUntil([&] { return Flow()->GetCurrentStateName() == c.stateAfter; }));
        EXPECT_EQ(Window()->isVisible(), c.shown);
        // One launch for the hidden window, none for the shown one, so the ready state was not
        // passed through on the way to a launch.
        EXPECT_EQ(backend_->CountOf("LaunchGame"), c.shown ? 0u : 1u);
        Destroy();
    }
}

TEST_F(ScreenFlow, TheRebaseQuestionStartsTheUpdateOrLeaves) {
    for (const bool agree : {true, false}) {
        SCOPED_TRACE(agree ? "Begin" : "Close Launcher");
        Make();
        Enter("CheckAgent", "enteredCheckAgentState");
        backend_->Clear();
        // Has to be waiting before the state is entered, as the question is asked inside Enter(),
        // which goes on only after the answer.
        PromptAnswerer answerer([&](Prompt* prompt) {
            EXPECT_TRUE(PromptText(prompt).contains(Flat(GetProductName())));
            prompt->done(agree ? QDialog::Accepted : QDialog::Rejected);
            return true;
        });
        Enter("UpdatingRebase", "enteredUpdatingRebaseState");
        if (agree) {
            // Begin moves the screen to type 9 and starts the update. Close Launcher asks for a
            // cancel first, so the flow is in Canceling and not yet in Exit.
            EXPECT_EQ(Current()->getScreenType(), 9);
            EXPECT_EQ(Calls(), std::vector<std::string>{"UpdateGame"});
        } else {
            // Leaving an optimisation cancels it first.
            EXPECT_EQ(Flow()->GetCurrentStateName(), "Canceling");
        }
        Destroy();
    }
}

// ---- Requests ----------------------------------------------------------------------------------

TEST_F(ScreenFlow, TheInstallTicketCarriesTheGamesLanguagesAndForce) {
    struct Case {
        std::vector<std::string> languages;
        bool force;
        std::string targetLanguage;
        std::string forceInstall;
    };
    // Each language is put in quotes and they are joined with a comma and a blank: enUS and deDE
    // become "enUS", "deDE". No language gives an empty string, not a pair of quotes.
    const Case cases[] = {
        {{}, false, "", "false"},
        {{"enUS"}, false, "\"enUS\"", "false"},
        {{"enUS", "deDE"}, true, "\"enUS\", \"deDE\"", "true"},
    };
    Make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.targetLanguage);
        GetCurrentGame()->installLanguages = c.languages;
        GetCurrentGame()->forceInstall = c.force;
        backend_->Clear();
        const size_t logBefore = Log().size();
        // The ticket goes over as a plain pointer, and the test neither uses nor frees it after
        // the call. The folder's Ü checks the way from QString to UTF-8: it has to arrive as the
        // two bytes C3 9C.
        controller_->onInstallTicketSubmitted(
            new Kestrin::InstallTicket{QStringLiteral("DRV"), QStringLiteral("/games/Vexmoor Ü")});
        const std::vector<FlowTesting::Call> calls = backend_->Calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].name, "SubmitInstallTicket");
        const std::map<std::string, std::string> expected = {{"game", "DRV"},
                                                             {"target_dir", "/games/Vexmoor \xC3\x9C"},
                                                             {"target_language", c.targetLanguage},
                                                             {"force_install", c.forceInstall}};
        // The whole map is compared, so an argument too many fails just as a missing or wrong one
        // does.
        EXPECT_EQ(calls[0].args, expected);
        EXPECT_NE(
            Log().find("[UIController] Submitting Install Ticket with \n\tGame[DRV]\n\tTarget Dir[/games/"
                       "Vexmoor \xC3\x9C]\n\tTarget Language[" +
                           c.targetLanguage + "]\n",
                       logBefore),
            std::string::npos)
            << Log().substr(logBefore);
    }
    // Nothing to submit, nothing sent.
    backend_->Clear();
    controller_->onInstallTicketSubmitted(nullptr);
    EXPECT_TRUE(Calls().empty());
}

TEST_F(ScreenFlow, ASecondErrorClosesTheFirstPrompt) {
    auto sounds = ProvideSounds();
    Make({"--igr=/games/DRV"});
    // Becomes null by itself when the prompt is deleted, which lets the test both read the prompt
    // while it exists and see later that it has gone.
    QPointer<Prompt> first;
    int firstResult = -1;
    bool firstHiddenWhenSecondShown = false;
    // The second error arrives while the first prompt waits for its answer.
    PromptAnswerer onFirst([&](Prompt* prompt) {
        if (!PromptText(prompt).contains(QStringLiteral("first"))) return false;
        first = prompt;
        QTimer::singleShot(0, controller_.get(),
                           [&] { controller_->onErrorOccurred(QStringLiteral("second")); });
        return true;
    });
    PromptAnswerer onSecond([&](Prompt* prompt) {
        if (!PromptText(prompt).contains(QStringLiteral("second"))) return false;
        // Read while the second prompt is open: the first must already be hidden then, though its
        // object still exists and still has a result to read.
        firstHiddenWhenSecondShown = first && !first->isVisible();
        if (first) firstResult = first->result();
        prompt->accept();
        return true;
    });
    const size_t logBefore = Log().size();
    // Returns only once the first prompt has ended, and by then the second error has been raised
    // and answered within it. All that follows therefore sees both as finished.
    controller_->onErrorOccurred(QStringLiteral("first"));
    EXPECT_TRUE(firstHiddenWhenSecondShown);
    // 1 is QDialog::Accepted: the first prompt was closed as if the user had confirmed it.
    EXPECT_EQ(firstResult, 1);
    EXPECT_FALSE(GetCurrentGame()->unattended);  // from now on the user is asked
    EXPECT_TRUE(Window()->isVisible());
    EXPECT_NE(Log().find("[UIController] Error occurred first...\n", logBefore), std::string::npos);
    EXPECT_NE(Log().find("[UIController] Error occurred second...\n", logBefore), std::string::npos);
    // One sound for each of the two errors; the second prompt does not swallow the first one's.
    EXPECT_TRUE(WaitUntil([&] { return Played(kInstallFailed) == 2; }));
    // The closed one goes with the next deletions.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
}

TEST_F(ScreenFlow, AFatalErrorAlsoEndsTheFlow) {
    Make();
    // Starts from a state that waits for the user, so a change to Exit can only come from the
    // error.
    Flow()->SetStateForTesting("GameIsReady");
    PromptAnswerer answerer([](Prompt* prompt) {
        prompt->accept();
        return true;
    });
    // Blocks until the prompt is accepted; the flow's end is checked after the user has seen the
    // message, not before.
    controller_->onFatalErrorOccurred(QStringLiteral("broken"));
    EXPECT_EQ(Flow()->GetCurrentStateName(), "Exit");
}

TEST_F(ScreenFlow, RepairMovesThePlayButtonToSkipAndBack) {
    Make();
    Enter("CheckAgent", "enteredCheckAgentState");
    auto* screen = qobject_cast<ProgressScreen*>(Current());
    ASSERT_NE(screen, nullptr);
    Enter("CheckVersion", "enteredCheckVersionState");  // wires the play button

    Enter("RepairingInit", "enteredRepairingInitState");
    Enter("Repairing", "enteredRepairingState");
    // Forgets the version check made when CheckVersion was entered above, so that the one counted
    // below belongs to the skip.
    backend_->Clear();
    // During the repair play means skip: the repair ends and the version is checked again.
    QMetaObject::invokeMethod(screen, "userRequestedPlay");
    EXPECT_EQ(Flow()->GetCurrentStateName(), "CheckVersion");
    // The same play signal leads to a version check and no launch, which shows that the repair has
    // replaced the button's usual meaning and not merely added to it.
    EXPECT_EQ(backend_->CountOf("CheckVersion"), 1u);
    EXPECT_EQ(backend_->CountOf("LaunchGame"), 0u);

    // Afterwards it plays again, once per click.
    Flow()->SetStateForTesting("GameIsReady");
    backend_->Clear();
    QMetaObject::invokeMethod(screen, "userRequestedPlay");
    // Play checks the video driver on another thread before it launches, so the state changes
    // later and has to be waited for.
    EXPECT_TRUE(WaitUntil([&] { return Flow()->GetCurrentStateName() == "Launching"; }));
    // A second launch here would mean that play was connected again without the earlier connection
    // being dropped.
    EXPECT_EQ(backend_->CountOf("LaunchGame"), 1u);

    // The Agent check's own wiring of impediments to this screen outlives the repair.
    Q_EMIT Flow()->updateImpeded(801, QString());
    EXPECT_NE(screen->impedimentPromptForTesting(), nullptr);
}

TEST_F(ScreenFlow, AStateEnteredAgainWiresNothingTwice) {
    Make();
    Enter("CheckAgent", "enteredCheckAgentState");
    QObject* screen = Current();
    // Entering a state twice is where a connection made on entry would be doubled, and one click
    // would then act twice. The play button and the repair's skip are each put to that test.
    for (int i = 0; i < 2; ++i) Enter("CheckVersion", "enteredCheckVersionState");
    for (int i = 0; i < 2; ++i) Enter("RepairingInit", "enteredRepairingInitState");
    Flow()->SetStateForTesting("Repairing");
    backend_->Clear();
    QMetaObject::invokeMethod(screen, "userRequestedPlay");
    // One skip: a second would find the repair over and leave nothing more to ask.
    EXPECT_EQ(backend_->CountOf("CheckVersion"), 1u);
}

TEST_F(ScreenFlow, AnotherProductsLauncherRunningIsToldAndTheLauncherQuits) {
    struct Case {
        const char* state;
        const char* signal;
        const char* stateAfter;
        bool told;
    };
    // The first two must neither open the install screen nor begin the update, and stay where they
    // are. CheckClient shows no message and passes on to RefreshClientInfo without asking for
    // UpdateKestrin.
    const Case cases[] = {
        {"InstallWelcome", "enteredInstallWelcomeState", "InstallWelcome", true},
        {"UpdatingInit", "enteredUpdatingInitState", "UpdatingInit", true},
        // The launcher's own update is left to the launcher that runs.
        {"CheckClient", "enteredCheckClientState", "RefreshClientInfo", false},
    };
    // M3 stands for the launcher that is already running, while Make() starts this one for DRV, so
    // the message has to name two different products.
    Kestrin::SetRunningLauncherGameForTesting(QStringLiteral("M3"));
    const QString text =
        QStringLiteral(
            "The %1 launcher is already running. Please close it before running the %2 "
            "launcher.")
            .arg(Kestrin::GetProductDisplayNameForCode(QStringLiteral("M3")), GetProductName());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        Make();
        Enter("CheckAgent", "enteredCheckAgentState");
        Screen* screen = Current();
        backend_->Clear();
        bool told = false;
        // The message is a plain QMessageBox and no Prompt, so the answerer for prompts would not
        // see it.
        DialogTest::Answerer answerer(Window(), [&](QWidget* window) {
            auto* box = qobject_cast<QMessageBox*>(window);
            ASSERT_NE(box, nullptr);
            told = true;
            EXPECT_EQ(box->windowTitle(), QStringLiteral("Vexmoor Launcher"));
            EXPECT_EQ(box->text(), text);
            EXPECT_EQ(box->parentWidget(), nullptr);
            box->accept();
        });
        // Run in the application's loop, which the message asks to end.
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        // The state is entered from inside the loop, because a request to quit has no effect
        // before exec() runs. In the case without a message nobody asks to quit, so the test does
        // it itself.
        QTimer::singleShot(0, Flow(), [&] {
            Enter(c.state, c.signal);
            if (!c.told) QCoreApplication::exit(0);
        });
        guard.start(60000);
        EXPECT_EQ(QCoreApplication::exec(), 0);
        EXPECT_EQ(told, c.told);
        EXPECT_EQ(Flow()->GetCurrentStateName(), c.stateAfter);
        EXPECT_EQ(Current(), screen);  // no install screen
        // Neither the game's nor the launcher's update may start while the other launcher runs;
        // the sum is zero only if both counts are.
        EXPECT_EQ(backend_->CountOf("UpdateGame") + backend_->CountOf("UpdateKestrin"), 0u);
        Destroy();
    }
}

TEST_F(ScreenFlow, TheSplashShowsOnlyUntilTheWindowDoes) {
    Make();
    QWidget* splash = nullptr;
    // Found by its class name among the top-level windows, since the controller offers no way here
    // to ask for it.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->inherits("Splash")) splash = window;
    ASSERT_NE(splash, nullptr);
    // A second after the Agent's configuration begins, when nothing else shows yet.
    Enter("ConfigAgent", "enteredConfigAgentState");
    // Still hidden directly after the state is entered: the splash comes with a delay, so a quick
    // start does not flash it.
    EXPECT_FALSE(splash->isVisible());
    ASSERT_TRUE(WaitUntil([&] { return splash->isVisible(); }));
    // Showing the window hides the splash, and asking for the splash again while the window shows
    // changes nothing.
    controller_->onShowUI();
    EXPECT_FALSE(splash->isVisible());
    controller_->onShowSplash();
    EXPECT_FALSE(splash->isVisible());  // the window shows

    // Leaving: everything hidden, and the splash no more.
    Enter("Exit", "enteredExitState");
    EXPECT_FALSE(Window()->isVisible());
    // Once the flow has left, the hidden window no longer stands in the splash's way, yet it still
    // must not come up.
    controller_->onShowSplash();
    EXPECT_FALSE(splash->isVisible());

    // Watches for the deletion. The plain splash pointer is dangling after the events below have
    // been sent and is not used again.
    QPointer<QWidget> gone(splash);
    controller_->onCancelSplash();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gone.isNull());
    controller_->onCancelSplash();  // once is all it takes
    // The window can still be shown when the splash no longer exists.
    controller_->onShowUI();
    EXPECT_TRUE(Window()->isVisible());
}

TEST_F(ScreenFlow, PlayChecksTheVideoDriverFirst) {
    // A finding the user has not seen: accepting goes to the support page and leaves; declining
    // plays.
    rules_ = Reply::Text("OSX:VIDEO:DEVICE:10DE:0A29|DRIVER_OUT_OF_DATE|http://support.test/driver\n");
    struct Case {
        bool accept;
        const char* stateAfter;
        const char* opened;
    };
    // Declining runs second on purpose: what it leaves behind as seen is what the part after the
    // loop depends on.
    for (const Case& c : {Case{true, "Exit", "http://support.test/driver\n"}, Case{false, "Launching", ""}}) {
        SCOPED_TRACE(c.accept ? "accepted" : "declined");
        // The settings folder remembers that a finding was shown. Without removing it, the second
        // case would find the first one's note and no warning would appear.
        fs::remove_all(Folder() / "config" / "Vexmoor");  // not warned yet
        // Clears the record of opened addresses, so that Opened() below speaks of this case alone.
        fs::remove(Folder() / "opened");
        DriverCheck::ResetSettingsName();
        Make();
        Flow()->SetStateForTesting("GameIsReady");
        backend_->Clear();
        bool warned = false;
        DialogTest::Answerer answerer(Window(), [&](QWidget* window) {
            warned = true;
            if (c.accept)
                window->findChild<QPushButton*>(QStringLiteral("yesButton"))->click();
            else
                static_cast<QDialog*>(window)->reject();
        });
        controller_->onPlayRequested();
        // Waits for any other state, not for the expected one, so that a wrong turn shows up at
        // once in the comparison below and not as a minute's timeout.
        EXPECT_TRUE(WaitUntil([&] { return Flow()->GetCurrentStateName() != "GameIsReady"; }));
        EXPECT_TRUE(warned);
        EXPECT_EQ(Flow()->GetCurrentStateName(), c.stateAfter);
        // Accepting leads out without a launch, declining launches exactly once.
        EXPECT_EQ(backend_->CountOf("LaunchGame"), c.accept ? 0u : 1u);
        EXPECT_EQ(Opened(), c.opened);
        Destroy();
    }
    // Seen once, the same finding lets the game start unasked.
    Make();
    Flow()->SetStateForTesting("GameIsReady");
    // The settings folder is not removed this time, so the note of the declined warning is still
    // there. The answerer is present only to catch a question that should not come; it would
    // decline it, so the test could still go on.
    bool askedAgain = false;
    DialogTest::Answerer answerer(Window(), [&](QWidget* window) {
        askedAgain = true;
        static_cast<QDialog*>(window)->reject();
    });
    controller_->onPlayRequested();
    EXPECT_TRUE(WaitUntil([&] { return Flow()->GetCurrentStateName() != "GameIsReady"; }));
    EXPECT_FALSE(askedAgain);
    EXPECT_EQ(Flow()->GetCurrentStateName(), "Launching");
}

TEST_F(ScreenFlow, AServerTricklingTheDriverRulesHoldsNeitherTheWindowNorPlayForLong) {
    // One byte every half second, for a minute: the check gives up at its deadline, the game
    // starts, and the window answers meanwhile.
    rules_ = Reply::Text(std::string(120, '#'));
    rules_.slowChunk = 1;
    rules_.slowChunkDelayMs = 500;
    DriverCheck::ResetSettingsName();
    Make();
    Flow()->SetStateForTesting("GameIsReady");
    backend_->Clear();
    const auto start = std::chrono::steady_clock::now();
    controller_->onPlayRequested();
    // Back at once: the check runs elsewhere.
    EXPECT_EQ(Flow()->GetCurrentStateName(), "GameIsReady");
    bool answered = false;
    // A timer event that has to get through while the check is still running: if play held up the
    // GUI thread, it would not be handled until the check had ended.
    QTimer::singleShot(0, [&] { answered = true; });
    EXPECT_TRUE(WaitUntil([&] { return answered; }));
    EXPECT_TRUE(WaitUntil([&] { return Flow()->GetCurrentStateName() == "Launching"; }));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_EQ(backend_->CountOf("LaunchGame"), 1u);
}

TEST_F(ScreenFlow, DriverRulesPastTheCapAreNotUsed) {
    // A finding that would warn, buried under more than a rule file may hold.
    rules_ = Reply::Text("OSX:VIDEO:DEVICE:10DE:0A29|DRIVER_OUT_OF_DATE|http://support.test/driver\n" +
                         std::string(DriverCheck::kMaxRulesBytes, '#'));
    // With no earlier warning on record, a missing warning can only come from the rules being left
    // unused.
    fs::remove_all(Folder() / "config" / "Vexmoor");
    DriverCheck::ResetSettingsName();
    Make();
    Flow()->SetStateForTesting("GameIsReady");
    bool warned = false;
    DialogTest::Answerer answerer(Window(), [&](QWidget* window) {
        warned = true;
        static_cast<QDialog*>(window)->reject();
    });
    controller_->onPlayRequested();
    // The oversized file does not stop the player: the launch goes ahead as with no rules at all.
    EXPECT_TRUE(WaitUntil([&] { return Flow()->GetCurrentStateName() == "Launching"; }));
    EXPECT_FALSE(warned);
}

TEST_F(ScreenFlow, PlainRequestsReachTheBackEnd) {
    Make();
    // A request to make on the controller, the call it must lead to, and those of its arguments
    // that are compared. An empty map means that just the name is checked.
    struct Case {
        std::function<void(UIController*)> request;
        std::string call;
        std::map<std::string, std::string> args;
    };
    const Case cases[] = {
        {[](UIController* u) { u->onInstallFolderUpdated("/games/DRV"); },
         "SetInstallFolder",
         {{"folder", "/games/DRV"}}},
        {[](UIController* u) {
             std::vector<std::string> languages{"enUS", "frFR"};
             u->onInstallLanguagesSelected(languages);
         },
         "SetInstallLanguages",
         {{"languages", "enUS,frFR"}}},
        {[](UIController* u) { u->onSetAlternateRequested(true); }, "SetAlternate", {{"alternate", "true"}}},
        {[](UIController* u) { u->onConnectionInfoRequested(); }, "GetConnectionInfo", {}},
        {[](UIController* u) { u->onDownloaderPreferencesRequested(); }, "GetDownloaderOptions", {}},
        {[](UIController* u) { u->onGamePreferencesResetRequested(); }, "ResetGamePreferences", {}},
        {[](UIController* u) { u->onRequestResolveRepairConflict(QStringLiteral("/conflict/7")); },
         "ResolveConflict",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        backend_->Clear();
        c.request(controller_.get());
        const std::vector<FlowTesting::Call> calls = backend_->Calls();
        // One request makes one call; the assertion also keeps calls[0] from reading an empty
        // list.
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].name, c.call);
        for (const auto& [key, value] : c.args) EXPECT_EQ(calls[0].args.at(key), value) << key;
    }
}

// ---- From the welcome to the game, as a user clicks through it -----------------------------------

TEST_F(ScreenFlow, ANewUserInstallsAndPlaysOverTheOfflineBackEnd) {
    // Started by the installer (its mode from the command line), or by a developer from the test
    // window's Start Test (the mode it asks for).
    for (const bool developer : {false, true}) {
        SCOPED_TRACE(developer ? "developer window" : "installer");
        // The engine is one object for the whole process, so what an earlier run reported or
        // installed is cleared before the pointer is taken.
        TestWindowTesting::ResetEngine();
        Kestrin::MockEngine* engine = Kestrin::MockEngine::Instance();
        // A static setting of the options screen that outlives the controller; it is put back at
        // the end of the run, so later tests meet the agreement unread.
        OptionsScreen::SetAgreementRead(true);
        const size_t logBefore = Log().size();
        std::vector<std::string> seen;
        auto shot = [&](const char* name) {
            WidgetTest::SaveShot(Window(), QStringLiteral("screen-flow-") + (developer ? "developer-" : "") +
                                               QLatin1String(name));
        };
        // Clicks a button on whatever screen is up at that moment. It is enabled first because
        // click() does nothing on a disabled button. A failed assertion leaves this lambda only,
        // and the guard then ends the run.
        auto click = [&](const char* button) {
            Screen* screen = Current();
            ASSERT_NE(screen, nullptr);
            auto* found = screen->findChild<QPushButton*>(QLatin1String(button));
            ASSERT_NE(found, nullptr) << button;
            found->setEnabled(true);
            found->click();
        };

        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        guard.start(120000);
        // The developer's run names no back end and lets the controller set up its own, while the
        // installer's run passes the engine. Both are driven through the same engine pointer
        // below.
        if (developer) {
            Kestrin::SetCommandLineArgumentsSeam({"launcher", "--game=DRV", "--developerwindow"});
            Kestrin::ResetApplicationModeForTesting();
            controller_ = std::make_unique<UIController>();
        } else {
            Make({"--install"}, engine);
        }
        // The handlers that follow play the user and the Agent. Each reacts to one state and
        // causes the next, so the run moves from welcome to launch without further code. They are
        // tied to the flow and capture locals by reference, so the controller has to be destroyed
        // before this pass of the loop ends.
        FlowController* flow = Flow();
        // The user's part, each once the screen for it is up (queued: after the controller's
        // answer).
        QObject::connect(
            flow, &FlowController::enteredInstallWelcomeState, flow,
            [&] {
                seen.push_back("welcome");
                shot("welcome");
                click("installButton");
            },
            Qt::QueuedConnection);
        QObject::connect(
            flow, &FlowController::installSetupAcquired, flow,
            [&] {
                seen.push_back("options");
                shot("options");
                click("acceptEulaButton");
            },
            Qt::QueuedConnection);
        QObject::connect(
            flow, &FlowController::enteredInstallingState, flow,
            [&] {
                seen.push_back("installing " + std::to_string(Current()->getScreenType()));
                shot("installing");
                // First a report partway through, then the final one, which takes the flow out of
                // Installing; the ready handler then carries on.
                engine->ReportGameProgress(200, 0.5, 0.5, 0.5, true, 2000000000, 2000, {0.1, 0.33, 0.66});
                // The Agent's "complete".
                engine->ReportGameProgress(1004, 1.0, 1.0, 1.0, true, 2000000000, 2000, {0.1, 0.33, 0.66});
            },
            Qt::QueuedConnection);
        QObject::connect(
            flow, &FlowController::enteredGameIsReadyState, flow,
            [&] {
                seen.push_back("ready " + std::to_string(Current()->getScreenType()));
                shot("ready");
                QMetaObject::invokeMethod(Current(), "userRequestedPlay");
            },
            Qt::QueuedConnection);
        QObject::connect(
            flow, &FlowController::enteredLaunchingState, flow,
            [&] {
                seen.push_back("launching " + std::to_string(Current()->getScreenType()));
                shot("launching");
                // Reporting the game as launched is the last step: the flow leaves, the
                // application's loop ends with 0, and exec() below returns.
                engine->ReportGameLaunched();
            },
            Qt::QueuedConnection);
        if (developer) {
            Kestrin::TestWindow* window = controller_->GetTestWindowForTesting();
            ASSERT_NE(window, nullptr);
            // Queued so that the click happens once exec() is running; the test window is the
            // context, so the click is dropped if the window goes first.
            QTimer::singleShot(0, window, [window] {
                window->findChild<QPushButton*>(QStringLiteral("advStartButton"))->click();
            });
        }
        EXPECT_EQ(QCoreApplication::exec(), 0);

        // Compares both the order and the screen types: a screen skipped, repeated or opened with
        // another type changes the list.
        EXPECT_EQ(seen, (std::vector<std::string>{"welcome", "options", "installing 1", "ready 16",
                                                  "launching 15"}));
        EXPECT_TRUE(GetCurrentGame()->installed);
        EXPECT_FALSE(Window()->isVisible());
        const std::string log = Log().substr(logBefore);
        EXPECT_NE(log.find("[UIController] Opening Screen [0]\n"), std::string::npos);
        EXPECT_NE(log.find("[UIController] Opening Screen [1]\n"), std::string::npos);
        EXPECT_NE(log.find("[UIController] Submitting Install Ticket with \n\tGame[DRV]"), std::string::npos)
            << log;
        OptionsScreen::SetAgreementRead(false);
        Destroy();
        TestWindowTesting::ResetEngine();
        Kestrin::GameRegistry::Teardown();  // the next start knows nothing of this install
    }
}

// ---- Failures the player is told of, over the offline back end -----------------------------------

// Answers the next visible prompt whose text holds `piece` with the key, as a player would.
class KeyAnswerer {
public:
    // The piece is flattened once, here, because the prompt's text is compared flattened. An empty
    // piece is contained in any text and so accepts whichever prompt comes first. The list that
    // seen points to has to outlive this object.
    KeyAnswerer(QString piece, Qt::Key key, std::vector<std::string>* seen)
        : answerer_([piece = Flat(piece), key, seen](Prompt* prompt) {
              if (!PromptText(prompt).contains(piece)) return false;
              // Noted before the key is sent, so the entry stands ahead of whatever the answer
              // sets off. At most 24 characters are kept: "Game is already running." flattens to
              // 21 and appears whole.
              seen->push_back("prompt " + piece.left(24).toStdString());
              // The key goes to the prompt itself and not to a button, as it would from a player
              // who has not touched the mouse.
              QTest::keyClick(prompt, key);
              return true;
          }) {}

private:
    PromptAnswerer answerer_;
};

TEST_F(ScreenFlow, AFailedRepairOrLaunchIsToldAndThePlayerCanTryAgain) {
    // Return, Space and Escape must all close a message that merely informs, and lead to the same
    // sequence.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space, Qt::Key_Escape}) {
        SCOPED_TRACE(key);
        TestWindowTesting::ResetEngine();
        Kestrin::MockEngine* engine = Kestrin::MockEngine::Instance();
        // Installed and up to date, so the flow reaches the ready screen by its own checks, with
        // no install or update on the way.
        engine->SetGameInstalled(true);
        engine->SetGameUpToDate(true);
        std::vector<std::string> seen;
        // An answerer works only as long as it exists, and the handlers that make them return
        // before the prompt is answered, so the list keeps them alive. They are held by pointer
        // because an answerer cannot be moved.
        std::vector<std::unique_ptr<KeyAnswerer>> answers;
        int readyCount = 0;
        int launches = 0;

        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        guard.start(120000);
        Make({}, engine);
        FlowController* flow = Flow();
        // Here and in the next handler the test answers for the Agent: its own update and the
        // launcher's are both reported as finished, which lets the start-up checks run through.
        QObject::connect(
            flow, &FlowController::enteredCheckAgentState, flow,
            [&] { engine->ReportAgentUpdateProgress(1.0, true); }, Qt::QueuedConnection);
        QObject::connect(
            flow, &FlowController::enteredCheckClientState, flow,
            [&] { engine->ReportKestrinUpdateProgress(1.0, true, false, false); }, Qt::QueuedConnection);
        QObject::connect(
            flow, &FlowController::enteredGameIsReadyState, flow,
            [&] {
                auto* screen = qobject_cast<ProgressScreen*>(Current());
                ASSERT_NE(screen, nullptr);
                auto* play = screen->findChild<QPushButton*>(QStringLiteral("playButton"));
                ASSERT_NE(play, nullptr);
                seen.push_back("ready " + std::to_string(screen->getScreenType()) +
                               (play->isEnabled() ? " play" : " no play"));
                WidgetTest::SaveShot(Window(),
                                     QStringLiteral("screen-flow-ready-after-failure-%1").arg(readyCount));
                // Counts the visits to the ready screen. The first asks for the repair, which
                // fails; the second plays, and that launch fails; the third plays again and
                // succeeds.
                switch (readyCount++) {
                    case 0:
                        // Help, Repair Tool.
                        controller_->onRepairRequested();
                        break;
                    default:
                        play->click();
                        break;
                }
            },
            Qt::QueuedConnection);
        QObject::connect(
            flow, &FlowController::enteredRepairingState, flow,
            [&] {
                seen.push_back("repairing");
                // The answerer is in place before the failure is reported, since the report may
                // open the prompt.
                answers.push_back(
                    std::make_unique<KeyAnswerer>(QStringLiteral("An unknown error (2231)"), key, &seen));
                engine->ReportRepairFailed(2231);
            },
            Qt::QueuedConnection);
        QObject::connect(
            flow, &FlowController::enteredLaunchingState, flow,
            [&] {
                seen.push_back("launching");
                // The first launch fails and brings the player back to the ready screen; the
                // second works and ends the run.
                if (launches++ == 0) {
                    answers.push_back(std::make_unique<KeyAnswerer>(
                        QStringLiteral("Game is already running."), key, &seen));
                    engine->ReportGameLaunchFailed();
                } else {
                    engine->ReportGameLaunched();
                }
            },
            Qt::QueuedConnection);
        // Connected directly, unlike the others: leaving ends the application's loop, and a queued
        // call might no longer be delivered.
        QObject::connect(flow, &FlowController::enteredExitState, flow, [&] { seen.push_back("exit"); });
        EXPECT_EQ(QCoreApplication::exec(), 0);

        // Both failures are followed by the ready screen with Play enabled, and the only exit
        // comes after the launch that worked.
        EXPECT_EQ(seen,
                  (std::vector<std::string>{"ready 16 play", "repairing", "prompt Anunknownerror(2231)",
                                            "ready 16 play", "launching", "prompt Gameisalreadyrunning.",
                                            "ready 16 play", "launching", "exit"}));
        Destroy();
        TestWindowTesting::ResetEngine();
        Kestrin::GameRegistry::Teardown();
    }
}

// Not enough room for an update: the player gives it up with the prompt's Cancel (or Escape). The
// update stops and the player is on the ready screen, Play as the Agent last said, never out of
// the launcher.
TEST_F(ScreenFlow, AnUpdateGivenUpAtItsImpedimentReturnsToTheReadyScreen) {
    // Key_unknown is no key to press here but marks the pass that clicks the Cancel button
    // instead.
    for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_unknown}) {
        SCOPED_TRACE(key == Qt::Key_Escape ? "Escape" : "Cancel clicked");
        const size_t logAtStart = Log().size();
        TestWindowTesting::ResetEngine();
        Kestrin::MockEngine* engine = Kestrin::MockEngine::Instance();
        engine->SetGameInstalled(true);
        // Installed but not up to date, so the flow goes into the update by itself.
        engine->SetGameUpToDate(false);
        std::vector<std::string> seen;
        PromptAnswerer answer([&](Prompt* prompt) {
            // Waits for the prompt about missing space and leaves any other alone.
            if (!PromptText(prompt).contains(Flat(Kestrin::GetInsufficientSpaceText()))) return false;
            seen.push_back("prompt 801");
            if (key == Qt::Key_Escape) {
                QTest::keyClick(prompt, key);
            } else {
                auto* cancel = prompt->findChild<QPushButton*>(QStringLiteral("noButton"));
                if (!cancel || !cancel->isVisible()) return false;
                cancel->click();
            }
            return true;
        });

        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        guard.start(120000);
        Make({}, engine);
        FlowController* flow = Flow();
        QObject::connect(
            flow, &FlowController::enteredCheckAgentState, flow,
            [&] { engine->ReportAgentUpdateProgress(1.0, true); }, Qt::QueuedConnection);
        QObject::connect(
            flow, &FlowController::enteredCheckClientState, flow,
            [&] { engine->ReportKestrinUpdateProgress(1.0, true, false, false); }, Qt::QueuedConnection);
        QObject::connect(
            flow, &FlowController::enteredUpdatingInitState, flow,
            [&] { engine->ReportGameProgress(1003, 0.2, 0.2, 0.2, true, 2000000000, 2000, {}); },
            Qt::QueuedConnection);
        QObject::connect(
            flow, &FlowController::enteredUpdatingState, flow,
            [&] {
                seen.push_back("updating");
                // Set before the report, so that the error is already there when the flow handles
                // the report that stops the update.
                engine->SetErrorCode(801);
                engine->ReportGameProgress(1101, 0.3, 0.3, 0.3, true, 2000000000, 2000, {});
            },
            Qt::QueuedConnection);
        QObject::connect(
            flow, &FlowController::enteredCancelingState, flow,
            [&] {
                seen.push_back("canceling");
                // The error is cleared before the cancel completes; otherwise the impediment would
                // still stand when the flow looks at the game again.
                engine->SetErrorCode(0);
                engine->CompleteInstallCancel();
            },
            Qt::QueuedConnection);
        QObject::connect(
            flow, &FlowController::enteredGameIsReadyState, flow,
            [&] {
                auto* screen = qobject_cast<ProgressScreen*>(Current());
                ASSERT_NE(screen, nullptr);
                auto* play = screen->findChild<QPushButton*>(QStringLiteral("playButton"));
                ASSERT_NE(play, nullptr);
                auto* status = screen->findChild<QLabel*>(QStringLiteral("statusText"));
                seen.push_back("ready " + std::to_string(screen->getScreenType()) +
                               (play->isEnabled() ? " play" : " no play"));
                // The update did not end: the screen does not say the game is up to date.
                if (status) {
                    EXPECT_TRUE(status->text().isEmpty()) << status->text().toStdString();
                }
                WidgetTest::SaveShot(Window(), QStringLiteral("screen-flow-ready-after-update-given-up"));
                // The ready screen waits for the player, so nothing would end the loop; the test
                // does so and the launcher does not, which the missing "exit" in the list
                // confirms.
                QCoreApplication::exit(0);
            },
            Qt::QueuedConnection);
        QObject::connect(flow, &FlowController::enteredExitState, flow, [&] { seen.push_back("exit"); });
        EXPECT_EQ(QCoreApplication::exec(), 0);

        EXPECT_EQ(seen, (std::vector<std::string>{"updating", "prompt 801", "canceling", "ready 16 play"})) << Log().substr(logAtStart);
        EXPECT_EQ(Flow()->GetCurrentStateName(), "GameIsReady");
        Destroy();
        TestWindowTesting::ResetEngine();
        Kestrin::GameRegistry::Teardown();
    }
}

TEST_F(ScreenFlow, AFailedInstallNamesTheFolderAndReturnsToTheOptions) {
    TestWindowTesting::ResetEngine();
    Kestrin::MockEngine* engine = Kestrin::MockEngine::Instance();
    OptionsScreen::SetAgreementRead(true);
    const std::string folder = (Folder() / "Games" / "DRV").string();
    // The chooser answers with the parent folder, in place of a dialog that would wait for a user.
    // It is static and captures this test, so it has to be removed before the test ends.
    OptionsScreen::SetFolderChooser([&](QWidget*, const QString&, const QString&) {
        return QString::fromStdString((Folder() / "Games").string());
    });
    std::vector<std::string> seen;
    std::vector<std::unique_ptr<KeyAnswerer>> answers;
    int options = 0;
    auto click = [&](const char* button) {
        Screen* screen = Current();
        ASSERT_NE(screen, nullptr);
        auto* found = screen->findChild<QPushButton*>(QLatin1String(button));
        ASSERT_NE(found, nullptr) << button;
        found->setEnabled(true);
        found->click();
    };

    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(120000);
    Make({"--install"}, engine);
    FlowController* flow = Flow();
    QObject::connect(
        flow, &FlowController::enteredInstallWelcomeState, flow, [&] { click("installButton"); },
        Qt::QueuedConnection);
    QObject::connect(
        flow, &FlowController::installSetupAcquired, flow,
        [&] {
            seen.push_back("options");
            // The options come up twice: first to start the install into the folder, then after
            // the failure, where the run ends.
            if (options++ > 0) {
                WidgetTest::SaveShot(Window(), QStringLiteral("screen-flow-options-after-failed-install"));
                QCoreApplication::exit(0);
                return;
            }
            // The target is set on the game directly, so the later error concerns exactly this
            // folder.
            GetCurrentGame()->installDir = folder;
            click("acceptEulaButton");
        },
        Qt::QueuedConnection);
    QObject::connect(
        flow, &FlowController::enteredInstallingState, flow,
        [&] {
            seen.push_back("installing");
            // The text waited for is built from the same folder, so a prompt that named another
            // one would go unanswered and the guard would end the run.
            answers.push_back(std::make_unique<KeyAnswerer>(
                Kestrin::GetFolderNotWritableText(QString::fromStdString(folder)), Qt::Key_Return, &seen));
            // Code and message are both in place before the report that makes the flow look at
            // them. The message carries the folder's path with .temp at its end.
            engine->SetErrorCode(2600);
            engine->SetErrorMessage("ERROR: <CouldntCreateFolder" + folder +
                                    ".temp> (ConflictManager::CreateObjects)");
            engine->ReportGameProgress(1200, 0.1, 0.1, 0.1, false, 2000000000, 2000, {});
        },
        Qt::QueuedConnection);
    QObject::connect(
        flow, &FlowController::enteredCancelingState, flow,
        [&] {
            seen.push_back("canceling");
            // Code and message are taken back before the cancel is confirmed, so the options do
            // not meet the old failure again.
            engine->SetErrorCode(0);
            engine->SetErrorMessage("");
            engine->CompleteInstallCancel();
        },
        Qt::QueuedConnection);
    QObject::connect(flow, &FlowController::enteredExitState, flow, [&] { seen.push_back("exit"); });
    EXPECT_EQ(QCoreApplication::exec(), 0);

    // An assertion, because the lines below index the list; a shorter one would be read past its
    // end.
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[0], "options");
    EXPECT_EQ(seen[1], "installing");
    // A search from the end limited to position 0 is a test for the beginning. The wording needs
    // no second check, as the answerer notes a prompt only if it held the expected text.
    EXPECT_EQ(seen[2].rfind("prompt ", 0), 0u);
    EXPECT_EQ(seen[3], "canceling");
    EXPECT_EQ(seen[4], "options");
    EXPECT_EQ(Flow()->GetCurrentStateName(), "InstallOptions");
    EXPECT_NE(qobject_cast<OptionsScreen*>(Current()), nullptr);
    OptionsScreen::SetAgreementRead(false);
    // The chooser refers to this fixture, so it must not stay behind in the static setting.
    OptionsScreen::SetFolderChooser(nullptr);
    Destroy();
    TestWindowTesting::ResetEngine();
    Kestrin::GameRegistry::Teardown();
}

// An install that fails once the game is in place (its Agent lost just after the installer's end):
// whichever comes first, the cancel's answer or the install's last report, the player is told
// and lands on the ready screen with Play, even where the installer asked the launcher to leave
// once installed; the launcher never leaves by itself.
TEST_F(ScreenFlow, AnInstallThatFailsAfterItsEndLandsOnTheReadyScreen) {
    // The cancel's answer and the install's final report can arrive in either order, and both must
    // lead to the same screen.
    for (const bool completeFirst : {false, true}) {
        SCOPED_TRACE(completeFirst ? "the install's end first" : "the cancel's answer first");
        TestWindowTesting::ResetEngine();
        Kestrin::MockEngine* engine = Kestrin::MockEngine::Instance();
        OptionsScreen::SetAgreementRead(true);
        std::vector<std::string> seen;
        std::vector<std::unique_ptr<KeyAnswerer>> answers;
        auto click = [&](const char* button) {
            Screen* screen = Current();
            ASSERT_NE(screen, nullptr);
            auto* found = screen->findChild<QPushButton*>(QLatin1String(button));
            ASSERT_NE(found, nullptr) << button;
            found->setEnabled(true);
            found->click();
        };

        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        guard.start(120000);
        Make({"--install"}, engine);
        FlowController* flow = Flow();
        QObject::connect(
            flow, &FlowController::enteredInstallWelcomeState, flow, [&] { click("installButton"); },
            Qt::QueuedConnection);
        QObject::connect(
            flow, &FlowController::installSetupAcquired, flow,
            [&] {
                seen.push_back("options");
                // As the installer's "--igr" asks: leave once installed.
                GetCurrentGame()->exitAfterInstall = true;
                click("acceptEulaButton");
            },
            Qt::QueuedConnection);
        QObject::connect(
            flow, &FlowController::enteredInstallingState, flow,
            [&] {
                seen.push_back("installing");
                // The empty piece accepts any prompt: this test is about being told at all and
                // where the player lands, not about the wording.
                answers.push_back(std::make_unique<KeyAnswerer>(QString(), Qt::Key_Return, &seen));
                // The game is in place; then the Agent's report of the next poll is a failure.
                engine->ReportGameProgress(1003, 1.0, 1.0, 1.0, true, 2000000000, 2000, {});
                engine->SetGameInstalled(true);
                engine->SetErrorCode(2600);
                engine->ReportGameProgress(1200, 1.0, 1.0, 1.0, true, 2000000000, 2000, {});
            },
            Qt::QueuedConnection);
        QObject::connect(
            flow, &FlowController::enteredCancelingState, flow,
            [&] {
                seen.push_back("canceling");
                engine->SetErrorCode(0);
                // Just one of the two branches runs, so the final report is sent once, either
                // ahead of the cancel's answer or behind it.
                if (completeFirst)
                    engine->ReportGameProgress(1004, 1.0, 1.0, 1.0, true, 2000000000, 2000, {});
                engine->CompleteInstallCancel();
                if (!completeFirst)
                    engine->ReportGameProgress(1004, 1.0, 1.0, 1.0, true, 2000000000, 2000, {});
            },
            Qt::QueuedConnection);
        QObject::connect(
            flow, &FlowController::enteredGameIsReadyState, flow,
            [&] {
                auto* play = Current()->findChild<QPushButton*>(QStringLiteral("playButton"));
                seen.push_back(std::string("ready") + (play && play->isEnabled() ? " play" : " no play"));
                // Anything the flow still had queued, then the end of the test.
                QTimer::singleShot(200, [] { QCoreApplication::exit(0); });
            },
            Qt::QueuedConnection);
        QObject::connect(flow, &FlowController::enteredExitState, flow, [&] { seen.push_back("exit"); });
        const size_t logBefore = Log().size();
        EXPECT_EQ(QCoreApplication::exec(), 0);

        ASSERT_EQ(seen.size(), 5u) << testing::PrintToString(seen);
        EXPECT_EQ(seen[0], "options");
        EXPECT_EQ(seen[1], "installing");
        EXPECT_EQ(seen[2].rfind("prompt ", 0), 0u);
        EXPECT_EQ(seen[3], "canceling");
        EXPECT_EQ(seen[4], "ready play");
        EXPECT_EQ(Flow()->GetCurrentStateName(), "GameIsReady");
        // The log from this pass must not speak of a canceled update: what was canceled here was
        // an install.
        EXPECT_EQ(Log().find("OnAction cancel update complete", logBefore), std::string::npos);
        OptionsScreen::SetAgreementRead(false);
        Destroy();
        TestWindowTesting::ResetEngine();
        Kestrin::GameRegistry::Teardown();
    }
}

TEST_F(ScreenFlow, TheOptionsScreenRefusesAFolderThatCannotBeMadeOrWritten) {
    // A file where a folder of the path should be, and a folder no one may write in (root neither).
    const fs::path file = Folder() / "plain-file";
    { std::ofstream(file) << "x"; }
    const struct {
        QString chosen;
        bool refused;
    } cases[] = {
        {QString::fromStdString(file.string()), true},
        {QStringLiteral("/proc/self"), true},
        {QString::fromStdString((Folder() / "new" / "place").string()), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen.toStdString());
        Make();
        // A screen of its own, outside the main window, so that the folder check is tested without
        // the flow. It is made after Make(), which has set up the game it works on.
        OptionsScreen screen;
        // The chooser captures the case by reference and is static, so it is taken back before the
        // loop goes on to the next one.
        OptionsScreen::SetFolderChooser([&](QWidget*, const QString&, const QString&) { return c.chosen; });
        std::vector<std::string> updates;
        QObject::connect(&screen, &OptionsScreen::installFolderUpdated,
                         [&](std::string f) { updates.push_back(f); });
        QString told;
        PromptAnswerer answerer([&](Prompt* prompt) {
            told = PromptText(prompt);
            prompt->accept();
            return true;
        });
        // Calls the button's slot directly. A refusal shows its prompt inside this call, so the
        // results are complete when it returns.
        screen.on_changeFolderButton_clicked();
        // The folder is passed on exactly when it is not refused; a refused one must not reach the
        // flow even after the prompt has been confirmed.
        EXPECT_EQ(updates.empty(), c.refused);
        EXPECT_EQ(told.contains(QStringLiteral("couldnotbewrittento")), c.refused) << told.toStdString();
        if (c.refused) {
            EXPECT_TRUE(told.contains(Flat(c.chosen))) << told.toStdString();
        }
        OptionsScreen::SetFolderChooser(nullptr);
        Destroy();
    }
    // Nothing of the check stays behind.
    EXPECT_FALSE(fs::exists(Folder() / "new"));
}

// The install's data could not be downloaded: once the player has read why, the welcome is back
// and its install button tries again.
TEST_F(ScreenFlow, AFailedInstallDataDownloadIsToldAndTheInstallCanBeTriedAgain) {
    Make();
    Enter("InstallWelcome", "enteredInstallWelcomeState");
    // Cleared once, ahead of the first click, so the count at the end covers both tries.
    backend_->Clear();
    Current()->findChild<QPushButton*>(QStringLiteral("installButton"))->click();
    ASSERT_EQ(Flow()->GetCurrentStateName(), "InstallOptions");
    QString told;
    // Ready before the failed result is pushed, as the prompt opens while that result is handled.
    PromptAnswerer answerer([&](Prompt* prompt) {
        told = PromptText(prompt);
        WidgetTest::SaveShot(prompt, QStringLiteral("screen-flow-install-data-download-failed"));
        prompt->accept();
        return true;
    });
    // Plays the Agent's answer to the install request: a result that carries an error instead of
    // the install's options.
    backend_->Push<Kestrin::InstallResult>(7, [](Kestrin::InstallResult& r) { r.folderError = 2211; });
    // Both conditions are needed, since the flow may be back in the welcome before the prompt has
    // been read, and the checks below need the text as well as the screen.
    ASSERT_TRUE(
        WaitUntil([&] { return Flow()->GetCurrentStateName() == "InstallWelcome" && !told.isEmpty(); }));
    EXPECT_TRUE(told.contains(Flat(QStringLiteral("Please check your internet connection and try again."))))
        << told.toStdString();
    auto* screen = qobject_cast<InstallScreen*>(Current());
    ASSERT_NE(screen, nullptr);
    auto* install = screen->findChild<QPushButton*>(QStringLiteral("installButton"));
    ASSERT_NE(install, nullptr);
    // The button was used for the first try; it has to be usable again or the player would be
    // stuck on the welcome.
    EXPECT_TRUE(install->isEnabled());
    install->click();
    EXPECT_EQ(Flow()->GetCurrentStateName(), "InstallOptions");
    // Two requests, one per click: the retry really asks again instead of showing the earlier
    // result.
    EXPECT_EQ(backend_->CountOf("RequestInstallSetup"), 2u);
}

}  // namespace
