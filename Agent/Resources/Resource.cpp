#include "Agent/Resources/Resource.h"

#include <strings.h>

#include <optional>
#include <vector>

#include "Agent/Json/JsonAccess.h"
#include "Agent/Json/TextScanner.h"
#include "Agent/Log/AgentLog.h"
#include "Agent/Resources/ChangeGate.h"
#include "Agent/Resources/ResourceDatabase.h"
#include "Agent/Resources/ResourceGarbageCollector.h"
#include "System/Hash/Hash.h"

namespace Agent {

// ---- Keys ----------------------------------------------------------------------------------

UriKey::UriKey(const std::string& text, bool persistent)
    : hash(int64_t(Vexmoor::String::HashNoCase64(text))), text(text), persistent(persistent) {}

UriKey& UriKey::Append(const UriKey& right) {
    if (text.empty() || text.back() != '/') text += '/';
    text += right.text;
    hash = int64_t(Vexmoor::String::HashNoCase64(text));
    persistent = persistent && right.persistent;
    return *this;
}

UriKey UriKey::Joined(const UriKey& right) const {
    UriKey copy = *this;
    return copy.Append(right);
}

UriKey UriKey::Parent() const {
    const size_t slash = text.rfind('/');
    if (slash == std::string::npos || slash == 0) return UriKey("", persistent);
    return UriKey(text.substr(0, slash), persistent);
}

UriKey UriKey::Name() const {
    const size_t slash = text.rfind('/');
    return UriKey(slash == std::string::npos ? text : text.substr(slash + 1), persistent);
}

bool operator<(const UriKey& a, const UriKey& b) {
    if (a.hash != b.hash) return a.hash < b.hash;
    // Equal hashes are one key only when the texts agree without regard to case.
    return strcasecmp(a.text.c_str(), b.text.c_str()) < 0;
}

bool operator==(const UriKey& a, const UriKey& b) {
    return !(a < b) && !(b < a);
}

// ---- Logging -------------------------------------------------------------------------------

namespace {

bool IsSecretName(const std::string& name) {
    for (const char* secret : {"authorization", "token", "password", "secret"})
        if (strcasecmp(name.c_str(), secret) == 0) return true;
    return false;
}

void MaskElement(::Json::Element& element) {
    if (element.IsObject()) {
        for (::Json::Member& member : element.MakeObject()) {
            if (IsSecretName(member.name))
                member.value = ::Json::Element("***");
            else
                MaskElement(member.value);
        }
    } else if (element.IsArray()) {
        for (::Json::Element& item : element.MakeArray()) MaskElement(item);
    }
}

const char* VerbName(int32_t verb) {
    switch (verb) {
        case kVerbGet:
            return "GET";
        case kVerbPost:
            return "POST";
        case kVerbPut:
            return "PUT";
        case kVerbDelete:
            return "DELETE";
        case kVerbPatch:
            return "PATCH";
        default:
            return "UNKNOWN VERB";
    }
}

}  // namespace

std::string MaskSecrets(const std::string& body) {
    if (body.empty()) return body;
    ::Json::Element element;
    if (!::Json::Parse(body, element) || (!element.IsObject() && !element.IsArray())) return body;
    MaskElement(element);
    return ::Json::Write(element);
}

// ---- Nodes ---------------------------------------------------------------------------------

UriNode::UriNode(const UriKey& key) : nameKey_(key.Name()) {
    fullKey_.persistent = key.persistent;
}

int32_t UriNode::Release() {
    const int32_t count = count_.fetch_sub(1) - 1;
    if (count != 0) return count;
    const std::string type = GetTypeName();
    Stop(false);
    if (ResourceGarbageCollector::Enqueue(this, type.c_str())) return 0;
    LogOut(kAgentLog, "Delete '%s' Resource\n", type.c_str());
    delete this;
    return 0;
}

void UriNode::OnKeyChanged(const UriKey& newKey) {
    (void)newKey;
}

UriKey UriNode::GetKey() {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (fullKey_.hash == 0 && fullKey_.text.empty()) {
        const bool persistent = fullKey_.persistent;
        fullKey_ = UriKey("", persistent).Joined(nameKey_);
        fullKey_.persistent = persistent && nameKey_.persistent;
    }
    return fullKey_;
}

UriKey UriNode::GetParentKey() {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (parentKey_.hash == 0 && parentKey_.text.empty()) parentKey_ = GetKey().Parent();
    return parentKey_;
}

void UriNode::SetKey(const UriKey& key) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    OnKeyChanged(key);
    fullKey_ = key;
    nameKey_ = key.Name();
    parentKey_ = UriKey();
}

