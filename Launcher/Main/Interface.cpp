// The launcher's user interface as the entry starts it: the UI controller, made once the
// single-instance check has passed.
#include <QCoreApplication>
#include <QEvent>
#include <memory>

#include "Launcher/Entry/Entry.h"
#include "Launcher/Main/Entry.h"
#include "Launcher/ProductSpecific/ProductSpecific.h"
#include "Launcher/UI/UIController.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/PropertyList.h"

namespace Kestrin {

namespace {

class ControllerInterface : public LauncherInterface {
public:
    ~ControllerInterface() override {
        controller_.reset();
        // The windows the controller leaves to deleteLater go now: the event loop has ended.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QObject* GetController() override { return controller_.get(); }
    QWidget* GetMainWindow() override { return controller_->GetMainWindow(); }

private:
    std::unique_ptr<UIController> controller_ = std::make_unique<UIController>();
};

std::string WithoutTrailingSlashes(std::string text) {
    while (!text.empty() && text.back() == '/') text.pop_back();
    return text;
}

bool IsWebBase(const std::string& text) {
    const bool scheme = text.rfind("http://", 0) == 0 || text.rfind("https://", 0) == 0;
    return scheme && text.find_first_of(" \t\r\n") == std::string::npos;
}

bool IsHostName(const std::string& text) {
    return !text.empty() && text.find_first_not_of(
                                "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                "0123456789.-") == std::string::npos;
}

}  // namespace

ProductServices ProductServicesFromBundle(const std::string& bundleFolder, ProductServices services) {
    namespace Foundation = Vexmoor::Platform::Foundation;
    const auto info = Foundation::ReadPropertyListFile(bundleFolder + "/Contents/Info.plist");
    if (!info || !info->Is(Foundation::PlistValue::Kind::Dictionary)) return services;
    // The addresses are joined with the links' paths: only a web address may stand there, never a
    // local file the launcher would then read or show.
    if (const std::string* link = info->FindString("VexmoorLinkService"); link && IsWebBase(*link))
        services.linkService = WithoutTrailingSlashes(*link);
    if (const std::string* version = info->FindString("VexmoorVersionService");
        version && IsWebBase(*version))
        services.versionService = WithoutTrailingSlashes(*version);
    if (const std::string* host = info->FindString("VexmoorPublicTestPatchHost"); host && IsHostName(*host))
        services.publicTestPatchHost = *host;
    return services;
}

void InstallLauncherInterface() {
    SetProductServices(
        ProductServicesFromBundle(Vexmoor::Platform::Foundation::GetMainBundlePath(), GetProductServices()));
    // The current game's record gets its product's specifics (resource roots, forms, links).
    InstallProductSpecificFactory();
    SetLauncherInterfaceFactory(
        []() -> std::unique_ptr<LauncherInterface> { return std::make_unique<ControllerInterface>(); });
}

}  // namespace Kestrin
