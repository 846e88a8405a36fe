/*
 * Builds a one-button modal dialog in code, without a form, and blocks the caller until the dialog
 * closes.
 */
#include "Launcher/Dialogs/MessagePrompt.h"

#include <QCoreApplication>
#include <QLabel>
#include <QVBoxLayout>

#include "Launcher/ProductSpecific/ProductSpecific.h"
#include "Launcher/Widgets/FramelessDialog.h"
#include "Launcher/Widgets/PushButton.h"
#include "Launcher/Widgets/WindowStyle.h"

namespace Kestrin {

void ShowMessagePrompt(const QString& text) {
    QFramelessDialog prompt(nullptr);
    // Style sheet selectors and findChild go by object names, so these are set before the style is
    // applied.
    prompt.setObjectName(QStringLiteral("PromptClass"));
    auto* layout = new QVBoxLayout(&prompt);
    auto* label = new QLabel(text, &prompt);
    label->setObjectName(QStringLiteral("textBrowser"));
    label->setWordWrap(true);
    layout->addWidget(label);
    auto* ok = new QVPushButton(&prompt);
    ok->setObjectName(QStringLiteral("yesButton"));
    ok->setText(QCoreApplication::translate("Prompt", "Ok"));
    ok->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(ok, 0, Qt::AlignHCenter);
    QObject::connect(ok, &QPushButton::clicked, &prompt, &QDialog::accept);
    prompt.setWindowTitle(GetProductName());
    ApplyProductStyleSheets(&prompt);
    // Runs a nested event loop; label, button and layout are freed with the prompt on return.
    prompt.exec();
}

}  // namespace Kestrin
