// The UI controller's answer to the flow: a screen, a screen type, sounds and a follow-up request
// for every state the flow enters, and the user's requests from the screens, the menus and the
// prompts turned back into requests of the flow. Everything here runs on the GUI thread.
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QSessionManager>
#include <QThread>
#include <QTimer>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Launcher/Core/CommandLine.h"
#include "Launcher/Core/Game.h"
#include "Launcher/Core/LogPaths.h"
#include "Launcher/DriverCheck/DriverCheck.h"
#include "Launcher/Entry/Entry.h"
#include "Launcher/Flow/FlowController.h"
#include "Launcher/Forms/Forms.h"
#include "Launcher/Forms/Prompt.h"
#include "Launcher/ProductSpecific/ProductSpecific.h"
#include "Launcher/Screens/InstallScreen.h"
#include "Launcher/Screens/OptionsScreen.h"
#include "Launcher/Screens/ProgressScreen.h"
#include "Launcher/Screens/Screen.h"
#include "Launcher/Sound/Sound.h"
#include "Launcher/UI/MainWindow.h"
#include "Launcher/UI/UIController.h"
#include "Launcher/UI/UIControllerPrivate.h"

namespace Kestrin {

namespace {

constexpr char kInstallMusic[] = ":slideshow/InstallLoop.ogg";
// Where products that keep their slideshow under "osv" have the same music.
constexpr char kInstallMusicElsewhere[] = ":osv/slideshow/InstallLoop.ogg";
constexpr int kSplashDelayMs = 1000;

// The welcome's start-up sound is for the first welcome of the process only.
bool g_welcomedOnce = false;

// Connections to the current screen are made again each time a state is entered; a state entered
// twice on the same screen must not make one click send two requests.
constexpr Qt::ConnectionType kOnce = Qt::UniqueConnection;

}  // namespace

void ResetFirstWelcomeForTesting() {
    g_welcomedOnce = false;
}

// ---- Shared operations -------------------------------------------------------------------------

void UIControllerPrivate::openScreen(Screen* screen) {
    // The old screen is deleted only once control is back in the event loop, since this call may
    // come from one of its own signals. Its connections end with it, which is why a fresh screen
    // can be wired without a check for duplicates.
    if (currentScreen) {
        currentScreen->hide();
        currentScreen->deleteLater();
    }
    screen->setParent(mainWindow);
    currentScreen = screen;
    // The second half of leaving: onExitRequested asks the screen, and the screen answers with
    // this signal when it agrees.
    QObject::connect(screen, &Screen::exitApproved, owner, &UIController::onExitApproved);
    mainWindow->setScreen(screen);
    // Every newly opened screen starts with the logo. A state that wants it otherwise must change
    // it after openScreen, as the welcome does.
    mainWindow->showLogo();
    WriteLauncherLog("[UIController] Opening Screen [%d]\n", screen->getScreenType());
}

// True means that the launcher is on its way out and the caller must start nothing more.
bool UIControllerPrivate::checkOtherLauncherRunning() {
    if (!IsOtherLauncherRunning()) return false;
    QMessageBox box;
    box.setWindowTitle(QCoreApplication::translate("KestrinCommon", "Vexmoor Launcher"));
    box.setText(QCoreApplication::translate(
                    "Kestrin::MainWindow",
                    "The %1 launcher is already running. Please close it before running the %2 launcher.")
                    .arg(GetProductNameForCode(RunningLauncherProduct()), GetProductName()));
    box.exec();
    // Only tells the event loop to end; the code after it still runs, so callers have to test the
    // result and stop by themselves.
    QCoreApplication::exit(0);
    return true;
}

// False for a missing or unreadable folder and also for one without pictures, so a caller needs
// just one test before falling back to something else.
bool UIControllerPrivate::listSlideshowImages(QStringList& images) {
    images.clear();
    const QDir folder(ResolveResource(QStringLiteral(":slideshow")));
    if (!folder.exists() || !folder.isReadable()) return false;
    // Sorted by name without regard to case, both types together: slide01.png comes before
    // slide02.jpg. The names come without their folder, so it is put in front of each below.
    const QStringList names = folder.entryList({QStringLiteral("*.jpg"), QStringLiteral("*.png")},
                                               QDir::Files | QDir::Readable, QDir::Name | QDir::IgnoreCase);
    for (const QString& name : names) images << folder.absolutePath() + QLatin1Char('/') + name;
    return !images.isEmpty();
}

void UIControllerPrivate::enableMenuBar() {
    mainWindow->enableMenus();
}

void UIControllerPrivate::setScreenType(int type) {
    // Changes the open screen in place, and does nothing while there is none. One progress screen
    // thus passes through many states: opened as 5 for the Agent check, it becomes 6, then 7, then
    // 8 while updating.
    if (currentScreen) currentScreen->setScreenType(type);
}

void UIControllerPrivate::startInstallMusic() {
    // The second place is tried only when the first one reports failure.
    if (!Sound::Play(kInstallMusic, true, 0, 0, 0, 1000, 50, 50, 0))
        Sound::Play(kInstallMusicElsewhere, true, 0, 0, 0, 1000, 50, 50, 0);
}

void UIControllerPrivate::stopInstallMusic() {
    // Which of the two is playing is not remembered, so stopping tries them in the same order as
    // starting. States call this without knowing whether music plays.
    if (!Sound::Stop(kInstallMusic)) Sound::Stop(kInstallMusicElsewhere);
}

// Blocks until the player answers. Any result but Accepted counts as a refusal, and both callers
// then ask the flow to exit, as the second button's text announces.
bool UIControllerPrivate::askToOptimize(bool topLevel) {
    Prompt prompt(QCoreApplication::translate(
                      "Kestrin::MainWindow",
                      "Your installation of %1 must be optimized before you can play. This process takes "
                      "15-60 minutes and should not be canceled once it begins. Do you wish to proceed?")
                      .arg(GetProductName()),
                  Prompt::Yes | Prompt::No);
    prompt.setButtonTexts(QCoreApplication::translate("Kestrin::MainWindow", "Begin"),
                          QCoreApplication::translate("Kestrin::MainWindow", "Close Launcher"));
    if (topLevel) {
        // A migration starts with no window of ours on the screen: the question must not hide
        // behind the old installation's windows.
        prompt.setParent(nullptr, prompt.windowFlags() | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint);
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            // Centres the window with its frame in the part of the screen that panels leave free.
            // With a free area of 1920 by 1040 at the origin and a frame of 400 by 200, the centre
            // is (959, 519) and the top left corner lands at (760, 420).
            QRect frame = prompt.frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            prompt.move(frame.topLeft());
        }
    }
    return prompt.exec() == QDialog::Accepted;
}

