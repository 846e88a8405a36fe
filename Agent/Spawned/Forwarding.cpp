#include "Agent/Spawned/Forwarding.h"

#include <strings.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "Agent/Log/AgentLog.h"
#include "Packages/URL/DownloadURL.h"
#include "System/Hash/MD5.h"
#include "System/Time/Time.h"

namespace Agent {

namespace {

constexpr uint32_t kCacheMilliseconds = 250;
constexpr uint32_t kGetWaitMilliseconds = 100;
constexpr int64_t kLargestBody = int64_t(INT32_MAX);
constexpr int64_t kReserveLimit = 1 << 20;

}  // namespace

void ReadChildAddress(SpawnedAgent* child, std::string* serverUrl, std::string* authorization) {
    std::lock_guard<std::mutex> guard(child->lock);
    *serverUrl = child->serverUrl;
    *authorization = child->authorization;
}

bool IsReservedForwardUri(const std::string& uri) {
    for (const char* reserved : {"/admin", "/agent"}) {
        const size_t length = strlen(reserved);
        if (uri.size() >= length && strncasecmp(uri.c_str(), reserved, length) == 0 &&
            (uri.size() == length || uri[length] == '/'))
            return true;
    }
    return false;
}

// ---- One forwarded request -----------------------------------------------------------------

ForwardingCallback::ForwardingCallback(std::string verb, std::string body, const std::string& authorization,
                                       std::string* sink)
    : verb_(std::move(verb)), body_(std::move(body)), sink_(sink) {
    headers_["Authorization"] = authorization;
}

void ForwardingCallback::OnContentLength(int64_t length) {
    if (length < 0 || length > kLargestBody) {
        tooLarge_ = true;
        return;
    }
    // The announced length is the child's word only: room is made for a modest body at once,
    // anything longer grows as it arrives.
    if (sink_ != nullptr) sink_->reserve(size_t(std::min<int64_t>(length, kReserveLimit)));
}

bool ForwardingCallback::OnData(const uint8_t* bytes, int32_t length) {
    if (sink_ == nullptr) return false;
    if (length <= 0) return true;
    // A child that sends more than it announced (or announced nothing) grows the sink, up to the
    // largest body a reply may have.
    if (int64_t(sink_->size()) + length > kLargestBody) {
        tooLarge_ = true;
        return false;
    }
    sink_->append(reinterpret_cast<const char*>(bytes), size_t(length));
    return true;
}

void ForwardingCallback::OnComplete(Vexmoor::URL::DownloadResult result) {
    std::lock_guard<std::mutex> guard(doneLock_);
    result_ = result;
    done_ = true;
    doneSignal_.notify_all();
}

void ForwardingCallback::WaitForCompletion() {
    std::unique_lock<std::mutex> guard(doneLock_);
    doneSignal_.wait(guard, [this] { return done_; });
}

bool ForwardingCallback::Succeeded() const {
    return result_ == Vexmoor::URL::Success && !tooLarge_ && status_ >= 200 && status_ <= 299;
}

// ---- Per-URI state -------------------------------------------------------------------------

ForwardingContext::ForwardingContext(std::string uri, SpawnedAgent* child)
    : uri_(std::move(uri)), child_(child) {
    child_->AddRef();
}

ForwardingContext::~ForwardingContext() {
    Vexmoor::Thread::ThreadRecord* thread = nullptr;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        thread = thread_;
        thread_ = nullptr;
    }
    if (thread != nullptr) {
        Vexmoor::Thread::Join(thread);
        Vexmoor::Thread::ReleaseThread(thread);
    }
    cached_.reset();
    child_->Release();
}

std::shared_ptr<const CacheData> ForwardingContext::Cached() {
    std::lock_guard<std::mutex> guard(mutex_);
    return cached_;
}

void ForwardingContext::StoreAnswer(std::shared_ptr<CacheData> answer) {
    ::MD5Digest(answer->body.data(), answer->body.size(), answer->digest);
    std::lock_guard<std::mutex> guard(mutex_);
    if (cached_ && memcmp(cached_->digest, answer->digest, sizeof answer->digest) == 0) return;
    cached_ = std::move(answer);
}

bool ForwardingContext::Stale(const std::shared_ptr<const CacheData>& cached) const {
    return !cached || cached->status != 200 ||
           Vexmoor::Time::GetMilliseconds() - cached->time > kCacheMilliseconds;
}

intptr_t ForwardingContext::ForwardQueryThread(void* parameter) {
    static_cast<ForwardingContext*>(parameter)->Query();
    return 0;
}

