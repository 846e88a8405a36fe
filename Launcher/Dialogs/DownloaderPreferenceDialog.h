// The "Downloader Preferences" dialog: four switches of the Agent's downloader (peer-to-peer,
// quick play whatever the network speed, background download while playing and after quitting).
// The main window fills it with the values it has from the back end and, when the dialog is
// accepted with a change, sends the four values on.
#pragma once

#include "Launcher/Widgets/FramelessDialog.h"

class QCheckBox;
class QLabel;

class DownloaderPreferenceDialog : public QFramelessDialog {
    Q_OBJECT
public:
    explicit DownloaderPreferenceDialog(QWidget* parent = nullptr);

    // The values from the back end: kept for isChanged and shown on the boxes the form has.
    void setPreferences(bool p2pEnabled, bool ignoreSpeedTest, bool backFillWhilePlaying,
                        bool backFillAfterQuitting);

    // What the boxes show; false for a box the form lacks.
    bool p2pEnabled() const;
    bool ignoreSpeedTest() const;
    bool backFillWhilePlaying() const;
    bool backFillAfterQuitting() const;
    // True when any box differs from the value last given to setPreferences.
    bool isChanged() const;

    // The main window's names for the same values.
    void SetAcquiredPreferences(bool p2pEnabled, bool ignoreSpeedTest, bool backFillWhilePlaying,
                                bool backFillAfterQuitting) {
        setPreferences(p2pEnabled, ignoreSpeedTest, backFillWhilePlaying, backFillAfterQuitting);
    }
    bool IsP2PEnabledChecked() const { return p2pEnabled(); }
    bool IsIgnoreSpeedTestChecked() const { return ignoreSpeedTest(); }
    bool IsBackFillWhilePlayingChecked() const { return backFillWhilePlaying(); }
    bool IsBackFillAfterQuittingChecked() const { return backFillAfterQuitting(); }
    bool HasChanged() const { return isChanged(); }

    void updateWindowTitle() override;

Q_SIGNALS:
    void on_okButton_clicked();
    void on_cancelButton_clicked();

private:
    QCheckBox* enablePeerCheckbox = nullptr;
    QCheckBox* ignoreSpeedTestCheckbox = nullptr;
    QCheckBox* backFillWhilePlayingCheckbox = nullptr;
    QCheckBox* backFillAfterQuittingCheckbox = nullptr;
    QLabel* titleBar = nullptr;

    bool storedP2pEnabled = false;
    bool storedIgnoreSpeedTest = false;
    bool storedBackFillWhilePlaying = false;
    bool storedBackFillAfterQuitting = false;
};
