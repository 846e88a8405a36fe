// The resource tree: reference-counted nodes registered in the resource database under one or
// more URIs, the verb wrappers that log each request and turn a JSON reply into reply text,
// composites that own named children, the roots, and the dispatch that both transports call.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Shared/Json/Json.h"

namespace Agent {

// A resource URI keyed by the 64-bit FNV-1a hash of its upper-cased text. Texts that differ only
// in letter case are one key; texts whose hashes merely collide stay different keys.
struct UriKey {
    UriKey() = default;
    UriKey(const std::string& text, bool persistent);

    int64_t hash = 0;
    std::string text;
    bool persistent = false;

    // Joins "/" (unless the text ends with one) and the right text; persistent if both are.
    UriKey& Append(const UriKey& right);
    UriKey Joined(const UriKey& right) const;
    UriKey Parent() const;
    UriKey Name() const;

    friend bool operator<(const UriKey& a, const UriKey& b);
    friend bool operator==(const UriKey& a, const UriKey& b);
};

// Verb codes of a resource request.
inline constexpr int32_t kVerbGet = 1;
inline constexpr int32_t kVerbPost = 2;
inline constexpr int32_t kVerbPut = 3;
inline constexpr int32_t kVerbDelete = 4;
inline constexpr int32_t kVerbPatch = 5;

struct ResourceRequest {
    int32_t verb = 0;
    std::string path;
    std::string queryValues;
    std::string headerText;
    std::string body;
    uint8_t token[16] = {};
};

struct ResourceResponse {
    int32_t status = 0;
    // Never leaves the Agent; "mimetype: JSON" selects the JSON text of the reply.
    std::string headerText;
    std::string body;
};

struct RequestContext {
    uint8_t token[16] = {};
    const ::Json::Element* body = nullptr;  // none for GET and DELETE
};

struct JsonReply {
    int32_t status = 404;
    ::Json::Object object;
};

class UriNode {
public:
    explicit UriNode(const UriKey& key);
    virtual ~UriNode() = default;
    UriNode(const UriNode&) = delete;
    UriNode& operator=(const UriNode&) = delete;

    int32_t AddRef() { return count_.fetch_add(1) + 1; }
    // At zero the node is stopped and deleted.
    int32_t Release();

    virtual void OnKeyChanged(const UriKey& newKey);
    virtual void OnUnregistered() {}
    virtual void Get(const ResourceRequest& request, ResourceResponse& response) = 0;
    virtual void Patch(const ResourceRequest& request, ResourceResponse& response) = 0;
    virtual void Put(const ResourceRequest& request, ResourceResponse& response) = 0;
    virtual void Post(const ResourceRequest& request, ResourceResponse& response) = 0;
    virtual bool Delete(const ResourceRequest* request, ResourceResponse* response) = 0;
    virtual void Stop(bool keepForRestart) { (void)keepForRestart; }
    virtual void Save(::Json::Object& object) = 0;
    virtual const char* GetTypeName() const { return "default"; }

    UriKey GetKey();
    UriKey GetParentKey();
    void SetKey(const UriKey& key);
    int32_t AddKey(const UriKey& key);
    void RemoveKey(const UriKey& key, bool reassign);
    void UnregisterAll();
    bool IsRegistered();
    // Registered once and no longer: a child entry holding it may be emptied. A node that is
    // not registered yet is on its way in (AddChildAt registers it after filling the entry).
    bool WasUnregistered();
    // The persistent keys the node is registered under, in hash order.
    std::vector<UriKey> GetPersistentKeys();
    const UriKey& GetNameKey() const { return nameKey_; }

private:
    std::atomic<int32_t> count_{0};
    std::recursive_mutex lock_;
    UriKey parentKey_;
    UriKey nameKey_;
    UriKey fullKey_;
    std::set<UriKey> keys_;
    bool everRegistered_ = false;
};

// A counted holder of a node.
class NodeRef {
public:
    NodeRef() = default;
    explicit NodeRef(UriNode* node) : node_(node) {
        if (node_) node_->AddRef();
    }
    NodeRef(const NodeRef& other) : NodeRef(other.node_) {}
    NodeRef& operator=(const NodeRef& other) {
        NodeRef copy(other);
        std::swap(node_, copy.node_);
        return *this;
    }
    ~NodeRef() {
        if (node_) node_->Release();
    }
    UriNode* get() const { return node_; }
    UriNode* operator->() const { return node_; }
    explicit operator bool() const { return node_ != nullptr; }

private:
    UriNode* node_ = nullptr;
};

class Resource : public UriNode {
public:
    using UriNode::UriNode;

