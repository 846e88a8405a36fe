/*
 * Decides which folders commands may work in and whether a path lies in one of them.
 * RegisterInstallRoot keeps the text of an accepted folder in a list behind a mutex; FindRootOf
 * and IsInsideKnownRoots resolve and check a registered folder again before they accept it, since
 * links and owners can change after registration. Both go through UsableRoots, which narrows the
 * list to at most one folder while a ScopedSourceRoot names one on the thread. The checks depend
 * on GetServedUser, which in admin mode looks the user up in the kernel's TCP tables.
 */
#include "Agent/Admin/AdminPaths.h"

#include <limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>

#include "Agent/Admin/AdminLogFolder.h"
#include "Agent/Log/AgentLog.h"
#include "Agent/Options/AgentOptions.h"
#include "Agent/Util/Identity.h"

namespace Agent::Admin {

namespace {

std::mutex& RootsLock() {
    static std::mutex lock;
    return lock;
}

// Holds the folders as text without a trailing slash. The caller keeps RootsLock() for as long as
// it uses the reference.
std::vector<std::string>& Roots() {
    static std::vector<std::string> roots;
    return roots;
}

std::atomic<uint64_t> g_generation{0};
// No value means no scope, so all known roots count; an empty string is a scope that matches no
// root. A thread started inside a scope begins without one.
thread_local std::optional<std::string> t_sourceRoot;
std::atomic<uid_t> g_fixedServedUser{uid_t(-1)};

// Empty and "." components are dropped, so "/a//./b/" gives a and b. A ".." stays in the result
// and is also reported: hasParentStep is set to true but never to false, so the caller must
// initialise it.
std::vector<std::string> SplitComponents(const std::string& path, bool* hasParentStep) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(start, end - start);
        if (part == "..") *hasParentStep = true;
        if (!part.empty() && part != ".") parts.push_back(std::move(part));
        start = end + 1;
    }
    return parts;
}

// Empty when the path is missing, unreachable or a loop of links; callers must take that as
// unknown, not as a folder.
std::string Realpath(const std::string& path) {
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) == nullptr) return {};
    return resolved;
}

// A lone "/" is kept, because IsBelow takes an empty string as no root.
std::string StripTrailing(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// Compares text only, so both sides must already be resolved and free of trailing slashes.
bool IsBelow(const std::string& path, const std::string& root) {
    if (root.empty()) return false;
    if (path == root) return true;
    if (root == "/") return true;
    // The character after the prefix must be a slash: "/opt/app2" begins with "/opt/app" but is
    // not below it, while "/opt/app/bin" is.
    return path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/';
}

// Folders whose whole tree belongs to the system.
constexpr const char* kSystemTrees[] = {"/bin",   "/boot",   "/dev",        "/etc",  "/lib",  "/lib32",
                                        "/lib64", "/libx32", "/lost+found", "/proc", "/root", "/run",
                                        "/sbin",  "/snap",   "/srv",        "/sys",  "/usr",  "/var"};
// Folders that hold everyone's folders: never a root themselves, though a folder in them may be.
constexpr const char* kSharedFolders[] = {"/", "/home", "/media", "/mnt", "/opt", "/tmp", "/usr/local"};

// The two lists have different reach: equality for shared folders, the whole tree for system ones.
// "/opt" matches the first, "/usr/local/app" the second through "/usr", and "/opt/app" neither.
bool IsSystemFolder(const std::string& path) {
    for (const char* shared : kSharedFolders)
        if (path == shared) return true;
    // /usr/local is the system's too: its programs run for every user, root included.
    for (const char* tree : kSystemTrees)
        if (IsBelow(path, tree)) return true;
    return false;
}

// Tries the IPv4 table first, then the IPv6 one, where an IPv6 socket that also takes IPv4
// connections is listed. A table that cannot be read gives empty text and so no match.
uid_t FindParentListenerUid() {
    const int32_t port = GetAgentOptions().parentPort;
    if (port <= 0 || port > 65535) return uid_t(-1);
    for (const bool ipv6 : {false, true}) {
        std::ifstream in(ipv6 ? "/proc/net/tcp6" : "/proc/net/tcp");
        std::stringstream text;
        text << in.rdbuf();
        uid_t uid = uid_t(-1);
        if (FindListenerUid(text.str(), ipv6, uint16_t(port), &uid)) return uid;
    }
    return uid_t(-1);
}

// The known roots a command may work in now, as registered: all of them, or inside a source scope
// the one the scope names (by its text or by where both lead), or none when it names no known root.
// `others` gets the known roots left out, `includeOwn` whether the Agent's own folder counts.
std::vector<std::string> UsableRoots(std::vector<std::string>* others, bool* includeOwn) {
    std::vector<std::string> known = GetKnownRoots();
    const std::optional<std::string> source = t_sourceRoot;
    *includeOwn = !source.has_value();
    if (!source) return known;
    std::vector<std::string> usable;
    const std::string text = StripTrailing(*source);
    const std::string real = text.empty() ? std::string() : Realpath(text);
    for (std::string& root : known) {
        // The scope may name the root by another path, so real paths are compared as well as text.
        // Only the first match becomes usable; a second known name of the same folder goes to
        // others, where HoldsOtherRoot skips it by its real path.
        const bool same = !text.empty() && (root == text || (!real.empty() && Realpath(root) == real));
        (same && usable.empty() ? usable : *others).push_back(std::move(root));
    }
    return usable;
}

// True when a known root outside the scope lies at the resolved path or below it: acting on the
// path would reach into another product's folder.
bool HoldsOtherRoot(const std::string& resolved, const std::vector<std::string>& others,
                    const std::string& sourceReal) {
    for (const std::string& other : others) {
        const std::string real = Realpath(other);
        if (real.empty() || real == sourceReal) continue;  // the same folder under another name
        // The other root is tested for lying below the path, not the reverse: acting on "/opt/a"
        // would reach a root at "/opt/a/plugin", acting on "/opt/a/bin" would not.
        if (IsBelow(real, StripTrailing(resolved))) return true;
    }
    return false;
}

}  // namespace

