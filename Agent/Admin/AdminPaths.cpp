#include "Agent/Admin/AdminPaths.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <mutex>

#include "Agent/Util/Identity.h"

namespace Agent::Admin {

namespace {

std::mutex& RootsLock() {
    static std::mutex lock;
    return lock;
}

std::vector<std::string>& Roots() {
    static std::vector<std::string> roots;
    return roots;
}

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

std::string Realpath(const std::string& path) {
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) == nullptr) return {};
    return resolved;
}

std::string StripTrailing(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

bool IsBelow(const std::string& path, const std::string& root) {
    if (root.empty()) return false;
    if (path == root) return true;
    return path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/';
}

}  // namespace

bool AddKnownRoot(const std::string& path) {
    if (path.empty() || path[0] != '/') return false;
    const std::string root = StripTrailing(path);
    std::lock_guard<std::mutex> guard(RootsLock());
    if (std::find(Roots().begin(), Roots().end(), root) == Roots().end()) Roots().push_back(root);
    return true;
}

void RemoveKnownRoot(const std::string& path) {
    const std::string root = StripTrailing(path);
    std::lock_guard<std::mutex> guard(RootsLock());
    Roots().erase(std::remove(Roots().begin(), Roots().end(), root), Roots().end());
}

std::vector<std::string> GetKnownRoots() {
    std::lock_guard<std::mutex> guard(RootsLock());
    return Roots();
}

std::string ResolveExistingPart(const std::string& path) {
    if (path.empty() || path[0] != '/') return {};
    bool hasParentStep = false;
    const std::vector<std::string> parts = SplitComponents(path, &hasParentStep);
    // ".." after a link names the link target's parent, which no text check can see; it is
    // never needed for a path the Agent builds itself.
    if (hasParentStep) return {};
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
        for (const std::string& part : parts) folder += part + "/";
        resolved = ResolveExistingPart(folder);
        if (resolved.empty()) return false;
        resolved = (resolved == "/" ? "/" : resolved + "/") + last;
    }
    if (resolved.empty()) return false;

    std::vector<std::string> roots = GetKnownRoots();
    const std::string own = GetAgentRootFolder();
    if (!own.empty()) roots.push_back(own);
    for (const std::string& root : roots) {
        const std::string real = Realpath(root);
        if (real.empty()) continue;  // a root that does not exist (yet) holds nothing
        // A root must be a real folder: "/" would make every path acceptable.
        if (real == "/") continue;
        if (IsBelow(resolved, real)) return true;
    }
    return false;
}

}  // namespace Agent::Admin
