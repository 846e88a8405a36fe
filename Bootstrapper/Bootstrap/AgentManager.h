// The Bootstrapper's view of the local Agent, for its worker thread: it starts the agent client,
// listens to its events and offers blocking waits for the Agent's self-update and for the
// registration, update and start of the launcher, and builds the launcher's command line.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Bootstrapper/AgentClient/AgentManager.h"
#include "Bootstrapper/Setup/Locator.h"
#include "Bootstrapper/Setup/SetupLogWriter.h"
#include "Bootstrapper/Setup/UtilManager.h"
#include "Bootstrapper/SetupWork/LaunchManager.h"
#include "Bootstrapper/SetupWork/UiController.h"
#include "System/Thread/Thread.h"

namespace Bootstrapper {

// One product's wait: the callbacks set it and signal its event; the worker reads it after.
struct ProductWait {
    std::atomic<int32_t> code{0};
    std::atomic<bool> finished{false};
    // The install reported its end (status 0) without completing.
    std::atomic<bool> ended{false};
    std::atomic<uint32_t> lastState{0};
    std::atomic<int32_t> lastError{0};
    Vexmoor::Thread::Event event;

    void Reset() {
        code = 0;
        finished = false;
        ended = false;
        lastState = 0;
        lastError = 0;
    }
};

class AgentManager : public Agent::AgentListener {
public:
    // The launch mode picks "--migrate=" or "--igr=" for the launcher's folder option.
    AgentManager(Locator& locator, SetupLogWriter& log, int32_t launchMode = kModeNone);
    explicit AgentManager(LaunchManager& launch);
    ~AgentManager() override;
    AgentManager(const AgentManager&) = delete;
    AgentManager& operator=(const AgentManager&) = delete;

    void StartAgent(int32_t transport);
    void UpdateAgent(UiController& ui);
    bool IsClientRegistered();
    bool IsClientSessionFinished();
    void InstallClient();
    void UpdateClient(UiController& ui);
    // A cancel from the controller ends a launch wait; without one the wait has no cancel.
    void LaunchClient(bool forInstall, UiController* ui = nullptr);
    void LaunchClientForInstall(UiController* ui = nullptr);
    void LaunchClientForGame(UiController* ui = nullptr);
    // Appends the option followed by the value, less its trailing blanks, tabs and back slashes, to
    // the arguments.
    static void AddPathArgument(std::vector<std::string>& arguments, const std::string& option,
                                std::string value);
    void ResetAgentUpdateWait() { agentUpdateWait_.Reset(); }

    // The launcher's command lines, as LaunchClient hands them to the Agent.
    std::vector<std::string> InstallArguments();
    std::vector<std::string> GameArguments();
    // Throws for an Agent code that ends an update wait.
    void CheckAgentCode(int32_t code);

    Agent::AgentManagerImpl* Client() { return client_.get(); }
    double AgentUpdateProgress() const { return agentUpdateProgress_; }
    double ClientProgress() const { return clientProgress_; }

    void OnError(const Agent::AgentErrorData& error) override;
    void OnErrorCleared(const std::string& uid, const int& code) override;
    void OnInstallProgress(const std::string& uid,
                           const Agent::Scoped<Agent::InstallProgressInfo>& progress) override;
    void OnOperationStatus(const std::string& uid, const Agent::AgentOpType& type,
                           const Agent::OperationStatus& status) override;
    void OnGameData(const std::string& uid, const Agent::Scoped<Agent::GameData>& game) override;
    void OnGameNotInstalled(const std::string& uid) override;
    void OnInstallComplete(const std::string& uid, const bool& newInstall) override;
    void OnLauncherInstallComplete(const std::string& uid, const std::string& version) override;

    // How long a launch waits for the Agent's answer before the attempt counts as failed.
    static constexpr uint32_t kLaunchWaitMilliseconds = 60000;

private:
    void WaitForProduct(UiController& ui, int32_t stage, ProductWait& wait,
                        const std::atomic<double>& progress);
    void RunClient(const std::vector<std::string>& arguments, UiController* ui);
    // The launcher's resource once the Agent has answered for it (or stopped answering); none
    // without a client.
    Agent::Scoped<Agent::GameResource> AnsweredClientResource();
    // Waits on the launcher's events until the state holds, or the Agent seems to have stopped.
    template <typename Settled>
    void WaitForClientState(Settled settled);
    bool ClientRecordNamesFolder(const Agent::Scoped<Agent::GameResource>& resource);
    ProductWait* WaitOf(const std::string& uid);

    // Throws the start failure the client reported for the Agent since the last start, if any.
    void ThrowIfAgentDidNotStart();

    std::unique_ptr<Agent::AgentManagerImpl> client_;
    // The client's code for an Agent it could not start since the last start request (1: no
    // program at its path, 2: it would not start), 0 while none was reported.
    std::atomic<int32_t> agentStartFailure_{0};
    std::atomic<double> agentUpdateProgress_{0};
    std::atomic<double> clientProgress_{0};
    ProductWait clientWait_;
    ProductWait agentUpdateWait_;
    Locator& locator_;
    SetupLogWriter& log_;
    int32_t launchMode_;
};

}  // namespace Bootstrapper
