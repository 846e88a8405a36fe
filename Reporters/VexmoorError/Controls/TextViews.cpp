/*
 * Paints the dialog's text controls and steers their focus. The text view draws its placeholder
 * over Qt's own painting, so a focus change must ask for a repaint; it also takes Tab out of Qt's
 * usual handling and swallows drags that come from the attachment list. The frame hears of focus
 * changes in the whole application, of being shown and of window activation, and all of these end
 * in Decide, which alone sets the ring state. The label centres its text through a rectangle
 * computed anew at each painting.
 */
#include "Reporters/VexmoorError/Controls/TextViews.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QTextDocument>

#include "Reporters/VexmoorError/Controls/Attachments.h"

namespace {

// A drag from another application has no source widget; the cast then gives null and the drag
// takes the normal path.
bool FromAttachmentList(const QDropEvent* event) {
    return qobject_cast<AttachmentsTableView*>(event->source()) != nullptr;
}

}  // namespace

ExtendedTextView::ExtendedTextView(QWidget* parent) : QPlainTextEdit(parent) {
    // Its own placeholder: Qt's shows while the view is focused.
    QPlainTextEdit::setPlaceholderText(QString());
}

void ExtendedTextView::SetPlaceholderString(const QString& text) {
    placeholder_ = text;
    // The text is painted on the viewport, a child widget, so that is what has to be redrawn.
    viewport()->update();
}

bool ExtendedTextView::ShowsPlaceholder() const {
    return !placeholder_.isEmpty() && document()->isEmpty() && !hasFocus();
}

void ExtendedTextView::paintEvent(QPaintEvent* event) {
    // The base class paints first; the placeholder goes on top of its background.
    QPlainTextEdit::paintEvent(event);
    if (!ShowsPlaceholder()) return;
    QPainter painter(viewport());
    painter.setFont(font());
    painter.setPen(QColor(0x80, 0x80, 0x80));
    // The document's margin is used so that the placeholder starts about where typed text would.
    const qreal padding = document()->documentMargin();
    const QRectF area = QRectF(viewport()->rect()).adjusted(padding, padding, -padding, -padding);
    painter.drawText(area, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, placeholder_);
}

bool ExtendedTextView::event(QEvent* event) {
    // Tab reaches keyPressEvent: the focus moves here, not in the widget's own focus chain code.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Returning true ends the key here, whatever keyPressEvent did with it; the base class
        // would otherwise handle it a second time.
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            keyPressEvent(key);
            return true;
        }
    }
    return QPlainTextEdit::event(event);
}

