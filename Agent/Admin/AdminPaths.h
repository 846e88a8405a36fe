// The folders that administrator commands may work in: the Agent's own root folder and the
// install folders of the products it knows. The administrator Agent acts as root, so a path it is
// asked to touch must lie inside one of them.
#pragma once

#include <string>
#include <vector>

namespace Agent::Admin {

// Adds a folder (an absolute path; kept as given and resolved at every check, so it may be
// created later). False for an empty or relative path.
bool AddKnownRoot(const std::string& path);
void RemoveKnownRoot(const std::string& path);
// The registered folders, without the Agent's own root folder.
std::vector<std::string> GetKnownRoots();

// True when the path is absolute, has no ".." component, and, with every symbolic link of its
// existing part resolved, is a known root or lies below one. With resolveLast false the last
// component is taken as it stands (for work on a link itself, which never follows it); its
// folder is still resolved.
bool IsInsideKnownRoots(const std::string& path, bool resolveLast = true);

// The path with every link of its existing part resolved and the missing rest appended; empty
// when the path is not absolute, has a ".." component, or an existing part cannot be resolved
// (a dangling link, a loop, no permission).
std::string ResolveExistingPart(const std::string& path);

}  // namespace Agent::Admin
