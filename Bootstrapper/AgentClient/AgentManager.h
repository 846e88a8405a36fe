// The spine of the Bootstrapper's client of the local Agent: one manager owns the connection, the
// policies that drive every request, the game resources with their operations and one worker
// thread, "Policy Handler Thread". Front ends call it from any thread; calls are queued to the
// worker, which makes every request and delivers every listener callback.
// The room AgentClient/ sends requests over HTTP or the pipe, keeps the connection with its token
// and the records of the Agent's replies, carries every kind of Agent task as an operation, and
// holds the agent manager with its worker thread and message exchange.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Bootstrapper/AgentClient/AgentServer.h"
#include "Bootstrapper/AgentClient/Events.h"
#include "Bootstrapper/AgentClient/Message.h"
#include "Bootstrapper/AgentClient/Operation.h"
#include "Bootstrapper/AgentClient/OperationKinds.h"
#include "Bootstrapper/AgentClient/Policy.h"
#include "System/Jobs/ThreadSafeQueue.h"
#include "System/Thread/Thread.h"

namespace Agent {
inline namespace Client {

// The public face of the manager; every uid-taking call but the direct ones runs on the worker.
class AgentManager : public ForwardingEvents {
public:
    ~AgentManager() override = default;

    virtual void Start() = 0;
    virtual void Stop() = 0;
    virtual void RefreshGameList() = 0;
    virtual void InstallGame(const std::string& uid, bool stopAllOthers) = 0;
    virtual void CancelInstall(const std::string& uid) = 0;
    virtual void StopInstall(const std::string& uid) = 0;
    virtual void LaunchGame(const std::string& uid) = 0;
    virtual void LaunchGameWithArguments(const std::string& uid,
                                         const std::vector<std::string>& arguments) = 0;
    virtual void StartBackgroundDownload(const std::string& uid, bool flag) = 0;
    virtual void CancelBackgroundDownload(const std::string& uid) = 0;
    virtual void StopBackgroundDownload(const std::string& uid) = 0;
    virtual void CheckVersion(const std::string& uid) = 0;
    virtual void UninstallGame(const std::string& uid) = 0;
    virtual void CreateShortcut(const std::string& uid, const std::string& title) = 0;
    virtual void StopGameOperations(const std::string& uid) = 0;
    virtual void SubmitInstallForm(const std::string& uid, const ParsedData& data) = 0;
    virtual void SetLocalRequest(const std::string& uid, const Scoped<LocalRequestInfo>& info) = 0;
    virtual void RegisterGameFromInstructions(const std::string& uid, const std::string& url) = 0;
    virtual void RegisterGameWithBody(const std::string& uid, const std::string& body) = 0;
    virtual void SetInstallBlobUrl(const std::string& uid, const std::string& url) = 0;
    virtual bool AddInstallHandler(InstallHandler* handler) = 0;
    virtual void RemoveInstallHandler(InstallHandler* handler) = 0;
    virtual void BeginInstall(const std::string& uid, const std::string& blobUrl) = 0;
    virtual Scoped<GameResource> GetGameResource(const std::string& uid) = 0;
    virtual Scoped<GameResource> FindGameResource(const std::string& uid) = 0;
};

class AgentManagerImpl;

// The message that reads the Agent's game list and makes a resource for every game it lists.
class GameListMessage : public BaseMessage {
public:
    explicit GameListMessage(AgentManagerImpl* manager) : manager_(manager) {}

    const char* GetPath() override { return "/game"; }
    void OnResponse(uint32_t status, ParsedData& data) override;
    int32_t GetKind() override { return 1; }
    void Report(AgentEvents*) override {}

    const std::vector<std::string>& Uids() const { return uids_; }

private:
    std::vector<std::string> uids_;
    AgentManagerImpl* manager_;
};

// How many times one run sends its request again after a failed exchange, and after a refused
// token, before it gives up until the policy's next due time.
inline constexpr int32_t kExchangeRetries = 3;

class AgentManagerImpl : public AgentManager {
public:
    // Without a server the manager makes its own (the running bundle, "enUS", "beta", the pipe).
    explicit AgentManagerImpl(const Scoped<AgentServer>& server = Scoped<AgentServer>());
    ~AgentManagerImpl() override;

    void Start() override;
    void Stop() override;
    void RefreshGameList() override;
    void InstallGame(const std::string& uid, bool stopAllOthers) override;
    void CancelInstall(const std::string& uid) override;
    void StopInstall(const std::string& uid) override;
    void LaunchGame(const std::string& uid) override;
    void LaunchGameWithArguments(const std::string& uid, const std::vector<std::string>& arguments) override;
    void StartBackgroundDownload(const std::string& uid, bool flag) override;
    void CancelBackgroundDownload(const std::string& uid) override;
    void StopBackgroundDownload(const std::string& uid) override;
    void CheckVersion(const std::string& uid) override;
    void UninstallGame(const std::string& uid) override;
    void CreateShortcut(const std::string& uid, const std::string& title) override;
    void StopGameOperations(const std::string& uid) override;
    void SubmitInstallForm(const std::string& uid, const ParsedData& data) override;
    void SetLocalRequest(const std::string& uid, const Scoped<LocalRequestInfo>& info) override;
    void RegisterGameFromInstructions(const std::string& uid, const std::string& url) override;
    void RegisterGameWithBody(const std::string& uid, const std::string& body) override;
    void SetInstallBlobUrl(const std::string& uid, const std::string& url) override;
    bool AddInstallHandler(InstallHandler* handler) override;
    void RemoveInstallHandler(InstallHandler* handler) override;
    void BeginInstall(const std::string& uid, const std::string& blobUrl) override;
    Scoped<GameResource> GetGameResource(const std::string& uid) override;
    Scoped<GameResource> FindGameResource(const std::string& uid) override;

    // One run of a message to its end, as the worker makes it for a due policy.
    void RunMessage(const Scoped<BaseMessage>& message);
    // One step of the run; true when the run is done.
    bool Step(BaseMessage& message);

    bool Stopping() const { return stop_; }
    const Scoped<PolicyHandler>& Policies() const { return policies_; }
    const Scoped<AgentServer>& Server() const { return server_; }

protected:
    InstallHandler* FindInstallHandler(const std::string& uid) override;

private:
    // Runs the work now on the worker thread, else queues it there.
    void OnWorker(std::function<void()> work);
    static intptr_t WorkerEntry(void* self);
    void WorkerLoop();
    void StopBackgroundDownloadsOfAll();
    template <typename T>
    Scoped<T> OperationOf(const std::string& uid, int32_t kind);

    struct ByHash {
        bool operator()(const Vexmoor::Util::HashedName& a, const Vexmoor::Util::HashedName& b) const {
            return int64_t(a.hash) < int64_t(b.hash);
        }
    };

    std::atomic<bool> stop_{false};
    std::map<Vexmoor::Util::HashedName, Scoped<GameResource>, ByHash> games_;
    std::recursive_mutex gamesLock_;
    Scoped<AgentServer> server_;
    Scoped<PolicyHandler> policies_;
    Scoped<Operation> agentUpdate_;
    std::atomic<Vexmoor::Thread::ThreadRecord*> thread_{nullptr};
    std::map<std::string, InstallHandler*> handlers_;
    std::recursive_mutex handlersLock_;
    Vexmoor::Util::ThreadSafeQueue<std::function<void()>> calls_;
    std::deque<std::function<void()>> batch_;

    // The exchange records of the run in progress; only the worker uses them.
    Transport::Request request_;
    Transport::Response response_;
    ParsedData data_;
    int32_t failures_ = 0;
    int32_t refusals_ = 0;
};

}  // namespace Client
}  // namespace Agent
