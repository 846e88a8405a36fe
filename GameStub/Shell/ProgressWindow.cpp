/*
 * Builds styled texts and renders them as HTML, fits a progress window to its contents, and runs a
 * modal alert. A styled text is a plain string with attribute ranges indexed in UTF-16 units;
 * ToHtml turns these into markup that the alert's rich-text label shows. The progress controller
 * does not own its widgets and derives the spacing from their present geometry. The alert owns its
 * dialog, and the dialog its children.
 */
#include "GameStub/Shell/ProgressWindow.h"

#include <QBuffer>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <algorithm>
#include <cstdarg>

namespace {

// A missing control counts as an empty rectangle at the origin, so the gap arithmetic needs no
// null checks.
QRect FrameOf(const QWidget* w) {
    return w != nullptr ? w->geometry() : QRect();
}

// The height a label's text takes at its width.
int FittedHeight(QLabel* label) {
    // A wrapped text's height depends on the width it is given, which sizeHint doesn't take from
    // the label's present size.
    if (label->wordWrap()) return label->heightForWidth(label->width());
    return label->sizeHint().height();
}

}  // namespace

StyledText StyledText::WithFormat(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const QString text = QString::vasprintf(format, arguments);
    va_end(arguments);
    return StyledText{text, {}};
}

StyledText StyledText::WithString(const QString& text) {
    return StyledText{text, {}};
}

StyledText StyledText::WithImage(const QImage& image) {
    return WithString(QString(QChar(0xFFFC)), "attachment", image);
}

StyledText StyledText::WithString(const QString& text, const QString& attribute, const QVariant& value) {
    StyledText styled{text, {}};
    if (!value.isNull()) styled.attributes.push_back({attribute, value, 0, int(text.size())});
    return styled;
}

StyledText StyledText::WithColor(const QString& text, const QColor& color) {
    return WithString(text, "color", color);
}

StyledText StyledText::WithBackgroundColor(const QString& text, const QColor& color) {
    return WithString(text, "background-color", color);
}

StyledText StyledText::WithLeftSide(const StyledText& left, const StyledText& right, double width) {
    StyledText styled = left;
    // The two extra units are the tab and the blank: after "Size" the right side starts at 4 + 2 =
    // 6.
    const int offset = int(left.text.size()) + 2;
    styled.text += "\t ";
    styled.text += right.text;
    // Copied by value, so shifting the range leaves the caller's right side unchanged. The left
    // side's ranges need no shift, as it stays at the start.
    for (Attribute a : right.attributes) {
        a.start += offset;
        styled.attributes.push_back(a);
    }
    styled.attributes.push_back({"right-tab-stop", width, 0, int(styled.text.size())});
    styled.attributes.push_back({"line-break", QString("clip"), 0, int(styled.text.size())});
    return styled;
}

// Works unit by unit and reads only colour, background colour and attachment; attributes with
// other names have no effect on the HTML.
QString StyledText::ToHtml() const {
    QString html;
    for (int i = 0; i < text.size(); ++i) {
        QString style;
        // Where ranges overlap with the same property, the later attribute wins, because CSS takes
        // the last declaration.
        for (const Attribute& a : attributes) {
            // The range is half-open: start 6 with length 3 covers units 6, 7 and 8.
            if (i < a.start || i >= a.start + a.length) continue;
            if (a.name == "color" || a.name == "background-color")
                style += a.name + ":" + a.value.value<QColor>().name() + ";";
        }
        // Escaping keeps the text from being read as markup: "a<b" becomes "a&lt;b".
        QString ch = QString(text[i]).toHtmlEscaped();
        for (const Attribute& a : attributes) {
            if (a.name != "attachment" || i < a.start || i >= a.start + a.length) continue;
            // The picture replaces its placeholder character and is embedded as base64 PNG, so the
            // label needs no image file.
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            a.value.value<QImage>().save(&buffer, "PNG");
            ch = "<img src=\"data:image/png;base64," + QString::fromLatin1(png.toBase64()) + "\">";
        }
        html += style.isEmpty() ? ch : "<span style=\"" + style + "\">" + ch + "</span>";
    }
    return html;
}

void OsProgressController::Connect() {
    // The connection captures this without a context object, so the controller must outlive any
    // click on the button.
    if (button != nullptr) QObject::connect(button, &QPushButton::clicked, [this] { ButtonClicked(); });
}

