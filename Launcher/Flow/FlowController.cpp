/*
 * Drives the launcher from its start to its exit with a state machine that takes its actions on
 * the controller's own thread. Operations of the user interface send an action, call the back end,
 * or do both, while a worker thread waits for the back end's results and passes them to
 * HandleResult. Entering a state emits its "entered" signal, and some states call the back end
 * just before that. The current game's record is shared between the threads and is read under a
 * recursive lock. Start sets the worker and the machine going; the destructor joins the worker
 * before it frees what the worker uses.
 */
#include "Launcher/Flow/FlowController.h"

#include <QCoreApplication>
#include <QMetaMethod>
#include <QMetaObject>
#include <QThread>
#include <cstdlib>

#include "Launcher/AgentClient/AgentClient.h"
#include "Launcher/Backend/Backend.h"
#include "Launcher/Core/CommandLine.h"
#include "Launcher/Core/Game.h"
#include "Launcher/Core/LogPaths.h"
#include "Launcher/Core/Paths.h"
#include "Launcher/Core/Results.h"
#include "Launcher/Flow/FlowPrivate.h"
#include "Launcher/ProductSpecific/ProductSpecific.h"
#include "Platform/Foundation/AutoreleasePool.h"
#include "System/Time/Time.h"

namespace Kestrin {

namespace {

// A copy of the current game's record, taken under the flow's lock, for a back-end call.
Game CurrentGameCopy(std::recursive_mutex& lock) {
    // The copy is made before the lock is released, and the lock is free again by the time the
    // caller's back-end call begins, so a slow call does not hold up the other thread.
    std::lock_guard<std::recursive_mutex> hold(lock);
    return *GetCurrentGame();
}

// Emits "entered<name>State()" on entry, when the flow declares that signal.
class GenericState : public FSMState {
public:
    // The name "CheckAgent" gives the signature "enteredCheckAgentState()". The state's name and
    // the signal's name must therefore agree, or nothing is emitted.
    GenericState(const char* name, FlowController* flow)
        : FSMState(name), flow_(flow), signature_(std::string("entered") + name + "State()") {}
    const char* OnEnter() override {
        // Directly connected handlers run inside this call. One that sends an action from this
        // thread reaches the machine again before OnEnter has returned.
        flow_->EmitSignalByName(signature_.c_str());
        return nullptr;
    }

protected:
    FlowController* flow_;

private:
    std::string signature_;
};

// The progress states: as the generic ones.
class UpdatingState : public GenericState {
public:
    using GenericState::GenericState;
};

class InitState : public GenericState {
public:
    InitState(const char* name, FlowController* flow, BackendInterface* backend, std::recursive_mutex& lock)
        : GenericState(name, flow), backend_(backend), lock_(lock) {}
    const char* OnEnter() override {
        // The request goes out before the signal, so handlers of the signal find it already made.
        backend_->RefreshKestrinInfo(CurrentGameCopy(lock_));
        return GenericState::OnEnter();
    }

private:
    BackendInterface* backend_;
    std::recursive_mutex& lock_;
};

// Asks the back end to cancel on entry, so whoever sends the flow here only has to send the
// action. The reason for the cancel must be recorded before that, in cancelFor, because
// ReportError goes by it while this state lasts.
class CancelingState : public GenericState {
public:
    CancelingState(const char* name, FlowController* flow, BackendInterface* backend,
                   std::recursive_mutex& lock)
        : GenericState(name, flow), backend_(backend), lock_(lock) {}
    const char* OnEnter() override {
        backend_->CancelGameTask(CurrentGameCopy(lock_));
        return GenericState::OnEnter();
    }

private:
    BackendInterface* backend_;
    std::recursive_mutex& lock_;
};

class LaunchingState : public GenericState {
public:
    LaunchingState(const char* name, FlowController* flow, BackendInterface* backend,
                   std::recursive_mutex& lock)
        : GenericState(name, flow), backend_(backend), lock_(lock) {}
    const char* OnEnter() override {
        BaseProductSpecific* product = GetCurrentProductSpecific();
        // The preparation comes before the copy of the record is taken, so a change it makes to
        // the current game reaches LaunchGame. Without a product object the preparation is skipped
        // and the 64-bit choice is false.
        if (product) product->PrepareLaunch();
        backend_->LaunchGame(CurrentGameCopy(lock_), product && product->LaunchAs64Bit());
        return GenericState::OnEnter();
    }

private:
    BackendInterface* backend_;
    std::recursive_mutex& lock_;
};

class ExitState : public GenericState {
public:
    ExitState(const char* name, FlowController* flow, BackendInterface* backend, std::recursive_mutex& lock)
        : GenericState(name, flow), backend_(backend), lock_(lock) {}
    // The signal comes last: handlers that end the application run only after the cancels, the
    // request to stop the Agent and the wait for the queue have returned.
    const char* OnEnter() override {
        backend_->CancelLauncherUpdate();
        backend_->CancelGameTask(CurrentGameCopy(lock_));
        backend_->StopAgentWhenIdle(CurrentGameCopy(lock_));
        backend_->WaitForQueue();
        return GenericState::OnEnter();
    }

private:
    BackendInterface* backend_;
    std::recursive_mutex& lock_;
};

// Each value is the index of its state in the controller's state list, which is filled from
// kStates in Construct. Both lists must keep the same order: kInstalling is 10, and row 10 of
// kStates is "Installing". A state added to one needs the same place in the other.
enum StateIndex {
    // The resting place before the first action. Its name is "Init" too, but it is a generic state
    // and asks nothing of the back end.
    kStart,
    kConfigAgent,
    kInit,
    kCheckInstalled,
    kCheckAgent,
    kCheckClient,
    kRefreshClientInfo,
    kCheckVersion,
    kInstallWelcome,
    kInstallOptions,
    kInstalling,
    kInstallingRebase,
    kInstallComplete,
    kCanceling,
    kUpdatingInit,
    kUpdating,
    kUpdatingRebase,
    kUpdateComplete,
    kUpdateSkipped,
    kRepairingInit,
    kRepairing,
    kRepairingComplete,
    kLaunching,
    kGameIsReady,
    kBackgroundDL,
    kExit,
};

// One edge of the machine. The action must be spelled just as it is passed to SendAction, since a
// queued action arrives as a copy of its text. The same action can lead to different places: "exit
// requested" goes from kInstalling straight to kExit, but from kUpdating to kCanceling, where the
// cancel has to be answered first.
struct TransitionRow {
    StateIndex from;
    const char* action;
    StateIndex to;
};

// In the order they are added: the first match wins.
const TransitionRow kTransitions[] = {
    {kStart, "process command line", kInit},
    {kInit, "client info found", kCheckInstalled},
    {kInit, "exit requested", kExit},
    {kCheckInstalled, "install found", kCheckAgent},
    {kCheckInstalled, "install location changed", kConfigAgent},
    {kCheckInstalled, "install location needed", kConfigAgent},
    {kCheckInstalled, "install not found", kInstallWelcome},
    {kCheckInstalled, "exit requested", kExit},
    {kConfigAgent, "agent config ready", kCheckInstalled},
    {kConfigAgent, "exit requested", kExit},
    {kCheckAgent, "agent ready", kCheckClient},
    {kCheckAgent, "exit requested", kExit},
    {kCheckClient, "refresh client info", kRefreshClientInfo},
    {kCheckClient, "exit requested", kExit},
    {kRefreshClientInfo, "client info found", kCheckVersion},
    {kRefreshClientInfo, "exit requested", kExit},
    {kCheckVersion, "update needed", kUpdatingInit},
    {kCheckVersion, "rebase needed", kUpdatingRebase},
    {kCheckVersion, "no update needed", kUpdateSkipped},
    {kCheckVersion, "offline mode", kUpdateSkipped},
    {kCheckVersion, "exit requested", kExit},
    {kInstallOptions, "install not found", kInstallWelcome},
    {kInstallOptions, "not yet time", kInstallWelcome},
    {kInstallOptions, "install started", kInstalling},
    {kInstallOptions, "migration install started", kInstallingRebase},
    {kInstallOptions, "exit requested", kExit},
    {kInstallWelcome, "install requested", kInstallOptions},
    {kInstallWelcome, "exit requested", kExit},
    {kInstalling, "play requested", kLaunching},
    {kInstalling, "update complete", kInstallComplete},
    {kInstalling, "install cancel requested", kCanceling},
    {kInstalling, "exit requested", kExit},
    {kInstalling, "repair requested", kRepairingInit},
    {kInstallingRebase, "rebase done", kUpdating},
    {kInstallingRebase, "install cancel requested", kCanceling},
    {kInstallingRebase, "exit requested", kExit},
    {kInstallComplete, "game is ready", kGameIsReady},
    {kUpdateComplete, "game is ready", kGameIsReady},
    {kUpdateSkipped, "game is ready", kGameIsReady},
    {kGameIsReady, "play requested", kLaunching},
    {kGameIsReady, "locale update requested", kUpdatingInit},
    {kGameIsReady, "updating game", kUpdatingInit},
    {kGameIsReady, "start BGDL", kBackgroundDL},
    {kGameIsReady, "repair requested", kRepairingInit},
    {kGameIsReady, "exit requested", kExit},
    {kBackgroundDL, "play requested", kLaunching},
    {kBackgroundDL, "locale update requested", kUpdatingInit},
    {kBackgroundDL, "repair requested", kRepairingInit},
    {kBackgroundDL, "exit requested", kExit},
    {kBackgroundDL, "BGDL complete", kGameIsReady},
    {kCanceling, "exit requested", kExit},
    {kCanceling, "cancel update complete", kExit},
    {kCanceling, "cancel install complete", kInstallOptions},
    {kCanceling, "update complete", kInstallComplete},
    {kCanceling, "update given up", kGameIsReady},
    {kUpdatingInit, "play requested", kLaunching},
    {kUpdatingInit, "updating game", kUpdating},
    {kUpdatingInit, "update complete", kUpdateSkipped},
    {kUpdatingInit, "exit requested", kExit},
    {kUpdatingInit, "install cancel requested", kExit},
    {kUpdatingInit, "update cancel requested", kCanceling},
    {kUpdatingRebase, "rebase done", kUpdating},
    {kUpdatingRebase, "exit requested", kCanceling},
    {kUpdating, "play requested", kLaunching},
    {kUpdating, "locale update requested", kUpdatingInit},
    {kUpdating, "update complete", kUpdateComplete},
    {kUpdating, "exit requested", kCanceling},
    {kUpdating, "update cancel requested", kCanceling},
    {kUpdating, "repair requested", kRepairingInit},
    {kUpdateComplete, "play requested", kLaunching},
    {kUpdateComplete, "locale update requested", kUpdatingInit},
    {kUpdateComplete, "exit requested", kExit},
    {kUpdateComplete, "repair requested", kRepairingInit},
    {kUpdateSkipped, "play requested", kLaunching},
    {kUpdateSkipped, "locale update requested", kUpdatingInit},
    {kUpdateSkipped, "exit requested", kExit},
    {kUpdateSkipped, "repair requested", kRepairingInit},
    {kRepairingInit, "repair game", kRepairing},
    {kRepairingInit, "cancel repair", kRepairingComplete},
    {kRepairing, "skip repair", kRepairingComplete},
    {kRepairingInit, "exit requested", kExit},
    {kRepairing, "repair complete", kRepairingComplete},
    {kRepairing, "exit requested", kExit},
    {kRepairingComplete, "repair exit requested", kCheckVersion},
    {kRepairingComplete, "exit requested", kExit},
    {kLaunching, "game launched", kExit},
    {kLaunching, "launch failed", kGameIsReady},
    {kLaunching, "exit requested", kExit},
};

// Call this before sending the cancel action. On the controller's thread that action enters
// Canceling at once, and an error reported there is judged by the reason stored here.
void GiveUp(FlowController::Private& d, FlowController::Private::CancelFor why) {
    std::lock_guard<std::recursive_mutex> hold(d.lock);
    d.cancelFor = why;
}

// An option with an empty or non-numeric value gives stage 0.
int ReadStage(const char* option) {
    const std::string value = GetCommandLineOption(option, "");
    return std::atoi(value.c_str());
}

}  // namespace

// One record for the whole process, not one per controller: a controller made later finds the wait
// as the earlier one left it.
GameRunningWait& GetGameRunningWait() {
    static GameRunningWait wait;
    return wait;
}

// A queued connection may look an argument's type up by the name spelled in the signal. Types that
// can be spelled in more than one way are therefore registered under each spelling, with and
// without the namespace or the space after the comma. Registering a type again is allowed, so
// every controller can call this.
void RegisterFlowMetaTypes() {
    qRegisterMetaType<ConnectionInfo>("ConnectionInfo");
    qRegisterMetaType<UpdateProgressData>("UpdateProgressData");
    qRegisterMetaType<UpdateProgressData>("Kestrin::UpdateProgressData");
    qRegisterMetaType<std::string>("std::string");
    qRegisterMetaType<std::vector<std::string>>("std::vector<std::string>");
    qRegisterMetaType<std::map<std::string, std::string>>("std::map<std::string, std::string>");
    qRegisterMetaType<std::map<std::string, std::string>>("std::map<std::string,std::string>");
}

// Leaves d_ null, which tells Construct to create it and point it at the owned back end.
FlowController::FlowController() : ownedBackend_(std::make_unique<Backend>()) {
    Construct();
}

// The caller keeps ownership of this back end and must keep it alive longer than the controller,
// whose destructor still calls it.
FlowController::FlowController(BackendInterface* backend) {
    d_ = std::make_unique<Private>();
    d_->backend = backend;
    Construct();
}

void FlowController::Construct() {
    RegisterFlowMetaTypes();
    // Both ways of ending, the flow's own exit and the application quitting, lead to onFSMExit. It
    // can run twice in one exit, which is fine as it only clears a flag and interrupts a wait.
    connect(this, &FlowController::fsmStart, this, &FlowController::onFSMStart);
    connect(this, &FlowController::fsmExit, this, &FlowController::onFSMExit);
    if (QCoreApplication* application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, &FlowController::onFSMExit);
    if (!d_) {
        d_ = std::make_unique<Private>();
        d_->backend = ownedBackend_.get();
    }
    d_->owner = this;

    struct StateRow {
        const char* name;
        int kind;  // 0 generic, 1 updating, 2 init, 3 canceling, 4 launching, 5 exit
    };
    // In the order of StateIndex. The first row is kStart and the third is kInit, which share a
    // name but differ in kind.
    static const StateRow kStates[] = {
        {"Init", 0},
        {"ConfigAgent", 0},
        {"Init", 2},
        {"CheckInstalled", 0},
        {"CheckAgent", 0},
        {"CheckClient", 0},
        {"RefreshClientInfo", 0},
        {"CheckVersion", 0},
        {"InstallWelcome", 0},
        {"InstallOptions", 0},
        {"Installing", 1},
        {"InstallingRebase", 1},
        {"InstallComplete", 0},
        {"Canceling", 3},
        {"UpdatingInit", 0},
        {"Updating", 1},
        {"UpdatingRebase", 1},
        {"UpdateComplete", 0},
        {"UpdateSkipped", 0},
        {"RepairingInit", 0},
        {"Repairing", 1},
        {"RepairingComplete", 0},
        {"Launching", 4},
        {"GameIsReady", 0},
        {"BackgroundDL", 1},
        {"Exit", 5},
    };
    for (const StateRow& row : kStates) {
        std::unique_ptr<FSMState> state;
        switch (row.kind) {
            case 1:
                state = std::make_unique<UpdatingState>(row.name, this);
                break;
            case 2:
                state = std::make_unique<InitState>(row.name, this, d_->backend, d_->lock);
                break;
            case 3:
                state = std::make_unique<CancelingState>(row.name, this, d_->backend, d_->lock);
                break;
            case 4:
                state = std::make_unique<LaunchingState>(row.name, this, d_->backend, d_->lock);
                break;
            case 5:
                state = std::make_unique<ExitState>(row.name, this, d_->backend, d_->lock);
                break;
            default:
                state = std::make_unique<GenericState>(row.name, this);
                break;
        }
        d_->states.push_back(std::move(state));
    }
    // The indices are valid only once every state has been added. The machine gets plain pointers,
    // so the states must stay in d_->states for as long as it runs.
    for (const TransitionRow& row : kTransitions)
        d_->machine.AddTransition(d_->states[row.from].get(), d_->states[row.to].get(), row.action);

    // "autoplay" wins when both options are given. For example, "--autoplay=3" sets action 1 with
    // stage 3, and "--autoquit=3" sets action 2 with stage 3.
    if (HasCommandLineOption("autoplay")) {
        d_->automaticAction = 1;
        d_->automaticActionStage = ReadStage("autoplay");
    } else if (HasCommandLineOption("autoquit")) {
        d_->automaticAction = 2;
        d_->automaticActionStage = ReadStage("autoquit");
    }
}

// The order matters. The flag is cleared before the wait is interrupted, so the worker wakes, sees
// it and leaves its loop. The worker is joined before d_ goes, because it reads d_ and the back
// end until its end. The owned back end goes last, after the states that point to it. There is no
// thread to join if Start was never called.
FlowController::~FlowController() {
    d_->messageQueueRunning = false;
    d_->backend->InterruptWait();
    if (d_->messageQueueThread) d_->messageQueueThread->wait();
    d_.reset();
    GameRegistry::Teardown();
    ResetClientInfo();
    ownedBackend_.reset();
}

void FlowController::Start() {
    // Set before the thread exists; a worker that found the flag false would leave its loop at
    // once.
    d_->messageQueueRunning = true;
    d_->messageQueueThread.reset(QThread::create([this] { QueueLoop(); }));
    d_->messageQueueThread->setObjectName(QStringLiteral("MessageQueueThread"));
    d_->messageQueueThread->start();
    // The worker is started first, so that the first request to the back end, made on entering
    // Init, already has someone waiting for its result.
    emit fsmStart("process command line");
}

void FlowController::QueueLoop() {
    [[maybe_unused]] Vexmoor::Platform::AutoreleasePool pool;
    while (d_->messageQueueRunning) {
        ResultHandle result;
        // The flag is read again after the wait, so a result that arrives while the launcher is
        // closing is dropped and not handled.
        if (d_->backend->WaitForResult(result, 3000) && d_->messageQueueRunning) HandleResult(result);
    }
    d_->queueLoopEnded = true;
}

bool FlowController::HasQueueLoopEnded() const {
    return d_->queueLoopEnded;
}

// Puts the machine into the state of that name, skipping as many matches as occurrence says.
// "Init" with 0 is the resting state; with 1 the first match is passed over and the real Init is
// set. Other names do not use up the count, and an unknown name changes nothing.
void FlowController::SetStateForTesting(const std::string& name, int occurrence) {
    for (const std::unique_ptr<FSMState>& state : d_->states) {
        if (state->GetName() != name || occurrence-- > 0) continue;
        d_->machine.SetState(state.get());
        return;
    }
}

void FlowController::onFSMStart(FSMAction firstAction) {
    // The machine needs a current state before it can take an action; the first action then moves
    // it from kStart to kInit.
    d_->machine.Start(d_->states[kStart].get());
    SendAction(firstAction);
}

// Only asks the worker to stop and does not wait for it; the destructor does the joining.
void FlowController::onFSMExit() {
    d_->messageQueueRunning = false;
    d_->backend->InterruptWait();
}

// On the controller's thread the transition has been made, entry signals included, when this
// returns. From another thread it returns at once and the state changes later, so a caller there
// can't count on the new state. The text is copied because the caller's pointer may be gone by the
// time the queued call runs.
void FlowController::SendAction(const char* action) {
    if (QThread::currentThread() == thread()) {
        d_->machine.OnAction(action);
        return;
    }
    // The machine has no lock: every action is taken on this object's thread, in the order sent.
    QMetaObject::invokeMethod(
        this, [this, text = std::string(action)] { d_->machine.OnAction(text.c_str()); },
        Qt::QueuedConnection);
}

std::string FlowController::GetCurrentStateName() const {
    return d_->machine.GetCurrentStateName();
}

// Finds the signal by its signature at run time and calls it without arguments, so only signals
// that take none can be raised this way. A state whose signal is not declared passes silently, and
// so does a misspelled name.
void FlowController::EmitSignalByName(const char* signature) {
    const QByteArray normalized = QMetaObject::normalizedSignature(signature);
    const int index = metaObject()->indexOfSignal(normalized.constData());
    if (index < 0) return;
    metaObject()->method(index).invoke(this, Qt::DirectConnection);
}

// The state decides what an error means. While leaving, it ends the application; after a failed
// launch the player returns to the ready screen; a failed install is cancelled and returns to the
// options. In other states, such as Updating or InstallingRebase, it is fatal.
void FlowController::ReportError(const QString& message) {
    const std::string state = GetCurrentStateName();
    if (state == "Canceling") {
        bool givingUp = false;
        {
            std::lock_guard<std::recursive_mutex> hold(d_->lock);
            givingUp = d_->cancelFor != Private::CancelFor::Leaving;
        }
        if (givingUp) {
            // The player was told as it was given up; the cancel's answer takes them on, to the
            // options or the ready screen, and this one is no reason to leave.
            WriteLauncherLog("[FlowController] Error while canceling: %s\n", message.toUtf8().constData());
            return;
        }
    }
    // Canceling gets this far only when the cancel is part of leaving.
    if (state == "Canceling" || state == "Exit") {
        ExitApplication();
        return;
    }
    // A game that did not start can be started again, and a failed install can be set up again
    // (its remains removed first): the player is told and taken there, not out of the launcher.
    if (state == "Launching") {
        emit errorOccurred(message);
        SendAction("launch failed");
        return;
    }
    if (state == "Installing") {
        emit errorOccurred(message);
        // The reason is stored first, so that a further error during the cancel is only logged and
        // does not close the launcher.
        GiveUp(*d_, Private::CancelFor::InstallGivenUp);
        SendAction("install cancel requested");
        return;
    }
    emit fatalErrorOccurred(message);
}

// Can be called from either thread; the work is moved to the controller's own. The worker is told
// to stop before the event loop is.
void FlowController::ExitApplication() {
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this] { ExitApplication(); }, Qt::QueuedConnection);
        return;
    }
    emit fsmExit();
    QCoreApplication::exit(0);
}

