#include "Agent/Settings/LocalSettings.h"

#include <utility>
#include <vector>

#include "Agent/Log/AgentLog.h"
#include "Agent/Settings/Settings.h"
#include "Shared/ArchiveKey/ArchiveKey.h"

namespace Agent {

bool ReadLocalSettingsFile(const std::string& path, Settings& store, std::string* why) {
    if (why != nullptr) why->clear();
    std::vector<std::pair<std::string, std::string>> entries;
    std::string reason;
    if (!ArchiveKey::ReadTrustedSettingsFile(path, &entries, &reason)) {
        if (!reason.empty()) {
            LogOut(kAgentErrorsLog, "The settings file %s is not read: %s.\n", path.c_str(), reason.c_str());
            if (why != nullptr) *why = reason;
        }
        return false;
    }
    for (auto& [name, value] : entries) {
        if (name == Settings::kArchiveSignatureKey)
            store.SetLocalValue(name, std::move(value));
        else
            LogOut(kAgentErrorsLog, "The settings file %s names \"%s\", which it cannot set.\n", path.c_str(),
                   name.c_str());
    }
    return true;
}

}  // namespace Agent
