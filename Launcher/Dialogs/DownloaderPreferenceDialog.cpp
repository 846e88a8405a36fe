/*
 * Shows four downloader switches as check boxes and tells whether the user altered them. The
 * constructor loads the form first, then looks up the boxes and the title by object name; what the
 * form lacks stays null and is tolerated everywhere. The boxes hold the current state, while the
 * stored values are the baseline that setPreferences replaces and isChanged compares against.
 */
#include "Launcher/Dialogs/DownloaderPreferenceDialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QVariant>

#include "Launcher/Forms/Forms.h"
#include "Launcher/Widgets/WindowStyle.h"

namespace {

bool IsChecked(const QCheckBox* box) {
    return box && box->isChecked();
}

void SetChecked(QCheckBox* box, bool checked) {
    if (box) box->setChecked(checked);
}

}  // namespace

DownloaderPreferenceDialog::DownloaderPreferenceDialog(QWidget* parent) : QFramelessDialog(parent) {
    Kestrin::LoadForm(this, QStringLiteral("DownloaderPreferenceDialog"), true);
    enablePeerCheckbox = findChild<QCheckBox*>(QStringLiteral("enablePeerCheckbox"));
    ignoreSpeedTestCheckbox = findChild<QCheckBox*>(QStringLiteral("ignoreSpeedTestCheckbox"));
    backFillWhilePlayingCheckbox = findChild<QCheckBox*>(QStringLiteral("backFillWhilePlayingCheckbox"));
    backFillAfterQuittingCheckbox = findChild<QCheckBox*>(QStringLiteral("backFillAfterQuittingCheckbox"));
    titleBar = findChild<QLabel*>(QStringLiteral("titleBar"));
    Kestrin::ApplyProductStyleSheets(this);
    // Must follow the lookup of the title label, which supplies the text.
    updateWindowTitle();
    // The products keep the background-download rows out of sight; their values still pass
    // through the hidden boxes.
    for (QWidget* widget : findChildren<QWidget*>()) {
        // A widget without this property yields an invalid variant, which reads as false, so it
        // stays visible.
        if (widget->property("hideMeUntilReady").toBool()) widget->hide();
    }
    // The form's buttons raise these signals through connections made by name; here they close the
    // dialog with its result.
    connect(this, &DownloaderPreferenceDialog::on_okButton_clicked, this, &QDialog::accept);
    connect(this, &DownloaderPreferenceDialog::on_cancelButton_clicked, this, &QDialog::reject);
}

void DownloaderPreferenceDialog::setPreferences(bool p2pEnabled, bool ignoreSpeedTest,
                                                bool backFillWhilePlaying, bool backFillAfterQuitting) {
    // Stored even when the form has no box for the value, so a true without a box later counts as
    // a change.
    storedP2pEnabled = p2pEnabled;
    storedIgnoreSpeedTest = ignoreSpeedTest;
    storedBackFillWhilePlaying = backFillWhilePlaying;
    storedBackFillAfterQuitting = backFillAfterQuitting;
    SetChecked(enablePeerCheckbox, p2pEnabled);
    SetChecked(ignoreSpeedTestCheckbox, ignoreSpeedTest);
    SetChecked(backFillWhilePlayingCheckbox, backFillWhilePlaying);
    SetChecked(backFillAfterQuittingCheckbox, backFillAfterQuitting);
}

bool DownloaderPreferenceDialog::p2pEnabled() const {
    return IsChecked(enablePeerCheckbox);
}

bool DownloaderPreferenceDialog::ignoreSpeedTest() const {
    return IsChecked(ignoreSpeedTestCheckbox);
}

bool DownloaderPreferenceDialog::backFillWhilePlaying() const {
    return IsChecked(backFillWhilePlayingCheckbox);
}

bool DownloaderPreferenceDialog::backFillAfterQuitting() const {
    return IsChecked(backFillAfterQuittingCheckbox);
}

// Compares states, not clicks: a box toggled twice is back at its stored value and reports no
// change.
bool DownloaderPreferenceDialog::isChanged() const {
    return p2pEnabled() != storedP2pEnabled || ignoreSpeedTest() != storedIgnoreSpeedTest ||
           backFillWhilePlaying() != storedBackFillWhilePlaying ||
           backFillAfterQuitting() != storedBackFillAfterQuitting;
}

void DownloaderPreferenceDialog::updateWindowTitle() {
    if (titleBar) setWindowTitle(titleBar->text());
}
