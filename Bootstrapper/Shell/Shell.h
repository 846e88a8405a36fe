// The Bootstrapper's window and its application delegate: the worker runs the setup on its own
// thread and reports through the progress-and-error controller; the main thread polls that
// controller on a timer and shows nothing, the stage with its bar, or the error with its code and
// help link. Closing the window or quitting only raises the cancel flag; the shell closes the
// window itself once the worker ended, the error was dismissed or a second has passed.
// The room Shell/ polls the progress-and-error controller every 10 ms; its progress page shows the
// stage text with its dots and the bar, its error page the message, the help button and the error
// code as a link to its help page. It stands over the application object of
// Source/Platform/AppKit/Application.h with its delegate (launch, quit now or later, window close,
// termination signals as quit requests).
#pragma once

#include <QFont>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Platform/AppKit/Application.h"

class QAction;
class QLabel;
class QMenu;
class QMenuBar;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTimer;

namespace Bootstrapper {

class GuiController;
class LaunchManager;

// The run the shell starts; destroying it waits until the run has ended.
class ShellWorker {
public:
    virtual ~ShellWorker() = default;
};
using WorkerFactory = std::function<std::unique_ptr<ShellWorker>(GuiController* ui, LaunchManager* launch)>;
// The setup run on "Setup Worker Thread".
std::unique_ptr<ShellWorker> StartBootstrap(GuiController* ui, LaunchManager* launch);

// What the shell asks of the world; tests put their own in place (null: the program's).
struct ShellSeams {
    WorkerFactory startWorker;                          // StartBootstrap
    std::function<uint32_t()> clock;                    // milliseconds, Vexmoor::Time::GetMilliseconds
    std::function<bool(const std::string&)> openUrl;    // Vexmoor::System::OpenURL
    std::function<LaunchManager*()> makeLaunchManager;  // LaunchManager::Create
};

// Only an http or https address goes to the system's browser.
bool IsBrowserAddress(const std::string& address);

// The window: a two-page stack (0: the stage text and bar; 1: the error text, a help button and
// the error code as a link) and the main menu with its five items titled with their text keys.
class ShellWindow : public QWidget {
public:
    ShellWindow();

    // The menu item titled with the text: in the menu bar, else depth-first through the submenus
    // of its items in their order; null when none is.
    QAction* FindMenuItem(const QString& title) const;

    QStackedWidget* tabView;
    QLabel* progressLabel;
    QFont progressFont;  // the stage text's own size, drawn smaller when the text must fit
    QProgressBar* progressBar;
    QLabel* errorLabel;
    QPushButton* errorHelpButton;
    QPushButton* errorURLButton;
    QMenuBar* mainMenu;
    QMenu* applicationMenu;
};

enum ShellWindowState : int32_t {
    kWindowConstructed = 0,
    kWindowWaiting = 1,
    kWindowProgress = 2,
    kWindowError = 3,
    kWindowClosing = 5
};

// The dots after the stage text at that moment: one to four, growing every 500 ms, padded to four
// with no-break spaces and ended by a no-break space and a zero-width no-break space.
QString ProgressDots(uint32_t now);

class BootstrapperAppDelegate;

// The run as the window sees it, made once the application has launched.
class MacApp {
public:
    MacApp(BootstrapperAppDelegate* delegate, LaunchManager* launch);
    // Waits for the worker, then lets the controller go.
    ~MacApp();
    MacApp(const MacApp&) = delete;
    MacApp& operator=(const MacApp&) = delete;

    // One tick of the window's state machine; may end the application (nothing is touched after).
    void Process();
    void ShowProgressTab();
    void ShowErrorTab();
    // Rebuilds the stage text only when its text or dots changed, the bar only when its value did.
    void UpdateProgressView();
    // Only when the error code differs from the one shown.
    void UpdateErrorView();

    BootstrapperAppDelegate* delegate;
    GuiController* gui;
    std::unique_ptr<ShellWorker> bootstrap;
    LaunchManager* launchMgr;
    uint32_t startTick = 0;
    uint32_t cancelTick = 0;
    int32_t lastErrorShown = -1;
    float lastProgressShown = 0;
    bool terminatePending = false;
    bool closed = false;
    QString lastTextShown;
};

class BootstrapperAppDelegate : public Vexmoor::Platform::AppKit::ApplicationDelegate {
public:
    explicit BootstrapperAppDelegate(ShellSeams seams = {});
    ~BootstrapperAppDelegate() override;
    BootstrapperAppDelegate(const BootstrapperAppDelegate&) = delete;
    BootstrapperAppDelegate& operator=(const BootstrapperAppDelegate&) = delete;

    // Makes the launch manager unless one is given, titles the window and localises the menu.
    void AwakeFromNib(LaunchManager* given = nullptr);
    void ApplicationDidFinishLaunching() override;
    // The timer's tick.
    void Process();
    bool WindowShouldClose(QWidget* window) override;
    Vexmoor::Platform::AppKit::TerminateReply ApplicationShouldTerminate() override;
    void ApplicationWillTerminate() override;
    void ErrorHelpButtonClicked();
    void LocalizeMainMenu();

    uint32_t Now() const;
    ShellWindow* Window() const { return window_.get(); }
    MacApp* App() const { return macApp_.get(); }
    LaunchManager* Launch() const { return launchMgr_; }
    QTimer* Timer() const { return timer_; }
    const ShellSeams& Seams() const { return seams_; }

    // How often the timer polls the controller.
    static constexpr int kTickMilliseconds = 10;

private:
    void ShowAbout();

    ShellSeams seams_;
    std::unique_ptr<ShellWindow> window_;
    QTimer* timer_ = nullptr;
    std::unique_ptr<MacApp> macApp_;
    LaunchManager* launchMgr_ = nullptr;
};

}  // namespace Bootstrapper
