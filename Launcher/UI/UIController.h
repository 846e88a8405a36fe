// The launcher's visible side as one object: made once by the program after the single-instance
// check, it reads the command line, the product's settings and resource files beside the tome
// path, its fonts and translations, then builds the main window, the splash and the flow (which
// owns the back end), wires the flow's signals to the screens, and takes it all down again.
// The room UI/ holds with it: the command line, the product's settings and checked resource files
// beside the tome path, fonts, the locale switch with its three translators; the screen flow (the
// screen, screen type, sound and request of each state the flow enters, the user's requests back to
// the flow, play after the driver check); the frameless main window (drag and screen clamp,
// Options, Info and Help menus with the product links, the remembered mute switch, the dialogs it
// owns shown and hidden with it).
#pragma once

#include <QObject>
#include <QString>
#include <QtGlobal>
#include <string>
#include <vector>

#include "Launcher/Core/ApplicationMode.h"
#include "Launcher/Core/UpdateProgressData.h"

class QSessionManager;
class QWidget;

namespace Kestrin {

class BackendInterface;
class FlowController;
class InstallTicket;
class TestWindow;

// 2 when the command line holds "--install", else 1; decided at the first call.
ApplicationMode GetApplicationMode();
// Tests: decide the mode again at the next call.
void ResetApplicationModeForTesting();
// Tests: the next welcome is the process's first again (it plays the start-up sound).
void ResetFirstWelcomeForTesting();
// Registers the current product's fonts; false when one fails.
bool LoadProductFonts();
// True when an already running launcher of another product answered the start.
bool IsOtherLauncherRunning();
// The desktop's dock has no badges to clear here.
void ClearDockBadges();

class UIControllerPrivate;

class UIController : public QObject {
    Q_OBJECT
public:
    // Everything with the real back end, then the flow started.
    UIController();
    // The same over a back end the caller keeps and frees after the controller (tests).
    explicit UIController(BackendInterface* backend);
    ~UIController() override;
    UIController(const UIController&) = delete;
    UIController& operator=(const UIController&) = delete;

    // Tests: the flow the controller runs.
    FlowController* GetFlowControllerForTesting() const;
    // Tests: the developer test window ("--developerwindow"), else null.
    TestWindow* GetTestWindowForTesting() const;

Q_SIGNALS:
    void installCompleted();
    void gameUpdateProgressed(Kestrin::UpdateProgressData data);
    void gameIsPlayable(bool playable);
    void installTicketAcquired(qint64 requiredSpace);
    void installSetupErrorOccurred();
    void downloaderPreferencesAcquired(bool p2pEnabled, bool ignoreSpeedTest, bool backFillWhilePlaying,
                                       bool backFillAfterQuitting);
    void gameLaunched();

public Q_SLOTS:
    void onShowUI();
    void onCancelSplash();
    void onShowSplash();
    void onErrorOccurred(QString message);
    void onFatalErrorOccurred(QString message);
    void onRequestResolveRepairConflict(QString conflictUri);
    void onCancelResolveRepairConflict();
    void onInstallLanguagesSelected(std::vector<std::string>& languages);
    void onInstallTicketSubmitted(Kestrin::InstallTicket* ticket);
    void onGameUpdateProgressed(UpdateProgressData data);
    void onGameIsPlayable(bool playable);
    void onEnteredConfigAgentState();
    void onEnteredCheckInstalledState();
    void onEnteredCheckAgentState();
    void onEnteredCheckClientState();
    void onEnteredRefreshClientInfoState();
    void onEnteredCheckVersionState();
    void onEnteredInstallWelcomeState();
    void onEnteredInstallOptionsState();
    void onEnteredInstallingState();
    void onEnteredInstallingRebaseState();
    void onEnteredInstallCompleteState();
    void onEnteredCancelingState();
    void onEnteredUpdatingInitState();
    void onEnteredUpdatingState();
    void onEnteredUpdateCompleteState();
    void onEnteredUpdateSkippedState();
    void onEnteredUpdatingRebaseState();
    void onEnteredRepairingInitState();
    void onEnteredRepairingState();
    void onEnteredRepairingCompleteState();
    void onEnteredLaunchingState();
    void onEnteredBackgroundDLState();
    void onEnteredGameIsReadyState();
    void onEnteredExitState();
    void onInstallSetupAcquiredState();
    void onInstallFolderUpdated(std::string folder);
    void onEnteredInstallingState(bool rebase);
    void onGameLaunched();
    void onInstallRequested();
    void onPlayRequested();
    void onRepairSkipRequested();
    void onCancelInstallRequested();
    void onCancelUpdateRequested();
    void onExitRequested();
    void onKestrinIsReady();
    void onInstallSetupError();
    void onExitApproved();
    void onCommitDataRequest(QSessionManager& manager);
    void onStartTestExecution(Kestrin::ApplicationMode mode);
    void onConnectionInfoRequested();
    void onEnableMenuBar();
    void onDownloaderPreferencesRequested();
    void onDownloaderPreferencesSet(bool p2pEnabled, bool ignoreSpeedTest, bool backFillWhilePlaying,
                                    bool backFillAfterQuitting);
    void onRepairRequested();
    void onRepairCompleted();
    void onGamePreferencesResetRequested();
    // Loads the translations of the locale the flow reports (the Agent's choice for the game).
    void onLoadLocalizationRequested(std::string gameLocale, std::string assetLocale, std::string region);
    // The user's choice: the flow selects it for the game, then its translations are loaded.
    void onSwitchLocalizationRequested(std::string locale, std::string assetLocale, std::string region);
    void onSetAlternateRequested(bool alternate);
    // The main window, for the single-instance activation.
    QWidget* GetMainWindow();

private:
    void Construct(BackendInterface* backend);

    UIControllerPrivate* d;
};

}  // namespace Kestrin
