#include "Agent/Admin/Commands/CommandWork.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Agent/Admin/AdminLogFolder.h"
#include "Agent/Admin/AdminPaths.h"
#include "Agent/Admin/Beneath.h"
#include "Agent/Admin/UserLinkFolder.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/DesktopEntry.h"
#include "System/File/File.h"
#include "System/Process/Process.h"

namespace Agent::Admin {

namespace {

namespace File = Vexmoor::File;

// Folders nested deeper than this are not walked (and count as a failure).
constexpr int kMaxDepth = 256;

std::string ProcPath(int descriptor) {
    char proc[64];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", descriptor);
    return proc;
}

// Changes the mode of the object an O_PATH descriptor holds, never of what a link may name.
bool ChangeMode(int descriptor, mode_t mode) {
    return ::chmod(ProcPath(descriptor).c_str(), mode) == 0;
}

bool ChangeOwner(int descriptor, uid_t owner, gid_t group) {
    return ::fchownat(descriptor, "", owner, group, AT_EMPTY_PATH) == 0;
}

// A second name of a file may lead anywhere on the volume, to a file of someone else: such a
// file is changed only when it is the root owner's already.
bool IsForeignHardLink(const struct stat& st, uid_t owner) {
    return !S_ISDIR(st.st_mode) && st.st_nlink > 1 && st.st_uid != owner;
}

bool IsAnotherUsersFolder(int folder) {
    struct stat st;
    return ::fstat(folder, &st) != 0 || IsAnotherUsersEntry(st.st_uid);
}

// A name that does not exist belongs to nobody.
bool IsAnotherUsersName(int folder, const std::string& name) {
    struct stat st;
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno != ENOENT;
    return IsAnotherUsersEntry(st.st_uid);
}

// The names in a folder, read through a descriptor of it.
bool ListFolder(int folder, std::vector<std::string>* names) {
    const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return false;
    DIR* dir = ::fdopendir(listing);
    if (!dir) {
        ::close(listing);
        return false;
    }
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        names->emplace_back(entry->d_name);
    }
    ::closedir(dir);
    return true;
}

// Attribute 1 takes every write bit away; anything else adds write for the owner.
bool ApplyAttributes(int descriptor, const struct stat& st, std::int32_t attributes) {
    const mode_t old = st.st_mode & 07777;
    const mode_t mode = (attributes & File::AttributeReadOnly) ? (old & ~mode_t(0222)) : (old | S_IWUSR);
    return mode == old || ChangeMode(descriptor, mode);
}

// ---- Folder walk with exclusions -------------------------------------------------------------

struct DeleteContext {
    bool success = true;
    bool kept = false;
    std::vector<std::string> exclusions;  // forward slashes, each ending in '/'
    uid_t owner = uid_t(-1);
};

bool OnExclusionPath(const DeleteContext& context, const std::string& folder) {
    char forward[1024];
    File::PathToForwardSlashes(folder.c_str(), forward, sizeof forward);
    const size_t length = std::strlen(forward);
    for (const std::string& exclusion : context.exclusions) {
        if (exclusion.size() >= length && ::strncasecmp(exclusion.c_str(), forward, length) == 0) return true;
    }
    return false;
}

// Removes a name that is no folder: a file loses its read-only bit first, a link goes as a link.
void DeleteName(int folder, const std::string& name, DeleteContext* context) {
    const Descriptor entry = OpenBeneath(folder, {name}, O_PATH);
    struct stat st;
    if (entry && ::fstat(entry.Get(), &st) == 0 && IsAnotherUsersEntry(st.st_uid)) {
        context->success = false;
        return;
    }
    if (entry && S_ISREG(st.st_mode) && !IsForeignHardLink(st, context->owner))
        ApplyAttributes(entry.Get(), st, File::AttributeFile);
    if (::unlinkat(folder, name.c_str(), 0) != 0) context->success = false;
}

// `folder` is the walked folder, `text` its path ending in '/'.
void DeleteEntries(int folder, const std::string& text, DeleteContext* context, int depth) {
    std::vector<std::string> names;
    if (depth >= kMaxDepth || !ListFolder(folder, &names)) {
        context->success = false;
        return;
    }
    for (const std::string& name : names) {
        struct stat st;
        if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            IsAnotherUsersEntry(st.st_uid)) {
            context->success = false;
            continue;
        }
        if (!S_ISDIR(st.st_mode)) {
            DeleteName(folder, name, context);
            continue;
        }
        // Opened without following: a folder swapped for a link since it was looked at is
        // removed as the link it now is.
        const Descriptor child = OpenBeneath(folder, {name}, O_RDONLY | O_DIRECTORY);
        if (!child) {
            DeleteName(folder, name, context);
            continue;
        }
        struct stat opened;
        if (::fstat(child.Get(), &opened) != 0 || IsAnotherUsersEntry(opened.st_uid)) {
            context->success = false;
            continue;
        }
        const std::string childText = text + name + "/";
        const bool excluded = OnExclusionPath(*context, childText);
        std::vector<std::string> inside;
        const bool empty = ListFolder(child.Get(), &inside) && inside.empty();
        if (!excluded || empty) {
            DeleteEntries(child.Get(), childText, context, depth + 1);
            if (::unlinkat(folder, name.c_str(), AT_REMOVEDIR) != 0 && !excluded) context->success = false;
        } else {
            context->kept = true;
        }
    }
}

