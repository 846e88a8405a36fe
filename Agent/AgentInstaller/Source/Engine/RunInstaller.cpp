#include "Agent/AgentInstaller/Source/Engine/RunInstaller.h"

#include <condition_variable>
#include <mutex>

#include "Agent/AgentInstaller/Source/Base/InstallerLog.h"
#include "Agent/AgentInstaller/Source/Base/InstallerMessages.h"

namespace {

std::mutex g_lock;

InstallerEngineEntry& Entry() {
    static InstallerEngineEntry entry;
    return entry;
}

// Who holds the engine. The cancel request is sent under this lock, so it cannot reach a run that
// took the engine after the holder released it.
std::mutex g_ticketLock;
std::condition_variable g_engineFree;
InstallerEngineTicket* g_holder = nullptr;
std::function<void(InstallerEngineTicket*)> g_waitHook;

}  // namespace

InstallerEngineTicket::~InstallerEngineTicket() {
    Release();
}

bool InstallerEngineTicket::Acquire() {
    std::function<void(InstallerEngineTicket*)> hook;
    {
        std::lock_guard<std::mutex> lock(g_ticketLock);
        if (cancelled_) return false;
        if (g_holder == this) return true;
        if (g_holder == nullptr) {
            g_holder = this;
            return true;
        }
        hook = g_waitHook;
    }
    if (hook) hook(this);
    std::unique_lock<std::mutex> lock(g_ticketLock);
    g_engineFree.wait(lock, [this] { return cancelled_ || g_holder == nullptr; });
    if (cancelled_) return false;
    g_holder = this;
    return true;
}

void InstallerEngineTicket::Release() {
    {
        std::lock_guard<std::mutex> lock(g_ticketLock);
        if (g_holder != this) return;
        g_holder = nullptr;
    }
    g_engineFree.notify_all();
}

void InstallerEngineTicket::Cancel() {
    {
        std::lock_guard<std::mutex> lock(g_ticketLock);
        cancelled_ = true;
        if (g_holder == this) GetInstallerMessages().RequestCancel();
    }
    g_engineFree.notify_all();
}

bool InstallerEngineTicket::Holds() const {
    std::lock_guard<std::mutex> lock(g_ticketLock);
    return g_holder == this;
}

void InstallerEngineTicket::SetWaitHookForTesting(std::function<void(InstallerEngineTicket*)> hook) {
    std::lock_guard<std::mutex> lock(g_ticketLock);
    g_waitHook = std::move(hook);
}

void RegisterInstallerEngine(InstallerEngineEntry entry) {
    std::lock_guard<std::mutex> lock(g_lock);
    Entry() = std::move(entry);
}

void RegisterInstallerEngineIfNone(InstallerEngineEntry entry) {
    std::lock_guard<std::mutex> lock(g_lock);
    if (!Entry()) Entry() = std::move(entry);
}

int RunInstaller(const InstallerProductFields& fields, const std::vector<std::string>& languages) {
    InstallerEngineEntry entry;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        entry = Entry();
    }
    if (!entry) {
        InstallerDebugLog("No installer engine is available to install '%s'.", fields.product.c_str());
        GetInstallerMessages().SetErrorMessage(2600, "No installer engine is available");
        return 1;
    }
    return entry(fields, languages);
}
