// A file's Finder information (type and creator codes, Finder flags) and its
// resource fork, kept in two extended attributes of our own on the file
// itself, so that both follow the file through renames and vanish when it is
// deleted. Every call answers 0 or an errno value; a volume without user
// attributes answers ENOTSUP, a value too large for one EFBIG or ENOSPC.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Vexmoor::Platform::CoreServices {

constexpr size_t kFinderInfoSize = 32;
// The largest value the kernel takes for one attribute; a volume may take less.
constexpr size_t kMaxResourceForkSize = 65536;
// What a path names the resource fork of its file with.
constexpr const char kResourceForkSuffix[] = "/..namedfork/rsrc";

// The file's 32 bytes of Finder information: type at 0, creator at 4, flags at 8 (big-endian); all
// zero when none were set. ENOENT when the file does not exist.
int ReadFinderInfo(const char* path, uint8_t info[kFinderInfoSize]);
int WriteFinderInfo(const char* path, const uint8_t info[kFinderInfoSize]);

// The file's resource fork; empty when it has none. ENOENT when the file does not exist.
int ReadResourceFork(const char* path, std::vector<uint8_t>* bytes);
// Replaces the fork; an empty one removes it. EFBIG above kMaxResourceForkSize.
int WriteResourceFork(const char* path, const void* data, size_t size);

// True when the path names a file's resource fork; *file is then the file's path.
bool IsResourceForkPath(const std::string& path, std::string* file);

}  // namespace Vexmoor::Platform::CoreServices
