#include "Agent/AgentInstaller/Source/Base/ShutdownQueue.h"

#include <sys/stat.h>

#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "System/File/File.h"

namespace {

std::vector<std::string>& Queue() {
    static std::vector<std::string> queue;
    return queue;
}

bool IsLink(std::string path) {
    // A trailing separator would make lstat look through the link.
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace

InstallerStatus DeleteAtShutdown(const std::string& path) {
    Queue().push_back(path);
    return {};
}

void DeleteQueuedPaths() {
    namespace F = Vexmoor::File;
    std::vector<std::string>& queue = Queue();
    // Files first: a folder's contents were queued before it, so it is empty when its turn comes.
    for (std::string& entry : queue) {
        if (entry.empty()) continue;
        const std::string path = InstallerUtil::ToPosixPath(entry);
        // A link is removed itself, never what it points to.
        if (IsLink(path)) {
            std::string link = path;
            InstallerUtil::RemoveTrailingSeparators(link);
            F::Delete(link.c_str());
            entry.clear();
        } else if (F::IsFile(path.c_str())) {
            F::Delete(path.c_str());
            entry.clear();
        }
    }
    for (std::string& entry : queue) {
        if (entry.empty()) continue;
        const std::string path = InstallerUtil::ToPosixPath(entry);
        if (F::IsDirectory(path.c_str())) F::RemoveDirectory(path.c_str());
        entry.clear();
    }
    queue.clear();
}

std::vector<std::string> GetQueuedPaths() {
    return Queue();
}
