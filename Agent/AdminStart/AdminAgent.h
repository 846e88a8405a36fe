// The administrator Agent as the normal Agent uses it: found among the registered children, or
// started through the Switcher (the bundle in the Agent root folder that carries the running
// Agent's bundle name), and sent administrator commands through its /admin.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Agent/Admin/AdminCommand.h"
#include "Agent/Spawned/SpawnedAgents.h"

namespace Agent {

// A counted hold on a child record.
class SpawnedAgentRef {
public:
    SpawnedAgentRef() = default;
    // Takes over a reference the caller already holds.
    static SpawnedAgentRef Adopt(SpawnedAgent* agent) {
        SpawnedAgentRef ref;
        ref.agent_ = agent;
        return ref;
    }
    SpawnedAgentRef(const SpawnedAgentRef& other) : agent_(other.agent_) {
        if (agent_) agent_->AddRef();
    }
    SpawnedAgentRef& operator=(const SpawnedAgentRef& other) {
        SpawnedAgentRef copy(other);
        std::swap(agent_, copy.agent_);
        return *this;
    }
    ~SpawnedAgentRef() {
        if (agent_) agent_->Release();
    }
    SpawnedAgent* get() const { return agent_; }
    SpawnedAgent* operator->() const { return agent_; }
    explicit operator bool() const { return agent_ != nullptr; }

private:
    SpawnedAgent* agent_ = nullptr;
};

// The registered administrator Agent of this Agent's version; none when /spawned is missing or
// has no such child.
SpawnedAgentRef FindAdminAgent();

// The Switcher's program path and its arguments for this Agent.
std::string GetSwitcherPath();
std::vector<std::string> MakeSwitcherArguments(int32_t port, const std::string& agentType,
                                               bool testAgentAdmin);
// Starts the Switcher at the path with the arguments, waits for it and maps its outcome to a
// start status, logging the reason of a failure.
int RunSwitcher(const std::string& programPath, const std::vector<std::string>& arguments);
// RunSwitcher of this Agent's Switcher with this Agent's arguments.
int StartAdminAgentThroughSwitcher(int32_t port);

// Finds the administrator Agent, or (unless onlyFind) starts one and looks for it 102 times,
// 100 ms apart. *status: 3, or the start's status.
SpawnedAgentRef EnsureAdminAgent(bool onlyFind, int* status);
// 3 when an administrator Agent runs afterwards, else 0.
int StartAdminAgent();
// Posts the command's wire form to the child's /admin: 3 when it was done there, 4 when the
// child failed it or answered with another status than 200 or 201, 0 without a child.
int PostAdminCommand(SpawnedAgent* child, Admin::BaseRemoteCommand* command);
// The command in the administrator Agent: the result of PostAdminCommand, or the start status
// when none could be found or started.
int RunThroughAdminAgent(Admin::BaseRemoteCommand* command, bool onlyFind);
// "ping_task" to a registered administrator Agent; nothing when none is registered.
void KeepAdminAlive();

}  // namespace Agent
