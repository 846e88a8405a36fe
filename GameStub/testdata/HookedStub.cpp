// The stub for tests: the hand-over block named by $HOOKED_STUB_BLOCK, the repair application's
// identifier from $HOOKED_STUB_REPAIR (else the real one), and with $HOOKED_STUB_ALERT
// set an alert that, once on screen, saves its picture there (PNG), writes the texts it shows to
// "<path>.txt" (title, message and informative text, one a line) and closes itself.
#include <cstdlib>
#include <fstream>
#include <string>

#include "GameStub/Launch/StubApplication.h"
#include "GameStub/Launch/StubHooks.h"
#include "Platform/AppKit/Alert.h"

namespace {

void SaveAndClose(const Vexmoor::Platform::AppKit::AlertText& shown,
                  Vexmoor::Platform::AppKit::ShownAlert& alert) {
    const std::string path = std::getenv("HOOKED_STUB_ALERT");
    alert.SaveGrab(path);
    std::ofstream(path + ".txt") << shown.title << "\n" << shown.message << "\n" << shown.informative << "\n";
    alert.Dismiss();
}

}  // namespace

int main(int argc, char** argv) {
    GameStub::StubHooks hooks;
    hooks.blockName = std::getenv("HOOKED_STUB_BLOCK");
    hooks.repairBundleIdentifier = std::getenv("HOOKED_STUB_REPAIR");
    GameStub::SetStubHooks(hooks);
    if (std::getenv("HOOKED_STUB_ALERT")) Vexmoor::Platform::AppKit::SetAlertShownHook(&SaveAndClose);
    return GameStub::StubMain(argc, argv);
}
