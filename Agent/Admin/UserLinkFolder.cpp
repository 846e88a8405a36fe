#include "Agent/Admin/UserLinkFolder.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>

#include <cstdlib>
#include <vector>

#include "Agent/Admin/AdminPaths.h"
#include "Agent/Options/AgentOptions.h"
#include "System/File/File.h"

namespace Agent::Admin {

namespace {

bool IsSameOrBelow(const std::string& path, const std::string& folder) {
    return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                              path[folder.size()] == '/');
}

// The served user's home folders, links resolved: the one of the user database, and, in the
// user's own Agent (which acts with its own rights), the one its environment names.
std::vector<std::string> HomesOf(uid_t user) {
    std::vector<std::string> homes;
    passwd entry{};
    passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(user, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr)
        homes.push_back(Vexmoor::File::ResolvePath(found->pw_dir));
    if (!GetAgentOptions().adminMode) {
        if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
            homes.push_back(Vexmoor::File::ResolvePath(home));
    }
    // A home that is "/" (as some system users have) holds no more than any other folder.
    std::erase_if(homes, [](const std::string& home) { return home.empty() || home == "/"; });
    return homes;
}

}  // namespace

const char* DescribeLinkFolderRefusal(LinkFolderRefusal refusal) {
    switch (refusal) {
        case LinkFolderRefusal::None:
            return "accepted";
        case LinkFolderRefusal::BadName:
            return "not a single name in an absolute folder";
        case LinkFolderRefusal::NotResolved:
            return "the folder does not exist";
        case LinkFolderRefusal::NotAFolder:
            return "not a folder";
        case LinkFolderRefusal::NotTheUsers:
            return "the folder does not belong to the user";
        case LinkFolderRefusal::OutsideHome:
            return "not in the user's home folder";
        case LinkFolderRefusal::SystemFolder:
            return "a system folder";
        case LinkFolderRefusal::OtherUsersHome:
            return "inside another user's home folder";
    }
    return "refused";
}

LinkFolderRefusal OpenUserLinkFolder(const std::string& linkPath, UserLinkFolder* out) {
    const size_t slash = linkPath.rfind('/');
    if (linkPath.empty() || linkPath[0] != '/' || slash == std::string::npos)
        return LinkFolderRefusal::BadName;
    const std::string name = linkPath.substr(slash + 1);
    const std::string folderText = slash == 0 ? std::string("/") : linkPath.substr(0, slash);
    std::vector<std::string> components;
    if (name.empty() || name == "." || name == ".." || !SplitPathComponents(linkPath, &components))
        return LinkFolderRefusal::BadName;

    const std::string resolved = Vexmoor::File::ResolvePath(folderText);
    if (resolved.empty()) return LinkFolderRefusal::NotResolved;
    const uid_t served = GetServedUser();
    switch (CheckInstallRoot(resolved, served, ReadUserHomes())) {
        case RootRefusal::None:
            break;
        case RootRefusal::OtherUsersHome:
            return LinkFolderRefusal::OtherUsersHome;
        case RootRefusal::NotAbsolute:
            return LinkFolderRefusal::NotResolved;
        case RootRefusal::SystemFolder:
            return LinkFolderRefusal::SystemFolder;
        case RootRefusal::NotTheUsers:
            return LinkFolderRefusal::NotTheUsers;
    }
    bool inHome = false;
    for (const std::string& home : HomesOf(served)) inHome = inHome || IsSameOrBelow(resolved, home);
    if (!inHome) return LinkFolderRefusal::OutsideHome;
    // The folder that was checked by its text is the one worked in: reopened without links, and
    // judged by what the descriptor holds.
    Descriptor folder = OpenWithoutLinks(resolved, O_PATH | O_DIRECTORY);
    if (!folder) return LinkFolderRefusal::NotAFolder;
    struct stat st;
    if (::fstat(folder.Get(), &st) != 0 || !S_ISDIR(st.st_mode)) return LinkFolderRefusal::NotAFolder;
    if (served == uid_t(-1) || st.st_uid != served) return LinkFolderRefusal::NotTheUsers;
    if (out != nullptr) {
        out->folder = std::move(folder);
        out->name = name;
        out->owner = st.st_uid;
        out->group = st.st_gid;
    }
    return LinkFolderRefusal::None;
}

}  // namespace Agent::Admin