void FlowController::RecheckInstallation() {
    GameRunningWait& wait = GetGameRunningWait();
    // The wait is marked as begun before the request, so an answer handled on the worker finds it
    // set. Each call starts the time afresh.
    wait.started = true;
    wait.firstDetection = Vexmoor::Time::GetNanoseconds();
    d_->backend->GetInstallInfo(CurrentGameCopy(d_->lock));
}

void FlowController::ResetGameRunningWaitForTesting() {
    // The record outlives the controller, so a test would otherwise begin with the wait of the
    // test before it.
    GetGameRunningWait().started = false;
    GetGameRunningWait().firstDetection = 0;
}

// ---- Operations of the user interface ------------------------------------------------

void FlowController::RequestExit() {
    // The download flag is read and the reason for leaving stored under one hold of the lock,
    // which is released before the back end is called.
    bool stop = false;
    {
        std::lock_guard<std::recursive_mutex> hold(d_->lock);
        stop = d_->backgroundDownloadActive;
        // A cancel already under way now ends in leaving.
        d_->cancelFor = Private::CancelFor::Leaving;
    }
    // Comes before the action, since on this thread "exit requested" may enter Exit at once, and
    // that state waits for the back end's queue.
    if (stop) d_->backend->StopBackgroundDownload(CurrentGameCopy(d_->lock));
    SendAction("exit requested");
}

