// What keeps the launcher's windows in the product's style and on the screen: the style-sheet
// rewrite for the product and locale, the screen clamp of a dragged window, re-polishing after a
// dynamic property changed, and the modifier of the launcher's shortcuts.
#pragma once

#include <string>

class QKeyEvent;
class QWidget;

namespace Kestrin {

// Rewrites the widget's style sheet for the locale through the current product's specifics. The
// first sheet is kept in the property "original-styleSheet" and every later rewrite starts from
// it; a widget without a sheet is left alone.
void ApplyProductStyleSheet(QWidget* widget, const std::string& locale);
// ApplyProductStyleSheet with the current game's text locale on the widget and every descendant.
void ApplyProductStyleSheets(QWidget* widget);

// Moves the window so that at least 50 pixels of its "clampSize" child (else of its whole frame)
// stay inside its screen's available area in each direction.
void ClampToScreen(QWidget* window);
inline void KeepWindowOnScreen(QWidget* window) {
    ClampToScreen(window);
}

// Unpolishes and polishes the widget again, so that rules on changed dynamic properties apply.
void RepolishWidget(QWidget* widget);

// True while Control is held: the key the launcher's shortcuts (mute, sound) use on every
// keyboard. Qt's Meta modifier is the Super key here, which desktops keep for themselves.
bool IsMetaModifierHeld(const QKeyEvent* event);
inline bool HasMetaModifier(const QKeyEvent* event) {
    return IsMetaModifierHeld(event);
}

}  // namespace Kestrin
