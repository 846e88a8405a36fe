#include "Agent/Admin/UserLinkFolder.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <vector>

#include "Agent/Admin/AdminPaths.h"
#include "System/File/File.h"

namespace Agent::Admin {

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
    }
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
