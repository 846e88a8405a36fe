/*
 * Shows a crash log and a system profile in a window, lets the user add a description and sends
 * the whole to the error server. The constructor builds the widgets with texts in braces and then
 * localises them by walking the widget tree. `ApplicationDidFinishLaunching` decides between the
 * report window, a plain notice and a message taken from a file. Sending is driven by stream
 * events: `SendAction` takes a copy of the report, `HandleEvent` writes it piece by piece, and
 * `sending_` keeps a second send from starting meanwhile. Closing the window leads to `Quit`.
 */
#include "Reporters/Faultmark/FaultmarkController.h"

#include <sys/stat.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "Platform/AppKit/Alert.h"
#include "Platform/Foundation/Localization.h"
#include "Platform/Foundation/StringsTable.h"
#include "Platform/Foundation/SystemLog.h"
#include "Reporters/Faultmark/TextFile.h"
#include "System/Process/LaunchServices.h"

namespace Faultmark {

namespace AppKit = Vexmoor::Platform::AppKit;
namespace Foundation = Vexmoor::Platform::Foundation;

namespace {

// The most bytes offered to the socket per event. If each write takes everything, a report of 2500
// bytes goes out as 1024, 1024 and 452.
constexpr size_t kPiece = 1024;

// Closing the window ends the application.
class FaultmarkWindow : public QWidget {
public:
    std::function<void()> willClose;

protected:
    void closeEvent(QCloseEvent* event) override {
        QWidget::closeEvent(event);
        if (willClose) willClose();
    }
};

bool IsFile(const std::string& path) {
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

// Every "%@" of a format replaced by the argument: the notice names the game twice.
std::string Format(std::string format, const std::string& argument) {
    // The search goes on behind the inserted text, so an argument that itself contains "%@" is not
    // expanded again and the loop ends.
    for (size_t at = format.find("%@"); at != std::string::npos; at = format.find("%@", at + argument.size()))
        format.replace(at, 2, argument);
    return format;
}

// The text view that has the keyboard, for the Edit menu.
QPlainTextEdit* FocusedText() {
    // Null when the focus is elsewhere, for instance on a button; the caller has to check.
    return qobject_cast<QPlainTextEdit*>(QApplication::focusWidget());
}

}  // namespace

Environment BundleEnvironment(const std::string& bundlePath) {
    Environment environment;
    environment.bundlePath = bundlePath;
    environment.serverHost = Foundation::GetBundleString(bundlePath, "ErrorServerHost", "");
    // `atoi` gives 0 for text that is no number, so "abc" falls back to 8086 just as an
    // out-of-range 70000 does. `quit` and `pieceWritten` are not set here; the code that uses them
    // tests for that.
    const int port = std::atoi(Foundation::GetBundleString(bundlePath, "ErrorServerPort", "8086").c_str());
    environment.serverPort = port > 0 && port < 65536 ? uint16_t(port) : 8086;
    environment.profilerPath = bundlePath + "/Contents/Resources/system_profiler";
    environment.startProgram = [](const std::string& program) {
        return Vexmoor::Process::LaunchServices::OpenApplication(program, {}, nullptr, nullptr);
    };
    return environment;
}

FaultmarkController::FaultmarkController(Options options, Environment environment)
    : options_(std::move(options)), environment_(std::move(environment)) {
    // The order is fixed: localising walks the widgets and menus that `BuildWindow` creates.
    BuildWindow();
    LocalizeApp();
}

FaultmarkController::~FaultmarkController() {
    // The delegate captures this controller, so it is detached before the members are destroyed.
    if (stream_) stream_->SetDelegate(nullptr);
}

std::string FaultmarkController::Localized(const std::string& key) const {
    return Foundation::LocalizedString(environment_.bundlePath, key, "", "Faultmark");
}

// Texts in braces are keys that `LocalizeApp` replaces afterwards. The raw pointers kept in
// members belong to Qt's parent-child tree, so they are valid as long as `window_` is.
void FaultmarkController::BuildWindow() {
    auto window = std::make_unique<FaultmarkWindow>();
    window->willClose = [this] { Quit(); };
    auto* layout = new QVBoxLayout(window.get());
    // The main menu: the application menu (its title set once launched) and Edit for the texts.
    mainMenu_ = new QMenuBar(window.get());
    QMenu* application = mainMenu_->addMenu("Faultmark");
    QAction* quit = application->addAction("{QUIT}");
    quit->setShortcut(QKeySequence::Quit);
    QObject::connect(quit, &QAction::triggered, [this] { CloseWindow(); });
    QMenu* edit = mainMenu_->addMenu("{EDIT_MENU}");
    const struct {
        const char* title;
        QKeySequence::StandardKey key;
        void (QPlainTextEdit::*act)();
    } kEdits[] = {{"{CUT}", QKeySequence::Cut, &QPlainTextEdit::cut},
                  {"{COPY}", QKeySequence::Copy, &QPlainTextEdit::copy},
                  {"{PASTE}", QKeySequence::Paste, &QPlainTextEdit::paste},
                  {"{SELECT_ALL}", QKeySequence::SelectAll, &QPlainTextEdit::selectAll}};
    for (const auto& e : kEdits) {
        QAction* action = edit->addAction(e.title);
        action->setShortcut(e.key);
        // Copied because `kEdits` is gone once this function returns, while the lambda lives as
        // long as the action.
        const auto act = e.act;
        QObject::connect(action, &QAction::triggered, [act] {
            if (QPlainTextEdit* text = FocusedText()) (text->*act)();
        });
    }
    layout->setMenuBar(mainMenu_);
    auto* top = new QHBoxLayout;
    auto* icon = new QLabel;
    icon->setPixmap(QApplication::style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(48, 48));
    top->addWidget(icon);
    auto* intro = new QLabel("{INTRO}");
    intro->setWordWrap(true);
    top->addWidget(intro, 1);
    layout->addLayout(top);
    auto* tabs = new QTabWidget;
    logView_ = new QPlainTextEdit;
    logView_->setReadOnly(true);
    profileView_ = new QPlainTextEdit;
    profileView_->setReadOnly(true);
    tabs->addTab(logView_, "{LOG_TAB}");
    tabs->addTab(profileView_, "{PROFILE_TAB}");
    layout->addWidget(tabs, 2);
    layout->addWidget(new QLabel("{DESCRIPTION_LABEL}"));
    descriptionView_ = new QPlainTextEdit;
    descriptionView_->setObjectName("description");
    layout->addWidget(descriptionView_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton("{CANCEL}");
    sendButton_ = new QPushButton("{SEND}");
    sendButton_->setObjectName("send");
    sendButton_->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(sendButton_);
    layout->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, [this] { CancelAction(); });
    QObject::connect(sendButton_, &QPushButton::clicked, [this] { SendAction(); });
    // Return belongs to the description; Ctrl+Return sends, as in other message windows.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter})
        QObject::connect(new QShortcut(QKeySequence(int(Qt::CTRL) | int(key)), window.get()),
                         &QShortcut::activated, [this] { SendAction(); });
    window->resize(640, 520);
    window_ = std::move(window);
}

void FaultmarkController::LocalizeApp() {
    window_->setWindowTitle(QString::fromStdString(Localized("TITLE")));
    LocalizeView(window_.get());
    for (QAction* item : mainMenu_->actions())
        if (item->menu() != nullptr) LocalizeMenu(item->menu());
}

// The first menu is created with a plain name instead of a key in braces, so its title is set here
// from the same string as the window's.
void FaultmarkController::LocalizeApplicationMenuTitle() {
    const QList<QAction*> items = mainMenu_->actions();
    if (!items.isEmpty() && items[0]->menu() != nullptr)
        items[0]->menu()->setTitle(QString::fromStdString(Localized("TITLE")));
}

namespace {

QString LocalizeText(const FaultmarkController& controller, const QString& text) {
    return QString::fromStdString(LocalizeBraced(
        text.toStdString(), [&controller](const std::string& key) { return controller.Localized(key); }));
}

}  // namespace

// Replaces the text of one widget according to its type, then does the same for its children. A
// widget of no listed type is logged, but its children are still visited unless it is a scroll
// area.
void FaultmarkController::LocalizeView(QWidget* view) {
    if (auto* button = qobject_cast<QAbstractButton*>(view)) {
        button->setText(LocalizeText(*this, button->text()));
    } else if (auto* tabs = qobject_cast<QTabWidget*>(view)) {
        for (int i = 0; i < tabs->count(); ++i) tabs->setTabText(i, LocalizeText(*this, tabs->tabText(i)));
    } else if (auto* label = qobject_cast<QLabel*>(view)) {
        // The icon is a label too, and setting a text on it would remove its pixmap.
        if (label->pixmap(Qt::ReturnByValue).isNull()) label->setText(LocalizeText(*this, label->text()));
    } else if (auto* line = qobject_cast<QLineEdit*>(view)) {
        line->setText(LocalizeText(*this, line->text()));
    } else if (qobject_cast<QMenuBar*>(view) != nullptr) {
        return;  // the main menu, walked as menus
    } else {
        Foundation::SystemLog("localizeView: cannot localize a %s", view->metaObject()->className());
        // A text view's parts (its viewport and scroll bars) are its own, with nothing to localise.
        if (qobject_cast<QAbstractScrollArea*>(view) != nullptr) return;
    }
    // Direct children suffice because each call handles its own. A recursive search here would
    // visit deeper widgets several times.
    for (QWidget* child : view->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        LocalizeView(child);
}

void FaultmarkController::LocalizeMenu(QMenu* menu) {
    menu->setTitle(LocalizeText(*this, menu->title()));
    for (QAction* item : menu->actions()) {
        item->setText(LocalizeText(*this, item->text()));
        if (item->menu() != nullptr) LocalizeMenu(item->menu());
    }
}

// Three outcomes. A log with text, unless `dialogOnly` is set, opens the report window. Failing
// that, and with no dialog file named, a notice explains why there is nothing to send and the
// program ends. A dialog file is shown as an alert, on its own or after the report window, which
// then stays open.
void FaultmarkController::ApplicationDidFinishLaunching() {
    LocalizeApplicationMenuTitle();
    const TextFile log = ReadTextFile(options_.logPath);
    // An empty log counts as none: a report window for it would have nothing to show.
    const bool haveLog = log.status == TextFile::Status::kRead && !log.text.empty();
    if (!options_.dialogOnly && haveLog) {
        // What was left out is said in the log itself, so the window and the sent text both show it.
        const std::string shown =
            log.cut > 0 ? Format(Localized("LOG_CUT"), std::to_string(log.cut)) + "\n" + log.text : log.text;
        logView_->setPlainText(QString::fromUtf8(shown.data(), int(shown.size())));
        window_->show();
        window_->activateWindow();
        descriptionView_->setFocus();
        windowShown_ = true;
        try {
            GetSystemProfile();
        } catch (...) {
        }
    } else if (options_.dialog.empty()) {
        const std::string game =
            Foundation::LocalizedString(environment_.bundlePath, "GAME_TITLE", "", "FaultmarkGlobal");
        // The reason is given for a path that is no regular file or does not exist. In the
        // remaining cases, such as an empty log, the notice comes without one.
        const std::string why = log.status == TextFile::Status::kNotRegular
                                    ? Format(Localized("LOG_NOT_A_FILE"), options_.logPath)
                                : log.status == TextFile::Status::kAbsent
                                    ? Format(Localized("LOG_MISSING"), options_.logPath)
                                    : "";
        AppKit::RunModalAlert({Localized("TITLE"), Format(Localized("HELPER_APP"), game), why},
                              {Localized("QUIT")}, AppKit::AlertStyle::kInformational);
        CloseWindow();
        return;
    }
    if (!options_.dialog.empty()) {
        const TextFile dialog = ReadTextFile(options_.dialog);
        // If a program is named but its path cannot be found, the alert is skipped altogether, so
        // the user is not offered a start that cannot happen.
        if ((options_.dialogExe.empty() || IsFile(options_.dialogExe)) &&
            dialog.status == TextFile::Status::kRead) {
            const std::string& text = dialog.text;
            const std::string game =
                Foundation::LocalizedString(environment_.bundlePath, "GAME_TITLE", "", "FaultmarkGlobal");
            // Without a program the alert just informs. With one it asks, and answer 0, the first
            // button (OK), starts it.
            if (options_.dialogExe.empty()) {
                AppKit::RunModalAlert({Localized("TITLE"), game, text}, {Localized("OK")},
                                      AppKit::AlertStyle::kInformational);
            } else if (AppKit::RunModalAlert({Localized("TITLE"), game, text},
                                             {Localized("OK"), Localized("CANCEL")},
                                             AppKit::AlertStyle::kInformational) == 0 &&
                       environment_.startProgram) {
                environment_.startProgram(options_.dialogExe);
            }
        }
        // Without its window shown the program has nothing left to wait for.
        if (options_.dialogOnly || !windowShown_) CloseWindow();
    }
}

// Runs the profiler and waits for it on the calling thread, up to 10 seconds for the start and 60
// for the end. If it does not start, the profile tab stays empty. If it runs out of time, what it
// has printed so far is shown, and the `QProcess` destructor ends it.
void FaultmarkController::GetSystemProfile() {
    QProcess profiler;
    profiler.setProgram(QString::fromStdString(environment_.profilerPath));
    profiler.setArguments({"SPHardwareDataType", "SPSoftwareDataType", "SPDisplaysDataType"});
    profiler.setProcessChannelMode(QProcess::SeparateChannels);
    profiler.start(QIODevice::ReadOnly);
    if (!profiler.waitForStarted(10000)) return;
    // Closes the profiler's standard input, so it would see end of file there instead of waiting
    // for data.
    profiler.closeWriteChannel();
    profiler.waitForFinished(60000);
    const QByteArray output = profiler.readAllStandardOutput();
    profileView_->setPlainText(QString::fromUtf8(output));
}

// The texts come from the views, so the report matches what the user saw, including any line about
// a shortened log.
std::string FaultmarkController::DataToSend() const {
    return GetDataToSend(options_, descriptionView_->toPlainText().toStdString(),
                         logView_->toPlainText().toStdString(), profileView_->toPlainText().toStdString());
}

// Reached from the Send button and from Ctrl+Return, so a second call during a transfer has to be
// ignored. After a failed attempt it can be called again: a new stream replaces the old one and
// the report is collected afresh.
void FaultmarkController::SendAction() {
    if (sending_) return;
    stream_ = std::make_unique<FMPrintStream>(environment_.serverHost, environment_.serverPort);
    // A copy taken now, so typing during the transfer does not alter the report.
    dataToSend_ = DataToSend();
    stream_->SetDelegate([this](FMPrintStream& stream, int event) { HandleEvent(stream, event); });
    sendComplete_ = false;
    // Must come before `Open`, which can deliver an error before it returns. The handler then
    // clears `sending_`; setting it afterwards would block every later attempt.
    sending_ = true;
    stream_->Open();
}

void FaultmarkController::CancelAction() {
    CloseWindow();
}

// Writes at most one piece per event and drops just the bytes the socket took, so a short write
// continues where it stopped. The event for a completed connection matches neither branch and is
// ignored.
void FaultmarkController::HandleEvent(FMPrintStream& stream, int event) {
    if (event & FMPrintStream::kSpaceAvailable) {
        const size_t n = std::min(dataToSend_.size(), kPiece);
        const long written = n > 0 ? stream.Write(dataToSend_.data(), n) : 0;
        // With data left to send, a write of 0 bytes counts as a failure just like a negative
        // result.
        const bool failed = n > 0 && written <= 0;
        if (written > 0) {
            dataToSend_.erase(0, size_t(written));
            if (environment_.pieceWritten) environment_.pieceWritten(size_t(written));
        }
        // An empty report is complete at once, without a write.
        sendComplete_ = dataToSend_.empty();
        if (sendComplete_ || failed) {
            stream.Close();
            sending_ = false;
            const std::string text = Localized(sendComplete_ ? "SENT" : "ERROR_SENDING");
            // The sheet is opened from the event loop, after this handler has returned to the
            // stream. With the window as context, the call is dropped if the window is destroyed
            // first.
            QTimer::singleShot(0, window_.get(), [this, text] { NoteInfo(text); });
        }
    } else if (event & FMPrintStream::kErrorOccurred) {
        // Read here and captured by value, since a new attempt would replace the stream.
        const int code = stream.ErrorCode();
        QTimer::singleShot(0, window_.get(), [this, code] { NoteError(code); });
        stream.Close();
        sending_ = false;
    }
}

void FaultmarkController::NoteInfo(const std::string& text) {
    AppKit::BeginSheet(window_.get(), {text, text, ""}, {Localized("OK")}, AppKit::AlertStyle::kInformational,
                       [this](int) {
                           // Both outcomes use this sheet. After a success its button closes the
                           // window; after a failed write the window stays and the user can send
                           // again.
                           if (sendComplete_) CloseWindow();
                       });
}

// Shows the system's text with the number behind it. No callback is passed, so the window and the
// description remain for another attempt.
void FaultmarkController::NoteError(int errorCode) {
    const std::string description = std::string(std::strerror(errorCode)) +
                                    " (com.vexmoor.PosixError error " + std::to_string(errorCode) + ")";
    AppKit::BeginSheet(window_.get(), {Localized("ERROR_SENDING"), Localized("ERROR_SENDING"), description},
                       {Localized("OK")}, AppKit::AlertStyle::kCritical, nullptr);
}

// A visible window reaches `Quit` through its close event. One that was never shown, as after the
// notice or in dialog-only mode, goes there directly.
void FaultmarkController::CloseWindow() {
    if (window_->isVisible())
        window_->close();
    else
        Quit();
}

// Quitting is put off to the event loop, because `QApplication::quit` has no effect before the
// loop runs and this may be called from a close event. The callback is copied into the lambda, so
// it does not depend on the controller still existing.
void FaultmarkController::Quit() {
    QTimer::singleShot(0, qApp, [quit = environment_.quit] {
        if (quit)
            quit();
        else
            QApplication::quit();
    });
}

}  // namespace Faultmark
