#include "Agent/Transport/TransportClient.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Agent/Log/AgentLog.h"
#include "Packages/URL/DownloadURL.h"

namespace Transport {

namespace {

constexpr uint32_t kHttpTimeoutMs = 60000;

bool HttpDelivered(int32_t status) {
    return status > 0 && status < 400;
}

}  // namespace

HttpCallback::HttpCallback(const std::string& method, std::string body,
                           const std::map<std::string, std::string>& headers, Vexmoor::Util::ByteArray* sink,
                           uint32_t timeoutMs)
    : sink_(sink), timeoutMs_(timeoutMs), method_(method), body_(std::move(body)), headers_(headers) {}

bool HttpCallback::OnData(const uint8_t* bytes, int32_t length) {
    if (length <= 0) return true;
    const uint64_t needed = received_ + uint64_t(length) + 1;
    if (needed > uint64_t(INT32_MAX)) {
        overflow_ = true;
        return false;
    }
    if (needed > uint64_t(sink_->count)) {
        const int32_t grow = length + 1 > 4095 ? length + 1 : 4096;
        const int64_t target = int64_t(received_) + grow;
        if (target > INT32_MAX || sink_->Resize(int32_t(target)) != int32_t(target)) {
            overflow_ = true;
            return false;
        }
    }
    memcpy(sink_->bytes + received_, bytes, size_t(length));
    received_ += uint64_t(length);
    return true;
}

void HttpCallback::OnComplete(Vexmoor::URL::DownloadResult result) {
    result_ = result;
    sink_->Resize(int32_t(received_));
    completed_.Set();
}

static void LogPipeFailure(const char* format, va_list arguments) {
    Agent::LogV(Agent::kAgentClientLog, 0, format, arguments);
}

std::string GetUrl(Request& request) {
    if (request.host.empty()) return request.uri;
    if (request.cachedUrl.empty()) {
        char text[2048];
        snprintf(text, sizeof text, "http://%s:%d%s", request.host.c_str(), int(request.port),
                 request.uri.c_str());
        request.cachedUrl = text;
    }
    return request.cachedUrl;
}

std::string BuildPipeMessage(const Request& request) {
    return BuildPipeFrame(request.verb, request.uri, request.headers, request.body, request.bodyLength);
}

int32_t SendOverPipe(Request& request, Reply& reply) {
    Response response;
    // Bound as the HTTP request is: a silent Agent on the pipe must not hold this one for ever.
    PipeLimits limits;
    limits.totalMilliseconds = kHttpTimeoutMs;
    if (ExchangeOverPipe(request.pipeName.c_str(), BuildPipeMessage(request), &response, LogPipeFailure,
                         limits) != 0)
        return -1;
    // A reply without a status is no reply.
    if (response.status == 0) return -1;
    reply.status = int32_t(response.status);
    reply.body.Resize(response.body.count);
    if (response.body.count > 0 && reply.body.count == response.body.count)
        memcpy(reply.body.bytes, response.body.bytes, size_t(response.body.count));
    return 0;
}

int32_t SendOverHttp(Request& request, Reply& reply) {
    std::string body;
    if (request.body && request.bodyLength > 0) body.assign(request.body, request.bodyLength);
    Vexmoor::Util::ByteArray received;
    HttpCallback callback(request.verb, body, request.headers, &received, kHttpTimeoutMs);
    const std::string url = GetUrl(request);
    const bool done = Vexmoor::URL::DownloadURL(url.c_str(), &callback);
    if (!done || callback.Result() != Vexmoor::URL::Success || callback.Status() < 200 ||
        callback.Status() > 299)
        return 0;
    reply.status = callback.Status();
    reply.body.Resize(received.count);
    if (received.count > 0 && reply.body.count == received.count)
        memcpy(reply.body.bytes, received.bytes, size_t(received.count));
    return reply.status;
}

int32_t Send(Request& request, Reply& reply) {
    switch (request.mode) {
        case kHttpOnly:
            return HttpDelivered(SendOverHttp(request, reply)) ? 1 : 2;
        case kPipeOnly:
            return SendOverPipe(request, reply) == 0 ? 1 : 2;
        case kHttpThenPipe:
            if (HttpDelivered(SendOverHttp(request, reply))) return 1;
            return SendOverPipe(request, reply) == 0 ? 1 : 2;
        case kPipeThenHttp:
            if (SendOverPipe(request, reply) == 0) return 1;
            return HttpDelivered(SendOverHttp(request, reply)) ? 1 : 2;
        default:
            return 0;
    }
}

}  // namespace Transport
