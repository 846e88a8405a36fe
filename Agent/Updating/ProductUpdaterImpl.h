// The updater implementations of products: a "simple update" product patches its install folder;
// the launcher ("client update") reads the newest build of its channel beside its application.
#pragma once

#include <mutex>
#include <string>

#include "Agent/Products/Product.h"
#include "Agent/Updating/UpdaterImpl.h"

namespace Agent {

class ProductImpl : public UpdaterImpl {
public:
    // Clears the product's download_complete and patch_application_complete.
    explicit ProductImpl(Product& product);

    void OnUpToDate() override;
    void OnPatchApplied() override;
    std::string GetVersionPath() override;
    std::string GetInstallFolder() override;
    std::string GetUninstallPath() override;
    SimpleRemoteVersioner* GetVersioner() override;
    // The product's refresh with every flag; its code becomes the error.
    bool RefreshRemoteVersion() override;

protected:
    Vexmoor::Jobs::RefPtr<Product> product_;

private:
    std::mutex versionerLock_;
    // The product's versioner as last asked for (a refresh may replace the product's own).
    Vexmoor::Jobs::RefPtr<SimpleRemoteVersioner> versioner_;
    // Stands in while the product has no simple versioner: nothing is published, nothing patched.
    Vexmoor::Jobs::RefPtr<SimpleRemoteVersioner> empty_;
};

class KestrinImpl : public ProductImpl {
public:
    using ProductImpl::ProductImpl;
    // The newest launcher build of the product's channel beside its application; empty when none.
    std::string GetVersionPath() override;
};

}  // namespace Agent
