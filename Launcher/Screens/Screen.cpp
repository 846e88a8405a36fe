/*
 * Turns each language change into a restyle at once and a retranslate() later: changeEvent posts
 * an event of the class's own type, and event() consumes it. Return and Enter click the default
 * button if it can be pressed; other keys go on to QWidget.
 */
#include "Launcher/Screens/Screen.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>

#include "Launcher/Widgets/WindowStyle.h"

Screen::Screen(int type) : QWidget(nullptr), screenType(type) {}

void Screen::requestExit() {
    Q_EMIT exitApproved();
}

void Screen::setScreenType(int type) {
    screenType = type;
}

void Screen::retranslate() {}

bool Screen::event(QEvent* event) {
    if (event->type() == QEvent::Type(kRetranslateEvent)) {
        retranslate();
        return true;
    }
    return QWidget::event(event);
}

void Screen::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::LanguageChange) return;
    Kestrin::ApplyProductStyleSheets(this);
    // After every pending event of the switch, when the new translators answer.
    QCoreApplication::postEvent(this, new QEvent(QEvent::Type(kRetranslateEvent)), Qt::LowEventPriority);
}

void Screen::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // isVisible() is also false while the screen itself is hidden, so the key then falls through
    // to QWidget.
    if (enter && defaultButton && defaultButton->isEnabled() && defaultButton->isVisible()) {
        defaultButton->click();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}
