// Forwarding of requests from a URI of this Agent to a child Agent over HTTP on loopback.
// Forwarded GETs are answered from a short-lived cache that the "Forward Query" thread refreshes,
// so a busy or slow child costs a GET at most about 100 ms while an answer is cached.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "Agent/Resources/Resource.h"
#include "Agent/Spawned/SpawnedAgents.h"
#include "Packages/URL/DownloadCallback.h"
#include "System/Thread/Thread.h"

namespace Agent {

// One answer of the child to a forwarded GET; never changed once published.
struct CacheData {
    uint32_t time = 0;  // millisecond tick when it arrived
    std::string body;
    int32_t status = 404;
    uint8_t digest[16] = {};
};

// One forwarded request: the request it describes and the answer it collects.
class ForwardingCallback : public Vexmoor::URL::DownloadCallback {
public:
    ForwardingCallback(std::string verb, std::string body, const std::string& authorization,
                       std::string* sink);

    bool WantsBody() override { return verb_ != "HEAD"; }
    void OnContentLength(int64_t length) override;
    void OnStatusCode(int32_t status) override { status_ = status; }
    uint32_t GetTimeoutMs() override { return 2000; }
    const Vexmoor::URL::HeaderMap* GetHeaders() override { return &headers_; }
    bool IsCancelled() override { return tooLarge_; }
    bool IsSynchronous() override { return true; }
    void WaitForCompletion() override;
    const char* GetPostData() override { return body_.empty() ? nullptr : body_.c_str(); }
    const char* GetMethod() override { return verb_.c_str(); }
    bool IsLocalService() override { return true; }
    bool OnData(const uint8_t* bytes, int32_t length) override;
    void OnComplete(Vexmoor::URL::DownloadResult result) override;

    int32_t Status() const { return status_; }
    // The transfer ended with a 2xx answer whose body was taken whole.
    bool Succeeded() const;

private:
    std::string verb_;
    std::string body_;
    Vexmoor::URL::HeaderMap headers_;
    int32_t status_ = 404;
    Vexmoor::URL::DownloadResult result_ = Vexmoor::URL::NotConnected;
    std::mutex doneLock_;
    std::condition_variable doneSignal_;
    bool done_ = false;
    std::string* sink_;
    bool tooLarge_ = false;
};

// The state of one linked URI: the child it forwards to, the query thread and the cached answer.
class ForwardingContext {
public:
    ForwardingContext(std::string uri, SpawnedAgent* child);
    ~ForwardingContext();
    ForwardingContext(const ForwardingContext&) = delete;
    ForwardingContext& operator=(const ForwardingContext&) = delete;

    // Keeps the answer unless it has the digest of the cached one (which then keeps its time).
    void StoreAnswer(std::shared_ptr<CacheData> answer);
    std::shared_ptr<const CacheData> Cached();
    void Get(ResourceResponse& response);
    SpawnedAgent* Child() const { return child_; }

private:
    static intptr_t ForwardQueryThread(void* parameter);
    void Query();
    bool Stale(const std::shared_ptr<const CacheData>& cached) const;
    // Under the lock: starts the query thread; false when it could not be made.
    bool StartQuery();
    void ReplyFromCache(std::unique_lock<std::mutex>& lock, ResourceResponse& response);

    const std::string uri_;
    SpawnedAgent* const child_;
    std::mutex mutex_;
    std::condition_variable ended_;
    bool running_ = false;
    Vexmoor::Thread::ThreadRecord* thread_ = nullptr;
    std::shared_ptr<const CacheData> cached_;
};

class ForwardingNode : public UriNode {
public:
    ForwardingNode(const UriKey& key, SpawnedAgent* child);

    void Get(const ResourceRequest& request, ResourceResponse& response) override;
    void Patch(const ResourceRequest& request, ResourceResponse& response) override;
    void Put(const ResourceRequest& request, ResourceResponse& response) override;
    void Post(const ResourceRequest& request, ResourceResponse& response) override;
    bool Delete(const ResourceRequest* request, ResourceResponse* response) override;
    void Save(::Json::Object& object) override { (void)object; }

    SpawnedAgent* Child() const { return context_.Child(); }

private:
    void Forward(const char* logVerb, const char* verb, const ResourceRequest& request,
                 ResourceResponse& response);

    ForwardingContext context_;
};

// The server URL and token of a child, read together.
void ReadChildAddress(SpawnedAgent* child, std::string* serverUrl, std::string* authorization);

// True for URIs that may never be handed to a child: this Agent's own and its administrator's.
bool IsReservedForwardUri(const std::string& uri);

}  // namespace Agent
