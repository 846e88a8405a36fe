// Where a product may live and which paths of its record may be used. A product's folder comes
// from a client or from agent.db and its uninstall deletes that folder, so it must be a folder of
// its own: never "/", the user's home or one of its ancestors, a system folder or another user's
// home. The record's relative paths are joined onto that folder, so they must stay inside it.
// The folders of the products the Agent holds are also the roots its administrator commands may
// work in, and no other folder is.
#pragma once

#include <string>

namespace Agent {

// Empty when the folder may hold a product; otherwise why not (for the log). The path must be
// absolute without ".."; it is checked with every link of its existing part resolved.
std::string CheckProductFolder(const std::string& path);

// True when the path is relative and has no ".." component (back slashes count as separators), so
// that joined onto a folder it names something inside it. The empty path is accepted (no path).
bool IsContainedRelativePath(const std::string& path);

// Folder text without its trailing separators ("/" stays "/").
std::string StripTrailingSeparators(std::string path);

// The folders of the product records alive in the Agent, each held by a product uid. The first
// hold of a folder makes it a known root of the administrator commands, the last release ends it.
namespace ProductFolders {

void Hold(const std::string& folder, const std::string& uid);
void Release(const std::string& folder, const std::string& uid);
// True when a product of another uid (compared without regard to case) holds this folder or one
// inside it, by text or with links resolved.
bool HoldsOtherProduct(const std::string& folder, const std::string& uid);

}  // namespace ProductFolders

}  // namespace Agent
