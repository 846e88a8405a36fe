// The game's own preferences (display mode, sound hardware acceleration, graphics interface,
// 32-bit client, text language), read from and written to the game's settings, which the game
// reads at its next start; and a reset of every game setting to its default.
#pragma once

#include <QList>
#include <string>
#include <vector>

#include "Launcher/Widgets/FramelessDialog.h"

class QCheckBox;
class QComboBox;
class QLabel;

namespace Kestrin {
class CfgSettings;
}

class GamePreferenceDialog : public QFramelessDialog {
    Q_OBJECT
public:
    GamePreferenceDialog(QWidget* parent, const std::vector<std::string>& languages,
                         const std::string& currentLocale);

    // The title bar's text.
    void updateWindowTitle() override;

Q_SIGNALS:
    void languageChanged(std::string locale);
    // A signal, so that the form's cancel button reaches reject() through it.
    void on_cancelButton_clicked();

public Q_SLOTS:
    void on_okButton_clicked();
    void on_resetButton_clicked();

private:
    // The current game's settings, looked up at every use; null for a product without any.
    static Kestrin::CfgSettings* gameConfig();
    void loadPreferences();
    void savePreferences();
    void restoreLocale();
    void fillLanguageComboBox(const std::vector<std::string>& languages, const std::string& locale);
    // Widens the buttons of the bottom row to their captions and centres the row again.
    void fitButtonRow();

    QLabel* titleBar = nullptr;
    QComboBox* fullscreenComboBox = nullptr;
    QCheckBox* soundAccelerationCheckbox = nullptr;
    QComboBox* graphicsAPIcomboBox = nullptr;
    QCheckBox* launch32BitCheckbox = nullptr;
    QComboBox* languageComboBox = nullptr;
    std::vector<std::string> languageCodes;
    std::string currentLocale;
    // The row's widths and spacing as the form lays them out.
    QList<int> originalWidths_;
    int spacing_ = 20;
};
