/*
 * Runs the launcher's frameless main window: its form, logos, menus, preference dialogs and
 * dragging. Work that belongs elsewhere leaves as signals (exit, repair, locale loading,
 * downloader settings), and the answers come back through the on... slots. A language or skin
 * change goes through refreshSkin, which rebuilds the menus in a disabled state, so menusWanted
 * keeps the state to restore after a language change. A property on each dialog tells whether it
 * is open from the user's view, so that dialogs hide and return together with the window.
 */
#include "Launcher/UI/MainWindow.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScreen>
#include <QSettings>

#include "Launcher/Core/CommandLine.h"
#include "Launcher/Core/Game.h"
#include "Launcher/Dialogs/ConnectionInfoDialog.h"
#include "Launcher/Dialogs/DownloaderPreferenceDialog.h"
#include "Launcher/Dialogs/GamePreferenceDialog.h"
#include "Launcher/Dialogs/LanguagePreferencesDialog.h"
#include "Launcher/Dialogs/MinimumSpecificationsDialog.h"
#include "Launcher/Forms/Forms.h"
#include "Launcher/Forms/Prompt.h"
#include "Launcher/ProductSpecific/ProductSpecific.h"
#include "Launcher/Sound/Sound.h"
#include "Launcher/Widgets/FramelessDialog.h"
#include "Launcher/Widgets/PushButton.h"
#include "Launcher/Widgets/WindowStyle.h"