// ---- Window and splash ----------------------------------------------------------------------------

void UIController::onShowUI() {
    // The window appears before the splash goes, so there is no moment with neither of them on the
    // screen.
    d->mainWindow->show();
    if (d->splash) d->splash->hide();
}

void UIController::onShowSplash() {
    // Called from a timer, so things may have changed since it was set: the splash may be gone,
    // the main window may be up, or the launcher may be closing. In each case the splash stays
    // away.
    if (d->splash && !d->mainWindow->isVisible() && !d->closeAllowed) d->splash->show();
}

void UIController::onCancelSplash() {
    // Clearing the pointer turns a splash timer that is still running into a no-op, and makes a
    // second call harmless.
    if (!d->splash) return;
    d->splash->hide();
    d->splash->deleteLater();
    d->splash = nullptr;
}

// ---- Errors -----------------------------------------------------------------------------------

void UIController::onErrorOccurred(QString message) {
    // The player has been told something went wrong: from here on the launcher waits for them,
    // and an install that still completes shows its ready screen instead of leaving by itself.
    GetCurrentGame()->unattended = false;
    GetCurrentGame()->exitAfterInstall = false;
    WriteLauncherLog("[UIController] Error occurred %s...\n", message.toUtf8().constData());
    Sound::PlayOnce(":InstallFailed.wav", 100);
    onShowUI();
    // exec below runs its own event loop, so another error can arrive while a prompt is open. The
    // older prompt is then ended and replaced, and its exec returns once the newer one has
    // finished. An answered prompt also stays stored here until the next error clears it.
    if (d->errorPrompt) {
        d->errorPrompt->done(1);
        d->errorPrompt->deleteLater();
        d->errorPrompt = nullptr;
    }
    auto* prompt = new Prompt(message, Prompt::Ok);
    d->errorPrompt = prompt;
    // Nothing may use the prompt after this call, because a later error may have handed it to
    // deleteLater meanwhile.
    prompt->exec();
}

