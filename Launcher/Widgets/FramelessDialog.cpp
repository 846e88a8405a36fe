/*
 * Turns mouse events into window moves: a left press stores the pointer's offset and sets a flag,
 * moves follow while the dialog is active, and the release clamps the window to the screen. A
 * language change restyles at once, then posts an event that returns through event() to
 * updateWindowTitle. MainWindowInstance may be null, both as default parent and as target of the
 * forwarded shortcuts.
 */
#include "Launcher/Widgets/FramelessDialog.h"

#include <QCoreApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>

#include "Launcher/Core/Game.h"
#include "Launcher/ProductSpecific/ProductSpecific.h"
#include "Launcher/Widgets/WindowStyle.h"

namespace Kestrin {

QWidget* MainWindowInstance = nullptr;

namespace {
int g_dynamicSkinIndex = 0;
}

int GetDynamicSkinIndex() {
    return g_dynamicSkinIndex;
}

void SetDynamicSkinIndex(int index) {
    g_dynamicSkinIndex = index;
}

}  // namespace Kestrin

QFramelessDialog::QFramelessDialog(QWidget* parent)
    : QDialog(parent ? parent : Kestrin::MainWindowInstance, Qt::Dialog | Qt::FramelessWindowHint) {
    // Written once: the style sheets pick their per-locale fonts by the locale the dialog was made in.
    setProperty("cssLocale", QLocale().name());
    setAttribute(Qt::WA_TranslucentBackground);
}

void QFramelessDialog::updateWindowTitle() {}

bool QFramelessDialog::event(QEvent* event) {
    if (event->type() == QEvent::Type(kRetitleEvent)) {
        updateWindowTitle();
        return true;
    }
    return QDialog::event(event);
}

void QFramelessDialog::setVisible(bool visible) {
    QDialog::setVisible(visible);
    if (!visible) return;
    if (const Kestrin::BaseProductSpecific* specific = Kestrin::GetCurrentProductSpecific())
        setWindowIcon(QIcon(specific->GetWindowIconPath()));
}

void QFramelessDialog::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // With the frame at (400, 300), a press at (410, 310) stores (10, 10); moving to (510, 360)
    // then puts the frame at (500, 350).
    dragOffset = event->globalPos() - frameGeometry().topLeft();
    dragging = true;
}

void QFramelessDialog::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton) || !dragging || !isActiveWindow()) return;
    move(event->globalPos() - dragOffset);
}

void QFramelessDialog::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    Kestrin::KeepWindowOnScreen(this);
    dragging = false;
}

void QFramelessDialog::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_M || event->key() == Qt::Key_S) && Kestrin::HasMetaModifier(event)) {
        if (Kestrin::MainWindowInstance) QCoreApplication::sendEvent(Kestrin::MainWindowInstance, event);
        return;
    }
    QDialog::keyPressEvent(event);
}

void QFramelessDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    QWidget* parent = parentWidget();
    if (!parent || windowModality() != Qt::NonModal) return;
    // Centred on its owner once, then a window of its own, so it can be moved off the owner.
    adjustPosition(parent);
    // Clearing the parent hides the window, so it must be shown again. Later resizes find no
    // parent and return early, and the old parent no longer deletes the dialog.
    setParent(nullptr);
    setVisible(true);
}

void QFramelessDialog::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::LanguageChange) return;
    Kestrin::ApplyProductStyleSheets(this);
    // Low priority lets events already waiting go first; the queue owns and deletes the event.
    QCoreApplication::postEvent(this, new QEvent(QEvent::Type(kRetitleEvent)), Qt::LowEventPriority);
}
