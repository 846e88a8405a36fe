// Loaded into Qt programs by the tests (LD_PRELOAD): in the program whose executable is named
// $WINDOW_PROBE_PROGRAM, once a visible window titled $WINDOW_PROBE_TITLE is up, it writes what the window
// shows (each label's, field's and text view's object name and text, and the window's keyboard focus) to
// $WINDOW_PROBE_OUT, saves the window's picture to $WINDOW_PROBE_PICTURE and closes it as a player's Cancel
// would. A program with no such window, or one that is no Qt application, is left as it is.
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>
#include <QWidget>
#include <cstdlib>

namespace {

void Describe(QWidget* window) {
    QString text = QStringLiteral("pid: %1\n").arg(::getpid());
    for (QLabel* label : window->findChildren<QLabel*>())
        if (label->isVisible() && !label->text().isEmpty())
            text += QStringLiteral("label %1: %2\n").arg(label->objectName(), label->text());
    for (QLineEdit* field : window->findChildren<QLineEdit*>())
        if (field->isVisible())
            text += QStringLiteral("field %1: %2\n").arg(field->objectName(), field->text());
    for (QPlainTextEdit* view : window->findChildren<QPlainTextEdit*>())
        if (view->isVisible())
            text += QStringLiteral("view %1: %2\n").arg(view->objectName(), view->toPlainText());
    QWidget* focus = window->focusWidget();
    text += QStringLiteral("focus: %1\n").arg(focus ? focus->objectName() : QStringLiteral("none"));
    if (const char* picture = std::getenv("WINDOW_PROBE_PICTURE"))
        window->grab().save(QString::fromLocal8Bit(picture), "PNG");
    // Written whole under another name first: the test reads the file once it is there.
    const QString out = QString::fromLocal8Bit(std::getenv("WINDOW_PROBE_OUT"));
    QFile file(out + QStringLiteral(".tmp"));
    if (file.open(QIODevice::WriteOnly)) {
        file.write(text.toUtf8());
        file.close();
        QFile::rename(out + QStringLiteral(".tmp"), out);
    }
}

void Watch() {
    const char* title = std::getenv("WINDOW_PROBE_TITLE");
    if (title == nullptr || std::getenv("WINDOW_PROBE_OUT") == nullptr) return;
    // Called while the application object is still being made: whether it is one with windows is
    // known only once it is done.
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, wanted = QString::fromUtf8(title)] {
        const char* program = std::getenv("WINDOW_PROBE_PROGRAM");
        if (qobject_cast<QApplication*>(qApp) == nullptr || program == nullptr ||
            QFileInfo(QCoreApplication::applicationFilePath()).fileName() != QString::fromUtf8(program)) {
            timer->stop();
            return;
        }
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (!window->isVisible() || window->windowTitle() != wanted) continue;
            timer->stop();
            Describe(window);
            if (auto* dialog = qobject_cast<QDialog*>(window))
                dialog->reject();
            else
                window->close();
            return;
        }
    });
    timer->start(50);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(Watch)