void UIController::onFatalErrorOccurred(QString message) {
    // Returns only after the message has been closed, so the player can read it before the exit is
    // requested.
    onErrorOccurred(message);
    d->flowController->RequestExit();
}

// ---- Flow states ------------------------------------------------------------------------------

void UIController::onEnteredConfigAgentState() {
    // A start that brings up its window within the 1000 ms never flashes the splash, since
    // onShowSplash looks again when the time is up.
    QTimer::singleShot(kSplashDelayMs, this, &UIController::onShowSplash);
    d->flowController->ConfigureAgent();
}

void UIController::onEnteredCheckInstalledState() {
    d->flowController->CheckInstalled();
}

void UIController::onEnteredCheckAgentState() {
    // Later states keep this screen and only change its type, finding it again through
    // currentScreen. It is new here, so plain connections cannot be doubled.
    auto* screen = new ProgressScreen(5);
    d->openScreen(screen);
    FlowController* flow = d->flowController;
    connect(flow, &FlowController::toolsPatchText, screen, &ProgressScreen::onToolsPatchText);
    connect(flow, &FlowController::updateImpeded, screen, &ProgressScreen::onUpdateImpeded);
    connect(flow, &FlowController::updateNotImpeded, screen, &ProgressScreen::onUpdateNotImpeded);
    connect(screen, &ProgressScreen::userRequestedCancelUpdate, this, &UIController::onCancelUpdateRequested);
    connect(d->mainWindow, &MainWindow::dynamicSkinIndexChanged, screen,
            &ProgressScreen::onDynamicSkinIndexChanged);
    d->mainWindow->setProgressLogo(true);
    // Requested after the wiring, so that no signal the request sets off can miss the screen.
    flow->UpdateAgent();
    // An unattended start leaves the window as it is. Whether it is visible matters again in
    // onEnteredUpdateSkippedState.
    if (!GetCurrentGame()->unattended) onShowUI();
}

void UIController::onEnteredCheckClientState() {
    // onKestrinIsReady asks for the client information to be refreshed, which takes the flow on
    // without UpdateLauncher.
    if (IsOtherLauncherRunning()) {
        // The other launcher keeps the Agent's launcher update to itself.
        onKestrinIsReady();
        return;
    }
    d->setScreenType(6);
    d->flowController->UpdateLauncher();
}

void UIController::onEnteredRefreshClientInfoState() {
    d->flowController->FetchClientInfo();
}

void UIController::onEnteredCheckVersionState() {
    d->setScreenType(7);
    // The cast gives null when there is no screen or it is of another kind; the wiring is then
    // skipped, but the version check still runs.
    if (auto* screen = qobject_cast<ProgressScreen*>(d->currentScreen)) {
        connect(screen, &ProgressScreen::userRequestedExit, this, &UIController::onExitRequested, kOnce);
        connect(screen, &ProgressScreen::userRequestedPlay, this, &UIController::onPlayRequested, kOnce);
        // The screens listen to the controller's own signals, which repeat what the controller's
        // slots of similar name are given.
        connect(this, &UIController::gameIsPlayable, screen, &ProgressScreen::onGameIsPlayable, kOnce);
        connect(this, &UIController::gameUpdateProgressed, screen, &ProgressScreen::onUpdateProgress, kOnce);
    }
    d->flowController->CheckVersion();
}

void UIController::onEnteredInstallWelcomeState() {
    // Tested before anything is built, so a refused start shows only the message box.
    if (d->checkOtherLauncherRunning()) return;
    Game* game = GetCurrentGame();
    if (!game->unattended) onShowUI();

    auto* screen = new InstallScreen();
    connect(screen, &InstallScreen::userRequestedInstall, this, &UIController::onInstallRequested);
    connect(screen, &InstallScreen::userRequestedExit, this, &UIController::onExitRequested);
    connect(this, &UIController::installSetupErrorOccurred, screen, &InstallScreen::onInstallSetupError);
    connect(d->mainWindow, &MainWindow::dynamicSkinIndexChanged, screen,
            &InstallScreen::onDynamicSkinIndexChanged);
    d->openScreen(screen);
    // Has to follow openScreen, which shows the logo again.
    d->mainWindow->hideLogos();

    // The mark belongs to the process, not to the controller, so coming back to the welcome is
    // silent, and so is a second controller's welcome.
    if (!g_welcomedOnce) {
        g_welcomedOnce = true;
        Sound::PlayOnce(":Startup.wav", 100);
    }
    // Stands in for the player's click. It comes last, so the screen is open and wired before the
    // flow moves on.
    if (game->unattended) onInstallRequested();
}

