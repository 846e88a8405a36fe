// Requests between Agents of one machine: the one request function they all go through, what
// one Agent knows of another, the start-up handshake of a child Agent with its parent, the event
// that ends an unused child, and the stop of a retail Agent that holds a beta Agent's port.
#pragma once

#include <cstdint>
#include <string>

#include "Agent/Events/AgentEvents.h"

namespace Agent {

// Sends one request to another Agent and waits for it. The path is the URL's path whole
// ("/spawned/3" stays "/spawned/3"); the port is the argument's, not the URL's. A request with
// the administrator flag tries this Agent's ".admin" pipe first, then HTTP; others use HTTP only.
// The status the other Agent answered with (*answer its body), 0 when a transfer failed or the
// answer was outside 2xx (*answer emptied), 404 when the transport refused the request.
int32_t TransportRequest(const std::string& url, int32_t port, bool administrator, const char* verb,
                         const char* authorization, const char* body, std::string* answer);
int32_t TransportGet(const std::string& url, int32_t port, bool administrator, const char* authorization,
                     std::string* answer);
int32_t TransportPost(const std::string& url, int32_t port, bool administrator, const char* authorization,
                      const char* body, std::string* answer);
int32_t TransportDelete(const std::string& url, int32_t port, bool administrator, const char* authorization,
                        const char* body, std::string* answer);

class AgentLink {
public:
    void SetPort(int32_t port) { port_ = port; }
    // GET of the other Agent's /agent; true when it named its process and issued a token.
    bool Query();
    bool IsSameAgent(const std::string& version, const std::string& type);
    // Registers the parent as a client here and posts this Agent's registration to its /spawned.
    bool SendChildReport();

    int32_t Port() const { return port_; }
    int32_t ProcessId() const { return processId_; }
    const std::string& Authorization() const { return authorization_; }
    const std::string& Type() const { return type_; }
    const std::string& Version() const { return version_; }

private:
    int32_t port_ = -1;
    int32_t processId_ = -1;
    std::string authorization_;
    std::string type_;
    std::string version_;
};

AgentLink& GetParentLink();

// Asks the other Agent (and registers with it when sendReport is set) every 100 ms for up to
// 30000 ms; false when that never succeeded. A stop request ends the waiting early.
bool AgentCommunication(AgentLink& link, bool sendReport);

// The registration text a child posts to its parent's /spawned.
std::string FormatChildRegistration(int32_t pid, const std::string& version, bool admin, int32_t port,
                                    const std::string& token, const std::string& type);
inline constexpr const char* kForcedShutdownBody = "{\r\n\t\"forced_shutdown\": true\r\n}\r\n";

// The forced-shutdown event of a child Agent (every 300000 ms, first after 300000 ms), and the
// restart of its timer.
void RegisterForcedShutdown();
void ResetForcedShutdown();

// Stops the Agent on that port when it is a retail Agent.
void ForceShutdownRetailAgent(int32_t port);

}  // namespace Agent
