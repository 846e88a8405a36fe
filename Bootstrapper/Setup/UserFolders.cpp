/*
 * Opens, creates and removes entries in the home of the repair user without trusting a path name
 * twice. UserHomeFolder gives the starting point, and OpenUserFolder walks down from it one
 * component at a time, each opened relative to the descriptor of its parent and checked for its
 * owner. Refusals pass through Refuse, which stores the reason and yields -1. RemoveUserEntry uses
 * the same walk for the parent folder and then acts on the last name only.
 */
#include "Bootstrapper/Setup/UserFolders.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Bootstrapper/Setup/PermissionRepair.h"
#include "System/File/File.h"

namespace Bootstrapper {

namespace {

// O_NOFOLLOW and O_DIRECTORY make the open fail on a link or a file as the last component;
// O_CLOEXEC keeps the descriptor out of programs started meanwhile.
constexpr int kFolderOpen = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Sole owner of one descriptor, with -1 for none. Copying is forbidden because two owners would
// close the same number twice, possibly after it had been reused.
class Held {
public:
    explicit Held(int fd = -1) : fd_(fd) {}
    ~Held() {
        if (fd_ >= 0) ::close(fd_);
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    void Reset(int fd) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    int Get() const { return fd_; }
    int Release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// Stops at one character, so "/" stays "/" and does not become empty.
std::string Trimmed(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

int Refuse(std::string* why, const std::string& reason) {
    if (why != nullptr) *why = reason;
    return -1;
}

std::string OpenFailure(const std::string& path, int error) {
    // With kFolderOpen these two errors mean that the entry exists but is a link or not a folder.
    if (error == ELOOP || error == ENOTDIR) return path + " is a link or no folder";
    return path + ": " + std::strerror(error);
}

std::string OtherOwner(const std::string& path, uid_t owner, uid_t user) {
    return path + " belongs to user " + std::to_string(owner) + ", not to user " + std::to_string(user);
}

}  // namespace

bool ActsForAnotherUser() {
    uid_t user = 0;
    GetRepairUser(&user, nullptr);
    return ::geteuid() == 0 && user != 0;
}

std::string UserHomeFolder(uid_t user) {
    const passwd* entry = ::getpwuid(user);
    if (entry == nullptr || entry->pw_dir == nullptr || entry->pw_dir[0] != '/') return {};
    // Copied at once, since getpwuid returns static storage that a later account lookup may
    // overwrite.
    const std::string home = Trimmed(entry->pw_dir);
    // The same placing as the data folders get, so that both name one folder.
    const std::string root = Trimmed(Vexmoor::File::GetFolderRoot());
    // With the root "/tmp/r", "/home/player" becomes "/tmp/r/home/player", while a home already at
    // or below the root is not prefixed again.
    if (root.empty() || root == "/" || home == root || home.rfind(root + "/", 0) == 0) return home;
    return root + home;
}

bool IsInUserHome(const std::string& path) {
    uid_t user = 0;
    GetRepairUser(&user, nullptr);
    const std::string home = UserHomeFolder(user);
    const std::string target = Trimmed(path);
    // The slash in the prefix keeps "/home/player2" from counting as part of "/home/player".
    return !home.empty() && (target == home || target.rfind(home + "/", 0) == 0);
}

int OpenUserFolder(const std::string& path, bool create, std::string* why, bool lastMayBeRoots) {
    uid_t user = 0;
    gid_t group = 0;
    GetRepairUser(&user, &group);
    const std::string home = UserHomeFolder(user);
    if (home.empty()) return Refuse(why, "user " + std::to_string(user) + " has no home folder");
    const std::string target = Trimmed(path);
    if (target != home && target.rfind(home + "/", 0) != 0)
        return Refuse(why,
                      target + " is not inside the home folder " + home + " of user " + std::to_string(user));

    // The only open by full path; each later one starts from the held descriptor, so renaming a
    // folder already passed cannot redirect the walk.
    Held current(::open(home.c_str(), kFolderOpen));
    if (current.Get() < 0) return Refuse(why, OpenFailure(home, errno));
    struct stat st {};
    if (::fstat(current.Get(), &st) != 0) return Refuse(why, OpenFailure(home, errno));
    if (st.st_uid != user) return Refuse(why, OtherOwner(home, st.st_uid, user));

    std::string reached = home;
    // With home "/h/p" and target "/h/p/a/b", start is 5 and gives "a", then 7 and gives "b", then
    // 9, which ends the loop. A target equal to home skips the loop and returns the home itself.
    for (size_t start = home.size() + 1; start < target.size() + 1;) {
        size_t end = target.find('/', start);
        if (end == std::string::npos) end = target.size();
        const std::string part = target.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") continue;
        reached += "/" + part;
        // The prefix test above compares text only, so a path could still climb out of the home
        // with "..".
        if (part == "..") return Refuse(why, reached + " leaves the folder it names");
        // The exception for folders of root's holds for this component alone; one higher up is
        // refused.
        const bool last = end == target.size();
        int next = ::openat(current.Get(), part.c_str(), kFolderOpen);
        bool made = false;
        if (next < 0 && errno == ENOENT && create) {
            made = ::mkdirat(current.Get(), part.c_str(), 0755) == 0;
            // EEXIST means another process made the entry in between. It is then opened like an
            // existing one, and made stays false, so its owner is checked and not changed.
            if (!made && errno != EEXIST) return Refuse(why, OpenFailure(reached, errno));
            next = ::openat(current.Get(), part.c_str(), kFolderOpen);
        }
        if (next < 0) return Refuse(why, OpenFailure(reached, errno));
        current.Reset(next);
        if (::fstat(current.Get(), &st) != 0) return Refuse(why, OpenFailure(reached, errno));
        // Ownership is read from the opened folder, so an entry put in place of the new one by
        // somebody else does not get chowned here.
        if (made && st.st_uid == ::geteuid() && st.st_uid != user) {
            // Made here: the user's from the start, through the folder held, never by its name.
            if (::fchown(current.Get(), user, group) != 0) return Refuse(why, OpenFailure(reached, errno));
        } else if (st.st_uid != user && !(last && lastMayBeRoots && st.st_uid == 0)) {
            return Refuse(why, OtherOwner(reached, st.st_uid, user));
        }
    }
    // Gives up ownership, or the destructor would close the descriptor the caller receives.
    return current.Release();
}

bool RemoveUserEntry(const std::string& path) {
    const std::string target = Trimmed(path);
    const size_t slash = target.rfind('/');
    // Turns down a path without a slash and "/" itself, which have no parent and name to split
    // into.
    if (slash == std::string::npos || slash + 1 >= target.size()) return false;
    const Held parent(OpenUserFolder(target.substr(0, slash), false, nullptr));
    const std::string leaf = target.substr(slash + 1);
    struct stat st {};
    // Looks at the entry itself and unlinks it by name within the held parent, so a link is
    // removed and its target stays untouched.
    return parent.Get() >= 0 && ::fstatat(parent.Get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           !S_ISDIR(st.st_mode) && ::unlinkat(parent.Get(), leaf.c_str(), 0) == 0;
}

}  // namespace Bootstrapper
