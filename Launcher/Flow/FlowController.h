// The spine of the launcher: the state machine with its 26 states and 84 transitions, the back end
// it asks for work, and the thread "MessageQueueThread" that waits for the back end's results and
// turns each into the next action, a signal for the user interface, a follow-up command or an
// error text. It draws nothing: every state entered emits a signal, and the user interface answers
// by showing a screen and calling one of the operations here.
// The room Flow/ holds the state machine engine, the flow controller with its states, transitions
// and "MessageQueueThread", the handling of every back-end result and the crash-report set-up.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Launcher/Core/ConnectionInfo.h"
#include "Launcher/Core/UpdateProgressData.h"

namespace Kestrin {

class BackendInterface;
class ResultHandle;
class UpdateProgressResult;
struct Game;

using FSMAction = const char*;

// Application modes.
inline constexpr int kModeLauncher = 1;
inline constexpr int kModeInstaller = 2;

// Registers the types the flow's signals carry under the names their signatures use, so that they
// travel through queued connections. Done by the flow controller's constructor; more calls do no
// harm.
void RegisterFlowMetaTypes();

class FlowController : public QObject {
    Q_OBJECT

public:
    // Builds the real back end and owns it.
    FlowController();
    // Works with the given back end, which the caller keeps and frees after the flow (tests, the
    // offline back end).
    explicit FlowController(BackendInterface* backend);
    ~FlowController() override;
    FlowController(const FlowController&) = delete;
    FlowController& operator=(const FlowController&) = delete;

    // Starts "MessageQueueThread" and, on this object's thread, the state machine.
    void Start();
    void RequestExit();
    void CancelInstall();
    // Gives the game's update up and stays: the Agent stops it and the ready screen follows. In
    // the tools' or the launcher's own update there is nothing to stay for, and the flow leaves.
    void CancelUpdate();
    void RequestInstall();
    void RequestPlay();
    void RequestRepair();
    void RequestRepairExit();
    void CancelRepairConflict();
    void SkipRepair();
    void ResolveRepairConflict(const std::string& conflictUri);
    void RequestClientInfoRefresh();
    void NotYetTime();
    void GameIsReady();
    void StartBackgroundDownload();
    void ConfigureAgent();
    void CheckInstalled();
    void UpdateAgent();
    void UpdateLauncher();
    void FetchClientInfo();
    void CheckVersion();
    void GetInstallSetup();
    void SelectInstallLanguages(const std::vector<std::string>& languages);
    void SubmitInstallTicket(const std::map<std::string, std::string>& ticket);
    void SetInstallFolder(const std::string& folder);
    void SwitchLocalization(const std::string& locale, const std::string& assetLocale,
                            const std::string& region);
    void SetAlternate(bool alternate);
    void StartGameUpdate();
    void RequestConnectionInfo();
    void RequestDownloaderOptions();
    void SetDownloaderOptions(bool p2pEnabled, bool ignoreSpeedTest, bool backFillWhilePlaying,
                              bool backFillAfterQuitting);
    bool ResetGamePreferences();
    // The user interface's names for the same requests.
    void CancelRepair() { CancelRepairConflict(); }
    void RequestInstallOptions() { GetInstallSetup(); }
    void UpdateInstallFolder(const std::string& folder) { SetInstallFolder(folder); }
    void StartUpdate() { StartGameUpdate(); }
    void SetApplicationMode(int mode);
    int GetApplicationMode() const;

    // Feeds the action to the state machine: at once on this object's thread, posted to it from
    // any other, so that the machine is never entered from two threads.
    void SendAction(const char* action);
    std::string GetCurrentStateName() const;

