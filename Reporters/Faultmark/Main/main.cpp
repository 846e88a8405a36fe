// Faultmark [-project N] [-build TEXT] [-dialog FILE] [-dialogexe PROGRAM] [-dialogonly] [LOG]
// Shows a crash log and sends it, with the user's description and the machine's profile, to the
// error server.
#include <QApplication>
#include <QTimer>

#include "Platform/Foundation/Bundle.h"
#include "Reporters/Faultmark/FaultmarkController.h"

int main(int argc, char** argv) {
    const Faultmark::Options options =
        Faultmark::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    QApplication application(argc, argv);
    Faultmark::FaultmarkController controller(
        options, Faultmark::BundleEnvironment(Vexmoor::Platform::Foundation::GetMainBundlePath()));
    QTimer::singleShot(0, &application, [&controller] { controller.ApplicationDidFinishLaunching(); });
    return application.exec();
}
