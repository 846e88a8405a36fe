#include "Bootstrapper/Setup/PermissionRepair.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Bootstrapper/Setup/SetupLogWriter.h"
#include "Bootstrapper/Setup/UserFolders.h"
#include "Packages/Streaming/StreamingLayer.h"
#include "Shared/Permissions/RepairNameFilter.h"

namespace Bootstrapper {

namespace {

// Folders nested deeper than this are not walked.
constexpr int kMaxDepth = 256;

SetupLogWriter* gRepairLog = nullptr;  // set while a repair runs
std::atomic<bool (*)()> gStreamingQuery{nullptr};
std::atomic<bool> gUserSet{false};
std::atomic<uid_t> gUser{0};
std::atomic<gid_t> gGroup{0};

struct Context {
    bool recursive = false;
    bool result = true;
    RepairFilter filter = nullptr;
    uid_t user = 0;
    gid_t group = 0;
};

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_;
};

void Log(const char* format, const std::string& path) {
    if (gRepairLog != nullptr) gRepairLog->Printf(format, path.c_str());
}

// The object an O_PATH descriptor holds, by a name that leads to it and to nothing else.
std::string ProcPath(int fd) {
    char text[64];
    std::snprintf(text, sizeof text, "/proc/self/fd/%d", fd);
    return text;
}

bool StreamingActive() {
    bool (*query)() = gStreamingQuery.load();
    return query != nullptr ? query() : Vexmoor::Streaming::IsInitialized();
}

// Read and write, and execute for folders and for files someone may execute already: data files
// need no execute right, and asking for it would call every data file broken.
int WantedAccess(const struct stat& st) {
    const bool execute = S_ISDIR(st.st_mode) || (st.st_mode & 0111) != 0;
    return R_OK | W_OK | (execute ? X_OK : 0);
}

// Whether the user may use the object. The process's own user asks the kernel; for another user
// (the one an elevated Bootstrapper acts for) the mode bits answer.
bool UserMayAccess(int fd, const struct stat& st, const Context& context) {
    const int wanted = WantedAccess(st);
    if (context.user == ::geteuid())
        return ::faccessat(AT_FDCWD, ProcPath(fd).c_str(), wanted, AT_EACCESS) == 0;
    if (context.user == 0) return (wanted & X_OK) == 0 || (st.st_mode & 0111) != 0;
    mode_t bits;
    if (st.st_uid == context.user) {
        bits = (st.st_mode >> 6) & 7;
    } else if (st.st_gid == context.group) {
        bits = (st.st_mode >> 3) & 7;
    } else {
        bits = st.st_mode & 7;
    }
    return (int(bits) & wanted) == wanted;
}

// Gives the object to the user with the owner's rights added; no bit for the group or others.
bool GiveToUser(int fd, const struct stat& st, const Context& context) {
    // A second name of a file may lead to anyone's file on the volume: such a file is not given away.
    if (!S_ISDIR(st.st_mode) && st.st_nlink > 1 && st.st_uid != context.user) return false;
    if (st.st_uid != context.user &&
        ::fchownat(fd, "", context.user, context.group, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    struct stat now;
    if (::fstat(fd, &now) != 0) return false;
    const mode_t old = now.st_mode & 07777;
    const mode_t mode = old | S_IRUSR | S_IWUSR | ((WantedAccess(st) & X_OK) ? S_IXUSR : 0);
    return mode == old || ::chmod(ProcPath(fd).c_str(), mode) == 0;
}

void RepairEntry(int parent, const char* name, const std::string& path, Context* context, int depth);

void RepairFolderEntries(int folder, const std::string& path, Context* context, int depth) {
    if (!context->recursive) return;
    if (depth >= kMaxDepth) {
        context->result = false;
        return;
    }
    const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return;
    std::vector<std::string> names;
    if (DIR* dir = ::fdopendir(listing)) {
        while (const dirent* entry = ::readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.emplace_back(entry->d_name);
        }
        ::closedir(dir);
    } else {
        ::close(listing);
    }
    for (const std::string& entry : names)
        RepairEntry(folder, entry.c_str(), path + "/" + entry, context, depth + 1);
}

void RepairEntry(int parent, const char* name, const std::string& path, Context* context, int depth) {
    const Descriptor entry(::openat(parent, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (!entry || ::fstat(entry.Get(), &st) != 0) return;
    const bool folder = S_ISDIR(st.st_mode);
    // Links, devices and the like are left alone; so are the files the filter skips.
    if (!folder && (!S_ISREG(st.st_mode) || context->filter(name))) return;

    if (!UserMayAccess(entry.Get(), st, *context)) {
        struct stat after;
        const bool fixed = GiveToUser(entry.Get(), st, *context) && ::fstat(entry.Get(), &after) == 0 &&
                           UserMayAccess(entry.Get(), after, *context);
        if (fixed) {
            Log(folder ? "Bootstrapper successfully repaired the folder permissions of '%s'."
                       : "Bootstrapper successfully repaired the file permissions of '%s'.",
                path);
        } else {
            Log(folder ? "Bootstrapper failed to fix the folder permissions of '%s'."
                       : "Bootstrapper failed to fix the file permissions of '%s'.",
                path);
            context->result = false;
        }
    }

    if (folder) {
        RepairFolderEntries(entry.Get(), path, context, depth);
        return;
    }
    struct stat now;
    if (::fstat(entry.Get(), &now) != 0) {
        Log("Bootstrapper failed to get the file info of '%s'.", path);
        return;
    }
    // Read-only: no one may write it. Normal again means its owner may.
    if ((now.st_mode & 0222) == 0) {
        if (::chmod(ProcPath(entry.Get()).c_str(), (now.st_mode & 07777) | S_IWUSR) == 0) {
            Log("Bootstrapper successfully set the file attributes of '%s'.", path);
        } else {
            Log("Bootstrapper failed to set the file attributes of '%s'.", path);
            context->result = false;
        }
    }
}

}  // namespace

bool RepairPermissions(SetupLogWriter* log, const char* folder, bool recursive, RepairFilter filter) {
    if (folder == nullptr || *folder == '\0') return false;
    {
        const Descriptor root(::open(folder, O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat st;
        if (!root || ::fstat(root.Get(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    }
    Context context;
    context.recursive = recursive;
    context.filter = filter != nullptr ? filter : IsIgnoredForRepair;
    GetRepairUser(&context.user, &context.group);
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    gRepairLog = log;
    if (ActsForAnotherUser()) {
        // Working for another user, whose links above the folder could lead anywhere: the folder
        // is reached from that user's home down, and refused when the way is not the user's own.
        std::string why;
        const Descriptor held(OpenUserFolder(path, false, &why, true));
        if (held) {
            RepairEntry(held.Get(), ".", path, &context, 0);
        } else {
            if (log != nullptr)
                log->Printf("Bootstrapper refused to repair '%s': %s.", path.c_str(), why.c_str());
            context.result = false;
        }
    } else {
        RepairEntry(AT_FDCWD, path.c_str(), path, &context, 0);
    }
    gRepairLog = nullptr;
    return context.result;
}

bool IsIgnoredForRepair(const char* name) {
    if (!Permissions::IsRepairSkippedName(name, StreamingActive())) return false;
    if (gRepairLog != nullptr) gRepairLog->Printf("Ignoring '%s'.", name);
    return true;
}

void SetRepairUser(uid_t user, gid_t group) {
    gUser = user;
    gGroup = group;
    gUserSet = true;
}

void GetRepairUser(uid_t* user, gid_t* group) {
    const bool set = gUserSet.load();
    if (user != nullptr) *user = set ? gUser.load() : ::geteuid();
    if (group != nullptr) *group = set ? gGroup.load() : ::getegid();
}

void SetStreamingActiveQuery(bool (*query)()) {
    gStreamingQuery = query;
}

}  // namespace Bootstrapper
