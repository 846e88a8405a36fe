#include "Agent/Root/AgentRootResource.h"

#include <strings.h>
#include <unistd.h>

#include "Agent/AdminStart/PermissionRepair.h"
#include "Agent/Auth/AuthorisationGate.h"
#include "Agent/Clients/ActiveProcessTable.h"
#include "Agent/Events/ExitRequest.h"
#include "Agent/Json/JsonAccess.h"
#include "Agent/Log/AgentLog.h"
#include "Agent/Options/AgentOptions.h"
#include "Agent/Resources/ResourceDatabase.h"
#include "Agent/Settings/Settings.h"
#include "Agent/Tasks/AsyncTask.h"
#include "Agent/Util/Identity.h"
#include "System/File/File.h"
#include "System/SysInfo/SysInfo.h"

namespace Agent {

namespace {

// The Agent reports this state while no self-update task exists.
constexpr int32_t kStateNoSelfUpdate = 1004;

const char* const kDescribedRoots[] = {"/update", "/install", "/backfill", "/download", "/config"};

// The patch services' hosts are settings; the defaults name no real host.
constexpr const char* kPatchHostSetting = "patch_host";
constexpr const char* kPatchHostDefault = "patch.vexmoor.invalid";
constexpr const char* kPublicTestHostSetting = "public_test_patch_host";
constexpr const char* kPublicTestHostDefault = "public-test.patch.vexmoor.invalid";

std::string PatchUrlForHost(const std::string& host) {
    return "http://" + host + ":1119/patch";
}

std::atomic<SelfUpdaterFactory> g_selfUpdaterFactory{nullptr};

void LogParseFailure() {
    LogOut(kAgentErrorsLog, "Database parse failure\n");
}

const bool g_registered = [] {
    RegisterResourceType("agentroot",
                         [](const UriKey& key) -> UriNode* { return new AgentRootResource(key); });
    return true;
}();

}  // namespace

void SetSelfUpdaterFactory(SelfUpdaterFactory factory) {
    g_selfUpdaterFactory.store(factory);
}

bool HasSelfUpdaterFactory() {
    return g_selfUpdaterFactory.load() != nullptr;
}

AgentRootResource::AgentRootResource(const UriKey& key, std::string patchUrl)
    : CompositeResource(key), pid_(int32_t(getpid())), patchUrl_(std::move(patchUrl)) {}

AgentRootResource::~AgentRootResource() {
    CancelSelfUpdate();
    IAsync* task = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(lock_);
        std::swap(task, selfUpdate_);
    }
    if (task != nullptr) task->Release();
    DropChildren();
}

void AgentRootResource::OnGet(const RequestContext& context, JsonReply& reply) {
    for (const char* uri : kDescribedRoots) {
        NodeRef node = ResourceDatabase::Instance().Find(UriKey(uri, false));
        if (auto* resource = dynamic_cast<Resource*>(node.get())) resource->Describe(reply.object);
    }
    std::lock_guard<std::recursive_mutex> lock(lock_);
    reply.object["pid"] = ::Json::Element(pid_);
    if (auto* updater = dynamic_cast<IAsyncHandler*>(selfUpdate_))
        updater->GetStatus(reply.object);
    else
        reply.object["state"] = ::Json::Element(kStateNoSelfUpdate);
    reply.object["version"] = ::Json::Element(version_);
    reply.object["type"] = ::Json::Element(type_);
    // While agent.db cannot be written, changes are refused; a client learns why here.
    if (const std::string problem = GetDatabaseWriteProblem(); !problem.empty())
        reply.object["database_error"] = ::Json::Element("agent.db cannot be written: " + problem);
    if (!IsNullToken(context.token)) {
        char text[33];
        Util::DigestToHex(context.token, text, sizeof text);
        reply.object["authorization"] = ::Json::Element(text);
    }
    reply.status = 200;
}

void AgentRootResource::OnPost(const RequestContext& context, JsonReply& reply) {
    (void)context;
    reply.status = 405;
}

