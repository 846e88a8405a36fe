#include "Agent/PostUpdate/InstallPath.h"

#include <sys/stat.h>

#include <cerrno>
#include <string_view>

#include "Agent/Admin/AdminPaths.h"
#include "Agent/Log/AgentLog.h"
#include "System/File/File.h"

namespace Agent::UpdateEvent {

namespace {

constexpr std::size_t kPathSize = 1024;

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

// Lexical rules on the relative text: the join itself would hide some of them (MakePath skips
// leading separators, so "/etc" would quietly become "<install>/etc").
PathRefusal CheckRelativeText(std::string_view relative) {
    if (relative.find('\0') != std::string_view::npos) return PathRefusal::Malformed;
    if (!relative.empty() && IsSeparator(relative.front())) return PathRefusal::Absolute;
    bool namesSomething = false;
    std::size_t start = 0;
    while (start <= relative.size()) {
        std::size_t end = start;
        while (end < relative.size() && !IsSeparator(relative[end])) ++end;
        const std::string_view component = relative.substr(start, end - start);
        if (component == "..") return PathRefusal::ParentComponent;
        if (!component.empty() && component != ".") namesSomething = true;
        start = end + 1;
    }
    return namesSomething ? PathRefusal::None : PathRefusal::Empty;
}

bool IsWithin(const std::string& resolved, const std::string& root) {
    if (resolved == root) return true;
    const std::string prefix = root.back() == '/' ? root : root + '/';
    return resolved.compare(0, prefix.size(), prefix) == 0;
}

// Resolves the longest existing head of the path: everything after it does not exist yet, so
// it cannot be a link. Anything that exists but does not resolve (a dangling or looping link)
// gives an empty text, since opening it could create or reach a file elsewhere.
std::string ResolveExistingHead(const std::string& path, bool* whole) {
    std::string probe = path;
    *whole = true;
    for (;;) {
        std::string resolved = Vexmoor::File::ResolvePath(probe);
        if (!resolved.empty()) return resolved;
        struct stat st;
        if (::lstat(probe.c_str(), &st) == 0 || errno != ENOENT) return {};
        // Step up one component; at the latest the install folder itself resolves.
        while (!probe.empty() && IsSeparator(probe.back())) probe.pop_back();
        const std::size_t cut = probe.find_last_of("/\\");
        if (cut == std::string::npos || cut == 0) return {};
        probe.erase(cut);
        *whole = false;
    }
}

}  // namespace

const char* DescribeRefusal(PathRefusal refusal) {
    switch (refusal) {
        case PathRefusal::None:
            return "accepted";
        case PathRefusal::NoInstallFolder:
            return "the product has no install folder";
        case PathRefusal::Empty:
            return "it names the install folder itself";
        case PathRefusal::Absolute:
            return "absolute paths are not allowed";
        case PathRefusal::ParentComponent:
            return "\"..\" components are not allowed";
        case PathRefusal::Malformed:
            return "it holds a NUL character";
        case PathRefusal::TooLong:
            return "the path is too long";
        case PathRefusal::InstallFolderMissing:
            return "the install folder does not exist";
        case PathRefusal::Outside:
            return "it leads outside the install folder";
        case PathRefusal::UnknownRoot:
            return "the install folder is not a known root";
    }
    return "refused";
}

PathRefusal CheckInstallPath(const std::string& installDir, const std::string& relativePath,
                             std::string* joined) {
    if (installDir.empty() || installDir.find('\0') != std::string::npos) return PathRefusal::NoInstallFolder;
    if (const PathRefusal lexical = CheckRelativeText(relativePath); lexical != PathRefusal::None) {
        return lexical;
    }
    // A cut path would name another file.
    if (installDir.size() + 1 + relativePath.size() >= kPathSize) return PathRefusal::TooLong;
    char buffer[kPathSize];
    Vexmoor::File::MakePath(buffer, sizeof buffer, installDir.c_str(), relativePath.c_str());
    const std::string path = buffer;

    const std::string root = Vexmoor::File::ResolvePath(installDir);
    if (root.empty()) return PathRefusal::InstallFolderMissing;
    bool whole = false;
    const std::string resolved = ResolveExistingHead(path, &whole);
    if (resolved.empty() || !IsWithin(resolved, root)) return PathRefusal::Outside;
    // A link standing for the install folder itself would hand the whole folder to the action.
    if (whole && resolved == root) return PathRefusal::Empty;
    // The same rule every administrator command keeps: only folders the Agent knows.
    if (!Admin::IsInsideKnownRoots(path)) return PathRefusal::UnknownRoot;
    if (joined) *joined = path;
    return PathRefusal::None;
}

bool MakeInstallPath(const std::string& installDir, const std::string& relativePath, const char* action,
                     std::string* joined) {
    const PathRefusal refusal = CheckInstallPath(installDir, relativePath, joined);
    if (refusal == PathRefusal::None) return true;
    LogOut(kAgentErrorsLog, "Post-update action '%s' refused the path '%s' in '%s': %s\n", action,
           relativePath.c_str(), installDir.c_str(), DescribeRefusal(refusal));
    return false;
}

}  // namespace Agent::UpdateEvent
