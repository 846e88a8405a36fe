// One transfer on a curl easy handle: classification of the response,
// delivery of the body, the idle time-out and the mapping of transport errors
// to results. The same object serves the synchronous and the asynchronous path;
// only the delivery of the body differs (one block at the end, or every block
// as it arrives with a cancel check).
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Packages/URL/DownloadCallback.h"
#include "Packages/URL/Request.h"

namespace Vexmoor::URL::Detail {

// Makes sure libcurl is initialised (once per process).
void EnsureCurl();

class Transfer {
public:
    Transfer(DownloadCallback* callback, Request request);
    ~Transfer();
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    // Creates and configures the easy handle; false when it cannot be made.
    bool Setup();
    CURL* Easy() const { return easy_; }

    // Starts both clocks (call when the transfer is handed to curl).
    void MarkStarted();
    // Restarts the idle clock (a byte arrived).
    void MarkActive();
    // True when the transfer took longer than the request's time-out, or, for a request whose
    // time-out is an idle one, when nothing arrived for that long.
    bool IsPastTimeout() const;
    // How long a wait for the transfer's sockets may last.
    uint32_t NextPollMs() const;
    // True when the callback asks for the transfer to stop now.
    bool IsStopRequested() const;
    // Ends the transfer as cancelled (9); the callback is told by Finish.
    void MarkCancelled() { ended_ = Cancelled; }

    // Tells the callback the final result (the callback may be gone after
    // this) and returns it. `timedOut` reports our own time-out.
    DownloadResult Finish(CURLcode code, bool timedOut);

    // Reports result 1 for a transfer that never reached the transport.
    void FailUnstarted();

    // Runs the transfer to its end on the calling thread.
    DownloadResult RunHere();
    bool RunsOnCallingThread() const { return request_.callingThread; }

private:
    static size_t HeaderThunk(char* data, size_t size, size_t count, void* self);
    static size_t WriteThunk(char* data, size_t size, size_t count, void* self);
    size_t OnHeaderLine(const char* data, size_t length);
    size_t OnBody(const char* data, size_t length);
    // Reports the response; false when it ends the transfer.
    bool Classify(long status);
    void DeliverSynchronousBody();

    DownloadCallback* callback_;
    Request request_;
    CURL* easy_ = nullptr;
    curl_slist* headerList_ = nullptr;
    std::vector<std::pair<std::string, std::string>> responseHeaders_;
    bool sawLocation_ = false;
    std::string statusText_;  // reason text of the last status line
    bool classified_ = false;
    bool received_ = false;
    std::optional<DownloadResult> ended_;
    std::string synchronousBody_;
    std::string caFile_;
    uint64_t startedAt_ = 0;     // core clock, nanoseconds
    uint64_t lastActivity_ = 0;  // core clock, nanoseconds
};

// Maps a transport error to a result.
DownloadResult MapCurlError(CURLcode code);

}  // namespace Vexmoor::URL::Detail
