#include "Agent/Process/DataFolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "Agent/Util/Identity.h"

namespace Agent {

namespace {

std::mutex& LockMutex() {
    static std::mutex mutex;
    return mutex;
}

int g_descriptor = -1;

}  // namespace

DataFolderLockResult TakeDataFolderLock(const std::string& folder) {
    std::lock_guard<std::mutex> guard(LockMutex());
    if (g_descriptor >= 0) return DataFolderLockResult::kTaken;
    std::string path = folder;
    if (!path.empty() && path.back() != '/') path += '/';
    path += "Agent.lock";
    // O_NOFOLLOW: a link planted in the folder must not make the Agent create or lock another file.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return DataFolderLockResult::kUnavailable;
    // flock belongs to the open file, not to the process: it is gone the moment the Agent ends,
    // however it ends, and a second open in the same process would not share it.
    int result;
    do {
        result = flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return error == EWOULDBLOCK ? DataFolderLockResult::kHeld : DataFolderLockResult::kUnavailable;
    }
    g_descriptor = fd;
    return DataFolderLockResult::kTaken;
}

void ReleaseDataFolderLock() {
    std::lock_guard<std::mutex> guard(LockMutex());
    if (g_descriptor < 0) return;
    close(g_descriptor);
    g_descriptor = -1;
}

std::string DataFolderOf(const std::string& databasePath) {
    if (databasePath.empty()) return GetAgentRootFolder();
    const size_t slash = databasePath.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : databasePath.substr(0, slash);
}

}  // namespace Agent
