#include "Agent/Process/AgentProcess.h"

#include <strings.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "Agent/Admin/AdminLogFolder.h"
#include "Agent/Admin/AdminRootResource.h"
#include "Agent/AgentInstaller/Source/Base/InstallerLog.h"
#include "Agent/Auth/AuthorisationGate.h"
#include "Agent/Database/DatabaseFile.h"
#include "Agent/Download/TrackerReporter.h"
#include "Agent/Engine/DownloadEngine.h"
#include "Agent/Events/AgentEvents.h"
#include "Agent/Events/ExitRequest.h"
#include "Agent/Http/LocalInterface.h"
#include "Agent/Log/AgentLog.h"
#include "Agent/Options/AgentOptions.h"
#include "Agent/Process/DataFolderLock.h"
#include "Agent/Resources/ResourceDatabase.h"
#include "Agent/Resources/ResourceGarbageCollector.h"
#include "Agent/Root/AgentRootResource.h"
#include "Agent/Spawned/AgentLink.h"
#include "Agent/Spawned/SpawnedAgents.h"
#include "Agent/Transport/PipeServer.h"
#include "Agent/Util/Identity.h"
#include "Packages/Streaming/Bitfield.h"
#include "Packages/Streaming/SharedBitfield.h"
#include "Packages/URL/DownloadURL.h"
#include "System/Debug/StackCrawl.h"
#include "System/Process/Process.h"
#include "System/Time/Clock.h"
#include "System/Time/Time.h"

namespace Agent {

namespace {

constexpr int32_t kLoopWaitMs = 100;
constexpr uint32_t kHandOverSlackMs = 1000;
constexpr uint32_t kHandOverPollMs = 50;
constexpr int32_t kAuthValidationResolution = 10000;

std::atomic<bool> g_serving{false};

}  // namespace

void RaiseStackLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_STACK, &limit) != 0) return;
    limit.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_STACK, &limit) == 0) return;
    const int error = errno;
    switch (error) {
        case EPERM:
            LogOut(
                kAgentErrorsLog,
                "Failed to set the stack limit: Permission denied.  An attempt was made to increase the hard "
                "limit, and the current user profile does not have *JOBCTL special authority.\n");
            break;
        case EFAULT:
            LogOut(kAgentErrorsLog,
                   "Failed to set the stack limit: The address used for the argument is not correct.  In "
                   "attempting to use an argument in a call, the system detected an address that is not "
                   "valid\n");
            break;
        case EINVAL:
            LogOut(
                kAgentErrorsLog,
                "Failed to set the stack limit: An invalid parameter/resource was found, or the new limits "
                "are "
                "outside of the bounds. This may also occur if the current usage is already higher than the "
                "limit.\n");
            break;
        case ENOTSUP:
            LogOut(kAgentErrorsLog,
                   "Failed to set the stack limit: This operation is not supported.  The operation, though "
                   "supported in general, is not supported for the requested resource.\n");
            break;
        default:
            LogOut(kAgentErrorsLog, "Failed to set the stack limit: Unknown error %d\n", error);
            break;
    }
}

bool BuildResourceTree() {
    const UriKey rootKey("/", true);
    ResourceDatabase& database = ResourceDatabase::Instance();
    if (!database.Find(rootKey)) {
        auto* root = new RootResource(rootKey);
        root->AddRef();
        database.Insert(rootKey, root);
        root->Release();
    }
    SetAgentIdentity(GetAgentVersionText(), GetAgentTypeFromFolder());
    // The administrator Agent serves its commands and nothing else: its tree is "/" and "/admin".
    if (GetAgentOptions().adminMode) return RegisterAdminRoot();
    if (!RegisterAgentRoot(-1, GetAgentVersionString(), GetAgentType())) return false;
    RunResourceTreeBuilders();
    return true;
}

// An Agent of this version and type that already answers on the stored port keeps serving; this
// one stops without touching agent.db.
bool SameAgentRunning() {
    NodeRef node = ResourceDatabase::Instance().Find(AgentRootKey());
    auto* root = dynamic_cast<AgentRootResource*>(node.get());
    if (root == nullptr) return true;
    int32_t storedPort = 0;
    ReadPortFile(&storedPort);
    if (storedPort <= 0) return false;
    AgentLink link;
    link.SetPort(storedPort);
    return link.IsSameAgent(root->GetVersion(), root->GetType());
}

namespace {

// A start as administrator Agent: the first "--adminport=" names a parent port, as the options
// read it.
bool IsAdministratorStart() {
    const Vexmoor::CommandLine commandLine;
    for (int i = 1; i < commandLine.Count(); ++i)
        if (strncasecmp(commandLine[i], "--adminport=", 12) == 0) return std::atoi(commandLine[i] + 12) > 0;
    return false;
}

}  // namespace

