/*
 * Reduces a path to its folder and makes that folder with mkdir, parents outermost first, and
 * opens files through fopen.
 */
#include "Core/Os/OsFile.h"

#include <sys/stat.h>

#include <cerrno>

#include "Core/Basics/Error/ErrorCodes.h"
#include "Core/Basics/Path/CPath.h"

namespace {

bool IsFolder(const char* path) {
    struct stat status;
    return stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

uint32_t OsCreateDirectory(const CPath& path, bool parents) {
    CPath folder(path.c_str());
    folder.Normalize();
    folder.RemoveFileName();
    if (folder.Length() == 0) return e_success;
    if (!PathIsValid(folder.View())) return e_errorIdNotFound;
    if (IsFolder(folder.c_str())) return e_success;
    if (parents) {
        CPath parent(folder.c_str());
        parent.RemoveLastDirectory();
        // The recursion goes on only while the path gets shorter, which guarantees that it ends.
        if (parent.Length() > 0 && parent.Length() < folder.Length()) {
            const uint32_t made = OsCreateDirectory(parent, true);
            if (made != e_success) return made;
        }
    }
    if (mkdir(folder.c_str(), 0777) == 0) return e_success;
    // The folder may have been made since the check above; a plain file of that name still counts
    // as a failure.
    if (errno == EEXIST && IsFolder(folder.c_str())) return e_success;
    return e_errorIdFatal;
}

FILE* OsOpenFile(const CPath& path, const char* mode) {
    return std::fopen(path.c_str(), mode);
}
