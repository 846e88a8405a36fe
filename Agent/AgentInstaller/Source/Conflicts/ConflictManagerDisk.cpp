#include "Agent/AgentInstaller/Source/Conflicts/ConflictManagerDisk.h"

#include <sys/stat.h>
#include <unistd.h>

#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "System/File/File.h"

namespace ConflictManagerDisk {

namespace F = Vexmoor::File;

std::string DiskPath(const std::string& key) {
    return key.empty() ? std::string("/") : InstallerUtil::ToPosixPath(key);
}

uint32_t RootLength(const std::string& path) {
    return path.empty() ? 0 : F::GetRootLength(path.c_str());
}

int32_t KindOnDisk(const std::string& path) {
    F::StackRef below;
    F::GetStackBelowStreaming(below.cell());
    return F::ExistsOnStack(below.cell(), path.c_str());
}

bool IsReadOnly(const std::string& path, int32_t kind) {
    if (kind == F::KindDirectory) return ::access(path.c_str(), W_OK) != 0;
    F::Handle* handle = nullptr;
    if (!F::Open(path.c_str(), F::ModeWriteTest, &handle)) return true;
    F::Close(handle);
    return false;
}

namespace {
struct Listing {
    std::vector<std::string>* files;
    std::vector<std::string>* folders;
};
bool Collect(const F::DirEntry* entry) {
    auto* listing = static_cast<Listing*>(entry->context);
    (entry->isDirectory ? listing->folders : listing->files)->emplace_back(entry->name);
    return true;
}
}  // namespace

bool ListFolder(const std::string& path, std::vector<std::string>* files, std::vector<std::string>* folders) {
    Listing listing{files, folders};
    return F::ProcessDirFast(path.c_str(), &listing, &Collect, true);
}

Created CreateFolder(const std::string& path, bool grantEveryone) {
    if (KindOnDisk(path) != F::KindNone) return Created::AlreadyThere;
    if (!F::CreateDirectory(path.c_str(), false, false)) return Created::Failed;
    // The folder alone: what later lands inside gets its own ordinary mode.
    if (grantEveryone) ::chmod(path.c_str(), 0777);
    return Created::Done;
}

Created CreateEmptyFile(const std::string& path, uint32_t modes) {
    // The open creates only where nothing is (a file, a folder or a link there makes it fail), so
    // the disk is asked what is there only when it refuses.
    F::Handle* handle = nullptr;
    if (!F::Open(path.c_str(), F::ModeWriteNew, &handle))
        return KindOnDisk(path) != F::KindNone ? Created::AlreadyThere : Created::Failed;
    // The modes are set on the open file rather than by path: no second walk of the path, and
    // nothing else can have taken the name meanwhile.
    const bool set = handle->descriptor >= 0 && !F::IsClaimedHandle(handle) &&
                     ::fchmod(handle->descriptor, mode_t(modes)) == 0;
    F::Close(handle);
    if (!set) ::chmod(path.c_str(), mode_t(modes));
    return Created::Done;
}

bool DeleteTree(const std::string& path) {
    return F::DeleteDirectory(path.c_str(), false);
}

bool DeletePlainFile(const std::string& path) {
    return F::Delete(path.c_str());
}

bool Move(const std::string& source, const std::string& destination) {
    return F::Move(source.c_str(), destination.c_str());
}

}  // namespace ConflictManagerDisk
