// Alias data: "VXAL", version byte, device and inode (64-bit little-endian), then the absolute path.
#include "Platform/Foundation/Alias.h"

#include <dirent.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <cstring>

namespace Vexmoor::Platform::Foundation {
namespace {

constexpr char kMagic[4] = {'V', 'X', 'A', 'L'};
constexpr uint8_t kVersion = 1;
// 21 bytes: the device starts at 5, the inode at 13 and the path at 21. ResolveAlias reads at
// these fixed offsets, so a change of layout needs a new kVersion.
constexpr size_t kHeaderSize = 4 + 1 + 8 + 8;

void PutU64(std::vector<uint8_t>& out, uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint64_t GetU64(const uint8_t* p) {
    uint64_t v = 0;
    // Widened before the shift, because a byte promotes to int, where a shift of 32 or more is
    // undefined.
    for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
    return v;
}

}  // namespace

bool MakeAliasRecord(const char* path, AliasRecord* out) {
    if (!path || !*path || !out) return false;
    char resolved[PATH_MAX];
    // Follows symbolic links, so the record names the file itself and not a link to it.
    if (!realpath(path, resolved)) return false;
    struct stat st;
    if (stat(resolved, &st) != 0) return false;
    out->path = resolved;
    out->device = static_cast<uint64_t>(st.st_dev);
    out->inode = static_cast<uint64_t>(st.st_ino);
    return true;
}

std::vector<uint8_t> GetAliasData(const AliasRecord& record) {
    // The path goes last, with neither length nor terminator: it ends where the data ends.
    // ResolveAlias refuses the same malformed paths.
    if (record.path.empty() || record.path[0] != '/' || record.path.find('\0') != std::string::npos)
        return {};
    std::vector<uint8_t> out(kMagic, kMagic + 4);
    out.push_back(kVersion);
    PutU64(out, record.device);
    PutU64(out, record.inode);
    out.insert(out.end(), record.path.begin(), record.path.end());
    return out;
}

std::vector<uint8_t> MakeAlias(const char* path) {
    AliasRecord record;
    if (!MakeAliasRecord(path, &record)) return {};
    return GetAliasData(record);
}

std::string ResolveAlias(const void* data, size_t length) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    // A length of exactly kHeaderSize is refused too, so the path has at least one byte and
    // path[0] below exists.
    if (!bytes || length <= kHeaderSize || memcmp(bytes, kMagic, 4) != 0 || bytes[4] != kVersion) return {};
    const uint64_t device = GetU64(bytes + 5);
    const uint64_t inode = GetU64(bytes + 13);
    std::string path(reinterpret_cast<const char*>(bytes + kHeaderSize), length - kHeaderSize);
    if (path.find('\0') != std::string::npos || path[0] != '/') return {};

    struct stat st;
    // The stored place comes first: whatever stands there now is the answer, without comparing
    // inodes, so a file replaced under its old name still resolves.
    if (stat(path.c_str(), &st) == 0) return path;

    // The file is gone from its place: look for it, by identity, among its old neighbours.
    const size_t slash = path.rfind('/');
    // For "/a" the slash is at 0 and the substring would be empty, so the root is named outright.
    const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    DIR* dir = opendir(folder.c_str());
    if (!dir) return {};
    std::string found;
    while (dirent* entry = readdir(dir)) {
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
        const std::string candidate = (folder == "/" ? "" : folder) + "/" + entry->d_name;
        // lstat looks at the entry itself, so a symbolic link to the file does not match. Inode
        // numbers are unique only within one device, hence both comparisons.
        if (lstat(candidate.c_str(), &st) == 0 && static_cast<uint64_t>(st.st_ino) == inode &&
            static_cast<uint64_t>(st.st_dev) == device) {
            found = candidate;
            break;
        }
    }
    closedir(dir);
    return found;
}

}  // namespace Vexmoor::Platform::Foundation
