#include "Agent/Root/AgentRootResource.h"

#include <strings.h>
#include <unistd.h>

#include "Agent/Auth/AuthorisationGate.h"
#include "Agent/Clients/ActiveProcessTable.h"
#include "Agent/Json/JsonAccess.h"
#include "Agent/Log/AgentLog.h"
#include "Agent/Process/ExitRequest.h"
#include "Agent/Resources/ResourceDatabase.h"

namespace Agent {

namespace {

// The Agent reports this state while no self-update task exists.
constexpr int32_t kStateNoSelfUpdate = 1004;

const char* const kDescribedRoots[] = {"/update", "/install", "/backfill", "/download", "/config"};

}  // namespace

AgentRootResource::AgentRootResource(const UriKey& key, std::string patchUrl)
    : CompositeResource(key), pid_(int32_t(getpid())), patchUrl_(std::move(patchUrl)) {}

void AgentRootResource::OnGet(const RequestContext& context, JsonReply& reply) {
    for (const char* uri : kDescribedRoots) {
        NodeRef node = ResourceDatabase::Instance().Find(UriKey(uri, false));
        if (auto* resource = dynamic_cast<Resource*>(node.get())) resource->Describe(reply.object);
    }
    std::lock_guard<std::recursive_mutex> lock(lock_);
    reply.object["pid"] = ::Json::Element(pid_);
    reply.object["state"] = ::Json::Element(kStateNoSelfUpdate);
    reply.object["version"] = ::Json::Element(version_);
    reply.object["type"] = ::Json::Element(type_);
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

bool AgentRootResource::IsBeta() {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    return strcasecmp(type_.c_str(), "beta") == 0;
}

UriKey AgentRootKey() {
    return UriKey("/agent", true);
}

bool RegisterAgentRoot(int32_t port, const std::string& version, const std::string& type) {
    ResourceDatabase& database = ResourceDatabase::Instance();
    NodeRef node = database.Find(AgentRootKey());
    if (!node) {
        node = NodeRef(new AgentRootResource(AgentRootKey()));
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
