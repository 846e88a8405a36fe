// The handler behind /install/<uid> and, for "patch on demand" products, /update/<uid>: it runs up
// to four update components at once (install or rebase, updater or loose-file patcher, download,
// patcher), weighs their reports per data section into an overall progress, a progress towards
// playable and time estimates, makes the product playable as soon as its first section is in
// place and publishes all of it through its status record.
//
// In install mode it holds the installation form and answers every POST with the open form until
// the client finalizes it; its stored configuration is the task's "config" in agent.db while it
// has not started, so a restarted Agent rebuilds the form.
// The room Updating/ holds the updaters of products (on demand, simple updates, local patches), of
// the Agent itself (hourly, through the Switcher) and of the launcher, and the /install, /update
// and /repair resources that start them.
#pragma once

#include <memory>
#include <string>

#include "Agent/Engine/DownloadInfoProvider.h"
#include "Agent/Tasks/AsyncTask.h"
#include "Shared/Json/Json.h"

namespace Agent {

class Operation;
class Product;
struct OnDemandEnvironment;

class OnDemandUpdater : public IAsyncHandler, public IDownloadInfoProvider {
public:
    class Impl;

    // Kinds of run.
    static constexpr int32_t kNotConfigured = 0;
    static constexpr int32_t kInstall = 1;
    static constexpr int32_t kSimpleUpdate = 2;
    static constexpr int32_t kInstallOnDemand = 3;
    static constexpr int32_t kUpdateOnDemand = 4;

    // Install mode, for a product uid.
    explicit OnDemandUpdater(const std::string& uid);
    // Update mode, for a product record, under its admitted update operation (held until the run
    // ends; may be null).
    OnDemandUpdater(Product* product, Operation* operation);
    // The same with the components and services the environment names (tests).
    OnDemandUpdater(const std::string& uid, const OnDemandEnvironment& environment);
    OnDemandUpdater(Product* product, Operation* operation, const OnDemandEnvironment& environment);
    ~OnDemandUpdater() override;

    int Run() override;
    void OnCancel() override;
    int32_t GetStatus(::Json::Object& reply) override;
    // The form exchange: 400 without a usable "update_method" on the first post, 201 while the
    // form is not ready, else 200.
    int32_t Configure(const ::Json::Element* body, ::Json::Object& reply) override;
    bool ShouldStart(::Json::Object& reply) override;
    void SaveConfig(const std::string& name, ::Json::Object& object) override;
    const char* GetTypeName() const override;
    void WriteDownloadInfo(::Json::Object& object) override;

    int32_t GetKind() const;
    Impl& GetImpl() { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace Agent