void ForwardingContext::Query() {
    auto answer = std::make_shared<CacheData>();
    std::string serverUrl, authorization;
    ReadChildAddress(child_, &serverUrl, &authorization);
    ForwardingCallback callback("GET", std::string(), authorization, &answer->body);
    const std::string url = serverUrl + uri_;
    Vexmoor::URL::DownloadURL(url.c_str(), &callback);
    if (callback.Succeeded()) {
        answer->time = Vexmoor::Time::GetMilliseconds();
        answer->status = callback.Status();
        StoreAnswer(std::move(answer));
    }
    std::lock_guard<std::mutex> guard(mutex_);
    running_ = false;
    ended_.notify_all();
}

bool ForwardingContext::StartQuery() {
    // The previous query has ended (it cleared the flag last); its record is collected here.
    if (thread_ != nullptr) {
        Vexmoor::Thread::Join(thread_);
        Vexmoor::Thread::ReleaseThread(thread_);
        thread_ = nullptr;
    }
    running_ = true;
    if (Vexmoor::Thread::Create(ForwardQueryThread, this, &thread_, "Forward Query", 0, 0)) return true;
    running_ = false;
    thread_ = nullptr;
    return false;
}

void ForwardingContext::ReplyFromCache(std::unique_lock<std::mutex>& lock, ResourceResponse& response) {
    if (!cached_) ended_.wait(lock, [this] { return !running_; });
    if (!cached_) {
        response.status = 502;
        response.body.clear();
        return;
    }
    response.status = cached_->status;
    response.body = cached_->body;
}

void ForwardingContext::Get(ResourceResponse& response) {
    std::string serverUrl, authorization;
    ReadChildAddress(child_, &serverUrl, &authorization);
    std::unique_lock<std::mutex> lock(mutex_);
    if (!running_) {
        if (!Stale(cached_)) {
            LogOut(kAgentLog, "Timeout from %s%s, using cached response\n", serverUrl.c_str(), uri_.c_str());
            ReplyFromCache(lock, response);
            return;
        }
        if (!StartQuery())
            LogOut(kAgentErrorsLog, "Failed to create thread for processing the forwarded request");
    }
    const uint32_t start = Vexmoor::Time::GetMilliseconds();
    while (running_ && Vexmoor::Time::GetMilliseconds() - start < kGetWaitMilliseconds)
        ended_.wait_for(lock, std::chrono::milliseconds(10));
    if (!running_)
        LogOut(kAgentLog, "Forwarding GET %s to %s\n", uri_.c_str(), serverUrl.c_str());
    else
        LogOut(kAgentLog, "Timeout from %s%s, using cached response\n", serverUrl.c_str(), uri_.c_str());
    ReplyFromCache(lock, response);
}

// ---- The node at a linked URI --------------------------------------------------------------

ForwardingNode::ForwardingNode(const UriKey& key, SpawnedAgent* child)
    : UriNode(key), context_(key.text, child) {}

void ForwardingNode::Get(const ResourceRequest& request, ResourceResponse& response) {
    (void)request;
    context_.Get(response);
}

void ForwardingNode::Forward(const char* logVerb, const char* verb, const ResourceRequest& request,
                             ResourceResponse& response) {
    std::string serverUrl, authorization;
    ReadChildAddress(context_.Child(), &serverUrl, &authorization);
    LogOut(kAgentLog, "Forwarding %s %s to %s\n", logVerb, request.path.c_str(), serverUrl.c_str());
    std::string received;
    const bool withBody = strcmp(verb, "DELETE") != 0;
    ForwardingCallback callback(verb, withBody ? request.body : std::string(), authorization, &received);
    const std::string url = serverUrl + request.path;
    Vexmoor::URL::DownloadURL(url.c_str(), &callback);
    if (!callback.Succeeded()) {
        response.status = 400;
        response.body.clear();
        return;
    }
    response.status = callback.Status();
    response.body = std::move(received);
}

void ForwardingNode::Patch(const ResourceRequest& request, ResourceResponse& response) {
    // A child takes changes as PUT.
    Forward("PATCH", "PUT", request, response);
}

void ForwardingNode::Put(const ResourceRequest& request, ResourceResponse& response) {
    Forward("PUT", "PUT", request, response);
}

void ForwardingNode::Post(const ResourceRequest& request, ResourceResponse& response) {
    Forward("POST", "POST", request, response);
}

bool ForwardingNode::Delete(const ResourceRequest* request, ResourceResponse* response) {
    if (request != nullptr) {
        ResourceResponse scratch;
        Forward("DELETE", "DELETE", *request, response != nullptr ? *response : scratch);
    }
    // The link ends with the DELETE, whatever the child answered.
    UnregisterAll();
    return true;
}

}  // namespace Agent