// Whether this Agent may use its data folder: it holds the folder's lock, or another Agent of
// it has handed the folder over. Decided before agent.db is read, so that an Agent that ends here
// has neither loaded the products nor anything to save over those of the one that runs.
bool OwnDataFolder(const AgentOptions& options) {
    const std::string folder = DataFolderOf(options.databasePath);
    DataFolderLockResult result = TakeDataFolderLock(folder);
    if (result == DataFolderLockResult::kHeld && options.parentPort == 0 &&
        strcasecmp(GetAgentTypeFromFolder().c_str(), "beta") == 0) {
        // A beta Agent of its own takes over from the retail one: asked to stop, that one lets go
        // of the lock at the end of its stop, which is bounded.
        int32_t storedPort = 0;
        ReadPortFile(&storedPort);
        if (storedPort > 0) ForceShutdownRetailAgent(storedPort);
        const uint32_t begin = Vexmoor::Time::GetMilliseconds();
        while (result == DataFolderLockResult::kHeld &&
               Vexmoor::Time::GetMilliseconds() - begin < kStopBoundMs + kHandOverSlackMs) {
            Vexmoor::Time::SleepMilliseconds(kHandOverPollMs);
            result = TakeDataFolderLock(folder);
        }
    }
    switch (result) {
        case DataFolderLockResult::kTaken:
            return true;
        case DataFolderLockResult::kHeld:
            LogOut(kAgentLog, "Another Agent runs on the data folder %s; this one ends.\n", folder.c_str());
            return false;
        case DataFolderLockResult::kUnavailable:
            // agent.db cannot be written there either; the database reports that problem itself.
            LogOut(kAgentErrorsLog, "Could not lock the data folder %s: %s.\n", folder.c_str(),
                   strerror(errno));
            return true;
    }
    return true;
}

bool InitializeAgent() {
    AgentOptions& options = GetAgentOptions();
    // A named bundle that is not the running program's would lend root's Agent another identity:
    // its folders and pipe names. Nothing is written before it is known, so only standard output.
    if (IsAgentBundleArgumentRefused()) {
        std::printf(
            "AgentError: Refusing to start: the bundle given with --adminbundle= does not hold this "
            "program.\n");
        std::fflush(stdout);
        return false;
    }
    // Root's logs never go into the user's folders, which may lead anywhere: the folder is chosen
    // before the first line (the arguments) is written.
    if (geteuid() == 0 && IsAdministratorStart()) Admin::UseRootOnlyLogFolder(GetAgentRootFolder());
    ParseAgentCommandLine(&options);
    // Without authorisation a normal Agent obeys any caller that reaches its port; reachable
    // from the network as well, any host could control it.
    if (!options.adminMode && options.noHttpAuth) {
        if (options.allowExternalAccess) {
            LogOut(kAgentErrorsLog,
                   "Refusing to start: --allowexternip together with --nohttpauth would let any host on the "
                   "network control the Agent.\n");
            return false;
        }
        LogOut(kAgentLog, "Warning: --nohttpauth given; local requests are not authorised.\n");
    }
    SetCoreLogForwarder(ForwardCoreLogMessage);
    ConnectInstallerDebugLog();
    if (!CheckAgentPrivileges()) return false;
    if (!options.adminMode && !OwnDataFolder(options)) {
        DisableDatabaseFile();
        GetExitRequest().RequestShutdown();
        return true;
    }
    // The administrator Agent keeps no file of its own.
    OpenDatabaseFile(options.databasePath, true, !options.adminMode, !options.adminMode);
    if (!BuildResourceTree()) return false;
    // Only a normal Agent keeps a registry of the Agents it started; the administrator has /admin.
    if (!options.adminMode && !RegisterSpawnedRoot()) LogOut(kAgentErrorsLog, "Could not create /spawned.\n");
    InstallClientProcessTable();
    TrackerReporter::Start(options.locale);
    if (!options.adminMode) {
        if (SameAgentRunning()) {
            DisableDatabaseFile();
            GetExitRequest().RequestShutdown();
            return true;
        }
        // An Agent built without the updating code has no self-update to start.
        if (HasSelfUpdaterFactory()) {
            NodeRef node = ResourceDatabase::Instance().Find(AgentRootKey());
            if (auto* root = dynamic_cast<AgentRootResource*>(node.get())) root->StartUpdateThread();
        }
        RestartPendingTasks();
    }

    int32_t port = options.port;
    const int32_t mode = options.adminMode ? 2 : options.noHttpAuth ? 0 : 1;
    // Another Agent of this root may hold the pipe already; HTTP still serves.
    if (!StartPipeServer(options.adminMode)) LogOut(kAgentErrorsLog, "Named pipe not started.\n");
    // Requests to other Agents carry their bodies with DELETE as well.
    Vexmoor::URL::SetDeliverable(Vexmoor::URL::Deliverable::Agent);
    int32_t storedPort = 0;
    ReadPortFile(&storedPort);
    ConfigureHttpGate(mode, !options.allowExternalAccess, DispatchRequest);
    if (!StartLocalInterface(&port, !options.allowExternalAccess, mode, {HttpGate, CheckRequestHead}))
        return false;
    SetAgentPort(port);
    if (!options.adminMode) RegisterAgentRoot(port, GetAgentVersionString(), GetAgentType());
    if (strcasecmp(GetAgentType().c_str(), "beta") == 0 && storedPort > 0 && storedPort != port)
        ForceShutdownRetailAgent(storedPort);

    if (!options.adminMode) {
        if (DownloadEngine* engine = DownloadEngine::Instance()) {
            engine->SignalStart();
            engine->Release();
        }
    }
    if (!options.noHttpAuth) {
        auto* validation = new AgentAuthValidationEvent;
        validation->AddRef();
        GetEventManager()->RegisterPeriodicEvent(validation, kAuthValidationResolution,
                                                 options.autoCloseDelay * 1000);
        validation->Release();
    }
    // A child that cannot reach the parent that started it has no one to serve. A stop asked
    // for while it tries is no failure: the loop ends at once.
    if (options.parentPort != 0) {
        GetParentLink().SetPort(options.parentPort);
        if (AgentCommunication(GetParentLink(), true))
            RegisterForcedShutdown();
        else if (!GetExitRequest().ShutdownRequested())
            return false;
    }
    return true;
}