// The outer value is saved before it is replaced, so scopes must end in reverse order on the
// thread that opened them, as local variables do. A root without a value lifts the restriction
// until this scope ends.
ScopedSourceRoot::ScopedSourceRoot(std::optional<std::string> root) : previous_(t_sourceRoot) {
    t_sourceRoot = std::move(root);
}

ScopedSourceRoot::~ScopedSourceRoot() {
    t_sourceRoot = previous_;
}

std::optional<std::string> GetSourceRoot() {
    return t_sourceRoot;
}

const char* DescribeRootRefusal(RootRefusal refusal) {
    switch (refusal) {
        case RootRefusal::None:
            return "accepted";
        case RootRefusal::NotAbsolute:
            return "not an absolute path";
        case RootRefusal::SystemFolder:
            return "a system folder";
        case RootRefusal::OtherUsersHome:
            return "inside another user's home folder";
        case RootRefusal::NotTheUsers:
            return "not the user's own folder";
    }
    return "refused";
}

RootRefusal CheckInstallRoot(const std::string& resolved, uid_t servedUser,
                             const std::vector<UserHome>& homes) {
    bool parentStep = false;
    if (resolved.empty() || resolved[0] != '/') return RootRefusal::NotAbsolute;
    // Called only for the ".." flag; the components are not needed.
    SplitComponents(resolved, &parentStep);
    if (parentStep) return RootRefusal::NotAbsolute;
    const std::string path = StripTrailing(resolved);
    if (IsSystemFolder(path)) return RootRefusal::SystemFolder;
    for (const UserHome& home : homes) {
        if (home.uid == servedUser) continue;
        const std::string folder = StripTrailing(home.folder);
        // A home of "/" would otherwise put every path inside another user's home, and accounts of
        // services often have such a home or one in a system tree.
        if (folder.empty() || folder[0] != '/' || IsSystemFolder(folder)) continue;
        if (IsBelow(path, folder)) return RootRefusal::OtherUsersHome;
    }
    return RootRefusal::None;
}

