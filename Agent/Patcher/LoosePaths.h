// Where the patcher may write: loose files and archives stay inside the product's install folder.
#pragma once

#include <string>

namespace Agent {

// The path with '\' as '/', repeated separators and "." steps dropped and ".." steps taken back;
// empty when a ".." climbs above the start of a relative path or above the root.
std::string NormalizePatchPath(const std::string& path);
// Whether the absolute path names the folder itself or something below it, compared after
// NormalizePatchPath (by the text: links are not followed). An empty folder holds nothing.
bool IsInsideFolder(const std::string& path, const std::string& folder);

}  // namespace Agent
