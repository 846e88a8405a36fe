// The registry of child Agents of a normal Agent: /spawned and its children /spawned/<n>.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "Agent/Resources/Resource.h"
#include "System/Lock/RefCounted.h"

namespace Agent {

// Start status codes of the administrator Agent.
inline constexpr int kAdminRunning = 3;
inline constexpr int kAdminDeclined = 1;
inline constexpr int kAdminFailed = 0;

// What the administrator start (a room above) lends /spawned: the start of the administrator
// Agent that an "elevate" registration asks for (a start status), and the check that a
// registration claiming administrator rights comes from the process the request's token belongs
// to, started through this Agent's Switcher. Registered from a static initialiser there; without
// them no administrator Agent is started and no claim is believed.
struct SpawnedAdminHooks {
    int (*startAdmin)() = nullptr;
    bool (*verifyAdmin)(const uint8_t (&token)[16], int32_t claimedProcessId) = nullptr;
};
void SetSpawnedAdminHooks(SpawnedAdminHooks hooks);

// What this Agent knows of one child.
class SpawnedAgent : public Vexmoor::Lock::RefCounted {
public:
    // Stored only when such a process exists.
    void SetProcessId(int32_t pid);
    // -1 once the process is gone.
    int32_t GetProcessId();
    void SetPort(int32_t port);
    int32_t GetPort() {
        std::lock_guard<std::mutex> guard(lock);
        return port_;
    }

    std::mutex lock;
    std::string serverUrl;
    std::string authorization;
    std::string version;
    std::string type;
    bool admin = false;

private:
    int32_t processId_ = -1;
    int32_t port_ = 0;
};

class SpawnedResource : public Resource {
public:
    SpawnedResource(const UriKey& key, SpawnedAgent* agent);
    ~SpawnedResource() override;
    void Save(::Json::Object& object) override { (void)object; }
    const char* GetTypeName() const override { return "spawned"; }
    void OnGet(const RequestContext& context, JsonReply& reply) override;
    // "forward_links": hands the listed URIs of this Agent to the child.
    void OnPost(const RequestContext& context, JsonReply& reply) override;
    bool OnDelete(const RequestContext& context, JsonReply& reply) override;
    void Describe(::Json::Object& object, int depth, const std::string& name) override;
    // Reads the registration members of the body into the record.
    void ReadRegistration(const ::Json::Object& body);
    SpawnedAgent* Agent() const { return agent_; }

private:
    SpawnedAgent* agent_;
};

class SpawnedRootResource : public BaseRootResource {
public:
    using BaseRootResource::BaseRootResource;
    const char* GetTypeName() const override { return "spawnedroot"; }
    void Save(::Json::Object& object) override { (void)object; }
    void Load(const ::Json::Element& element) override { (void)element; }
    void OnGet(const RequestContext& context, JsonReply& reply) override;
    void OnPost(const RequestContext& context, JsonReply& reply) override;
    // Drops the children whose process is gone.
    void RemoveInactive();
    // The smallest free name of 1 to 19; empty when all are taken.
    std::string MakeChildName();
    // The record of the first live administrator child whose version equals the text without
    // regard to case (any version for null), with a reference the caller releases; null when none.
    SpawnedAgent* FindAdmin(const char* version);
};

// Creates /spawned under the root when there is none.
bool RegisterSpawnedRoot();

}  // namespace Agent
