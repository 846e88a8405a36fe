/*
 * Shows the current game's preferences in a dialog built from a form and writes them back on OK.
 * The constructor loads the form, looks its widgets up by name and fills them from the settings; a
 * widget the form lacks stays null and is passed over. OK runs savePreferences(), which sets the
 * values, announces a new language and writes the run-once file, and then accepts the dialog.
 * Reset closes the dialog, asks, and on Yes clears the settings, reloads the widgets and puts the
 * opening language back.
 */
#include "Launcher/Dialogs/GamePreferenceDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QIcon>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <algorithm>
#include <cstring>

#include "Launcher/Core/CfgSettings.h"
#include "Launcher/Core/Game.h"
#include "Launcher/Core/Locales.h"
#include "Launcher/Core/SystemInfo.h"
#include "Launcher/Forms/Forms.h"
#include "Launcher/Forms/Prompt.h"
#include "Launcher/ProductSpecific/ProductSpecific.h"
#include "Launcher/Widgets/WindowStyle.h"

namespace {

// Positions in the form's fullscreenComboBox: loading and saving use them directly as indexes, so
// they must follow the order of its entries.
constexpr int kWindowed = 0;
constexpr int kWindowedFullscreen = 1;
constexpr int kFullscreen = 2;

// False for a null config and when GetValue() fails, so an absent setting counts as different from
// the expected value and the caller falls back to its other choice.
bool HasValue(Kestrin::GameConfig* config, const char* key, const char* expected) {
    char value[100];
    return config && config->GetValue(key, value) && std::strcmp(value, expected) == 0;
}

void Set(Kestrin::GameConfig* config, const char* key, const char* value) {
    if (config) config->SetValue(key, value);
}

}  // namespace

GamePreferenceDialog::GamePreferenceDialog(QWidget* parent, const std::vector<std::string>& languages,
                                           const std::string& locale)
    : QFramelessDialog(parent) {
    // The form comes first, because the lookups below find only widgets that already exist.
    Kestrin::LoadForm(this, QStringLiteral("GamePreferenceDialog"), true);
    titleBar = findChild<QLabel*>(QStringLiteral("titleBar"));
    fullscreenComboBox = findChild<QComboBox*>(QStringLiteral("fullscreenComboBox"));
    soundAccelerationCheckbox = findChild<QCheckBox*>(QStringLiteral("soundAccelerationCheckbox"));
    graphicsAPIcomboBox = findChild<QComboBox*>(QStringLiteral("graphicsAPIcomboBox"));
    launch32BitCheckbox = findChild<QCheckBox*>(QStringLiteral("launch32BitCheckbox"));
    languageComboBox = findChild<QComboBox*>(QStringLiteral("languageComboBox"));
    Kestrin::ApplyProductStyleSheets(this);
    loadPreferences();
    fillLanguageComboBox(languages, locale);
    updateWindowTitle();
    for (QWidget* widget : findChildren<QWidget*>()) {
        if (widget->property("notMac").toBool()) widget->hide();
    }
    connect(this, &GamePreferenceDialog::on_cancelButton_clicked, this, &QDialog::reject);
}

void GamePreferenceDialog::updateWindowTitle() {
    if (titleBar) setWindowTitle(titleBar->text());
    fitButtonRow();
}

void GamePreferenceDialog::fitButtonRow() {
    // The captions are shown in capitals and translated: each button of the row is at least as
    // wide as its caption, and the row stays centred with its spacing inside the dialog.
    constexpr int kPadding = 24;
    QList<QPushButton*> row;
    for (const char* name : {"resetButton", "okButton", "cancelButton"})
        if (auto* button = findChild<QPushButton*>(QLatin1String(name))) row << button;
    if (row.size() < 2) return;
    // Remembered on the first call only. Later calls start again from the form's widths, so a
    // button widened for a long caption can shrink when its text gets shorter.
    if (originalWidths_.isEmpty()) {
        for (QPushButton* button : row) originalWidths_ << button->width();
        // right() is the last pixel inside the button, hence the extra 1: a button at 10 with
        // width 80 ends at 89, and a neighbour at 100 gives a spacing of 10.
        spacing_ = row[1]->x() - row[0]->geometry().right() - 1;
    }
    QList<int> widths;
    int total = spacing_ * (int(row.size()) - 1);
    for (int i = 0; i < row.size(); ++i) {
        // Applies the style sheet's font before the caption is measured with it.
        row[i]->ensurePolished();
        const int caption = row[i]->fontMetrics().horizontalAdvance(row[i]->text()) + kPadding;
        widths << std::max(originalWidths_.value(i), caption);
        total += widths.last();
    }
    // In a dialog 400 wide, widths 100, 80 and 120 with spacing 20 total 340, so the buttons start
    // at 30, 150 and 250. A row wider than the dialog starts at 0.
    int x = std::max(0, (width() - total) / 2);
    for (int i = 0; i < row.size(); ++i) {
        row[i]->setGeometry(x, row[i]->y(), widths[i], row[i]->height());
        x += widths[i] + spacing_;
    }
}

