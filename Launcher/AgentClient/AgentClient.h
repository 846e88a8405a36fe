// The launcher's client of the local Agent: its connection (the status check that finds, checks and
// starts the Agent), request addresses on 127.0.0.1 and the existence probe of a resource.
// The room AgentClient/ also holds every command's requests.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "Launcher/Core/Command.h"
#include "Launcher/Core/Results.h"

namespace Agent {
class AsyncStatusCheck;
}

namespace Kestrin {

// What every client of the Agent offers the back end: one command, one result.
class AgentInterface {
public:
    virtual ~AgentInterface();
    // Fills the handle with the command's result; false when the command did not succeed. Failures
    // of the transport and of the reply arrive as EngineExceptions.
    virtual bool PerformOperation(const Command& command, ResultHandle& result) = 0;
};

// The Agent connection: the launcher's status check, which knows the Agent's port and starts the
// Agent when none answers.
using AgentConnection = Agent::AsyncStatusCheck;
struct AgentConnectionCell {
    AgentConnection* connection = nullptr;
    int32_t fixedPort = 0;  // tests: when not 0, the port in place of the connection's
};

class AgentClient : public AgentInterface {
public:
    // Opens the connection, then makes sure the Agent runs and takes its token.
    AgentClient();
    // The client of a connection made elsewhere (owned from now on), without the first check: the
    // back end makes its client so and connects it on its command thread.
    explicit AgentClient(AgentConnectionCell* cell);
    ~AgentClient() override;
    AgentClient(const AgentClient&) = delete;
    AgentClient& operator=(const AgentClient&) = delete;

    bool PerformOperation(const Command& command, ResultHandle& result) override;
    // Makes sure an Agent runs (starting one when none answers), then asks it for its token.
    virtual bool EnsureAgent();
    // GET "agent": a token in the reply replaces the one every request carries.
    virtual bool CheckAgent();
    bool RefreshAuthorization() { return CheckAgent(); }
    // Ends a connection under way at its next step and every later one at once (from any thread);
    // for a client that is about to go.
    void StopConnecting();
    // Whether a request can reach an Agent: false while the status check has never found one,
    // true for a fixed port.
    bool HasFoundAgent() const;

    // libcurl for the process, and the status check for the current product's launcher path and
    // its text locale.
    static Agent::AsyncStatusCheck* CreateStatusCheck();
    // libcurl's clean-up, and the status check freed.
    static void DestroyStatusCheck(Agent::AsyncStatusCheck* check);
    // A cell holding a new status check.
    static AgentConnectionCell* OpenConnection();
    // Frees the connection and the cell, and sets the pointer to null.
    static void CloseConnection(AgentConnectionCell*& cell);
    // "http://127.0.0.1:<port>", with "/" when asked.
    static std::string MakeBaseUrl(const AgentConnectionCell* cell, bool withSlash);
    static std::string GetBaseUrl(const AgentConnectionCell* cell, bool withSlash) {
        return MakeBaseUrl(cell, withSlash);
    }
    // GET of the address with the current token: true when it succeeded and was not a 404. Never
    // throws.
    static bool ResourceExists(const AgentConnectionCell* cell, const std::string& url);

    AgentConnectionCell* GetConnection() const { return cell_; }
    // The Agent's process id from its last answer to CheckAgent; -1 before one.
    int32_t GetAgentPid() const { return agentPid_; }

private:
    AgentConnectionCell* cell_ = nullptr;
    std::atomic<int32_t> agentPid_{-1};
};

}  // namespace Kestrin
