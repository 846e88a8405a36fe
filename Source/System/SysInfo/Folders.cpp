// Standard folders of the user and the machine, and the helpers that open them to every user.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "System/File/File.h"
#include "System/SysInfo/SysInfo.h"

namespace Vexmoor::System {
namespace {

bool MakeFolders(const std::string& path, mode_t mode) {
    std::string partial;
    for (size_t i = 0; i <= path.size(); ++i) {
        if ((i == path.size() || path[i] == '/') && !partial.empty()) {
            if (mkdir(partial.c_str(), mode) != 0 && errno != EEXIST) return false;
        }
        if (i < path.size()) partial += path[i];
    }
    return true;
}

bool IsDirectory(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

void GetLocationParameters(int kind, int32_t* domain, uint32_t* folderType, bool* create) {
    struct Row {
        int32_t domain;
        uint32_t type;
        bool create;
    };
    static const Row kRows[] = {
        {kOnAppropriateDisk, FourCC("desk"), false}, {kUserDomain, FourCC("docs"), true},
        {kUserDomain, FourCC("pref"), true},         {kUserDomain, FourCC("sdat"), true},
        {kOnAppropriateDisk, FourCC("flnt"), true},
    };
    if (kind < 2 || kind > 6) return;
    const Row& row = kRows[kind - 2];
    if (domain) *domain = row.domain;
    if (folderType) *folderType = row.type;
    if (create) *create = row.create;
}

// The folders are the file layer's, so that both follow one mapping and one folder root.
std::string FindFolder(int32_t /*domain*/, uint32_t folderType, bool create) {
    using File::StandardFolder;
    struct Row {
        uint32_t type;
        StandardFolder folder;
    };
    static const Row kRows[] = {
        {FourCC("usrs"), StandardFolder::Users},          {FourCC("pref"), StandardFolder::Preferences},
        {FourCC("docs"), StandardFolder::Documents},      {FourCC("desk"), StandardFolder::Desktop},
        {FourCC("sdat"), StandardFolder::SharedUserData}, {FourCC("flnt"), StandardFolder::TemporaryItems},
    };
    std::string path;
    for (const Row& row : kRows)
        if (row.type == folderType) path = File::StandardFolderPath(row.folder);
    if (path.empty()) return {};
    if (IsDirectory(path)) return path;
    if (!create || !MakeFolders(path, 0755) || !IsDirectory(path)) return {};
    return path;
}

std::string GetSharedFolder() {
    const std::string users = FindFolder(kOnAppropriateDisk, FourCC("usrs"), true);
    if (users.empty()) return {};
    char buffer[1024];
    snprintf(buffer, sizeof buffer, "%s/Shared/Vexmoor", users.c_str());
    return buffer;
}

std::string GetPreferencesFolder() {
    return FindFolder(kOnAppropriateDisk, FourCC("pref"), true);
}

std::string GetStandardFolder(bool preferences) {
    return preferences ? GetPreferencesFolder() : GetSharedFolder();
}

bool IsStandardFolderWritable(bool preferences) {
    const std::string folder = GetStandardFolder(preferences);
    return !folder.empty() && IsDirectory(folder) && access(folder.c_str(), W_OK) == 0;
}

bool EnsureStandardFolder(bool preferences) {
    const std::string folder = GetStandardFolder(preferences);
    if (folder.empty()) return false;
    if (IsDirectory(folder)) return MakeWritableForAll(folder.c_str());
    if (!MakeFolders(folder, 0777)) return false;
    return IsDirectory(folder);
}

void CollectTree(const char* folder, std::vector<std::string>& list) {
    if (!folder) return;
    DIR* dir = opendir(folder);
    if (!dir) return;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        std::string path = folder;
        if (path.empty() || path.back() != '/') path += '/';
        path += name;
        list.push_back(path);
        struct stat info;
        if (lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) CollectTree(path.c_str(), list);
    }
    closedir(dir);
}

// chmod is not filtered by the process's creation mask, so the mask is left alone.
bool MakeWritableForAll(const char* path) {
    if (!path || chmod(path, 0777) != 0) return false;
    struct stat info;
    if (lstat(path, &info) != 0 || !S_ISDIR(info.st_mode)) return true;
    DIR* dir = opendir(path);
    if (!dir) return false;
    bool ok = true;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        std::string child = path;
        if (child.back() != '/') child += '/';
        child += name;
        struct stat childInfo;
        if (lstat(child.c_str(), &childInfo) != 0 || S_ISLNK(childInfo.st_mode)) continue;
        if (!MakeWritableForAll(child.c_str())) ok = false;
    }
    closedir(dir);
    return ok;
}

bool HasPermission(const char* path, int flags) {
    struct stat info;
    if (!path || stat(path, &info) != 0) return true;
    struct Access {
        int flag;
        mode_t bits;
    } const kAccess[] = {
        {1, S_IRUSR | S_IRGRP | S_IROTH},
        {2, S_IWUSR | S_IWGRP | S_IWOTH},
        {4, S_IXUSR | S_IXGRP | S_IXOTH},
    };
    for (const Access& a : kAccess)
        if ((flags & a.flag) && !(info.st_mode & a.bits)) return false;
    return true;
}

}  // namespace Vexmoor::System
