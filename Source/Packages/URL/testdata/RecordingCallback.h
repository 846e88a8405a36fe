// A callback for tests that records every call the transfer makes, in order,
// and can be scripted for every request hook.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Packages/URL/DownloadCallback.h"

namespace Vexmoor::URL::TestSupport {

// Serves as both script and log for one transfer: a test sets the request fields first, the
// getters hand them out unchanged, and the On... hooks record what comes back. Hooks that call
// Note share one list, so a test can compare the order of events as plain strings. OnData and
// IsCancelled are linked through the block count, which lets a script stop a transfer partway.
// Only the finished flag is locked, so another thread should read the records after WaitDone has
// returned true.
class RecordingCallback : public DownloadCallback {
public:
    // Scripted request.
    std::optional<std::string> method;  // unset: the base rule
    std::optional<std::string> postData;
    std::optional<std::string> contentType;
    std::optional<std::string> ifModifiedSince;
    std::optional<std::string> authorization;
    std::optional<std::string> cookieName, cookieValue;
    HeaderMap headers;
    // Separate from the map so that a test can tell no headers (null) from an empty map.
    bool useHeaders = false;
    bool wantsBody = true;
    bool synchronous = false;
    bool callingThread = false;
    bool disableCookies = false;
    uint32_t timeoutMs = 60000;
    bool idleTimeout = false;
    ByteRange range;
    // With 2, the answer is false at 0 and 1 blocks and true from the second block on; 0 cancels
    // at the first check.
    int cancelAfterBlocks = -1;  // >= 0: IsCancelled turns true once this many blocks arrived
    int refuseAtBlock = -1;      // >= 0: OnData of that block (0-based) answers false

    // What happened.
    std::vector<std::string> calls;
    std::string body;
    int blocks = 0;
    std::optional<DownloadResult> result;
    std::thread::id completeThread;
    std::vector<int64_t> contentLengths;
    // Counts repeated completions, which result alone would hide because it keeps just the last
    // value.
    int completions = 0;

    const char* GetIfModifiedSince() override { return ifModifiedSince ? ifModifiedSince->c_str() : nullptr; }
    bool WantsBody() override { return wantsBody; }
    void OnLastModified(const char* text) override { Note("last-modified " + std::string(text)); }
    void OnContentLength(int64_t length) override {
        contentLengths.push_back(length);
        Note("length " + std::to_string(length));
    }
    void OnSuccessResponse() override { Note("success"); }
    void OnStatusCode(int32_t status) override { Note("status " + std::to_string(status)); }
    uint32_t GetTimeoutMs() override { return timeoutMs; }
    bool IsTimeoutIdle() override { return idleTimeout; }
    ByteRange GetRange() override { return range; }
    const char* GetAuthorization() override { return authorization ? authorization->c_str() : nullptr; }
    const HeaderMap* GetHeaders() override { return useHeaders ? &headers : nullptr; }
    bool IsCancelled() override { return cancelAfterBlocks >= 0 && blocks >= cancelAfterBlocks; }
    bool IsSynchronous() override { return synchronous; }
    bool RunsOnCallingThread() override { return callingThread; }
    void WaitForCompletion() override { Note("wait"); }
    const char* GetPostData() override { return postData ? postData->c_str() : nullptr; }
    const char* GetContentType() override { return contentType ? contentType->c_str() : nullptr; }
    // An empty string that was set still goes out as it is; only an unset method falls back to the
    // base.
    const char* GetMethod() override { return method ? method->c_str() : DownloadCallback::GetMethod(); }
    CookiePair GetCookie() override {
        return {cookieName ? cookieName->c_str() : nullptr, cookieValue ? cookieValue->c_str() : nullptr};
    }
    bool DisableCookieHandling() override { return disableCookies; }
    bool OnData(const uint8_t* bytes, int32_t length) override {
        const int index = blocks++;
        body.append(reinterpret_cast<const char*>(bytes), size_t(length));
        // Back-to-back blocks leave a single "data" entry, so the expected list does not depend on
        // how the body was split.
        if (calls.empty() || calls.back() != "data") Note("data");
        // A refused block has already been counted and appended: with refuseAtBlock 1, the second
        // call returns false, yet blocks is 2.
        return index != refuseAtBlock;
    }
    void OnComplete(DownloadResult value) override {
        result = value;
        ++completions;
        completeThread = std::this_thread::get_id();
        Note("complete " + std::to_string(int(value)));
        // Taken after the records are written, so a waiter that sees finished_ also sees them.
        std::lock_guard<std::mutex> guard(doneLock_);
        finished_ = true;
        doneSignal_.notify_all();
    }

    // Waits (generously, in real time whatever clock is installed) for OnComplete.
    bool WaitDone(int ms = 30000) {
        std::unique_lock<std::mutex> guard(doneLock_);
        // The predicate covers a completion that came before the wait, and spurious wake-ups;
        // false means the time ran out.
        return doneSignal_.wait_for(guard, std::chrono::milliseconds(ms), [&] { return finished_; });
    }

private:
    std::mutex doneLock_;
    std::condition_variable doneSignal_;
    // Never reset, so a reused object would make WaitDone return at once.
    bool finished_ = false;
    void Note(std::string text) { calls.push_back(std::move(text)); }
};

}  // namespace Vexmoor::URL::TestSupport
