/*
 * Answers path questions straight from the file system and keeps no state, so failure shows in the
 * return value alone.
 */
#include "System/Log/LogPaths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace Vexmoor::Log::Detail {

bool IsAbsolutePath(const char* path) {
    return path && (path[0] == '/' || path[0] == '\\');
}

bool CreateFolderTree(const std::string& path) {
    if (path.empty()) return false;
    std::string partial;
    partial.reserve(path.size());
    for (size_t i = 0; i <= path.size(); ++i) {
        // partial stops short of the slash at i, so "/a/b" makes "/a" and then, on the extra pass
        // at i == size, "/a/b".
        if (i == path.size() || path[i] == '/') {
            if (!partial.empty() && partial != "/") {
                if (mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) return false;
            }
        }
        if (i < path.size()) partial += path[i];
    }
    // mkdir also reports EEXIST for a plain file, so only this check proves that the path is a
    // folder.
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string ApplicationFolder() {
    char buffer[4096];
    // readlink adds no terminator, so the string takes its length from the result.
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) return {};
    std::string path(buffer, size_t(length));
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    return path.substr(0, slash + 1);
}

}  // namespace Vexmoor::Log::Detail
