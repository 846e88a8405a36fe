#include "Bootstrapper/Bootstrap/AgentManager.h"

#include <strings.h>

#include <mutex>

#include "Bootstrapper/Setup/BootstrapperExceptions.h"
#include "Bootstrapper/Setup/ProductConfig.h"
#include "Shared/Json/Json.h"
#include "System/Time/Time.h"

namespace Bootstrapper {

namespace {

constexpr const char* kClient = "client";
// The client's report of an Agent it could not start: uid "agent", code 1 when nothing is at the
// Agent's path, 2 when what is there would not start.
constexpr const char* kAgentUid = "agent";
constexpr int32_t kAgentPathMissing = 1;
constexpr int32_t kAgentNotStarted = 2;
constexpr uint64_t kImpedimentLimit = 15000000000ull;
constexpr uint64_t kRegisterLimit = 5000000000ull;
// An Agent that started answers a game request in well under this; it bounds only a wait for one
// that stopped answering.
constexpr uint64_t kAnswerLimit = 10000000000ull;
constexpr int32_t kConflictingTask = 2410;
constexpr int32_t kStageAgentUpdate = 4;
constexpr int32_t kStageClientUpdate = 6;

bool IsAgentError(int32_t code) {
    return code >= 2100 && code <= 2700;
}

// The impediment being timed, for the whole process: waits come and go, the Agent's does not.
struct Impediment {
    std::mutex lock;
    int32_t code = 0;
    uint64_t since = 0;
};
Impediment& TheImpediment() {
    static Impediment impediment;
    return impediment;
}

}  // namespace

void AgentManager::AddPathArgument(std::vector<std::string>& arguments, const std::string& option,
                                   std::string value) {
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\\'))
        value.pop_back();
    arguments.push_back(option + value);
}

AgentManager::AgentManager(Locator& locator, SetupLogWriter& log, int32_t launchMode)
    : locator_(locator), log_(log), launchMode_(launchMode) {}

AgentManager::AgentManager(LaunchManager& launch)
    : AgentManager(launch.GetLocator(), launch.GetUtil(), launch.mode) {}

AgentManager::~AgentManager() {
    if (!client_) return;
    client_->Stop();
    // The registry has no lock: it changes only once the worker thread has ended.
    client_->RemoveListener(this);
    client_.reset();
}

void AgentManager::StartAgent(int32_t transport) {
    if (!client_) {
        std::string path = locator_.GetIgrPath();
        if (path.empty()) path = locator_.GetProcessPath();
        if (path.empty()) path = locator_.GetAppBundlePath();
        const Agent::Scoped<Agent::AgentServer> server(
            new Agent::AgentServer(path.c_str(), locator_.GetLocale().c_str(), "retail", transport));
        client_ = std::make_unique<Agent::AgentManagerImpl>(server);
        // Once: the recovery ladder may come back to this stage with the client running.
        client_->AddListener(this);
    }
    // Reset before the start: the first pass may already report the Agent's update.
    agentUpdateWait_.Reset();
    agentStartFailure_ = 0;
    client_->Start();
}

void AgentManager::CheckAgentCode(int32_t code) {
    if (IsAgentError(code)) throw UpdateFailureException(code);
    Impediment& impediment = TheImpediment();
    std::unique_lock<std::mutex> hold(impediment.lock);
    const uint64_t now = Vexmoor::Time::GetNanoseconds();
    if (code >= 800 && code <= 809) {
        if (code != impediment.code) {
            impediment.code = code;
            impediment.since = now;
        } else if (now - impediment.since > kImpedimentLimit) {
            throw UpdateImpededException(code);
        }
        return;
    }
    if (code == 0 && impediment.code != 0) {
        const float seconds = float(now - impediment.since) / 1000000000.0f;
        impediment.code = 0;
        impediment.since = 0;
        hold.unlock();
        log_.Printf("Agent update impediment resolved in %2f secs", double(seconds));
    }
}

void AgentManager::ThrowIfAgentDidNotStart() {
    const int32_t failure = agentStartFailure_;
    if (failure == 0) return;
    log_.Printf("The Agent could not be started (%d).", int(failure));
    if (failure == kAgentPathMissing) throw AgentMissingException();
    throw AgentLaunchFailedException();
}

void AgentManager::WaitForProduct(UiController& ui, int32_t stage, ProductWait& wait,
                                  const std::atomic<double>& progress) {
    for (;;) {
        if (ui.IsCancelled() || wait.finished) return;
        // An Agent that cannot start reports nothing else: its update would be waited for always.
        ThrowIfAgentDidNotStart();
        if (!wait.event.WaitTimeout(100)) continue;
        CheckAgentCode(wait.code);
        // An install that ended without completing (its error 0) would otherwise be waited for
        // until the user gives up.
        if (wait.ended && !wait.finished) throw UpdateFailureException(wait.lastError);
        ui.SetProgress(stage, float(progress.load()));
    }
}

void AgentManager::UpdateAgent(UiController& ui) {
    agentUpdateProgress_ = 0;
    WaitForProduct(ui, kStageAgentUpdate, agentUpdateWait_, agentUpdateProgress_);
}

Agent::Scoped<Agent::GameResource> AgentManager::AnsweredClientResource() {
    if (!client_) return {};
    Agent::Scoped<Agent::GameResource> resource = client_->GetGameResource(kClient);
    if (!resource) return resource;
    // The first answer for a new resource is on its way: read before it, the record says nothing
    // and the run would lay the launcher out again, however current it is.
    WaitForClientState([&] { return resource->Answered(); });
    return resource;
}

template <typename Settled>
void AgentManager::WaitForClientState(Settled settled) {
    const uint64_t start = Vexmoor::Time::GetNanoseconds();
    while (!settled() && Vexmoor::Time::GetNanoseconds() - start <= kAnswerLimit)
        clientWait_.event.WaitTimeout(100);
}

bool AgentManager::ClientRecordNamesFolder(const Agent::Scoped<Agent::GameResource>& resource) {
    const Agent::Scoped<Agent::ServerData> server =
        resource ? resource->ServerSnapshot() : Agent::Scoped<Agent::ServerData>();
    return server && server->valid &&
           strcasecmp(server->installFolder.c_str(), locator_.GetClientFolder().c_str()) == 0;
}

bool AgentManager::IsClientRegistered() {
    return ClientRecordNamesFolder(AnsweredClientResource());
}

bool AgentManager::IsClientSessionFinished() {
    const Agent::Scoped<Agent::GameResource> resource = AnsweredClientResource();
    if (!resource) return false;
    // A session the Agent lists is attached to first: only its answer tells whether it still runs.
    WaitForClientState(
        [&] { return resource->OperationState(Agent::kOpGameSession) != Agent::kOperationAttach; });
    return resource->OperationState(Agent::kOpGameSession) == Agent::kOperationFinished;
}

void AgentManager::InstallClient() {
    clientWait_.Reset();
    // Written by the JSON writer: a quote in the folder stays part of the folder.
    ::Json::Object body;
    body.Append("install_dir", ::Json::Element(locator_.GetClientFolder()));
    if (client_) client_->RegisterGameWithBody(kClient, ::Json::Write(::Json::Element(std::move(body))));
    const uint64_t start = Vexmoor::Time::GetNanoseconds();
    for (;;) {
        if (Vexmoor::Time::GetNanoseconds() - start > kRegisterLimit) throw ClientInstallFailedException();
        if (!clientWait_.event.WaitTimeout(100)) continue;
        if (clientWait_.code != 0) throw ClientInstallFailedException();
        if (client_ && ClientRecordNamesFolder(client_->GetGameResource(kClient))) return;
    }
}

void AgentManager::UpdateClient(UiController& ui) {
    clientWait_.Reset();
    clientProgress_ = 0;
    if (client_) client_->InstallGame(kClient, true);
    WaitForProduct(ui, kStageClientUpdate, clientWait_, clientProgress_);
}

std::vector<std::string> AgentManager::InstallArguments() {
    std::vector<std::string> arguments = {"--install"};
    AddPathArgument(arguments, "--tomepath=", locator_.GetTomePath());
    AddPathArgument(arguments, "--game=", locator_.GetProductTag());
    if (locator_.GetInstallSource() == kSourceWeb)
        arguments.push_back("--webinstall");
    else if (locator_.GetInstallSource() == kSourceDisk)
        arguments.push_back("--diskinstall");
    if (locator_.GetTomeKind() == kTomeEncrypted) arguments.push_back("--encrypted");
    if (!locator_.GetIgrPath().empty())
        AddPathArgument(arguments,
                        launchMode_ == kModeMigration ? "--migrate=" : "--igr=", locator_.GetIgrPath());
    else if (!locator_.GetLegacyInstallPath().empty())
        AddPathArgument(arguments, "--legacy_install_path=", locator_.GetLegacyInstallPath());
    return arguments;
}

std::vector<std::string> AgentManager::GameArguments() {
    std::vector<std::string> arguments;
    AddPathArgument(arguments, "--gamepath=", locator_.GetInstallFolder());
    AddPathArgument(arguments, "--game=", locator_.GetProductTag());
    const std::string channel = GetChannelLaunchOption();
    if (!channel.empty()) arguments.push_back(channel);
    return arguments;
}

void AgentManager::LaunchClient(bool forInstall, UiController* ui) {
    if (forInstall)
        LaunchClientForInstall(ui);
    else
        LaunchClientForGame(ui);
}

void AgentManager::LaunchClientForInstall(UiController* ui) {
    log_.Printf("Agent launching Client to install %s.", locator_.GetProductTag().c_str());
    RunClient(InstallArguments(), ui);
}

void AgentManager::LaunchClientForGame(UiController* ui) {
    log_.Printf("Agent launching Client to launch %s.", locator_.GetProductTag().c_str());
    RunClient(GameArguments(), ui);
}

void AgentManager::RunClient(const std::vector<std::string>& arguments, UiController* ui) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        clientWait_.Reset();
        if (client_) client_->LaunchGameWithArguments(kClient, arguments);
        const uint64_t start = Vexmoor::Time::GetNanoseconds();
        const uint64_t limit = uint64_t(kLaunchWaitMilliseconds) * 1000000ull;
        bool cancelled = false;
        while (!clientWait_.finished && clientWait_.code == 0) {
            if (ui && ui->IsCancelled()) {
                cancelled = true;
                break;
            }
            if (Vexmoor::Time::GetNanoseconds() - start > limit) break;
            clientWait_.event.WaitTimeout(100);
        }
        if (cancelled) return;
        const int32_t code = clientWait_.code;
        if (code == kConflictingTask) {
            if (client_) client_->StopGameOperations(kClient);
        } else if (IsAgentError(code)) {
            log_.Printf("Failed to launch Vexmoor Launcher executable.");
            throw ClientLaunchFailedException();
        } else if (clientWait_.finished) {
            log_.Printf("Launch successful.");
            return;
        }
    }
    log_.Printf("Failed to launch Vexmoor Launcher due to ongoing operations with Vexmoor Launcher.");
    throw ClientLaunchFailedException();
}

