#include "Agent/AdminStart/AdminAgent.h"

#include <strings.h>

#include <map>
#include <mutex>

#include "Agent/Admin/AdminPaths.h"
#include "Agent/Admin/InstallRootRegistration.h"
#include "Agent/AdminStart/AdminVerifier.h"
#include "Agent/Clients/ClientChecks.h"
#include "Agent/Log/AgentLog.h"
#include "Agent/Options/AgentOptions.h"
#include "Agent/Resources/ResourceDatabase.h"
#include "Agent/Spawned/AgentLink.h"
#include "Agent/Util/Identity.h"
#include "System/Process/Process.h"
#include "System/Time/Clock.h"

namespace Agent {

namespace {

constexpr int kLookups = 102;
constexpr uint32_t kLookupPauseMs = 100;

std::mutex& AdminStartMutex() {
    static std::mutex mutex;
    return mutex;
}

int MapSwitcherExit(int32_t status, const std::string& programPath) {
    switch (status) {
        case 0:
            return kAdminRunning;
        case 1:
            LogOut(kAgentErrorsLog, "SwitcherError: Could not find acceptable Agent to launch.\n");
            return kAdminFailed;
        case 2:
            LogOut(kAgentErrorsLog,
                   "SwitcherError: A malformed argument was passed to Agent through Switcher\n");
            return kAdminFailed;
        case 3:
            LogOut(kAgentErrorsLog, "SwitcherError: Failed to launch Agent through Switcher at \"%s\".\n",
                   programPath.c_str());
            return kAdminFailed;
        case 5:
            LogOut(kAgentErrorsLog, "SwitcherError: User was declined or cancelled elevation prompt.\n");
            return kAdminDeclined;
        default:
            LogOut(kAgentErrorsLog,
                   "SwitcherError: An error occurred while launching AgentAsAdmin through Switcher.\n");
            return kAdminFailed;
    }
}

int MapLaunchError(int32_t error, const std::string& programPath) {
    switch (error) {
        case Vexmoor::Process::kErrorNotFound:
            LogOut(kAgentErrorsLog, "AgentError: Could not find Agent Switcher at \"%s\".\n",
                   programPath.c_str());
            break;
        case Vexmoor::Process::kErrorBadArguments:
            LogOut(kAgentErrorsLog, "AgentError: A malformed argument was passed to Agent Switcher\n");
            break;
        case Vexmoor::Process::kErrorStartFailed:
            LogOut(kAgentErrorsLog, "AgentError: Failed to launch Agent Switcher at \"%s\".\n",
                   programPath.c_str());
            break;
        default:
            LogOut(kAgentErrorsLog, "AgentError: An error occurred launching Agent Switcher at \"%s\".\n",
                   programPath.c_str());
            break;
    }
    return kAdminFailed;
}

}  // namespace

SpawnedAgentRef FindAdminAgent() {
    NodeRef node = ResourceDatabase::Instance().Find(UriKey("/spawned", true));
    auto* spawned = node ? dynamic_cast<SpawnedRootResource*>(node.get()) : nullptr;
    if (spawned == nullptr) return {};
    return SpawnedAgentRef::Adopt(spawned->FindAdmin(GetAgentVersionString().c_str()));
}

std::string GetSwitcherPath() {
    return GetAgentRootFolder() + GetAgentBundleName();
}

std::vector<std::string> MakeSwitcherArguments(int32_t port, const std::string& agentType,
                                               bool testAgentAdmin) {
    std::vector<std::string> arguments{"--switcheradmin", "--adminport=" + std::to_string(port)};
    if (strcasecmp(agentType.c_str(), "beta") == 0)
        arguments.push_back("--switcherbeta");
    else if (strcasecmp(agentType.c_str(), "ptr") == 0)
        arguments.push_back("--switcherptr");
    if (testAgentAdmin) arguments.push_back("--testagentadmin");
    return arguments;
}

int RunSwitcher(const std::string& programPath, const std::vector<std::string>& arguments) {
    // The Switcher asks for the elevation itself; this Agent starts it with its own rights. It is
    // started as a plain child so that its exit status is known (an application start reports
    // none), and the start is watched so that only what it started may register as the
    // administrator Agent.
    Vexmoor::Process::LaunchArgs args;
    args.arguments = arguments;
    args.elevationMode = Vexmoor::Process::kNeverElevate;
    args.launchFlags = Vexmoor::Process::kLaunchDirect;
    args.wait = true;
    Vexmoor::Process::ProcessInfo info;
    bool launched;
    {
        SwitcherStartScope scope;
        launched = Vexmoor::Process::Launch(programPath.c_str(), args, &info);
        Vexmoor::Process::StopMonitor(&info);
    }
    if (!launched) return MapLaunchError(info.error.load(), programPath);
    if (info.state.load() != 0 || info.exitStatus.load() < 0) {
        LogOut(kAgentErrorsLog,
               "AgentError: An error occurred while waiting for the process monitoring thread of Agent "
               "Switcher.\n");
        return kAdminFailed;
    }
    return MapSwitcherExit(info.exitStatus.load(), programPath);
}

int StartAdminAgentThroughSwitcher(int32_t port) {
    return RunSwitcher(GetSwitcherPath(),
                       MakeSwitcherArguments(port, GetAgentType(), GetAgentOptions().testAgentAdmin));
}

SpawnedAgentRef EnsureAdminAgent(bool onlyFind, int* status) {
    int scratch = 0;
    if (status == nullptr) status = &scratch;
    *status = kAdminRunning;
    std::lock_guard<std::mutex> guard(AdminStartMutex());
    SpawnedAgentRef child = FindAdminAgent();
    if (child || onlyFind) return child;
    *status = StartAdminAgentThroughSwitcher(GetAgentPort());
    if (*status == kAdminRunning) {
        for (int i = 0; i < kLookups; ++i) {
            child = FindAdminAgent();
            if (child) return child;
            Vexmoor::Time::SleepMilliseconds(kLookupPauseMs);
        }
    }
    LogOut(kAgentLog, "Could not find running Admin process.\n");
    return {};
}

int StartAdminAgent() {
    return EnsureAdminAgent(false, nullptr) ? kAdminRunning : kAdminFailed;
}

namespace {

// The generation of the install folders each administrator Agent (by its token) was told.
std::mutex& SentRootsLock() {
    static std::mutex lock;
    return lock;
}

std::map<std::string, uint64_t>& SentRoots() {
    static std::map<std::string, uint64_t> sent;
    return sent;
}

// Names this Agent's install folders to the child unless it knows them already; the child
// refuses commands on any other folder than its own.
void SendInstallRoots(const std::string& url, int32_t port, const std::string& authorization) {
    const uint64_t generation = Admin::GetKnownRootsGeneration();
    {
        std::lock_guard<std::mutex> guard(SentRootsLock());
        const auto found = SentRoots().find(authorization);
        if (found != SentRoots().end() && found->second == generation) return;
    }
    const std::vector<std::string> roots = Admin::GetKnownRoots();
    // An empty set is news only to a child that was told of folders before.
    if (roots.empty()) {
        std::lock_guard<std::mutex> guard(SentRootsLock());
        if (SentRoots().count(authorization) == 0) return;
    }
    const std::string text = Admin::FormatInstallRootsRegistration(roots);
    std::string answer;
    const int32_t status = TransportPost(url, port, true, authorization.c_str(), text.c_str(), &answer);
    if (status != 200) {
        LogOut(kAgentErrorsLog, "Failed to register the install folders with AgentAsAdmin (%d).\n",
               int(status));
        return;
    }
    ::Json::Element reply;
    if (::Json::Parse(answer, reply) && reply.IsObject() && reply.AsObject().Find("error") != nullptr)
        LogOut(kAgentErrorsLog, "AgentAsAdmin refused some of the install folders:\n%s\n", text.c_str());
    std::lock_guard<std::mutex> guard(SentRootsLock());
    SentRoots()[authorization] = generation;
}

}  // namespace

int PostAdminCommand(SpawnedAgent* child, Admin::BaseRemoteCommand* command) {
    if (child == nullptr || command == nullptr) return Admin::kResultNoAdminAgent;
    const std::string text = Admin::SerializeToText(command);
    std::string url, authorization;
    {
        std::lock_guard<std::mutex> guard(child->lock);
        url = child->serverUrl + "/admin";
        authorization = child->authorization;
    }
    SendInstallRoots(url, child->GetPort(), authorization);
    std::string answer;
    const int32_t status =
        TransportPost(url, child->GetPort(), true, authorization.c_str(), text.c_str(), &answer);
    // A command that failed there is answered with 200 and an "error" member: it was not done.
    bool failedThere = false;
    if (status == 200 || status == 201) {
        ::Json::Element reply;
        failedThere =
            ::Json::Parse(answer, reply) && reply.IsObject() && reply.AsObject().Find("error") != nullptr;
    }
    if ((status != 200 && status != 201) || failedThere) {
        LogOut(kAgentErrorsLog, "Failed to execute remote task: POST /admin\n%s\n",
               MaskSecrets(text).c_str());
        return Admin::kResultFailed;
    }
    return Admin::kResultDone;
}

int RunThroughAdminAgent(Admin::BaseRemoteCommand* command, bool onlyFind) {
    int status = kAdminFailed;
    SpawnedAgentRef child = EnsureAdminAgent(onlyFind, &status);
    if (status != kAdminRunning) return status;
    return PostAdminCommand(child.get(), command);
}

void KeepAdminAlive() {
    SpawnedAgentRef child = FindAdminAgent();
    if (!child) return;
    Admin::CommandRef ping = Admin::MakeCommand("ping_task");
    if (ping) PostAdminCommand(child.get(), ping.get());
}

namespace {

// The administrator Agent's part in the rooms below it, there before main.
[[maybe_unused]] const bool g_hooksRegistered = [] {
    Admin::SetAdminAgentHooks({RunThroughAdminAgent, KeepAdminAlive});
    SetSpawnedAdminHooks({StartAdminAgent, IsVerifiedAdminRegistration});
    // The administrator Agent asks a plain user's Agent for its token over a socket of root's.
    SetRootClientCheck(IsVerifiedAdminProcess);
    return true;
}();

}  // namespace

}  // namespace Agent
