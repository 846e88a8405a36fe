// How everything the agent client learns reaches the front end: the listener callbacks, their
// registry, the event interface that messages and operations report to, and the forwarding of
// events to listeners (filtered for the launcher's own uids) and to a uid's install handler.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Bootstrapper/AgentClient/ClientRecords.h"
#include "Bootstrapper/AgentClient/Progress.h"
#include "Bootstrapper/AgentClient/Scoped.h"

namespace Agent {
inline namespace Client {

// Operation kinds.
enum AgentOpType : int32_t {
    kOpInstall = 1,  // install or update
    kOpVersion = 2,
    kOpGameSession = 3,
    kOpUninstall = 5,
    kOpDeleteInstallResource = 6,
    kOpBackgroundDownload = 7,
    kOpRegister = 10,
    kOpCreateShortcut = 11,
};

// An operation's status as listeners see it.
enum OperationStatus : int32_t {
    kOperationEnded = 0,
    kOperationRunning = 1,
    kOperationCancelled = 2,
};

struct AgentErrorData {
    std::string uid = "__system__";  // "agent" for a failure to find or start the Agent
    int32_t code = 0;
    std::map<std::string, std::string> details;
    std::string message;
    int32_t known = 1;
};

// Every callback does nothing unless overridden.
class AgentListener {
public:
    virtual ~AgentListener() = default;
    virtual void OnError(const AgentErrorData&) {}
    virtual void OnErrorCleared(const std::string& /*uid*/, const int& /*code*/) {}
    virtual void OnInstallAccepted(const std::string& /*uid*/) {}
    virtual void OnInstallProgress(const std::string&, const Scoped<InstallProgressInfo>&) {}
    virtual void OnOperationStatus(const std::string&, const AgentOpType&, const OperationStatus&) {}
    virtual void OnGameList(const std::vector<std::string>&) {}
    virtual void OnGameData(const std::string&, const Scoped<GameData>&) {}
    virtual void OnGameNotInstalled(const std::string&) {}
    virtual void OnVersion(const std::string&, const std::string&) {}
    virtual void OnInstallStarted(const std::string&, const bool& /*newInstall*/) {}
    virtual void OnInstallComplete(const std::string&, const bool& /*newInstall*/) {}
    virtual void OnInstallFailed(const std::string&, const bool& /*newInstall*/) {}
    virtual void OnInstallStateChanged(const std::string&) {}
    virtual void OnBackfillStarted(const std::string&) {}
    virtual void OnBackfillComplete(const std::string&) {}
    virtual void OnGameBecamePlayable(const std::string&) {}
    virtual void OnLauncherInstallComplete(const std::string&, const std::string& /*version*/) {}
    virtual void OnBackfillProgress(const std::string&, const Scoped<BackfillProgressInfo>&) {}
};

// The listeners in registration order, not owned. No lock: changed only while the worker thread
// does not run.
template <typename Listener>
class ListenerRegistry {
public:
    virtual ~ListenerRegistry() = default;
    // Calls `call` once per registration, in order. The registry is held meanwhile: a listener
    // removed on another thread is not called once its removal has returned. A listener may add
    // or remove listeners from its callback.
    virtual void NotifyListeners(std::function<void(Listener*)> call) {
        const std::function<void(Listener*)> copy = call;
        std::lock_guard<std::recursive_mutex> hold(lock_);
        // By index: a callback that adds a listener may move the list.
        for (size_t i = 0; i < listeners_.size(); ++i) copy(listeners_[i]);
    }
    virtual void OnListenerAdded(Listener*) {}

    void AddListener(Listener* listener) {
        {
            std::lock_guard<std::recursive_mutex> hold(lock_);
            listeners_.push_back(listener);
        }
        OnListenerAdded(listener);
    }
    // Every registration of the listener.
    void RemoveListener(Listener* listener) {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        std::erase(listeners_, listener);
    }

private:
    std::recursive_mutex lock_;
    std::vector<Listener*> listeners_;
};

// What a front end may register for one uid to drive its install.
class InstallHandler {
public:
    virtual ~InstallHandler() = default;
    virtual std::string GetUid() = 0;
    virtual std::string GetBlobUrl() = 0;
    virtual void OnRegistered() = 0;
    virtual void OnFormRequired(const Scoped<InstallForm>& form) = 0;
    virtual void OnBlobUrlRequired(const std::string& uid) = 0;
    virtual void OnInstallAccepted() = 0;
};

// What messages and operations report.
class AgentEvents {
public:
    virtual ~AgentEvents() = default;
    virtual void OnError(const AgentErrorData& error) = 0;
    virtual void OnErrorCleared(const std::string& uid, int code) = 0;
    virtual void OnInstallProgress(const std::string& uid, const Scoped<InstallProgressInfo>& progress) = 0;
    virtual void OnBackfillProgress(const std::string& uid, const Scoped<BackfillProgressInfo>& progress) = 0;
    virtual void OnGameData(const std::string& uid, const Scoped<GameData>& game) = 0;
    virtual void OnGameBecamePlayable(const std::string& uid) = 0;
    virtual void OnVersion(const std::string& uid, const std::string& version) = 0;
    virtual void OnInstallAccepted(const std::string& uid) = 0;
    virtual void OnOperationStatus(const std::string& uid, AgentOpType type, OperationStatus status) = 0;
    virtual void OnInstallStarted(const std::string& uid, bool newInstall) = 0;
    virtual void OnInstallComplete(const std::string& uid, const std::string& version, bool newInstall) = 0;
    virtual void OnInstallFailed(const std::string& uid, bool newInstall) = 0;
    virtual void OnInstallStateChanged(const std::string& uid) = 0;
    virtual void OnBackfillStarted(const std::string& uid) = 0;
    virtual void OnBackfillComplete(const std::string& uid) = 0;
    virtual void OnFormRequired(const std::string& uid, const Scoped<InstallForm>& form) = 0;
    virtual void OnBlobUrlRequired(const std::string& uid) = 0;
    virtual void OnGameNotInstalled(const std::string& uid) = 0;
    virtual void OnGameList(const std::vector<std::string>& uids) = 0;
};

// The forwarding of every event to the registered listeners and to the uid's install handler, as
// the agent manager does it (it inherits this and supplies the handler lookup).
class ForwardingEvents : public AgentEvents, public ListenerRegistry<AgentListener> {
public:
    void OnError(const AgentErrorData& error) override;
    void OnErrorCleared(const std::string& uid, int code) override;
    void OnInstallProgress(const std::string& uid, const Scoped<InstallProgressInfo>& progress) override;
    void OnBackfillProgress(const std::string& uid, const Scoped<BackfillProgressInfo>& progress) override;
    void OnGameData(const std::string& uid, const Scoped<GameData>& game) override;
    void OnGameBecamePlayable(const std::string& uid) override;
    void OnVersion(const std::string& uid, const std::string& version) override;
    void OnInstallAccepted(const std::string& uid) override;
    void OnOperationStatus(const std::string& uid, AgentOpType type, OperationStatus status) override;
    void OnInstallStarted(const std::string& uid, bool newInstall) override;
    void OnInstallComplete(const std::string& uid, const std::string& version, bool newInstall) override;
    void OnInstallFailed(const std::string& uid, bool newInstall) override;
    void OnInstallStateChanged(const std::string& uid) override;
    void OnBackfillStarted(const std::string& uid) override;
    void OnBackfillComplete(const std::string& uid) override;
    void OnFormRequired(const std::string& uid, const Scoped<InstallForm>& form) override;
    void OnBlobUrlRequired(const std::string& uid) override;
    void OnGameNotInstalled(const std::string& uid) override;
    void OnGameList(const std::vector<std::string>& uids) override;

protected:
    // The install handler registered for the uid, looked up under the manager's lock and used
    // after it is released; none by default.
    virtual InstallHandler* FindInstallHandler(const std::string& /*uid*/) { return nullptr; }
};

}  // namespace Client
}  // namespace Agent