void UIController::onEnteredInstallOptionsState() {
    // Only asks for the options; their screen is built in onInstallSetupAcquiredState. Until then
    // the welcome stays open and can show a setup error through installSetupErrorOccurred.
    d->flowController->RequestInstallOptions();
    Sound::PlayOnce(":Eula.wav", 100);
}

void UIController::onInstallSetupAcquiredState() {
    auto* screen = new OptionsScreen();
    FlowController* flow = d->flowController;
    connect(screen, &OptionsScreen::installTicketSubmitted, this, &UIController::onInstallTicketSubmitted,
            kOnce);
    connect(screen, &OptionsScreen::installFolderUpdated, this, &UIController::onInstallFolderUpdated, kOnce);
    connect(screen, &OptionsScreen::installLanguagesSelected, this, &UIController::onInstallLanguagesSelected,
            kOnce);
    connect(flow, &FlowController::installTicketFailed, screen, &OptionsScreen::onInstallTicketFailed, kOnce);
    connect(flow, &FlowController::installModifyHasWarning, screen, &OptionsScreen::onInstallModifyHasWarning,
            kOnce);
    connect(flow, &FlowController::installModifyHasError, screen, &OptionsScreen::onInstallModifyHasError,
            kOnce);
    connect(flow, &FlowController::installModifyOk, screen, &OptionsScreen::onInstallModifyOk, kOnce);
    connect(screen, &OptionsScreen::userRequestedExit, this, &UIController::onExitRequested, kOnce);
    d->openScreen(screen);

    Game* game = GetCurrentGame();
    // With a player present the folder and languages are chosen on the screen. The rest makes the
    // folder choice from the command line.
    if (!game->unattended) return;
    std::string folder = GetCommandLineOption("igr", "");
    // "igr" wins over "migrate": given --igr=/A and --migrate=/B, the folder is /A.
    if (folder.empty()) folder = GetCommandLineOption("migrate", "");
    screen->SetFolderFromCommandLine(folder);
    if (game->migrate) {
        // The splash is removed for good before the question, so it can neither cover the prompt
        // nor come back from its timer. A refusal leaves before any folder is passed to the flow.
        onCancelSplash();
        if (!d->askToOptimize(true)) {
            flow->RequestExit();
            return;
        }
    }
    // The same call that a folder picked on the screen makes, so the flow's warning, error or
    // approval comes back through the connections above.
    onInstallFolderUpdated(folder);
}

// Picks the overload with the flag, which does the work for both kinds of install. As the name is
// overloaded, taking the slot's address needs the signature spelled out.
void UIController::onEnteredInstallingState() {
    onEnteredInstallingState(false);
}

void UIController::onEnteredInstallingRebaseState() {
    onEnteredInstallingState(true);
}

void UIController::onEnteredInstallingState(bool rebase) {
    // Type 2 for a rebase, 1 for a plain install. The screen is new each time, so the connections
    // need no kOnce.
    auto* screen = new ProgressScreen(rebase ? 2 : 1);
    FlowController* flow = d->flowController;
    connect(this, &UIController::gameUpdateProgressed, screen, &ProgressScreen::onUpdateProgress);
    connect(flow, &FlowController::installCompleted, screen, &ProgressScreen::onInstallCompleted);
    connect(flow, &FlowController::updateImpeded, screen, &ProgressScreen::onUpdateImpeded);
    connect(flow, &FlowController::updateNotImpeded, screen, &ProgressScreen::onUpdateNotImpeded);
    connect(flow, &FlowController::switchToUpdateUI, screen, &ProgressScreen::onSwitchToUpdateUI);
    connect(d->mainWindow, &MainWindow::dynamicSkinIndexChanged, screen,
            &ProgressScreen::onDynamicSkinIndexChanged);
    connect(screen, &ProgressScreen::userRequestedCancelInstall, this,
            &UIController::onCancelInstallRequested);
    connect(screen, &ProgressScreen::userRequestedCancelUpdate, this, &UIController::onCancelUpdateRequested);
    connect(this, &UIController::gameIsPlayable, screen, &ProgressScreen::onGameIsPlayable);
    connect(screen, &ProgressScreen::userRequestedPlay, this, &UIController::onPlayRequested);
    connect(screen, &ProgressScreen::enableMenuBar, this, &UIController::onEnableMenuBar);

    QStringList images;
    // Three choices in order: the product's pictures, then the new player page, and the progress
    // logo only when that page is not shown either.
    if (d->listSlideshowImages(images)) {
        screen->setupSlideshow(images);
        screen->startSlideshow();
    } else if (!screen->showNewPlayerPage()) {
        d->mainWindow->setProgressLogo(true);
    }
    d->openScreen(screen);
    d->startInstallMusic();
    // Without a test for unattended, unlike the earlier states: an install always brings up the
    // window.
    onShowUI();
}