bool AgentRootResource::Delete(const ResourceRequest* request, ResourceResponse* response) {
    if (request != nullptr) {
        GetActiveProcessTable().RemoveByToken(request->token);
        if (!request->body.empty()) {
            const JsonDocument document(request->body);
            bool forced = false;
            if (document.IsValid() && Json::GetBool(document.Root(), "forced_shutdown", &forced) && forced) {
                LogOut(kAgentLog, "AgentRootResource - force shutdown requested.\n");
                GetExitRequest().RequestShutdown();
            }
        }
    }
    if (response != nullptr) {
        response->status = 200;
        response->body.clear();
    }
    return true;
}

void AgentRootResource::Save(::Json::Object& object) {
    ::Json::Object payload;
    {
        std::lock_guard<std::recursive_mutex> lock(lock_);
        payload["patch_url"] = ::Json::Element(patchUrl_);
        payload["patch_url_beta"] = ::Json::Element(betaPatchUrl_);
        payload["config_xml"] = ::Json::Element(Settings::Instance().GetXml());
        payload["uninstall_version"] = ::Json::Element(double(uninstallVersion_));
    }
    ActiveProcessTable& table = GetActiveProcessTable();
    {
        ActiveProcessTable::Lock view(table, ActiveProcessTable::Lock::kRead);
        table.WriteActiveProcesses(view, payload);
    }
    object["agentroot"] = ::Json::Element(std::move(payload));
}

void AgentRootResource::Load(const ::Json::Element& element) {
    if (!element.IsObject() || element.AsObject().Size() == 0) return;
    const ::Json::Object& payload = element.AsObject();
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (!Json::GetString(payload, "patch_url", &patchUrl_)) {
        LogParseFailure();
        return;
    }
    Json::GetString(payload, "patch_url_beta", &betaPatchUrl_);
    std::string xml;
    if (Json::GetString(payload, "config_xml", &xml)) Settings::Instance().SetXml(xml);
    Json::GetUInt(payload, "uninstall_version", &uninstallVersion_);
    const ::Json::Element* processes = payload.Find("active_processes");
    if (processes == nullptr) return;
    if (!processes->IsArray()) {
        LogParseFailure();
        return;
    }
    for (const ::Json::Element& entry : processes->AsArray()) {
        uint32_t pid = 0;
        std::string name;
        const ::Json::Element* uris = entry.IsObject() ? entry.AsObject().Find("uris") : nullptr;
        if (uris == nullptr || !uris->IsArray() || !Json::GetUInt(entry.AsObject(), "pid", &pid) ||
            !Json::GetString(entry.AsObject(), "process_name", &name)) {
            LogParseFailure();
            return;
        }
        // A pid that now belongs to another program (or to none) is not the client that asked.
        char running[64];
        if (pid == 0 || !Vexmoor::System::ProcessExists(int32_t(pid)) ||
            !Vexmoor::System::GetProcessName(int(pid), running, sizeof running) || name != running)
            continue;
        SavedClient client;
        client.processId = pid;
        client.processName = name;
        for (const ::Json::Element& uri : uris->AsArray())
            if (uri.IsString()) client.uris.push_back(uri.AsString());
        for (const std::string& uri : client.uris) savedClients_.emplace(uri, client);
    }
}

bool AgentRootResource::HasInterestedClient(const std::string& uri) {
    std::vector<SavedClient> clients;
    {
        std::lock_guard<std::recursive_mutex> lock(lock_);
        const auto [first, last] = savedClients_.equal_range(uri);
        for (auto it = first; it != last; ++it) clients.push_back(it->second);
    }
    ActiveProcessTable& table = GetActiveProcessTable();
    for (const SavedClient& client : clients) {
        ClientTokenBytes token;
        {
            ActiveProcessTable::Lock view(table, ActiveProcessTable::Lock::kWrite);
            table.Register(view, client.processName.c_str(), token, int32_t(client.processId));
        }
        table.AddUri(token, uri);
    }
    return !clients.empty();
}

