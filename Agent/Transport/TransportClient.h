// The Agent as the client of another Agent: one request over HTTP, over the other Agent's named
// pipe, or over one with the other as fallback.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

#include "Packages/URL/DownloadCallback.h"
#include "Shared/LocalAgent/PipeClient.h"
#include "System/Thread/Thread.h"
#include "System/Util/ByteArray.h"

namespace Transport {

// Route modes.
inline constexpr int32_t kHttpOnly = 0;
inline constexpr int32_t kPipeOnly = 1;
inline constexpr int32_t kHttpThenPipe = 2;
inline constexpr int32_t kPipeThenHttp = 3;

struct Request {
    std::string verb = "GET";
    std::string uri;  // path with any query
    std::string host;
    uint16_t port = 0;
    std::map<std::string, std::string> headers;  // sent in plain byte order of the names
    const char* body = nullptr;
    size_t bodyLength = 0;
    std::string pipeName;
    int32_t mode = kPipeThenHttp;
    std::string cachedUrl;
};

struct Reply {
    int32_t status = 0;  // the caller's initial value; 0 never counts as delivered
    Vexmoor::Util::ByteArray body;
    std::string Text() const {
        return std::string(reinterpret_cast<const char*>(body.bytes), size_t(body.count));
    }
};

class HttpCallback : public Vexmoor::URL::DownloadCallback {
public:
    HttpCallback(const std::string& method, std::string body,
                 const std::map<std::string, std::string>& headers, Vexmoor::Util::ByteArray* sink,
                 uint32_t timeoutMs);

    void OnStatusCode(int32_t status) override { status_ = status; }
    uint32_t GetTimeoutMs() override { return timeoutMs_; }
    const Vexmoor::URL::HeaderMap* GetHeaders() override { return &headers_; }
    bool IsSynchronous() override { return true; }
    void WaitForCompletion() override { completed_.Wait(); }
    const char* GetPostData() override { return body_.empty() ? nullptr : body_.c_str(); }
    const char* GetMethod() override { return method_.c_str(); }
    bool IsLocalService() override { return true; }
    bool OnData(const uint8_t* bytes, int32_t length) override;
    void OnComplete(Vexmoor::URL::DownloadResult result) override;

    int32_t Status() const { return status_; }
    Vexmoor::URL::DownloadResult Result() const { return result_; }

private:
    Vexmoor::Util::ByteArray* sink_;
    int32_t status_ = 404;
    Vexmoor::URL::DownloadResult result_ = Vexmoor::URL::NotConnected;
    Vexmoor::Thread::Event completed_;
    uint32_t timeoutMs_;
    uint64_t received_ = 0;
    bool overflow_ = false;
    std::string method_;
    std::string body_;
    Vexmoor::URL::HeaderMap headers_;
};

// 1 a route delivered a reply, 2 the chosen routes failed, 0 a mode outside 0 to 3.
int32_t Send(Request& request, Reply& reply);
std::string GetUrl(Request& request);
// The pipe's wire text of the request (the frame every client of an Agent sends).
std::string BuildPipeMessage(const Request& request);
// 0 when the exchange completed with a status, non-zero otherwise.
int32_t SendOverPipe(Request& request, Reply& reply);
// The reply status: the received one after a 2xx answer; otherwise the reply is left as the caller
// set it and 0 is returned.
int32_t SendOverHttp(Request& request, Reply& reply);

}  // namespace Transport
