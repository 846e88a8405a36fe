#include "System/Prefs/PrefsFolders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "System/Prefs/Registry.h"

namespace Vexmoor::Registry {
namespace {

std::string& PreferencesOverride() {
    static std::string folder;
    return folder;
}

std::string& SharedOverride() {
    static std::string folder;
    return folder;
}

std::string HomeFolder() {
    if (const char* home = getenv("HOME"); home && *home) return home;
    if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_dir) return pw->pw_dir;
    return {};
}

}  // namespace

void SetFolders(const std::string& preferencesFolder, const std::string& sharedUsersFolder) {
    PreferencesOverride() = preferencesFolder;
    SharedOverride() = sharedUsersFolder;
}

namespace Detail {

std::string PreferencesFolder() {
    if (!PreferencesOverride().empty()) return PreferencesOverride();
    std::string folder;
    if (const char* config = getenv("XDG_CONFIG_HOME"); config && *config == '/') {
        folder = config;
    } else {
        const std::string home = HomeFolder();
        if (home.empty()) return {};
        folder = home + "/.config";
    }
    mkdir(folder.c_str(), 0700);
    return folder;
}

std::string SharedUsersFolder() {
    if (!SharedOverride().empty()) return SharedOverride();
    return "/home/Shared";
}

}  // namespace Detail
}  // namespace Vexmoor::Registry
