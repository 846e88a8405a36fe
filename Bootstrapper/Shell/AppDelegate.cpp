/*
 * Joins the application's life cycle to one setup run and its window. The constructor wires the
 * buttons and menu items, AwakeFromNib obtains the launch manager and the localised texts, and
 * ApplicationDidFinishLaunching creates the MacApp and the timer that drives it. From then on each
 * tick calls Process, which advances the run and refreshes the page on show. Close and quit
 * requests only mark the run as cancelled; a later tick ends it. ApplicationWillTerminate takes
 * everything down and may run twice.
 */
#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

#include "Bootstrapper/Setup/BootstrapperExceptions.h"
#include "Bootstrapper/Setup/LocalizedTexts.h"
#include "Bootstrapper/Setup/Locator.h"
#include "Bootstrapper/Setup/UtilManager.h"
#include "Bootstrapper/SetupWork/LaunchManager.h"
#include "Bootstrapper/SetupWork/UiController.h"
#include "Bootstrapper/Shell/Shell.h"
#include "Platform/AppKit/Alert.h"
#include "System/SysInfo/SysInfo.h"
#include "System/Time/Time.h"

namespace Bootstrapper {

namespace AppKit = Vexmoor::Platform::AppKit;

namespace {

// These are both the keys of the localised texts and the first titles of the menu items, which is
// how FindMenuItem finds them.
constexpr const char* kMenuKeys[] = {"Menu_About", "Menu_Hide", "Menu_HideOthers", "Menu_ShowAll",
                                     "Menu_Quit"};

}  // namespace

BootstrapperAppDelegate::BootstrapperAppDelegate(ShellSeams seams)
    : seams_(std::move(seams)), window_(std::make_unique<ShellWindow>()) {
    if (AppKit::Application* application = AppKit::Application::Shared())
        application->WatchWindowClose(window_.get());
    // With the window as context, Qt drops these connections when the window is destroyed, so no
    // click can reach a delegate that is gone.
    QWidget* context = window_.get();
    QObject::connect(window_->errorHelpButton, &QPushButton::clicked, context,
                     [this] { ErrorHelpButtonClicked(); });
    QObject::connect(window_->errorURLButton, &QPushButton::clicked, context,
                     [this] { ErrorHelpButtonClicked(); });
    // The items must be looked up here, before LocalizeMainMenu replaces the keys they are found
    // by.
    if (QAction* about = window_->FindMenuItem("Menu_About"))
        QObject::connect(about, &QAction::triggered, context, [this] { ShowAbout(); });
    if (QAction* hide = window_->FindMenuItem("Menu_Hide"))
        QObject::connect(hide, &QAction::triggered, context, [this] { window_->showMinimized(); });
    if (QAction* quit = window_->FindMenuItem("Menu_Quit"))
        QObject::connect(quit, &QAction::triggered, context, [] {
            if (AppKit::Application* application = AppKit::Application::Shared()) application->Terminate();
        });
}

BootstrapperAppDelegate::~BootstrapperAppDelegate() {
    // Repeats the shutdown for a delegate destroyed without it; after a first call the pointers
    // are null and only the timer is stopped again.
    ApplicationWillTerminate();
}

uint32_t BootstrapperAppDelegate::Now() const {
    return seams_.clock ? seams_.clock() : Vexmoor::Time::GetMilliseconds();
}

void BootstrapperAppDelegate::AwakeFromNib(LaunchManager* given) {
    if (launchMgr_ == nullptr) {
        if (given != nullptr) {
            launchMgr_ = given;
            // A manager passed in gets a reference of our own, while one made below is taken over
            // without a further Retain. Either way ApplicationWillTerminate releases once.
            launchMgr_->Retain();
        } else {
            launchMgr_ = seams_.makeLaunchManager ? seams_.makeLaunchManager() : LaunchManager::Create();
        }
    }
    const QString title = QString::fromStdString(GetLocalizedText("WindowTitle_TX2Setup"));
    window_->setWindowTitle(title);
    window_->applicationMenu->setTitle(title);
    LocalizeMainMenu();
}

void BootstrapperAppDelegate::ApplicationDidFinishLaunching() {
    // A second call must not start a second run, and without AwakeFromNib there is no manager to
    // run with.
    if (macApp_ || launchMgr_ == nullptr) return;
    // Ten milliseconds is below what a user can tell from the 500 ms dots and the one-second
    // grace, and the views are rebuilt only when they change.
    timer_ = new QTimer(window_.get());
    timer_->setInterval(kTickMilliseconds);
    QObject::connect(timer_, &QTimer::timeout, window_.get(), [this] { Process(); });
    timer_->start();
    macApp_ = std::make_unique<MacApp>(this, launchMgr_);
}

void BootstrapperAppDelegate::Process() {
    if (!macApp_) return;
    MacApp* app = macApp_.get();
    app->Process();
    // The tick may have ended the application and with it the run.
    if (!macApp_) return;
    // Read after the tick, so a page that the tick has just brought up is filled at once.
    const int32_t state = app->gui->GetWindowState();
    if (state == kWindowProgress)
        app->UpdateProgressView();
    else if (state == kWindowError)
        app->UpdateErrorView();
}

bool BootstrapperAppDelegate::WindowShouldClose(QWidget*) {
    if (macApp_) {
        // The time is stored before the flag is set, since MacApp::Process measures the one-second
        // grace from it as soon as it sees the cancel.
        macApp_->cancelTick = Now();
        macApp_->gui->SetCancelled(true);
    }
    // The window is never closed directly; the tick that reaches the closing state closes it.
    return false;
}

AppKit::TerminateReply BootstrapperAppDelegate::ApplicationShouldTerminate() {
    // MacApp sets closed before it ends the application, so a question that follows from its own
    // closing is not put off again.
    if (!macApp_ || macApp_->closed) return AppKit::TerminateReply::kNow;
    macApp_->cancelTick = Now();
    macApp_->gui->SetCancelled(true);
    launchMgr_->GetUtil().ReportStatus("cancel");
    // Makes the closing tick answer this open question and not ask for termination anew.
    macApp_->terminatePending = true;
    return AppKit::TerminateReply::kLater;
}

void BootstrapperAppDelegate::ApplicationWillTerminate() {
    if (timer_ != nullptr) timer_->stop();
    // The run goes before the manager's release, as its worker still uses the manager until the
    // MacApp destructor has ended it.
    macApp_.reset();
    if (launchMgr_ != nullptr) {
        launchMgr_->Release();
        launchMgr_ = nullptr;
    }
}

void BootstrapperAppDelegate::ErrorHelpButtonClicked() {
    if (!macApp_ || launchMgr_ == nullptr) return;
    // The row comes from the code now held by the controller, the same table that gives the error
    // page its visible id.
    const ErrorInfo& row = GetErrorInfoRow(macApp_->gui->GetErrorCode());
    std::string locale = "enUS";
    try {
        locale = launchMgr_->GetLocator().GetLocale();
    } catch (const BootstrapperException&) {
        // Without the installation's locale the link is the English page.
    }
    const std::string link = BuildErrorLink(locale.c_str(), row.errorId);
    // A link that is not an http or https address with a host is dropped without a message.
    if (!IsBrowserAddress(link)) return;
    if (seams_.openUrl)
        seams_.openUrl(link);
    else
        Vexmoor::System::OpenURL(link.c_str());
}

void BootstrapperAppDelegate::LocalizeMainMenu() {
    for (const char* key : kMenuKeys) {
        QAction* item = window_->FindMenuItem(key);
        // Once an item has its localised title the key no longer finds it, so a repeated call
        // passes over it.
        if (item == nullptr) continue;
        const QString text = QString::fromStdString(GetLocalizedText(key));
        // An item that opens a submenu shares its title with that menu, so both are set.
        if (item->menu() != nullptr) item->menu()->setTitle(text);
        item->setText(text);
    }
}

void BootstrapperAppDelegate::ShowAbout() {
    const std::string name = GetLocalizedText("WindowTitle_TX2Setup");
    // The locator's build is preferred; without a manager the build of the running setup is shown.
    const int32_t build = launchMgr_ != nullptr ? launchMgr_->GetLocator().GetAppBuild() : GetOwnBuild();
    AppKit::RunModalAlert({GetLocalizedText("Menu_About"), name, "Build " + std::to_string(build)});
}

}  // namespace Bootstrapper
