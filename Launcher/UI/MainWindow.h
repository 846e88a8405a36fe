// The launcher's one top-level window: frameless, dragged by any free part and kept on screen,
// with its own title-bar buttons, the screen the UI controller shows, the Options, Info and Help
// menus, the preference and information dialogs it owns (shown and hidden with it), a style per
// locale and skin, and the user's mute choice kept across starts. It does no work of its own:
// requests leave as signals, answers arrive on slots.
#pragma once

#include <QList>
#include <QMainWindow>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <map>
#include <string>

#include "Launcher/Core/ConnectionInfo.h"

class QAbstractButton;
class QAction;
class QMenu;
class QMenuBar;
class ConnectionInfoDialog;
class DownloaderPreferenceDialog;
class GamePreferenceDialog;
class LanguagePreferencesDialog;
class MinimumSpecificationsDialog;

namespace Kestrin {

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow();
    ~MainWindow() override;

    // Puts the screen into the screen holder and gives it the focus; the previous one is the
    // caller's.
    void setScreen(QWidget* screen);
    void showLogo();
    void hideLogos();
    void setProgressLogo(bool on);
    // The menus the flow allows; a language change keeps the last of the two that was asked.
    void enableMenus();
    void disableMenus();
    void setCloseAllowed(bool allowed) { closeAllowed = allowed; }
    // Switches the sound and keeps the choice for the next start.
    static void toggleMute();

    // The "logo" value the style sheets select on: "zh_CN" or "zh_TW" (else nothing) and the skin.
    static QString LogoProperty();

Q_SIGNALS:
    void userRequestedExit();
    void requestResetGamePreferences();
    void requestConnectionInfo();
    void requestDownloaderPreferences();
    void requestLoadLocalization(std::string gameLocale, std::string assetLocale, std::string region);
    void requestRepairTool();
    void requestResolveRepairConflict(QString conflictUri);
    void requestRepairToolCancel();
    void setDownloaderPreferences(bool p2pEnabled, bool ignoreSpeedTest, bool backFillWhilePlaying,
                                  bool backFillAfterQuitting);
    void dynamicSkinIndexChanged();

public Q_SLOTS:
    void on_osxExitButton_clicked();
    void on_osxMinButton_clicked();
    void on_winExitButton_clicked();
    void on_winMinButton_clicked();
    void muteCheckBox_clicked();
    void gamePreferences_triggered();
    void languagePreferences_triggered();
    void downloaderPreferences_triggered();
    void parentalControls_triggered();
    void downloadPublicTest_triggered();
    void playPublicTest_triggered();
    void downloaderConnectionInfo_triggered();
    void communityWebsite_triggered();
    void forums_triggered();
    void technicalSupport_triggered();
    void repairTool_triggered();
    void onGamePreferenceChanged();
    void onGamePreferenceCancel();
    void onLanguagePreferenceChanged();
    void onLanguagePreferenceCancel();
    void onLanguagePicked(std::string locale);
    void onLanguagesPicked(std::string gameLocale, std::string assetLocale, std::string region);
    void onConnectionInfoClosed();
    void onDownloaderPreferenceChanged();
    void onDownloaderPreferenceClosed();
    void onDownloaderPreferencesAcquired(bool p2pEnabled, bool ignoreSpeedTest, bool backFillWhilePlaying,
                                         bool backFillAfterQuitting);
    void onMinSpecError(std::map<std::string, std::string> specs, bool playable);
    void onMinSpecClosed();
    void onRepairConfirmRequested(QString conflictUri);
    void needRequestConnectionInfo();
    void onConnectionInfo(ConnectionInfo info);
    void onDynamicSkinIndexChanged();
    void onGotKestrinProductSpecificBlob(QString uiMode, QString allowGlobalPlay);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refreshSkin();
    void buildMenus();
    void addLanguagePreferencesAction();
    void setMenusEnabled(bool enabled);
    QAction* addAction(QMenu* menu, const QString& text, void (MainWindow::*slot)(),
                       bool alwaysEnabled = false);
    QList<QWidget*> ownedDialogs() const;
    static void OpenLink(int index);

    bool languageActionAdded = false;
    QPoint dragOffset;
    bool dragging = false;
    bool closeAllowed = false;
    bool progressLogoInUse = false;
    // What the UI controller asked last; a rebuild after a language change restores it.
    bool menusWanted = false;

    QWidget* centralWidget = nullptr;
    QWidget* frameLogoImage = nullptr;
    QWidget* frameLogoImageProgress = nullptr;
    QWidget* mainWindowContentWidget = nullptr;
    QWidget* screenHolderWidget = nullptr;
    QWidget* menuWidget = nullptr;
    QWidget* leftButtonTray = nullptr;
    QWidget* rightButtonTray = nullptr;
    QAbstractButton* muteButton = nullptr;

    QMenuBar* menuBar = nullptr;
    QMenu* optionsMenu = nullptr;
    QMenu* infoMenu = nullptr;
    QMenu* helpMenu = nullptr;
    QList<QAction*> menuActions;
    QAction* gamePreferencesAction = nullptr;
    QAction* languagePreferencesAction = nullptr;
    QAction* downloaderPreferencesAction = nullptr;
    QAction* connectionInfoAction = nullptr;
    QAction* downloadPublicTestAction = nullptr;
    QAction* playPublicTestAction = nullptr;
    QAction* repairToolAction = nullptr;

    QPointer<MinimumSpecificationsDialog> minSpecDialog;
    ConnectionInfoDialog* connectionDialog = nullptr;
    DownloaderPreferenceDialog* downloaderDialog = nullptr;
    QPointer<GamePreferenceDialog> gamePreferenceDialog;
    QPointer<LanguagePreferencesDialog> languagePreferencesDialog;
    QTimer connectionInfoTimer;
};

}  // namespace Kestrin
