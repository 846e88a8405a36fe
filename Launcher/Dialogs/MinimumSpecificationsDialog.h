// Tells the user the computer is below the game's minimum specifications, one line per failed
// check, with a button to the product's system-requirements page. When the game stays playable
// it says so in its title and shows the required label above the lines.
// The room Dialogs/ holds the minimum-specifications, downloader preferences, connection
// information and install-language dialogs; the game preferences over the game's run-once settings,
// the language preferences reporting changed text, speech and region codes.
#pragma once

#include <QString>

#include "Launcher/Widgets/FramelessDialog.h"

class QFrame;
class QLabel;
class QVBoxLayout;

class MinimumSpecificationsDialog : public QFramelessDialog {
    Q_OBJECT
public:
    explicit MinimumSpecificationsDialog(bool playable);

    // A line for the check's minimum-specification key, shown in the product's words; the last
    // one added stands first, right below the required label.
    void addFailedCheck(const QString& key);

    void updateWindowTitle() override;

public Q_SLOTS:
    void on_moreInfoButton_clicked();

Q_SIGNALS:
    void on_okButton_clicked();

private:
    QFrame* frame = nullptr;
    QLabel* titleBar = nullptr;
    QLabel* requiredLabel = nullptr;
    QVBoxLayout* errorLayout = nullptr;
    bool playable = false;
};
