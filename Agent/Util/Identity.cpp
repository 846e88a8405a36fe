/*
 * Works out where the running bundle lies and derives folders, name, type and version from that
 * path. The first getter that needs the path fills one Identity under a once flag; later calls
 * return references into it, so the paths stay fixed for the life of the process. On an
 * administrator start the command line may name the bundle, and IsBundleOfImage holds that name
 * against the running executable before it is taken. The port and the registered version text and
 * type are separate globals with their own setters.
 */
#include "Agent/Util/Identity.h"

#include <strings.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "Agent/Util/Regex.h"
#include "Platform/Foundation/Bundle.h"
#include "System/Process/Process.h"

namespace Agent {

namespace {

struct Identity {
    std::string bundlePath;
    std::string bundleDirectory;
    std::string rootFolder;
    std::string bundleName;
    // Set when a bundle was named but failed the check; bundlePath then keeps the platform's
    // answer.
    bool bundleArgumentRefused = false;
};

constexpr std::string_view kBundleOption = "--adminbundle=";

// The bundle an administrator start names ("--adminbundle=" beside "--adminport="); empty when
// this is no administrator start or none is named.
std::string NamedAdminBundle() {
    const Vexmoor::CommandLine commandLine;
    std::string named;
    bool adminStart = false, portSeen = false;
    for (int i = 1; i < commandLine.Count(); ++i) {
        const char* argument = commandLine[i];
        // The first "--adminport=" counts, as the options read it.
        if (!portSeen && strncasecmp(argument, "--adminport=", 12) == 0) {
            portSeen = true;
            // atoi gives 0 for text that is no number, so "--adminport=abc" makes no administrator
            // start, and a later valid port does not change that.
            adminStart = std::atoi(argument + 12) > 0;
        }
        // Matched with regard to case, unlike the port. An empty value leaves the name empty, so a
        // later option can still fill it.
        if (named.empty() && strncmp(argument, kBundleOption.data(), kBundleOption.size()) == 0)
            named = argument + kBundleOption.size();
    }
    // Decided after the loop, so the two options may come in either order.
    return adminStart ? named : std::string();
}

const Identity& GetIdentity() {
    static Identity identity;
    static std::once_flag once;
    std::call_once(once, [] {
        identity.bundlePath = Vexmoor::Platform::Foundation::GetMainBundlePath();
        // An administrator Agent started through the /proc link of its parent's image runs from
        // no bundle path of its own (its file may have been replaced since): it takes the bundle
        // it was named, but only the one its running image was started from.
        const std::string named = NamedAdminBundle();
        if (!named.empty()) {
            if (IsBundleOfImage(named, Vexmoor::Platform::Foundation::GetMainExecutablePath()))
                identity.bundlePath = named;
            else
                identity.bundleArgumentRefused = true;
        }
        const size_t slash = identity.bundlePath.rfind('/');
        if (slash != std::string::npos) {
            // The slash stays with the directory: "/r/Agent.1/Agent.app" gives "/r/Agent.1/" and
            // "Agent.app", and the root folder becomes "/r/".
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
// Plain strings handed out by reference: set them before other threads read them.
std::string g_versionText;
std::string g_agentType;

}  // namespace

bool IsBundleOfImage(const std::string& bundle, const std::string& image) {
    constexpr std::string_view kApp = ".app";
    // The length is tested before the ending is compared, because size() - kApp.size() would wrap
    // for a shorter path.
    if (bundle.size() < 2 || bundle[0] != '/' || bundle.back() == '/' ||
        bundle.find('\n') != std::string::npos || bundle.size() <= kApp.size() ||
        bundle.compare(bundle.size() - kApp.size(), kApp.size(), kApp) != 0)
        return false;
    // Every component named plainly: no empty, "." or ".." one that would lead elsewhere.
    for (size_t at = 1; at <= bundle.size();) {
        size_t end = bundle.find('/', at);
        // The last component has no slash after it; with end at the size, the next start lies past
        // the size and the loop stops.
        if (end == std::string::npos) end = bundle.size();
        const std::string_view component(bundle.data() + at, end - at);
        if (component.empty() || component == "." || component == "..") return false;
        at = end + 1;
    }
    // The kernel marks an image whose file has since been replaced or removed.
    constexpr std::string_view kDeleted = " (deleted)";
    std::string program = image;
    if (program.size() > kDeleted.size() &&
        program.compare(program.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
        program.resize(program.size() - kDeleted.size());
    const std::string folder = bundle + "/Contents/MacOS/";
    // A file name must follow the folder, directly in it: "MacOS/Agent" passes, "MacOS/" and
    // "MacOS/sub/Agent" do not.
    return program.size() > folder.size() && program.compare(0, folder.size(), folder) == 0 &&
           program.find('/', folder.size()) == std::string::npos;
}

bool IsAgentBundleArgumentRefused() {
    return GetIdentity().bundleArgumentRefused;
}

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
    // Too short to hold a folder above; returning here also keeps size() - 2 from wrapping.
    if (bundleDirectory.size() < 2) return bundleDirectory;
    // Starts before the trailing slash: in "/r/Agent.1/" the search begins at index 9 and finds
    // the slash at index 2.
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
    // The optional group takes a channel word together with its dot. "Agent.1234" matches without
    // it and stays "retail"; "Agent.1234a" does not match and stays "debug".
    const Util::Regex pattern("^Agent\\.(\\w+\\.)?(?:\\d*)$");
    std::vector<std::optional<std::string>> groups;
    if (pattern.Search(folder, &groups)) {
        type = "retail";
        // Cuts the dot the group took along: "beta." becomes "beta".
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
    // A failed read answers with a default version, whatever the call left in the output.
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
