// The launcher's user interface as the entry starts it: the UI controller, made once the
// single-instance check has passed.
#include <QCoreApplication>
#include <QEvent>
#include <memory>

#include "Launcher/Entry/Entry.h"
#include "Launcher/Main/Entry.h"
#include "Launcher/ProductSpecific/ProductSpecific.h"
#include "Launcher/UI/UIController.h"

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

}  // namespace

void InstallLauncherInterface() {
    // The current game's record gets its product's specifics (resource roots, forms, links).
    InstallProductSpecificFactory();
    SetLauncherInterfaceFactory(
        []() -> std::unique_ptr<LauncherInterface> { return std::make_unique<ControllerInterface>(); });
}

}  // namespace Kestrin
