#include "Agent/Admin/Beneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "Agent/Admin/AdminPaths.h"

namespace Agent::Admin {

namespace {

std::atomic<bool> g_useOpenat2{true};

bool ProbeOpenat2() {
    open_how how{};
    how.flags = O_PATH | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS;
    const long fd = ::syscall(SYS_openat2, AT_FDCWD, "/", &how, sizeof how);
    if (fd < 0) return false;
    ::close(int(fd));
    return true;
}

std::string Join(const std::vector<std::string>& components, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        if (i > 0) text += '/';
        text += components[i];
    }
    return text;
}

int Openat2(int dirfd, const std::string& relative, int flags, mode_t mode, uint64_t resolve) {
    open_how how{};
    how.flags = uint64_t(flags) | O_NOFOLLOW | O_CLOEXEC;
    how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
    how.resolve = resolve | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    for (;;) {
        const long fd = ::syscall(SYS_openat2, dirfd, relative.c_str(), &how, sizeof how);
        // The kernel asks for a retry when a rename raced the walk.
        if (fd < 0 && errno == EAGAIN) continue;
        return int(fd);
    }
}

bool IsFolder(int fd) {
    struct stat st;
    return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

// One component at a time: every folder on the way is opened without following it.
Descriptor WalkBeneath(int dirfd, const std::vector<std::string>& components, int flags, mode_t mode) {
    Descriptor current;
    int at = dirfd;
    for (size_t i = 0; i + 1 < components.size(); ++i) {
        Descriptor next(::openat(at, components[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next) return {};
        if (!IsFolder(next.Get())) {
            errno = ENOTDIR;
            return {};
        }
        current = std::move(next);
        at = current.Get();
    }
    return Descriptor(::openat(at, components.back().c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode));
}

bool ValidComponent(const std::string& component) {
    return !component.empty() && component != "." && component != ".." &&
           component.find('/') == std::string::npos && component.find('\0') == std::string::npos;
}

}  // namespace

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.Take();
    }
    return *this;
}

Descriptor::~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
}

int Descriptor::Take() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

bool SplitPathComponents(const std::string& path, std::vector<std::string>* components) {
    components->clear();
    if (path.find('\0') != std::string::npos) return false;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(start, end - start);
        if (part == "..") return false;
        if (!part.empty() && part != ".") components->push_back(std::move(part));
        start = end + 1;
    }
    return true;
}

void UseOpenat2(bool use) {
    g_useOpenat2.store(use);
}

bool Openat2Available() {
    static const bool available = ProbeOpenat2();
    return available;
}

Descriptor OpenBeneath(int dirfd, const std::vector<std::string>& components, int flags, mode_t mode) {
    for (const std::string& component : components) {
        if (!ValidComponent(component)) {
            errno = EINVAL;
            return {};
        }
    }
    if (components.empty()) return Descriptor(::openat(dirfd, ".", flags | O_CLOEXEC, mode));
    if (g_useOpenat2.load() && Openat2Available())
        return Descriptor(Openat2(dirfd, Join(components, components.size()), flags, mode, RESOLVE_BENEATH));
    return WalkBeneath(dirfd, components, flags, mode);
}

Descriptor OpenWithoutLinks(const std::string& absolutePath, int flags) {
    std::vector<std::string> components;
    if (absolutePath.empty() || absolutePath[0] != '/' || !SplitPathComponents(absolutePath, &components)) {
        errno = EINVAL;
        return {};
    }
    Descriptor top(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!top) return {};
    return OpenBeneath(top.Get(), components, flags);
}

