/*
 * Builds the launcher's windows and its flow, feeds them the command line and the files found
 * beside the tome path, and carries signals between them. The private record does the building: it
 * first fills in the current game, then creates the window, splash and flow, and connects them
 * last. The controller starts the flow once the record is complete, or leaves that to the test
 * window when there is one. From then on the flow's state changes arrive as slots on the
 * controller or the main window, and the user's requests travel back the same way. Destruction
 * waits for a running driver check before the record and its objects go.
 */
#include "Launcher/UI/UIController.h"

#include <QApplication>
#include <QByteArray>
#include <QFile>
#include <QMetaType>
#include <QResource>
#include <QSessionManager>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <mutex>

#include "Launcher/Core/CommandLine.h"
#include "Launcher/Core/ConnectionInfo.h"
#include "Launcher/Core/Game.h"
#include "Launcher/Core/Locales.h"
#include "Launcher/Core/LogPaths.h"
#include "Launcher/Entry/Entry.h"
#include "Launcher/Flow/FlowController.h"
#include "Launcher/Forms/Forms.h"
#include "Launcher/Forms/Prompt.h"
#include "Launcher/MockBackend/MockEngine.h"
#include "Launcher/ProductSpecific/ProductSpecific.h"
#include "Launcher/Screens/Screen.h"
#include "Launcher/Sound/Sound.h"
#include "Launcher/TestWindow/TestWindow.h"
#include "Launcher/UI/Localization.h"
#include "Launcher/UI/MainWindow.h"
#include "Launcher/UI/StartupFiles.h"
#include "Launcher/UI/UIControllerPrivate.h"
#include "Launcher/Widgets/FramelessDialog.h"
#include "System/File/File.h"

