// The Bootstrapper program: the window and its delegate over the setup run. The file-creation mask
// is left as the process got it: every file the run makes has an explicit mode of its own.
// The room Main/ builds it twice: build/Bootstrapper/Main/Tharvex II Setup.app, and in Second/ the
// build that starts the Agent with the locale option alone and reads its release channel from its
// bundle's name; with the tests, testdata/make-setup-archive (a setup archive from the built
// programs) and a recording placeholder launcher.
#include <QApplication>

#include "Bootstrapper/Setup/Locator.h"
#include "Bootstrapper/Shell/Shell.h"
#include "Platform/AppKit/Application.h"
#include "Shared/LocalAgent/AsyncStatusCheck.h"

int main(int argc, char** argv) {
#if defined(VEXMOOR_BOOTSTRAPPER_SECOND_BUILD)
    // This build starts the Agent with the locale option alone and takes its channel from its name.
    Agent::SetStartsAgentWithChannelOption(false);
    Bootstrapper::SetReleaseChannelFromBundleName(true);
#endif
    QApplication qt(argc, argv);
    Vexmoor::Platform::AppKit::Application application;
    Bootstrapper::BootstrapperAppDelegate delegate;
    application.SetDelegate(&delegate);
    delegate.AwakeFromNib();
    const int code = application.Run();
    application.SetDelegate(nullptr);
    return code;
}
