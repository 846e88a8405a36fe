#include "Launcher/Forms/Prompt.h"

#include <QApplication>
#include <QClipboard>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>

#include "Launcher/Forms/Forms.h"
#include "Launcher/ProductSpecific/ProductSpecific.h"
#include "Launcher/Widgets/PushButton.h"
#include "Launcher/Widgets/TextFitting.h"
#include "Launcher/Widgets/WindowStyle.h"

Prompt::Prompt(const QString& text, int flags) : QFramelessDialog(nullptr), message(text), buttons(flags) {
    Kestrin::LoadForm(this, QStringLiteral("Prompt"), true);
    noButton = findChild<QVPushButton*>(QStringLiteral("noButton"));
    yesButton = findChild<QVPushButton*>(QStringLiteral("yesButton"));
    frame = findChild<QFrame*>(QStringLiteral("frame"));
    textBrowser = findChild<QLabel*>(QStringLiteral("textBrowser"));
    Kestrin::ApplyProductStyleSheets(this);

    // The whole prompt can be dragged, through its frame and text too.
    if (frame) frame->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (textBrowser) textBrowser->setAttribute(Qt::WA_TransparentForMouseEvents);

    if (noButton) noButton->setVisible(buttons & (No | Cancel));
    if (yesButton) yesButton->setVisible(buttons & (Yes | Ok));
    updateWindowTitle();
}

void Prompt::setButtonTexts(const QString& yes, const QString& no) {
    yesText = yes;
    noText = no;
    updateWindowTitle();
}

void Prompt::setMessage(const QString& text) {
    message = text;
    updateWindowTitle();
}

void Prompt::updateWindowTitle() {
    if (textBrowser) {
        textBrowser->setText(message);
        Kestrin::ElideLabelText(textBrowser);
    }
    if (noButton) {
        if (!noText.isEmpty())
            noButton->setText(noText);
        else if (buttons & Cancel)
            noButton->setText(tr("Cancel"));
    }
    if (yesButton) {
        if (!yesText.isEmpty())
            yesButton->setText(yesText);
        else if (buttons & Ok)
            yesButton->setText(tr("Ok"));
    }
    setWindowTitle(Kestrin::GetProductName());
}

void Prompt::on_yesButton_clicked() {
    accept();
}

void Prompt::on_noButton_clicked() {
    reject();
}

void Prompt::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_C && event->modifiers() == Qt::ControlModifier) {
        if (textBrowser) QApplication::clipboard()->setText(textBrowser->text(), QClipboard::Clipboard);
        event->accept();
        return;
    }
    QFramelessDialog::keyPressEvent(event);
}
