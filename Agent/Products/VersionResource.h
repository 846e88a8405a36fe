// /version: a client asks whether a product is up to date. The POST answers at once with the task
// resource /version/<uid>, whose handler refreshes the product's remote version and configuration
// on a thread "Version <uid>"; GET of the task reports its state with the product's version and
// completion flags. The check holds no concurrency guard and never reaches agent.db.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "Agent/Products/GameResource.h"
#include "Agent/Tasks/AsyncTask.h"

namespace Agent {

class AsyncVersionHandler : public IAsyncHandler {
public:
    explicit AsyncVersionHandler(Product* product);
    ~AsyncVersionHandler() override;

    int Run() override;
    void OnCancel() override {}
    int32_t GetStatus(::Json::Object& reply) override;
    void SaveConfig(const std::string&, ::Json::Object&) override {}
    const char* GetTypeName() const override { return "version"; }

    int32_t state() const { return state_.load(); }
    int32_t result() const { return result_.load(); }

private:
    ProductRef product_;
    // Written by the task's thread, read by GET on others.
    std::atomic<int32_t> state_{1007};
    std::atomic<int32_t> result_{0};
};

class VersionRootResource : public BaseRootResource {
public:
    using BaseRootResource::BaseRootResource;
    const char* GetTypeName() const override { return "versionroot"; }
    void OnPost(const RequestContext& context, JsonReply& reply) override;
    // Starts the product's version task, creating it on first use; false when there is no handler.
    bool StartVersionTask(const std::string& uid, Product* product);
};

}  // namespace Agent
