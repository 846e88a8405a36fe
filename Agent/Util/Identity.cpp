#include "Agent/Util/Identity.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

#include "Agent/Util/Regex.h"
#include "Platform/Foundation/Bundle.h"

namespace Agent {

namespace {

struct Identity {
    std::string bundlePath;
    std::string bundleDirectory;
    std::string rootFolder;
    std::string bundleName;
};

const Identity& GetIdentity() {
    static Identity identity;
    static std::once_flag once;
    std::call_once(once, [] {
        identity.bundlePath = Vexmoor::Platform::Foundation::GetMainBundlePath();
        const size_t slash = identity.bundlePath.rfind('/');
        if (slash != std::string::npos) {
            identity.bundleDirectory = identity.bundlePath.substr(0, slash + 1);
            identity.bundleName = identity.bundlePath.substr(slash + 1);
        } else {
            identity.bundleName = identity.bundlePath;
        }
        identity.rootFolder = RootFolderOf(identity.bundleDirectory);
    });
    return identity;
}

std::atomic<int32_t> g_agentPort{0};
std::string g_versionText;
std::string g_agentType;

}  // namespace

const std::string& GetAgentVersionString() {
    return g_versionText;
}
const std::string& GetAgentType() {
    return g_agentType;
}
void SetAgentIdentity(const std::string& versionText, const std::string& type) {
    g_versionText = versionText;
    g_agentType = type;
}

int32_t GetAgentPort() {
    return g_agentPort.load();
}
void SetAgentPort(int32_t port) {
    g_agentPort.store(port);
}

std::string RootFolderOf(const std::string& bundleDirectory) {
    if (bundleDirectory.size() < 2) return bundleDirectory;
    const size_t slash = bundleDirectory.find_last_of('/', bundleDirectory.size() - 2);
    if (slash == std::string::npos) return bundleDirectory;
    return bundleDirectory.substr(0, slash + 1);
}

std::string AgentTypeOfBundle(const std::string& bundlePath) {
    std::string folder = bundlePath;
    const size_t last = folder.rfind('/');
    folder = last == std::string::npos ? std::string() : folder.substr(0, last);
    const size_t before = folder.rfind('/');
    if (before != std::string::npos) folder = folder.substr(before + 1);

    std::string type = "debug";
    const Util::Regex pattern("^Agent\\.(\\w+\\.)?(?:\\d*)$");
    std::vector<std::optional<std::string>> groups;
    if (pattern.Search(folder, &groups)) {
        type = "retail";
        if (groups.size() > 1 && groups[1]) type = groups[1]->substr(0, groups[1]->size() - 1);
    }
    return type;
}

const std::string& GetAgentBundlePath() {
    return GetIdentity().bundlePath;
}
const std::string& GetAgentBundleDirectory() {
    return GetIdentity().bundleDirectory;
}
const std::string& GetAgentRootFolder() {
    return GetIdentity().rootFolder;
}
const std::string& GetAgentBundleName() {
    return GetIdentity().bundleName;
}

Version::FileVersion GetAgentVersion() {
    Version::FileVersion version;
    if (!Version::GetFileVersion(GetAgentBundlePath(), &version)) version = Version::FileVersion();
    return version;
}

std::string GetAgentVersionText() {
    return GetAgentVersion().ToString();
}

std::string GetAgentTypeFromFolder() {
    return AgentTypeOfBundle(GetAgentBundlePath());
}

}  // namespace Agent
