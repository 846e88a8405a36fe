// Paths opened beneath a folder that is held open. The administrator Agent acts as root on paths
// that a user can change while it works: a folder checked by name may be a link to somewhere else
// a moment later. So every path is reached from a descriptor of its install root, one component at
// a time, without following any symbolic link and without "..", and the work is done on the
// descriptors that were reached (the *at calls), never on the path text again.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace Agent::Admin {

// An owned descriptor.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(other.Take()) {}
    Descriptor& operator=(Descriptor&& other) noexcept;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor();

    int Get() const { return fd_; }
    int Take();
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// The components of an absolute or relative path; false for a ".." component (a link target's
// parent is not what the text shows) or a NUL. Empty and "." components are dropped.
bool SplitPathComponents(const std::string& path, std::vector<std::string>* components);

// Opens `components` below the folder `dirfd` with openat2 (RESOLVE_BENEATH and
// RESOLVE_NO_SYMLINKS), or, where the kernel has no openat2, one component at a time with
// O_NOFOLLOW. Every component but the last is opened as a folder; the last with `flags` (to which
// O_NOFOLLOW and O_CLOEXEC are added) and `mode`. No components opens `dirfd` itself again.
Descriptor OpenBeneath(int dirfd, const std::vector<std::string>& components, int flags, mode_t mode = 0);
// An absolute path from "/" the same way (no component may be a link).
Descriptor OpenWithoutLinks(const std::string& absolutePath, int flags);

// For tests: false makes OpenBeneath take the step-by-step way even where openat2 exists.
void UseOpenat2(bool use);
bool Openat2Available();

// A path inside a known install root, opened for work: the folder that holds its last component
// and that name. When the path is the root itself, the folder is the root's parent.
class RootedPath {
public:
    // Finds the known root that holds the path (the topmost, by the text of the path; the Agent's
    // own folder counts as one), checks it, and opens the folder of the last component beneath
    // it. False when the path is in no usable root, has "..", a folder on the way is missing or
    // a link, or the opened install root (not the Agent's own) is not the served user's.
    bool Open(const std::string& path);

    int Folder() const { return folder_.Get(); }
    const std::string& Name() const { return name_; }
    int Root() const { return root_.Get(); }
    // The text of the path as it was given.
    const std::string& Text() const { return text_; }
    bool IsRoot() const { return isRoot_; }
    // The root is the Agent's own folder rather than a product's.
    bool IsOwnRoot() const { return own_; }
    // The owner and group of the install root, read from its descriptor.
    uid_t RootOwner() const { return rootOwner_; }
    gid_t RootGroup() const { return rootGroup_; }

    // The last component opened without following it (flags as OpenBeneath; O_PATH when 0).
    Descriptor OpenTarget(int flags, mode_t mode = 0) const;
    // Opens the folder named by the path itself (a folder, not a link to one).
    Descriptor OpenTargetFolder() const;

private:
    Descriptor root_;
    Descriptor folder_;
    std::string name_;
    std::string text_;
    bool isRoot_ = false;
    bool own_ = false;
    uid_t rootOwner_ = uid_t(-1);
    gid_t rootGroup_ = gid_t(-1);
};

// Creates the folder and its missing parents beneath the root of the path, each created folder
// given to the root's owner (the install root that does not exist yet to the user served) when
// this process may give files away. A folder of another user on the way is not made into. True
// when the folder exists as a real folder afterwards.
bool CreateFoldersBeneath(const std::string& path);

// True when a file or folder with this owner belongs to someone else than the user served (root
// too, unless root is the user served): the administrator commands never move, delete, change or
// make into it. What they make themselves they give to the user at once, so nothing of root's
// inside an install folder is theirs to change (the administrator Agent's own log folder, say).
bool IsAnotherUsersEntry(uid_t owner);
// True when names in the folder that holds the path's last component may be added or removed:
// the folder is the served user's, or, for the install root itself, the folder of root's that
// holds everyone's folders (where this install made it).
bool MayChangeNamesIn(const RootedPath& path);

}  // namespace Agent::Admin
