#include "Agent/AgentInstaller/Source/Engine/RunInstaller.h"

#include <mutex>

#include "Agent/AgentInstaller/Source/Base/InstallerLog.h"
#include "Agent/AgentInstaller/Source/Base/InstallerMessages.h"

namespace {

std::mutex g_lock;

InstallerEngineEntry& Entry() {
    static InstallerEngineEntry entry;
    return entry;
}

}  // namespace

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