Kestrin::GameConfig* GamePreferenceDialog::gameConfig() {
    Kestrin::BaseProductSpecific* specific = Kestrin::GetCurrentProductSpecific();
    return specific ? specific->GetGameConfig() : nullptr;
}

void GamePreferenceDialog::loadPreferences() {
    Kestrin::GameConfig* config = gameConfig();
    if (fullscreenComboBox) {
        // Fullscreen unless gxWindow is "1"; gxMaximize counts only together with it, so gxWindow
        // "0" with gxMaximize "1" is still fullscreen.
        int mode = kFullscreen;
        if (HasValue(config, "gxWindow", "1"))
            mode = HasValue(config, "gxMaximize", "1") ? kWindowedFullscreen : kWindowed;
        fullscreenComboBox->setCurrentIndex(mode);
    }
    if (soundAccelerationCheckbox)
        soundAccelerationCheckbox->setChecked(HasValue(config, "Sound_EnableHardware", "1"));
    if (graphicsAPIcomboBox) graphicsAPIcomboBox->setCurrentIndex(HasValue(config, "gxApi", "D3D11") ? 1 : 0);
    if (launch32BitCheckbox) {
        // A 32-bit processor has no choice.
        const bool capable = Kestrin::Is64BitCapable();
        launch32BitCheckbox->setEnabled(capable);
        launch32BitCheckbox->setChecked(!capable || HasValue(config, "launchThirtyTwoBitClient", "1"));
    }
}

// The combo box and languageCodes grow in the same order, so an index in one is valid in the
// other; savePreferences() relies on this.
void GamePreferenceDialog::fillLanguageComboBox(const std::vector<std::string>& languages,
                                                const std::string& locale) {
    for (const std::string& code : languages) {
        if (languageComboBox) {
            languageComboBox->addItem(
                QIcon(), Kestrin::GetLanguageDisplayName(QLocale(Kestrin::ToQtLocaleName(code)), code));
            if (code == locale) languageComboBox->setCurrentIndex(languageComboBox->count() - 1);
        }
        languageCodes.push_back(code);
    }
    currentLocale = locale;
    // With a single language there is nothing to choose. The hidden box keeps its entry, and
    // savePreferences() still reads it.
    if (languageComboBox && languages.size() < 2) languageComboBox->hide();
}

void GamePreferenceDialog::savePreferences() {
    Kestrin::GameConfig* config = gameConfig();
    if (languageComboBox && languageComboBox->count() > 0 && languageComboBox->currentIndex() >= 0 &&
        size_t(languageComboBox->currentIndex()) < languageCodes.size()) {
        const std::string code = languageCodes[size_t(languageComboBox->currentIndex())];
        // currentLocale stays as it was at opening, so confirming the same language neither sets
        // the key nor emits the signal.
        if (code != currentLocale) {
            Set(config, "locale", code.c_str());
            Q_EMIT languageChanged(code);
        }
    }
    if (fullscreenComboBox) {
        const int mode = fullscreenComboBox->currentIndex();
        Set(config, "gxWindow", mode == kFullscreen ? "0" : "1");
        // Fullscreen leaves gxMaximize untouched, which keeps the earlier choice between the two
        // windowed modes.
        if (mode != kFullscreen) Set(config, "gxMaximize", mode == kWindowedFullscreen ? "1" : "0");
    }
    if (soundAccelerationCheckbox)
        Set(config, "Sound_EnableHardware", soundAccelerationCheckbox->isChecked() ? "1" : "0");
    if (graphicsAPIcomboBox)
        Set(config, "gxApi", graphicsAPIcomboBox->currentIndex() == 1 ? "D3D11" : "D3D9");
    if (launch32BitCheckbox)
        Set(config, "launchThirtyTwoBitClient", launch32BitCheckbox->isChecked() ? "1" : "0");
    // Comes last, after the values above have been set.
    if (config) config->WriteRunOnce();
}

void GamePreferenceDialog::on_okButton_clicked() {
    // Saving before accept() lets listeners of languageChanged run before those of accepted.
    savePreferences();
    accept();
}

void GamePreferenceDialog::restoreLocale() {
    Kestrin::GameConfig* config = gameConfig();
    if (!config) return;
    // The language the dialog was opened with, not the one picked in the combo box.
    config->SetValue("locale", currentLocale.c_str());
    config->WriteRunOnce();
}

void GamePreferenceDialog::on_resetButton_clicked() {
    // Closed as cancelled before the question: the main window treats it as a cancel.
    reject();
    Prompt prompt(QCoreApplication::translate("Kestrin::MainWindow",
                                              "Are you sure you want to reset all game preferences?"),
                  Prompt::Yes | Prompt::No);
    // The dialog is already closed here but its members are used below, so its owner must keep it
    // alive until this slot returns.
    if (prompt.exec() != QDialog::Accepted) return;
    if (Kestrin::GameConfig* config = gameConfig()) config->Reset();
    // Shows the defaults that now apply; the language box is not reloaded.
    loadPreferences();
    // Must follow Reset(), which would otherwise discard the locale written here.
    restoreLocale();
}
