// The UI controller's private record, shared by its start-up and shut-down (UIController.cpp) and
// its screen flow (UIControllerFlow.cpp): the windows it owns, the flow, the screen shown, and the
// few operations the flow's slots share.
#pragma once

#include <QList>
#include <QMetaObject>
#include <QString>
#include <QStringList>
#include <QThread>
#include <string>

#include "Launcher/UI/Localization.h"

class Prompt;
class Screen;
class Splash;

namespace Kestrin {

class BackendInterface;
class FlowController;
class MainWindow;
class TestWindow;
class UIController;

class UIControllerPrivate : public LocaleTranslators {
public:
    UIControllerPrivate(UIController* controller, BackendInterface* backend);
    ~UIControllerPrivate();

    void applyCommandLine();
    void readSettingsFile(const std::string& tomePath);
    void loadExternalResources(const std::string& tomePath);
    void parseSettingsLine(const std::string& line);
    void hideAll();

    // ---- The screen flow's shared operations (UIControllerFlow.cpp) ----
    // Retires the current screen and shows this one in the main window.
    void openScreen(Screen* screen);
    // When another product's launcher runs: says so, asks the application to quit, true.
    bool checkOtherLauncherRunning();
    // The pictures of ":slideshow" (.jpg, then .png, by name ignoring case); false when none.
    bool listSlideshowImages(QStringList& images);
    void enableMenuBar();
    void setScreenType(int type);
    void startInstallMusic();
    void stopInstallMusic();
    // The question before an optimisation; true when the user agreed. On top of everything when
    // no main window stands behind it.
    bool askToOptimize(bool topLevel);

    Prompt* errorPrompt = nullptr;
    Splash* splash = nullptr;
    MainWindow* mainWindow = nullptr;
    FlowController* flowController = nullptr;
    UIController* owner = nullptr;
    Screen* currentScreen = nullptr;
    // "--developerwindow": the window that stands in for the Agent; the flow waits for its Start
    // Test.
    TestWindow* testWindow = nullptr;
    // The main window has been told to let its close request through.
    bool closeAllowed = false;
    // What repair start wired to the screen that the screen did not have already; repair complete
    // takes away only these, so the Agent check's own wiring of the same signals stays.
    QList<QMetaObject::Connection> repairConnections;
    // The driver check of a play request, on a thread of its own: its rules come from a server.
    QThread* driverCheck = nullptr;

private:
    void connectAll();
};

}  // namespace Kestrin