int32_t UriNode::AddKey(const UriKey& key) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (keys_.count(key) != 0) return count_.load();
    if (keys_.empty() || (!fullKey_.persistent && key.persistent)) SetKey(key);
    const int32_t count = AddRef();
    keys_.insert(key);
    everRegistered_ = true;
    return count;
}

void UriNode::RemoveKey(const UriKey& key, bool reassign) {
    {
        std::lock_guard<std::recursive_mutex> lock(lock_);
        if (keys_.erase(key) == 0) return;
        if (key == fullKey_) {
            if (keys_.empty()) {
                OnUnregistered();
            } else if (reassign) {
                auto next = keys_.begin();
                for (auto it = keys_.begin(); it != keys_.end(); ++it)
                    if (it->persistent) {
                        next = it;
                        break;
                    }
                SetKey(*next);
            }
        } else if (keys_.empty()) {
            OnUnregistered();
        }
    }
    Release();
}

void UriNode::UnregisterAll() {
    std::set<UriKey> copy;
    {
        std::lock_guard<std::recursive_mutex> lock(lock_);
        copy = keys_;
    }
    for (const UriKey& key : copy) ResourceDatabase::Instance().Remove(key);
}

std::vector<UriKey> UriNode::GetPersistentKeys() {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    std::vector<UriKey> keys;
    for (const UriKey& key : keys_)
        if (key.persistent) keys.push_back(key);
    return keys;
}

bool UriNode::IsRegistered() {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    return !keys_.empty();
}

bool UriNode::WasUnregistered() {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    return everRegistered_ && keys_.empty();
}

// ---- Replies -------------------------------------------------------------------------------

void WriteReply(int32_t status, const ::Json::Object& object, ResourceResponse& response) {
    response.status = status;
    TextScanner scanner;
    scanner.Init(response.headerText.c_str(), int32_t(response.headerText.size()));
    std::string line;
    bool ok = true;
    std::string text;
    while (scanner.ReadLine(&line)) {
        const size_t colon = line.find(':');
        const std::string name = line.substr(0, colon);
        if (name.size() < 8 || strncasecmp(name.c_str(), "mimetype", 8) != 0) continue;
        std::string value = colon == std::string::npos ? std::string() : line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(" \t"));
        if (strcasecmp(value.c_str(), "JSON") == 0) {
            text = ::Json::Write(::Json::Element(object));
        } else if (strcasecmp(value.c_str(), "text") == 0) {
            text.clear();
        } else {
            ok = false;
        }
    }
    if (ok)
        response.body = text;
    else if (response.status < 400)
        response.status = 406;
}

void WriteError(int32_t status, int32_t code, ResourceResponse& response) {
    ::Json::Object object;
    object["error"] = ::Json::Element(code);
    WriteReply(status, object, response);
}

// ---- Resource ------------------------------------------------------------------------------

namespace {

std::atomic<ChangeRefusal> g_changeRefusal{nullptr};

// True (with the refusal written) when a change cannot be kept now.
bool RefusedChange(ResourceResponse& response) {
    const ChangeRefusal refusal = g_changeRefusal.load();
    const std::string why = refusal != nullptr ? refusal() : std::string();
    if (why.empty()) return false;
    ::Json::Object object;
    object["error"] = ::Json::Element(kErrorChangesNotKept);
    object["error_details"] = ::Json::Element(why);
    WriteReply(503, object, response);
    return true;
}

}  // namespace

void SetChangeRefusal(ChangeRefusal refusal) {
    g_changeRefusal.store(refusal);
}

void Resource::Get(const ResourceRequest& request, ResourceResponse& response) {
    LogOut(kAgentLog, "Request Issued: GET %s\n%s\n", request.path.c_str(),
           MaskSecrets(request.body).c_str());
    RequestContext context;
    std::copy(std::begin(request.token), std::end(request.token), context.token);
    JsonReply reply;
    OnGet(context, reply);
    WriteReply(reply.status, reply.object, response);
}

void Resource::Patch(const ResourceRequest& request, ResourceResponse& response) {
    LogOut(kAgentLog, "Request Issued: PATCH %s\n%s\n", request.path.c_str(),
           MaskSecrets(request.body).c_str());
    response.status = 405;
}

void Resource::Put(const ResourceRequest& request, ResourceResponse& response) {
    LogOut(kAgentLog, "Request Issued: PUT %s\n%s\n", request.path.c_str(),
           MaskSecrets(request.body).c_str());
    response.status = 405;
}