ProductWait* AgentManager::WaitOf(const std::string& uid) {
    if (uid == kClient) return &clientWait_;
    if (uid == Agent::kAgentUpdateUid) return &agentUpdateWait_;
    return nullptr;
}

void AgentManager::OnError(const Agent::AgentErrorData& error) {
    if (error.uid == kAgentUid && (error.code == kAgentPathMissing || error.code == kAgentNotStarted)) {
        agentStartFailure_ = error.code;
        agentUpdateWait_.event.Set();
        clientWait_.event.Set();
        return;
    }
    if (ProductWait* wait = WaitOf(error.uid)) {
        wait->code = error.code;
        wait->event.Set();
    }
}

void AgentManager::OnErrorCleared(const std::string& uid, const int& code) {
    if (uid != kClient || code != clientWait_.code) return;
    clientWait_.code = 0;
    clientWait_.event.Set();
}

void AgentManager::OnInstallProgress(const std::string& uid,
                                     const Agent::Scoped<Agent::InstallProgressInfo>& progress) {
    ProductWait* wait = WaitOf(uid);
    if (!wait || !progress) return;
    (wait == &clientWait_ ? clientProgress_ : agentUpdateProgress_) = progress->progress;
    wait->lastState = progress->state;
    wait->lastError = int32_t(progress->error);
    wait->event.Set();
}

