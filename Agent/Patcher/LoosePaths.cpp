/*
 * Reduces paths to one textual form and decides whether a path lies in a folder by comparing two
 * such forms. An empty form on either side counts as not inside.
 */
#include "Agent/Patcher/LoosePaths.h"

#include <vector>

namespace Agent {

std::string NormalizePatchPath(const std::string& path) {
    const bool absolute = !path.empty() && (path[0] == '/' || path[0] == '\\');
    std::vector<std::string> parts;
    std::string part;
    auto flush = [&]() -> bool {
        if (part.empty() || part == ".") {
        } else if (part == "..") {
            if (parts.empty()) return false;
            parts.pop_back();
        } else {
            parts.push_back(part);
        }
        part.clear();
        return true;
    };
    for (char c : path) {
        if (c == '/' || c == '\\') {
            if (!flush()) return std::string();
        } else {
            part += c;
        }
    }
    if (!flush()) return std::string();
    std::string out = absolute ? "/" : "";
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out += '/';
        out += parts[i];
    }
    return out;
}

bool IsInsideFolder(const std::string& path, const std::string& folder) {
    if (path.empty() || folder.empty() || (path[0] != '/' && path[0] != '\\')) return false;
    const std::string p = NormalizePatchPath(path), f = NormalizePatchPath(folder);
    if (p.empty() || f.empty()) return false;
    // The root is the one form that ends in a separator, so the comparison below would miss "/etc"
    // under it.
    if (f == "/") return true;
    // The character after the prefix must be a separator: "/games/T2x/a" starts with "/games/T2"
    // but has 'x' at index 9.
    return p == f || (p.size() > f.size() && p.compare(0, f.size(), f) == 0 && p[f.size()] == '/');
}

}  // namespace Agent