// With the game already installed there are no options to go back to, so cancelling means leaving.
// Otherwise the flow goes from Installing to Canceling, and "cancel install complete" takes it
// back to InstallOptions.
void FlowController::CancelInstall() {
    bool installed = false;
    {
        std::lock_guard<std::recursive_mutex> hold(d_->lock);
        installed = GetCurrentGame()->installed;
    }
    if (installed) {
        RequestExit();
    } else {
        GiveUp(*d_, Private::CancelFor::InstallGivenUp);
        SendAction("install cancel requested");
    }
}

void FlowController::CancelUpdate() {
    const std::string state = GetCurrentStateName();
    // These two states have a row for "update cancel requested", and "update given up" then leads
    // from Canceling to the ready screen. UpdatingRebase is not among them: it falls to
    // RequestExit below, whose action takes it to Canceling with leaving as the reason.
    if (state == "Updating" || state == "UpdatingInit") {
        GiveUp(*d_, Private::CancelFor::UpdateGivenUp);
        SendAction("update cancel requested");
    } else if (state != "GameIsReady" && state != "UpdateComplete" && state != "UpdateSkipped" &&
               state != "BackgroundDL") {
        // The Agent's or the launcher's own update: nothing of the launcher works without it.
        RequestExit();
    }
    // On the ready screen already: the player stays where Play is.
}

