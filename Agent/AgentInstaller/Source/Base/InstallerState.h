// The one process-wide state of an installation: the archive stacks the
// script opened, the reuse and patch archives searched before them, the
// current pass, paths, disc and repack target, and the counters and texts the
// operations share. The script's operations use it from the installer's
// thread; jobs on worker threads search the archive lists under `SearchLock`.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "Agent/AgentInstaller/Source/Base/InstallerStatus.h"
#include "Agent/AgentInstaller/Source/Base/PatchIndex.h"

class RepackTarget;

struct ArchiveEntry {
    uint64_t handle = 0;    // 0: no archive ("<any>")
    uint32_t priority = 0;  // the counter when pushed; reuse archives 0xFFFFFFFF, patch archives 0xFFFFFFFE
};

// The disc the script asked for.
struct DiscRecord {
    std::string volumeTitle;
    std::string checkFile;
    std::string discName;
};

class InstallerState {
public:
    static constexpr int kStackCount = 8;
    static constexpr uint32_t kFirstArchivePriority = 6000;
    static constexpr uint32_t kReusePriority = 0xFFFFFFFFu;
    static constexpr uint32_t kPatchPriority = 0xFFFFFFFEu;

    InstallerState() = default;
    // Closes what is still open (ResetAll).
    virtual ~InstallerState();
    InstallerState(const InstallerState&) = delete;
    InstallerState& operator=(const InstallerState&) = delete;

    // Pushes {handle, current counter} on the stack (0 to 7; others ignored).
    void PushArchive(int stack, uint64_t handle);
    void AddReuseArchive(uint64_t handle);
    void AddPatchArchive(uint64_t handle);
    bool HasReuseArchives() const { return !reuseArchives_.empty(); }
    // The stack whose top entry has the highest priority (ties: the lower index), or -1.
    int TopStackIndex() const;
    // The entry PopArchive would pop, or null.
    const ArchiveEntry* TopArchive() const;
    const ArchiveEntry* GetTopArchive() const { return TopArchive(); }
    // Pops and closes that entry; "Archive stack is unbalanced." when every stack is empty.
    InstallerStatus PopArchive();
    // Close every patch or reuse archive, last first, stopping at the first failed close.
    InstallerStatus ClearPatchArchives();
    InstallerStatus ClearReuseArchives();
    // Closes and forgets the reuse archives named by the path (letter case and slash direction ignored).
    void CloseReuseArchivesAt(const std::string& path);
    // The reuse archives, the patch archives, then the stack; rebuilt only after a change or for another
    // stack. Hold SearchLock() around the call and the use of the list off the installer's thread.
    const std::vector<ArchiveEntry>& GetSearchArchives(int stack);
    // The same list by channel, as the scope operations and the converters ask for it.
    const std::vector<ArchiveEntry>& GetArchiveList(int channel) { return GetSearchArchives(channel); }
    std::recursive_mutex& SearchLock() { return searchLock_; }
    // How often the search list was rebuilt.
    uint32_t SearchListBuilds() const { return searchListBuilds_; }
    size_t StackSize(int stack) const;

    void SetRepackTarget(RepackTarget* target) { repackTarget_ = target; }
    RepackTarget* GetRepackTarget() const { return repackTarget_; }
    // The target's ReleaseTarget (it deletes itself); ok when none is current.
    InstallerStatus CloseRepackTarget();
    InstallerStatus ReleaseRepackTarget() { return CloseRepackTarget(); }

    void EnterNonfatal() { ++nonfatalDepth_; }
    void LeaveNonfatal() { --nonfatalDepth_; }
    bool IsNonfatal() const { return nonfatalDepth_ != 0; }
    int32_t NonfatalDepth() const { return nonfatalDepth_; }

    void SetDisc(const std::string& title, const std::string& checkFile, const std::string& name);
    void ClearDisc() { disc = {}; }

    // Keeps the path in slash form and the name derived from it ("Tool.app" gives "Tool.patch.app");
    // null empties both.
    void SetPatchTarget(const char* path);
    const std::string& PatchTargetPath() const { return patchTargetPath_; }
    const std::string& PatchProcessName() const { return patchProcessName_; }

    // After every stage: pops every archive (highest priority first), releases the repack target,
    // empties the disc and the current paths, counter 6000, pass 0. The non-fatal depth stays.
    void Reset();
    // Before and after every run: Reset, then the run's folders, lists and counters, the non-fatal
    // depth, and the reuse and patch archives.
    void ResetAll();

    PatchIndex& GetInstallerPatchMap() { return patchIndex_; }
    // True when no names are allowed explicitly or the name is one of them.
    bool IsAllowed(const std::string& name) const;

    // Fields the operations read and write directly.
    uint32_t archivePriority = kFirstArchivePriority;
    int32_t currentPass = 0;
    std::string installerSourcePath;  // the folder the installer reads its own data from
    std::string sourcePath;
    std::string sourceSubPath;
    std::string basePath;
    std::string targetPath;
    std::string installFolder;
    std::string productFolder;
    std::string uninstallFolder;
    std::string repackTargetPath;
    std::string writeCacheBackupPath;
    DiscRecord disc;
    uint64_t bytesWritten = 0;
    std::vector<std::string> uninstallEntries;
    int32_t desktopShortcuts = 1;
    std::string gamesExplorerText;
    bool launchAllowed = true;
    bool rebaselineInstall = false;
    bool localeFromList = false;
    std::vector<std::string> allowedNames;
    uint32_t jobSizeLimit = 20u * 1024 * 1024;
    std::vector<std::string> installLocales;
    // Extension, file type, executable and icon index that file associations default to.
    std::array<std::string, 4> fileAssociationDefaults;
    // When set, a data file present in the folder is read from there instead of from the archives.
    bool useLooseFiles = false;
    std::string looseFileFolder;

protected:
    // The archive library's close; tests watch it.
    virtual bool CloseArchiveHandle(uint64_t handle);

private:
    InstallerStatus ClearList(std::vector<ArchiveEntry>& list, const char* step);
    void MarkDirty() { searchListDirty_ = true; }

    std::array<std::vector<ArchiveEntry>, kStackCount> stacks_;
    std::vector<ArchiveEntry> reuseArchives_;
    std::vector<ArchiveEntry> patchArchives_;
    std::vector<ArchiveEntry> searchList_;
    bool searchListDirty_ = true;
    int searchListStack_ = 0;
    uint32_t searchListBuilds_ = 0;
    std::recursive_mutex searchLock_;
    int32_t nonfatalDepth_ = 0;
    RepackTarget* repackTarget_ = nullptr;
    std::string patchTargetPath_;
    std::string patchProcessName_;
    PatchIndex patchIndex_;
};

InstallerState& GetInstallerState();
// The folder of the installer's own files (the disc folder once a disc was found).
inline const std::string& GetInstallerSourcePath() {
    return GetInstallerState().installerSourcePath;
}