namespace Kestrin {

namespace {

// Set when a dialog is opened and cleared when the user closes it, but not when the window hides
// it; showEvent relies on that difference.
const char kShowWithMainWindow[] = "showWithMainWindow";
// Marks the menu entries that setMenusEnabled leaves alone.
const char kAlwaysEnabled[] = "alwaysEnabled";

void SetShownWithWindow(QWidget* dialog, bool shown) {
    if (dialog) dialog->setProperty(kShowWithMainWindow, shown);
}

// A dialog that was never marked has no such property, which reads as false.
bool ShownWithWindow(const QWidget* dialog) {
    return dialog && dialog->property(kShowWithMainWindow).toBool();
}

}  // namespace

MainWindow::MainWindow() : QMainWindow(nullptr, Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint) {
    // These two dialogs live as long as the window and are used without a null check; the other
    // dialogs are made when they are needed.
    connectionDialog = new ConnectionInfoDialog(this);
    downloaderDialog = new DownloaderPreferenceDialog(this);

    // Set before the form loads, so that they are in place while it is built; refreshSkin renews
    // them later.
    setProperty("cssLocale", QLocale().name());
    setProperty("logo", LogoProperty());
    LoadForm(this, QStringLiteral("MainWindow"), false);

    // Forms differ between products: findChild gives null for a widget the form lacks, hence the
    // null checks on these fields throughout.
    centralWidget = findChild<QWidget*>(QStringLiteral("centralWidget"));
    frameLogoImage = findChild<QWidget*>(QStringLiteral("frameLogoImage"));
    frameLogoImageProgress = findChild<QWidget*>(QStringLiteral("frameLogoImageProgress"));
    mainWindowContentWidget = findChild<QWidget*>(QStringLiteral("mainWindowContentWidget"));
    screenHolderWidget = findChild<QWidget*>(QStringLiteral("screenHolderWidget"));
    menuWidget = findChild<QWidget*>(QStringLiteral("menuWidget"));
    leftButtonTray = findChild<QWidget*>(QStringLiteral("leftButtonTray"));
    rightButtonTray = findChild<QWidget*>(QStringLiteral("rightButtonTray"));
    muteButton = findChild<QVPushButton*>(QStringLiteral("osxMuteButton"));
    // A form may offer a check box instead of a push button; the code below uses what both have in
    // common as QAbstractButton.
    if (!muteButton) muteButton = findChild<QCheckBox*>(QStringLiteral("osxMuteCheckBox"));

    setAttribute(Qt::WA_TranslucentBackground);
    // QSettings finds its storage by the organization and application names, so both must be set
    // before the first QSettings below.
    QCoreApplication::setOrganizationName(QStringLiteral("Vexmoor Entertainment"));
    if (BaseProductSpecific* specific = GetCurrentProductSpecific())
        QCoreApplication::setApplicationName(specific->GetLauncherAppName());

    if (QSettings().value(QStringLiteral("muted"), false).toBool()) {
        Sound::Mute();
        // Checked stands for sound on. setChecked doesn't emit clicked, so restoring the saved
        // state doesn't toggle the sound again.
        if (muteButton) muteButton->setChecked(false);
    }

    // Clicks on these widgets fall through to what lies under them, so the window can be dragged
    // by its logo and content.
    for (QWidget* widget : {frameLogoImage, frameLogoImageProgress, mainWindowContentWidget})
        if (widget) widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (frameLogoImageProgress) frameLogoImageProgress->hide();

    // The beta picture replaces the normal logo only if the form names one in "beta-image".
    const BaseProductSpecific* specific = GetCurrentProductSpecific();
    if (frameLogoImage && specific && specific->IsBeta() && frameLogoImage->property("beta-image").isValid())
        frameLogoImage->setStyleSheet("image: url(" + frameLogoImage->property("beta-image").toString() +
                                      ");");

    Q_EMIT requestConnectionInfo();
    // Keeps an open connection dialog up to date, twice a second; while it is closed the tick does
    // nothing.
    connect(&connectionInfoTimer, &QTimer::timeout, this, &MainWindow::needRequestConnectionInfo);
    connectionInfoTimer.start(500);

    if (rightButtonTray) rightButtonTray->hide();
    refreshSkin();
    hideLogos();

    setFocusPolicy(Qt::StrongFocus);
    SetShownWithWindow(connectionDialog, false);
    SetShownWithWindow(downloaderDialog, false);
    // Accepting sends the changed settings, rejecting just marks the dialog as closed.
    connect(downloaderDialog, &QDialog::accepted, this, &MainWindow::onDownloaderPreferenceChanged);
    connect(downloaderDialog, &QDialog::rejected, this, &MainWindow::onDownloaderPreferenceClosed);
    connect(connectionDialog, &QDialog::accepted, this, &MainWindow::onConnectionInfoClosed);
    connect(connectionDialog, &QDialog::rejected, this, &MainWindow::onConnectionInfoClosed);

    const Game* game = GetCurrentGame();
    if (muteButton) {
        connect(muteButton, &QAbstractButton::clicked, this, &MainWindow::muteCheckBox_clicked);
        // The form can ask for the button to be hidden when the game doesn't come from a disk.
        if (!game->diskInstall && muteButton->property("hideOnWeb").toBool()) muteButton->hide();
    }
    if (centralWidget) centralWidget->setProperty("isDiskInstall", game->diskInstall);

    // The dialogs are children of the window, so this loop reaches them as well; the two lines
    // after it give them their focus back.
    for (QWidget* widget : findChildren<QWidget*>()) widget->setFocusPolicy(Qt::NoFocus);
    connectionDialog->setFocusPolicy(Qt::StrongFocus);
    downloaderDialog->setFocusPolicy(Qt::StrongFocus);

    // Centers the window in the part of the primary screen that panels leave free.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

MainWindow::~MainWindow() {
    // The minimum specifications dialog is made without this window as parent, so it has to be
    // deleted here. An object that goes earlier as a child of the window takes its pending
    // deletion with it.
    for (QObject* owned :
         std::initializer_list<QObject*>{minSpecDialog, connectionDialog, downloaderDialog,
                                         gamePreferenceDialog, languagePreferencesDialog, menuBar})
        if (owned) owned->deleteLater();
}

// Joins the locale, for the two Chinese ones alone, with the skin index: zh_TW with index 2 gives
// "zh_TW2", de_DE with index 0 gives "0".
QString MainWindow::LogoProperty() {
    const QString name = QLocale().name();
    const bool chinese = name.compare(QLatin1String("zh_CN"), Qt::CaseInsensitive) == 0 ||
                         name.compare(QLatin1String("zh_TW"), Qt::CaseInsensitive) == 0;
    return (chinese ? name : QString()) + QString::number(GetDynamicSkinIndex());
}

void MainWindow::setScreen(QWidget* screen) {
    if (!screen) return;
    // From now on, focus given to the window goes to the screen.
    setFocusProxy(screen);
    screen->setFocus(Qt::OtherFocusReason);
    if (screenHolderWidget) screen->setParent(screenHolderWidget);
    screen->move(0, 0);
    // Needed even for a screen that was visible before: Qt hides a widget when its parent changes.
    screen->show();
}

// Shows one of the two logos; which one was settled earlier by setProgressLogo.
void MainWindow::showLogo() {
    if (progressLogoInUse && frameLogoImageProgress)
        frameLogoImageProgress->show();
    else if (frameLogoImage)
        frameLogoImage->show();
}

void MainWindow::hideLogos() {
    // The property on the normal logo keeps both logos as they are.
    if (frameLogoImage && frameLogoImage->property("skipHidingLogo").toBool()) return;
    if (frameLogoImageProgress) frameLogoImageProgress->hide();
    if (frameLogoImage) frameLogoImage->hide();
}

// Chooses which logo showLogo uses and swaps them if one is on screen. It has no effect without a
// progress logo in the form or with a skin index other than 0.
void MainWindow::setProgressLogo(bool on) {
    if (!frameLogoImageProgress || GetDynamicSkinIndex() != 0) return;
    // Simplified Chinese keeps the normal logo, even when the progress logo is asked for.
    progressLogoInUse = on && QLocale().name() != QLatin1String("zh_CN");
    if (progressLogoInUse) {
        // isHidden tells whether the logo itself was hidden, even while the whole window is
        // invisible. If it was hidden, just the choice is stored and no logo appears.
        if (frameLogoImage && !frameLogoImage->isHidden()) {
            frameLogoImageProgress->show();
            frameLogoImage->hide();
        }
    } else if (!frameLogoImageProgress->isHidden()) {
        if (frameLogoImage) frameLogoImage->show();
        frameLogoImageProgress->hide();
    }
}

// Applies a state without storing it in menusWanted, so buildMenus can disable new entries without
// losing the wanted state. Of the Help menu it changes the Repair Tool entry alone; Technical
// Support stays usable.
void MainWindow::setMenusEnabled(bool enabled) {
    for (QMenu* menu : {optionsMenu, infoMenu}) {
        if (!menu) continue;
        for (QAction* action : menu->actions())
            if (!action->property(kAlwaysEnabled).toBool()) action->setEnabled(enabled);
    }
    if (repairToolAction) repairToolAction->setEnabled(enabled);
    // Comes after the loop, which has just enabled this entry along with the others: without an
    // installed public test there is nothing to play.
    if (enabled && playPublicTestAction && GetCurrentGame()->publicTestInstallDir.empty())
        playPublicTestAction->setEnabled(false);
}

void MainWindow::enableMenus() {
    // Remembered for changeEvent, which rebuilds the menus and then has to bring this state back.
    menusWanted = true;
    setMenusEnabled(true);
}

void MainWindow::disableMenus() {
    menusWanted = false;
    setMenusEnabled(false);
}

void MainWindow::toggleMute() {
    Sound::ToggleMute();
    // Saved from the sound's state after the toggle, so the setting can't drift from what is
    // heard; the constructor reads it at the next start.
    QSettings().setValue(QStringLiteral("muted"), Sound::IsMuted());
}

// The window is the action's parent, so deleting the menu doesn't delete the action. It is listed
// in menuActions for buildMenus to delete.
QAction* MainWindow::addAction(QMenu* menu, const QString& text, void (MainWindow::*slot)(),
                               bool alwaysEnabled) {
    auto* action = new QAction(text, this);
    if (alwaysEnabled) action->setProperty(kAlwaysEnabled, true);
    connect(action, &QAction::triggered, this, slot);
    menu->addAction(action);
    menuActions.append(action);
    return action;
}

void MainWindow::buildMenus() {
    // The menus and actions of the last rebuild go: they would pile up with every language change.
    if (menuBar) menuBar->clear();
    // Deleting an action also takes it out of its menu, so this may run before the menus are
    // deleted.
    qDeleteAll(menuActions);
    menuActions.clear();
    for (QMenu* menu : {optionsMenu, infoMenu, helpMenu}) delete menu;
    // Some of these entries are not made again below, for instance those of the public test.
    // Without the reset, setMenusEnabled would use pointers to deleted actions.
    gamePreferencesAction = languagePreferencesAction = downloaderPreferencesAction = connectionInfoAction =
        downloadPublicTestAction = playPublicTestAction = repairToolAction = nullptr;

    if (!menuBar) {
        // The menus sit in the form's menu area: this desktop has no global menu bar.
        menuBar = new QMenuBar(menuWidget ? menuWidget : this);
        menuBar->setNativeMenuBar(false);
        // A layout that the form already gave to the menu area is kept.
        if (menuWidget && !menuWidget->layout()) {
            auto* layout = new QHBoxLayout(menuWidget);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(menuBar);
        }
    }
    // The entry went with the old actions, so it may be added again.
    languageActionAdded = false;

    optionsMenu = menuBar->addMenu(tr("Options"));
    // The same check decides in gamePreferences_triggered whether a dialog or the reset question
    // opens, so the entry's text and its effect must change together.
    const bool gamePreferencesForm =
        QFile::exists(ResolveResource(QStringLiteral(":GamePreferenceDialog.ui")));
    // Built without addAction because the form can leave the entry out of the menu; it is listed
    // in menuActions all the same, so that the next rebuild deletes it.
    gamePreferencesAction =
        new QAction(gamePreferencesForm ? tr("Game Preferences") : tr("Reset Game Preferences"), this);
    connect(gamePreferencesAction, &QAction::triggered, this, &MainWindow::gamePreferences_triggered);
    menuActions.append(gamePreferencesAction);
    if (!(menuWidget && menuWidget->property("noGamePrefs").toBool()))
        optionsMenu->addAction(gamePreferencesAction);
    downloaderPreferencesAction =
        addAction(optionsMenu, tr("Downloader Preferences"), &MainWindow::downloaderPreferences_triggered);
    addAction(optionsMenu, tr("Parental Controls"), &MainWindow::parentalControls_triggered, true);
    const BaseProductSpecific* specific = GetCurrentProductSpecific();
    // Without the public test both pointers stay null, which setMenusEnabled checks before it uses
    // the play entry.
    if (specific && specific->IsRetail() && specific->OffersPublicTest()) {
        optionsMenu->addSeparator();
        downloadPublicTestAction =
            addAction(optionsMenu, tr("Download Public Test"), &MainWindow::downloadPublicTest_triggered);
        playPublicTestAction =
            addAction(optionsMenu, tr("Play Public Test"), &MainWindow::playPublicTest_triggered);
    }
    addLanguagePreferencesAction();

    infoMenu = menuBar->addMenu(tr("Info"));
    connectionInfoAction =
        addAction(infoMenu, tr("Connection Information"), &MainWindow::downloaderConnectionInfo_triggered);
    addAction(infoMenu, tr("Community Website"), &MainWindow::communityWebsite_triggered, true);
    addAction(infoMenu, tr("Forums"), &MainWindow::forums_triggered, true);

    helpMenu = menuBar->addMenu(tr("Help"));
    addAction(helpMenu, tr("Technical Support"), &MainWindow::technicalSupport_triggered);
    repairToolAction = addAction(helpMenu, tr("Repair Tool"), &MainWindow::repairTool_triggered);
    repairToolAction->setEnabled(false);

    // New actions start enabled. They stay disabled from here until enableMenus is called or
    // changeEvent restores the wanted state.
    setMenusEnabled(false);
}

// Called on each rebuild and again when the product data arrives, since the permission can change
// with it; languageActionAdded keeps a second call from adding the entry twice.
void MainWindow::addLanguagePreferencesAction() {
    if (languageActionAdded || !optionsMenu) return;
    const BaseProductSpecific* specific = GetCurrentProductSpecific();
    // The command line option shows the entry even without the dialog's form or the product's
    // consent.
    const bool offered = HasCommandLineOption("showLanguageSwitcher") ||
                         (QFile::exists(ResolveResource(QStringLiteral(":LanguagePreferencesDialog.ui"))) &&
                          specific && specific->AllowsLanguageSwitch());
    if (!offered) return;
    languagePreferencesAction =
        addAction(optionsMenu, tr("Language Preferences"), &MainWindow::languagePreferences_triggered);
    // Waits, like the rest of the menu, for the next setMenusEnabled(true).
    languagePreferencesAction->setEnabled(false);
    languageActionAdded = true;
}

// Brings style, menus, title and logo in line with the current locale and skin. It leaves the
// menus disabled, so callers have to settle their state afterwards.
void MainWindow::refreshSkin() {
    // Goes before the style sheets, so that they are applied with the new locale in place.
    setProperty("cssLocale", QLocale().name());
    ApplyProductStyleSheets(this);
    buildMenus();
    setWindowTitle(GetProductName());
    if (menuWidget) menuWidget->show();
    menuBar->show();
    if (frameLogoImage) {
        setProperty("cssLocale", QLocale().name());
        setProperty("logo", LogoProperty());
        // Qt doesn't evaluate a style sheet again when a property changes, so the logo gets its
        // own sheet once more and is then polished anew.
        frameLogoImage->setStyleSheet(frameLogoImage->styleSheet());
        RepolishWidget(frameLogoImage);
    }
}

// ---- Menu entries --------------------------------------------------------------

void MainWindow::OpenLink(int index) {
    Sound::PlayOnce(":ExternalLink.wav", 100);
    OpenProductLink(index);
}

void MainWindow::technicalSupport_triggered() {
    OpenLink(8);
}
void MainWindow::forums_triggered() {
    OpenLink(9);
}
void MainWindow::communityWebsite_triggered() {
    OpenLink(10);
}
void MainWindow::downloadPublicTest_triggered() {
    OpenLink(11);
}
void MainWindow::parentalControls_triggered() {
    OpenLink(12);
}

void MainWindow::playPublicTest_triggered() {
    LaunchPublicTest();
    Q_EMIT userRequestedExit();
}

void MainWindow::downloaderConnectionInfo_triggered() {
    connectionDialog->show();
    connectionDialog->activateWindow();
    // Lets the dialog hide and come back with the window until the user closes it.
    SetShownWithWindow(connectionDialog, true);
}

void MainWindow::needRequestConnectionInfo() {
    // Asks for fresh data just while someone can see it.
    if (connectionDialog->isVisible()) Q_EMIT requestConnectionInfo();
}

void MainWindow::onConnectionInfo(ConnectionInfo info) {
    connectionDialog->setConnectionInfo(info);
}

void MainWindow::onConnectionInfoClosed() {
    SetShownWithWindow(connectionDialog, false);
}

// Doesn't open the dialog itself: the current settings are requested first, and
// onDownloaderPreferencesAcquired shows the dialog once they arrive.
void MainWindow::downloaderPreferences_triggered() {
    if (downloaderDialog->isVisible())
        downloaderDialog->activateWindow();
    else
        Q_EMIT requestDownloaderPreferences();
}

void MainWindow::onDownloaderPreferencesAcquired(bool p2p, bool ignoreSpeedTest, bool whilePlaying,
                                                 bool afterQuitting) {
    downloaderDialog->setPreferences(p2p, ignoreSpeedTest, whilePlaying, afterQuitting);
    downloaderDialog->show();
    SetShownWithWindow(downloaderDialog, true);
}

void MainWindow::onDownloaderPreferenceChanged() {
    // Settings that were accepted without a change are not sent.
    if (downloaderDialog->isChanged())
        Q_EMIT setDownloaderPreferences(downloaderDialog->p2pEnabled(), downloaderDialog->ignoreSpeedTest(),
                                        downloaderDialog->backFillWhilePlaying(),
                                        downloaderDialog->backFillAfterQuitting());
    onDownloaderPreferenceClosed();
}

void MainWindow::onDownloaderPreferenceClosed() {
    SetShownWithWindow(downloaderDialog, false);
}

// Without a preferences form for the product, the entry offers to reset the preferences after a
// question; otherwise it opens the dialog.
void MainWindow::gamePreferences_triggered() {
    if (!QFile::exists(ResolveResource(QStringLiteral(":GamePreferenceDialog.ui")))) {
        Prompt prompt(tr("Are you sure you want to reset all game preferences?"), Prompt::Yes | Prompt::No);
        if (prompt.exec() == QDialog::Accepted) Q_EMIT requestResetGamePreferences();
        return;
    }
    bool moved = false;
    QPoint position;
    if (gamePreferenceDialog) {
        if (gamePreferenceDialog->isVisible()) {
            gamePreferenceDialog->activateWindow();
            return;
        }
        // A closed dialog is kept until now for its position. The new one is built from the game's
        // present languages and put in the same place.
        position = gamePreferenceDialog->frameGeometry().topLeft();
        moved = true;
        gamePreferenceDialog->deleteLater();
    }
    const Game* game = GetCurrentGame();
    gamePreferenceDialog = new GamePreferenceDialog(this, game->displayLanguages, game->gameLocale);
    connect(gamePreferenceDialog, &GamePreferenceDialog::languageChanged, this,
            &MainWindow::onLanguagePicked);
    connect(gamePreferenceDialog, &QDialog::accepted, this, &MainWindow::onGamePreferenceChanged);
    connect(gamePreferenceDialog, &QDialog::rejected, this, &MainWindow::onGamePreferenceCancel);
    gamePreferenceDialog->show();
    SetShownWithWindow(gamePreferenceDialog, true);
    // Moved after show, so that the remembered position has the last word over the initial
    // placement.
    if (moved) gamePreferenceDialog->move(position);
}

void MainWindow::languagePreferences_triggered() {
    bool moved = false;
    QPoint position;
    if (languagePreferencesDialog) {
        if (languagePreferencesDialog->isVisible()) {
            languagePreferencesDialog->activateWindow();
            return;
        }
        position = languagePreferencesDialog->frameGeometry().topLeft();
        moved = true;
        languagePreferencesDialog->deleteLater();
    }
    const Game* game = GetCurrentGame();
    // Unlike the game preferences, this dialog starts from the asset locale as well as the game
    // locale.
    languagePreferencesDialog =
        new LanguagePreferencesDialog(this, game->displayLanguages, game->gameLocale, game->assetLocale);
    connect(languagePreferencesDialog, &LanguagePreferencesDialog::languagesChanged, this,
            &MainWindow::onLanguagesPicked);
    connect(languagePreferencesDialog, &QDialog::accepted, this, &MainWindow::onLanguagePreferenceChanged);
    connect(languagePreferencesDialog, &QDialog::rejected, this, &MainWindow::onLanguagePreferenceCancel);
    languagePreferencesDialog->show();
    SetShownWithWindow(languagePreferencesDialog, true);
    if (moved) languagePreferencesDialog->move(position);
}

void MainWindow::onGamePreferenceChanged() {
    if (!gamePreferenceDialog) return;
    // Hidden but not deleted, since the next opening reads the position from it.
    gamePreferenceDialog->hide();
    SetShownWithWindow(gamePreferenceDialog, false);
}

void MainWindow::onGamePreferenceCancel() {
    onGamePreferenceChanged();
}

void MainWindow::onLanguagePreferenceChanged() {
    if (!languagePreferencesDialog) return;
    languagePreferencesDialog->hide();
    SetShownWithWindow(languagePreferencesDialog, false);
}

void MainWindow::onLanguagePreferenceCancel() {
    onLanguagePreferenceChanged();
}

void MainWindow::onLanguagePicked(std::string locale) {
    // Empty values stand for "leave as it is": loadLocalization records a locale or region only
    // when it is not empty.
    Q_EMIT requestLoadLocalization(locale, "", "");
}

void MainWindow::onLanguagesPicked(std::string game, std::string asset, std::string region) {
    Q_EMIT requestLoadLocalization(game, asset, region);
}

void MainWindow::onMinSpecError(std::map<std::string, std::string> specs, bool playable) {
    // While one report is open, further failures are not added to it.
    if (minSpecDialog) return;
    minSpecDialog = new MinimumSpecificationsDialog(playable);
    SetShownWithWindow(minSpecDialog, true);
    // The list shows the texts in the order of their keys; the keys themselves are not shown.
    for (const auto& [key, value] : specs) minSpecDialog->addFailedCheck(QString::fromStdString(value));
    // Forgotten whichever way it closes, so that a later failure is told again.
    connect(minSpecDialog, &QDialog::finished, this, &MainWindow::onMinSpecClosed);
    Sound::PlayOnce(":InstallFailed.wav", 100);
    // Not modal, so the launcher stays usable behind the message.
    minSpecDialog->setModal(false);
    minSpecDialog->show();
}

void MainWindow::onMinSpecClosed() {
    // Runs during the dialog's own finished signal, so the deletion has to wait until that call is
    // over. The null pointer lets onMinSpecError open a new dialog.
    if (minSpecDialog) minSpecDialog->deleteLater();
    minSpecDialog = nullptr;
}

void MainWindow::repairTool_triggered() {
    // The dialogs that were opened on demand may still be null.
    for (QWidget* dialog : std::initializer_list<QWidget*>{gamePreferenceDialog, downloaderDialog,
                                                           connectionDialog, languagePreferencesDialog})
        if (dialog) dialog->hide();
    Q_EMIT requestRepairTool();
}

void MainWindow::onRepairConfirmRequested(QString conflictUri) {
    Prompt prompt(
        tr("%1 will be closed to run this repair tool.  Do you want to continue?").arg(GetProductName()),
        Prompt::Yes | Prompt::No);
    // One of the two signals follows in either case, so whoever asked gets an answer; closing the
    // question counts as a no.
    if (prompt.exec() == QDialog::Accepted)
        Q_EMIT requestResolveRepairConflict(conflictUri);
    else
        Q_EMIT requestRepairToolCancel();
}

void MainWindow::onDynamicSkinIndexChanged() {
    refreshSkin();
    // Menus stay disabled until the UI controller enables them.
    menusWanted = false;
}

// Takes in the product's skin and global play permission once they are known. An unchanged skin
// index causes no signal.
void MainWindow::onGotKestrinProductSpecificBlob(QString uiMode, QString allowGlobalPlay) {
    BaseProductSpecific* specific = GetCurrentProductSpecific();
    if (!specific) return;
    const int index = specific->GetSkinIndex(uiMode);
    if (index != GetDynamicSkinIndex()) {
        SetDynamicSkinIndex(index);
        Q_EMIT dynamicSkinIndexChanged();
    }
    specific->SetAllowGlobalPlay(allowGlobalPlay.toLatin1().toStdString());
    // The permission just set may allow the language entry that was refused when the menus were
    // built.
    addLanguagePreferencesAction();
}

// ---- Title buttons, mute, keys, pointer ----------------------------------------

void MainWindow::on_osxExitButton_clicked() {
    Q_EMIT userRequestedExit();
}
void MainWindow::on_winExitButton_clicked() {
    Q_EMIT userRequestedExit();
}
void MainWindow::on_osxMinButton_clicked() {
    setWindowState(Qt::WindowMinimized);
}
void MainWindow::on_winMinButton_clicked() {
    setWindowState(Qt::WindowMinimized);
}

void MainWindow::muteCheckBox_clicked() {
    toggleMute();
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_M || event->key() == Qt::Key_S) && HasMetaModifier(event)) {
        // Clicking the button keeps its check mark in step with the sound and reaches toggleMute
        // through the clicked signal. Without a button the sound is toggled directly.
        if (muteButton)
            muteButton->click();
        else
            toggleMute();
        return;
    }
    // Tab is used up here and not passed on to the default handling.
    if (event->key() == Qt::Key_Tab) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void MainWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // The distance from the window's corner to the pointer. Pressed at (500, 300) with the window
    // at (400, 250), it is (100, 50); moving the pointer to (520, 310) then puts the window at
    // (420, 260).
    dragOffset = event->globalPos() - frameGeometry().topLeft();
    dragging = true;
}

