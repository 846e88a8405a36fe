#include "Agent/Admin/Commands/CommandWork.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Platform/Foundation/Alias.h"
#include "System/File/File.h"
#include "System/Process/Process.h"

namespace Agent::Admin {

namespace {

namespace File = Vexmoor::File;

// ---- Folder walk with exclusions -------------------------------------------------------------

struct DeleteContext {
    bool success = true;
    bool clearAttributes = true;
    bool kept = false;
    std::vector<std::string> exclusions;  // forward slashes, each ending in '/'
    File::LayerCell* stack = nullptr;
};

bool WalkBelowStreaming(File::LayerCell* stack, const std::string& folder, DeleteContext* context,
                        File::DirCallback callback) {
    File::FileRequest request(File::SlotProcessDirFast);
    request.path = folder.c_str();
    request.context = context;
    request.callback = callback;
    request.mode = 1;  // links are reported as files and never followed
    return File::Dispatch(stack, &request);
}

bool OnExclusionPath(const DeleteContext& context, const std::string& folder) {
    char forward[1024];
    File::PathToForwardSlashes(folder.c_str(), forward, sizeof forward);
    const size_t length = std::strlen(forward);
    for (const std::string& exclusion : context.exclusions) {
        if (exclusion.size() >= length && ::strncasecmp(exclusion.c_str(), forward, length) == 0) return true;
    }
    return false;
}

// A real folder, not a link to one (the walk's own answer is trusted only for the kind it saw).
bool IsRealFolder(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool DeleteEntry(const File::DirEntry* entry) {
    auto* context = static_cast<DeleteContext*>(entry->context);
    const std::string path = std::string(entry->directory) + entry->name;
    if (entry->isDirectory && IsRealFolder(path)) {
        const std::string folder = path + "/";
        const bool excluded = OnExclusionPath(*context, folder);
        if (!excluded || File::IsDirectoryEmpty(folder.c_str())) {
            WalkBelowStreaming(context->stack, folder, context, &DeleteEntry);
            if (!File::RemoveDirectory(folder.c_str()) && !excluded) context->success = false;
        } else {
            context->kept = true;
        }
        return true;
    }
    // Files and links: a link goes as a link; its target is never touched.
    if (context->clearAttributes && !entry->isDirectory) {
        struct stat st;
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) SetOwnerAttributes(path.c_str(), 32);
    }
    if (!File::Delete(path.c_str())) context->success = false;
    return true;  // the walk goes on after a failure
}

// ---- Ownership and modes without following links ----------------------------------------------

// Changes the mode of the object an O_PATH descriptor holds, never of what a link may name.
bool ChangeMode(int descriptor, mode_t mode) {
    char proc[64];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", descriptor);
    return ::chmod(proc, mode) == 0;
}

bool ChangeOwner(int descriptor, uid_t owner, gid_t group) {
    return ::fchownat(descriptor, "", owner, group, AT_EMPTY_PATH) == 0;
}

// Folders nested deeper than this are not walked (and count as a failure).
constexpr int kMaxDepth = 256;

bool RepairEntry(int descriptor, const struct stat& st, uid_t owner, gid_t group, int depth);

// `folder` may be an O_PATH descriptor: the listing is opened through it, so it is the same folder.
bool RepairFolderEntries(int folder, uid_t owner, gid_t group, int depth) {
    if (depth >= kMaxDepth) return false;
    const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (listing < 0) return false;
    DIR* dir = ::fdopendir(listing);
    if (!dir) {
        ::close(listing);
        return false;
    }
    bool ok = true;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        const int child = ::openat(listing, entry->d_name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (child < 0) {
            ok = false;
            continue;
        }
        struct stat st;
        if (::fstat(child, &st) != 0) {
            ok = false;
        } else if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) {
            if (!RepairEntry(child, st, owner, group, depth + 1)) ok = false;
        }
        // Links, devices, pipes and sockets are left as they are.
        ::close(child);
    }
    ::closedir(dir);
    return ok;
}

bool RepairEntry(int descriptor, const struct stat& st, uid_t owner, gid_t group, int depth) {
    const bool folder = S_ISDIR(st.st_mode);
    bool ok = true;
    if (st.st_uid != owner || st.st_gid != group) {
        // A second name of a file may lead anywhere on the volume: such a file is given away only
        // when it is the owner's already.
        if (!folder && st.st_nlink > 1 && st.st_uid != owner) {
            ok = false;
        } else if (!ChangeOwner(descriptor, owner, group)) {
            ok = false;
        }
    }
    mode_t add = S_IRUSR | S_IWUSR;
    if (folder || (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH))) add |= S_IXUSR;
    // A change of owner clears the set-id bits; the mode is read again before it is changed.
    struct stat now;
    if (::fstat(descriptor, &now) != 0) return false;
    const mode_t mode = (now.st_mode & 07777) | add;
    if (mode != (now.st_mode & 07777) && !ChangeMode(descriptor, mode)) ok = false;
    if (folder && !RepairFolderEntries(descriptor, owner, group, depth)) ok = false;
    return ok;
}

}  // namespace

