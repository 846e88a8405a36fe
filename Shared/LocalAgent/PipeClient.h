// One request to the local Agent over its named pipe (a Unix-domain stream socket at the Agent
// bundle's path followed by ".pipe"), as every client of the Agent sends it.
//
// Request frame: verb, NUL, path, NUL, one "name:value\n" line per header in name order, NUL,
// body bytes, NUL. Reply payload: the status (32-bit, machine order), then the body; one NUL at
// its very end is not part of the body. The core's pipe loop adds the length words.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <string_view>

#include "System/NamedPipe/NamedPipe.h"
#include "System/Util/ByteArray.h"

namespace Transport {

// The Agent's answer to one request.
struct Response {
    uint32_t status = 0;  // 0 while no reply arrived
    Vexmoor::Util::ByteArray body;

    // Status 0 and no body, as before a request is sent.
    void Reset() {
        status = 0;
        body.Resize(0);
    }
    std::string Text() const {
        return std::string(reinterpret_cast<const char*>(body.bytes), size_t(body.count));
    }
};

// The request frame of the file comment.
std::string BuildPipeFrame(std::string_view verb, std::string_view path,
                           const std::map<std::string, std::string>& headers, const void* body,
                           size_t length);

// Where a dispatcher's transport failures are written.
using PipeLogFunction = void (*)(const char* format, va_list arguments);
// Category 2, "agentclient.log": the agent client's log.
void LogToAgentClientLog(const char* format, va_list arguments);

// How long one exchange over the pipe may take, and what may end it sooner.
struct PipeLimits {
    uint32_t totalMilliseconds = 0;             // 0: no limit
    const std::atomic<bool>* cancel = nullptr;  // set: the exchange ends at its next step
};

// The dispatcher of exactly one exchange: one frame out, one reply in.
class ClientDispatcher : public Vexmoor::NamedPipe::Dispatcher {
public:
    ClientDispatcher(Response* response, const char* pipeName, PipeLogFunction log = LogToAgentClientLog,
                     const PipeLimits& limits = {});

    void Queue(std::string frame) { outgoing_.push_back(std::move(frame)); }

    // Collects the reply; its last piece fills the response and ends the exchange.
    void OnData(const uint8_t* bytes, uint32_t length, bool last) override;
    void GetRequest(std::string* message) override;
    // False once the reply is in, the exchange took its whole time or it was cancelled.
    bool IsRunning() override;
    const char* GetName() override { return pipeName_; }
    void Log(const char* format, ...) override __attribute__((format(printf, 2, 3)));
    // One step of a bounded exchange; a cancel or the end of its time is seen within it.
    int32_t GetWaitMilliseconds() override;

    // True once a reply holding at least its status arrived (and went into the response).
    bool Answered() const { return answered_; }

private:
    bool running_ = true;
    bool answered_ = false;
    std::string received_;
    std::deque<std::string> outgoing_;
    Response* response_;
    const char* pipeName_;
    PipeLogFunction log_;
    const std::atomic<bool>* cancel_;
    uint64_t deadline_ = 0;  // core clock, nanoseconds; 0: none
};

// Sends the frame to the pipe and reads the reply into the response: 0 when a reply with a status
// arrived, -1 when the pipe failed, the exchange ran past its limits or the reply held less than a
// status (the response is then left as it was).
int32_t ExchangeOverPipe(const char* pipeName, std::string frame, Response* response,
                         PipeLogFunction log = LogToAgentClientLog, const PipeLimits& limits = {});

}  // namespace Transport
