#include "Agent/Updating/OnDemandUpdater.h"

#include "Agent/Database/DatabaseFile.h"
#include "Agent/Events/AgentEvents.h"
#include "Agent/Products/Operation.h"
#include "Agent/Products/Product.h"
#include "Agent/Updating/OnDemandUpdaterImpl.h"

namespace Agent {

OnDemandUpdater::OnDemandUpdater(const std::string& uid) : OnDemandUpdater(uid, OnDemandEnvironment()) {}

OnDemandUpdater::OnDemandUpdater(Product* product, Operation* operation)
    : OnDemandUpdater(product, operation, OnDemandEnvironment()) {}

OnDemandUpdater::OnDemandUpdater(const std::string& uid, const OnDemandEnvironment& environment)
    : IAsyncHandler("Update " + uid, true), impl_(std::make_unique<Impl>(uid, environment)) {}

OnDemandUpdater::OnDemandUpdater(Product* product, Operation* operation,
                                 const OnDemandEnvironment& environment)
    : IAsyncHandler("Update " + (product != nullptr ? product->GetProductCode() : std::string()), true),
      impl_(std::make_unique<Impl>(product, operation, environment)) {}

OnDemandUpdater::~OnDemandUpdater() {
    Wait();
}

int32_t OnDemandUpdater::GetKind() const {
    return impl_->GetKind();
}

int32_t OnDemandUpdater::Configure(const ::Json::Element* body, ::Json::Object& reply) {
    return impl_->HandlePost(body, reply);
}

bool OnDemandUpdater::ShouldStart(::Json::Object& reply) {
    (void)reply;
    // One run: a finished installation is not started again by a later post.
    return impl_->GetKind() != kNotConfigured && impl_->IsReady() && !HasStarted();
}

void OnDemandUpdater::SaveConfig(const std::string& name, ::Json::Object& object) {
    // From the moment it is started, not only once its thread runs: the save that follows the
    // finalizing post may come first, and a form saved then would come back after a crash as one
    // waiting for answers its client has already given.
    if (HasLaunched()) return;
    impl_->WriteConfig(name, object);
}

const char* OnDemandUpdater::GetTypeName() const {
    return impl_->GetTypeName();
}

void OnDemandUpdater::WriteDownloadInfo(::Json::Object& object) {
    impl_->WriteDownloadInfo(object);
}

int32_t OnDemandUpdater::GetStatus(::Json::Object& reply) {
    impl_->WriteStatus(reply);
    if (impl_->IsInstallKind()) {
        // The installed amount as the install task last reported it (clients of the first
        // installation draw it beside the overall progress).
        reply["install_progress"] = ::Json::Element(double(impl_->InstallProgress()));
    }
    return 200;
}

int OnDemandUpdater::Run() {
    // An installation is written down as begun before it touches anything: killed from here on,
    // the Agent comes back without the form, so its clients learn the install is gone instead of
    // waiting on a form nobody will finalize again.
    if (impl_->IsInstallKind()) SaveDatabaseNow();
    impl_->Run();
    Product* product = impl_->GetProduct();
    if (product != nullptr && impl_->IsInstallKind()) {
        impl_->RemoveInstallOperation();
        // The installed product's state as its folder now shows it (no remote fetch here: the
        // update task does that).
        if (impl_->GetPhase() == Impl::kPhaseFinish) product->RefreshState(0);
    }
    RequestDatabaseFlush();
    return 0;
}

void OnDemandUpdater::OnCancel() {
    impl_->Cancel();
    if (impl_->IsInstallKind()) impl_->RemoveInstallOperation();
}

}  // namespace Agent
