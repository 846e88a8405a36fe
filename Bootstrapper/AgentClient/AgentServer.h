// The client's connection to the one local Agent it works with: makes sure an Agent of an
// acceptable channel runs, keeps its port, process id, token and bundle path, stamps every request
// with them, picks the transport and tells the Agent when this client is gone.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "Bootstrapper/AgentClient/ParsedData.h"
#include "Bootstrapper/AgentClient/Transport.h"
#include "Shared/LocalAgent/AsyncStatusCheck.h"
#include "System/Lock/RefCounted.h"

namespace Agent {
// The Bootstrapper's client: its names differ from the Agent's own of the same spelling.
inline namespace Client {

// No Agent could be reached or started; what() is the bundle path that was looked for.
class AgentLaunchException : public std::exception {
public:
    explicit AgentLaunchException(std::string path) : path_(std::move(path)) {}
    const char* what() const noexcept override { return path_.c_str(); }

private:
    std::string path_;
};

// The token a request carries when the Agent issued none.
inline constexpr const char* kNoToken = "00000000000000000000000000000000";

class AgentServer : public Vexmoor::Lock::RefCounted {
public:
    AgentServer(const char* clientPath, const char* locale, const char* channelName, int32_t transportMode);
    ~AgentServer() override;

    // Makes sure a connection stands; throws AgentLaunchException when no Agent answers or starts.
    void Connect();
    // Forgets the connection and connects again (a new check, so a new token).
    void Reconnect();
    // Pipe to HTTP, anything else to the pipe; logged.
    void ToggleTransport();
    // Connects and fills host, port, "Authorization", "pid", pipe name and mode into the request.
    void Prepare(Transport::Request& request);
    // Stops the status check and, when ever connected, sends one DELETE of "/agent". Never throws.
    void Unregister();
    // The reply body as a JSON object; an empty body is an empty object. False: no valid JSON.
    static bool ParseBody(const Transport::Response& response, ParsedData& data);

    AsyncStatusCheck& StatusCheck() { return *statusCheck_; }
    std::string Token();
    std::string AgentPath();
    uint16_t Port();
    int32_t AgentPid();
    bool IsConnected();
    int32_t TransportMode();

private:
    std::unique_ptr<AsyncStatusCheck> statusCheck_;
    std::string token_;
    std::string agentPath_;
    uint16_t port_ = 0;
    int32_t agentPid_ = -1;
    bool connected_ = false;
    int32_t transportMode_;
    std::recursive_mutex lock_;
};

}  // namespace Client
}  // namespace Agent