void UIController::onEnteredInstallCompleteState() {
    d->setScreenType(3);
    d->flowController->GameIsReady();
    if (auto* screen = qobject_cast<ProgressScreen*>(d->currentScreen)) {
        // A finished install can no longer be cancelled, so that request is cut off and leaving is
        // offered in its place.
        disconnect(screen, &ProgressScreen::userRequestedCancelInstall, this,
                   &UIController::onCancelInstallRequested);
        connect(screen, &ProgressScreen::userRequestedExit, this, &UIController::onExitRequested, kOnce);
    }
    d->stopInstallMusic();
    const Game* game = GetCurrentGame();
    // Goes through the screen like a player's own request. onErrorOccurred clears the flag, so
    // after an error the launcher stays on this screen.
    if (game->exitAfterInstall) onExitRequested();
    if (game->backgroundDownloadPending) d->flowController->StartBackgroundDownload();
}

void UIController::onEnteredCancelingState() {
    d->setScreenType(4);
    d->stopInstallMusic();
}

void UIController::onEnteredUpdatingInitState() {
    d->setScreenType(7);
    // The update starts only when no other launcher is running; otherwise the box has been shown
    // and the exit is already requested.
    if (!d->checkOtherLauncherRunning()) d->flowController->StartUpdate();
}

void UIController::onEnteredUpdatingState() {
    d->setScreenType(8);
    d->enableMenuBar();
}

void UIController::onEnteredUpdateCompleteState() {
    d->setScreenType(10);
    d->flowController->GameIsReady();
    if (GetCurrentGame()->backgroundDownloadPending) d->flowController->StartBackgroundDownload();
}

void UIController::onEnteredUpdateSkippedState() {
    d->setScreenType(14);
    d->flowController->GameIsReady();
    // A hidden window here means that nothing brought it up on the way, as in an unattended start.
    // That path returns early and so leaves out the menus and the background download.
    if (!d->mainWindow->isVisible()) {
        // Started to play and nothing to show: straight on to the game.
        onPlayRequested();
        return;
    }
    d->enableMenuBar();
    if (GetCurrentGame()->backgroundDownloadPending) d->flowController->StartBackgroundDownload();
}

void UIController::onEnteredUpdatingRebaseState() {
    // The prompt is not raised above other windows in this case, so the main window has to be
    // visible first.
    onShowUI();
    if (d->askToOptimize(false)) {
        d->flowController->StartUpdate();
        d->setScreenType(9);
    } else {
        d->flowController->RequestExit();
    }
}

void UIController::onEnteredRepairingInitState() {
    d->setScreenType(11);
    if (auto* screen = qobject_cast<ProgressScreen*>(d->currentScreen)) {
        FlowController* flow = d->flowController;
        // With kOnce a connect that already exists gives back an invalid connection. On a screen
        // opened by the Agent check, updateImpeded and updateNotImpeded are wired already, so only
        // repairProgressed and updateFailed come back valid.
        const QMetaObject::Connection made[] = {
            connect(flow, &FlowController::repairProgressed, screen, &ProgressScreen::onRepairProgress,
                    kOnce),
            connect(flow, &FlowController::updateImpeded, screen, &ProgressScreen::onUpdateImpeded, kOnce),
            connect(flow, &FlowController::updateNotImpeded, screen, &ProgressScreen::onUpdateNotImpeded,
                    kOnce),
            connect(flow, &FlowController::updateFailed, screen, &ProgressScreen::onUpdateFailed, kOnce),
        };
        // Keeps just the connections made for the repair, two in the case above. The end of the
        // repair then cuts those and leaves the earlier ones in place; entering this state twice
        // adds nothing.
        for (const QMetaObject::Connection& connection : made)
            if (connection) d->repairConnections << connection;
        // During a repair the play request means skipping it. Without this disconnect one click
        // would start the driver check as well as skip the repair.
        disconnect(screen, &ProgressScreen::userRequestedPlay, this, &UIController::onPlayRequested);
        connect(screen, &ProgressScreen::userRequestedPlay, this, &UIController::onRepairSkipRequested,
                kOnce);
        connect(screen, &ProgressScreen::userRequestedSkipRepair, this, &UIController::onRepairSkipRequested,
                kOnce);
    }
    d->mainWindow->disableMenus();
}

