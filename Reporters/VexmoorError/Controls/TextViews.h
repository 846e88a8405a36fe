// The dialog's text controls: a multi-line text view with a grey placeholder shown only while it is
// empty and unfocused, where Tab moves the focus and Alt+Tab types a tab; a frame that draws the
// focus ring around the editable text view inside it while that view has the focus; and a label
// whose text stays vertically centred in its rectangle.
#pragma once

#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>

class ExtendedTextView : public QPlainTextEdit {
    Q_OBJECT
    Q_PROPERTY(QString placeholderString READ PlaceholderString WRITE SetPlaceholderString)
public:
    explicit ExtendedTextView(QWidget* parent = nullptr);

    // An empty text is taken too (it removes the placeholder); the view is redrawn.
    void SetPlaceholderString(const QString& text);
    QString PlaceholderString() const { return placeholder_; }
    // True while the placeholder is drawn: a placeholder, no text, and not the focus.
    bool ShowsPlaceholder() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    // Files dragged out of the attachment list are not typed in as text.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QString placeholder_;
};

class FocusRingScrollView : public QFrame {
    Q_OBJECT
public:
    explicit FocusRingScrollView(QWidget* parent = nullptr);
    ~FocusRingScrollView() override;
    // The ring is drawn while the focus lies inside this frame on a widget that is no read-only
    // text view, in the active window.
    bool ShouldDrawFocusRing() const { return shouldDrawFocusRing_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

private:
    void Decide(QWidget* responder);
    bool shouldDrawFocusRing_ = false;
    QPointer<QWidget> lastResp_;
    QMetaObject::Connection focusWatch_;
};

// The rectangle the text is drawn in: the bounds, unless editing, narrowed to the text's height and
// moved down by half the difference when the text is lower than the bounds.
QRect DrawingRectForBounds(const QRect& bounds, int textHeight, bool editingOrSelecting);

class RSVerticallyCenteredTextFieldCell : public QLabel {
    Q_OBJECT
public:
    explicit RSVerticallyCenteredTextFieldCell(QWidget* parent = nullptr);
    // The rectangle the text lands in now.
    QRect TextRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};
