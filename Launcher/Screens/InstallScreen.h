// The welcome page shown while the game is not installed: install, the product's manual (a web
// page) and exit, on a background that may follow the dynamic skin.
#pragma once

#include "Launcher/Screens/Screen.h"

class QVPushButton;

class InstallScreen : public Screen {
    Q_OBJECT
public:
    InstallScreen();

    void retranslate() override;

Q_SIGNALS:
    void userRequestedInstall();
    void userRequestedExit();

public Q_SLOTS:
    // Disabled until an install-setup error gives it back, so a second click asks nothing.
    void on_installButton_clicked();
    void on_manualButton_clicked();
    void on_exitButton_clicked();
    void onInstallSetupError();
    void onDynamicSkinIndexChanged();

private:
    QVPushButton* installButton = nullptr;
    QVPushButton* manualButton = nullptr;
    QWidget* backgroundWidget = nullptr;
};
