// File calls built from other file calls: parent folders, whole trees,
// private temporary folders, access checks and unique files.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "System/File/File.h"
#include "System/Time/Time.h"

namespace Vexmoor::File {

namespace {

struct RemoveContext {
    bool allRemoved = true;
    bool force = false;
};

bool RemoveEntry(const DirEntry* entry);

bool RemoveTree(const std::string& directoryWithSeparator, RemoveContext* context) {
    return ProcessDirFast(directoryWithSeparator.c_str(), context, &RemoveEntry, true);
}

bool RemoveEntry(const DirEntry* entry) {
    auto* context = static_cast<RemoveContext*>(entry->context);
    std::string path = std::string(entry->directory) + entry->name;
    if (entry->isDirectory) {
        path += '/';
        if (!RemoveTree(path, context)) context->allRemoved = false;
        if (!RemoveDirectory(path.c_str())) context->allRemoved = false;
    } else {
        // Links come here too (the walk does not follow them): the link goes, never what it points
        // to, and a link's target keeps its modes (setting attributes follows links).
        struct stat st;
        const bool link = ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
        if (context->force && !link) SetAttributes(path.c_str(), AttributeFile);
        if (!Delete(path.c_str())) context->allRemoved = false;
    }
    return true;  // always go on
}

// A folder of ours: a real directory (not a link) owned by this user.
bool IsOwnDirectory(const char* path) {
    struct stat st;
    return ::lstat(path, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

struct WorldWritableContext {
    std::vector<std::string> paths;
    std::set<std::pair<dev_t, ino_t>> visited;  // links may lead back up the tree
};

bool CollectEntry(const DirEntry* entry) {
    auto* context = static_cast<WorldWritableContext*>(entry->context);
    char joined[1025];
    MakePath(joined, sizeof joined, entry->directory, entry->name);
    context->paths.emplace_back(joined);
    if (IsDirectory(joined)) {
        struct stat st;
        if (::stat(joined, &st) == 0 && context->visited.insert({st.st_dev, st.st_ino}).second) {
            ProcessDirFast(joined, context, &CollectEntry, false);
        }
    }
    return true;
}

}  // namespace

bool EnsureParentDirectory(const char* path) {
    char directory[1024];
    SplitPath(path, directory, sizeof directory, nullptr, 0);
    if (!directory[0]) return true;
    LayerCell below;
    GetStackBelowStreaming(&below);
    bool ok = ExistsOnStack(&below, directory) == KindDirectory;
    if (!ok) ok = CreateDirectory(directory, true, true);
    if (!ok) ok = ExistsOnStack(&below, directory) != KindNone;
    ReleaseLayerRef(&below);
    return ok;
}

bool RemoveDirectoryAndContents(const char* path, bool force) {
    if (!path || Exists(path) != KindDirectory) return false;
    char copy[1024];
    std::snprintf(copy, 1023, "%s", path);
    if (std::strlen(path) > 1022) return false;  // a cut path would name another folder
    AddTrailingSeparator(copy, sizeof copy, 0);
    RemoveContext context;
    context.force = force;
    const bool walked = RemoveTree(copy, &context);
    if (!walked || !context.allRemoved) return false;
    return RemoveDirectory(path);
}

namespace {

// The shared "Vexmoor" folder of the temporary folder, and the one named after our user id that
// takes its place while the shared one is not our own.
void TempDirectoryParentPaths(const char* temp, char (&shared)[1024], char (&own)[1024]) {
    MakePath(shared, sizeof shared, temp, "Vexmoor");
    char name[32];
    std::snprintf(name, sizeof name, "Vexmoor-%u", static_cast<unsigned>(::geteuid()));
    MakePath(own, sizeof own, temp, name);
}

}  // namespace

std::vector<std::string> GetTempDirectoryParents() {
    char temp[1024];
    if (!GetTempFolder(temp, sizeof temp)) return {};
    char shared[1024], own[1024];
    TempDirectoryParentPaths(temp, shared, own);
    // Both: the one in use now, and the other one that an earlier run may have used.
    std::vector<std::string> parents;
    for (const char* parent : {shared, own})
        if (IsOwnDirectory(parent)) parents.emplace_back(parent);
    return parents;
}

bool CreateTempDirectory(const char* prefix, char* out, std::int32_t size) {
    char temp[1024];
    if (!GetTempFolder(temp, sizeof temp)) return false;
    char shared[1024], own[1024];
    TempDirectoryParentPaths(temp, shared, own);
    const char* parent = shared;
    CreateDirectory(parent, true, false);
    if (!IsOwnDirectory(parent)) {
        parent = own;
        CreateDirectory(parent, true, false);
        if (!IsOwnDirectory(parent)) return false;
    }
    for (int attempt = 0; attempt < 3; ++attempt) {
        char name[300];
        std::snprintf(name, sizeof name, "%s_%08X", prefix ? prefix : "Temp", Util::Random());
        char path[1024];
        MakePath(path, sizeof path, parent, name);
        // A fresh private folder: an existing one (perhaps planted) is never taken.
        if (::mkdir(path, 0700) != 0) continue;
        if (out && size > 0) {
            std::snprintf(out, static_cast<std::size_t>(size), "%s", path);
        }
        return true;
    }
    return false;
}

bool CheckAccess(const char* path, std::uint32_t flags) {
    if (!path) return false;
    if ((flags & 1) && ::access(path, R_OK) != 0) return false;
    if ((flags & 2) && ::access(path, W_OK) != 0) {
        // Asked again by making a probe folder beside it.
        std::string probe = std::string(path) + ".temp_827236_";
        if (!CreateDirectory(probe.c_str(), false, true)) return false;
        RemoveDirectory(probe.c_str());
    }
    if ((flags & 4) && ::access(path, X_OK) != 0) return false;
    return true;
}

bool MakeWorldWritable(const char* path) {
    struct stat st;
    if (!path || ::stat(path, &st) != 0) return false;
    if ((st.st_mode & 0777) == 0777) return true;
    WorldWritableContext context;
    context.paths.emplace_back(path);
    if (S_ISDIR(st.st_mode)) {
        context.visited.insert({st.st_dev, st.st_ino});
        ProcessDirFast(path, &context, &CollectEntry, false);
    }
    bool last = false;
    for (const std::string& entry : context.paths) {
        struct stat current;
        last = ::stat(entry.c_str(), &current) == 0 &&
               ::chmod(entry.c_str(), (current.st_mode & 07777) | 0777) == 0;
    }
    return last;
}

bool CreateUniqueFile(const char* folder, const char* prefix, char* out) {
    if (!folder || !folder[0] || !out) return false;
    std::string pattern = folder;
    if (pattern.back() != '/') pattern += '/';
    pattern += prefix ? prefix : "";
    pattern += "XXXXXXXX";
    std::snprintf(out, 1023, "%s", pattern.c_str());
    const int fd = ::mkstemp(out);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

}  // namespace Vexmoor::File
