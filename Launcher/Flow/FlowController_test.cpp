/*
 * Checks the flow controller from outside: a test puts the machine in a named state or starts the
 * flow, sends an action or a request, and compares the state reached, the calls a scripted back
 * end received and the signals noted in a journal. Tests that call Start run the queue thread, so
 * they wait for their outcome. The others stay on the test's own thread, where an action takes
 * effect before SendAction returns, and pass any result to HandleResult by hand. Two tables, one
 * of transitions and one of state names, carry the exhaustive checks of what the machine accepts
 * and what it ignores.
 */
#include "Launcher/Flow/FlowController.h"

#include <gtest/gtest.h>

#include <QTimer>
#include <atomic>
#include <set>
#include <thread>

#include "Launcher/Core/Results.h"
#include "Launcher/Flow/testdata/FlowFixture.h"

namespace {

using namespace FlowTesting;
using Kestrin::FlowController;

// One expected transition: the machine stands in from, is sent action and must then report to.
// Names are compared as text, which cannot tell the two "Init" states apart; fromOccurrence picks
// which of them to start in and is 0 for every other state.
struct Row {
    const char* from;
    int fromOccurrence;  // 1: the second "Init", the one the start leads to
    const char* action;
    const char* to;
};

// The flow's whole table, as the launcher's path through its life needs it.
const Row kTable[] = {
    {"Init", 0, "process command line", "Init"},
    {"Init", 1, "client info found", "CheckInstalled"},
    {"Init", 1, "exit requested", "Exit"},
    {"CheckInstalled", 0, "install found", "CheckAgent"},
    {"CheckInstalled", 0, "install location changed", "ConfigAgent"},
    {"CheckInstalled", 0, "install location needed", "ConfigAgent"},
    {"CheckInstalled", 0, "install not found", "InstallWelcome"},
    {"CheckInstalled", 0, "exit requested", "Exit"},
    {"ConfigAgent", 0, "agent config ready", "CheckInstalled"},
    {"ConfigAgent", 0, "exit requested", "Exit"},
    {"CheckAgent", 0, "agent ready", "CheckClient"},
    {"CheckAgent", 0, "exit requested", "Exit"},
    {"CheckClient", 0, "refresh client info", "RefreshClientInfo"},
    {"CheckClient", 0, "exit requested", "Exit"},
    {"RefreshClientInfo", 0, "client info found", "CheckVersion"},
    {"RefreshClientInfo", 0, "exit requested", "Exit"},
    {"CheckVersion", 0, "update needed", "UpdatingInit"},
    {"CheckVersion", 0, "rebase needed", "UpdatingRebase"},
    {"CheckVersion", 0, "no update needed", "UpdateSkipped"},
    {"CheckVersion", 0, "offline mode", "UpdateSkipped"},
    {"CheckVersion", 0, "exit requested", "Exit"},
    {"InstallOptions", 0, "install not found", "InstallWelcome"},
    {"InstallOptions", 0, "not yet time", "InstallWelcome"},
    {"InstallOptions", 0, "install started", "Installing"},
    {"InstallOptions", 0, "migration install started", "InstallingRebase"},
    {"InstallOptions", 0, "exit requested", "Exit"},
    {"InstallWelcome", 0, "install requested", "InstallOptions"},
    {"InstallWelcome", 0, "exit requested", "Exit"},
    {"Installing", 0, "play requested", "Launching"},
    {"Installing", 0, "update complete", "InstallComplete"},
    {"Installing", 0, "install cancel requested", "Canceling"},
    {"Installing", 0, "exit requested", "Exit"},
    {"Installing", 0, "repair requested", "RepairingInit"},
    {"InstallingRebase", 0, "rebase done", "Updating"},
    {"InstallingRebase", 0, "install cancel requested", "Canceling"},
    {"InstallingRebase", 0, "exit requested", "Exit"},
    {"InstallComplete", 0, "game is ready", "GameIsReady"},
    {"UpdateComplete", 0, "game is ready", "GameIsReady"},
    {"UpdateSkipped", 0, "game is ready", "GameIsReady"},
    {"GameIsReady", 0, "play requested", "Launching"},
    {"GameIsReady", 0, "locale update requested", "UpdatingInit"},
    {"GameIsReady", 0, "updating game", "UpdatingInit"},
    {"GameIsReady", 0, "start BGDL", "BackgroundDL"},
    {"GameIsReady", 0, "repair requested", "RepairingInit"},
    {"GameIsReady", 0, "exit requested", "Exit"},
    {"BackgroundDL", 0, "play requested", "Launching"},
    {"BackgroundDL", 0, "locale update requested", "UpdatingInit"},
    {"BackgroundDL", 0, "repair requested", "RepairingInit"},
    {"BackgroundDL", 0, "exit requested", "Exit"},
    {"BackgroundDL", 0, "BGDL complete", "GameIsReady"},
    {"Canceling", 0, "exit requested", "Exit"},
    {"Canceling", 0, "cancel update complete", "Exit"},
    {"Canceling", 0, "cancel install complete", "InstallOptions"},
    {"Canceling", 0, "update complete", "InstallComplete"},
    {"UpdatingInit", 0, "play requested", "Launching"},
    {"UpdatingInit", 0, "updating game", "Updating"},
    {"UpdatingInit", 0, "update complete", "UpdateSkipped"},
    {"UpdatingInit", 0, "exit requested", "Exit"},
    {"UpdatingInit", 0, "install cancel requested", "Exit"},
    {"UpdatingRebase", 0, "rebase done", "Updating"},
    {"UpdatingRebase", 0, "exit requested", "Canceling"},
    {"Updating", 0, "play requested", "Launching"},
    {"Updating", 0, "locale update requested", "UpdatingInit"},
    {"Updating", 0, "update complete", "UpdateComplete"},
    {"Updating", 0, "exit requested", "Canceling"},
    {"Updating", 0, "repair requested", "RepairingInit"},
    {"UpdateComplete", 0, "play requested", "Launching"},
    {"UpdateComplete", 0, "locale update requested", "UpdatingInit"},
    {"UpdateComplete", 0, "exit requested", "Exit"},
    {"UpdateComplete", 0, "repair requested", "RepairingInit"},
    {"UpdateSkipped", 0, "play requested", "Launching"},
    {"UpdateSkipped", 0, "locale update requested", "UpdatingInit"},
    {"UpdateSkipped", 0, "exit requested", "Exit"},
    {"UpdateSkipped", 0, "repair requested", "RepairingInit"},
    {"RepairingInit", 0, "repair game", "Repairing"},
    {"RepairingInit", 0, "cancel repair", "RepairingComplete"},
    {"Repairing", 0, "skip repair", "RepairingComplete"},
    {"RepairingInit", 0, "exit requested", "Exit"},
    {"Repairing", 0, "repair complete", "RepairingComplete"},
    {"Repairing", 0, "exit requested", "Exit"},
    {"RepairingComplete", 0, "repair exit requested", "CheckVersion"},
    {"RepairingComplete", 0, "exit requested", "Exit"},
    {"Launching", 0, "game launched", "Exit"},
    {"Launching", 0, "exit requested", "Exit"},
};

// Every state with a name of its own. "Init" is left out because two states share it, so a check
// by name could not show whether an action had moved the machine from one to the other.
const char* const kStates[] = {
    "ConfigAgent",     "CheckInstalled", "CheckAgent",     "CheckClient", "RefreshClientInfo",
    "CheckVersion",    "InstallWelcome", "InstallOptions", "Installing",  "InstallingRebase",
    "InstallComplete", "Canceling",      "UpdatingInit",   "Updating",    "UpdatingRebase",
    "UpdateComplete",  "UpdateSkipped",  "RepairingInit",  "Repairing",   "RepairingComplete",
    "Launching",       "GameIsReady",    "BackgroundDL",   "Exit",
};

// The state the flow's machine is in after the row's action was sent in its from state; the
// second "Init" is told from the first by its entry asking for the client information.
TEST_F(FlowTest, EveryTransitionOfTheTable) {
    // One flow serves all rows. Each row sets its own starting state, so the order of the table
    // does not matter and a row that fails does not mislead the next.
    Make();
    for (const Row& row : kTable) {
        SCOPED_TRACE(std::string(row.from) + " + " + row.action);
        flow_->SetStateForTesting(row.from, row.fromOccurrence);
        // Counted after the starting state is set, so that only a request caused by the action
        // itself can raise the number.
        const size_t infoAsked = backend_.CountOf("RefreshKestrinInfo");
        flow_->SendAction(row.action);
        EXPECT_EQ(flow_->GetCurrentStateName(), row.to);
        // For this row the name is "Init" before and after, so the check above would pass even if
        // the machine had not moved. The one extra request proves that the second "Init" was
        // entered.
        if (std::string(row.action) == "process command line") {
            EXPECT_EQ(backend_.CountOf("RefreshKestrinInfo"), infoAsked + 1);
        }
    }
}

TEST_F(FlowTest, ActionsOutsideTheTableAreIgnored) {
    Make();
    // A set, because actions such as "exit requested" stand in many rows and need trying only once
    // per state.
    std::set<std::string> actions;
    for (const Row& row : kTable) actions.insert(row.action);
    for (const Row& row : kTable) actions.insert(std::string(row.action) + " ");  // never a prefix match
    for (const char* state : kStates) {
        for (const std::string& action : actions) {
            bool listed = false;
            // Looks for the pair in the table. Occurrence 0 is enough, since no state tried here
            // is an "Init". For example, "Exit" has no row as a from state, so every action must
            // leave it unchanged.
            for (const Row& row : kTable)
                listed |= row.fromOccurrence == 0 && row.from == std::string(state) && row.action == action;
            if (listed) continue;
            // Set anew for each action, so that one wrongly accepted action is reported once and
            // does not spoil the checks after it.
            flow_->SetStateForTesting(state);
            flow_->SendAction(action.c_str());
            EXPECT_EQ(flow_->GetCurrentStateName(), state) << state << " + " << action;
        }
    }
}

// The stand-in user interface answers each state as the UI controller does.
void AnswerAsTheUserInterface(SignalJournal& ui, FlowController& flow) {
    // A state only announces itself; the operation called in answer is what brings the next
    // action. Without one of these answers the start-up would stay in that state. The handlers
    // hold the flow by reference, so it has to outlive their use.
    ui.On("enteredCheckInstalledState()", [&] { flow.CheckInstalled(); });
    ui.On("enteredCheckAgentState()", [&] { flow.UpdateAgent(); });
    ui.On("enteredCheckClientState()", [&] { flow.UpdateLauncher(); });
    // CheckClient needs two answers: its entry starts the launcher's update, and this later signal
    // asks for the refresh, the action that leads on to RefreshClientInfo.
    ui.On("kestrinIsReady()", [&] { flow.RequestClientInfoRefresh(); });
    ui.On("enteredRefreshClientInfoState()", [&] { flow.FetchClientInfo(); });
    ui.On("enteredCheckVersionState()", [&] { flow.CheckVersion(); });
    ui.On("enteredUpdateSkippedState()", [&] { flow.GameIsReady(); });
}

// An Agent that knows the launcher and finds the game installed and current.
void AnswerAsAnAgentWithTheGameCurrent(ScriptedBackend& backend) {
    // Used twice in one start-up. The same action, "client info found", leads from the second
    // "Init" to CheckInstalled and later from RefreshClientInfo to CheckVersion. Each script
    // pushes its result only when the call arrives, so results keep the order of the requests.
    backend.On("RefreshKestrinInfo", [](ScriptedBackend& b, const Call&) {
        b.Push<Kestrin::KestrinInfoResult>(15, [](auto& r) { r.patchUrl = "http://us.patch.example/patch"; });
    });
    // A game that is present with its progress at 1.0 gives "install found", so the flow goes on
    // to CheckAgent and not to InstallWelcome or ConfigAgent.
    backend.On("CheckGamePresent", [](ScriptedBackend& b, const Call&) {
        b.Push<Kestrin::GamePresentResult>(16, [](auto& r) {
            r.present = true;
            r.installDir = "/Games/DRV";
            r.updateProgress = 1.0;
            r.selectedLocale = "enUS";
        });
    });
    // Reports the update as complete in its first result, so CheckAgent is left without any
    // progress in between. The launcher's own update below is answered in the same way.
    backend.On("TrackAgentUpdate", [](ScriptedBackend& b, const Call&) {
        b.Push<Kestrin::UpdateProgressResult>(
            2,
            [](auto& r) {
                r.state = 1004;
                r.complete = true;
            },
            "agent");
    });
    backend.On("UpdateKestrin", [](ScriptedBackend& b, const Call&) {
        b.Push<Kestrin::KestrinUpdateProgressResult>(
            35,
            [](auto& r) {
                r.state = 1004;
                r.complete = true;
            },
            "client");
    });
    // Complete and playable with no update asked for, which takes the flow to UpdateSkipped
    // instead of UpdatingInit.
    backend.On("CheckVersion", [](ScriptedBackend& b, const Call&) {
        b.Push<Kestrin::VersionResult>(19, [](auto& r) {
            r.complete = true;
            r.playable = true;
        });
    });
}

TEST_F(FlowTest, StartUpWithAnInstalledCurrentGameReachesGameIsReady) {
    Make();
    // The answers and the scripts have to be in place before Start, because the first request goes
    // out as part of it.
    AnswerAsTheUserInterface(*journal_, *flow_);
    AnswerAsAnAgentWithTheGameCurrent(backend_);
    // Marks the log just before the start, so that the comparison below sees only the states set
    // from here on.
    const LogMark mark;
    flow_->Start();
    // The results are handled on the queue thread and their actions are posted back to this one,
    // so the end of the chain has to be waited for.
    ASSERT_TRUE(journal_->WaitFor("enteredGameIsReadyState()"));
    EXPECT_EQ(journal_->NotedStartingWith("entered"),
              (std::vector<std::string>{"enteredCheckInstalledState()", "enteredCheckAgentState()",
                                        "enteredCheckClientState()", "enteredRefreshClientInfoState()",
                                        "enteredCheckVersionState()", "enteredUpdateSkippedState()",
                                        "enteredGameIsReadyState()"}));
    // The log shows what the signals cannot: "Init" is set twice before CheckInstalled, yet
    // neither of the two has an entered signal in the list above.
    EXPECT_EQ(LinesWith(mark.Since(), "Setting State()"),
              "Setting State(): newState: Init\n"
              "Setting State(): newState: Init\n"
              "Setting State(): newState: CheckInstalled\n"
              "Setting State(): newState: CheckAgent\n"
              "Setting State(): newState: CheckClient\n"
              "Setting State(): newState: RefreshClientInfo\n"
              "Setting State(): newState: CheckVersion\n"
              "Setting State(): newState: UpdateSkipped\n"
              "Setting State(): newState: GameIsReady\n");
    EXPECT_EQ(journal_->CountOf("fatalErrorOccurred(QString)"), 0u);
    EXPECT_EQ(g_crashSetUps, 2);  // once per client information
}

TEST_F(FlowTest, OfflineSkipsTheVersionCheck) {
    Make({"--offline"});
    flow_->SetStateForTesting("CheckVersion");
    // With the option set, the request moves the state on by itself and asks the back end for
    // nothing.
    flow_->CheckVersion();
    EXPECT_EQ(flow_->GetCurrentStateName(), "UpdateSkipped");
    EXPECT_EQ(backend_.CountOf("CheckVersion"), 0u);

    // The counterpart without the option: the call goes out, and since Start was not called and no
    // result is handled, the flow stays in CheckVersion.
    Make();
    flow_->SetStateForTesting("CheckVersion");
    flow_->CheckVersion();
    EXPECT_EQ(flow_->GetCurrentStateName(), "CheckVersion");
    EXPECT_EQ(backend_.CountOf("CheckVersion"), 1u);
}

TEST_F(FlowTest, LeavingARunningTask) {
    // One way of leaving a task. The requests are lambdas without captures, so that they convert
    // to a plain function pointer. The state is read straight after the request, so path is where
    // the flow stands before the back end has answered.
    struct Case {
        const char* state;
        void (*request)(FlowController&);
        const char* path;  // the states passed, in order
        bool cancelSent;
    } cases[] = {
        {"Updating", [](FlowController& f) { f.RequestExit(); }, "Canceling", true},
        {"UpdatingRebase", [](FlowController& f) { f.RequestExit(); }, "Canceling", true},
        {"Installing", [](FlowController& f) { f.RequestExit(); }, "Exit", false},
        {"Installing", [](FlowController& f) { f.CancelInstall(); }, "Canceling", true},
        {"UpdatingInit", [](FlowController& f) { f.CancelInstall(); }, "Exit", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        Make();
        // CancelInstall depends on this flag: for a game that counts as installed it is an exit,
        // and the row expecting "Canceling" would end in "Exit".
        Game()->installed = false;
        flow_->SetStateForTesting(c.state);
        // Both counts are taken after the state is entered, so that calls made by the entry are
        // not blamed on the request.
        const size_t cancels = backend_.CountOf("CancelOperation");
        const size_t launcherCancels = backend_.CountOf("CancelKestrinUpdate");
        c.request(*flow_);
        EXPECT_EQ(flow_->GetCurrentStateName(), c.path);
        // Exit cancels the game's task too, after the launcher's own update.
        EXPECT_EQ(backend_.CountOf("CancelOperation"), cancels + 1);
        // In the rows that end in Canceling only the game's task is stopped and the launcher's own
        // update is left alone. The rows that end in Exit are not checked here, as Exit cancels
        // that update too.
        if (c.cancelSent) {
            EXPECT_EQ(backend_.CountOf("CancelKestrinUpdate"), launcherCancels);
        }
    }
}

TEST_F(FlowTest, ExitSendsItsFourCommandsInOrder) {
    Make();
    flow_->SetStateForTesting("GameIsReady");
    flow_->RequestExit();
    EXPECT_EQ(flow_->GetCurrentStateName(), "Exit");
    // The whole list is compared, so an extra call fails the test as well as a wrong order.
    // WaitForQueue has to come last, because its result is what ends the application.
    EXPECT_EQ(backend_.CallNames(), (std::vector<std::string>{"CancelKestrinUpdate", "CancelOperation",
                                                              "StopAgentIfIdle", "WaitForQueue"}));
    // No fsmExit() follows yet: entering Exit only sends the commands, and the application ends
    // once the answer to the last one is handled.
    EXPECT_EQ(journal_->Noted().back(), "enteredExitState()");
}

TEST_F(FlowTest, ExitDuringABackgroundDownloadStopsItFirst) {
    Make();
    flow_->SetStateForTesting("GameIsReady");
    flow_->StartBackgroundDownload();
    EXPECT_EQ(flow_->GetCurrentStateName(), "BackgroundDL");
    // Start was not called, so no queue thread takes this result. The test fetches it and passes
    // it to HandleResult, which tells the flow that the download has begun before the exit is
    // asked for.
    backend_.Push<Kestrin::BackfillStartResult>(40);
    Kestrin::ResultHandle started;
    ASSERT_TRUE(backend_.WaitForResult(started, 0));
    flow_->HandleResult(started);
    flow_->RequestExit();
    const std::vector<std::string> calls = backend_.CallNames();
    // Stops the test here if there are too few calls, since the indexing below would otherwise
    // read past the end.
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[0], "StartBackgroundDownload");
    EXPECT_EQ(calls[1], "StopBackgroundDownload");
    EXPECT_EQ(calls[2], "CancelKestrinUpdate");
    EXPECT_EQ(flow_->GetCurrentStateName(), "Exit");
}

TEST_F(FlowTest, CancelInstallOfAnInstalledGameIsAnExit) {
    Make();
    // The flag alone makes the difference: the same call in the same state leads to Canceling when
    // it is false.
    Game()->installed = true;
    flow_->SetStateForTesting("Installing");
    flow_->CancelInstall();
    EXPECT_EQ(flow_->GetCurrentStateName(), "Exit");
}

TEST_F(FlowTest, AnErrorWhileLeavingEndsTheApplicationQuietly) {
    for (const char* state : {"Canceling", "Exit"}) {
        SCOPED_TRACE(state);
        Make();
        flow_->SetStateForTesting(state);
        // Posted, so that the error is reported from inside the running event loop. Qt ignores a
        // quit asked for before exec() starts, and exec() would then not return.
        QTimer::singleShot(0, flow_.get(), [this] { flow_->ReportError("Something went wrong."); });
        EXPECT_EQ(QCoreApplication::exec(), 0);
        EXPECT_EQ(journal_->CountOf("fatalErrorOccurred(QString)"), 0u);
        EXPECT_EQ(journal_->CountOf("fsmExit()"), 1u);
    }
    // The contrast: in a state that is not leaving, the same error is shown to the player and the
    // flow does not end the application by itself.
    Make();
    flow_->SetStateForTesting("Updating");
    flow_->ReportError("Something went wrong.");
    EXPECT_EQ(journal_->CountOf("fatalErrorOccurred(QString)"), 1u);
    EXPECT_EQ(journal_->CountOf("fsmExit()"), 0u);
}

TEST_F(FlowTest, TheShutdownResultEndsTheApplication) {
    Make();
    flow_->Start();
    // Waits until the start has made its first request, so that the shutdown result arrives in a
    // flow that is already running.
    ASSERT_TRUE(backend_.WaitForCalls("RefreshKestrinInfo", 1));
    backend_.Push<Kestrin::WaitForQueueResult>(43);
    QTimer::singleShot(0, flow_.get(), [] {});
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_EQ(journal_->CountOf("fsmExit()"), 1u);
    // The loop ends on its own thread, perhaps a little after exec() has returned, so the flag is
    // polled rather than read once.
    EXPECT_TRUE(SignalJournal::WaitUntil([&] { return flow_->HasQueueLoopEnded(); }));
}

TEST_F(FlowTest, QuittingByOtherMeansEndsTheQueueThreadWithinOneWait) {
    Make();
    flow_->Start();
    ASSERT_TRUE(backend_.WaitForCalls("RefreshKestrinInfo", 1));
    // Lets the queue thread use up what is there and go back to waiting, as the test is about
    // cutting a wait short.
    ASSERT_TRUE(backend_.WaitUntilDrained());
    // The system keeps the first 15 characters of a thread's name.
    EXPECT_EQ(backend_.WaiterName(), std::string("MessageQueueThread").substr(0, 15));
    // Emits the application's signal by name, so the flow is told of a quit without an event loop
    // having run or a shutdown result having come.
    ASSERT_TRUE(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
    // The wait in progress is cut short; the loop does not wait again.
    EXPECT_TRUE(SignalJournal::WaitUntil([&] { return flow_->HasQueueLoopEnded(); }));
}

TEST_F(FlowTest, ASecondClientInfoInCheckInstalledIsIgnored) {
    Make();
    flow_->SetStateForTesting("CheckInstalled");
    // CheckInstalled has no row for "client info found", so a late or repeated answer must not
    // move the flow on before the install has been checked.
    backend_.Push<Kestrin::KestrinInfoResult>(15, [](auto& r) { r.patchUrl = "http://eu.patch.example/"; });
    Kestrin::ResultHandle info;
    ASSERT_TRUE(backend_.WaitForResult(info, 0));
    flow_->HandleResult(info);
    EXPECT_EQ(flow_->GetCurrentStateName(), "CheckInstalled");
}

TEST_F(FlowTest, AutomaticActionFromTheCommandLine) {
    // Expected values use 0 for none, 1 for play and 2 for quit. The option name is matched
    // without regard to case, and a stage that is absent or not a number gives 0 while the action
    // still counts: "--autoquit=two" yields action 2, stage 0.
    struct Case {
        QStringList arguments;
        int action, stage;
    } cases[] = {
        {{}, 0, 0},
        {{"--autoplay=2"}, 1, 2},
        {{"--autoquit=1"}, 2, 1},
        {{"--AUTOPLAY=1"}, 1, 1},
        {{"--autoplay"}, 1, 0},
        {{"--autoplay="}, 1, 0},
        {{"--autoquit=two"}, 2, 0},
        {{"--autoquit=1", "--autoplay=2"}, 1, 2},  // play wins over quit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        // Start is not called here: the command line has been read by the time the flow is built.
        Make(c.arguments);
        EXPECT_EQ(flow_->GetAutomaticAction(), c.action);
        EXPECT_EQ(flow_->GetAutomaticActionStage(), c.stage);
    }
}

TEST_F(FlowTest, EmitSignalByNameNormalisesAndIgnoresUnknownSignatures) {
    Make();
    // The signature is normalised before the lookup, so the stray space does no harm and this is
    // the one signal noted. The next two name no declared signal and must emit nothing; the "Init"
    // states are in that position.
    flow_->EmitSignalByName("showUI( )");
    flow_->EmitSignalByName("enteredInitState()");
    flow_->EmitSignalByName("noSuchSignal()");
    EXPECT_EQ(journal_->Noted(), (std::vector<std::string>{"showUI()"}));
}

// The machine has no lock: actions from the queue thread must reach it on the main thread only,
// never beside an action of the main thread.
TEST_F(FlowTest, ActionsFromTwoThreadsNeverEnterTheMachineAtOnce) {
    Make();
    // The number of handlers running at this moment. fetch_add returns the value before the
    // addition, so anything but 0 means that another thread is already inside.
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0}, offMain{0}, entries{0};
    // The flow is built on this thread, so this is the one thread on which its machine may be
    // entered.
    const std::thread::id mainThread = std::this_thread::get_id();
    // One signal for each state the cycle below passes through, so every transition made is
    // observed.
    for (const auto& signal :
         {&FlowController::enteredRepairingInitState, &FlowController::enteredRepairingCompleteState,
          &FlowController::enteredCheckVersionState, &FlowController::enteredUpdateSkippedState,
          &FlowController::enteredGameIsReadyState}) {
        // The direct connection at the end is essential: the handler then runs on the thread that
        // emits. A queued one would move it to the main thread and hide the very fault looked for.
        QObject::connect(
            flow_.get(), signal, flow_.get(),
            [&] {
                if (inside.fetch_add(1) != 0) ++overlaps;
                if (std::this_thread::get_id() != mainThread) ++offMain;
                ++entries;
                // Gives the other thread a chance to run while this one is still inside, which
                // makes an overlap more likely to show.
                std::this_thread::yield();
                inside.fetch_sub(1);
            },
            Qt::DirectConnection);
    }
    // A closed loop through the table: GameIsReady, RepairingInit, RepairingComplete,
    // CheckVersion, UpdateSkipped and back to GameIsReady, so it can be repeated without setting
    // the state again.
    const char* const cycle[] = {"repair requested", "cancel repair", "repair exit requested",
                                 "no update needed", "game is ready"};
    flow_->SetStateForTesting("GameIsReady");
    constexpr int kRounds = 300;
    // Sends 300 times 5 actions, all of them posted to the main thread. They are string literals,
    // so the text stays valid however late an action is delivered.
    std::thread other([&] {
        for (int round = 0; round < kRounds; ++round)
            for (const char* action : cycle) flow_->SendAction(action);
    });
    for (int round = 0; round < kRounds; ++round) {
        for (const char* action : cycle) flow_->SendAction(action);
        // Delivers what the other thread has posted so far, mixing its actions with this thread's.
        // An action that does not fit the current state is simply ignored, so the number of
        // entries differs from run to run.
        QCoreApplication::processEvents();
    }
    // Joined before the marker is posted, so that all of the thread's actions are already in the
    // queue ahead of it.
    other.join();
    // Posted after every action of the other thread, so it runs after them.
    bool drained = false;
    // Qt delivers calls queued for one object in the order they were posted, so once the flag is
    // set no action is left to run.
    QMetaObject::invokeMethod(
        flow_.get(), [&] { drained = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(SignalJournal::WaitUntil([&] { return drained; }));
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(offMain.load(), 0);
    // Without any entry the two checks above would hold trivially. The exact number depends on how
    // the threads interleave, so only more than none is asked for.
    EXPECT_GT(entries.load(), 0);
}

}  // namespace