void OsProgressController::SizeToFit() {
    // All old frames are read before anything moves, since the gaps and margins below are computed
    // from them.
    const QRect labelFrame = FrameOf(label);
    const QRect textFrame = FrameOf(progressText);
    const QRect barFrame = FrameOf(progress);
    const QRect buttonFrame = FrameOf(button);
    const int bottom = window != nullptr ? window->height() : 0;
    // Gaps between the controls, top to bottom, and the margin below the button.
    const int gapA = textFrame.y() - (labelFrame.y() + labelFrame.height());
    const int gapB = barFrame.y() - (textFrame.y() + textFrame.height());
    const int gapC = buttonFrame.y() - (barFrame.y() + barFrame.height());
    const int bottomMargin = bottom - (buttonFrame.y() + buttonFrame.height());

    int textBottom = textFrame.y() + textFrame.height();
    if (progressText != nullptr) {
        // The one height that is measured afresh. If it grows from 20 to 60, the bar, the button
        // and the window's bottom edge all move down by 40.
        const int height = FittedHeight(progressText);
        const int y = labelFrame.y() + labelFrame.height() + gapA;
        progressText->setGeometry(textFrame.x(), y, textFrame.width(), height);
        textBottom = y + height;
    }
    int barBottom = textBottom + gapB + barFrame.height();
    if (progress != nullptr) {
        progress->setGeometry(barFrame.x(), textBottom + gapB, barFrame.width(), barFrame.height());
        // QRect's bottom() is the last row inside the rectangle, so one more gives the edge below
        // it.
        barBottom = progress->geometry().bottom() + 1;
    }
    int lowest = barBottom;
    // isHidden is true only after an explicit hide, so a button in a window not yet shown is still
    // laid out.
    if (button != nullptr && !button->isHidden()) {
        const int windowWidth = window != nullptr ? window->width() : 0;
        const int rightMargin = windowWidth - (buttonFrame.x() + buttonFrame.width());
        const int width = std::max(button->sizeHint().width(), kMinimumButtonWidth);
        // Keeps the right margin: in a window 400 wide with a margin of 20, a button of 96 goes to
        // 400 - 116 = 284.
        const int x = windowWidth - (width + rightMargin);
        button->setGeometry(x, barBottom + gapC, width, buttonFrame.height());
        lowest = barBottom + gapC + buttonFrame.height();
    }
    if (window != nullptr) window->resize(window->width(), lowest + bottomMargin);
}

AttributedAlertController::AttributedAlertController()
    : window_(new QDialog), button_(new QPushButton(window_)), textField_(new QLabel(window_)) {
    window_->resize(420, 160);
    textField_->setGeometry(20, 20, 380, 90);
    textField_->setWordWrap(true);
    textField_->setTextFormat(Qt::RichText);
    textField_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    button_->setGeometry(300, 120, 100, 28);
    button_->setText("OK");
    // With the dialog as context object, the connection ends when the dialog is deleted.
    QObject::connect(button_, &QPushButton::clicked, window_, [this] {
        window_->close();
        window_->done(0);
    });
}

AttributedAlertController::~AttributedAlertController() {
    // Deletes the button and the label too, as they are the dialog's children.
    delete window_;
}

void AttributedAlertController::SetWindowTitle(const QString& title) {
    window_->setWindowTitle(title);
}

void AttributedAlertController::SetButtonText(const QString& text) {
    const QRect old = button_->geometry();
    // Computed from x and width, as QRect's right() is one less. With the edge at 400, a new width
    // of 150 puts x at 250.
    const int right = old.x() + old.width();
    button_->setText(text);
    const int width = button_->sizeHint().width();
    button_->setGeometry(right - width, old.y(), width, old.height());
}

void AttributedAlertController::SetAttributedMessageText(const StyledText& text) {
    textField_->setText(text.ToHtml());
}

void AttributedAlertController::ShowAlert() {
    if (QScreen* s = QGuiApplication::primaryScreen()) {
        // move places the outer frame, so the frame with its title bar is what gets centred.
        QRect frame = window_->frameGeometry();
        frame.moveCenter(s->availableGeometry().center());
        window_->move(frame.topLeft());
    }
    window_->setModal(true);
    window_->show();
    window_->raise();
    window_->activateWindow();
    textField_->setFocus();
    // Blocks in a nested event loop, in which timers and clicks are still delivered.
    window_->exec();
}
