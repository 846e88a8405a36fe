#include "Agent/Updating/ProductUpdaterImpl.h"

#include "Agent/Products/RemoteVersioner.h"
#include "Shared/AppFinder/GameAppFinder.h"

namespace Agent {

namespace {

constexpr int32_t kRefreshAll = 255;

}  // namespace

ProductImpl::ProductImpl(Product& product)
    : product_(&product), empty_(new SimpleRemoteVersioner(std::string(), std::string(), [] { return 0; })) {
    product.SetDownloadComplete(false);
    product.SetPatchApplicationComplete(false);
}

void ProductImpl::OnUpToDate() {
    // The product keeps the version it read last; a patch has just changed it.
    product_->GetLocalVersion(true);
    product_->SetPlayable(true);
}

void ProductImpl::OnPatchApplied() {
    product_->SetDownloadComplete(true);
    product_->SetPatchApplicationComplete(true);
}

std::string ProductImpl::GetVersionPath() {
    return product_->GetVersionCheckPath();
}

std::string ProductImpl::GetInstallFolder() {
    return product_->GetInstallDir();
}

std::string ProductImpl::GetUninstallPath() {
    return product_->GetUninstallPath();
}

SimpleRemoteVersioner* ProductImpl::GetVersioner() {
    Vexmoor::Jobs::RefPtr<RemoteVersioner> current = product_->GetRemoteVersioner();
    std::lock_guard<std::mutex> lock(versionerLock_);
    if (auto* simple = dynamic_cast<SimpleRemoteVersioner*>(current.get())) versioner_ = simple;
    return versioner_ ? versioner_.get() : empty_.get();
}

bool ProductImpl::RefreshRemoteVersion() {
    status = kUpdateChecking;
    error = product_->RefreshState(kRefreshAll);
    return error == 0;
}

std::string KestrinImpl::GetVersionPath() {
    GameAppFinder finder(product_->GetClientChannelMask());
    const std::string application = product_->GetVersionCheckPath();
    finder.Scan(application.c_str());
    return finder.Found() ? finder.GetPath() : std::string();
}

}  // namespace Agent
