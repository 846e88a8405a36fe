/*
 * Shows Qt message boxes, either modal to the program or as a sheet on one window. The modal calls
 * first make sure that a display can be reached, writing the texts to standard error if not, then
 * create the QApplication when there is none, fill a box and block until it closes. BeginSheet
 * does neither of the first two steps, so it needs a QApplication that already runs. The caller's
 * button index travels in each button's "order" property, which Fill sets and Press, ButtonTitles
 * and PressedIndex depend on.
 */
#include "Platform/AppKit/Alert.h"

#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace Vexmoor::Platform::AppKit {

namespace {

// Read once while a box is being prepared. Changing the hook later does not affect a box whose
// call is already queued.
std::atomic<AlertShownHook> shownHook{nullptr};

// Holds only a reference to the box and lives on the stack of the timer callback, so a hook must
// not keep it after returning.
class QtShownAlert : public ShownAlert {
public:
    explicit QtShownAlert(QMessageBox& box) : box_(box) {}
    bool SaveGrab(const std::string& pngPath) override {
        return box_.grab().save(QString::fromStdString(pngPath), "PNG");
    }
    void Dismiss() override {
        // Clicking, rather than just closing, makes the box remember the button for PressedIndex.
        // A box without a default button is ended with Ok instead, and no button counts as
        // clicked.
        if (QAbstractButton* button = box_.defaultButton())
            button->click();
        else
            box_.done(QMessageBox::Ok);
    }
    void Press(size_t index) override {
        const QList<QAbstractButton*> buttons = Ordered(box_);
        // An index past the last button does nothing, and the box stays open.
        if (index < size_t(buttons.size())) buttons[int(index)]->click();
    }
    std::vector<std::string> ButtonTitles() override {
        std::vector<std::string> titles;
        for (QAbstractButton* button : Ordered(box_)) titles.push_back(button->text().toStdString());
        return titles;
    }
    // The box's own buttons in the order they were given (their "order" property).
    static QList<QAbstractButton*> Ordered(QMessageBox& box) {
        QList<QAbstractButton*> buttons = box.buttons();
        // The box may list its buttons in another order than they were added, hence the sort. A
        // button without the property counts as 0.
        std::sort(buttons.begin(), buttons.end(), [](QAbstractButton* a, QAbstractButton* b) {
            return a->property("order").toInt() < b->property("order").toInt();
        });
        return buttons;
    }

private:
    QMessageBox& box_;
};

QMessageBox::Icon IconOf(AlertStyle style) {
    switch (style) {
        case AlertStyle::kInformational:
            return QMessageBox::Information;
        case AlertStyle::kCritical:
            return QMessageBox::Critical;
        default:
            return QMessageBox::Warning;
    }
}

void Fill(QMessageBox& box, const AlertText& text, const std::vector<std::string>& buttons,
          AlertStyle style) {
    box.setIcon(IconOf(style));
    box.setWindowTitle(QString::fromStdString(text.title));
    box.setText(QString::fromStdString(text.message));
    box.setInformativeText(QString::fromStdString(text.informative));
    for (size_t i = 0; i < buttons.size(); ++i) {
        // Only the first button accepts; the others all get the reject role. Qt binds Escape to a
        // reject button only when there is exactly one, so with two buttons Escape presses the
        // second, and with three or more it does nothing.
        QPushButton* button = box.addButton(QString::fromStdString(buttons[i]),
                                            i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
        button->setProperty("order", int(i));
        if (i == 0) box.setDefaultButton(button);
    }
    // This Ok button has no "order" property, so pressing it is reported as index 0.
    if (buttons.empty()) box.setStandardButtons(QMessageBox::Ok);
}

// A box that closed without a clicked button counts as if its first had been pressed.
int PressedIndex(QMessageBox& box) {
    QAbstractButton* pressed = box.clickedButton();
    return pressed != nullptr ? pressed->property("order").toInt() : 0;
}

void CallHookWhenShown(QMessageBox& box) {
    if (AlertShownHook hook = shownHook.load()) {
        // A zero timer fires only when the event loop of exec or open runs, by which time the box
        // is shown. With the box as context, the call is dropped if the box is destroyed first.
        QTimer::singleShot(0, &box, [&box, hook] {
            const AlertText shown{box.windowTitle().toStdString(), box.text().toStdString(),
                                  box.informativeText().toStdString()};
            QtShownAlert alert(box);
            hook(shown, alert);
        });
    }
}

// The kit is loaded once per process, on the first alert, as a program that shows no other window
// only then needs it.
QApplication* LoadApplicationKit() {
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return existing;
    // QApplication keeps referring to argc and argv for as long as it lives, so they must be
    // static too.
    static int argc = 1;
    static char name[] = "Vexmoor";
    static char* argv[] = {name, nullptr};
    // Qt reads the variable while the application is constructed, so it has to be set before that.
    // A value the user chose is left alone.
    if (!getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "xcb", 0);
    // Kept to the end of the process: destroying it among the exit handlers would run after Qt's own
    // globals are gone.
    static QApplication* application = new QApplication(argc, argv);
    return application;
}

void WriteToStandardError(const AlertText& text) {
    std::string line = text.title;
    // A part that is empty or equal to the title is skipped: title and message "Tharvex II" with
    // "Something failed." give "Tharvex II: Something failed."
    for (const std::string* part : {&text.message, &text.informative})
        if (!part->empty() && *part != text.title) line += (line.empty() ? "" : ": ") + *part;
    line += '\n';
    ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
    (void)ignored;
}

}  // namespace

void SetAlertShownHook(AlertShownHook hook) {
    shownHook = hook;
}

bool HasDisplay() {
    const char* display = getenv("DISPLAY");
    if (display == nullptr || *display == '\0') return false;
    // Qt ends the process when it cannot reach the display, so the server is asked first. The
    // connection that reached it stays open: a server whose last client leaves resets itself, and
    // turns away whoever connects meanwhile, as the kit does right after.
    static std::mutex lock;
    static xcb_connection_t* kept = nullptr;
    static std::string keptDisplay;
    std::lock_guard<std::mutex> guard(lock);
    // The kept connection answers only for the display it was made to, and only while it has no
    // error; otherwise the server is asked anew.
    if (kept != nullptr && keptDisplay == display && xcb_connection_has_error(kept) == 0) return true;
    xcb_connection_t* connection = xcb_connect(display, nullptr);
    // A failed xcb_connect still returns an object, with its error set, and that object has to be
    // released as well.
    if (connection == nullptr || xcb_connection_has_error(connection) != 0) {
        if (connection != nullptr) xcb_disconnect(connection);
        return false;
    }
    // The old connection is given up only after the new one works.
    if (kept != nullptr) xcb_disconnect(kept);
    kept = connection;
    keptDisplay = display;
    return true;
}

// Asks for an X display whatever QT_QPA_PLATFORM says, unlike the overload with buttons.
bool RunModalAlert(const AlertText& text) {
    if (!HasDisplay()) {
        WriteToStandardError(text);
        return false;
    }
    LoadApplicationKit();
    QMessageBox box;
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(QString::fromStdString(text.title));
    box.setText(QString::fromStdString(text.message));
    box.setInformativeText(QString::fromStdString(text.informative));
    box.setStandardButtons(QMessageBox::Ok);
    if (AlertShownHook hook = shownHook.load()) {
        QTimer::singleShot(0, &box, [&box, hook] {
            const AlertText shown{box.windowTitle().toStdString(), box.text().toStdString(),
                                  box.informativeText().toStdString()};
            QtShownAlert alert(box);
            hook(shown, alert);
        });
    }
    box.exec();
    return true;
}

int RunModalAlert(const AlertText& text, const std::vector<std::string>& buttons, AlertStyle style) {
    // A platform without windows on screen (offscreen) still runs the box, for its hook.
    const char* platform = getenv("QT_QPA_PLATFORM");
    // Compares only the first three characters, so "xcb" with options appended still needs a
    // display. With "offscreen" the check is skipped; with the variable unset or empty it is made.
    const bool windowless = platform != nullptr && *platform != '\0' && strncmp(platform, "xcb", 3) != 0;
    if (!windowless && !HasDisplay()) {
        WriteToStandardError(text);
        return -1;
    }
    LoadApplicationKit();
    QMessageBox box;
    Fill(box, text, buttons, style);
    CallHookWhenShown(box);
    box.exec();
    return PressedIndex(box);
}

void BeginSheet(QWidget* window, const AlertText& text, const std::vector<std::string>& buttons,
                AlertStyle style, std::function<void(int button)> ended) {
    // Allocated on the heap because this function returns while the sheet is still open. The box
    // deletes itself on close, or goes with its parent window.
    auto* box = new QMessageBox(window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    Fill(*box, text, buttons, style);
    // Qt defers the deletion on close to the event loop, so the box and its clicked button can
    // still be read here.
    QObject::connect(box, &QMessageBox::finished, box, [box, ended = std::move(ended)](int) {
        if (ended) ended(PressedIndex(*box));
    });
    CallHookWhenShown(*box);
    box->open();
}

}  // namespace Vexmoor::Platform::AppKit
