/*
 * Builds the setup window and runs the state machine that decides what it shows. A MacApp starts
 * the worker, which reports through a shared GuiController; on each timer tick Process reads that
 * controller and moves from waiting to the progress page, the error page or closing. The delegate
 * then calls the update method of the page on show, which redraws only what has changed. Closing
 * sets the exit status and ends the application, and the MacApp destructor stops the worker before
 * it gives up the objects they share.
 */
#include "Bootstrapper/Shell/Shell.h"

#include <QAction>
#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "Bootstrapper/Bootstrap/Bootstrap.h"
#include "Bootstrapper/Setup/BootstrapperExceptions.h"
#include "Bootstrapper/Setup/LocalizedTexts.h"
#include "Bootstrapper/SetupWork/LaunchManager.h"
#include "Bootstrapper/SetupWork/UiController.h"

namespace Bootstrapper {

namespace AppKit = Vexmoor::Platform::AppKit;

namespace {

// A run that finishes within this time closes without its window having been shown; an error is
// shown at once.
constexpr uint32_t kShowDelayMilliseconds = 2000;
constexpr uint32_t kCancelGraceMilliseconds = 1000;
constexpr uint32_t kDotMilliseconds = 500;
constexpr double kProgressFontPoints = 20.0;
// Below this size a long stage text is cut short and not shrunk further.
constexpr double kSmallestProgressFontPoints = 14.0;
constexpr int kWindowWidth = 520;
constexpr int kWindowHeight = 190;

// The text with its first "%s" replaced by the value (the value's own '%' stay as they are).
QString Substitute(const std::string& format, const std::string& value) {
    std::string text = format;
    const size_t at = text.find("%s");
    // A format without "%s" comes back unchanged and the value is left out.
    if (at != std::string::npos) text.replace(at, 2, value);
    return QString::fromStdString(text);
}

// Holds the Bootstrap by value, so resetting MacApp's worker pointer destroys it.
class BootstrapWorker final : public ShellWorker {
public:
    BootstrapWorker(GuiController* ui, LaunchManager* launch) : bootstrap_(ui, launch) {
        if (!bootstrap_.Start()) {
            // No thread ever ends this run: say so, and let the window end it.
            ui->SetError(1, BootstrapperException().GetMessage().c_str());
            // Error and finish are both set here; Process looks at the error first, so the error
            // page comes up and the window does not just close.
            ui->SetFinished();
        }
    }

private:
    Bootstrap bootstrap_;
};

void CentreOnScreen(QWidget* window) {
    QScreen* screen = window->screen() != nullptr ? window->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    // The frame includes the title bar, and move() takes the frame's corner, so the whole window
    // is centred in the area left free by docks and menu bars.
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

}  // namespace

std::unique_ptr<ShellWorker> StartBootstrap(GuiController* ui, LaunchManager* launch) {
    return std::make_unique<BootstrapWorker>(ui, launch);
}

bool IsBrowserAddress(const std::string& address) {
    const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    return scheme == "http" || scheme == "https";
}

QString ProgressDots(uint32_t now) {
    // One to four dots in a cycle of two seconds: at 1200 ms, 1200 / 500 = 2, so three dots; at
    // 2000 ms, 4 % 4 = 0, so one again.
    const uint32_t shown = (now / kDotMilliseconds) % 4 + 1;
    QString dots;
    // Non-breaking spaces stand in for the dots not shown, so the string has six characters at
    // every step.
    for (uint32_t i = 0; i < 4; ++i) dots += i < shown ? QChar('.') : QChar(0x00A0);
    dots += QChar(0x00A0);
    dots += QChar(0xFEFF);
    return dots;
}

// ---- The window ------------------------------------------------------------------------------

ShellWindow::ShellWindow() {
    setObjectName("BootstrapperWindow");
    setFixedSize(kWindowWidth, kWindowHeight);
    auto* outer = new QVBoxLayout(this);
    mainMenu = new QMenuBar(this);
    outer->setMenuBar(mainMenu);
    tabView = new QStackedWidget(this);
    outer->addWidget(tabView);

    auto* progressPage = new QWidget(tabView);
    auto* progressLayout = new QVBoxLayout(progressPage);
    progressLabel = new QLabel(progressPage);
    progressLabel->setObjectName("progressLabel");
    QFont large = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    large.setPointSizeF(kProgressFontPoints);
    progressLabel->setFont(large);
    progressFont = large;
    // One line of its own height whatever the stage says: a text that wrapped pushed the bar
    // down between stages. A text too long for the line is elided (UpdateProgressView).
    progressLabel->setWordWrap(false);
    progressLabel->setAlignment(Qt::AlignCenter);
    // Plain text keeps angle brackets in a text from being read as markup.
    progressLabel->setTextFormat(Qt::PlainText);
    // Measured with the largest font, so the smaller sizes chosen later fit into the same line.
    progressLabel->setFixedHeight(QFontMetrics(large).height() + 2 * progressLabel->margin() + 4);
    // Ignoring the width hint keeps a long text from asking for more room than the layout gives.
    progressLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    progressBar = new QProgressBar(progressPage);
    progressBar->setObjectName("progressBar");
    // Matches the percent value computed in UpdateProgressView.
    progressBar->setRange(0, 100);
    progressBar->setValue(0);
    progressLayout->addStretch(1);
    progressLayout->addWidget(progressLabel);
    progressLayout->addWidget(progressBar);
    progressLayout->addStretch(1);
    // Added first and so page 0; the error page below becomes page 1. ShowProgressTab and
    // ShowErrorTab select by these numbers.
    tabView->addWidget(progressPage);

    auto* errorPage = new QWidget(tabView);
    auto* errorLayout = new QVBoxLayout(errorPage);
    errorLabel = new QLabel(errorPage);
    errorLabel->setObjectName("errorLabel");
    errorLabel->setWordWrap(true);
    errorLabel->setTextFormat(Qt::PlainText);
    auto* buttons = new QHBoxLayout();
    errorHelpButton = new QPushButton("?", errorPage);
    errorHelpButton->setObjectName("errorHelpButton");
    // Width equal to the hinted height makes the button about square.
    errorHelpButton->setFixedWidth(errorHelpButton->sizeHint().height());
    errorURLButton = new QPushButton(errorPage);
    errorURLButton->setObjectName("errorURLButton");
    errorURLButton->setFlat(true);
    errorURLButton->setCursor(Qt::PointingHandCursor);
    buttons->addWidget(errorHelpButton);
    buttons->addWidget(errorURLButton);
    buttons->addStretch(1);
    errorLayout->addWidget(errorLabel, 1);
    errorLayout->addLayout(buttons);
    tabView->addWidget(errorPage);

    // The application menu, its items titled with their keys until they are localised.
    applicationMenu = mainMenu->addMenu("Tharvex II Setup");
    QMenu* application = applicationMenu;
    application->addAction("Menu_About");
    application->addSeparator();
    application->addAction("Menu_Hide");
    // Disabled because the delegate connects no action to this item or the next.
    application->addAction("Menu_HideOthers")->setEnabled(false);
    application->addAction("Menu_ShowAll")->setEnabled(false);
    application->addSeparator();
    application->addAction("Menu_Quit")->setShortcut(QKeySequence::Quit);
}

QAction* ShellWindow::FindMenuItem(const QString& title) const {
    // A std::function, because the lambda has to call itself for submenus. Each level is compared
    // in full before its submenus are entered, so a title in the bar wins over the same title
    // deeper down.
    std::function<QAction*(const QList<QAction*>&)> search = [&](const QList<QAction*>& items) -> QAction* {
        for (QAction* item : items)
            if (item->text() == title) return item;
        for (QAction* item : items)
            if (item->menu() != nullptr)
                if (QAction* found = search(item->menu()->actions())) return found;
        return nullptr;
    };
    return search(mainMenu->actions());
}

// ---- The run as the window sees it -------------------------------------------------------------

MacApp::MacApp(BootstrapperAppDelegate* owner, LaunchManager* launch)
    : delegate(owner), gui(new GuiController()), launchMgr(launch) {
    // The two-second delay counts from here, so time spent starting the worker is part of it.
    startTick = delegate->Now();
    // The run holds a reference of its own, given back in the destructor.
    launchMgr->Retain();
    const WorkerFactory& start = delegate->Seams().startWorker;
    bootstrap = start ? start(gui, launchMgr) : StartBootstrap(gui, launchMgr);
    delegate->Window()->progressLabel->clear();
    gui->SetWindowState(kWindowWaiting);
}

MacApp::~MacApp() {
    // The worker sees the cancel within one of its bounded waits.
    bootstrap.reset();
    gui->Release();
    launchMgr->Release();
}

// Makes at most one change of state per tick, then acts if the state is closing. The delegate must
// check that the run still exists afterwards.
void MacApp::Process() {
    const uint32_t now = delegate->Now();
    switch (gui->GetWindowState()) {
        case kWindowWaiting:
            if (gui->GetErrorCode() != 0) {
                // The page is shown before the state changes, because ShowErrorTab takes the
                // waiting state to mean that the window is not on screen yet.
                ShowErrorTab();
                gui->SetWindowState(kWindowError);
            } else if (gui->IsFinished()) {
                gui->SetWindowState(kWindowClosing);
            } else if (now - startTick >= kShowDelayMilliseconds && !gui->IsWindowSuppressed()) {
                ShowProgressTab();
                gui->SetWindowState(kWindowProgress);
            }
            break;
        case kWindowProgress:
            // A cancel at 5000 closes the window from 6000 on, even if the worker has not
            // finished. Until then an error still gets its page and a finish closes earlier.
            if (gui->IsCancelled() && now - cancelTick >= kCancelGraceMilliseconds) {
                gui->SetWindowState(kWindowClosing);
            } else if (gui->GetErrorCode() != 0) {
                ShowErrorTab();
                gui->SetWindowState(kWindowError);
            } else if (gui->IsFinished()) {
                gui->SetWindowState(kWindowClosing);
            }
            break;
        case kWindowError:
            // On the error page a cancel needs no grace: closing the window dismisses the error.
            if (gui->IsCancelled()) gui->SetWindowState(kWindowClosing);
            break;
        default:
            break;
    }
    // The closed flag lets the steps below run once, even if further ticks arrive before the
    // application ends.
    if (closed || gui->GetWindowState() != kWindowClosing) return;
    // Closing acts in the tick that chose it: a dismissed error ends at once.
    AppKit::Application::CloseWindow(delegate->Window());
    // Set before the application is asked to end, since ApplicationShouldTerminate reads it to
    // allow the end at once.
    closed = true;
    AppKit::Application* application = AppKit::Application::Shared();
    if (application == nullptr) return;
    // A run that ended on its error page failed, however the page was closed: a caller (a script,
    // the elevated copy's parent) learns it from the status.
    if (gui->GetErrorCode() != 0) application->SetExitCode(1);
    // Either ends the application, which destroys this object: nothing after it.
    if (terminatePending)
        application->ReplyToApplicationShouldTerminate(true);
    else
        application->Terminate();
}

void MacApp::ShowProgressTab() {
    ShellWindow* window = delegate->Window();
    window->tabView->setCurrentIndex(0);
    CentreOnScreen(window);
    window->show();
    if (AppKit::Application* application = AppKit::Application::Shared()) application->Activate(window);
}

void MacApp::ShowErrorTab() {
    ShellWindow* window = delegate->Window();
    window->tabView->setCurrentIndex(1);
    // Coming from the progress page the window is already visible, so only the page changes and
    // the window stays where the user has put it.
    if (gui->GetWindowState() != kWindowWaiting) return;
    CentreOnScreen(window);
    window->show();
    if (AppKit::Application* application = AppKit::Application::Shared()) application->Activate(window);
}

void MacApp::UpdateProgressView() {
    ShellWindow* window = delegate->Window();
    // One snapshot serves the whole update, so the stage text and the bar are drawn from the same
    // reading.
    const UiSnapshot state = gui->Snapshot();
    const QString stageText = QString::fromStdString(GetLocalizedText(GetStageStatusKey(state.stage)));
    const QString dots = ProgressDots(delegate->Now());
    const QString text = stageText + dots;
    // The text changes with the stage or with a dot step every 500 ms, so most ten-millisecond
    // ticks skip the measuring below.
    if (text != lastTextShown) {
        lastTextShown = text;
        QLabel* label = window->progressLabel;
        // A text too wide for the line is drawn smaller, down to a size still easily read, and
        // elided past that; the line keeps its height either way. The dots are padded to one
        // width, so the room they leave does not change as they grow.
        QFont font = window->progressFont;
        const int width = label->contentsRect().width();
        // Tries 20, 19 and so on down to 14 points and stops at the first size that fits. If none
        // does, the font is left at 14 and the text is elided.
        for (double points = kProgressFontPoints; points >= kSmallestProgressFontPoints; points -= 1.0) {
            font.setPointSizeF(points);
            if (QFontMetrics(font).horizontalAdvance(text) <= width) break;
        }
        label->setFont(font);
        const QFontMetrics metrics(font);
        // Only the stage text is cut, so the dots stay visible and keep moving: a width of 480
        // with dots of 30 leaves 450. The lower bound of 0 covers a label narrower than its dots.
        const int room = std::max(width - metrics.horizontalAdvance(dots), 0);
        label->setText(metrics.horizontalAdvance(text) <= width
                           ? text
                           : metrics.elidedText(stageText, Qt::ElideRight, room) + dots);
    }
    const float value = 100.0f * state.progress;
    // Compares the unrounded percentage, so an unchanged progress does not touch the bar; 0.426
    // gives 42.6 and is shown as 43.
    if (value != lastProgressShown) {
        lastProgressShown = value;
        window->progressBar->setValue(int(std::lround(value)));
    }
}

void MacApp::UpdateErrorView() {
    const UiSnapshot state = gui->Snapshot();
    // The page is filled once for an error code, not again on every tick.
    if (state.errorCode == lastErrorShown) return;
    lastErrorShown = state.errorCode;
    ShellWindow* window = delegate->Window();
    window->errorLabel->setText(Substitute(GetLocalizedText("Error"), state.errorMessage));
    const ErrorInfo& row = GetErrorInfoRow(state.errorCode);
    // This id is also what ErrorHelpButtonClicked puts into the link, so the text and the page
    // opened name the same error.
    window->errorURLButton->setText(Substitute(GetLocalizedText("ErrorCode"), row.errorId));
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setUnderline(true);
    window->errorURLButton->setFont(font);
    QPalette palette = window->errorURLButton->palette();
    // Set for three roles, so the blue does not depend on which of them the current style uses to
    // draw a flat button's text.
    for (const QPalette::ColorRole role : {QPalette::ButtonText, QPalette::WindowText, QPalette::Text})
        palette.setColor(role, Qt::blue);
    window->errorURLButton->setPalette(palette);
    // Comes last because the size hint depends on the text and font set above.
    window->errorURLButton->setFixedSize(window->errorURLButton->sizeHint());
}

}  // namespace Bootstrapper