std::string BuildRelaunchArguments(const std::string& restartArguments, int count,
                                   const char* const* arguments) {
    std::string text = restartArguments;
    if (!text.empty()) text += "\n";
    for (int i = 1; i < count; ++i) {
        if (i > 1) text += "\n";
        text += arguments[i];
    }
    return text;
}

std::string BuildRelaunchArguments() {
    Vexmoor::CommandLine commandLine;
    return BuildRelaunchArguments(GetExitRequest().RestartArguments(), commandLine.Count(),
                                  commandLine.Arguments());
}

void ShutdownAgent() {
    StopPipeServer();
    StopLocalInterface();
    // An Agent that never finished starting leaves agent.db alone.
    ShutdownDatabase(g_serving.exchange(false));
    SetCoreLogForwarder(nullptr);
    SetInstallerLogWriter(nullptr);
    // agent.db is saved for the last time: the next Agent (the restart below, say) may have it.
    ReleaseDataFolderLock();
    const std::string restartPath = GetExitRequest().RestartPath();
    if (!restartPath.empty()) {
        const std::string arguments = BuildRelaunchArguments();
        Vexmoor::Process::LaunchWithArgumentText(restartPath.c_str(), arguments.c_str(), nullptr, nullptr,
                                                 false, nullptr, false);
    }
}

// The core crash handler for the Agent: reports go to "Errors" beside the bundle, and the
// crash-report application is looked for in the root folder. A bundle without a readable version
// gets none.
void StartAgentCrashReporting() {
    const Version::FileVersion version = GetAgentVersion();
    if (!version.IsValid()) return;
    static System_StackCrawl::ReporterConfig config;
    System_StackCrawl::InitReporterConfig(&config, "Agent", System_StackCrawl::MakeProgramId(13, 0),
                                          version[3]);
    static const char* const kReporters[] = {"Faultmark.app", "Faultmark D.app"};
    System_StackCrawl::FindReporterApp(&config, kReporters, 2, GetAgentRootFolder().c_str());
    System_StackCrawl::InstallCrashHandler(&config);
}

int32_t RunAgentMainLoop() {
    StartAgentCrashReporting();
    // Every process that streams the same file sees one chunk map of it.
    Vexmoor::Storage::EnableSharedBitfields(0);
    DownloadEngine* engine = DownloadEngine::Create();
    ResourceGarbageCollector* collector = ResourceGarbageCollector::Instance();
    int32_t result = -1;
    if (collector == nullptr) {
        LogOut(kAgentErrorsLog, "Failed to initialize Agent Resource Garbage Collection.\n");
    } else if (!InitializeAgent()) {
        ShutdownAgent();
        LogOut(kAgentErrorsLog, "Failed to initialize Agent.\n");
        TrackerReporter::ReportStage(0, 0);
    } else {
        auto* shutdown = new AgentShutdownEvent;
        shutdown->AddRef();
        GetEventManager()->RegisterEvent(shutdown);
        shutdown->Release();
        auto* flush = new AgentDatabaseFlushEvent;
        flush->AddRef();
        GetEventManager()->RegisterEvent(flush);
        flush->Release();
        g_serving = true;
        while (!GetExitRequest().ShutdownRequested()) {
            GetEventManager()->Poll([] { return GetExitRequest().ShutdownRequested(); });
            GetEventManager()->Wait(kLoopWaitMs);
        }
        LogOut(kAgentLog, "Agent is shutting down\n");
        ShutdownAgent();
        result = 0;
    }
    if (collector != nullptr) collector->Release();
    if (engine != nullptr) engine->Release();
    Vexmoor::Storage::DisableSharedBitfields();
    return result;
}

void ForceShutdown() {
    GetExitRequest().ClearRestartPath();
    GetExitRequest().RequestShutdown();
    // The loop wakes from its wait at once instead of at its next 100 ms tick.
    GetEventManager()->Wake();
    WaitForExitCode(kStopBoundMs);
}

void ShutdownHandler(int signalNumber) {
    LogOut(kShutdownLog, "ShutdownHandler called with signal = %d\n", signalNumber);
    ForceShutdown();
    LogOut(kShutdownLog, "Exiting with code %d\n", GetExitCode());
}

}  // namespace Agent
