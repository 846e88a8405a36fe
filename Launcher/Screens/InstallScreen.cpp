/*
 * Shows the install page from its form and turns clicks on its buttons into signals or, for the
 * manual, into a sound and an opened web page. The constructor looks the widgets up by name, and
 * the later code does nothing for one the form lacks. The background's style sheet follows the
 * dynamic skin index through retranslate(), which runs at construction and again on every skin
 * change.
 */
#include "Launcher/Screens/InstallScreen.h"

#include <QVariant>

#include "Launcher/Forms/Forms.h"
#include "Launcher/ProductSpecific/ProductSpecific.h"
#include "Launcher/Sound/Sound.h"
#include "Launcher/Widgets/FramelessDialog.h"
#include "Launcher/Widgets/PushButton.h"
#include "Launcher/Widgets/WindowStyle.h"

namespace {

// The product's manual page among its links.
constexpr int kManualLink = 5;

}  // namespace

InstallScreen::InstallScreen() : Screen(0) {
    Kestrin::LoadForm(this, QStringLiteral("InstallScreen"), false);
    installButton = findChild<QVPushButton*>(QStringLiteral("installButton"));
    manualButton = findChild<QVPushButton*>(QStringLiteral("manualButton"));
    backgroundWidget = findChild<QWidget*>(QStringLiteral("backgroundWidget"));
    retranslate();
    Kestrin::ApplyProductStyleSheets(this);
    // The screen plays sounds of its own for these two.
    if (installButton) installButton->disableClickSound();
    if (manualButton) manualButton->disableClickSound();
    setDefaultButton(installButton);
}

void InstallScreen::on_installButton_clicked() {
    // Disabled before the signal goes out: a directly connected listener may report a setup error
    // at once, and its re-enabling must come last.
    if (installButton) installButton->setEnabled(false);
    Q_EMIT userRequestedInstall();
}

void InstallScreen::on_manualButton_clicked() {
    Sound::PlayOnce(":ExternalLink.wav", 100);
    // Else it stays drawn as hovered while the browser takes the focus.
    if (manualButton) manualButton->setAttribute(Qt::WA_UnderMouse, false);
    Kestrin::OpenProductLink(kManualLink);
}

void InstallScreen::on_exitButton_clicked() {
    Q_EMIT userRequestedExit();
}

void InstallScreen::onInstallSetupError() {
    if (installButton) installButton->setEnabled(true);
}

void InstallScreen::onDynamicSkinIndexChanged() {
    retranslate();
}

// Takes both picture rules out of the sheet and appends the one for the current skin, so repeated
// calls never pile rules up. With skin 1, "base + image0" becomes "base", then "base + image1".
// The removal is by exact text, so a rule in the form's sheet must match its property letter for
// letter.
void InstallScreen::retranslate() {
    if (!backgroundWidget) return;
    const QVariant first = backgroundWidget->property("image0");
    const QVariant second = backgroundWidget->property("image1");
    // A form that lacks either property has no skin pictures to swap, and its sheet stays
    // untouched.
    if (!first.isValid() || !second.isValid()) return;
    const QString image0 = first.toString();
    const QString image1 = second.toString();
    QString sheet = backgroundWidget->styleSheet();
    if (!image0.isEmpty()) sheet.remove(image0, Qt::CaseSensitive);
    if (!image1.isEmpty()) sheet.remove(image1, Qt::CaseSensitive);
    sheet.append(Kestrin::GetDynamicSkinIndex() != 0 ? image1 : image0);
    backgroundWidget->setStyleSheet(sheet);
}
