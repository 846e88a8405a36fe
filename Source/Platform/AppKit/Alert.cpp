#include "Platform/AppKit/Alert.h"

#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QMessageBox>
#include <QPixmap>
#include <QTimer>
#include <atomic>
#include <cstdlib>

namespace Vexmoor::Platform::AppKit {

namespace {

std::atomic<AlertShownHook> shownHook{nullptr};

class QtShownAlert : public ShownAlert {
public:
    explicit QtShownAlert(QMessageBox& box) : box_(box) {}
    bool SaveGrab(const std::string& pngPath) override {
        return box_.grab().save(QString::fromStdString(pngPath), "PNG");
    }
    void Dismiss() override { box_.done(QMessageBox::Ok); }

private:
    QMessageBox& box_;
};

// The kit is loaded once per process, on the first alert, as a program that shows no other window
// only then needs it.
QApplication* LoadApplicationKit() {
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return existing;
    static int argc = 1;
    static char name[] = "Vexmoor";
    static char* argv[] = {name, nullptr};
    if (!getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "xcb", 0);
    // Kept to the end of the process: destroying it among the exit handlers would run after Qt's own
    // globals are gone.
    static QApplication* application = new QApplication(argc, argv);
    return application;
}

void WriteToStandardError(const AlertText& text) {
    std::string line = text.title;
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
    // Qt ends the process when it cannot reach the display, so the server is asked first.
    xcb_connection_t* connection = xcb_connect(display, nullptr);
    const bool reached = connection != nullptr && xcb_connection_has_error(connection) == 0;
    if (connection != nullptr) xcb_disconnect(connection);
    return reached;
}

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

}  // namespace Vexmoor::Platform::AppKit
