/*
 * Shows a message and reports the answer through accept and reject. The constructor loads the
 * form, finds its widgets by object name and hides the buttons the flags leave out. The
 * constructor and both setters end in updateWindowTitle, which rewrites label and captions from
 * the stored members. Keys answer by clicking a shown button, so they take the mouse's path.
 */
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

    // Each button serves two flags: Yes|No is 3, and 3 & 10 and 3 & 5 are both nonzero, so both
    // show; Ok is 4, and 4 & 10 is 0, so noButton is hidden.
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
        // Starts from the full message, because the label may hold a shortened text from the last
        // call.
        textBrowser->setText(message);
        Kestrin::ElideLabelText(textBrowser);
    }
    // A given text wins over the flag. For No, as for Yes below, nothing is written and the button
    // keeps the caption it has.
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

QVPushButton* Prompt::defaultButton() const {
    // isHidden tells an explicitly hidden button even before the dialog is shown, when isVisible
    // would be false for both.
    if (yesButton && !yesButton->isHidden()) return yesButton;
    if (noButton && !noButton->isHidden()) return noButton;
    return nullptr;
}

void Prompt::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_C && event->modifiers() == Qt::ControlModifier) {
        if (textBrowser) QApplication::clipboard()->setText(textBrowser->text(), QClipboard::Clipboard);
        event->accept();
        return;
    }
    // No button of the form takes the focus, so neither QDialog's default button nor a focused
    // button's Space would ever answer: both keys press the accepting button.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const int key = event->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) &&
        modifiers == Qt::NoModifier) {
        if (QVPushButton* button = defaultButton()) {
            // Repeats of a held key are swallowed without a click, so only a fresh press answers.
            if (!event->isAutoRepeat()) button->click();
            event->accept();
            return;
        }
    }
    QFramelessDialog::keyPressEvent(event);
}
