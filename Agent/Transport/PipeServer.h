// The Agent's named pipe: the same resource requests as HTTP, framed on a Unix-domain stream
// socket at "<root folder><bundle name>.pipe" (".admin" appended for the administrator Agent).
// A request is verb, NUL, URI, NUL, header lines, NUL, body, NUL; the reply is the status (32-bit,
// machine order) followed, when there is a body, by the body and a NUL.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "Agent/Resources/Resource.h"
#include "System/NamedPipe/NamedPipe.h"

namespace Agent {

// The pipe name of this Agent's location into *out; returns its characters.
const char* GetPipeName(std::string* out, bool administrator);

// Verb code of a pipe verb ("GET" 1, "DELETE" 4, "PUT" 3, "POST" 2, "PATCH" 5, any case); else 0.
int32_t PipeVerbCode(const std::string& verb);

// Replaces the token check requests pass before dispatch (verb, URI, header lines, token out);
// true lets the request through. None set: the Agent's authorisation gate decides.
using PipeRequestGate = std::function<bool(int32_t verb, const std::string& uri,
                                           const std::string& headerText, uint8_t token[16])>;
void SetPipeRequestGate(PipeRequestGate gate);

namespace NamedPipe {

class Dispatcher : public Vexmoor::NamedPipe::Dispatcher {
public:
    explicit Dispatcher(std::string name) : name_(std::move(name)) {}

    // One whole message of a client whose process id the socket reported (-1: unknown); the
    // reply payload. A "pid" header of the message is replaced by that id.
    std::string Serve(const std::string& message, pid_t peerPid, uid_t peerUid);

    // The core loop's piece-wise form (a single receive buffer: one client at a time).
    void OnData(const uint8_t* bytes, uint32_t length, bool last) override;
    void GetRequest(std::string* message) override;
    bool IsRunning() override { return running_; }
    const char* GetName() override { return name_.c_str(); }
    void Log(const char* format, ...) override __attribute__((format(printf, 2, 3)));
    void Stop() { running_ = false; }

private:
    std::atomic<bool> running_{true};
    std::string receive_;
    std::mutex queueLock_;
    std::condition_variable queued_;
    std::deque<std::string> replies_;
    std::string name_;
};

}  // namespace NamedPipe

// The pipe server thread ("NamedPipe Server Thread"): every client has its own receive buffer,
// only clients of this user (or root) are served, and a stop wakes the wait at once.
bool StartPipeServer(bool administrator);
bool StartPipeServerAt(const std::string& path);
void StopPipeServer();

}  // namespace Agent
