// The /agent resource: clients learn from it that the Agent is alive, what it is and (on their
// first request) their token; DELETE /agent withdraws a client, or stops the Agent. It also keeps
// the Agent-wide settings that survive restarts.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Agent/Database/DatabaseFile.h"
#include "Agent/Resources/Resource.h"

namespace Agent {

class IAsync;
class IAsyncHandler;

// Makes the Agent's self-updater from the patch URL, the Agent's path and its type; null when
// none can be made. The updating code installs it.
using SelfUpdaterFactory = IAsyncHandler* (*)(const std::string& url, const std::string& path,
                                              const std::string& type);
void SetSelfUpdaterFactory(SelfUpdaterFactory factory);
// True once the updating code installed its factory.
bool HasSelfUpdaterFactory();

class AgentRootResource : public CompositeResource, public LoadedAgentRoot {
public:
    explicit AgentRootResource(const UriKey& key, std::string patchUrl = std::string());
    ~AgentRootResource() override;

    const char* GetTypeName() const override { return "agentroot"; }
    void OnGet(const RequestContext& context, JsonReply& reply) override;
    void OnPost(const RequestContext& context, JsonReply& reply) override;
    bool Delete(const ResourceRequest* request, ResourceResponse* response) override;
    void Save(::Json::Object& object) override;
    void Load(const ::Json::Element& element) override;

    // Starts the self-update task once; false (and logged) when it cannot.
    bool StartUpdateThread();
    void CancelSelfUpdate() override;
    // Registers every saved client process that watched the URI again, with a new token and the
    // URI as its interest; true when there was one.
    bool HasInterestedClient(const std::string& uri) override;
    void MoveClientInterest(const std::string& from, const std::string& to) override;

    void SetPort(int32_t port);
    void SetVersion(const std::string& version) override;
    void SetType(const std::string& type) override;
    void SetUninstallVersion(uint32_t version);
    void SetBetaPatchUrl(const std::string& url);
    uint32_t GetUninstallVersion();
    std::string GetBetaPatchUrl();
    std::string GetVersion();
    std::string GetType();
    // The type is "beta", in any case.
    bool IsBeta();

protected:
    std::recursive_mutex lock_;
    int32_t port_ = -1;
    int32_t pid_;
    std::string version_;
    std::string patchUrl_;
    std::string betaPatchUrl_;
    std::string type_ = "retail";
    uint32_t uninstallVersion_ = 0;
    IAsync* selfUpdate_ = nullptr;

    struct SavedClient {
        uint32_t processId = 0;
        std::string processName;
        std::vector<std::string> uris;
    };
    std::multimap<std::string, SavedClient> savedClients_;
};

// The update-source URL of a new /agent: "http://<locale>.<patch host>:1119/patch".
std::string MakePatchServiceUrl(const std::string& locale);
// The public-test patch service of a beta Agent: "http://<public-test host>:1119/patch".
std::string MakePublicTestPatchUrl();

// Creates /agent when the database has none; the running Agent's version and type either way.
bool RegisterAgentRoot(int32_t port, const std::string& version, const std::string& type);

}  // namespace Agent
