#include "Agent/Spawned/SpawnedAgents.h"

#include <strings.h>

#include <cmath>

#include "Agent/Clients/ActiveProcessTable.h"
#include "Agent/Log/AgentLog.h"
#include "Agent/Resources/ResourceDatabase.h"
#include "Agent/Spawned/Forwarding.h"
#include "System/SysInfo/SysInfo.h"

namespace Agent {

namespace {

constexpr int kMaxChildren = 19;

// Set from a static initialiser before main; only read afterwards.
SpawnedAdminHooks g_adminHooks;

bool Exists(int32_t pid) {
    return pid > 0 && Vexmoor::System::ProcessExists(pid);
}

}  // namespace

void SetSpawnedAdminHooks(SpawnedAdminHooks hooks) {
    g_adminHooks = hooks;
}

void SpawnedAgent::SetProcessId(int32_t pid) {
    std::lock_guard<std::mutex> guard(lock);
    if (Exists(pid)) processId_ = pid;
}

int32_t SpawnedAgent::GetProcessId() {
    std::lock_guard<std::mutex> guard(lock);
    if (processId_ != -1 && !Exists(processId_)) processId_ = -1;
    return processId_;
}

void SpawnedAgent::SetPort(int32_t port) {
    std::lock_guard<std::mutex> guard(lock);
    port_ = port;
    serverUrl = "http://127.0.0.1:" + std::to_string(port);
}

SpawnedResource::SpawnedResource(const UriKey& key, SpawnedAgent* agent) : Resource(key), agent_(agent) {
    agent_->AddRef();
}

SpawnedResource::~SpawnedResource() {
    agent_->Release();
}

void SpawnedResource::ReadRegistration(const ::Json::Object& body) {
    for (const ::Json::Member& member : body) {
        const char* name = member.name.c_str();
        const ::Json::Element& value = member.value;
        if (value.IsString()) {
            std::lock_guard<std::mutex> guard(agent_->lock);
            if (strcasecmp(name, "authorization") == 0) agent_->authorization = value.AsString();
            if (strcasecmp(name, "version") == 0) agent_->version = value.AsString();
            if (strcasecmp(name, "type") == 0) agent_->type = value.AsString();
        } else if (value.IsBoolean() && strcasecmp(name, "admin") == 0) {
            std::lock_guard<std::mutex> guard(agent_->lock);
            agent_->admin = value.AsBoolean();
        } else if (value.IsNumber()) {
            const double number = value.AsNumber();
            const int32_t n =
                std::isfinite(number) && std::fabs(number) < 2147483648.0 ? int32_t(number) : -1;
            if (strcasecmp(name, "port") == 0) agent_->SetPort(n);
            if (strcasecmp(name, "pid") == 0) agent_->SetProcessId(n);
        }
    }
}

void SpawnedResource::Describe(::Json::Object& object, int depth, const std::string& name) {
    (void)depth;
    ::Json::Object record;
    const int32_t pid = agent_->GetProcessId();
    std::lock_guard<std::mutex> guard(agent_->lock);
    record["admin"] = ::Json::Element(agent_->admin);
    record["server_url"] = ::Json::Element(agent_->serverUrl);
    record["pid"] = ::Json::Element(double(pid));
    record["version"] = ::Json::Element(agent_->version);
    record["type"] = ::Json::Element(agent_->type);
    object[name] = ::Json::Element(std::move(record));
}

void SpawnedResource::OnGet(const RequestContext& context, JsonReply& reply) {
    (void)context;
    if (agent_->GetProcessId() == -1) {
        UnregisterAll();
        reply.status = 404;
        return;
    }
    ::Json::Object scratch;
    Describe(scratch, 1, "x");
    reply.object = scratch.Find("x")->AsObject();
    reply.status = 200;
}

void SpawnedResource::OnPost(const RequestContext& context, JsonReply& reply) {
    reply.status = 200;
    if (context.body == nullptr || !context.body->IsObject()) return;
    const ::Json::Array* links = nullptr;
    for (const ::Json::Member& member : context.body->AsObject()) {
        if (member.value.IsArray() && strcasecmp(member.name.c_str(), "forward_links") == 0) {
            links = &member.value.AsArray();
            break;
        }
    }
    if (links == nullptr) return;
    ResourceDatabase& database = ResourceDatabase::Instance();
    for (const ::Json::Element& entry : *links) {
        if (!entry.IsString()) {
            // Sent as 500: the earlier entries stay linked.
            reply.status = 2311;
            return;
        }
        // This Agent's own resource and its administrator's stay with this Agent: a child holding
        // them would answer for it and take its commands.
        if (IsReservedForwardUri(entry.AsString())) {
            reply.status = 403;
            return;
        }
        const UriKey key(entry.AsString(), false);
        NodeRef existing = database.Find(key);
        if (auto* forwarding = dynamic_cast<ForwardingNode*>(existing.get());
            forwarding != nullptr && forwarding->Child() == agent_)
            continue;
        NodeRef node(new ForwardingNode(key, agent_));
        // Whatever answered there before (a resource, another child's link) gives way to this child.
        if (existing ? !database.Swap(key, node.get()) : !database.Insert(key, node.get())) {
            reply.status = 500;
            return;
        }
    }
}

bool SpawnedResource::OnDelete(const RequestContext& context, JsonReply& reply) {
    (void)context;
    reply.status = 405;
    return false;
}

void SpawnedRootResource::RemoveInactive() {
    for (int n = 1; n <= kMaxChildren; ++n) {
        const std::string name = std::to_string(n);
        NodeRef child = GetChild(UriKey(name, false));
        if (!child) continue;
        auto* spawned = dynamic_cast<SpawnedResource*>(child.get());
        if (spawned && spawned->Agent()->GetProcessId() != -1) continue;
        LogOut(kAgentLog, "Process no longer active, removing '/spawned/%s'\n", name.c_str());
        RemoveChild(UriKey(name, false));
    }
}

std::string SpawnedRootResource::MakeChildName() {
    RemoveInactive();
    for (int n = 1; n <= kMaxChildren; ++n) {
        const std::string name = std::to_string(n);
        if (!GetChild(UriKey(name, false))) return name;
    }
    return {};
}

SpawnedAgent* SpawnedRootResource::FindAdmin(const char* version) {
    RemoveInactive();
    for (int n = 1; n <= kMaxChildren; ++n) {
        const std::string name = std::to_string(n);
        NodeRef child = GetChild(UriKey(name, false));
        auto* spawned = child ? dynamic_cast<SpawnedResource*>(child.get()) : nullptr;
        if (spawned == nullptr) continue;
        SpawnedAgent* agent = spawned->Agent();
        std::string childVersion;
        {
            std::lock_guard<std::mutex> guard(agent->lock);
            if (!agent->admin) continue;
            childVersion = agent->version;
        }
        if (version != nullptr && strcasecmp(childVersion.c_str(), version) != 0) continue;
        LogOut(kAgentLog, "Found Admin process '%s' with version '%s'\n", ("/spawned/" + name).c_str(),
               childVersion.c_str());
        agent->AddRef();
        return agent;
    }
    return nullptr;
}

void SpawnedRootResource::OnGet(const RequestContext& context, JsonReply& reply) {
    (void)context;
    RemoveInactive();
    ::Json::Object scratch;
    Describe(scratch, 2, GetNameKey().text);
    if (const ::Json::Element* own = scratch.Find(GetNameKey().text); own != nullptr && own->IsObject())
        reply.object = own->AsObject();
    reply.status = 200;
}

void SpawnedRootResource::OnPost(const RequestContext& context, JsonReply& reply) {
    if (context.body == nullptr || !context.body->IsObject()) {
        reply.status = 500;
        return;
    }
    const ::Json::Object& body = context.body->AsObject();
    bool elevate = false;
    bool admin = false;
    int32_t claimedPid = -1;
    for (const ::Json::Member& member : body) {
        if (member.value.IsBoolean() && strcasecmp(member.name.c_str(), "elevate") == 0)
            elevate = member.value.AsBoolean();
        if (member.value.IsBoolean() && strcasecmp(member.name.c_str(), "admin") == 0)
            admin = member.value.AsBoolean();
        if (member.value.IsNumber() && strcasecmp(member.name.c_str(), "pid") == 0) {
            const double number = member.value.AsNumber();
            claimedPid = std::isfinite(number) && std::fabs(number) < 2147483648.0 ? int32_t(number) : -1;
        }
    }
    if (elevate) {
        reply.status = 200;
        if ((g_adminHooks.startAdmin ? g_adminHooks.startAdmin() : kAdminFailed) != kAdminRunning)
            reply.object["error"] = ::Json::Element(2115.0);
        return;
    }
    // Administrator rights are believed only of the process that asks itself and that came from
    // a Switcher start of this Agent.
    if (admin && !(g_adminHooks.verifyAdmin && g_adminHooks.verifyAdmin(context.token, claimedPid))) {
        LogOut(kAgentErrorsLog, "Refused administrator registration of process %d\n", int(claimedPid));
        reply.status = 403;
        return;
    }
    const std::string name = MakeChildName();
    if (name.empty()) {
        reply.status = 500;
        return;
    }
    auto* agent = new SpawnedAgent;
    agent->AddRef();
    auto* child = new SpawnedResource(UriKey(name, false), agent);
    agent->Release();
    NodeRef hold(child);
    child->ReadRegistration(body);
    {
        ActiveProcessTable& table = GetActiveProcessTable();
        ActiveProcessTable::Lock view(table, ActiveProcessTable::Lock::kWrite);
        table.MarkIgnored(view, child->Agent()->GetProcessId());
    }
    if (!AddChild(child)) {
        reply.status = 500;
        return;
    }
    reply.status = 200;
    reply.object["response_uri"] = ::Json::Element("/spawned/" + name);
}

bool RegisterSpawnedRoot() {
    ResourceDatabase& database = ResourceDatabase::Instance();
    const UriKey key("/spawned", true);
    if (database.Find(key)) return true;
    NodeRef root = database.Find(UriKey("/", true));
    auto* resource = root ? dynamic_cast<Resource*>(root.get()) : nullptr;
    if (!resource) return false;
    auto* spawned = new SpawnedRootResource(UriKey("spawned", true));
    NodeRef hold(spawned);
    return resource->AddChild(spawned);
}

}  // namespace Agent
