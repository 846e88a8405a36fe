/*
 * Rewrites style sheets for the current product and a locale, clamps windows to the screen,
 * re-polishes widgets and tests a key event's modifiers. The rewrite keeps its only state on the
 * widget itself, in a dynamic property, so repeated calls do not pile up. Apart from the tree
 * variant calling the single-widget one, the functions are independent.
 */
#include "Launcher/Widgets/WindowStyle.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QStyle>
#include <QVariant>
#include <QWidget>

#include "Launcher/Core/Game.h"
#include "Launcher/ProductSpecific/ProductSpecific.h"

namespace Kestrin {

namespace {
const char kOriginalStyleSheet[] = "original-styleSheet";
}

void ApplyProductStyleSheet(QWidget* widget, const std::string& locale) {
    QString sheet = widget->styleSheet();
    if (sheet.isEmpty()) return;
    const QVariant original = widget->property(kOriginalStyleSheet);
    if (original.isValid())
        sheet = original.toString();
    else
        widget->setProperty(kOriginalStyleSheet, sheet);
    // The original is stored before this check, so a call without product specifics still records
    // it and leaves the sheet as it is.
    const BaseProductSpecific* specific = GetCurrentProductSpecific();
    if (!specific) return;
    widget->setStyleSheet(specific->LocalizeStyleSheet(sheet, locale));
}

void ApplyProductStyleSheets(QWidget* widget) {
    const std::string locale = GetCurrentGame()->uiLocale;
    ApplyProductStyleSheet(widget, locale);
    for (QWidget* child : widget->findChildren<QWidget*>()) ApplyProductStyleSheet(child, locale);
}

void ClampToScreen(QWidget* window) {
    const QRect frame = window->frameGeometry();
    QRect area = frame;
    // The child may be nested, so mapTo turns its origin into window coordinates before the
    // window's position is added.
    if (const QWidget* clamp = window->findChild<QWidget*>(QStringLiteral("clampSize")))
        area = QRect(clamp->mapTo(window, QPoint(0, 0)), clamp->size()).translated(window->pos());
    const QScreen* screen = window->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect available = screen->availableGeometry();

    // Each test starts from the current position, so the second one of an axis wins.
    const QPoint current = window->pos();
    QPoint position = current;
    // QRect edges are inclusive: with available.left() at 0 and area.right() at -1881, the window
    // moves by 1930, which puts that edge at 49, the 50th column.
    if (area.right() < available.left() + 50)
        position.setX(current.x() + available.left() + 49 - area.right());
    if (area.left() > available.right() - 49)
        position.setX(current.x() + available.right() - 49 - area.left());
    if (area.bottom() < available.top() + 50)
        position.setY(current.y() + available.top() + 49 - area.bottom());
    if (area.top() > available.bottom() - 49)
        position.setY(current.y() + available.bottom() - 49 - area.top());
    window->move(position);
}

void RepolishWidget(QWidget* widget) {
    QStyle* style = widget->style();
    style->unpolish(widget);
    style->polish(widget);
}

bool IsMetaModifierHeld(const QKeyEvent* event) {
    return event->modifiers().testFlag(Qt::ControlModifier);
}

}  // namespace Kestrin
