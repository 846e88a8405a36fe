/*
 * Lists failed checks as labels that keep their untranslated key in the notrText property. The
 * constructor finds the form's parts once, and each pointer is tested before use, so a form may
 * lack some of them. updateWindowTitle runs at construction and again on a language change, and
 * sets the keyed labels from their keys.
 */
#include "Launcher/Dialogs/MinimumSpecificationsDialog.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>
#include <QVariant>
#include <algorithm>

#include "Launcher/Forms/Forms.h"
#include "Launcher/ProductSpecific/ProductSpecific.h"
#include "Launcher/Widgets/WindowStyle.h"

namespace {
// The system-requirements page among the product's links.
constexpr int kSystemRequirementsLink = 0;
}  // namespace

MinimumSpecificationsDialog::MinimumSpecificationsDialog(bool playable)
    : QFramelessDialog(nullptr), playable(playable) {
    Kestrin::LoadForm(this, QStringLiteral("MinimumSpecificationsDialog"), true);
    frame = findChild<QFrame*>(QStringLiteral("frame"));
    titleBar = findChild<QLabel*>(QStringLiteral("titleBar"));
    requiredLabel = findChild<QLabel*>(QStringLiteral("requiredLabel"));
    errorLayout = findChild<QVBoxLayout*>(QStringLiteral("errorLayout"));
    Kestrin::ApplyProductStyleSheets(this);
    // The whole dialog drags, its frame too.
    if (frame) frame->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (requiredLabel) requiredLabel->setVisible(playable);
    updateWindowTitle();
    connect(this, &MinimumSpecificationsDialog::on_okButton_clicked, this, &QDialog::accept);
}

void MinimumSpecificationsDialog::addFailedCheck(const QString& key) {
    auto* line = new QLabel(Kestrin::TranslateMinSpecText(key), this);
    // Without the key the line could not be translated again, as its shown text is already in one
    // language.
    line->setProperty("notrText", key);
    line->setAlignment(Qt::AlignHCenter);
    // Right below the required label; a form whose column is still empty takes it first.
    if (errorLayout) errorLayout->insertWidget(std::min(1, errorLayout->count()), line, 0);
}

void MinimumSpecificationsDialog::updateWindowTitle() {
    if (titleBar) {
        // When the game is not playable the form's own title stays; either way the window title
        // copies the title bar.
        if (playable) titleBar->setText(tr("Below Minimum Specifications"));
        setWindowTitle(titleBar->text());
    }
    for (QLabel* label : findChildren<QLabel*>()) {
        const QString key = label->property("notrText").toString();
        // Labels without the property give an empty key and keep the text the form gave them.
        if (!key.isEmpty()) label->setText(Kestrin::TranslateMinSpecText(key));
    }
}

void MinimumSpecificationsDialog::on_moreInfoButton_clicked() {
    Kestrin::OpenProductLink(kSystemRequirementsLink);
}
