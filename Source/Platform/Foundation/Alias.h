// File aliases: a stored reference to a file that still finds it after a rename in its folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Vexmoor::Platform::Foundation {

// Alias data for an existing file or folder; empty when the path does not exist.
std::vector<uint8_t> MakeAlias(const char* path);
// The path the alias data refers to now; empty when the data is not an alias or the file is gone.
std::string ResolveAlias(const void* data, size_t length);

}  // namespace Vexmoor::Platform::Foundation