void Resource::Post(const ResourceRequest& request, ResourceResponse& response) {
    LogOut(kAgentLog, "Request Issued: POST %s\n%s\n", request.path.c_str(),
           MaskSecrets(request.body).c_str());
    if (RefusedChange(response)) return;
    ::Json::Element body;
    const JsonDocument document(request.body);
    if (!document.IsValid()) {
        WriteError(400, 2311, response);
        return;
    }
    body = ::Json::Element(document.Root());
    RequestContext context;
    std::copy(std::begin(request.token), std::end(request.token), context.token);
    context.body = &body;
    JsonReply reply;
    OnPost(context, reply);
    WriteReply(reply.status, reply.object, response);
}

bool Resource::Delete(const ResourceRequest* request, ResourceResponse* response) {
    LogOut(kAgentLog, "Request Issued: DELETE %s\n", GetKey().text.c_str());
    if (request != nullptr && response != nullptr && RefusedChange(*response)) return false;
    // A client's DELETE reaches a save whole. The Agent's own deletes (a client that ended) come
    // with the client table locked, which a save reads, so they pass without the gate.
    std::optional<ChangeGate::Change> change;
    if (request != nullptr) change.emplace();
    RequestContext context;
    if (request != nullptr) std::copy(std::begin(request->token), std::end(request->token), context.token);
    JsonReply reply;
    const bool deleted = OnDelete(context, reply);
    if (response != nullptr) WriteReply(reply.status, reply.object, *response);
    if (deleted) UnregisterAll();
    return deleted;
}

void Resource::OnGet(const RequestContext& context, JsonReply& reply) {
    (void)context;
    Describe(reply.object, 1, GetNameKey().text);
    reply.status = 200;
}

void Resource::OnPost(const RequestContext& context, JsonReply& reply) {
    (void)context;
    reply.status = 405;
}

bool Resource::OnDelete(const RequestContext& context, JsonReply& reply) {
    (void)context;
    reply.status = 200;
    return true;
}

void Resource::Describe(::Json::Object& object, int depth, const std::string& name) {
    (void)depth;
    ::Json::Object link;
    link["link"] = ::Json::Element(GetKey().text);
    object[name] = ::Json::Element(std::move(link));
}

bool Resource::AddChild(UriNode* node) {
    (void)node;
    return false;
}

NodeRef Resource::GetChild(const UriKey& name) {
    (void)name;
    return NodeRef();
}

bool Resource::Matches(UriNode* other) {
    (void)other;
    return false;
}

// ---- Composite -----------------------------------------------------------------------------

void CompositeResource::OnKeyChanged(const UriKey& newKey) {
    std::lock_guard<std::recursive_mutex> lock(childLock_);
    const UriKey current = GetKey();
    for (auto& [name, child] : children_) {
        if (!child) continue;
        if (child->IsRegistered()) {
            if (child->GetParentKey() == current) {
                const UriKey oldKey = child->GetKey();
                ResourceDatabase::Instance().Insert(newKey.Joined(child->GetNameKey()), child.get());
                ResourceDatabase::Instance().Remove(oldKey);
            }
        } else if (child->WasUnregistered()) {
            child = NodeRef();
        }
    }
}

void CompositeResource::Save(::Json::Object& object) {
    ::Json::Array names;
    std::lock_guard<std::recursive_mutex> lock(childLock_);
    for (const auto& [name, child] : children_)
        if (name.persistent && child) names.emplace_back(name.text);
    object[GetTypeName()] = ::Json::Element(std::move(names));
}

void CompositeResource::OnGet(const RequestContext& context, JsonReply& reply) {
    (void)context;
    ::Json::Object scratch;
    Describe(scratch, 1, GetNameKey().text);
    if (const ::Json::Element* own = scratch.Find(GetNameKey().text); own != nullptr && own->IsObject())
        reply.object = own->AsObject();
    reply.status = 200;
}

void CompositeResource::OnPost(const RequestContext& context, JsonReply& reply) {
    (void)context;
    reply.status = 200;
}

bool CompositeResource::OnDelete(const RequestContext& context, JsonReply& reply) {
    (void)context;
    DropChildren();
    reply.status = 200;
    return true;
}

void CompositeResource::Describe(::Json::Object& object, int depth, const std::string& name) {
    if (depth <= 0) {
        Resource::Describe(object, depth, name);
        return;
    }
    ::Json::Object described;
    std::vector<std::pair<std::string, NodeRef>> live;
    {
        std::lock_guard<std::recursive_mutex> lock(childLock_);
        for (auto& [key, child] : children_) {
            if (!child) continue;
            if (!child->IsRegistered()) {
                // A child being added is not registered yet; emptying its entry would leave it
                // registered for good under a name this composite no longer lists.
                if (child->WasUnregistered()) child = NodeRef();
                continue;
            }
            live.emplace_back(key.text, child);
        }
    }
    for (auto& [key, child] : live) {
        if (auto* resource = dynamic_cast<Resource*>(child.get()))
            resource->Describe(described, depth - 1, key);
    }
    object[name] = ::Json::Element(std::move(described));
}

