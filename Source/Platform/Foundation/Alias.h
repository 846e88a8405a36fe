// File aliases: a stored reference to a file that still finds it after a rename in its folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Vexmoor::Platform::Foundation {

// What an alias remembers of a file: its absolute path and its identity on its volume.
struct AliasRecord {
    std::string path;
    uint64_t device = 0;
    uint64_t inode = 0;
};
// The record of an existing file or folder; false when the path does not exist.
bool MakeAliasRecord(const char* path, AliasRecord* out);
// The record's serialised data; empty for a record that holds no absolute path.
std::vector<uint8_t> GetAliasData(const AliasRecord& record);
// Alias data for an existing file or folder; empty when the path does not exist.
std::vector<uint8_t> MakeAlias(const char* path);
// The path the alias data refers to now; empty when the data is not an alias or the file is gone.
std::string ResolveAlias(const void* data, size_t length);

}  // namespace Vexmoor::Platform::Foundation
