// The Bootstrapper's setup run on its worker thread: the stage machine that takes a machine from
// nothing to a running launcher (checks, self-update, Agent, launcher), and the recovery ladder that
// chooses, after a failed stage, which repair to try before the error ends the run.
// The room Bootstrap/ also holds the agent manager's blocking waits for the Agent's self-update and
// the launcher's registration, update and start, and the launcher's command lines.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "Bootstrapper/Bootstrap/AgentManager.h"
#include "Bootstrapper/SetupWork/LaunchManager.h"
#include "Bootstrapper/SetupWork/SetupArchive.h"
#include "Bootstrapper/SetupWork/UiController.h"

namespace Vexmoor::Thread {
struct ThreadRecord;
}

namespace Bootstrapper {

enum Stage : int32_t {
    CHECK_PERMISSIONS = 0,
    CHECK_RUNNING_INSTANCE,
    CHECK_ELEVATION,
    UPDATE_BOOTSTRAPPER,
    TRIGGER_RESTART,
    EXTRACT_AGENT,
    START_AGENT,
    UPDATE_AGENT,
    CHECK_CLIENT,
    EXTRACT_CLIENT,
    INSTALL_CLIENT,
    UPDATE_CLIENT,
    LAUNCH_CLIENT,
    IGR_REQUEST_PATH,
    IGR_WAITING_FOR_PATH,
    EXIT
};

enum RestartReason : int32_t {
    RESTART_UPDATED_COPY = 0,
    RESTART_TO_PATCH = 1,
    RESTART_ELEVATED = 2,
    RESTART_IGR_PATH = 3
};

// The stage's log name; "UNKNOWN" outside 0 to 14.
const char* GetStageName(int32_t stage);

// What the run asks of the machine; tests put their own in place (null: the platform's).
// The volume query answers false when it cannot tell.
using AdminQuery = bool (*)();
using VolumeSpaceQuery = bool (*)(const char* path, uint64_t* bytesFree);
void SetAdminQuery(AdminQuery query);
void SetVolumeSpaceQuery(VolumeSpaceQuery query);

// An elevated copy running as root acts for the user who asked for the elevation (pkexec's
// PKEXEC_UID): what its repairs touch and what it extracts is given to that user, and the Agent is
// started as that user. False when there is no such user (and then the run acts for nobody else).
bool ActForInvokingUser(bool elevatedCopy);

// Below this many free bytes a failed stage ends the run as a full disk.
inline constexpr uint64_t kMinimumFreeBytes = 100000000;
// How many times one run re-extracts and verifies the Agent, and the launcher.
inline constexpr int kVerificationRetries = 2;

class StageMachine {
public:
    // Neither is owned; both must outlive the machine.
    StageMachine(UiController* ui, LaunchManager* launch);
    ~StageMachine();
    StageMachine(const StageMachine&) = delete;
    StageMachine& operator=(const StageMachine&) = delete;

    void SetStage(int32_t stage);
    void RunLoop();
    void LogStageIfChanged();
    // Runs the current stage; a Bootstrapper failure goes to the ladder.
    void Step();

    // The ladder: each rung either chooses a stage or throws what ends the run.
    void HandleStageFailure(std::exception_ptr& error);
    void RetryFromUpdateCheck(std::exception_ptr& error);
    void RetryAgentExtraction(std::exception_ptr& error);
    void RetryClientSetup(std::exception_ptr& error);
    void OnAgentStartFailed(std::exception_ptr& error);
    void OnAgentUpdateFailed(std::exception_ptr& error);
    void OnClientUpdateFailed(std::exception_ptr& error);
    void OnClientLaunchFailed(std::exception_ptr& error);
    bool TryFixPermissions(const std::string& folder, bool recursive);
    bool ThrowIfUpdateImpeded(const std::exception_ptr& error);
    bool TranslateUpdateFailure(std::exception_ptr& error);

    UiController* ui;
    LaunchManager* launch;
    int32_t stage = CHECK_PERMISSIONS;
    UtilManager* util;
    int32_t restartReason = RESTART_UPDATED_COPY;
    bool clientSessionFound = false, agentVerified = false, clientVerified = false, verifyAgent = false,
         verifyClient = false, agentUpdateRetried = false, clientUpdateRetried = false,
         permissionFixTried = false, updateChecked = false, checkForUpdate = false, updateAgent = false,
         updateClient = false;
    int agentRetries = 0, clientRetries = 0;
    std::unique_ptr<SetupData> setup;
    AgentManager agents;

private:
    // One stage's action; the stage stays put unless the action chooses one.
    void Action(int32_t stage);
    void CheckPermissions();
    void CheckRunningInstance();
    void CheckElevation();
    void UpdateBootstrapper();
    void Restart();
    void ExtractAgent();
    void CheckClient();
    void ExtractClient();
    void LaunchClient();
    void WaitForIgrPath();
    void RequestElevation();
};

class Bootstrap {
public:
    // Takes a reference on both.
    Bootstrap(UiController* ui, LaunchManager* launch);
    ~Bootstrap();
    Bootstrap(const Bootstrap&) = delete;
    Bootstrap& operator=(const Bootstrap&) = delete;

    // Starts "Setup Worker Thread" running the whole setup.
    bool Start();
    // The run on the calling thread (what the worker does).
    void run();
    StageMachine& Machine() { return *machine_; }

private:
    static intptr_t ThreadMain(void* self);
    void CheckPathLength();
    void EnsureServiceFolder();
    bool UseAppsServiceFolder();
    void EnsureDirectory(const std::string& path, bool throwOnFailure);
    void RepairLogFolder();
    // A restart as the elevated copy, unless this process already is an administrator or that copy.
    void RequestElevationIfNeeded();
    bool PrepareLogFolder();
    void OpenSetupLog();
    void ShowError(int32_t code, const std::string& message);

    LaunchManager* launch_;
    std::unique_ptr<StageMachine> machine_;
    UiController* ui_;
    Vexmoor::Thread::ThreadRecord* thread_ = nullptr;
};

}  // namespace Bootstrapper
