// /register: a client makes the Agent adopt a game already on disk, or move a known product to
// another folder. A description at hand registers at once; one behind "instructions_url" is
// downloaded and registered by the task /register/<uid> on a thread "Register Game <uid>", which
// holds the Agent's concurrency guard.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "Agent/Download/HttpDownload.h"
#include "Agent/Products/RegisterGameHandler.h"
#include "Agent/Tasks/AsyncTask.h"

namespace Agent {

class AsyncRegisterGameHandler : public IAsyncHandler {
public:
    explicit AsyncRegisterGameHandler(RegisterGameHandler* registration);
    ~AsyncRegisterGameHandler() override;

    // Downloads the instructions (2212 when that fails), registers what they describe and
    // publishes the product.
    int Run() override;
    // Stops the download.
    void OnCancel() override { cancel_ = true; }
    // {"error"} or {"result_uri"} once finished, then "status": 1008 before the thread runs,
    // 1001 while it runs, 1009 when finished.
    int32_t GetStatus(::Json::Object& reply) override;
    void SaveConfig(const std::string&, ::Json::Object&) override {}

private:
    RegisterGameHandlerRef registration_;
    std::atomic<int32_t> result_{0};
    std::atomic<bool> running_{false};
    std::atomic<bool> finished_{false};
    CancelFlag cancel_{false};
};

class RegisterRootResource : public BaseRootResource {
public:
    using BaseRootResource::BaseRootResource;
    const char* GetTypeName() const override { return "registerroot"; }
    void OnPost(const RequestContext& context, JsonReply& reply) override;

private:
    // A product the Agent knows: the same folder, or a move to the folder the request names.
    void MoveProduct(Product& product, const ::Json::Object& request, JsonReply& reply);
    void RegisterNew(const RequestContext& context, const std::string& uid, const ::Json::Object& request,
                     JsonReply& reply);
};

}  // namespace Agent