void FlowController::RequestInstall() {
    SendAction("install requested");
}
void FlowController::RequestPlay() {
    SendAction("play requested");
}

void FlowController::RequestRepair() {
    // The action goes first, so the flow is in RepairingInit, which has the rows for "repair game"
    // and "cancel repair", before the back end is asked.
    SendAction("repair requested");
    d_->backend->RepairGame(CurrentGameCopy(d_->lock));
}

// The way out of RepairingComplete: it leads back to CheckVersion, so the game's version is
// checked again after a repair.
void FlowController::RequestRepairExit() {
    SendAction("repair exit requested");
}

// Two actions cover two states. From RepairingInit, "cancel repair" leads to RepairingComplete;
// from Repairing, which has no row for it, "repair complete" does. The interface is shown again in
// between, before repairCompleted is emitted.
void FlowController::CancelRepairConflict() {
    SendAction("cancel repair");
    emit showUI();
    SendAction("repair complete");
    emit repairCompleted();
}

void FlowController::SkipRepair() {
    // Has a row only in Repairing, where it leads to RepairingComplete.
    SendAction("skip repair");
    emit showUI();
    SendAction("repair complete");
    emit repairCompleted();
}

void FlowController::ResolveRepairConflict(const std::string& conflictUri) {
    d_->backend->ResolveConflict(CurrentGameCopy(d_->lock), conflictUri, 25);
}