void AgentRootResource::MoveClientInterest(const std::string& from, const std::string& to) {
    GetActiveProcessTable().MoveUri(from, to);
}

bool AgentRootResource::StartUpdateThread() {
    bool started = false;
    {
        std::lock_guard<std::recursive_mutex> lock(lock_);
        const std::string path = GetAgentRootFolder() + GetAgentBundleName();
        const SelfUpdaterFactory factory = g_selfUpdaterFactory.load();
        if (selfUpdate_ == nullptr) {
            // Files of the Agent's folder that the user can no longer write are given back to the
            // user through the administrator commands; nothing is opened to everyone.
            if (Vexmoor::File::IsDirectory(path.c_str()))
                RepairFolderPermissions(GetAgentRootFolder().c_str());
            else
                LogOut(kAgentErrorsLog, "AgentRootResource - Could not properly detect orvalis folder.\n");
        }
        if (selfUpdate_ == nullptr && factory != nullptr && Vexmoor::File::IsDirectory(path.c_str())) {
            std::string url = patchUrl_;
            if (strcasecmp(type_.c_str(), "beta") == 0) {
                if (betaPatchUrl_.empty()) betaPatchUrl_ = MakePublicTestPatchUrl();
                url = betaPatchUrl_;
            }
            if (IAsyncHandler* updater = factory(url, path, type_)) {
                updater->AddRef();
                selfUpdate_ = updater;
                started = updater->Start();
            }
        }
    }
    if (!started)
        LogOut(kAgentErrorsLog,
               "StartUpdateThread Failed to start self-update thread in AgentRootResource.\r\n");
    return started;
}

void AgentRootResource::CancelSelfUpdate() {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (auto* task = dynamic_cast<IAsyncTask*>(selfUpdate_)) task->Cancel();
}

void AgentRootResource::SetPort(int32_t port) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    port_ = port;
}

void AgentRootResource::SetVersion(const std::string& version) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    version_ = version;
}

void AgentRootResource::SetType(const std::string& type) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    type_ = type;
}

void AgentRootResource::SetUninstallVersion(uint32_t version) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    uninstallVersion_ = version;
}

void AgentRootResource::SetBetaPatchUrl(const std::string& url) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    betaPatchUrl_ = url;
}

uint32_t AgentRootResource::GetUninstallVersion() {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    return uninstallVersion_;
}

std::string AgentRootResource::GetBetaPatchUrl() {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    return betaPatchUrl_;
}

std::string AgentRootResource::GetVersion() {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    return version_;
}

std::string AgentRootResource::GetType() {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    return type_;
}

bool AgentRootResource::IsBeta() {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    return strcasecmp(type_.c_str(), "beta") == 0;
}

std::string MakePatchServiceUrl(const std::string& locale) {
    return PatchUrlForHost(locale + "." +
                           Settings::GetString(Settings::Instance(), kPatchHostSetting, kPatchHostDefault));
}

std::string MakePublicTestPatchUrl() {
    return PatchUrlForHost(
        Settings::GetString(Settings::Instance(), kPublicTestHostSetting, kPublicTestHostDefault));
}

bool RegisterAgentRoot(int32_t port, const std::string& version, const std::string& type) {
    ResourceDatabase& database = ResourceDatabase::Instance();
    NodeRef node = database.Find(AgentRootKey());
    if (!node) {
        node = NodeRef(new AgentRootResource(AgentRootKey(), MakePatchServiceUrl(GetAgentOptions().locale)));
        if (!database.Insert(AgentRootKey(), node.get())) return false;
    }
    auto* root = dynamic_cast<AgentRootResource*>(node.get());
    if (root == nullptr) return false;
    root->SetPort(port);
    root->SetVersion(version);
    root->SetType(type);
    return true;
}

}  // namespace Agent
