/*
 * Keeps a file's Finder info and resource fork in two extended attributes of that file. Functions
 * return 0 or an errno value, and each read or write first checks that the file exists, so a
 * missing file is an error while a missing attribute reads as zeros or empty. A separate helper
 * recognises paths that name a resource fork by their suffix.
 */
#include "Platform/CoreServices/FileAttributes.h"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>

namespace Vexmoor::Platform::CoreServices {
namespace {

constexpr const char kFinderInfoAttribute[] = "user.vexmoor.FinderInfo";
constexpr const char kResourceForkAttribute[] = "user.vexmoor.ResourceFork";

// Missing attributes read as empty; a volume without user attributes has none to read either, and
// says so only when one is written.
bool IsAbsent(int error) {
    return error == ENODATA || error == ENOTSUP;
}

// A null path gives EINVAL without reaching stat.
int Exists(const char* path) {
    struct stat info;
    if (!path || ::stat(path, &info) != 0) return path ? errno : EINVAL;
    return 0;
}

}  // namespace

int ReadFinderInfo(const char* path, uint8_t info[kFinderInfoSize]) {
    std::memset(info, 0, kFinderInfoSize);
    if (const int error = Exists(path)) return error;
    // Read into a separate buffer so that a failure leaves info zeroed. A shorter attribute leaves
    // zeros after its bytes; a longer one fails with ERANGE.
    uint8_t stored[kFinderInfoSize] = {};
    const ssize_t got = ::getxattr(path, kFinderInfoAttribute, stored, sizeof stored);
    if (got < 0) return IsAbsent(errno) ? 0 : errno;
    std::memcpy(info, stored, size_t(got));
    return 0;
}

int WriteFinderInfo(const char* path, const uint8_t info[kFinderInfoSize]) {
    if (const int error = Exists(path)) return error;
    return ::setxattr(path, kFinderInfoAttribute, info, kFinderInfoSize, 0) == 0 ? 0 : errno;
}

int ReadResourceFork(const char* path, std::vector<uint8_t>* bytes) {
    bytes->clear();
    if (const int error = Exists(path)) return error;
    // The size may change between the two calls: ask again when it grew.
    for (int attempt = 0; attempt < 4; ++attempt) {
        // A zero size asks only for the attribute's length.
        const ssize_t size = ::getxattr(path, kResourceForkAttribute, nullptr, 0);
        if (size < 0) return IsAbsent(errno) ? 0 : errno;
        bytes->resize(size_t(size));
        const ssize_t got = ::getxattr(path, kResourceForkAttribute, bytes->data(), bytes->size());
        if (got >= 0) {
            bytes->resize(size_t(got));
            return 0;
        }
        // ERANGE means the attribute outgrew the buffer, so the loop measures again; four such
        // misses end in EAGAIN.
        if (errno != ERANGE) {
            bytes->clear();
            return IsAbsent(errno) ? 0 : errno;
        }
    }
    bytes->clear();
    return EAGAIN;
}

int WriteResourceFork(const char* path, const void* data, size_t size) {
    if (const int error = Exists(path)) return error;
    if (size > kMaxResourceForkSize) return EFBIG;
    // An empty fork is stored as no attribute, which reads back the same, so removing one that is
    // absent succeeds.
    if (size == 0) {
        if (::removexattr(path, kResourceForkAttribute) == 0 || IsAbsent(errno)) return 0;
        return errno;
    }
    // The system's own size limit is reported like the check above.
    if (::setxattr(path, kResourceForkAttribute, data, size, 0) != 0) return errno == E2BIG ? EFBIG : errno;
    return 0;
}

bool IsResourceForkPath(const std::string& path, std::string* file) {
    const size_t length = sizeof kResourceForkSuffix - 1;
    // The suffix alone is not accepted, since no file name would remain before it.
    if (path.size() <= length || path.compare(path.size() - length, length, kResourceForkSuffix) != 0)
        return false;
    if (file) *file = path.substr(0, path.size() - length);
    return true;
}

}  // namespace Vexmoor::Platform::CoreServices