void UIController::onEnteredRepairingState() {
    d->setScreenType(12);
}

void UIController::onEnteredRepairingCompleteState() {
    d->setScreenType(13);
    if (auto* screen = qobject_cast<ProgressScreen*>(d->currentScreen)) {
        // Undoes the swap made when the repair began, so that play leads to the driver check
        // again.
        disconnect(screen, &ProgressScreen::userRequestedPlay, this, &UIController::onRepairSkipRequested);
        connect(screen, &ProgressScreen::userRequestedPlay, this, &UIController::onPlayRequested, kOnce);
    }
    for (const QMetaObject::Connection& connection : d->repairConnections) disconnect(connection);
    // Emptied so that the next repair collects only its own connections.
    d->repairConnections.clear();
}

void UIController::onEnteredLaunchingState() {
    d->setScreenType(15);
}

void UIController::onEnteredBackgroundDLState() {
    d->setScreenType(17);
}

void UIController::onEnteredGameIsReadyState() {
    d->setScreenType(16);
}

void UIController::onEnteredExitState() {
    d->stopInstallMusic();
    // Closing is allowed before the windows are hidden, and the controller's own flag keeps a late
    // splash timer from showing the splash again.
    d->mainWindow->setCloseAllowed(true);
    d->closeAllowed = true;
    d->hideAll();
}

// ---- The user's requests ----------------------------------------------------------------------

void UIController::onPlayRequested() {
    // One check at a time: a second click while the rules download asks nothing more.
    if (d->driverCheck) return;
    // Shared by the worker and the handler of its end, so it lives until both have let go of it,
    // whichever is last.
    auto status = std::make_shared<DriverCheck::SystemStatus>();
    status->game = GetCurrentGame();
    // Set before the check starts: unless it raises a warning, the answer below is to play.
    status->device.warn = false;
    status->device.compatibility = DriverCheck::kGood;
    // The rules come from a server: the window keeps answering while they are fetched, and only
    // the warning, a window, is shown here.
    QThread* worker = QThread::create([status] { DriverCheck::CheckSystemStatus(status.get()); });
    // Stored before the thread starts, because this pointer is what makes further clicks return at
    // the top.
    d->driverCheck = worker;
    // The thread emits finished from itself, and naming the controller as receiver brings the
    // handler to the GUI thread, where a prompt may be shown. It also drops the handler if the
    // controller is gone.
    connect(worker, &QThread::finished, this, [this, worker, status] {
        // Only the worker stored at this moment may decide; the end of any other one is ignored.
        if (d->driverCheck != worker) return;
        d->driverCheck = nullptr;
        worker->deleteLater();
        // PromptUser is called only when there is a warning. No warning, or a warning the player
        // accepts, leads to play; a refused warning leads to the exit.
        if (!status->device.warn || DriverCheck::PromptUser(status->device, status->game))
            d->flowController->RequestPlay();
        else
            d->flowController->RequestExit();
    });
    worker->start();
}

void UIController::onInstallTicketSubmitted(InstallTicket* ticket) {
    // The slot takes the ticket over and deletes it at the end, so the sender must not use it
    // afterwards and no other receiver may free it.
    if (!ticket) return;
    const Game* game = GetCurrentGame();
    // Builds one quoted, comma-separated text: enUS and deDE become "enUS", "deDE". Without
    // languages the value is empty.
    std::string languages;
    for (const std::string& language : game->installLanguages) {
        if (!languages.empty()) languages += ", ";
        languages += '"' + language + '"';
    }
    std::map<std::string, std::string> values;
    values["game"] = ticket->productCode.toLatin1().toStdString();
    // UTF-8 keeps a folder name in any script intact. The product code goes through Latin-1, which
    // has no room for characters beyond its 256.
    values["target_dir"] = ticket->targetFolder.toUtf8().toStdString();
    values["target_language"] = languages;
    values["force_install"] = game->forceInstall ? "true" : "false";
    WriteLauncherLog(
        "[UIController] Submitting Install Ticket with \n\tGame[%s]\n\tTarget Dir[%s]\n\tTarget "
        "Language[%s]\n",
        values["game"].c_str(), values["target_dir"].c_str(), values["target_language"].c_str());
    d->flowController->SubmitInstallTicket(values);
    // Everything needed has been copied into the map by now.
    delete ticket;
}