bool RootedPath::Open(const std::string& path) {
    RootMatch match;
    if (!FindRootOf(path, &match)) return false;
    text_ = path;
    own_ = match.own;
    root_ = OpenWithoutLinks(match.resolved, O_PATH | O_DIRECTORY);
    if (!root_) return false;
    struct stat st;
    if (::fstat(root_.Get(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    // What was opened decides, not what the name showed when it was checked.
    if (!own_ && st.st_uid != GetServedUser()) return false;
    rootOwner_ = st.st_uid;
    rootGroup_ = st.st_gid;
    isRoot_ = match.relative.empty();
    if (isRoot_) {
        // The root itself is reached from its parent, by the name it has there.
        std::vector<std::string> components;
        if (!SplitPathComponents(match.resolved, &components) || components.empty()) return false;
        name_ = components.back();
        components.pop_back();
        Descriptor top(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!top) return false;
        folder_ = OpenBeneath(top.Get(), components, O_PATH | O_DIRECTORY);
        // The parent must still hold this very root.
        struct stat named;
        if (!folder_ || ::fstatat(folder_.Get(), name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
            named.st_dev != st.st_dev || named.st_ino != st.st_ino)
            return false;
        return true;
    }
    name_ = match.relative.back();
    std::vector<std::string> folder(match.relative.begin(), match.relative.end() - 1);
    folder_ = OpenBeneath(root_.Get(), folder, O_PATH | O_DIRECTORY);
    return bool(folder_) && IsFolder(folder_.Get());
}

Descriptor RootedPath::OpenTarget(int flags, mode_t mode) const {
    if (!folder_) return {};
    return OpenBeneath(folder_.Get(), {name_}, flags == 0 ? O_PATH : flags, mode);
}

Descriptor RootedPath::OpenTargetFolder() const {
    Descriptor fd = OpenTarget(O_RDONLY | O_DIRECTORY);
    if (fd && !IsFolder(fd.Get())) return {};
    return fd;
}

namespace {

// Opens the folder `component` in `current`, making it when it is missing; a folder this process
// made is given to the owner of the folder it was made in, or to `owner` when that is set.
// On the way to an install root that does not exist yet, folders of root's may be made into (the
// root's own checks allowed only a shared folder of root's as the nearest one that exists).
Descriptor OpenOrMakeFolder(int current, const std::string& component, const struct stat* owner,
                            bool towardsRoot) {
    struct stat here;
    if (::fstat(current, &here) != 0 ||
        (IsAnotherUsersEntry(here.st_uid) && !(towardsRoot && here.st_uid == 0)))
        return {};
    Descriptor next = OpenBeneath(current, {component}, O_PATH | O_DIRECTORY);
    if (!next && errno == ENOENT) {
        struct stat parent;
        if (owner == nullptr) {
            if (::fstat(current, &parent) != 0) return {};
            owner = &parent;
        }
        const bool madeHere = ::mkdirat(current, component.c_str(), 0755) == 0;
        if (!madeHere && errno != EEXIST) return {};
        next = OpenBeneath(current, {component}, O_PATH | O_DIRECTORY);
        // Only a folder this call made is given away: one that appeared meanwhile is someone's.
        struct stat made;
        if (madeHere && next && ::geteuid() == 0 && ::fstat(next.Get(), &made) == 0 &&
            made.st_uid == ::geteuid() && (made.st_uid != owner->st_uid || made.st_gid != owner->st_gid))
            ::fchownat(next.Get(), "", owner->st_uid, owner->st_gid, AT_EMPTY_PATH);
    }
    if (!next || !IsFolder(next.Get())) return {};
    return next;
}

}  // namespace

bool IsAnotherUsersEntry(uid_t owner) {
    return owner != GetServedUser();
}

bool MayChangeNamesIn(const RootedPath& path) {
    struct stat st;
    if (path.Folder() < 0 || ::fstat(path.Folder(), &st) != 0) return false;
    return !IsAnotherUsersEntry(st.st_uid) || (path.IsRoot() && st.st_uid == 0);
}

bool CreateFoldersBeneath(const std::string& path) {
    RootMatch match;
    if (!FindRootOf(path, &match)) return false;
    Descriptor root = OpenWithoutLinks(match.resolved, O_PATH | O_DIRECTORY);
    if (!root && errno == ENOENT) {
        // An install folder that does not exist yet is made where its checked path names it,
        // from the nearest folder that exists, without following links.
        // The folders made for it are the served user's.
        std::vector<std::string> components;
        if (match.own || !SplitPathComponents(match.resolved, &components)) return false;
        struct stat user {};
        user.st_uid = GetServedUser();
        user.st_gid = gid_t(-1);
        if (user.st_uid == uid_t(-1)) return false;
        passwd entry;
        passwd* found = nullptr;
        char buffer[4096];
        if (::getpwuid_r(user.st_uid, &entry, buffer, sizeof buffer, &found) == 0 && found)
            user.st_gid = found->pw_gid;
        root = Descriptor(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        for (const std::string& component : components) {
            if (!root) return false;
            root = OpenOrMakeFolder(root.Get(), component, &user, true);
        }
    }
    struct stat rootInfo;
    if (!root || ::fstat(root.Get(), &rootInfo) != 0 || !S_ISDIR(rootInfo.st_mode)) return false;
    if (!match.own && rootInfo.st_uid != GetServedUser()) return false;
    Descriptor current = std::move(root);
    for (const std::string& component : match.relative) {
        current = OpenOrMakeFolder(current.Get(), component, &rootInfo, false);
        if (!current) return false;
    }
    return true;
}

}  // namespace Agent::Admin