    // The handling of one result of the back end (on "MessageQueueThread").
    void HandleResult(ResultHandle& result);
    // The progress record of a game install or update progress result.
    static UpdateProgressData MakeProgressData(const UpdateProgressResult& result);
    // The one-stage record of repair, tools and launcher update progress.
    static UpdateProgressData MakeSingleBarData(double progress);
    QString GetAgentErrorText(int code, const std::string& message) const;
    QString GetBadFolderText() const;
    // Ends the flow with the text shown, or silently while it is already canceling or exiting.
    void ReportError(const QString& message);
    void ExitApplication();
    void RecheckInstallation();
    // Emits the signal of that signature with no arguments; nothing when there is none.
    void EmitSignalByName(const char* signature);

    // Tests: the automatic action (0 none, 1 play, 2 quit) and its stage.
    int GetAutomaticAction() const;
    int GetAutomaticActionStage() const;
    // Tests: forget the process-wide game-running wait, as a new process has it.
    static void ResetGameRunningWaitForTesting();
    // Tests: enters the state of that name (the second of the two "Init" states with occurrence
    // 1) as a transition to it would, without its action.
    void SetStateForTesting(const std::string& name, int occurrence = 0);
    // Tests: whether "MessageQueueThread" has left its loop.
    bool HasQueueLoopEnded() const;

Q_SIGNALS:
    void showUI();
    void switchToUpdateUI();
    void installCompleted();
    void repairCompleted();
    void repairExiting();
    void gameUpdateProgressed(const UpdateProgressData& data);
    void repairProgressed(const Kestrin::UpdateProgressData& data);
    void repairConfirmRequested(const QString& conflictUri);
    void enteredConfigAgentState();
    void enteredCheckInstalledState();
    void enteredCheckAgentState();
    void enteredCheckClientState();
    void enteredRefreshClientInfoState();
    void enteredCheckVersionState();
    void enteredInstallWelcomeState();
    void enteredInstallOptionsState();
    void enteredInstallingRebaseState();
    void enteredInstallingState();
    void enteredInstallCompleteState();
    void enteredCancelingState();
    void enteredUpdatingInitState();
    void enteredUpdatingState();
    void enteredUpdateCompleteState();
    void enteredUpdateSkippedState();
    void enteredUpdatingRebaseState();
    void enteredRepairingInitState();
    void enteredRepairingState();
    void enteredRepairingCompleteState();
    void enteredLaunchingState();
    void enteredBackgroundDLState();
    void enteredGameIsReadyState();
    void enteredExitState();
    void installTicketFailed(int errorCode, const QString& errorMessage, const std::string& installDir);
    void installModifyHasWarning(int errorCode);
    void installModifyHasError(int errorCode, const QString& errorMessage, const std::string& installDir);
    void installModifyOk();
    void installSetupAcquired();
    void gameIsPlayable(bool playable);
    void minSpecError(const std::map<std::string, std::string>& problems, bool warningOnly);
    void toolsPatchText(const Kestrin::UpdateProgressData& data, const QString& toolName);
    void updateImpeded(int errorCode, const QString& errorMessage);
    void updateFailed(int errorCode, const QString& errorMessage);
    void updateNotImpeded();
    void errorOccurred(const QString& message);
    void fatalErrorOccurred(const QString& message);
    void fsmStart(FSMAction firstAction);
    void fsmExit();
    void showConnectionInfo(const ConnectionInfo& info);
    void downloaderPreferencesAcquired(bool p2pEnabled, bool ignoreSpeedTest, bool backFillWhilePlaying,
                                       bool backFillAfterQuitting);
    void kestrinIsReady();
    void installSetupErrorOccurred();
    void requestLoadLocalization(const std::string& locale, const std::string& assetLocale,
                                 const std::string& region);
    void bgdlAvailable();
    void gotKestrinProductSpecificBlob(const QString& uiMode, const QString& allowGlobalPlay);

public Q_SLOTS:
    void onFSMStart(FSMAction firstAction);
    void onFSMExit();

public:
    struct Private;

private:
    void Construct();
    void QueueLoop();

    std::unique_ptr<Private> d_;
    std::unique_ptr<BackendInterface> ownedBackend_;
};

}  // namespace Kestrin