// ---- Ownership and modes without following links ----------------------------------------------

bool RepairEntry(int descriptor, const struct stat& st, uid_t owner, gid_t group, int depth);

// `folder` may be an O_PATH descriptor: the listing is opened through it, so it is the same folder.
bool RepairFolderEntries(int folder, uid_t owner, gid_t group, int depth) {
    if (depth >= kMaxDepth) return false;
    std::vector<std::string> names;
    if (!ListFolder(folder, &names)) return false;
    bool ok = true;
    for (const std::string& name : names) {
        const Descriptor child = OpenBeneath(folder, {name}, O_PATH);
        struct stat st;
        if (!child || ::fstat(child.Get(), &st) != 0) {
            ok = false;
        } else if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) {
            if (!RepairEntry(child.Get(), st, owner, group, depth + 1)) ok = false;
        }
        // Links, devices, pipes and sockets are left as they are.
    }
    return ok;
}

bool RepairEntry(int descriptor, const struct stat& st, uid_t owner, gid_t group, int depth) {
    const bool folder = S_ISDIR(st.st_mode);
    if (IsForeignHardLink(st, owner) || IsAnotherUsersEntry(st.st_uid)) return false;
    bool ok = true;
    if ((st.st_uid != owner || st.st_gid != group) && !ChangeOwner(descriptor, owner, group)) ok = false;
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

// A file this process made for the root's owner is given to that owner.
// A file this process made as root goes to the owner of where it lies.
void GiveTo(int descriptor, uid_t owner, gid_t group) {
    struct stat st;
    if (::geteuid() != 0 || ::fstat(descriptor, &st) != 0 || st.st_uid != ::geteuid()) return;
    if (st.st_uid != owner || st.st_gid != group) ChangeOwner(descriptor, owner, group);
}

void GiveToRootOwner(int descriptor, const RootedPath& path) {
    GiveTo(descriptor, path.RootOwner(), path.RootGroup());
}

// Replaces whatever file has the name in the folder by a new file with the alias of the target:
// the old name is removed, never written through, and the new file is made afresh.
// The path layer reads back slashes as separators; the paths are cut to 1023 characters.
std::string ForwardSlashed(const char* path) {
    char forward[1024];
    File::PathToForwardSlashes(path, forward, sizeof forward);
    return forward;
}

bool ReplaceWithAlias(int folder, const std::string& name, const char* targetPath, uid_t owner, gid_t group) {
    struct stat st;
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) return false;
    if (IsAnotherUsersFolder(folder) || IsAnotherUsersName(folder, name)) return false;
    ::unlinkat(folder, name.c_str(), 0);  // whatever was there; its result does not matter
    // A desktop entry, which the desktop opens as the target (an alias record no desktop here reads).
    const std::string alias = Vexmoor::Platform::Foundation::MakeDesktopEntry(targetPath);
    if (alias.empty()) return false;
    // A new file only: something that appeared at the link path since the deletion is not followed.
    const Descriptor file = OpenBeneath(folder, {name}, O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (!file) return false;
    GiveTo(file.Get(), owner, group);
    size_t done = 0;
    while (done < alias.size()) {
        const ssize_t put = ::write(file.Get(), alias.data() + done, alias.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        done += size_t(put);
    }
    return true;
}

bool CopyFile(int source, int destination) {
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(source, buffer, sizeof buffer);
        if (got == 0) return true;
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(destination, buffer + done, size_t(got - done));
            if (put < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            done += put;
        }
    }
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
    // A cut path would name another folder.
    if (std::strlen(folderPath) > 1022) return false;
    RootedPath path;
    if (!path.Open(folderPath)) return false;
    const Descriptor folder = path.OpenTargetFolder();
    if (!folder) return false;  // not an existing folder (a link to one is none)
    if (IsAnotherUsersFolder(folder.Get()) || !MayChangeNamesIn(path)) return false;
    context.owner = path.RootOwner();
    char text[1024];
    std::snprintf(text, sizeof text, "%s", folderPath);
    File::AddTrailingSeparator(text, sizeof text, 0);

    DeleteEntries(folder.Get(), text, &context, 0);
    if (!context.success) return false;
    if (context.kept) return true;  // the folder stays with what was excluded
    if (::unlinkat(path.Folder(), path.Name().c_str(), AT_REMOVEDIR) != 0) return false;
    struct stat st;
    return ::fstatat(path.Folder(), path.Name().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
           !S_ISDIR(st.st_mode);
}

bool DeleteFileBeneath(const char* path) {
    RootedPath target;
    if (!path || !target.Open(path) || target.IsRoot()) return false;
    if (!MayChangeNamesIn(target) || IsAnotherUsersName(target.Folder(), target.Name())) return false;
    return ::unlinkat(target.Folder(), target.Name().c_str(), 0) == 0;
}

bool MoveBeneath(const char* oldPath, const char* newPath) {
    RootedPath source;
    RootedPath destination;
    if (!oldPath || !newPath || !source.Open(oldPath) || !destination.Open(newPath)) return false;
    // Neither what moves nor the folders it leaves and enters may be another user's.
    if (IsAnotherUsersName(source.Folder(), source.Name()) || !MayChangeNamesIn(source) ||
        !MayChangeNamesIn(destination))
        return false;
    struct stat st;
    // An existing destination is never replaced.
    if (::fstatat(destination.Folder(), destination.Name().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return false;
    if (::renameat2(source.Folder(), source.Name().c_str(), destination.Folder(), destination.Name().c_str(),
                    RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EINVAL) {
        // A file system without the no-replace rename: the check above has to do.
        if (::renameat(source.Folder(), source.Name().c_str(), destination.Folder(),
                       destination.Name().c_str()) == 0)
            return true;
    }
    if (errno != EXDEV) return false;
    const Descriptor from = source.OpenTarget(O_RDONLY);
    if (!from || ::fstat(from.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const Descriptor to = destination.OpenTarget(O_WRONLY | O_CREAT | O_EXCL, st.st_mode & 0777);
    if (!to) return false;
    GiveToRootOwner(to.Get(), destination);
    if (!CopyFile(from.Get(), to.Get()) || ::fsync(to.Get()) != 0) {
        ::unlinkat(destination.Folder(), destination.Name().c_str(), 0);
        return false;
    }
    return ::unlinkat(source.Folder(), source.Name().c_str(), 0) == 0;
}

bool CreateAlias(const char* target, const char* link) {
    if (!target || !link) return false;
    RootedPath at;
    if (!at.Open(ForwardSlashed(link)) || at.IsRoot()) return false;
    return ReplaceWithAlias(at.Folder(), at.Name(), ForwardSlashed(target).c_str(), at.RootOwner(),
                            at.RootGroup());
}

bool CreateAliasInUserFolder(const char* target, const char* link, LinkFolderRefusal* refusal) {
    if (refusal) *refusal = LinkFolderRefusal::BadName;
    if (!target || !link) return false;
    UserLinkFolder at;
    const LinkFolderRefusal found = OpenUserLinkFolder(ForwardSlashed(link), &at);
    if (refusal) *refusal = found;
    if (found != LinkFolderRefusal::None) return false;
    return ReplaceWithAlias(at.folder.Get(), at.name, ForwardSlashed(target).c_str(), at.owner, at.group);
}

bool FindInstallRootOwner(const char* path, uid_t* owner, gid_t* group) {
    RootedPath at;
    if (!path || !at.Open(path)) return false;
    uid_t user = at.RootOwner();
    gid_t userGroup = at.RootGroup();
    // The Agent's own folder belongs to the user the Agent runs for, whoever owns it now.
    const uid_t served = GetServedUser();
    if (at.IsOwnRoot() && served != uid_t(-1)) {
        user = served;
        passwd entry;
        passwd* found = nullptr;
        char buffer[4096];
        if (::getpwuid_r(served, &entry, buffer, sizeof buffer, &found) == 0 && found)
            userGroup = found->pw_gid;
    }
    if (owner) *owner = user;
    if (group) *group = userGroup;
    return true;
}

bool RepairOwnership(const char* path, uid_t owner, gid_t group) {
    RootedPath at;
    if (!path || !*path || !at.Open(path)) return false;
    const Descriptor descriptor = at.OpenTarget(O_PATH);
    struct stat st;
    return descriptor && ::fstat(descriptor.Get(), &st) == 0 &&
           (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) && RepairEntry(descriptor.Get(), st, owner, group, 0);
}

bool CheckAccessBeneath(const char* path, std::uint32_t flags) {
    RootedPath at;
    if (!path || !at.Open(path)) return false;
    const Descriptor descriptor = at.OpenTarget(O_PATH);
    struct stat st;
    if (!descriptor || ::fstat(descriptor.Get(), &st) != 0 || S_ISLNK(st.st_mode)) return false;
    int mode = 0;
    if (flags & 1) mode |= R_OK;
    if (flags & 2) mode |= W_OK;
    if (flags & 4) mode |= X_OK;
    return ::access(ProcPath(descriptor.Get()).c_str(), mode == 0 ? F_OK : mode) == 0;
}

bool SetOwnerAttributes(const char* path, std::int32_t attributes) {
    RootedPath at;
    if (!path || !at.Open(path)) return false;
    const Descriptor descriptor = at.OpenTarget(O_PATH);
    struct stat st;
    if (!descriptor || ::fstat(descriptor.Get(), &st) != 0) return false;
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return false;
    if (IsForeignHardLink(st, at.RootOwner()) || IsAnotherUsersEntry(st.st_uid)) return false;
    return ApplyAttributes(descriptor.Get(), st, attributes);
}

bool PreallocateFast(const char* path, std::uint64_t size) {
    // Kept to privileged processes, as on the platform this was designed for.
    if (::geteuid() != 0 || !path) return false;
    RootedPath at;
    if (!at.Open(path) || at.IsRoot() || !MayChangeNamesIn(at)) return false;
    // An existing file must be the user's; a new one is made afresh and given to the user at once.
    Descriptor file = at.OpenTarget(O_RDWR);
    bool made = false;
    if (!file && errno == ENOENT) {
        file = at.OpenTarget(O_RDWR | O_CREAT | O_EXCL, 0644);
        made = bool(file);
    }
    struct stat st;
    if (!file || ::fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (made) {
        GiveToRootOwner(file.Get(), at);
    } else if (IsForeignHardLink(st, at.RootOwner()) || IsAnotherUsersEntry(st.st_uid)) {
        return false;
    }
    const off_t target = static_cast<off_t>(size);
    if (target < 0) return false;
    if (target > 0 && ::fallocate(file.Get(), 0, 0, target) != 0) return false;
    return ::ftruncate(file.Get(), target) == 0;
}

Descriptor OpenProgram(const std::string& program, bool rootOnly, std::string* why) {
    std::string scratch;
    if (!why) why = &scratch;
    std::vector<std::string> components;
    if (program.empty() || program[0] != '/' || !SplitPathComponents(program, &components) ||
        components.empty()) {
        *why = "it is no absolute path";
        return {};
    }
    // One component at a time from "/", never through a link, each folder judged by what was
    // opened: the program reached is the one that was checked.
    Descriptor current(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    std::string walked;
    for (size_t i = 0; i <= components.size(); ++i) {
        struct stat st;
        const std::string shown = walked.empty() ? "/" : walked;
        if (!current || ::fstat(current.Get(), &st) != 0) {
            *why = errno == ELOOP ? "\"" + walked + "\" is a link" : "\"" + shown + "\" cannot be opened";
            return {};
        }
        if (rootOnly && st.st_uid != 0) {
            *why = "\"" + shown + "\" does not belong to root";
            return {};
        }
        if (rootOnly && (st.st_mode & (S_IWGRP | S_IWOTH))) {
            *why = "\"" + shown + "\" is writable by others than root";
            return {};
        }
        if (i == components.size()) {
            if (!S_ISREG(st.st_mode)) {
                *why = "it is no regular file";
                return {};
            }
            return current;
        }
        walked += "/" + components[i];
        const int flags = i + 1 < components.size() ? O_PATH | O_DIRECTORY : O_PATH;
        current = OpenBeneath(current.Get(), {components[i]}, flags);
    }
    return {};
}

bool IsRootOnlyProgram(const std::string& program, std::string* why) {
    return bool(OpenProgram(program, true, why));
}

bool StartOpenedProgram(int program, const std::string& shownPath, const std::vector<std::string>& arguments,
                        bool blocking) {
    // Everything the child needs is made before the fork: it only makes system calls.
    std::vector<std::string> split = Vexmoor::Process::SplitArguments(arguments);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(shownPath.c_str()));
    for (std::string& argument : split) argv.push_back(argument.data());
    argv.push_back(nullptr);
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return false;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return false;
    }
    if (pid == 0) {
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        struct sigaction defaults {};
        defaults.sa_handler = SIG_DFL;
        ::sigaction(SIGPIPE, &defaults, nullptr);
        ::sigaction(SIGCHLD, &defaults, nullptr);
        // A script's interpreter opens it again through this descriptor, so the program keeps it.
        ::fcntl(program, F_SETFD, 0);
        ::syscall(SYS_execveat, program, "", argv.data(), environ, AT_EMPTY_PATH);
        const int error = errno;
        if (::write(report[1], &error, sizeof error) < 0) {
            // Nobody to tell.
        }
        ::_exit(127);
    }
    ::close(report[1]);
    int error = 0;
    ssize_t got;
    do {
        got = ::read(report[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got > 0) {
        int status;
        ::waitpid(pid, &status, 0);
        errno = error;
        return false;
    }
    if (blocking) {
        int status;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    } else {
        std::thread([pid] {
            int status;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    }
    return true;
}

bool StartProgram(const char* programPath, const std::vector<std::string>& arguments, bool blocking) {
    if (!programPath) return false;
    const std::string program = File::IsDirectory(programPath)
                                    ? Vexmoor::Platform::Foundation::GetBundleExecutablePath(programPath)
                                    : std::string(programPath);
    const Descriptor opened = OpenProgram(program, false, nullptr);
    return opened && StartOpenedProgram(opened.Get(), program, arguments, blocking);
}

std::string ArgumentLogText(const std::vector<std::string>& arguments) {
    std::string text;
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0) text += '\n';
        // Each argument keeps to its own line: a line break inside one is shown, not written.
        text += EscapeLineBreaks(arguments[i]);
    }
    std::string out;
    for (char c : text) {
        if (c != '"') out += c;
    }
    return out;
}

}  // namespace Agent::Admin
