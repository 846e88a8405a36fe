#include "Launcher/Widgets/TextFitting.h"

#include <QBoxLayout>
#include <QFontMetrics>
#include <QLabel>
#include <QLocale>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace Kestrin {

namespace {

// A missing property, or one that is not a number, counts as 0.
int IntProperty(const QObject* object, const char* name) {
    bool ok = false;
    const int value = object->property(name).toInt(&ok);
    return ok ? value : 0;
}

int LinesNeeded(int pixels, int width) {
    return (pixels - 1) / width + 1;
}

// One line's pieces; the line is known to be wider than the width.
QStringList WrapLine(const QString& line, const QFontMetrics& metrics, int width) {
    QStringList pieces;
    QString rest = line;
    int restWidth = metrics.horizontalAdvance(rest);
    bool extra = false;
    while (restWidth > width) {
        const int n = LinesNeeded(restWidth, width) + (extra ? 1 : 0);
        const int target = rest.length() / n;
        int blank = rest.indexOf(QLatin1Char(' '), target);
        if (blank < 0 || metrics.horizontalAdvance(rest.left(blank)) > width) {
            blank = rest.lastIndexOf(QLatin1Char(' '), target);
            if (blank < 0 || metrics.horizontalAdvance(rest.left(blank)) > width) break;
        }
        const QString after = rest.mid(blank + 1);
        const int afterWidth = metrics.horizontalAdvance(after);
        if (extra || LinesNeeded(afterWidth, width) != n) {
            pieces << rest.left(blank);
            rest = after;
            restWidth = afterWidth;
            extra = false;
        } else {
            // The rest would still need as many lines as the whole: aim at one more piece.
            extra = true;
        }
    }
    pieces << rest;
    return pieces;
}

}  // namespace

int GetAvailableLabelWidth(const QLabel* label) {
    int width = 0;
    const QWidget* parent = label->parentWidget();
    const QLayout* layout = parent ? parent->layout() : nullptr;
    if (layout) {
        const QMargins margins = layout->contentsMargins();
        width = parent->width() - margins.left() - margins.right();
        const auto* box = qobject_cast<const QBoxLayout*>(layout);
        if (box &&
            (box->direction() == QBoxLayout::LeftToRight || box->direction() == QBoxLayout::RightToLeft)) {
            for (const QWidget* other : parent->findChildren<QWidget*>())
                if (other != label) width -= other->width() + layout->spacing();
        }
    } else {
        width = label->width();
    }
    return width - 2 * IntProperty(label, "shadowRadius") - 2 * IntProperty(label, "margin");
}

QString SplitLongPaths(const QString& text, const QFontMetrics& metrics, int width) {
    if (width <= 0) return text;
    static const QRegularExpression separator(QStringLiteral("[/\\\\]"));
    QString result = text;
    for (;;) {
        QStringList parts = result.split(QLatin1Char(' '));
        int longest = 0;
        for (int i = 1; i < parts.size(); ++i)
            if (parts[i].length() > parts[longest].length()) longest = i;
        const QString part = parts[longest];
        if (metrics.horizontalAdvance(part) < width) break;
        const int middle = part.length() / 2;
        int at = part.indexOf(separator, middle);
        if (at < 0) at = part.lastIndexOf(separator, middle);
        if (at < 0) break;
        const QString right = part.mid(at + 1);
        if (right.isEmpty()) break;
        parts[longest] = part.left(at + 1);
        parts.insert(longest + 1, right);
        result = parts.join(QLatin1Char(' '));
    }
    return result;
}

QString WrapBalanced(const QString& text, const QFontMetrics& metrics, int width) {
    // Each round divides by the width: nothing can be fitted into none.
    if (width <= 0) return text;
    if (QLocale().language() == QLocale::Chinese) return text;
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines) {
        if (metrics.horizontalAdvance(line) <= width) continue;
        line = WrapLine(line, metrics, width).join(QLatin1Char('\n'));
    }
    return lines.join(QLatin1Char('\n'));
}

void ElideLabelText(QLabel* label) {
    const QString text = label->text();
    if (text.contains(QLatin1Char('<'))) return;
    const int width = GetAvailableLabelWidth(label);
    // The font the label draws with: its style sheet's, which an unpolished label does not have
    // yet. Lines measured in another font come out too wide, and the label breaks them again
    // wherever they overflow, inside words too.
    label->ensurePolished();
    const QFontMetrics metrics(label->font());
    label->setText(WrapBalanced(SplitLongPaths(text, metrics, width), metrics, width));
}

}  // namespace Kestrin
