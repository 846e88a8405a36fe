// Path helpers of the log module, kept behind these calls so the module follows the core path
// interface.
#pragma once

#include <string>

namespace Vexmoor::Log::Detail {

bool IsAbsolutePath(const char* path);
// Creates the folder with all missing parents, mode 0755. True when it exists afterwards.
bool CreateFolderTree(const std::string& path);
// The folder that holds the running program, with a trailing slash; empty when unknown.
std::string ApplicationFolder();

}  // namespace Vexmoor::Log::Detail
