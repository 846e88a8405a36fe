// Two small windows of the shell: a progress window (label, progress text, bar and cancel button)
// that lays itself out to fit its texts, and a modal alert whose message is styled text; and the
// styled texts they show.
#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <QVariant>
#include <vector>

class QDialog;
class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;

// A text with attributes, each over a range of it.
struct StyledText {
    struct Attribute {
        QString name;
        QVariant value;
        int start;
        int length;
    };
    QString text;
    std::vector<Attribute> attributes;

    // A text formatted as printf does (%s takes UTF-8), without attributes.
    static StyledText WithFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static StyledText WithString(const QString& text);
    // The attribute over the whole text; none when the value is null.
    static StyledText WithString(const QString& text, const QString& attribute, const QVariant& value);
    static StyledText WithColor(const QString& text, const QColor& color);
    static StyledText WithBackgroundColor(const QString& text, const QColor& color);
    // The left side, a tab and a blank, the right side; one right-aligned tab stop at the width,
    // lines clipped.
    static StyledText WithLeftSide(const StyledText& left, const StyledText& right, double width);
    // One attachment showing the image: the object replacement character carrying it.
    static StyledText WithImage(const QImage& image);
    // As HTML for a label (an attachment as an inline picture).
    QString ToHtml() const;
};

// The window's controls (any may be missing). Positions are the widgets' own (y grows downward).
class OsProgressController {
public:
    QWidget* window = nullptr;
    QProgressBar* progress = nullptr;
    QLabel* label = nullptr;
    QLabel* progressText = nullptr;
    QPushButton* button = nullptr;
    bool userCancelled = false;

    // Connects the button.
    void Connect();
    void ButtonClicked() { userCancelled = true; }
    // Fits the progress text and the button, keeps the gaps between the controls and the bottom
    // margin, and sets the window's height.
    void SizeToFit();
    static constexpr int kMinimumButtonWidth = 96;
};

class AttributedAlertController {
public:
    AttributedAlertController();
    ~AttributedAlertController();
    AttributedAlertController(const AttributedAlertController&) = delete;
    AttributedAlertController& operator=(const AttributedAlertController&) = delete;

    void SetWindowTitle(const QString& title);
    // Keeps the button's right edge.
    void SetButtonText(const QString& text);
    void SetAttributedMessageText(const StyledText& text);
    // Runs modally until the button is clicked.
    void ShowAlert();

    QDialog* Window() const { return window_; }
    QPushButton* Button() const { return button_; }
    QLabel* TextField() const { return textField_; }

private:
    QDialog* window_;
    QPushButton* button_;
    QLabel* textField_;
};
