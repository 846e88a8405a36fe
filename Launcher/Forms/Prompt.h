// The launcher's one message box: a frameless dialog in the product's style with a message and
// one or two buttons, laid out by the product's "Prompt" form. Every question and error goes
// through it; Control+C copies the message as shown, Return and Space press its default button.
#pragma once

#include <QString>

#include "Launcher/Widgets/FramelessDialog.h"

class QFrame;
class QLabel;
class QVPushButton;

class Prompt : public QFramelessDialog {
    Q_OBJECT
public:
    enum Button { Yes = 1, No = 2, Ok = 4, Cancel = 8 };

    // The buttons are a combination of the flags: Yes|No for questions, Ok for errors, Ok|Cancel
    // for what can be retried.
    Prompt(const QString& message, int buttons);

    // Captions in place of the flags' own; an empty one leaves that button as the flags decide.
    void setButtonTexts(const QString& yesText, const QString& noText);
    void setMessage(const QString& text);

    void updateWindowTitle() override;

    // What Return, Enter and Space press: the accepting button, or the rejecting one when it is
    // the only one shown; null without either.
    QVPushButton* defaultButton() const;

public Q_SLOTS:
    void on_yesButton_clicked();
    void on_noButton_clicked();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QVPushButton* yesButton = nullptr;
    QVPushButton* noButton = nullptr;
    QFrame* frame = nullptr;
    QLabel* textBrowser = nullptr;
    QString message;
    QString yesText;
    QString noText;
    int buttons = 0;
};
