// The base of every launcher dialog: frameless and translucent, dragged by any free part of it,
// kept on the screen, with the product's window icon and a locale property the product style
// sheets select on; after a language change it is restyled at once and re-titled a little later.
// Also the process-wide values the dialogs and the main window share.
// The room Widgets/ holds the frameless dialog base, the glow push button with its shadow and glow
// effects and sounds, the link web view on QtWebEngine, the shadow label, the pulsing staged
// progress bar and the progress presenter; label text fitting with path breaks and balanced lines,
// product style-sheet rewrites, the screen clamp, re-polishing and the shortcut modifier.
#pragma once

#include <QDialog>
#include <QPoint>

namespace Kestrin {

// The main window: every dialog's default parent, and where dialogs send the shortcuts that
// belong to it. Set once by the UI controller; GUI thread only.
extern QWidget* MainWindowInstance;

// Which skin of the product's forms is in use.
int GetDynamicSkinIndex();
void SetDynamicSkinIndex(int index);

}  // namespace Kestrin

class QFramelessDialog : public QDialog {
    Q_OBJECT
public:
    // The event a dialog posts itself after a language change: it re-titles on it.
    static constexpr int kRetitleEvent = 1000;

    // A null parent becomes the main window (itself possibly still null).
    explicit QFramelessDialog(QWidget* parent = nullptr);

    // Copies the dialog's title into the window title; the base has no title.
    virtual void updateWindowTitle();

    bool event(QEvent* event) override;
    void setVisible(bool visible) override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QPoint dragOffset;
    bool dragging = false;
};