void FlowController::RequestClientInfoRefresh() {
    SendAction("refresh client info");
}
void FlowController::NotYetTime() {
    SendAction("not yet time");
}
void FlowController::GameIsReady() {
    SendAction("game is ready");
}

void FlowController::StartBackgroundDownload() {
    // Sent first, as "BGDL complete" has a row only in BackgroundDL: the flow should be there
    // before the download can report its end.
    SendAction("start BGDL");
    d_->backend->StartBackgroundDownload(CurrentGameCopy(d_->lock));
}

void FlowController::ConfigureAgent() {
    // The lock is held over both steps, so no other holder sees the record between them. The path
    // is cleared only after ConfigAgent has been given the record; the other way round it would
    // get an empty path.
    std::lock_guard<std::recursive_mutex> hold(d_->lock);
    d_->backend->ConfigAgent(*GetCurrentGame());
    GetCurrentGame()->gamePath.clear();
}

void FlowController::CheckInstalled() {
    d_->backend->GetInstallInfo(CurrentGameCopy(d_->lock));
}
void FlowController::UpdateAgent() {
    d_->backend->TrackAgentUpdate();
}
void FlowController::UpdateLauncher() {
    d_->backend->UpdateKestrin();
}
void FlowController::FetchClientInfo() {
    d_->backend->RefreshKestrinInfo(CurrentGameCopy(d_->lock));
}

