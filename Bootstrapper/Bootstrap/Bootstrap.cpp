/*
 * Runs the setup on a worker thread as a machine of stages, from the permission check to the
 * launch of the client. Bootstrap::run settles the acting user, the folders and the log and may
 * pick the first stage; RunLoop then steps until EXIT or a cancel. An action chooses its successor
 * through SetStage, while a BootstrapperException goes to HandleStageFailure, which sets a stage
 * to try again or throws on to run, where the error is shown. Flags and counters kept in the
 * machine record which repairs were tried, and that bounds the retries.
 */
#include "Bootstrapper/Bootstrap/Bootstrap.h"

#include <pwd.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "Bootstrapper/Setup/BootstrapperExceptions.h"
#include "Bootstrapper/Setup/Locator.h"
#include "Bootstrapper/Setup/PermissionRepair.h"
#include "Bootstrapper/Setup/ProductConfig.h"
#include "Bootstrapper/Setup/UserFolders.h"
#include "Bootstrapper/Setup/UtilManager.h"
#include "Shared/LocalAgent/Trust.h"
#include "System/File/File.h"
#include "System/Log/Log.h"
#include "System/Process/Process.h"
#include "System/Thread/Thread.h"

namespace Bootstrapper {

namespace {

// Indexed by the stage number, so the order must follow the stage constants and there must be a
// name for every stage below EXIT.
constexpr const char* kStageNames[] = {
    "CHECK_PERMISSIONS", "CHECK_RUNNING_INSTANCE", "CHECK_ELEVATION",     "UPDATE_BOOTSTRAPPER",
    "TRIGGER_RESTART",   "EXTRACT_AGENT",          "START_AGENT",         "UPDATE_AGENT",
    "CHECK_CLIENT",      "EXTRACT_CLIENT",         "INSTALL_CLIENT",      "UPDATE_CLIENT",
    "LAUNCH_CLIENT",     "IGR_REQUEST_PATH",       "IGR_WAITING_FOR_PATH"};
constexpr int kLaunchProgressStage = 7;
// The first length that is refused: a bundle path of 1023 passes CheckPathLength, one of 1024 does
// not.
constexpr size_t kMaximumBundlePath = 1024;
// A folder chooser answers within a user's reaction time; polling faster only burns a core.
constexpr uint32_t kFolderPollMilliseconds = 50;

// While these two are null the platform is asked; a query set through the setters below replaces
// it for the whole process.
AdminQuery g_adminQuery = nullptr;
VolumeSpaceQuery g_volumeQuery = nullptr;
// Shared by all machines of the process. It starts at -1, which is no valid stage, so the first
// stage is logged.
int32_t g_lastLoggedStage = -1;

bool IsAdministrator() {
    return g_adminQuery != nullptr ? g_adminQuery() : Vexmoor::Process::IsAdmin();
}

// The volume of the path or of its nearest existing parent.
bool PlatformVolumeSpace(const char* path, uint64_t* bytesFree) {
    std::filesystem::path at(path);
    struct statvfs info {};
    // Climbs until a folder answers: for /a/b/c with only /a present it asks /a/b/c, /a/b and then
    // /a. The root is its own parent and a bare name has none, and both end the climb with false.
    while (true) {
        // f_bavail counts the blocks open to ordinary users, in units of f_frsize; the widening to
        // 64 bits comes before the multiplication, so large volumes do not overflow.
        if (statvfs(at.c_str(), &info) == 0) {
            *bytesFree = static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
            return true;
        }
        if (!at.has_parent_path() || at.parent_path() == at) return false;
        at = at.parent_path();
    }
}

bool QueryVolumeSpace(const std::string& path, uint64_t* bytesFree) {
    return g_volumeQuery != nullptr ? g_volumeQuery(path.c_str(), bytesFree)
                                    : PlatformVolumeSpace(path.c_str(), bytesFree);
}

// 0 none, 1 another kind of entry, 2 a folder.
int PathKind(const std::string& path) {
    struct stat info {};
    // lstat does not follow links, so a symbolic link to a folder is 1 and not 2. Any failure to
    // look at the path counts as 0.
    if (lstat(path.c_str(), &info) != 0) return 0;
    return S_ISDIR(info.st_mode) ? 2 : 1;
}

struct InstanceCount {
    pid_t self;
    int others = 0;
};

// The effective user of a running process; false when it cannot be read (gone, or not ours to see).
bool ProcessUser(pid_t processId, uid_t* user) {
    // If the file cannot be opened the loop reads no line, and the answer is false.
    std::ifstream in("/proc/" + std::to_string(processId) + "/status");
    for (std::string line; std::getline(in, line);) {
        unsigned long real = 0, effective = 0;
        // The line lists the real user first and the effective one second. With "Uid: 501 0" the
        // result is 0. Both numbers must parse before the result is written.
        if (std::sscanf(line.c_str(), "Uid: %lu %lu", &real, &effective) == 2) {
            *user = uid_t(effective);
            return true;
        }
    }
    return false;
}

void CountInstance(pid_t processId, const char*, void* parameter) {
    auto* count = static_cast<InstanceCount*>(parameter);
    // Another user's program of that name is no copy of this run, whatever its name says; and a
    // copy under another folder root works in other folders altogether: no second start of this one.
    uid_t user = 0;
    // A process whose user cannot be read is not counted. The id is compared first, which spares
    // this process the look-up.
    if (processId != count->self && ProcessUser(processId, &user) && user == ::geteuid() &&
        Vexmoor::Process::SharesFolderRoot(processId))
        ++count->others;
}

}  // namespace

namespace {

// What an elevated run laid out below the service folder is the user's, as the Agent that uses it
// runs as that user.
void GiveToActedForUser(const std::string& folder) {
    // Called with null pointers because only the existence of an acting user matters here; without
    // one the folder is left as it is.
    if (LocalAgent::GetActingUser(nullptr, nullptr)) RepairPermissions(nullptr, folder.c_str(), true);
}

}  // namespace

// Decides for whom folders are made and the Agent runs, so it has to come before the first folder
// is made or repaired. Returns false when there is no invoking user to act for.
bool ActForInvokingUser(bool elevatedCopy) {
    uid_t user = 0;
    gid_t group = 0;
    if (!FindInvokingUser(elevatedCopy, &user, &group)) {
        // Overwrites a user set by an earlier call, so that the setting does not outlive the run
        // it was meant for.
        LocalAgent::SetActingUser(uid_t(-1), gid_t(-1));
        return false;
    }
    SetRepairUser(user, group);
    // Its Agent too: root's would write root's files into the user's folders and refuse the
    // user's own clients.
    LocalAgent::SetActingUser(user, group);
    return true;
}

const char* GetStageName(int32_t stage) {
    // The range test guards the table: -1 and EXIT itself both give "UNKNOWN".
    return stage >= 0 && stage < EXIT ? kStageNames[stage] : "UNKNOWN";
}

void SetAdminQuery(AdminQuery query) {
    g_adminQuery = query;
}

void SetVolumeSpaceQuery(VolumeSpaceQuery query) {
    g_volumeQuery = query;
}

// ---- StageMachine ---------------------------------------------------------------------------

StageMachine::StageMachine(UiController* controller, LaunchManager* manager)
    : ui(controller),
      launch(manager),
      util(&manager->GetUtil()),
      setup(std::make_unique<SetupData>(&manager->GetLocator(), controller, &manager->GetUtil())),
      agents(*manager) {
    // A spawned copy checks only when told to, by a forced update or by a patch service address
    // handed down. A run that is not spawned checks in any mode but kModeNone.
    checkForUpdate = manager->forceUpdate || !manager->mfilUrl.empty() ||
                     (!manager->spawned && manager->mode != kModeNone);
    // In kModeNone both start as false and the update stages pass straight through, until an
    // extraction or a retry turns a flag on.
    updateAgent = updateClient = manager->mode != kModeNone;
    Locator& locator = manager->GetLocator();
    setup->ownBuild = locator.GetAppBuild();
    setup->setupAppBuild = GetBundleBuild(locator.GetSetupAppPath());
    // A copy restarted to be patched is told what its parent learnt from the patch service.
    setup->manifestUrl = manager->mfilUrl;
    setup->latestBuild = manager->latestVersion;
}

StageMachine::~StageMachine() = default;

void StageMachine::SetStage(int32_t value) {
    // Only records and reports the stage; its action runs on the next turn of RunLoop.
    stage = value;
    util->ReportStage(value);
}

void StageMachine::RunLoop() {
    // The cancel is looked at between steps, so a running action has to watch for it itself. A
    // cancel ends the loop without an exception, and so does a missing controller.
    while (ui != nullptr && stage != EXIT && !ui->IsCancelled()) {
        LogStageIfChanged();
        Step();
    }
}

void StageMachine::LogStageIfChanged() {
    // Polling repeats a stage many times over; only a change of stage gives a line.
    if (stage == g_lastLoggedStage) return;
    g_lastLoggedStage = stage;
    util->Printf("Bootstrapper Stage: %s", GetStageName(stage));
}

void StageMachine::Step() {
    // Kept outside the try so that the handler runs after the catch block has ended. It can then
    // throw, or put another exception in place of this one, without being inside the handling of
    // the first.
    std::exception_ptr error;
    try {
        // Thrown inside the try on purpose: a bad stage takes the same way as other failures and
        // reaches the default branch there, which throws it on.
        if (stage < 0 || stage >= EXIT) {
            char text[1024];
            snprintf(text, sizeof text, "Invalid transition state: %d", stage);
            throw BootstrapperExceptionStr(text);
        }
        Action(stage);
        // Exceptions that are not a BootstrapperException are not caught here and go past the
        // ladder straight to Bootstrap::run.
        return;
    } catch (const BootstrapperException&) {
        error = std::current_exception();
    }
    HandleStageFailure(error);
}

// An action that throws should not have moved the stage yet, because HandleStageFailure picks the
// repair by the stage that is current at that moment.
void StageMachine::Action(int32_t current) {
    switch (current) {
        case CHECK_PERMISSIONS:
            CheckPermissions();
            break;
        case CHECK_RUNNING_INSTANCE:
            CheckRunningInstance();
            break;
        case CHECK_ELEVATION:
            CheckElevation();
            break;
        case UPDATE_BOOTSTRAPPER:
            UpdateBootstrapper();
            break;
        case TRIGGER_RESTART:
            Restart();
            break;
        case EXTRACT_AGENT:
            ExtractAgent();
            break;
        case START_AGENT:
            agents.StartAgent(launch->transport);
            util->ReportStatus("start_agent");
            SetStage(UPDATE_AGENT);
            break;
        case UPDATE_AGENT:
            // Even when the wait ends by a cancel the stage moves on; RunLoop then sees the cancel
            // and stops.
            if (updateAgent) agents.UpdateAgent(*ui);
            SetStage(CHECK_CLIENT);
            break;
        case CHECK_CLIENT:
            CheckClient();
            break;
        case EXTRACT_CLIENT:
            ExtractClient();
            break;
        case INSTALL_CLIENT:
            agents.InstallClient();
            SetStage(UPDATE_CLIENT);
            break;
        case UPDATE_CLIENT:
            if (updateClient) agents.UpdateClient(*ui);
            SetStage(LAUNCH_CLIENT);
            break;
        case LAUNCH_CLIENT:
            LaunchClient();
            break;
        case IGR_REQUEST_PATH:
            // Raised before the stage changes, since WaitForIgrPath takes a lowered request as the
            // user's answer.
            ui->SetFolderRequested(true);
            SetStage(IGR_WAITING_FOR_PATH);
            break;
        case IGR_WAITING_FOR_PATH:
            WaitForIgrPath();
            break;
        default:
            break;
    }
}

void StageMachine::RequestElevation() {
    // The restart itself happens in the next step, where Restart reads the reason.
    restartReason = RESTART_ELEVATED;
    SetStage(TRIGGER_RESTART);
}

void StageMachine::CheckPermissions() {
    const std::string& folder = launch->GetLocator().GetOrvalisFolder();
    // A folder that is absent, or whose place is taken by something else, is passed over here;
    // only an existing one is repaired.
    if (PathKind(folder) == 2) {
        // Uses up the one repair that TryFixPermissions would otherwise offer later in the run.
        permissionFixTried = true;
        // Elevation is asked for only if it can still change something: an administrator or a copy
        // that is already elevated goes on despite the failed repair, which keeps restarts from
        // repeating.
        if (!RepairPermissions(util, folder.c_str(), true) && !IsAdministrator() && !launch->elevated) {
            RequestElevation();
            return;
        }
    }
    SetStage(CHECK_RUNNING_INSTANCE);
}

void StageMachine::CheckRunningInstance() {
    // Set first as the normal way on; the two refusals below replace it with EXIT.
    SetStage(CHECK_ELEVATION);
    // These copies were started by another run of the setup that may not have ended yet, and they
    // would count it as a second instance.
    if (launch->spawned || launch->elevated) return;
    InstanceCount count{Vexmoor::Process::GetCurrentProcessId()};
    // A process list that cannot be read is treated like a second instance: the setup stops.
    if (!Vexmoor::Process::ForEachProcessNamed(launch->GetLocator().GetAppBundleName().c_str(), CountInstance,
                                               &count)) {
        util->Write("Failed to check if another instance of Vexmoor Setup is running. Shutting down...");
        SetStage(EXIT);
    } else if (count.others > 0) {
        util->Write("Another instance of Vexmoor Setup is running. Shutting down...");
        SetStage(EXIT);
    }
}

void StageMachine::CheckElevation() {
    if (!launch->spawned && launch->mode != kModeNone) {
        if (!IsAdministrator()) {
            // An elevated copy that still lacks the rights gives up here; asking again would
            // restart it in a circle.
            if (launch->elevated) throw FailedToElevateException();
            RequestElevation();
            return;
        }
        util->Write("We don't need to elevate. The current user is an Administrator.");
    }
    SetStage(UPDATE_BOOTSTRAPPER);
}

void StageMachine::UpdateBootstrapper() {
    Locator& locator = launch->GetLocator();
    if (checkForUpdate) {
        // Set before the check itself, so that a failure in the check is final:
        // RetryFromUpdateCheck throws on once this flag is up.
        updateChecked = true;
        util->Write("Checking patch service for updates.");
        setup->CheckForUpdate();
        // A copy that runs from the setup folder would have to replace itself, so the original is
        // started to do the patching. The folders are compared without regard to case.
        if (setup->IsUpdateAvailable() &&
            strcasecmp(locator.GetAppFolder().c_str(), locator.GetProductSetupFolder().c_str()) == 0) {
            util->Write(
                "Restart original application so we can patch the version that is currently running.");
            restartReason = RESTART_TO_PATCH;
            SetStage(TRIGGER_RESTART);
            return;
        }
        if (setup->IsUpdateAvailable()) {
            setup->DownloadSetup();
            setup->ExtractDownloadedSetup();
            // The arguments are handed to the restarted copy, which would otherwise be forced into
            // another update.
            launch->RemoveArgument(kOptForceUpdate);
        } else {
            util->Write("We are currently up to date.");
        }
    }
    SetStage(setup->NeedsRestart() ? TRIGGER_RESTART : EXTRACT_AGENT);
}

void StageMachine::Restart() {
    if (launch == nullptr) throw SetupLaunchFailedException();
    Locator& locator = launch->GetLocator();
    // The restarted copy learns its state from the command line alone, so what this run has
    // settled is written back into the arguments before the reason is looked at.
    launch->SetArgument(kOptTomePath, locator.GetTomePath(), true);
    if (!locator.GetIgrPath().empty())
        launch->SetArgument(launch->mode == kModeMigration ? kOptMigrate : kOptIgr, locator.GetIgrPath(),
                            true);
    std::string program;
    bool elevate = false;
    // A process path received from a parent is passed on unchanged, so after several restarts it
    // still names the bundle the chain began with.
    const std::string& ownPath =
        locator.GetProcessPath().empty() ? locator.GetAppBundlePath() : locator.GetProcessPath();
    switch (restartReason) {
        case RESTART_UPDATED_COPY:
            program = locator.GetSetupAppPath();
            launch->SetArgument(kOptProcessPath, ownPath, true);
            break;
        case RESTART_TO_PATCH:
            program = ownPath;
            // The constructor of the new copy's machine takes both values up again, and a
            // non-empty address alone makes it check for an update.
            launch->SetArgument(kOptMfilUrl, setup->manifestUrl, true);
            launch->SetArgument(kOptLatestVersion, std::to_string(setup->latestBuild), true);
            break;
        case RESTART_ELEVATED:
            ui->SetWindowSuppressed(true);
            program = locator.GetAppBundlePath();
            elevate = true;
            break;
        case RESTART_IGR_PATH:
            program = locator.GetAppBundlePath();
            // Spawned skips the instance and elevation checks in the new copy, but it also turns
            // off the automatic update check; the forced update brings that back.
            launch->SetArgument(kOptSpawned, "", true);
            launch->SetArgument(kOptForceUpdate, "", true);
            break;
        default:
            break;
    }
    // The stage becomes EXIT only after the new program has started. A failed start leaves
    // TRIGGER_RESTART, which has no repair, and ends the run with the error.
    if (!launch->Relaunch(program, elevate)) throw SetupLaunchFailedException();
    SetStage(EXIT);
    util->ReportStatus("restart_bootstrapper");
}

void StageMachine::ExtractAgent() {
    if (setup->AgentNeedsUpdate()) {
        util->Write("Agent needs to update. Extracting Agent.");
        setup->ExtractAgent();
        // A freshly extracted Agent has its update awaited even in kModeNone.
        updateAgent = true;
    }
    if (verifyAgent) {
        util->Write("Verifying Agent.");
        updateAgent = true;
        // The check comes before the extraction, so an intact copy passes in the first round and
        // nothing is extracted again. After four failed rounds the run still goes on, with
        // agentVerified false, and RetryAgentExtraction may come back here while it has tries
        // left.
        for (int round = 0; round < 4; ++round) {
            agentVerified = setup->VerifyAgent();
            if (agentVerified) break;
            util->Write("Extracting Agent.");
            setup->ExtractAgent();
        }
        if (!agentVerified) util->Write("Could not verify an extracted version of Agent.");
    }
    // After the extraction and before the start, so that the Agent finds its files belonging to
    // the user it runs as.
    GiveToActedForUser(launch->GetLocator().GetAgentFolder());
    SetStage(START_AGENT);
}

void StageMachine::CheckClient() {
    // An installed client that is out of date is extracted, and so is one the Agent has not
    // registered. The registration is asked for only when the first test has not decided.
    if ((setup->IsClientInstalled() && setup->ClientNeedsUpdate()) || !agents.IsClientRegistered()) {
        SetStage(EXTRACT_CLIENT);
    } else if (agents.IsClientSessionFinished()) {
        // Remembered for the ladder: if the launch fails later, RetryClientSetup reports a
        // conflict instead of setting the client up again.
        clientSessionFound = true;
        SetStage(LAUNCH_CLIENT);
    } else {
        SetStage(UPDATE_CLIENT);
    }
}

void StageMachine::ExtractClient() {
    // The stage is also reached by a current client that merely lacks its registration; nothing is
    // extracted then, and only the steps at the end are done.
    if (setup->ClientNeedsUpdate()) {
        util->Write("Client needs to update. Extracting Client.");
        updateClient = true;
        setup->ExtractClient();
    }
    // Raised by RetryClientSetup alone, so a first pass trusts the extraction and a repeated one
    // checks it.
    if (verifyClient) {
        util->Write("Verifying Client.");
        updateClient = true;
        for (int round = 0; round < 4; ++round) {
            clientVerified = setup->VerifyClient();
            if (clientVerified) break;
            setup->ExtractClient();
        }
        if (!clientVerified) util->Write("Could not verify an extracted version of Client.");
    }
    // Both this and the change of owner come before INSTALL_CLIENT, where the Agent is asked to
    // register the client.
    setup->WriteAgentDb();
    GiveToActedForUser(launch->GetLocator().GetClientFolder());
    SetStage(INSTALL_CLIENT);
}

void StageMachine::LaunchClient() {
    ui->SetProgress(kLaunchProgressStage, 0.0f);
    // Throws when the launch fails, so full progress and the status report are reached only by a
    // launch that returned. Any mode but kModeNone uses the install command line.
    agents.LaunchClient(launch->mode != kModeNone, ui);
    ui->SetProgress(kLaunchProgressStage, 1.0f);
    util->ReportStatus("launch_client");
    SetStage(EXIT);
}

void StageMachine::WaitForIgrPath() {
    // Sleeps once and returns with the stage unchanged, so RunLoop looks for a cancel between two
    // polls.
    if (ui->IsFolderRequested()) {
        Vexmoor::Thread::Sleep(kFolderPollMilliseconds);
    } else if (ui->IsFolderChosen()) {
        restartReason = RESTART_IGR_PATH;
        SetStage(TRIGGER_RESTART);
    } else {
        // The request was taken back without a choice, which ends the setup without an error.
        util->Write("No IGR folder selected");
        SetStage(EXIT);
    }
}

// ---- The recovery ladder --------------------------------------------------------------------

namespace {

bool IsAgentStartFailure(const std::exception_ptr& error) {
    // The type of a stored exception can only be learnt by throwing it again; it does not leave
    // this function.
    try {
        std::rethrow_exception(error);
    } catch (const AgentMissingException&) {
        return true;
    } catch (const AgentLaunchFailedException&) {
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

void StageMachine::HandleStageFailure(std::exception_ptr& error) {
    // A volume that cannot be asked is not a full one: the failure goes up the ladder.
    uint64_t bytesFree = 0;
    // Asked before any repair, because a full volume can make many stages fail and retries would
    // not help. The comparison is strict: exactly the minimum is still enough. The exception
    // thrown here replaces the original error.
    if (QueryVolumeSpace(launch->GetLocator().GetOrvalisFolder(), &bytesFree) &&
        bytesFree < kMinimumFreeBytes)
        throw InsufficientDiskException();
    switch (stage) {
        case UPDATE_BOOTSTRAPPER:
        case EXTRACT_AGENT:
        case EXTRACT_CLIENT:
            RetryFromUpdateCheck(error);
            break;
        case START_AGENT:
            OnAgentStartFailed(error);
            break;
        case UPDATE_AGENT:
            // The Agent's start is only learnt of while its update is waited for: a start that
            // failed goes up the start's rungs, and a repair is followed by a new start.
            if (IsAgentStartFailure(error)) {
                // Set before the repair, because a successful TryFixPermissions leaves the stage
                // alone; without this the run would wait for the update again and not start the
                // Agent anew.
                SetStage(START_AGENT);
                OnAgentStartFailed(error);
            } else {
                OnAgentUpdateFailed(error);
            }
            break;
        case CHECK_CLIENT:
            RetryAgentExtraction(error);
            break;
        case INSTALL_CLIENT:
            RetryClientSetup(error);
            break;
        case UPDATE_CLIENT:
            OnClientUpdateFailed(error);
            break;
        case LAUNCH_CLIENT:
            OnClientLaunchFailed(error);
            break;
        default:
            // The remaining stages have no repair: the error leaves RunLoop and is shown by
            // Bootstrap::run.
            std::rethrow_exception(error);
    }
}

// True means that this rung was used, not that the repair worked. After a successful repair the
// stage is unchanged and RunLoop simply repeats it; after a failed one the stage may now be
// TRIGGER_RESTART. It works once in a run, and CheckPermissions may already have used it.
bool StageMachine::TryFixPermissions(const std::string& folder, bool recursive) {
    if (permissionFixTried) return false;
    if (!RepairPermissions(util, folder.c_str(), recursive) && !IsAdministrator() && launch != nullptr &&
        !launch->elevated)
        RequestElevation();
    permissionFixTried = true;
    return true;
}

void StageMachine::RetryFromUpdateCheck(std::exception_ptr& error) {
    if (TryFixPermissions(launch->GetLocator().GetOrvalisFolder(), true)) return;
    // An update check is the last rung here. In a run that has not checked yet, a failed
    // extraction leads to the check; if a stage fails again after it, the error is thrown on.
    if (updateChecked) std::rethrow_exception(error);
    checkForUpdate = true;
    SetStage(UPDATE_BOOTSTRAPPER);
}

void StageMachine::RetryAgentExtraction(std::exception_ptr& error) {
    // The files are known to be good, so extracting them again would not help and a newer setup is
    // looked for instead.
    if (agentVerified) {
        RetryFromUpdateCheck(error);
        return;
    }
    // Extraction and start could otherwise fail in turn for ever.
    if (agentRetries >= kVerificationRetries) std::rethrow_exception(error);
    ++agentRetries;
    // Makes the repeated stage check the files, and not only compare whether an update is needed.
    verifyAgent = true;
    SetStage(EXTRACT_AGENT);
}

// Climbs from the cheapest cause to the last: extract and verify the client, then wait for the
// Agent's update if that was left out, then take up an Agent failure that was passed over, and
// finally look for a newer setup.
void StageMachine::RetryClientSetup(std::exception_ptr& error) {
    if (clientSessionFound) throw ClientConflictException();
    if (!clientVerified) {
        if (clientRetries >= kVerificationRetries) std::rethrow_exception(error);
        ++clientRetries;
        verifyClient = true;
        SetStage(EXTRACT_CLIENT);
    } else if (!updateAgent) {
        updateAgent = true;
        SetStage(UPDATE_AGENT);
        // The wait still holds the outcome of an earlier round; left in place, it could end the
        // new wait at once with an old result.
        agents.ResetAgentUpdateWait();
    } else if (agentUpdateRetried) {
        OnAgentUpdateFailed(error);
    } else {
        RetryFromUpdateCheck(error);
    }
}

void StageMachine::OnAgentStartFailed(std::exception_ptr& error) {
    if (!TryFixPermissions(launch->GetLocator().GetAgentFolder(), true)) RetryAgentExtraction(error);
}

void StageMachine::OnAgentUpdateFailed(std::exception_ptr& error) {
    // The first failure is passed over and the run goes on to the client; only if the trouble
    // comes back is it handled as an error.
    if (!agentUpdateRetried) {
        agentUpdateRetried = true;
        SetStage(CHECK_CLIENT);
        return;
    }
    // Both calls may replace what is reported: the first by throwing, the second by exchanging the
    // stored error. RetryAgentExtraction then throws that error if no rung is left.
    if (!ThrowIfUpdateImpeded(error)) TranslateUpdateFailure(error);
    RetryAgentExtraction(error);
}

void StageMachine::OnClientUpdateFailed(std::exception_ptr& error) {
    // A first failed update does not stop the launch, which may work with the client as it stands.
    if (!clientUpdateRetried) {
        clientUpdateRetried = true;
        SetStage(LAUNCH_CLIENT);
        return;
    }
    if (!ThrowIfUpdateImpeded(error)) TranslateUpdateFailure(error);
    RetryClientSetup(error);
}

void StageMachine::OnClientLaunchFailed(std::exception_ptr& error) {
    // The update was left out so far, so it is tried before anything is extracted again. If it was
    // tried and its failure passed over, that failure's rungs are taken up now.
    if (!updateClient) {
        updateClient = true;
        SetStage(UPDATE_CLIENT);
    } else if (clientUpdateRetried) {
        OnClientUpdateFailed(error);
    } else {
        RetryClientSetup(error);
    }
}

// Returns true for an impediment without an exception of its own, such as 802, and false for other
// errors. The exceptions thrown for 803 and 801 leave the function, since a catch beside the
// throwing one does not take them.
bool StageMachine::ThrowIfUpdateImpeded(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const UpdateImpededException& impeded) {
        if (impeded.GetValue() == 803) throw DownloadFailedException();
        if (impeded.GetValue() == 801) throw InsufficientDiskException();
        return true;
    } catch (...) {
        return false;
    }
}

bool StageMachine::TranslateUpdateFailure(std::exception_ptr& error) {
    int32_t code = 0;
    try {
        std::rethrow_exception(error);
    } catch (const UpdateFailureException& failure) {
        code = failure.GetValue();
    } catch (...) {
        return false;
    }
    // The order counts, as the ranges overlap: 2112 is a write failure, 2220 a download failure,
    // and 2310 falls through to the general range. Codes outside 2100 to 2700, such as 0, become
    // the plain exception.
    if (code == 2111 || code == 2121)
        error = std::make_exception_ptr(OpenFileException());
    else if (code == 2112 || code == 2122)
        error = std::make_exception_ptr(WriteFileException());
    else if (code >= 2200 && code <= 2299)
        error = std::make_exception_ptr(DownloadFailedException());
    else if (code >= 2100 && code <= 2700)
        error = std::make_exception_ptr(IOFailedException(""));
    else
        error = std::make_exception_ptr(BootstrapperException());
    return true;
}

// ---- Bootstrap ------------------------------------------------------------------------------

Bootstrap::Bootstrap(UiController* ui, LaunchManager* launch)
    : launch_(launch), machine_(std::make_unique<StageMachine>(ui, launch)), ui_(ui) {
    // The worker needs both objects for its whole run, so a reference is held on each. ThreadMain
    // gives them back, or the destructor does if the thread did not run.
    launch_->Retain();
    ui_->AddRef();
}

Bootstrap::~Bootstrap() {
    if (thread_ != nullptr) {
        // Joined before the pointers are read: the worker sets them to null when it has released
        // them, and from then on nothing is left to release here.
        Vexmoor::Thread::Join(thread_);
        Vexmoor::Thread::ReleaseThread(thread_);
    }
    // The machine holds plain pointers to the controller and the launch manager, so it goes before
    // their references do.
    machine_.reset();
    if (ui_ != nullptr) ui_->Release();
    if (launch_ != nullptr) {
        launch_->GetUtil().Write("Work complete.");
        launch_->Release();
    }
}

bool Bootstrap::Start() {
    // The thread works on this object itself; the destructor waits for it, so the object outlives
    // the worker.
    return Vexmoor::Thread::Create(&Bootstrap::ThreadMain, this, &thread_, "Setup Worker Thread", 0, 0);
}

intptr_t Bootstrap::ThreadMain(void* parameter) {
    auto* self = static_cast<Bootstrap*>(parameter);
    self->run();
    if (self->ui_ != nullptr) {
        // Announced after run has returned, and while the reference is still held. Setting the
        // pointer to null afterwards keeps the destructor from releasing it a second time.
        self->ui_->SetFinished();
        self->ui_->Release();
        self->ui_ = nullptr;
    }
    if (self->launch_ != nullptr) {
        self->launch_->Release();
        self->launch_ = nullptr;
    }
    return 0;
}

void Bootstrap::ShowError(int32_t code, const std::string& message) {
    if (ui_ != nullptr) ui_->SetError(code, message.c_str());
    launch_->GetUtil().LogError(code, message.c_str(), kLogErrorWrite | kLogErrorReport);
}

void Bootstrap::run() {
    if (launch_ == nullptr) return;
    UtilManager& util = launch_->GetUtil();
    util.ReportStatus("bootstrap_start");
    // Root's files in the user's folders would lock the user's own programs out of them.
    ActForInvokingUser(launch_->elevated);
    try {
        CheckPathLength();
        // A missing folder choice or a finished migration skips all preparation of folders; the
        // loop then starts with the question or ends at once.
        if (launch_->NeedsIgrPath()) {
            machine_->SetStage(IGR_REQUEST_PATH);
        } else if (launch_->PrepareMigration()) {
            machine_->SetStage(EXIT);
        } else {
            EnsureServiceFolder();
            if (launch_->mode != kModeNone) {
                const std::string legacy = FindLegacyGameFolder(launch_->GetLocator().GetAppBundlePath());
                if (!legacy.empty() && PathKind(legacy) == 2)
                    launch_->GetLocator().SetLegacyInstallPath(legacy);
            }
            // May ask for elevation when the repair fails. The loop then begins with the restart
            // instead of the usual first stage.
            RepairLogFolder();
            PrepareLogFolder();
        }
        // Inside the try because it throws when an error code was handed to this run, and that
        // error is to be shown like any other.
        OpenSetupLog();
        machine_->RunLoop();
    } catch (const BootstrapperException& error) {
        ShowError(error.GetCode(), error.GetMessage());
    } catch (...) {
        ShowError(1, BootstrapperException().GetMessage());
    }
    // Reached after an error as well, as both handlers above have dealt with it.
    util.Write("Bootstrap::run exited.");
    util.ReportStatus("bootstrap_exit");
}

void Bootstrap::CheckPathLength() {
    if (launch_->GetLocator().GetAppBundlePathLength() >= kMaximumBundlePath) ThrowForCode(1);
}

void Bootstrap::EnsureServiceFolder() {
    const std::string folder = launch_->GetLocator().GetOrvalisFolder();
    switch (PathKind(folder)) {
        case 0:
            // A folder beside the setup is preferred; only without one is the usual service folder
            // created.
            if (!UseAppsServiceFolder()) EnsureDirectory(folder, true);
            break;
        case 1:
            // A file or a link in the folder's place is not removed but reported.
            throw DirectoryCreationFailedException(folder.c_str());
        default:
            break;
    }
}

bool Bootstrap::UseAppsServiceFolder() {
    // A folder named on the command line wins over one found beside the setup.
    if (launch_->options.count(GetOptionName(kOptOrvlDir)) != 0) return false;
    Locator& locator = launch_->GetLocator();
    std::string installFolder;
    if (!locator.GetProcessPath().empty())
        installFolder = std::filesystem::path(locator.GetProcessPath()).parent_path().string();
    else
        installFolder = std::filesystem::path(locator.GetAppBundlePath()).parent_path().string();
    // For a setup at /Volumes/Disk/Setup.app this gives /Volumes/Disk/Apps/Orvalis. It is used
    // only if it exists as a folder; nothing is created here.
    const std::string candidate = installFolder + "/Apps/Orvalis";
    if (candidate.size() > 2048 || PathKind(candidate) != 2) return false;
    locator.SetOrvalisFolder(candidate);
    // The locator's other paths were worked out from the old folder and have to follow the new
    // one.
    locator.Recompute();
    return true;
}

void Bootstrap::EnsureDirectory(const std::string& path, bool throwOnFailure) {
    if (ActsForAnotherUser() && IsInUserHome(path)) {
        // That user's folders, made from the home down and given to the user as they are made.
        std::string why;
        // A descriptor that is not negative proves that the folder is there; nothing is read
        // through it, so it is closed at once.
        const int held = OpenUserFolder(path, true, &why);
        if (held >= 0) {
            ::close(held);
            return;
        }
        launch_->GetUtil().Printf("The folder %s is not made: %s.", path.c_str(), why.c_str());
        if (throwOnFailure) throw DirectoryCreationFailedException(path.c_str());
        return;
    }
    std::error_code failure;
    std::filesystem::create_directories(path, failure);
    // The outcome is judged by what stands at the path, not by the error code, so a folder that
    // was already there counts as success.
    if (PathKind(path) == 2 || !throwOnFailure) return;
    if (failure.value() == ENOSPC) throw InsufficientDiskException();
    throw DirectoryCreationFailedException(path.c_str());
}

void Bootstrap::RepairLogFolder() {
    if (RepairPermissions(&launch_->GetUtil(), launch_->GetLogFolder().c_str(), true)) return;
    RequestElevationIfNeeded();
}

void Bootstrap::RequestElevationIfNeeded() {
    // Neither an administrator nor an elevated copy would gain anything by a restart, so the run
    // continues.
    if (IsAdministrator() || launch_->elevated) return;
    machine_->restartReason = RESTART_ELEVATED;
    machine_->SetStage(TRIGGER_RESTART);
}

bool Bootstrap::PrepareLogFolder() {
    const std::string folder = launch_->GetLogFolder();
    const int kind = PathKind(folder);
    // For another user the entry is removed only through that user's own folders.
    const bool removed =
        kind == 1 && (ActsForAnotherUser() && IsInUserHome(folder) ? RemoveUserEntry(folder)
                                                                   : unlink(folder.c_str()) == 0);
    // Created only where the place is free. If the entry in the way could not be removed, nothing
    // is made and the result is false.
    if (kind == 0 || removed) EnsureDirectory(folder, false);
    return PathKind(folder) == 2;
}

void Bootstrap::OpenSetupLog() {
    UtilManager& util = launch_->GetUtil();
    // A log that cannot be opened does not stop the setup; whatever is thrown here is dropped.
    try {
        util.Open(launch_->GetLogFolder());
        // The agent client's, the third and the exception channels are for debugging runs only.
        if (!launch_->debug)
            for (const int channel : {2, 3, 5})
                Vexmoor::Log::SetChannelOption(channel, Vexmoor::Log::kOptionDisabled, intptr_t(1));
    } catch (...) {
    }
    // Comes after the opening of the log, so that the line and the error can be written to it. The
    // throw keeps RunLoop from being reached.
    if (launch_->errorCode > 0) {
        util.Write("Error code is set. Displaying error message.");
        ThrowForCode(launch_->errorCode);
    }
    util.Write("Setup Complete!");
    if (IsAdministrator()) util.Write("Running as Admin.");
}

}  // namespace Bootstrapper
