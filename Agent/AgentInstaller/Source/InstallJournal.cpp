#include "Agent/AgentInstaller/Source/InstallJournal.h"

#include <atomic>

#include "Agent/AgentInstaller/Source/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/LocalizedFormat.h"
#include "System/File/File.h"

namespace {

class DiskJournal : public InstallJournal {
public:
    InstallerStatus AddFile(int32_t, const std::string& path, const UninstallInfo&, const ConflictResolution&,
                            bool) override {
        if (IsUnsafeInstallPath(path))
            return InstallerStatus::Error(InstallerUtil::FormatLocalized(
                "{CouldntCreateFile%s} {ContactTechSupport} (InstallJournal::AddFile)",
                InstallerUtil::ToPosixPath(path)));
        return {};
    }
    std::string GetCurrentPath(int32_t, const std::string& path) override { return path; }
    std::string GetPreviousPath(int32_t, const std::string& path) override { return path; }
    // Folders are tested first, so anything else that exists counts as a file.
    int32_t GetKindBeforePass(int32_t, const std::string& path) override {
        const std::string posix = InstallerUtil::ToPosixPath(path);
        if (Vexmoor::File::IsDirectory(posix.c_str())) return 2;
        return Vexmoor::File::Exists(posix.c_str()) != 0 ? 1 : 0;
    }
};

// Not owned: an installed journal must outlive its use. The release store and acquire load let
// another thread see it fully built.
std::atomic<InstallJournal*> installed{nullptr};

}  // namespace

InstallJournal& GetInstallJournal() {
    static DiskJournal standIn;
    InstallJournal* journal = installed.load(std::memory_order_acquire);
    return journal ? *journal : standIn;
}

void SetInstallJournal(InstallJournal* journal) {
    installed.store(journal, std::memory_order_release);
}

// Compares whole components split at either slash: "a/../b" and "..\b" are unsafe, "a..b" is not.
// After the last component, start becomes size plus one and ends the loop.
bool IsUnsafeInstallPath(const std::string& path) {
    if (path.empty()) return true;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find_first_of("\\/", start);
        if (end == std::string::npos) end = path.size();
        if (path.compare(start, end - start, "..") == 0 && end - start == 2) return true;
        start = end + 1;
    }
    return false;
}