void FlowController::CheckVersion() {
    // Offline, the back end is not asked at all: the flow goes straight to UpdateSkipped, and
    // "game is ready" takes it on from there.
    if (HasCommandLineOption("offline")) {
        SendAction("offline mode");
        return;
    }
    d_->backend->CheckVersion(CurrentGameCopy(d_->lock));
}

void FlowController::GetInstallSetup() {
    d_->backend->RequestInstallSetup(CurrentGameCopy(d_->lock));
}

void FlowController::SelectInstallLanguages(const std::vector<std::string>& languages) {
    d_->backend->SetInstallLanguages(CurrentGameCopy(d_->lock), languages);
}

void FlowController::SubmitInstallTicket(const std::map<std::string, std::string>& ticket) {
    d_->backend->SubmitInstallTicket(CurrentGameCopy(d_->lock), ticket);
}

void FlowController::SetInstallFolder(const std::string& folder) {
    d_->backend->SetInstallFolder(CurrentGameCopy(d_->lock), folder);
}

void FlowController::SwitchLocalization(const std::string& locale, const std::string& assetLocale,
                                        const std::string& region) {
    d_->backend->SelectLocale(CurrentGameCopy(d_->lock), locale, assetLocale, region);
}

void FlowController::SetAlternate(bool alternate) {
    d_->backend->SetAlternate(CurrentGameCopy(d_->lock), alternate);
}