bool DeleteFolderWithExclusions(const char* folderPath, const std::vector<std::string>& exclusions) {
    if (!folderPath) return false;
    DeleteContext context;
    for (const std::string& exclusion : exclusions) {
        std::string relative = exclusion;
        if (relative.empty() || (relative.back() != '\\' && relative.back() != '/')) relative += '/';
        char joined[1025];
        File::MakePath(joined, sizeof joined, folderPath, relative.c_str());
        char forward[1024];
        File::PathToForwardSlashes(joined, forward, sizeof forward);
        context.exclusions.emplace_back(forward);
    }
    if (!File::IsDirectory(folderPath)) return false;
    // A cut path would name another folder.
    if (std::strlen(folderPath) > 1022) return false;
    char folder[1024];
    std::snprintf(folder, sizeof folder, "%s", folderPath);
    File::AddTrailingSeparator(folder, sizeof folder, 0);

    File::LayerCell below;
    File::GetStackBelowStreaming(&below);
    context.stack = &below;
    const bool walked = WalkBelowStreaming(&below, folder, &context, &DeleteEntry);
    File::ReleaseLayerRef(&below);
    if (!walked || !context.success) return false;
    if (context.kept) return true;  // the folder stays with what was excluded
    if (!File::RemoveDirectory(folderPath)) return false;
    return !File::IsDirectory(folderPath);
}

bool CreateAlias(const char* target, const char* link) {
    if (!target || !link) return false;
    char targetPath[1024];
    char linkPath[1024];
    File::PathToForwardSlashes(target, targetPath, sizeof targetPath);
    File::PathToForwardSlashes(link, linkPath, sizeof linkPath);
    if (File::IsDirectory(linkPath)) return false;
    File::Delete(linkPath);  // whatever was there; its result does not matter
    const std::vector<std::uint8_t> alias = Vexmoor::Platform::Foundation::MakeAlias(targetPath);
    if (alias.empty()) return false;
    // A new file only: something that appeared at the link path since the deletion is not followed.
    File::Handle* handle = nullptr;
    if (!File::Open(linkPath, File::ModeWriteNew, &handle)) return false;
    const bool written = File::WriteBytes(handle, alias.data(), static_cast<std::uint32_t>(alias.size()));
    const bool closed = File::Close(handle);
    return written && closed;
}

bool RepairOwnership(const char* path, uid_t owner, gid_t group) {
    if (!path || !*path) return false;
    const int descriptor = ::open(path, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) return false;
    struct stat st;
    bool ok = ::fstat(descriptor, &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) &&
              RepairEntry(descriptor, st, owner, group, 0);
    ::close(descriptor);
    return ok;
}

bool SetOwnerAttributes(const char* path, std::int32_t attributes) {
    if (!path) return false;
    const int descriptor = ::open(path, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) return false;
    struct stat st;
    bool ok = ::fstat(descriptor, &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode));
    if (ok) {
        const mode_t old = st.st_mode & 07777;
        const mode_t mode = (attributes & File::AttributeReadOnly) ? (old & ~mode_t(0222)) : (old | S_IWUSR);
        if (mode != old) ok = ChangeMode(descriptor, mode);
    }
    ::close(descriptor);
    return ok;
}

bool PreallocateFast(const char* path, std::uint64_t size) {
    File::PreallocateOptions options;
    options.targetSize = size;
    // Read, write and shared access, created when missing, the fast method and no slow one.
    return File::Preallocate(path, 0x240F, &options);
}

bool StartProgram(const char* programPath, const std::vector<std::string>& arguments, bool blocking) {
    Vexmoor::Process::LaunchArgs args;
    args.arguments = arguments;
    args.elevationMode = Vexmoor::Process::kElevateWhenRoot;
    args.wait = blocking;
    Vexmoor::Process::ProcessInfo info;
    const bool started = Vexmoor::Process::Launch(programPath, args, &info);
    Vexmoor::Process::StopMonitor(&info);
    return started;
}

std::string ArgumentLogText(const std::vector<std::string>& arguments) {
    std::string text;
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0) text += '\n';
        text += arguments[i];
    }
    std::string out;
    for (char c : text) {
        if (c != '"') out += c;
    }
    return out;
}

}  // namespace Agent::Admin
