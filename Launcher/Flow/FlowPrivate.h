// The flow controller's private part, shared by its two source files.
#pragma once

#include <QThread>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "Launcher/Flow/FlowController.h"
#include "Launcher/Flow/StateMachine.h"

namespace Kestrin {

struct FlowController::Private {
    FiniteStateMachine machine;
    BackendInterface* backend = nullptr;
    FlowController* owner = nullptr;
    // The states, in the order of the flow's table; the machine refers to them.
    std::vector<std::unique_ptr<FSMState>> states;
    // Guards the game records and the flags below, which the result handlers on
    // "MessageQueueThread" and the user interface's calls on the main thread both change.
    mutable std::recursive_mutex lock;
    int applicationMode = 0;
    std::atomic<bool> messageQueueRunning{false};
    bool updatingGameSent = false;
    bool rebaseDoneSent = false;
    bool backgroundDownloadActive = false;
    bool installNotFound = false;
    // Why the cancel under way was asked: to leave, or to give an install or an update up and
    // stay, so that its answer takes the player back to where the action can be started again.
    enum class CancelFor { Leaving, InstallGivenUp, UpdateGivenUp };
    CancelFor cancelFor = CancelFor::Leaving;
    // A Qt thread: the product specifics' hand-over to a legacy launcher speaks over a local socket
    // from it.
    std::unique_ptr<QThread> messageQueueThread;
    std::atomic<bool> queueLoopEnded{false};
    int automaticAction = 0;
    int automaticActionStage = 0;
};

// The game-running wait runs once per process, from the first result that finds the game
// running; RecheckInstallation starts it again.
struct GameRunningWait {
    std::atomic<bool> started{false};
    std::atomic<uint64_t> firstDetection{0};
};
GameRunningWait& GetGameRunningWait();

}  // namespace Kestrin
