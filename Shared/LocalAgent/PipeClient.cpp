/*
 * Turns a request into one frame, sends it through the core's pipe loop and splits the reply into
 * status and body. ExchangeOverPipe queues the frame in a ClientDispatcher and passes that to
 * RunClient, which works through its overrides: GetRequest hands the frame out, OnData gathers the
 * reply, IsRunning ends the exchange. The status is stored only after the body, and Answered()
 * turns true last.
 */
#include "Shared/LocalAgent/PipeClient.h"

#include <cstring>

#include "System/Log/Log.h"
#include "System/Time/Time.h"

namespace Transport {

std::string BuildPipeFrame(std::string_view verb, std::string_view path,
                           const std::map<std::string, std::string>& headers, const void* body,
                           size_t length) {
    std::string frame;
    // The 4 counts the zeros after verb, path, header block and body; each header adds 2 for its
    // colon and newline. "GET" and "/agent" alone give 3 + 6 + 4 = 13.
    size_t size = verb.size() + path.size() + 4 + (body ? length : 0);
    for (const auto& [name, value] : headers) size += name.size() + value.size() + 2;
    frame.reserve(size);
    frame.append(verb);
    frame += '\0';
    frame.append(path);
    frame += '\0';
    for (const auto& [name, value] : headers) {
        frame += name;
        frame += ':';
        frame += value;
        frame += '\n';
    }
    frame += '\0';
    if (body && length > 0) frame.append(static_cast<const char*>(body), length);
    frame += '\0';
    return frame;
}

void LogToAgentClientLog(const char* format, va_list arguments) {
    Vexmoor::Log::VPrintf(Vexmoor::Log::kChannelAgentClient, "agentclient.log", format, arguments);
}

namespace {
// How often a bounded exchange looks at its cancel flag and its deadline while it waits.
constexpr int32_t kStepMilliseconds = 10;
}  // namespace

// Response, pipe name and cancel flag are kept as bare pointers, so the caller's objects must
// outlive the dispatcher.
ClientDispatcher::ClientDispatcher(Response* response, const char* pipeName, PipeLogFunction log,
                                   const PipeLimits& limits)
    : response_(response), pipeName_(pipeName ? pipeName : ""), log_(log), cancel_(limits.cancel) {
    // The time runs from construction. Widening comes before the multiplication because 5000 ms is
    // already 5,000,000,000 ns, more than 32 bits hold.
    if (limits.totalMilliseconds != 0)
        deadline_ = Vexmoor::Time::GetNanoseconds() + uint64_t(limits.totalMilliseconds) * 1'000'000u;
}

bool ClientDispatcher::IsRunning() {
    if (!running_) return false;
    if (cancel_ != nullptr && cancel_->load()) return false;
    return deadline_ == 0 || Vexmoor::Time::GetNanoseconds() < deadline_;
}

int32_t ClientDispatcher::GetWaitMilliseconds() {
    return deadline_ != 0 || cancel_ != nullptr ? kStepMilliseconds : -1;
}

void ClientDispatcher::OnData(const uint8_t* bytes, uint32_t length, bool last) {
    if (length > 0) received_.append(reinterpret_cast<const char*>(bytes), length);
    if (!last) return;
    // Whatever the reply held, the exchange is over: the queue had one frame, and asking the
    // loop for another would send an empty message the Agent never answers.
    running_ = false;
    if (received_.size() < 4) {
        received_.clear();
        return;
    }
    uint32_t status;
    std::memcpy(&status, received_.data(), sizeof status);
    size_t bodyLength = received_.size() - 4;
    // The test for a body matters: a bare status such as 404 can itself end in a zero byte, and
    // the decrement would then wrap 0 round to a huge length.
    if (bodyLength > 0 && received_.back() == '\0') --bodyLength;
    if (bodyLength > size_t(INT32_MAX) ||
        response_->body.Resize(int32_t(bodyLength)) != int32_t(bodyLength)) {
        received_.clear();
        return;
    }
    if (bodyLength > 0) std::memcpy(response_->body.bytes, received_.data() + 4, bodyLength);
    response_->status = status;
    answered_ = true;
    received_.clear();
}

void ClientDispatcher::GetRequest(std::string* message) {
    if (outgoing_.empty()) {
        message->clear();
        return;
    }
    *message = std::move(outgoing_.front());
    outgoing_.pop_front();
}

void ClientDispatcher::Log(const char* format, ...) {
    if (!log_) return;
    va_list arguments;
    va_start(arguments, format);
    log_(format, arguments);
    va_end(arguments);
}

int32_t ExchangeOverPipe(const char* pipeName, std::string frame, Response* response, PipeLogFunction log,
                         const PipeLimits& limits) {
    ClientDispatcher dispatcher(response, pipeName, log, limits);
    dispatcher.Queue(std::move(frame));
    const int result = Vexmoor::NamedPipe::RunClient(&dispatcher);
    // The loop's result alone is not enough: a three-byte reply ends the exchange without an
    // answer.
    return result == 0 && dispatcher.Answered() ? 0 : -1;
}

}  // namespace Transport
