// Fitting a label's plain text to the width it may use: over-wide paths are broken after a
// separator near their middle, and long lines are wrapped into lines of about equal width.
#pragma once

class QFontMetrics;
class QLabel;
class QString;

namespace Kestrin {

// Fits the label's text to its available width and sets it; a text holding "<" anywhere is taken
// for rich text and left alone, and so is any text when no width is left.
void ElideLabelText(QLabel* label);

// The pixels the label's text may use: the parent's width less its layout's side margins and, in a
// horizontal box layout, every other widget below the parent with the layout's spacing; the
// label's own width when the parent has no layout. Less twice "shadowRadius" and twice "margin".
// May be 0 or negative.
int GetAvailableLabelWidth(const QLabel* label);

// Breaks the widest blank-separated word after a "/" or "\" at or after its middle (else the last
// one before it) until the widest word is narrower than the width or cannot be broken. The text
// comes back unchanged when the width is 0 or less.
QString SplitLongPaths(const QString& text, const QFontMetrics& metrics, int width);

// Wraps each line wider than the width at blanks into pieces of about equal width, none wider
// than the width where blanks allow it; empty lines stay. Unchanged under a Chinese default
// locale, and when the width is 0 or less.
QString WrapBalanced(const QString& text, const QFontMetrics& metrics, int width);

}  // namespace Kestrin
