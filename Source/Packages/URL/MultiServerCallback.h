// The callback of one server's transfer inside a server-list fetch. It
// forwards to the caller's callback while attached, records the server's
// statistics, and answers on its own once the fetch has moved on (its body
// is then refused and the transfer ends as cancelled). Two references at
// creation: one for the fetch, one for the transfer.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "Packages/URL/DownloadCallback.h"
#include "Packages/URL/ServerList.h"
#include "System/Thread/EventPool.h"
#include "System/Thread/Thread.h"

namespace Vexmoor::URL {

class MultiServerCallback : public DownloadCallback {
public:
    MultiServerCallback(DownloadCallback* inner, const ServerEntry& server, ServerList* list);
    ~MultiServerCallback() override;

    // Drops one reference; the last one destroys the object.
    void Release();
    // Stops forwarding; returns once no forwarded call is running.
    void Detach();
    bool IsAttached() const { return attached_.load(std::memory_order_acquire); }
    // Set on the first 2xx response and on completion.
    Vexmoor::Thread::Event& Signal() { return *event_; }

    const char* GetIfModifiedSince() override;
    bool WantsBody() override;
    void OnLastModified(const char* text) override;
    void OnContentLength(int64_t length) override;
    void OnResponseHeader(const char* name, const char* value) override;
    void OnSuccessResponse() override;
    void OnStatusCode(int32_t status) override;
    uint32_t GetTimeoutMs() override;
    bool IsTimeoutIdle() override;
    ByteRange GetRange() override;
    const char* GetAuthorization() override;
    const HeaderMap* GetHeaders() override;
    bool IsCancelled() override;
    // Forwarded while attached; a transfer the fetch has moved on from runs its course.
    bool IsStopRequested() override;
    bool IsSynchronous() override { return false; }
    bool RunsOnCallingThread() override;
    // Waits through the inner callback (called only by the fetching thread).
    void WaitForCompletion() override;
    const char* GetPostData() override;
    const char* GetContentType() override;
    const char* GetMethod() override;
    bool IsLocalService() override;
    CookiePair GetCookie() override;
    bool DisableCookieHandling() override;
    bool OnData(const uint8_t* bytes, int32_t length) override;
    void OnComplete(DownloadResult result) override;

private:
    uint64_t Elapsed() const;

    DownloadCallback* inner_;
    Vexmoor::Thread::LentEvent event_;  // one per transfer: borrowed, not made
    std::atomic<bool> attached_{true};
    std::atomic<int32_t> references_{2};
    std::string serverUrl_;
    std::string hostName_;
    ServerList* list_;
    uint64_t startTime_;
    std::atomic<uint64_t> bytesReceived_{0};
    std::recursive_mutex forwarding_;
    HeaderMap headers_;  // the inner headers plus "Host", for address entries
};

}  // namespace Vexmoor::URL
