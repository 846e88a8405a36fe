#include "Agent/Updating/SimpleUpdater.h"

#include <strings.h>

#include <cstdio>

#include "Agent/Products/Operation.h"
#include "Agent/Products/Product.h"
#include "Agent/Root/AgentRootResource.h"
#include "Agent/Tasks/AsyncTask.h"
#include "Agent/Updating/AgentUpdaterImpl.h"
#include "Agent/Updating/ProductUpdaterImpl.h"
#include "Agent/Updating/ProductUpdaters.h"

namespace Agent {

SimpleUpdater::SimpleUpdater(std::unique_ptr<UpdaterImpl> impl, const std::string& name)
    : IAsyncHandler(name, impl->IsExclusive()), impl_(std::move(impl)) {}

SimpleUpdater::~SimpleUpdater() {
    Cancel();
    Wait();
}

int SimpleUpdater::Run() {
    impl_->Run();
    // The product's update ends here: others may work on it again.
    std::lock_guard<std::mutex> lock(operationLock_);
    operation_ = nullptr;
    return 0;
}

void SimpleUpdater::OnCancel() {
    impl_->Cancel();
}

int32_t SimpleUpdater::GetStatus(::Json::Object& reply) {
    using E = ::Json::Element;
    const int32_t state = impl_->GetStatusCode();
    const bool running = impl_->IsRunning();
    reply["state"] = E(state);
    const double progress = impl_->GetProgress();
    if (progress > 0) reply["progress"] = E(progress);
    const int32_t error = impl_->GetErrorCode();
    if (error != 0) reply["error"] = E(error);
    if (impl_->IsCriticalUpdate()) reply["critical_update"] = E(true);
    if (impl_->IsUpdateApplied()) reply["update_applied"] = E(true);
    // The completion members follow the last pass: a failed check is no playable product.
    if (state == kUpdateUpToDate && !running && impl_->LastPassSucceeded()) {
        reply["playable"] = E(true);
        reply["patch_application_complete"] = E(true);
        reply["download_complete"] = E(true);
    }
    return 200;
}

void SimpleUpdater::SaveConfig(const std::string& name, ::Json::Object& object) {
    (void)name;
    (void)object;
}

void SimpleUpdater::HoldOperation(Operation* operation) {
    std::lock_guard<std::mutex> lock(operationLock_);
    operation_ = operation;
}

SimpleUpdater* CreateSimpleUpdater(Product& product) {
    const std::string method = product.GetUpdateMethod();
    std::unique_ptr<UpdaterImpl> impl;
    if (strcasecmp(method.c_str(), "simple update") == 0)
        impl = std::make_unique<ProductImpl>(product);
    else if (strcasecmp(method.c_str(), "client update") == 0)
        impl = std::make_unique<KestrinImpl>(product);
    else
        return nullptr;
    char name[1024];
    std::snprintf(name, sizeof name, "Update %s", product.GetProductCode().c_str());
    return new SimpleUpdater(std::move(impl), name);
}

SimpleUpdater* CreateAgentSelfUpdater(const std::string& patchUrl, const std::string& restartPath,
                                      const std::string& channel) {
    return new SimpleUpdater(std::make_unique<AgentImpl>(patchUrl, restartPath, channel),
                             "Agent Self Update");
}

namespace {

IAsyncHandler* MakeProductUpdater(Product& product, Operation& operation) {
    SimpleUpdater* updater = CreateSimpleUpdater(product);
    if (updater != nullptr) updater->HoldOperation(&operation);
    return updater;
}

// A saved update task of a simple-update or launcher product, taken up after a restart.
IAsyncHandler* ResumeSimpleUpdate(const std::string& uid, const ::Json::Element* config,
                                  AsyncTaskResource& task) {
    (void)config;
    (void)task;
    return ResumeProductUpdater(uid);
}

IAsyncHandler* MakeSelfUpdater(const std::string& url, const std::string& path, const std::string& type) {
    return CreateAgentSelfUpdater(url, path, type);
}

const bool g_registered = [] {
    RegisterProductUpdater("simple update", MakeProductUpdater);
    RegisterProductUpdater("client update", MakeProductUpdater);
    SetSelfUpdaterFactory(MakeSelfUpdater);
    RegisterTaskHandlerType("simple_update", ResumeSimpleUpdate);
    return true;
}();

}  // namespace

}  // namespace Agent