RootRefusal CheckInstallRootOwner(const std::string& resolved, uid_t servedUser) {
    if (servedUser == uid_t(-1) || resolved.empty() || resolved[0] != '/') return RootRefusal::NotTheUsers;
    std::string path = StripTrailing(resolved);
    bool missing = false;
    // Climbs towards "/" until something exists. For "/opt/app/data" with only /opt present, two
    // steps up set missing and reach /opt, which is accepted as shared though root owns it. Had
    // /opt/app existed as root's, it would be refused.
    for (;;) {
        struct stat st {};
        // With lstat a link fails the folder test instead of passing with its target's owner.
        if (::lstat(path.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) return RootRefusal::NotTheUsers;
            if (st.st_uid == servedUser) return RootRefusal::None;
            // A folder this install will make goes to the user; it may stand where everyone's do.
            if (missing && path != "/" && path != "/usr/local") {
                for (const char* shared : kSharedFolders)
                    if (path == shared) return RootRefusal::None;
            }
            return RootRefusal::NotTheUsers;
        }
        // Only a missing entry allows a step up; after another error the owner is unknown. The
        // test for "/" ends the loop.
        if (errno != ENOENT || path == "/") return RootRefusal::NotTheUsers;
        missing = true;
        const size_t slash = path.rfind('/');
        // For "/app" the slash is at 0, and substr(0, 0) would leave an empty path.
        path = slash == 0 ? std::string("/") : path.substr(0, slash);
    }
}

std::vector<UserHome> ReadUserHomes() {
    // The user database's walk has one cursor for the whole process.
    static std::mutex walk;
    std::vector<UserHome> homes;
    {
        std::lock_guard<std::mutex> guard(walk);
        setpwent();
        // The next getpwent call may overwrite the entry, so its fields are copied out at once.
        while (const passwd* entry = getpwent()) {
            if (entry->pw_dir != nullptr && entry->pw_dir[0] == '/')
                homes.push_back({entry->pw_uid, entry->pw_dir});
        }
        endpwent();
    }
    // The count is fixed first because resolved homes are appended to the same vector. With
    // /home/u1 linked to /data/u1, both are listed under one uid, so a resolved install path still
    // matches that home.
    const size_t count = homes.size();
    for (size_t i = 0; i < count; ++i) {
        const std::string real = Realpath(homes[i].folder);
        if (!real.empty() && real != StripTrailing(homes[i].folder)) homes.push_back({homes[i].uid, real});
    }
    return homes;
}

uid_t GetServedUser() {
    const uid_t fixed = g_fixedServedUser.load();
    if (fixed != uid_t(-1)) return fixed;
    if (!GetAgentOptions().adminMode) return geteuid();
    // The parent keeps its socket for the administrator Agent's life.
    static std::atomic<uid_t> found{uid_t(-1)};
    uid_t uid = found.load();
    if (uid == uid_t(-1)) {
        uid = FindParentListenerUid();
        // A failed search stores uid_t(-1) again, so the next call searches anew; an owner once
        // found is kept.
        found.store(uid);
    }
    return uid;
}

void SetServedUser(uid_t uid) {
    g_fixedServedUser.store(uid);
}

bool FindListenerUid(const std::string& table, bool ipv6, uint16_t port, uid_t* uid) {
    char wantedLoopback[64];
    char wantedAny[64];
    if (ipv6) {
        std::snprintf(wantedLoopback, sizeof wantedLoopback, "0000000000000000FFFF00000100007F:%04X", port);
        std::snprintf(wantedAny, sizeof wantedAny, "00000000000000000000000000000000:%04X", port);
    } else {
        std::snprintf(wantedLoopback, sizeof wantedLoopback, "0100007F:%04X", port);
        std::snprintf(wantedAny, sizeof wantedAny, "00000000:%04X", port);
    }
    std::istringstream lines(table);
    std::string line;
    std::getline(lines, line);  // the header
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits;
        long owner = -1;
        // The owner's uid is the eighth field; a line that is too short or has no number there is
        // skipped.
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> owner))
            continue;
        if (state != "0A") continue;  // listening
        if (strcasecmp(local.c_str(), wantedLoopback) != 0 && strcasecmp(local.c_str(), wantedAny) != 0)
            continue;
        if (owner < 0) continue;
        if (uid) *uid = uid_t(owner);
        return true;
    }
    return false;
}

