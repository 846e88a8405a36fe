/*
 * Decides whether a folder may belong to a product and keeps a process-wide list of the folders
 * that products hold. The check first rejects bad text, then resolves links and compares the
 * result with system trees, the administrator rules and the served user's homes. Hold and Release
 * add and remove one list entry at a time under a single mutex, and tell the Admin code when a
 * folder gains its first holder or loses its last. Folder comparisons go by whole path components
 * on text without trailing separators, so paths are stripped before they are stored or compared.
 */
#include "Agent/Products/ProductFolder.h"

#include <pwd.h>
#include <strings.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

#include "Agent/Admin/AdminPaths.h"
#include "Agent/System/SystemHelpers.h"
#include "System/File/File.h"

namespace Agent {

namespace {

// Splits at both kinds of slash and compares whole components, so "a/.." and "a\..\b" match while
// "a/b.." and "..data" do not.
bool HasParentStep(const std::string& path) {
    size_t start = 0;
    // The bound includes path.size() so that the empty piece after a trailing separator is handled
    // like the others; the loop ends once start passes the end.
    while (start <= path.size()) {
        size_t end = path.find_first_of("/\\", start);
        if (end == std::string::npos) end = path.size();
        if (path.compare(start, end - start, "..") == 0 && end - start == 2) return true;
        start = end + 1;
    }
    return false;
}

// `path` is `folder` or lies inside it.
bool IsSameOrBelow(const std::string& path, const std::string& folder) {
    // The root needs its own case: the general test looks for a slash after the folder's text, and
    // in "/etc" the character after "/" is "e".
    if (folder == "/") return true;
    // The slash after the prefix keeps siblings apart: "/lib64games" starts with "/lib64" but goes
    // on with "g", so it is not below it.
    return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                              path[folder.size()] == '/');
}

// The system's own trees: nothing inside them is a product's (software installed for everyone
// below /usr/local included, since deleting a product deletes its folder).
bool IsInSystemTree(const std::string& resolved) {
    static const char* const kTrees[] = {"/bin",    "/boot", "/dev", "/etc",  "/lib", "/lib32", "/lib64",
                                         "/libx32", "/proc", "/run", "/sbin", "/sys", "/usr",   "/var"};
    for (const char* tree : kTrees)
        if (IsSameOrBelow(resolved, tree)) return true;
    return false;
}

// Takes the home from the environment and from the user database, since HOME may be unset or point
// elsewhere. Each is listed as given and, if it resolves, with its links resolved.
std::vector<std::string> OwnHomes() {
    std::vector<std::string> homes;
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') homes.emplace_back(home);
    passwd entry{};
    passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(Admin::GetServedUser(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/')
        homes.emplace_back(found->pw_dir);
    // The loop appends to the vector it reads, so the count is fixed beforehand and the elements
    // are reached by index; iterators would not survive a reallocation.
    const size_t count = homes.size();
    for (size_t i = 0; i < count; ++i) {
        const std::string resolved = Vexmoor::File::ResolvePath(homes[i]);
        if (!resolved.empty()) homes.push_back(resolved);
    }
    for (std::string& home : homes) home = StripTrailingSeparators(home);
    return homes;
}

// One entry per hold, not per folder. Two products in one folder give two entries, and the folder
// counts as held until both are gone.
struct Holding {
    std::string folder;
    std::string uid;
};

// A static inside a function is created on first use, so the list and its lock work even when
// called during the start-up of other static objects.
std::mutex& HoldingsLock() {
    static std::mutex lock;
    return lock;
}

std::vector<Holding>& Holdings() {
    static std::vector<Holding> holdings;
    return holdings;
}

}  // namespace

std::string StripTrailingSeparators(std::string path) {
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
    return path;
}

std::string CheckProductFolder(const std::string& path) {
    if (path.empty() || path[0] != '/') return "not an absolute path";
    // Tested on the text as given, because resolving the path would make the ".." components
    // disappear.
    if (HasParentStep(path)) return "holds a \"..\" component";
    // Resolving the existing part lets a folder pass before it is created, and exposes links: with
    // ToEtc pointing at /etc, "ToEtc/game" becomes "/etc/game" and is refused below.
    const std::string resolved = StripTrailingSeparators(Admin::ResolveExistingPart(path));
    if (resolved.empty()) return "does not resolve";
    if (resolved == "/") return "the root folder";
    if (IsUnderSystemFolder(resolved.c_str()) || IsInSystemTree(resolved)) return "a system folder";
    const Admin::RootRefusal refusal =
        Admin::CheckInstallRoot(resolved, Admin::GetServedUser(), Admin::ReadUserHomes());
    if (refusal != Admin::RootRefusal::None) return Admin::DescribeRootRefusal(refusal);
    // The home is the first argument, so this refuses the home and the folders above it. A folder
    // inside the home, such as "Games", passes.
    for (const std::string& home : OwnHomes())
        if (IsSameOrBelow(home, resolved)) return "the home folder or one of its ancestors";
    return {};
}

bool IsContainedRelativePath(const std::string& path) {
    if (path.empty()) return true;
    if (path[0] == '/' || path[0] == '\\') return false;
    // A drive letter makes a path absolute as well.
    if (path.size() >= 2 && path[1] == ':') return false;
    return !HasParentStep(path);
}

namespace ProductFolders {

void Hold(const std::string& folder, const std::string& uid) {
    const std::string stripped = StripTrailingSeparators(folder);
    if (stripped.empty()) return;
    bool first = true;
    {
        std::lock_guard<std::mutex> guard(HoldingsLock());
        // Looks for another holder before adding the new entry, which would otherwise always match
        // itself.
        for (const Holding& holding : Holdings()) first = first && holding.folder != stripped;
        Holdings().push_back({stripped, uid});
    }
    if (first) Admin::AddKnownRoot(stripped);
}

// Needs the same uid text that Hold was given, because the comparison here is exact.
void Release(const std::string& folder, const std::string& uid) {
    const std::string stripped = StripTrailingSeparators(folder);
    if (stripped.empty()) return;
    bool last = true;
    {
        std::lock_guard<std::mutex> guard(HoldingsLock());
        std::vector<Holding>& holdings = Holdings();
        for (auto it = holdings.begin(); it != holdings.end(); ++it) {
            if (it->folder == stripped && it->uid == uid) {
                holdings.erase(it);
                // Removes a single hold even if the same pair was added twice, and stops at once
                // because erase invalidates the iterator.
                break;
            }
        }
        for (const Holding& holding : holdings) last = last && holding.folder != stripped;
    }
    if (last) Admin::RemoveKnownRoot(stripped);
}

bool HoldsOtherProduct(const std::string& folder, const std::string& uid) {
    const std::string stripped = StripTrailingSeparators(folder);
    const std::string resolved = StripTrailingSeparators(Vexmoor::File::ResolvePath(stripped));
    std::vector<Holding> holdings;
    {
        std::lock_guard<std::mutex> guard(HoldingsLock());
        // Works on a copy, so that resolving paths on disk below does not keep Hold and Release
        // waiting for the lock.
        holdings = Holdings();
    }
    for (const Holding& holding : holdings) {
        if (strcasecmp(holding.uid.c_str(), uid.c_str()) == 0) continue;
        if (IsSameOrBelow(holding.folder, stripped)) return true;
        // A folder that does not resolve can only be compared by text, which the line above has
        // done.
        if (resolved.empty()) continue;
        const std::string other = StripTrailingSeparators(Vexmoor::File::ResolvePath(holding.folder));
        if (!other.empty() && IsSameOrBelow(other, resolved)) return true;
    }
    return false;
}

}  // namespace ProductFolders

}  // namespace Agent