void FlowController::StartGameUpdate() {
    {
        // The marks are cleared before the request, because results of the new update are handled
        // on the worker and could otherwise meet those of the update before. The block ends the
        // hold before the back end is called.
        std::lock_guard<std::recursive_mutex> hold(d_->lock);
        d_->updatingGameSent = false;
        d_->rebaseDoneSent = false;
    }
    d_->backend->UpdateGame(CurrentGameCopy(d_->lock));
}

void FlowController::RequestConnectionInfo() {
    d_->backend->GetConnectionInfo(CurrentGameCopy(d_->lock));
}
void FlowController::RequestDownloaderOptions() {
    d_->backend->GetDownloaderOptions();
}

void FlowController::SetDownloaderOptions(bool p2pEnabled, bool ignoreSpeedTest, bool backFillWhilePlaying,
                                          bool backFillAfterQuitting) {
    d_->backend->SetDownloaderOptions(p2pEnabled, ignoreSpeedTest, backFillWhilePlaying,
                                      backFillAfterQuitting);
}

// Hands the back end's answer straight to the caller and sends no action.
bool FlowController::ResetGamePreferences() {
    return d_->backend->ResetGamePreferences(CurrentGameCopy(d_->lock));
}

void FlowController::SetApplicationMode(int mode) {
    std::lock_guard<std::recursive_mutex> hold(d_->lock);
    d_->applicationMode = mode;
}

int FlowController::GetApplicationMode() const {
    std::lock_guard<std::recursive_mutex> hold(d_->lock);
    return d_->applicationMode;
}

int FlowController::GetAutomaticAction() const {
    return d_->automaticAction;
}
int FlowController::GetAutomaticActionStage() const {
    return d_->automaticActionStage;
}

}  // namespace Kestrin