    void Get(const ResourceRequest& request, ResourceResponse& response) override;
    void Patch(const ResourceRequest& request, ResourceResponse& response) override;
    void Put(const ResourceRequest& request, ResourceResponse& response) override;
    void Post(const ResourceRequest& request, ResourceResponse& response) override;
    bool Delete(const ResourceRequest* request, ResourceResponse* response) override;

    virtual void OnGet(const RequestContext& context, JsonReply& reply);
    virtual void OnPost(const RequestContext& context, JsonReply& reply);
    virtual bool OnDelete(const RequestContext& context, JsonReply& reply);
    virtual void Describe(::Json::Object& object, int depth, const std::string& name);
    void Describe(::Json::Object& object) { Describe(object, 1, GetNameKey().text); }
    virtual bool AddChild(UriNode* node);
    virtual NodeRef GetChild(const UriKey& name);
    virtual bool Matches(UriNode* other);
};

class CompositeResource : public Resource {
public:
    using Resource::Resource;

    void OnKeyChanged(const UriKey& newKey) override;
    void OnUnregistered() override { DropChildren(); }
    void Save(::Json::Object& object) override;
    const char* GetTypeName() const override { return "composite"; }
    void OnGet(const RequestContext& context, JsonReply& reply) override;
    void OnPost(const RequestContext& context, JsonReply& reply) override;
    bool OnDelete(const RequestContext& context, JsonReply& reply) override;
    void Describe(::Json::Object& object, int depth, const std::string& name) override;
    bool AddChild(UriNode* node) override;
    NodeRef GetChild(const UriKey& name) override;
    virtual bool AddChild(UriNode* node, bool persistent);
    virtual bool AddChildAt(const UriKey& name, UriNode* node);
    virtual void Load(const ::Json::Element& element);
    // Why the last Load could not take the record (it is then left out of the tree), or empty.
    virtual std::string LoadProblem() { return {}; }

    void RemoveChild(const UriKey& name);
    void DropChildren();

private:
    std::recursive_mutex childLock_;
    std::map<UriKey, NodeRef> children_;
};

class BaseRootResource : public CompositeResource {
public:
    using CompositeResource::CompositeResource;
    void OnPost(const RequestContext& context, JsonReply& reply) override = 0;
    bool OnDelete(const RequestContext& context, JsonReply& reply) override;

    // The text member "uid" of a request; a missing one is logged ("failed to find unique
    // identifier"). True when it was found.
    static bool GetUid(const ::Json::Object& request, std::string* out);
};

class RootResource : public BaseRootResource {
public:
    using BaseRootResource::BaseRootResource;
    const char* GetTypeName() const override { return "root"; }
    void OnPost(const RequestContext& context, JsonReply& reply) override;
};

// Why the Agent cannot keep a change now (its database cannot be written), or empty; the database
// installs it. While it says something, a client's POST or DELETE is refused before anything
// changes (503 with "error" kErrorChangesNotKept and the why as "error_details"): a change the
// Agent would acknowledge and then lose is never acknowledged.
using ChangeRefusal = std::string (*)();
void SetChangeRefusal(ChangeRefusal refusal);
inline constexpr int32_t kErrorChangesNotKept = 2440;

// 0 when a resource handled the request, -1 otherwise.
int DispatchRequest(const ResourceRequest& request, ResourceResponse& response);
// Writes status and object as the response's mimetype asks; 406 (below 400) when it cannot.
void WriteReply(int32_t status, const ::Json::Object& object, ResourceResponse& response);
void WriteError(int32_t status, int32_t code, ResourceResponse& response);
// A request or reply body as logged: members that hold secrets show as "***".
std::string MaskSecrets(const std::string& body);

}  // namespace Agent