RootRefusal RegisterInstallRoot(const std::string& path) {
    bool parentStep = false;
    if (path.empty() || path[0] != '/') return RootRefusal::NotAbsolute;
    SplitComponents(path, &parentStep);
    if (parentStep) return RootRefusal::NotAbsolute;
    // Empty for a dangling link or a loop, which is then answered as NotAbsolute, since nobody can
    // tell where the folder would be.
    const std::string resolved = ResolveExistingPart(path);
    RootRefusal refusal = resolved.empty() ? RootRefusal::NotAbsolute
                                           : CheckInstallRoot(resolved, GetServedUser(), ReadUserHomes());
    if (refusal == RootRefusal::None) refusal = CheckInstallRootOwner(resolved, GetServedUser());
    if (refusal != RootRefusal::None) {
        LogOut(kAgentErrorsLog, "Refused install folder \"%s\": %s\n", EscapeLineBreaks(path).c_str(),
               DescribeRootRefusal(refusal));
        return refusal;
    }
    const std::string root = StripTrailing(path);
    // Taken after the checks, so reading the disk and the user database holds up no other thread.
    // Registering the same text twice succeeds, but keeps one entry and the same generation.
    std::lock_guard<std::mutex> guard(RootsLock());
    if (std::find(Roots().begin(), Roots().end(), root) == Roots().end()) {
        Roots().push_back(root);
        g_generation.fetch_add(1);
    }
    return RootRefusal::None;
}

bool AddKnownRoot(const std::string& path) {
    return RegisterInstallRoot(path) == RootRefusal::None;
}

void RemoveKnownRoot(const std::string& path) {
    const std::string root = StripTrailing(path);
    std::lock_guard<std::mutex> guard(RootsLock());
    // std::remove only moves the kept entries forward, so its result must be compared with end()
    // before the erase to tell whether anything matched. Links are not resolved here: the text
    // must be the registered one.
    const auto end = std::remove(Roots().begin(), Roots().end(), root);
    if (end != Roots().end()) g_generation.fetch_add(1);
    Roots().erase(end, Roots().end());
}

std::vector<std::string> GetKnownRoots() {
    std::lock_guard<std::mutex> guard(RootsLock());
    // The copy lets callers loop over the roots, and call back into the list, without holding the
    // mutex, which is not recursive.
    return Roots();
}

uint64_t GetKnownRootsGeneration() {
    return g_generation.load();
}

bool FindRootOf(const std::string& path, RootMatch* match) {
    bool parentStep = false;
    if (path.empty() || path[0] != '/') return false;
    const std::vector<std::string> parts = SplitComponents(path, &parentStep);
    if (parentStep) return false;

    struct Candidate {
        std::string text;
        bool own;
    };
    std::vector<Candidate> candidates;
    std::vector<std::string> others;
    bool includeOwn = true;
    for (const std::string& root : UsableRoots(&others, &includeOwn)) candidates.push_back({root, false});
    const std::string own = includeOwn ? GetAgentRootFolder() : std::string();
    if (!own.empty()) candidates.push_back({own, true});

    std::vector<UserHome> homes;
    bool homesRead = false;
    bool found = false;
    for (const Candidate& candidate : candidates) {
        const std::string resolved = StripTrailing(ResolveExistingPart(candidate.text));
        // A root that leads to "/" would hold every path.
        if (resolved.empty() || resolved == "/") continue;
        bool ignored = false;
        // The root may match by the text it was registered with or by where it leads now.
        for (const std::string& form : {StripTrailing(candidate.text), resolved}) {
            const std::vector<std::string> rootParts = SplitComponents(form, &ignored);
            if (rootParts.empty() || rootParts.size() > parts.size()) continue;
            if (!std::equal(rootParts.begin(), rootParts.end(), parts.begin())) continue;
            // The shorter root wins, and at equal length the first, with known roots ahead of the
            // Agent's own. If "/opt/a/b" matched "/opt/a/b/c", relative has 1 component and 4 - 1
            // = 3; "/opt/a" with 2 then replaces it.
            if (found && rootParts.size() >= parts.size() - match->relative.size()) continue;
            // What the root leads to now must still be acceptable.
            if (!candidate.own) {
                // The user database is read at most once per call, and only when a known root
                // matches.
                if (!homesRead) {
                    homes = ReadUserHomes();
                    homesRead = true;
                }
                if (CheckInstallRoot(resolved, GetServedUser(), homes) != RootRefusal::None ||
                    CheckInstallRootOwner(resolved, GetServedUser()) != RootRefusal::None)
                    continue;
            }
            // Filled as candidates are accepted, so the content of match counts only when the
            // function returns true.
            match->resolved = resolved;
            match->relative.assign(parts.begin() + long(rootParts.size()), parts.end());
            match->own = candidate.own;
            found = true;
        }
    }
    if (found && !others.empty() && HoldsOtherRoot(ResolveExistingPart(path), others, match->resolved))
        return false;
    return found;
}

