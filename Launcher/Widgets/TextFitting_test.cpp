// Label text fitting against measured widths: paths broken at separators, lines balanced, the
// width a label may use, and fitted labels on an X server with their screenshots.
#include "Launcher/Widgets/TextFitting.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest/QTest>
#include <algorithm>

#include "Launcher/Widgets/testdata/WidgetTestSupport.h"

namespace {

using namespace Kestrin;

// One fixed font for measuring and for the labels, so widths computed in a test are the widths the
// label draws with.
QFont TestFont() {
    return QFont(QStringLiteral("DejaVu Sans"), 10);
}

// Restores the default locale a case changed.
struct DefaultLocale {
    // Member initialisers run before this body, so saved already holds the old default when the
    // new one is set.
    explicit DefaultLocale(const QLocale& locale) { QLocale::setDefault(locale); }
    ~DefaultLocale() { QLocale::setDefault(saved); }
    QLocale saved = QLocale();
};

// Repeats "/folder0", "/folder1" and so on until the length is reached, then cuts to exactly that
// length, often inside a name: Path(20) is "/folder0/folder1/fol". The result starts with the
// separator and holds no blank, so any blank found in it after a split was put there by the split.
QString Path(int length, QChar separator = QLatin1Char('/')) {
    QString path;
    for (int i = 0; path.length() < length; ++i) path += separator + QStringLiteral("folder%1").arg(i);
    return path.left(length);
}

// The width is a third of the path's, so two pieces could never hold it and at least three must
// come back. Both separators go through the same checks.
TEST(SplitLongPaths, AnOverWidePathIsBrokenAtSeparatorsUntilEveryPieceFits) {
    WidgetTest::App();
    const QFontMetrics metrics(TestFont());
    for (const QChar separator : {QLatin1Char('/'), QLatin1Char('\\')}) {
        const QString path = Path(90, separator);
        const int width = metrics.horizontalAdvance(path) / 3;
        const QString split = SplitLongPaths(path, metrics, width);
        // The path itself has no blanks, so cutting at blanks gives back exactly the pieces that
        // were made.
        const QStringList pieces = split.split(QLatin1Char(' '));
        ASSERT_GE(pieces.size(), 3) << split.toStdString();
        for (int i = 0; i < pieces.size(); ++i) {
            EXPECT_LT(metrics.horizontalAdvance(pieces[i]), width) << pieces[i].toStdString();
            // Broken after a separator, so nothing is lost and every piece but the last ends with one.
            if (i + 1 < pieces.size()) {
                EXPECT_TRUE(pieces[i].endsWith(separator)) << pieces[i].toStdString();
            }
        }
        // Joining without anything between the pieces must give the path again: the inserted
        // blanks are the only change allowed.
        EXPECT_EQ(pieces.join(QString()), path);
    }
}

// In each case the text must come back character for character, either because no break would help
// or because the width rules out any fitting.
TEST(SplitLongPaths, WhatCannotBeBrokenStays) {
    WidgetTest::App();
    const QFontMetrics metrics(TestFont());
    const QString noSeparator = QStringLiteral("abcdefghijklmnopqrstuvwxyzabcdefghijklmnop");
    // A break after this "/" would leave the word as wide as before with nothing behind it, so it
    // must not count as a place to break.
    const QString trailing = QStringLiteral("abcdefghijklmnopqrstuvwxyzabcdefghijklmnop/");
    const QString narrow = QStringLiteral("short /a/b");
    struct Case {
        const char* what;
        QString text;
        int width;
    } const cases[] = {
        {"a word without separators", noSeparator, metrics.horizontalAdvance(noSeparator) / 3},
        {"its only separator is its last character", trailing, metrics.horizontalAdvance(trailing) / 3},
        {"every word already fits", narrow, metrics.horizontalAdvance(narrow) + 10},
        {"no width at all", Path(60), 0},
        {"a negative width", Path(60), -20},
    };
    for (const Case& c : cases) EXPECT_EQ(SplitLongPaths(c.text, metrics, c.width), c.text) << c.what;
}

// The path sits between ordinary words, so a break that moved or dropped a neighbour would show at
// the start or the end of the text.
TEST(SplitLongPaths, OnlyTheWidestWordIsBrokenAndTheOthersKeepTheirPlace) {
    WidgetTest::App();
    const QFontMetrics metrics(TestFont());
    const QString text = QStringLiteral("Install to ") + Path(60) + QStringLiteral(" now");
    // Slightly more than half the path's width: the path has to be broken at least once, while the
    // short words around it fit as they are.
    const int width = metrics.horizontalAdvance(Path(60)) / 2 + 5;
    const QString split = SplitLongPaths(text, metrics, width);
    EXPECT_TRUE(split.startsWith(QStringLiteral("Install to /"))) << split.toStdString();
    EXPECT_TRUE(split.endsWith(QStringLiteral(" now"))) << split.toStdString();
    // With the blanks taken out of both, the texts must match, which proves that nothing but
    // blanks was added. The source has three blanks, so the next check asks for at least four.
    EXPECT_EQ(QString(split).remove(QLatin1Char(' ')), QString(text).remove(QLatin1Char(' ')));
    EXPECT_GT(split.count(QLatin1Char(' ')), text.count(QLatin1Char(' ')));
}

// Cycles through seven words of different lengths, joined by single blanks: Words(9) runs from
// "alpha" to "golf" and then adds "alpha bravo". The uneven lengths keep the wrapped pieces from
// coming out equal by chance.
QString Words(int count) {
    static const char* const words[] = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf"};
    QStringList out;
    for (int i = 0; i < count; ++i) out << QLatin1String(words[i % 7]);
    return out.join(QLatin1Char(' '));
}

// Lines a greedy wrap would make: as many words as fit on each.
QStringList GreedyWrap(const QString& line, const QFontMetrics& metrics, int width) {
    QStringList out;
    QString current;
    for (const QString& word : line.split(QLatin1Char(' '))) {
        const QString candidate = current.isEmpty() ? word : current + QLatin1Char(' ') + word;
        // A word that starts a line is taken even when it is wider than the width, so no empty
        // line is ever made.
        if (!current.isEmpty() && metrics.horizontalAdvance(candidate) > width) {
            out << current;
            current = word;
        } else {
            current = candidate;
        }
    }
    // The words still held when the loop ends form the last line, which may be very short; the
    // balance test uses it as its lower bound.
    out << current;
    return out;
}

// The greedy wrap serves as the yardstick: balancing may cost one line more than it, but must not
// leave a short remainder at the end.
TEST(WrapBalanced, ALongLineBecomesPiecesOfAboutEqualWidthNoneWiderThanTheWidth) {
    WidgetTest::App();
    const QFontMetrics metrics(TestFont());
    for (const int words : {9, 15, 23, 40}) {
        const QString line = Words(words);
        // The line is two and a half times as wide as this, so it cannot stay whole.
        const int width = metrics.horizontalAdvance(line) * 2 / 5;
        const QStringList pieces = WrapBalanced(line, metrics, width).split(QLatin1Char('\n'));
        const QStringList greedy = GreedyWrap(line, metrics, width);
        ASSERT_GE(pieces.size(), 2) << words;
        // Wrapping turns blanks into line breaks, so joining the pieces with blanks must restore
        // the line.
        EXPECT_EQ(pieces.join(QLatin1Char(' ')), line);
        // Starting from the opposite extremes lets the first piece set both values, since no piece
        // may be wider than the width.
        int narrowest = width, widest = 0;
        for (const QString& piece : pieces) {
            EXPECT_LE(metrics.horizontalAdvance(piece), width) << piece.toStdString();
            narrowest = std::min(narrowest, metrics.horizontalAdvance(piece));
            widest = std::max(widest, metrics.horizontalAdvance(piece));
        }
        // No more lines than one beyond a greedy wrap, and no line as short as a greedy wrap's last.
        EXPECT_LE(pieces.size(), greedy.size() + 1) << words;
        EXPECT_GE(narrowest, metrics.horizontalAdvance(greedy.last())) << words;
        EXPECT_LT(widest - narrowest, width / 2)
            << words << ": " << pieces.join(QLatin1Char('|')).toStdString();
    }
}

// Wrapping the joined text must equal wrapping each line by itself, so the width of one line has
// no influence on the breaks in another.
TEST(WrapBalanced, LinesAreBalancedOneByOneAndEmptyLinesStay) {
    WidgetTest::App();
    const QFontMetrics metrics(TestFont());
    const QString first = Words(12), second = Words(20);
    const int width = metrics.horizontalAdvance(first) / 2;
    const QString wrapped = WrapBalanced(first + QStringLiteral("\n\n") + second, metrics, width);
    EXPECT_EQ(wrapped, WrapBalanced(first, metrics, width) + QStringLiteral("\n\n") +
                           WrapBalanced(second, metrics, width));
    // Two of the line breaks come from the empty line in the source, so more than three means that
    // wrapping added at least two of its own.
    EXPECT_GT(wrapped.count(QLatin1Char('\n')), 3);
    // Lines that fit, empty ones among them, come back as they were.
    const QString fits = QStringLiteral("one\n\ntwo three\n");
    EXPECT_EQ(WrapBalanced(fits, metrics, width), fits);
}

// There is no blank inside the run of 40 letters, so it stays whole although it is wider than the
// width; only the blank before it can become a line break.
TEST(WrapBalanced, AWordWiderThanTheWidthIsKeptAsItsOwnLastPiece) {
    WidgetTest::App();
    const QFontMetrics metrics(TestFont());
    const QString line = QStringLiteral("short ") + QString(40, QLatin1Char('w'));
    const int width = metrics.horizontalAdvance(QStringLiteral("short www"));
    EXPECT_EQ(WrapBalanced(line, metrics, width), QStringLiteral("short\n") + QString(40, QLatin1Char('w')));
}

// Thirty words are far wider than 100 pixels, so in the locale loop it is the locale, not a
// fitting width, that keeps the text whole.
TEST(WrapBalanced, NoWidthOrAChineseDefaultLocaleLeavesTheTextAlone) {
    WidgetTest::App();
    const QFontMetrics metrics(TestFont());
    const QString line = Words(30);
    EXPECT_EQ(WrapBalanced(line, metrics, 0), line);
    EXPECT_EQ(WrapBalanced(line, metrics, -5), line);
    for (const QLocale& locale :
         {QLocale(QLocale::Chinese, QLocale::China), QLocale(QLocale::Chinese, QLocale::Taiwan)}) {
        // Lives for one pass of the loop, so the earlier default is back before the next locale is
        // set and after the last one.
        DefaultLocale chinese(locale);
        EXPECT_EQ(WrapBalanced(line, metrics, 100), line);
    }
}

// The sum is 500 - 12 - 86 - 66 - 26 = 310, in both directions. The shadow radius then takes 2 * 4
// and the margin 2 * 3, which leaves 296.
TEST(GetAvailableLabelWidth, AHorizontalLayoutGivesTheParentsWidthLessMarginsAndEveryOtherDescendant) {
    WidgetTest::App();
    for (const auto direction : {QBoxLayout::LeftToRight, QBoxLayout::RightToLeft}) {
        QWidget parent;
        auto* layout = new QBoxLayout(direction, &parent);
        layout->setContentsMargins(5, 3, 7, 2);
        layout->setSpacing(6);
        auto* label = new QLabel(QStringLiteral("text"));
        auto* button = new QPushButton(QStringLiteral("Browse"));
        // Fixed widths keep the style's own size hints out of the expected sum.
        button->setFixedWidth(80);
        auto* box = new QWidget;
        box->setFixedWidth(60);
        auto* inner = new QLabel(QStringLiteral("inner"), box);  // a grandchild counts as well
        inner->setFixedWidth(20);
        layout->addWidget(label);
        layout->addWidget(button);
        layout->addWidget(box);
        parent.resize(500, 40);
        // The parent is never shown, so the layout has to be run by hand before any widths are
        // read.
        layout->activate();
        ASSERT_EQ(parent.width(), 500);
        EXPECT_EQ(GetAvailableLabelWidth(label), 500 - 5 - 7 - (80 + 6) - (60 + 6) - (20 + 6)) << direction;
        label->setProperty("shadowRadius", 4);
        label->setMargin(3);
        EXPECT_EQ(GetAvailableLabelWidth(label), 500 - 5 - 7 - (80 + 6) - (60 + 6) - (20 + 6) - 8 - 6);
    }
}

// Only a horizontal row shares its width among widgets. In the vertical layout the button below
// costs nothing, so 300 - 14 = 286 is left; without a layout the label's own width counts,
// whatever its siblings.
TEST(GetAvailableLabelWidth, OtherLayoutsAndNoLayout) {
    WidgetTest::App();
    {
        QWidget parent;
        auto* layout = new QVBoxLayout(&parent);
        layout->setContentsMargins(10, 0, 4, 0);
        auto* label = new QLabel(QStringLiteral("text"));
        layout->addWidget(label);
        layout->addWidget(new QPushButton(QStringLiteral("Other")));
        parent.resize(300, 200);
        layout->activate();
        EXPECT_EQ(GetAvailableLabelWidth(label), 300 - 10 - 4);
    }
    {
        QWidget parent;
        auto* label = new QLabel(QStringLiteral("text"), &parent);
        new QPushButton(QStringLiteral("Other"), &parent);
        label->resize(123, 20);
        EXPECT_EQ(GetAvailableLabelWidth(label), 123);
        // A property that is not a number counts as none.
        label->setProperty("shadowRadius", QStringLiteral("wide"));
        EXPECT_EQ(GetAvailableLabelWidth(label), 123);
        label->setProperty("shadowRadius", 70);
        // The result is -17 and is not raised to 0: callers must be ready for a negative width.
        EXPECT_EQ(GetAvailableLabelWidth(label), 123 - 140);
    }
    {
        // With no parent at all there is nothing to subtract from, and the label's own width is
        // the answer.
        QLabel alone(QStringLiteral("text"));
        alone.resize(77, 20);
        EXPECT_EQ(GetAvailableLabelWidth(&alone), 77);
    }
}

// A label of the width in a frameless window of its own, shown on the X server.
struct Shown {
    // The label sits in the window without a layout, so the width it may use is simply the width
    // given here. The window owns the label and deletes it.
    explicit Shown(int width) {
        window.setWindowFlags(Qt::FramelessWindowHint);
        label = new QLabel(&window);
        label->setFont(TestFont());
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // Black on white makes the text the only dark thing in the picture, which the pixel checks
        // rely on.
        label->setStyleSheet(QStringLiteral("QLabel { background: white; color: black; }"));
        label->setGeometry(0, 0, width, 20);
        window.resize(width, 20);
    }
    // Grows the label to its text's height, shows it and saves its screenshot.
    void Show(const QString& name) {
        // Read after the text was fitted, because each line break that was added makes the hint
        // taller.
        const int height = label->sizeHint().height();
        label->resize(label->width(), height);
        window.resize(label->width(), height);
        window.show();
        // Waits until the window is really on the screen, so the screenshot shows painted content.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        WidgetTest::SaveShot(label, name);
    }
    QWidget window;
    QLabel* label;
};

// True when no dark pixel lies in the rightmost columns: no line runs into the label's edge.
bool RightEdgeIsClear(QLabel* label, int columns) {
    const QImage image = label->grab().toImage();
    // A grab is made in device pixels: a 260 pixel wide label may give an image 520 wide. The
    // ratio is then 2, and one label column covers two image columns.
    const int ratio = int(image.width() / label->width());
    for (int x = image.width() - columns * ratio; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            if (qGray(image.pixel(x, y)) < 160) return false;
    return true;
}

// The second text is plain, but its bare "<" is enough for it to count as rich text. Both texts
// are much wider than 120, so only that rule keeps them whole.
TEST(ElideLabelTextOnScreen, RichTextIsNeverChanged) {
    ON_X_SERVER();
    for (const QString& text : {QStringLiteral("<b>") + Words(30) + QStringLiteral("</b>"),
                                Words(20) + QStringLiteral(" a < b ") + Path(120)}) {
        Shown shown(120);
        shown.label->setText(text);
        ElideLabelText(shown.label);
        EXPECT_EQ(shown.label->text(), text);
    }
}

// A path alone, words alone, and a path between words: the last needs both steps, since the blanks
// put into the path are where the lines can then be wrapped.
TEST(ElideLabelTextOnScreen, APathAndAParagraphAreFittedToTheLabel) {
    ON_X_SERVER();
    struct Case {
        const char* name;
        QString text;
        int width;
    } const cases[] = {
        {"fitted-path", Path(140), 260},
        {"fitted-paragraph", Words(40), 300},
        {"fitted-mixed",
         QStringLiteral("The game will be installed in ") + Path(90) + QStringLiteral(" on this disk."), 240},
    };
    for (const Case& c : cases) {
        Shown shown(c.width);
        shown.label->setText(c.text);
        ElideLabelText(shown.label);
        // Taken from the label itself, so the lines are measured with the font it draws them in.
        const QFontMetrics metrics(shown.label->font());
        const QStringList lines = shown.label->text().split(QLatin1Char('\n'));
        EXPECT_GT(lines.size(), 1) << c.name;
        for (const QString& line : lines)
            EXPECT_LE(metrics.horizontalAdvance(line), c.width) << c.name << ": " << line.toStdString();
        shown.Show(QLatin1String(c.name));
        EXPECT_TRUE(RightEdgeIsClear(shown.label, 1)) << c.name;
    }
}

// The text starts with a single blank, so a second one can only come from splitting the path, and
// the absence of line breaks shows that wrapping was skipped.
TEST(ElideLabelTextOnScreen, UnderAChineseDefaultLocaleOnlyPathsAreSplit) {
    ON_X_SERVER();
    DefaultLocale chinese(QLocale(QLocale::Chinese, QLocale::China));
    Shown shown(200);
    const QString text = QStringLiteral("Folder ") + Path(80);
    shown.label->setText(text);
    ElideLabelText(shown.label);
    EXPECT_FALSE(shown.label->text().contains(QLatin1Char('\n')));
    EXPECT_GT(shown.label->text().count(QLatin1Char(' ')), 1);
    // 200 is the full label width, as this label has no layout, shadow or margin to subtract.
    EXPECT_EQ(shown.label->text(), SplitLongPaths(text, QFontMetrics(shown.label->font()), 200));
}

// The radius takes 2 * 30 from a width of 40, which leaves -20, so even a long paragraph with a
// path has to stay as it is.
TEST(ElideLabelTextOnScreen, ALabelWithNoWidthLeftKeepsItsText) {
    ON_X_SERVER();
    Shown shown(40);
    shown.label->setProperty("shadowRadius", 30);
    const QString text = Words(20) + QLatin1Char(' ') + Path(100);
    shown.label->setText(text);
    ElideLabelText(shown.label);
    EXPECT_EQ(shown.label->text(), text);
}

// A product window's install-folder row as the options screen lays it out: the folder label beside
// its browse button in a horizontal row, under a title.
TEST(ElideLabelTextOnScreen, TheInstallFolderLabelOfAProductWindowShowsEveryLineInside) {
    ON_X_SERVER();
    QWidget window;
    window.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    window.setStyleSheet(QStringLiteral("QWidget { background: white; color: black; }"));
    auto* column = new QVBoxLayout(&window);
    column->addWidget(new QLabel(QStringLiteral("Install location")));
    auto* row = new QWidget;
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(8, 4, 8, 4);
    rowLayout->setSpacing(10);
    auto* folder = new QLabel;
    folder->setObjectName(QStringLiteral("installFolderLabel"));
    folder->setFont(TestFont());
    folder->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Expanding lets the label take all of the row that the fixed-width button leaves over.
    folder->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* browse = new QPushButton(QStringLiteral("Browse..."));
    browse->setFixedWidth(90);
    rowLayout->addWidget(folder);
    rowLayout->addWidget(browse);
    column->addWidget(row);
    column->addStretch();
    window.resize(460, 220);
    window.show();
    // The width is read from the real layout, so the window must be up and laid out before the
    // text is fitted.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // The prefix has 19 characters and the generated part 181, which makes 200 in total.
    const QString path = QStringLiteral("/Users/player/Games") + Path(181);
    ASSERT_EQ(path.length(), 200);
    folder->setText(path);
    ElideLabelText(folder);
    // The row takes the label's new height, then the window the row's.
    rowLayout->activate();
    column->activate();

    const QFontMetrics metrics(folder->font());
    const QStringList lines = folder->text().split(QLatin1Char('\n'));
    EXPECT_GT(lines.size(), 1);
    // Removing line breaks and blanks must give the path back, since it holds neither: no
    // character was lost or replaced by dots.
    EXPECT_EQ(QString(folder->text()).remove(QLatin1Char('\n')).remove(QLatin1Char(' ')), path);
    for (const QString& line : lines)
        EXPECT_LE(metrics.horizontalAdvance(line), folder->contentsRect().width()) << line.toStdString();
    // The row must have grown with the text; a label left at one line's height would cut off the
    // lower lines.
    EXPECT_GE(folder->height(), lines.size() * metrics.lineSpacing());
    WidgetTest::SaveShot(&window, QStringLiteral("install-folder-window"));
    WidgetTest::SaveShot(folder, QStringLiteral("install-folder-label"));
    // Nothing runs into the label's right or bottom edge, and the browse button keeps its place.
    EXPECT_TRUE(RightEdgeIsClear(folder, 1));
    const QImage image = folder->grab().toImage();
    // The same darkness limit as for the right edge, here on the lowest pixel row, where a cut-off
    // line of text would show.
    for (int x = 0; x < image.width(); ++x) EXPECT_GE(qGray(image.pixel(x, image.height() - 1)), 160) << x;
    EXPECT_GT(browse->x(), folder->geometry().right());
}

}  // namespace