void UIController::onExitRequested() {
    // An open screen is asked first and may hold the exit back; the flow hears of it only through
    // onExitApproved. Without a screen there is nobody to ask.
    if (d->currentScreen)
        d->currentScreen->requestExit();
    else
        d->flowController->RequestExit();
}

void UIController::onExitApproved() {
    d->flowController->RequestExit();
}

void UIController::onCommitDataRequest(QSessionManager&) {
    // The session is ending: the window must not hold the log-out up.
    d->mainWindow->setCloseAllowed(true);
    // Unlike the exit state this hides nothing and asks the flow for nothing; it only lifts the
    // bar on closing and keeps the splash away.
    d->closeAllowed = true;
}

// ---- Relays and plain requests ----------------------------------------------------------------

void UIController::onGameUpdateProgressed(UpdateProgressData data) {
    // Passing it on as a signal of the controller lets each new screen connect to one lasting
    // object; with no screen connected the data is simply dropped.
    Q_EMIT gameUpdateProgressed(data);
}

void UIController::onGameIsPlayable(bool playable) {
    Q_EMIT gameIsPlayable(playable);
}

void UIController::onInstallSetupError() {
    // Reaches the welcome screen, which connected itself when it was built.
    Q_EMIT installSetupErrorOccurred();
}

void UIController::onGameLaunched() {
    Q_EMIT gameLaunched();
}

void UIController::onInstallRequested() {
    d->flowController->RequestInstall();
}

void UIController::onKestrinIsReady() {
    // Also called directly by onEnteredCheckClientState when another launcher is running.
    d->flowController->RequestClientInfoRefresh();
}

void UIController::onRepairSkipRequested() {
    // Reached from the skip request and, while a repair runs, from the play request too.
    d->flowController->SkipRepair();
}

void UIController::onCancelInstallRequested() {
    d->flowController->CancelInstall();
}

void UIController::onCancelUpdateRequested() {
    d->flowController->CancelUpdate();
}

void UIController::onRequestResolveRepairConflict(QString conflictUri) {
    // Latin-1 is enough for a URI, whose characters are plain ASCII with the rest percent-encoded.
    d->flowController->ResolveRepairConflict(conflictUri.toLatin1().toStdString());
}

void UIController::onCancelResolveRepairConflict() {
    d->flowController->CancelRepair();
}

void UIController::onRepairRequested() {
    d->flowController->RequestRepair();
}

void UIController::onRepairCompleted() {
    d->flowController->RequestRepairExit();
}

void UIController::onInstallLanguagesSelected(std::vector<std::string>& languages) {
    // The list comes by non-const reference, which Qt cannot queue, so sender and controller must
    // live in the same thread.
    d->flowController->SelectInstallLanguages(languages);
}

void UIController::onInstallFolderUpdated(std::string folder) {
    // Used for a folder chosen on the options screen and for the one an unattended install takes
    // from the command line.
    d->flowController->UpdateInstallFolder(folder);
}

void UIController::onConnectionInfoRequested() {
    d->flowController->RequestConnectionInfo();
}

void UIController::onGamePreferencesResetRequested() {
    d->flowController->ResetGamePreferences();
}

void UIController::onSetAlternateRequested(bool alternate) {
    d->flowController->SetAlternate(alternate);
}

void UIController::onEnableMenuBar() {
    d->enableMenuBar();
}

void UIController::onDownloaderPreferencesRequested() {
    d->flowController->RequestDownloaderOptions();
}

void UIController::onDownloaderPreferencesSet(bool p2pEnabled, bool ignoreSpeedTest,
                                              bool backFillWhilePlaying, bool backFillAfterQuitting) {
    // Four values of the same type: their order must agree in the signal, this slot and the flow,
    // as the compiler would not notice two of them swapped.
    d->flowController->SetDownloaderOptions(p2pEnabled, ignoreSpeedTest, backFillWhilePlaying,
                                            backFillAfterQuitting);
}

}  // namespace Kestrin