std::string ResolveExistingPart(const std::string& path) {
    if (path.empty() || path[0] != '/') return {};
    bool hasParentStep = false;
    const std::vector<std::string> parts = SplitComponents(path, &hasParentStep);
    // ".." after a link names the link target's parent, which no text check can see; it is
    // never needed for a path the Agent builds itself.
    if (hasParentStep) return {};
    // Each prefix is resolved before the next name is added. If /opt/app links to /data/app and
    // new is missing, "/opt/app/new/x" becomes "/data/app/new/x".
    std::string resolved = "/";
    size_t i = 0;
    for (; i < parts.size(); ++i) {
        const std::string next = (resolved == "/" ? "/" : resolved + "/") + parts[i];
        struct stat info {};
        if (lstat(next.c_str(), &info) != 0) break;  // the rest does not exist yet
        const std::string real = Realpath(next);
        if (real.empty()) return {};  // a dangling link or a loop: where it leads is unknown
        resolved = real;
    }
    for (; i < parts.size(); ++i) resolved = (resolved == "/" ? "/" : resolved + "/") + parts[i];
    return resolved;
}

bool IsInsideKnownRoots(const std::string& path, bool resolveLast) {
    std::string resolved;
    if (resolveLast) {
        resolved = ResolveExistingPart(path);
    } else {
        bool hasParentStep = false;
        std::vector<std::string> parts = SplitComponents(path, &hasParentStep);
        if (path.empty() || path[0] != '/' || hasParentStep || parts.empty()) return false;
        const std::string last = parts.back();
        parts.pop_back();
        std::string folder = "/";
        // For "/opt/app/link" only "/opt/app/" is resolved and "link" is put back, so the answer
        // is about where the link stands, not its target.
        for (const std::string& part : parts) folder += part + "/";
        resolved = ResolveExistingPart(folder);
        if (resolved.empty()) return false;
        resolved = (resolved == "/" ? "/" : resolved + "/") + last;
    }
    if (resolved.empty()) return false;

    const std::vector<UserHome> homes = ReadUserHomes();
    const uid_t served = GetServedUser();
    std::vector<std::string> roots;
    std::vector<std::string> others;
    bool includeOwn = true;
    for (const std::string& root : UsableRoots(&others, &includeOwn)) {
        // Empty for a missing root and for a dangling link alike. The lstat below tells them
        // apart, as it succeeds on the link itself.
        std::string real = Realpath(root);
        struct stat st {};
        // A root that does not exist yet is where it will be made, for the served user; one that
        // leads somewhere refused now holds nothing.
        if (real.empty() && ::lstat(root.c_str(), &st) != 0 && errno == ENOENT)
            real = StripTrailing(ResolveExistingPart(root));
        if (real.empty() || CheckInstallRoot(real, served, homes) != RootRefusal::None ||
            CheckInstallRootOwner(real, served) != RootRefusal::None)
            continue;
        roots.push_back(real);
    }
    // Added after the loop, so the Agent's own folder need not pass the install checks or belong
    // to the served user.
    const std::string own = includeOwn ? Realpath(GetAgentRootFolder()) : std::string();
    if (!own.empty() && own != "/") roots.push_back(own);
    for (const std::string& root : roots) {
        // The first root that holds the path decides. That is enough: others has entries only
        // inside a scope, where at most one root is usable.
        if (IsBelow(resolved, root)) return !HoldsOtherRoot(resolved, others, root);
    }
    return false;
}

}  // namespace Agent::Admin
