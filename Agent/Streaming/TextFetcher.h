// A short text document downloaded into memory on the calling thread: the fetcher is the
// callback handed to Vexmoor::URL::DownloadURL, and holds the body, the HTTP status and the
// transfer's result afterwards.
#pragma once

#include <cstdint>
#include <string>

#include "Packages/URL/DownloadCallback.h"
#include "System/Thread/Thread.h"

namespace Skirn {

class TextFetcher : public Vexmoor::URL::DownloadCallback {
public:
    // `externalEvent` (may be null) is set on completion besides the fetcher's own event.
    TextFetcher(std::string url, Vexmoor::Thread::Event* externalEvent, int32_t timeoutMs);

    void OnStatusCode(int32_t status) override { status_ = status; }
    uint32_t GetTimeoutMs() override { return static_cast<uint32_t>(timeoutMs_); }
    bool IsCancelled() override { return cancelled_; }
    bool IsSynchronous() override { return true; }
    void WaitForCompletion() override { completion_.Wait(); }
    // Appends the block to the text; always accepts.
    bool OnData(const uint8_t* bytes, int32_t length) override;
    // A 204 empties the text (whatever arrived); stores the result, then sets the events.
    void OnComplete(Vexmoor::URL::DownloadResult result) override;
    void SetTimeoutMs(int32_t milliseconds) { timeoutMs_ = milliseconds; }

    // Runs the request on this thread; true when it ended with result 0.
    bool Fetch();

    const std::string& url() const { return url_; }
    std::string& text() { return text_; }
    int32_t status() const { return status_; }
    Vexmoor::URL::DownloadResult result() const { return result_; }

private:
    std::string text_;
    Vexmoor::Thread::Event* externalEvent_;
    int32_t timeoutMs_;
    Vexmoor::Thread::Event completion_;
    bool cancelled_ = false;
    std::string url_;
    int32_t status_ = 0;
    Vexmoor::URL::DownloadResult result_ = Vexmoor::URL::Success;
};

}  // namespace Skirn
