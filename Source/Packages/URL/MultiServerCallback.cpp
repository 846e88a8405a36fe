/*
 * Stands between a transfer and the caller's callback, forwarding hooks while attached and
 * recording the server's latency, throughput and failures in a shared ServerList. After Detach,
 * questions get fixed answers and events are dropped. The forwarding lock is held across both the
 * attached check and the forwarded call, so Detach waits for a call running on another thread.
 * OnComplete comes last, since it gives up a reference and may delete the object.
 */
#include "Packages/URL/MultiServerCallback.h"

#include <algorithm>

#include "System/Time/Time.h"

namespace Vexmoor::URL {

using Guard = std::lock_guard<std::recursive_mutex>;

MultiServerCallback::MultiServerCallback(DownloadCallback* inner, const ServerEntry& server, ServerList* list)
    : inner_(inner),
      serverUrl_(server.url),
      hostName_(server.hostName),
      list_(list),
      startTime_(Vexmoor::Time::GetNanoseconds()) {
    // Keeps the list alive for as long as this object may still report to it; the destructor gives
    // the reference back.
    list_->AddRef();
}

MultiServerCallback::~MultiServerCallback() {
    list_->Release();
}

void MultiServerCallback::Release() {
    // Only the caller that takes the count from 1 to 0 deletes, and acquire-release ordering lets
    // it see what other holders wrote before.
    if (references_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

void MultiServerCallback::Detach() {
    // The mutex is recursive, so an inner callback may detach from within a call forwarded to it.
    Guard guard(forwarding_);
    attached_.store(false, std::memory_order_release);
    if (list_->Form() == ServerListForm::Agent) inner_ = nullptr;
}

uint64_t MultiServerCallback::Elapsed() const {
    // The extra nanosecond keeps the result above zero, as OnComplete divides by it.
    return Vexmoor::Time::GetNanoseconds() - startTime_ + 1;
}

const char* MultiServerCallback::GetIfModifiedSince() {
    Guard guard(forwarding_);
    return IsAttached() ? inner_->GetIfModifiedSince() : nullptr;
}

bool MultiServerCallback::WantsBody() {
    Guard guard(forwarding_);
    return IsAttached() ? inner_->WantsBody() : false;
}

void MultiServerCallback::OnLastModified(const char* text) {
    Guard guard(forwarding_);
    if (IsAttached()) inner_->OnLastModified(text);
}

void MultiServerCallback::OnContentLength(int64_t length) {
    Guard guard(forwarding_);
    if (IsAttached()) inner_->OnContentLength(length);
}

void MultiServerCallback::OnResponseHeader(const char* name, const char* value) {
    Guard guard(forwarding_);
    if (IsAttached()) inner_->OnResponseHeader(name, value);
}

void MultiServerCallback::OnSuccessResponse() {
    list_->Lock();
    auto entry = list_->Find(serverUrl_);
    if (entry != list_->entries.end()) entry->stats.latency.Add(double(Elapsed()));
    // Released before the forwarding lock is taken, so the inner callback never runs under the
    // list lock here.
    list_->Unlock();
    Guard guard(forwarding_);
    if (!IsAttached()) return;
    event_->Set();
    inner_->OnSuccessResponse();
}

void MultiServerCallback::OnStatusCode(int32_t status) {
    Guard guard(forwarding_);
    if (IsAttached()) inner_->OnStatusCode(status);
}

uint32_t MultiServerCallback::GetTimeoutMs() {
    Guard guard(forwarding_);
    return IsAttached() ? inner_->GetTimeoutMs() : 60000;
}

bool MultiServerCallback::IsTimeoutIdle() {
    Guard guard(forwarding_);
    return IsAttached() && inner_->IsTimeoutIdle();
}

ByteRange MultiServerCallback::GetRange() {
    Guard guard(forwarding_);
    return IsAttached() ? inner_->GetRange() : ByteRange{};
}

const char* MultiServerCallback::GetAuthorization() {
    Guard guard(forwarding_);
    return IsAttached() ? inner_->GetAuthorization() : nullptr;
}

const HeaderMap* MultiServerCallback::GetHeaders() {
    Guard guard(forwarding_);
    if (hostName_.empty()) return IsAttached() ? inner_->GetHeaders() : nullptr;
    // An address entry names its host; the map is rebuilt only once per transfer.
    if (headers_.empty()) {
        if (IsAttached()) {
            if (const HeaderMap* inner = inner_->GetHeaders()) headers_ = *inner;
        }
        // Written after the caller's headers are copied, so the entry's host name wins over a Host
        // the caller supplied.
        headers_["Host"] = hostName_;
    }
    return &headers_;
}

bool MultiServerCallback::IsCancelled() {
    Guard guard(forwarding_);
    // Cancels a transfer whose caller has detached, so it need not run to its end.
    return IsAttached() ? inner_->IsCancelled() : true;
}

bool MultiServerCallback::IsStopRequested() {
    Guard guard(forwarding_);
    return IsAttached() && inner_->IsStopRequested();
}

bool MultiServerCallback::RunsOnCallingThread() {
    Guard guard(forwarding_);
    return IsAttached() && inner_->RunsOnCallingThread();
}

void MultiServerCallback::WaitForCompletion() {
    // Not under the forwarding lock: the download thread must still be able
    // to forward OnComplete, which is what the inner callback waits for.
    if (IsAttached()) inner_->WaitForCompletion();
}

const char* MultiServerCallback::GetPostData() {
    Guard guard(forwarding_);
    return IsAttached() ? inner_->GetPostData() : nullptr;
}

const char* MultiServerCallback::GetContentType() {
    Guard guard(forwarding_);
    return IsAttached() ? inner_->GetContentType() : nullptr;
}

const char* MultiServerCallback::GetMethod() {
    Guard guard(forwarding_);
    return IsAttached() ? inner_->GetMethod() : DownloadCallback::GetMethod();
}

bool MultiServerCallback::IsLocalService() {
    Guard guard(forwarding_);
    return IsAttached() ? inner_->IsLocalService() : true;
}

CookiePair MultiServerCallback::GetCookie() {
    Guard guard(forwarding_);
    return IsAttached() ? inner_->GetCookie() : CookiePair{};
}

bool MultiServerCallback::DisableCookieHandling() {
    Guard guard(forwarding_);
    return IsAttached() ? inner_->DisableCookieHandling() : true;
}

bool MultiServerCallback::OnData(const uint8_t* bytes, int32_t length) {
    // Counted before forwarding, so bytes that the inner callback refuses still enter the total.
    if (length > 0) bytesReceived_.fetch_add(uint64_t(length), std::memory_order_relaxed);
    Guard guard(forwarding_);
    return IsAttached() ? inner_->OnData(bytes, length) : false;
}

void MultiServerCallback::OnComplete(DownloadResult result) {
    list_->Lock();
    auto entry = list_->Find(serverUrl_);
    // Results numbered above NotConnected leave the statistics alone, and so does a server no
    // longer on the list.
    if (entry != list_->entries.end() && result <= NotConnected) {
        if (IsServerFailure(result)) {
            entry->stats.failures += 1;
        } else if (result == Success) {
            const double bytes = double(bytesReceived_.load(std::memory_order_relaxed));
            // Bytes per second from nanoseconds: 5000000 bytes in 2000000000 ns give about
            // 2500000.
            entry->stats.throughput.Add(bytes * 1e9 / double(Elapsed()));
            list_->bestThroughput = std::max(list_->bestThroughput, entry->stats.throughput.mean);
        }
    }
    list_->Unlock();
    list_->Reorder();
    {
        Guard guard(forwarding_);
        if (IsAttached()) {
            inner_->OnComplete(result);
            event_->Set();
        }
    }
    // Stands outside the guard's block because deleting the object destroys the mutex, which must
    // be unlocked by then.
    Release();
}

}  // namespace Vexmoor::URL
