// The folders that administrator commands may work in: the Agent's own root folder and the
// install folders of the products it knows. The administrator Agent acts as root, so a path it is
// asked to touch must lie inside one of them, and a folder is taken as an install folder only
// when it is no system folder, lies in no other user's home, and belongs to the user served (or
// does not exist yet, so that this install makes it for that user).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Agent::Admin {

// Why a folder may not be an install folder.
enum class RootRefusal {
    None,
    NotAbsolute,     // empty, relative, or with a ".." component
    SystemFolder,    // "/", a folder of the system, or a folder that holds everyone's data
    OtherUsersHome,  // the home folder of another user, or inside it
    NotTheUsers,     // belongs to root or another user, or would be made in such a folder
};
const char* DescribeRootRefusal(RootRefusal refusal);

struct UserHome {
    uid_t uid;
    std::string folder;
};

// The refusal for a folder given with every link resolved, by its text. Inside /opt a folder is
// allowed (it is not itself); everything inside /bin, /boot, /dev, /etc, /lib*, /proc, /root,
// /run, /sbin, /srv, /sys, /usr (/usr/local too) and /var is not, nor "/", /home, /media, /mnt,
// /opt and /tmp themselves. `homes` lists the users' home folders; a home that is "/" or a
// system folder already counts as no home.
RootRefusal CheckInstallRoot(const std::string& resolved, uid_t servedUser,
                             const std::vector<UserHome>& homes);
// The refusal for a folder given with every link resolved, by who owns it: an existing folder
// must belong to the served user; a missing one is made by this install for that user, so the
// nearest folder that exists must be the user's, or one that holds everyone's folders (/opt,
// /tmp, /home, /media, /mnt). An unknown user (uid_t(-1)) owns nothing.
RootRefusal CheckInstallRootOwner(const std::string& resolved, uid_t servedUser);
// Every user's home folder from the user database, each also with its links resolved.
std::vector<UserHome> ReadUserHomes();

// The user the commands act for: in the administrator Agent the owner of the parent Agent's
// listening socket (the kernel's view, not what the parent says); otherwise this process's user.
uid_t GetServedUser();
// For tests: a fixed served user; uid_t(-1) goes back to finding it.
void SetServedUser(uid_t uid);
// The owner of the TCP socket listening on 127.0.0.1:<port> (or on any address) in the text of
// /proc/net/tcp (ipv6 false) or /proc/net/tcp6. False when there is none.
bool FindListenerUid(const std::string& table, bool ipv6, uint16_t port, uid_t* uid);

// Adds a folder (an absolute path; kept as given and resolved at every check, so it may be
// created later) after CheckInstallRoot of its resolved form; a refusal is logged and answered.
RootRefusal RegisterInstallRoot(const std::string& path);
// RegisterInstallRoot; true when it was added.
bool AddKnownRoot(const std::string& path);
void RemoveKnownRoot(const std::string& path);
// The registered folders, without the Agent's own root folder.
std::vector<std::string> GetKnownRoots();
// Changes with every folder added or removed.
uint64_t GetKnownRootsGeneration();

// The install folder of the product a command list belongs to. While a scope is open on this
// thread, FindRootOf and IsInsideKnownRoots see that folder as the only root (and only while it
// is a known root that is still acceptable), and a path that holds another known root is outside
// it: a product's uninstall list acts inside its own folder and nowhere else. An empty folder
// holds nothing. Scopes nest; the innermost holds.
class ScopedSourceRoot {
public:
    explicit ScopedSourceRoot(std::optional<std::string> root);
    ~ScopedSourceRoot();
    ScopedSourceRoot(const ScopedSourceRoot&) = delete;
    ScopedSourceRoot& operator=(const ScopedSourceRoot&) = delete;

private:
    std::optional<std::string> previous_;
};
// The folder of the innermost open scope of this thread; none outside every scope.
std::optional<std::string> GetSourceRoot();

// A root that holds a path, by the text of the path.
struct RootMatch {
    std::string resolved;               // the root with its links resolved, checked again now
    std::vector<std::string> relative;  // the components of the path below it
    bool own = false;                   // the Agent's own root folder
};
// The topmost usable root whose text, as registered or resolved, begins the path's components.
// False when none does or the path has a ".." component.
bool FindRootOf(const std::string& path, RootMatch* match);

// True when the path is absolute, has no ".." component, and, with every symbolic link of its
// existing part resolved, is a known root or lies below one (a known root that does not exist yet
// counts where it would be made). With resolveLast false the last
// component is taken as it stands (for work on a link itself, which never follows it); its
// folder is still resolved.
bool IsInsideKnownRoots(const std::string& path, bool resolveLast = true);

// The path with every link of its existing part resolved and the missing rest appended; empty
// when the path is not absolute, has a ".." component, or an existing part cannot be resolved
// (a dangling link, a loop, no permission).
std::string ResolveExistingPart(const std::string& path);

}  // namespace Agent::Admin