void ExtendedTextView::keyPressEvent(QKeyEvent* event) {
    const bool alt = event->modifiers() & Qt::AltModifier;
    // Tested before the plain Tab case further down, which would match as well and move the focus
    // instead.
    if (event->key() == Qt::Key_Tab && alt) {
        insertPlainText(QStringLiteral("\t"));
        return;
    }
    // Shift+Tab may arrive as Backtab or as Tab with the Shift modifier; both go backwards.
    if (event->key() == Qt::Key_Backtab ||
        (event->key() == Qt::Key_Tab && (event->modifiers() & Qt::ShiftModifier))) {
        // The text edit keeps the focus for itself in its own version.
        QWidget::focusNextPrevChild(false);
        return;
    }
    if (event->key() == Qt::Key_Tab) {
        QWidget::focusNextPrevChild(true);
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void ExtendedTextView::focusInEvent(QFocusEvent* event) {
    QPlainTextEdit::focusInEvent(event);
    viewport()->update();
}

void ExtendedTextView::focusOutEvent(QFocusEvent* event) {
    QPlainTextEdit::focusOutEvent(event);
    viewport()->update();
}

void ExtendedTextView::dragEnterEvent(QDragEnterEvent* event) {
    if (FromAttachmentList(event)) {
        // Accepted as a target so that the drag ends here; nothing is inserted.
        event->setDropAction(Qt::IgnoreAction);
        event->accept();
        return;
    }
    QPlainTextEdit::dragEnterEvent(event);
}

// Moves are answered separately from the enter event; without this the base class would handle
// them as a text drag again.
void ExtendedTextView::dragMoveEvent(QDragMoveEvent* event) {
    if (FromAttachmentList(event)) {
        event->setDropAction(Qt::IgnoreAction);
        event->accept();
        return;
    }
    QPlainTextEdit::dragMoveEvent(event);
}

void ExtendedTextView::dropEvent(QDropEvent* event) {
    if (FromAttachmentList(event)) {
        event->setDropAction(Qt::IgnoreAction);
        event->accept();
        return;
    }
    QPlainTextEdit::dropEvent(event);
}

FocusRingScrollView::FocusRingScrollView(QWidget* parent) : QFrame(parent) {
    // Leaves the three pixels at each edge in which paintEvent draws the ring.
    setContentsMargins(3, 3, 3, 3);
    // When the focus leaves the application the new widget is null, which Decide takes as no ring.
    focusWatch_ =
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { Decide(now); });
}

FocusRingScrollView::~FocusRingScrollView() {
    // Must happen here: the children are destroyed later, in the base destructor, and a focus
    // change at that time would call Decide on a frame whose own members are already gone.
    disconnect(focusWatch_);
}

void FocusRingScrollView::Decide(QWidget* responder) {
    bool ring = false;
    if (responder != nullptr && isAncestorOf(responder) && window()->isActiveWindow()) {
        // The text view itself, or the text view whose viewport has the focus.
        const QPlainTextEdit* text = nullptr;
        // Climbs from the focused widget up to, but not including, this frame. If no text view is
        // met, as with a line edit, the ring is drawn.
        for (QWidget* w = responder; w != nullptr && w != this && text == nullptr; w = w->parentWidget())
            text = qobject_cast<const QPlainTextEdit*>(w);
        ring = text == nullptr || !text->isReadOnly();
    }
    lastResp_ = responder;
    if (ring != shouldDrawFocusRing_) {
        shouldDrawFocusRing_ = ring;
        update();
    }
}

void FocusRingScrollView::showEvent(QShowEvent* event) {
    QFrame::showEvent(event);
    // A child may already hold the focus when the frame appears, with no focus change to follow.
    Decide(QApplication::focusWidget());
}

bool FocusRingScrollView::event(QEvent* event) {
    // A window that stops being the key window loses its ring.
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate)
        Decide(event->type() == QEvent::WindowActivate ? QApplication::focusWidget() : nullptr);
    return QFrame::event(event);
}

void FocusRingScrollView::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    if (!shouldDrawFocusRing_) return;
    QPainter painter(this);
    QPen pen(palette().color(QPalette::Highlight));
    pen.setWidth(3);
    painter.setPen(pen);
    // The pen is three pixels wide and centred on the line. In a frame 100 wide the left line runs
    // along column 1 and covers 0 to 2, the right one along 98 and covers 97 to 99, so nothing is
    // clipped and nothing reaches the content.
    painter.drawRect(rect().adjusted(1, 1, -2, -2));
}

QRect DrawingRectForBounds(const QRect& bounds, int textHeight, bool editingOrSelecting) {
    QRect rect = bounds;
    if (!editingOrSelecting && textHeight < rect.height()) {
        const int difference = rect.height() - textHeight;
        // setTop leaves the bottom edge in place, so the height has to be set after it. Top 10,
        // height 40 and text 20 give top 20 with height 30, and then height 20.
        rect.setTop(rect.top() + difference / 2);
        rect.setHeight(textHeight);
    }
    return rect;
}

RSVerticallyCenteredTextFieldCell::RSVerticallyCenteredTextFieldCell(QWidget* parent) : QLabel(parent) {}

QRect RSVerticallyCenteredTextFieldCell::TextRect() const {
    const QRect bounds = contentsRect();
    // Measured with word wrap, as it is painted; a different flag in either place would put
    // wrapped text off centre.
    const int height =
        fontMetrics().boundingRect(bounds, int(alignment() | Qt::TextWordWrap), text()).height();
    return DrawingRectForBounds(bounds, height, false);
}

// QLabel's own painting is not called, since it would draw the text a second time. The rectangle
// is already centred, so the label's vertical alignment is dropped and the text starts at its top.
void RSVerticallyCenteredTextFieldCell::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setFont(font());
    const Qt::Alignment horizontal = alignment() & Qt::AlignHorizontal_Mask;
    painter.drawText(TextRect(), int(horizontal | Qt::AlignTop | Qt::TextWordWrap), text());
}