namespace Kestrin {

namespace {

// 0 means the mode has not been worked out yet; GetApplicationMode fills it in on first use.
std::atomic<int> g_applicationMode{0};
constexpr int kFirstWindowDelayMs = 1000;

// The start-up's own remarks, for whoever reads the launcher's log.
void Debug(const QString& text) {
    // The text goes in as an argument and not as the format, so a percent sign in it is printed as
    // it stands.
    WriteLauncherLog("%s\n", text.toUtf8().constData());
}

// The folder part of the tome path (up to and including its last separator of either kind)
// joined with the file name.
std::string BesideTome(const std::string& tomePath, const QString& fileName) {
    // The buffers start zeroed, so each reads as an empty string until something is written. With
    // a tome path of /media/disc/tome and the name setup.db the result is /media/disc/setup.db.
    char folder[1024] = {};
    char name[1024] = {};
    Vexmoor::File::SplitPath(tomePath.c_str(), folder, sizeof folder, name, sizeof name);
    char path[1024] = {};
    Vexmoor::File::MakePath(path, sizeof path, folder, fileName.toUtf8().constData());
    return path;
}

// Registered resource data must stay where it is for as long as Qt may map it: the process's life.
void KeepForever(std::string* data) {
    static std::mutex lock;
    // The list is allocated and never deleted, so no destructor runs on it at exit and the strings
    // stay reachable to the end.
    static auto* kept = new std::vector<std::string*>;
    std::lock_guard<std::mutex> hold(lock);
    kept->push_back(data);
}

}  // namespace

ApplicationMode GetApplicationMode() {
    int mode = g_applicationMode.load();
    if (mode == 0) {
        const int found =
            HasCommandLineOption("install") ? ApplicationModeInstaller : ApplicationModeLauncher;
        // Two threads may both find 0 here. The exchange lets the first one store its answer, and
        // the reload makes the other return that same value.
        g_applicationMode.compare_exchange_strong(mode, found);
        mode = g_applicationMode.load();
    }
    return ApplicationMode(mode);
}

void ResetApplicationModeForTesting() {
    // Back at 0, the next GetApplicationMode looks at the command line again.
    g_applicationMode = 0;
}

bool LoadProductFonts() {
    BaseProductSpecific* product = GetCurrentProductSpecific();
    // Without a product there is nothing to load, which counts as success, so the caller logs a
    // failure only when a product's own fonts did not load.
    return !product || product->LoadFonts();
}

bool IsOtherLauncherRunning() {
    return !RunningLauncherProduct().isEmpty();
}

void ClearDockBadges() {}

// ---- The private record -------------------------------------------------------

UIControllerPrivate::UIControllerPrivate(UIController* controller, BackendInterface* backend)
    : owner(controller) {
    // The process's file-creation mask stays as it is: everything the launcher creates asks for
    // its own mode (0644 files, 0755 folders), so nothing becomes writable by others.
    applyCommandLine();

    // The main window does not exist yet, so its slot for skin changes is not called for this
    // choice.
    if (GetCommandLineOption("ui", "") == "kyvl") SetDynamicSkinIndex(1);

    // A failure is logged and the start goes on. The product code has been set by applyCommandLine
    // above.
    if (!LoadProductFonts()) Debug(QStringLiteral("Failed to load fonts"));

    // Qt's plug-ins load from Qt's own folders only: the working folder is never a library path,
    // or a plug-in dropped there would run inside the launcher.

    mainWindow = new MainWindow();
    QObject::connect(mainWindow, &MainWindow::dynamicSkinIndexChanged, mainWindow,
                     &MainWindow::onDynamicSkinIndexChanged);
    splash = new Splash();
    const bool developer = HasCommandLineOption("developerwindow");
    // A backend handed in wins over the developer option, though the test window is still created
    // further down when that option is present.
    if (backend) {
        flowController = new FlowController(backend);
    } else if (developer) {
        // No Agent is found, started or asked: every answer comes from the test window.
        flowController = new FlowController(MockEngine::Instance());
    } else {
        flowController = new FlowController();
    }
    Sound::Initialize();
    // The destructor clears this pointer again, provided it still names this window.
    MainWindowInstance = mainWindow;

    const ApplicationMode mode = GetApplicationMode();
    Debug(mode == ApplicationModeLauncher ? QStringLiteral("Running as Launcher")
                                          : QStringLiteral("Running as Installer"));
    // The mode has to be in place before the flow starts, which happens in Construct or in
    // onStartTestExecution, never here.
    flowController->SetApplicationMode(mode);
    mainWindow->setProgressLogo(mode == ApplicationModeLauncher);

    // The slots belong to the owner, whose pointer to this record is stored only after this
    // constructor returns. Connecting here is fine as long as the flow has not been started, since
    // a slot that ran now would find no record to work on.
    connectAll();

    // A test window that exists is also the sign by which Construct leaves the flow unstarted. It
    // has no parent, so the destructor deletes it.
    if (developer) {
        testWindow = new TestWindow(nullptr);
        QObject::connect(testWindow, &TestWindow::startTestExecution, owner,
                         &UIController::onStartTestExecution);
        QObject::connect(testWindow, &TestWindow::requestLoadLocalization, owner,
                         &UIController::onLoadLocalizationRequested);
    }
}

void UIControllerPrivate::connectAll() {
    // Qt needs these types registered before it can copy them into a queued signal. It looks them
    // up by the name as spelled in a signature, which is why UpdateProgressData is registered both
    // with and without its namespace.
    qRegisterMetaType<ConnectionInfo>("ConnectionInfo");
    qRegisterMetaType<UpdateProgressData>("UpdateProgressData");
    qRegisterMetaType<UpdateProgressData>("Kestrin::UpdateProgressData");
    qRegisterMetaType<std::string>("std::string");
    qRegisterMetaType<std::vector<std::string>>("std::vector<std::string>");
    qRegisterMetaType<std::map<std::string, std::string>>("std::map<std::string, std::string>");

    FlowController* flow = flowController;
    MainWindow* window = mainWindow;
    UIController* self = owner;
    using C = UIController;
    using F = FlowController;
    using W = MainWindow;
    // Signals that merely show something go from the flow straight to the window; those that need
    // a decision or touch other objects pass through the controller.
    QObject::connect(flow, &F::gotKestrinProductSpecificBlob, window, &W::onGotKestrinProductSpecificBlob);
    QObject::connect(flow, &F::kestrinIsReady, self, &C::onKestrinIsReady);
    QObject::connect(flow, &F::installSetupErrorOccurred, self, &C::onInstallSetupError);
    QObject::connect(window, &W::userRequestedExit, self, &C::onExitRequested);
    QObject::connect(flow, &F::showConnectionInfo, window, &W::onConnectionInfo);
    QObject::connect(window, &W::requestConnectionInfo, self, &C::onConnectionInfoRequested);
    QObject::connect(window, &W::requestDownloaderPreferences, self, &C::onDownloaderPreferencesRequested);
    QObject::connect(flow, &F::downloaderPreferencesAcquired, window, &W::onDownloaderPreferencesAcquired);
    QObject::connect(window, &W::setDownloaderPreferences, self, &C::onDownloaderPreferencesSet);
    QObject::connect(window, &W::requestRepairTool, self, &C::onRepairRequested);
    QObject::connect(flow, &F::repairCompleted, self, &C::onRepairCompleted);
    QObject::connect(flow, &F::repairConfirmRequested, window, &W::onRepairConfirmRequested);
    QObject::connect(window, &W::requestResolveRepairConflict, self, &C::onRequestResolveRepairConflict);
    QObject::connect(window, &W::requestRepairToolCancel, self, &C::onCancelResolveRepairConflict);
    QObject::connect(window, &W::requestResetGamePreferences, self, &C::onGamePreferencesResetRequested);
    // The flow's request just loads the texts, since the flow already knows the locale. The
    // window's request on the next line goes to another slot, which tells the flow first.
    QObject::connect(flow, &F::requestLoadLocalization, self, &C::onLoadLocalizationRequested);
    QObject::connect(window, &W::requestLoadLocalization, self, &C::onSwitchLocalizationRequested);
    QObject::connect(flow, &F::showUI, self, &C::onShowUI);
    QObject::connect(flow, &F::gameUpdateProgressed, self, &C::onGameUpdateProgressed);
    QObject::connect(flow, &F::gameIsPlayable, self, &C::onGameIsPlayable);

    // From here on the flow reports the state it has entered, one signal per state, and the
    // controller reacts to each with a slot of its own.
    QObject::connect(flow, &F::enteredConfigAgentState, self, &C::onEnteredConfigAgentState);
    QObject::connect(flow, &F::enteredCheckInstalledState, self, &C::onEnteredCheckInstalledState);
    QObject::connect(flow, &F::enteredCheckAgentState, self, &C::onEnteredCheckAgentState);
    QObject::connect(flow, &F::enteredCheckClientState, self, &C::onEnteredCheckClientState);
    QObject::connect(flow, &F::enteredRefreshClientInfoState, self, &C::onEnteredRefreshClientInfoState);
    QObject::connect(flow, &F::enteredCheckVersionState, self, &C::onEnteredCheckVersionState);
    QObject::connect(flow, &F::enteredInstallWelcomeState, self, &C::onEnteredInstallWelcomeState);
    QObject::connect(flow, &F::enteredInstallOptionsState, self, &C::onEnteredInstallOptionsState);
    // The slot has overloads, so its bare address would be ambiguous; qOverload<> picks the one
    // without arguments.
    QObject::connect(flow, &F::enteredInstallingState, self, qOverload<>(&C::onEnteredInstallingState));
    QObject::connect(flow, &F::enteredInstallingRebaseState, self, &C::onEnteredInstallingRebaseState);
    QObject::connect(flow, &F::enteredInstallCompleteState, self, &C::onEnteredInstallCompleteState);
    QObject::connect(flow, &F::enteredCancelingState, self, &C::onEnteredCancelingState);
    QObject::connect(flow, &F::enteredUpdatingInitState, self, &C::onEnteredUpdatingInitState);
    QObject::connect(flow, &F::enteredUpdatingState, self, &C::onEnteredUpdatingState);
    QObject::connect(flow, &F::enteredUpdateCompleteState, self, &C::onEnteredUpdateCompleteState);
    QObject::connect(flow, &F::enteredUpdateSkippedState, self, &C::onEnteredUpdateSkippedState);
    QObject::connect(flow, &F::enteredUpdatingRebaseState, self, &C::onEnteredUpdatingRebaseState);
    QObject::connect(flow, &F::enteredRepairingInitState, self, &C::onEnteredRepairingInitState);
    QObject::connect(flow, &F::enteredRepairingState, self, &C::onEnteredRepairingState);
    QObject::connect(flow, &F::enteredRepairingCompleteState, self, &C::onEnteredRepairingCompleteState);
    QObject::connect(flow, &F::enteredLaunchingState, self, &C::onEnteredLaunchingState);
    QObject::connect(flow, &F::enteredBackgroundDLState, self, &C::onEnteredBackgroundDLState);
    QObject::connect(flow, &F::enteredGameIsReadyState, self, &C::onEnteredGameIsReadyState);
    QObject::connect(flow, &F::enteredExitState, self, &C::onEnteredExitState);

    QObject::connect(flow, &F::installSetupAcquired, self, &C::onInstallSetupAcquiredState);
    // A failed minimum specification goes directly to the window, while the two general error
    // signals below go to the controller.
    QObject::connect(flow, &F::minSpecError, window, &W::onMinSpecError);
    QObject::connect(flow, &F::errorOccurred, self, &C::onErrorOccurred);
    QObject::connect(flow, &F::fatalErrorOccurred, self, &C::onFatalErrorOccurred);
}

// The order matters: the product code comes first because the two files take their names from the
// current product and the settings are written to the current game. The files are read next, then
// the texts are loaded, and the remaining options are stored in the game last.
void UIControllerPrivate::applyCommandLine() {
    const std::string code = GetCommandLineOption("game", "");
    GameRegistry::Instance().SetCurrentProductCode(code);

    // The system's locale without its underscore ("en_US" gives "enUS"), unless the product code
    // ends in a locale of its own ("...enus" gives "enUS").
    std::string startLocale = GetSystemLocaleName().toStdString();
    // The POSIX "C" locale (no language set) names no language of ours: English, as the
    // launcher's own fallback.
    if (startLocale.size() != 5 || startLocale[2] != '_') startLocale = "en_US";
    // The check above guarantees five characters with the underscore at index 2, so four are left.
    startLocale.erase(2, 1);
    // A code of four characters or fewer is all product and has no locale part. For a longer one
    // the last four are split in two and the second half is raised: a code ending in "dede" gives
    // "deDE".
    if (code.size() > 4) {
        const std::string tail = code.substr(code.size() - 4);
        startLocale = tail.substr(0, 2) + QString::fromStdString(tail.substr(2)).toUpper().toStdString();
    }

    const std::string tomePath = GetCommandLineOption("tomePath", "");
    readSettingsFile(tomePath);
    loadExternalResources(tomePath);

    // The start locale also stands for the asset locale and the region until the flow loads the
    // values the Agent reports.
    loadLocalization(startLocale, startLocale, startLocale);

    Game* game = GameRegistry::Instance().GetGame(code);
    game->tomePath = tomePath;
    std::string gamePath = GetCommandLineOption("gamePath", "");
    // Backslashes become slashes, so C:\Games\Demo is stored as C:/Games/Demo. The tome path is
    // kept as given, since splitting it accepts either separator.
    for (char& c : gamePath)
        if (c == '\\') c = '/';
    game->gamePath = gamePath;
    game->diskInstall = HasCommandLineOption("diskinstall");
    game->encrypted = HasCommandLineOption("encrypted");
    game->migrate = HasCommandLineOption("migrate");
    // Both options mean that nobody is watching, which also keeps the delayed first window in
    // Construct from appearing. Of the two, only igr makes the launcher leave after the install.
    game->unattended = HasCommandLineOption("igr") || HasCommandLineOption("migrate");
    game->exitAfterInstall = HasCommandLineOption("igr");
}

// Without a tome path there is no folder to look in. Failing to read the file is not an error for
// the start: the game simply keeps the expansion it had.
void UIControllerPrivate::readSettingsFile(const std::string& tomePath) {
    if (tomePath.empty()) return;
    BaseProductSpecific* product = GetCurrentProductSpecific();
    const QString name = product ? product->GetSettingsFileName() : QStringLiteral("setup.db");
    const std::string path = BesideTome(tomePath, name);
    std::string text, error;
    if (!ReadRegularFile(path, kMaxSettingsFileBytes, &text, &error)) {
        // A missing file is the ordinary case and stays out of the log; any other reason is
        // written there.
        if (error != kMissingFile)
            WriteLauncherLog("[UIController] The settings file %s is not used: %s.\n", path.c_str(),
                             error.c_str());
        return;
    }
    // The last line needs no newline, because a failed find gives npos and min turns that into the
    // size. For "a=1\nexpansion=2" the ends are 3 and 15, and the next start of 16 ends the loop.
    // When the key appears twice, the later line wins.
    for (size_t at = 0; at < text.size();) {
        const size_t end = std::min(text.find('\n', at), text.size());
        parseSettingsLine(text.substr(at, end - at));
        at = end + 1;
    }
}

void UIControllerPrivate::parseSettingsLine(const std::string& line) {
    int32_t expansion = 0;
    // The game is touched only for an accepted line, so the 0 above never reaches it from a line
    // of another kind.
    if (ParseSettingsLine(line, &expansion)) GetCurrentGame()->expansion = expansion;
}

// The file is read whole, moved to the heap, checked, registered and then kept, in that order.
// Until registration succeeds this method owns the bytes and has to delete them on each way out.
void UIControllerPrivate::loadExternalResources(const std::string& tomePath) {
    if (tomePath.empty()) return;
    BaseProductSpecific* product = GetCurrentProductSpecific();
    const QString name = product ? product->GetResourceFileName() : QStringLiteral("external_resources.rcc");
    const QString path = QString::fromStdString(BesideTome(tomePath, name));
    std::string bytes, why;
    if (!ReadRegularFile(path.toStdString(), kMaxResourceFileBytes, &bytes, &why) || bytes.empty()) {
        // An empty file is read without an error, so the reason is still empty here and the log
        // says "empty" in its place. As above, a missing file is not logged.
        if (why != kMissingFile)
            WriteLauncherLog("[UIController] The resource file %s is not used: %s.\n",
                             path.toUtf8().constData(), bytes.empty() && why.empty() ? "empty" : why.c_str());
        return;
    }
    // Qt reads the registered data in place for as long as the process runs.
    auto* data = new std::string(std::move(bytes));
    // From here on the string must not be changed or moved, since Qt is given its address and not
    // a copy.
    const size_t size = data->size();
    // Qt trusts every offset inside a resource file, and this one comes from the install media.
    std::string error;
    // registerResource below takes a bare pointer without a length, so this is the one place where
    // the offsets are compared with the real size.
    if (!CheckResourceData(reinterpret_cast<const uint8_t*>(data->data()), size, &error)) {
        WriteLauncherLog("[UIController] The resource file %s is damaged (%s); not using it.\n",
                         path.toUtf8().constData(), error.c_str());
        delete data;
        return;
    }
    if (!QResource::registerResource(reinterpret_cast<const uchar*>(data->data()), QString())) {
        WriteLauncherLog("[UIController] The resource file %s was refused.\n", path.toUtf8().constData());
        // A refused registration leaves Qt without the pointer, so the bytes can go.
        delete data;
        return;
    }
    // Ownership passes to the list; deleting the data after this would leave Qt reading freed
    // memory.
    KeepForever(data);
}

// Any of these may be null, for instance before a first screen or an error has been shown. The
// test window is left visible.
void UIControllerPrivate::hideAll() {
    if (currentScreen) currentScreen->hide();
    if (errorPrompt) errorPrompt->hide();
    if (splash) splash->hide();
    if (mainWindow) mainWindow->hide();
}

UIControllerPrivate::~UIControllerPrivate() {
    Sound::Shutdown();
    delete testWindow;
    testWindow = nullptr;
    // The flow is deleted at once, so it can send no more signals while the widgets go. Those use
    // deleteLater, which lets a widget whose own event is still being handled finish before it is
    // destroyed.
    delete flowController;
    flowController = nullptr;
    if (errorPrompt) errorPrompt->deleteLater();
    if (splash) splash->deleteLater();
    if (mainWindow) mainWindow->deleteLater();
    // Comparing first means that a window belonging to another controller is not forgotten by
    // mistake. The window is still alive here, as deleteLater has only scheduled its end.
    if (MainWindowInstance == mainWindow) MainWindowInstance = nullptr;
    removeTranslators();
}

// ---- The controller -------------------------------------------------------------

UIController::UIController() : QObject(nullptr) {
    Construct(nullptr);
}

UIController::UIController(BackendInterface* backend) : QObject(nullptr) {
    Construct(backend);
}

void UIController::Construct(BackendInterface* backend) {
    // The record is stored before anything is started, because the slots that the flow triggers
    // reach everything through it.
    d = new UIControllerPrivate(this, backend);
    if (d->testWindow) {
        // The developer first says what the launcher will find; Start Test starts the flow.
        d->testWindow->show();
        return;
    }
    // The flow takes its first action at once; every connection is in place by then.
    d->flowController->Start();
    // Until the Agent has answered no state shows a window: the main window tells the player the
    // launcher has started, however long the Agent keeps it waiting (every state after these shows
    // it anyway). A launcher started to stay hidden shows nothing.
    QTimer::singleShot(kFirstWindowDelayMs, this, [this] {
        // The state is read when the timer fires, so a flow that has moved on within the second is
        // left alone. The timer is tied to this controller and does not fire once the controller
        // is gone.
        const std::string state = d->flowController->GetCurrentStateName();
        if ((state == "Init" || state == "CheckInstalled") && !GetCurrentGame()->unattended) onShowUI();
    });
}

UIController::~UIController() {
    // The check's answer would come to a controller that is gone; its download has a deadline.
    if (d->driverCheck) {
        // Disconnecting comes before waiting, so that an answer finishing in the meantime is not
        // delivered here. The wait then blocks until the check has ended, because it must not be
        // deleted while it runs.
        d->driverCheck->disconnect(this);
        d->driverCheck->wait();
        delete d->driverCheck;
        d->driverCheck = nullptr;
    }
    delete d;
}

FlowController* UIController::GetFlowControllerForTesting() const {
    return d->flowController;
}

TestWindow* UIController::GetTestWindowForTesting() const {
    // Null unless the developerwindow option was given.
    return d->testWindow;
}

QWidget* UIController::GetMainWindow() {
    return d->mainWindow;
}

void UIController::onLoadLocalizationRequested(std::string gameLocale, std::string assetLocale,
                                               std::string region) {
    d->loadLocalization(gameLocale, assetLocale, region);
}

void UIController::onSwitchLocalizationRequested(std::string locale, std::string assetLocale,
                                                 std::string region) {
    // The flow learns of the new locale before the texts change, so both hold the same choice once
    // this slot returns.
    d->flowController->SwitchLocalization(locale, assetLocale, region);
    onLoadLocalizationRequested(locale, assetLocale, region);
}

// The mode chosen in the test window replaces the one taken from the command line, so the logo and
// the flow are both set again before the start. With a test window this is where the flow begins,
// as Construct returned without starting it.
void UIController::onStartTestExecution(Kestrin::ApplicationMode mode) {
    d->mainWindow->setProgressLogo(mode == ApplicationModeLauncher);
    d->flowController->SetApplicationMode(mode);
    d->flowController->Start();
}

}  // namespace Kestrin