bool CompositeResource::AddChild(UriNode* node) {
    if (node == nullptr) return false;
    return AddChildAt(node->GetNameKey(), node);
}

bool CompositeResource::AddChild(UriNode* node, bool persistent) {
    if (node == nullptr) return false;
    UriKey name = node->GetNameKey();
    name.persistent = persistent;
    return AddChildAt(name, node);
}

NodeRef CompositeResource::GetChild(const UriKey& name) {
    std::lock_guard<std::recursive_mutex> lock(childLock_);
    const auto it = children_.find(name);
    if (it == children_.end() || !it->second || !it->second->IsRegistered()) return NodeRef();
    return it->second;
}

bool CompositeResource::AddChildAt(const UriKey& name, UriNode* node) {
    const UriKey childKey = GetKey().Joined(name);
    enum { kNothing, kInsert, kSwap, kRemove } outcome = kNothing;
    NodeRef held(node);
    {
        std::lock_guard<std::recursive_mutex> lock(childLock_);
        auto it = children_.find(name);
        if (it != children_.end() && it->second) {
            if (!it->first.persistent && childKey.persistent) {
                NodeRef existing = it->second;
                children_.erase(it);
                it = children_.emplace(name, existing).first;
            }
            auto* existing = dynamic_cast<Resource*>(it->second.get());
            if (existing == nullptr || !existing->Matches(node)) {
                it->second = held;
                outcome = node != nullptr ? kSwap : kRemove;
            }
        } else if (node != nullptr) {
            children_[name] = held;
            outcome = kInsert;
        }
    }
    ResourceDatabase& database = ResourceDatabase::Instance();
    if (outcome == kRemove) database.Remove(childKey);
    if (outcome == kSwap) database.Swap(childKey, node);
    if (outcome == kInsert) database.Insert(childKey, node);
    return true;
}

void CompositeResource::Load(const ::Json::Element& element) {
    if (!element.IsArray()) return;
    std::lock_guard<std::recursive_mutex> lock(childLock_);
    for (const ::Json::Element& item : element.AsArray()) {
        if (!item.IsString()) continue;
        NodeRef& entry = children_[UriKey(item.AsString(), true)];
        if (entry && entry->WasUnregistered()) entry = NodeRef();
    }
}

void CompositeResource::RemoveChild(const UriKey& name) {
    std::lock_guard<std::recursive_mutex> lock(childLock_);
    const auto it = children_.find(name);
    if (it == children_.end() || !it->second) return;
    if (it->second->IsRegistered()) ResourceDatabase::Instance().Remove(GetKey().Joined(it->first));
    it->second = NodeRef();
}

void CompositeResource::DropChildren() {
    std::lock_guard<std::recursive_mutex> lock(childLock_);
    for (auto& [name, child] : children_) {
        if (child && child->IsRegistered()) ResourceDatabase::Instance().Remove(GetKey().Joined(name));
        child = NodeRef();
    }
    children_.clear();
}

bool BaseRootResource::OnDelete(const RequestContext& context, JsonReply& reply) {
    (void)context;
    reply.status = 405;
    return false;
}

void RootResource::OnPost(const RequestContext& context, JsonReply& reply) {
    (void)context;
    reply.status = 405;
}

// ---- Dispatch ------------------------------------------------------------------------------

int DispatchRequest(const ResourceRequest& request, ResourceResponse& response) {
    NodeRef node = ResourceDatabase::Instance().Find(UriKey(request.path, false));
    if (!node) {
        LogOut(kAgentLog, "Request Issued to non-existent Uri: %s - %s\n", VerbName(request.verb),
               request.path.c_str());
        response.status = 404;
        return -1;
    }
    switch (request.verb) {
        case kVerbGet:
            node->Get(request, response);
            break;
        case kVerbPost:
            node->Post(request, response);
            break;
        case kVerbPut:
            node->Put(request, response);
            break;
        case kVerbDelete:
            node->Delete(&request, &response);
            break;
        case kVerbPatch:
            node->Patch(request, response);
            break;
        default:
            LogOut(kAgentLog, "Unrecognized request type: %d\n", request.verb);
            return -1;
    }
    LogOut(kAgentLog, "Response: %d\n%s\n", response.status, MaskSecrets(response.body).c_str());
    return 0;
}

}  // namespace Agent