void MainWindow::mouseMoveEvent(QMouseEvent* event) {
    if ((event->buttons() & Qt::LeftButton) && dragging && isActiveWindow())
        move(event->globalPos() - dragOffset);
}

void MainWindow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // A drag can end partly off the screen, so the position is corrected once the button is
    // released.
    KeepWindowOnScreen(this);
    dragging = false;
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The dock badges of the system this was made for have no counterpart on this desktop.
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // An ignored close event leaves the window open. The exit is requested either way, and closing
    // becomes possible once closeAllowed is set.
    if (!closeAllowed) event->ignore();
    Q_EMIT userRequestedExit();
}

// Entries can be null for dialogs not made yet or already deleted; ShownWithWindow accepts that.
QList<QWidget*> MainWindow::ownedDialogs() const {
    return {minSpecDialog.data(), connectionDialog, downloaderDialog, gamePreferenceDialog.data(),
            languagePreferencesDialog.data()};
}

void MainWindow::showEvent(QShowEvent* event) {
    // With low priority, the repaint comes after the events already waiting.
    QCoreApplication::postEvent(this, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
    QWidget::showEvent(event);
    if (screenHolderWidget) screenHolderWidget->show();
    if (menuWidget) menuWidget->show();
    // Brings back the dialogs that hideEvent hid; those the user had closed have lost their mark
    // and stay closed.
    for (QWidget* dialog : ownedDialogs())
        if (ShownWithWindow(dialog)) dialog->show();
}

void MainWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (menuWidget) menuWidget->hide();
    if (screenHolderWidget) screenHolderWidget->hide();
    // The mark is left set, which is how showEvent knows what to bring back.
    for (QWidget* dialog : ownedDialogs())
        if (ShownWithWindow(dialog)) dialog->hide();
}

void MainWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // refreshSkin changes style and title, which sends other change events to this same method;
    // without this check they would start another refresh.
    if (event->type() != QEvent::LanguageChange) return;
    refreshSkin();
    // The state the UI controller set last, not every menu: a repair in progress keeps its
    // Repair Tool entry disabled.
    setMenusEnabled(menusWanted);
}

}  // namespace Kestrin