void AgentManager::OnOperationStatus(const std::string& uid, const Agent::AgentOpType& type,
                                     const Agent::OperationStatus& status) {
    if (type == Agent::kOpGameSession && uid == kClient) {
        // Its end wakes a check of the session as well.
        if (status == Agent::kOperationRunning) clientWait_.finished = true;
        clientWait_.event.Set();
        return;
    }
    // An install's end without 1004 gets no completion: the waits learn of it here.
    ProductWait* wait = WaitOf(uid);
    if (type == Agent::kOpInstall && status == Agent::kOperationEnded && wait &&
        wait->lastState != Agent::kTaskComplete && wait->lastState != 0) {
        wait->ended = true;
        wait->event.Set();
    }
}

void AgentManager::OnGameData(const std::string& uid, const Agent::Scoped<Agent::GameData>&) {
    if (uid == kClient) clientWait_.event.Set();
}

void AgentManager::OnGameNotInstalled(const std::string&) {
    clientWait_.event.Set();
}

void AgentManager::OnInstallComplete(const std::string& uid, const bool&) {
    if (ProductWait* wait = WaitOf(uid)) {
        wait->finished = true;
        wait->event.Set();
    }
}

void AgentManager::OnLauncherInstallComplete(const std::string& uid, const std::string&) {
    OnInstallComplete(uid, false);
}

}  // namespace Bootstrapper
