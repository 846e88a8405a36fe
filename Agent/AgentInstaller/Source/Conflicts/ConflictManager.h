// The install's journal of every file and folder a script touches, pass by
// pass. During the conflict check the operations announce what they will
// create, replace or delete and the journal answers whether that is allowed,
// giving each new object a working name beside the old one. Before the execute
// stage the journal creates the new objects under their working names; after
// it, the commit moves the old objects aside to Trash names, renames the new
// ones into place and deletes the old ones, or rolls everything back. A record
// file beside the install folder lets the next run finish or undo a run that
// died half-way (ConflictJournalFile.h).
//
// Keys are paths in install-script form (backslashes) without trailing
// separators, compared without regard to letter case. Pass 0 is the disk
// before the install. Everything runs on the installer thread.
#pragma once

#include <strings.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Agent/AgentInstaller/Source/Base/ConflictResolution.h"
#include "Agent/AgentInstaller/Source/Base/InstallerElevation.h"
#include "Agent/AgentInstaller/Source/Base/InstallerStatus.h"
#include "Agent/AgentInstaller/Source/Base/UninstallInfo.h"

class ConflictJournalFile;

class ConflictManager {
public:
    enum ObjectState : int32_t {
        nothingIsHere = 0,
        fileWillBeRemoved = 1,
        fileWillBeCreated = 2,
        fileWillBeReplacedByFile = 3,
        fileWillBeReplacedByFolder = 4,
        fileIsHere = 5,
        folderWillBeRemoved = 6,
        folderWillBeCreated = 7,
        folderWillBeReplacedByFile = 8,
        folderIsHere = 9,
    };
    // Object kinds before and after a pass.
    enum Kind : int32_t { kNothing = 0, kFile = 1, kFolder = 2 };

    struct PassEntry {
        ObjectState state = nothingIsHere;
        UninstallInfo uninstall;
        bool created = false;  // created by the journal for this pass
        bool removed = false;  // its old version was deleted by the commit
        std::string name;      // own name on disk (pass 0) or working name
    };

    struct Object {
        const std::string* key = nullptr;  // the map's own key
        Object* parent = nullptr;
        bool readOnly = false;
        bool optional = true;
        // Open rights for every user on a folder the journal creates; only when asked for.
        bool grantEveryone = false;
        bool declared = false;
        // The commit put the old version back after the new one failed to take its
        // place (optional objects): nothing of it is deleted.
        bool keptOld = false;
        // Renamed into place by a finished commit: the installed object, no longer
        // the undo's to delete.
        bool committed = false;
        std::vector<PassEntry> passes;
        // Names on disk that differ from the key's last component only in letter
        // case: one object on a case-insensitive disk, several entries here.
        std::vector<std::string> otherSpellings;
    };

    struct CaseLess {
        using is_transparent = void;
        bool operator()(const std::string& a, const std::string& b) const {
            return ::strcasecmp(a.c_str(), b.c_str()) < 0;
        }
    };
    using ObjectMap = std::map<std::string, Object, CaseLess>;
    using StatusList = std::vector<InstallerStatus>;
    using ChangeMap = std::map<std::string, UninstallInfo, CaseLess>;
    using ChangeSet = std::set<std::string, CaseLess>;

    // What the journal asks of its surroundings; tests replace the clock and the sleep.
    struct Environment {
        std::function<uint64_t()> nowMs;                   // the core's millisecond clock
        std::function<void(uint32_t)> sleepMs;             // the retry waits
        std::function<void(const std::string&)> writeLog;  // one install-log line
    };

    ConflictManager();
    ~ConflictManager();
    ConflictManager(const ConflictManager&) = delete;
    ConflictManager& operator=(const ConflictManager&) = delete;

    // ---- Run set-up ----
    // A folder the run may touch (install and uninstall folders, the temporary data
    // folder, named location folders). A location folder is never deleted or emptied
    // itself. Paths outside every root are refused.
    void AddRoot(const std::string& folder, bool isLocation);
    // The file recording creations and renames; empty: none. Set before CreateAll.
    void SetJournalFile(const std::string& path);
    const std::string& JournalFile() const { return journalPath_; }
    // Finishes or undoes the run that the record file describes, then deletes the
    // file; true when nothing was left or everything was put right.
    bool RecoverUnfinishedRun(StatusList& statuses);
    // The installer's count of bytes written so far, which sets the commit's retry
    // limit; by default the installer state's.
    void SetBytesWritten(uint64_t bytes) { bytesWritten_ = bytes; }
    // The archive being written keeps a backup beside it, which the undo deletes; by
    // default the installer state's.
    void SetWriteCacheBackup(const std::string& path) { writeCacheBackup_ = path; }
    Environment& GetEnvironment() { return environment_; }

    // ---- Journal (conflict-check stage) ----
    InstallerStatus AddFile(int32_t pass, const std::string& path, const UninstallInfo& uninstall,
                            const ConflictResolution& resolution, bool optional);
    InstallerStatus AddFolder(int32_t pass, const std::string& path, const UninstallInfo& uninstall,
                              const ConflictResolution& resolution, bool grantEveryone);
    InstallerStatus DeleteFile(int32_t pass, const std::string& path);
    InstallerStatus DeleteFolder(int32_t pass, const std::string& path);
    // True in *empty when nothing remains inside the folder at the end of the pass.
    InstallerStatus CheckFolderEmpty(int32_t pass, const std::string& path, bool* empty);

    // ---- Queries ----
    // Working path of the object in the pass, install-script form.
    std::string GetCurrentPath(int32_t pass, const std::string& path);
    // The journal's check of a path the script names (absolute, no "..", inside the install's
    // folders), for operations that work on the path before the journal registers it.
    InstallerStatus CheckScriptPath(const std::string& path, const char* operation) const {
        std::string checked = path;
        return CheckPath(&checked, operation);
    }
    // The working path in the pass before; the path itself for pass 0.
    std::string GetPreviousPath(int32_t pass, const std::string& path);
    int32_t GetKindBeforePass(int32_t pass, const std::string& path);
    int32_t GetKindAfterPass(int32_t pass, const std::string& path);
    bool IsCreatedFile(int32_t pass, const std::string& path);
    bool ChangesInLaterPass(int32_t pass, const std::string& path);
    int32_t GetLastPass() const;
    // The path is absolute, has no ".." and lies inside one of the run's folders (AddRoot).
    bool IsInsideRoots(const std::string& path) const;
    // Empties the journal, the roots and the run's settings.
    void Clear();

    // ---- Disk work ----
    // Creates every pass's new folders and placeholder files under their working names.
    bool CreateAll(StatusList& statuses);
    bool CreateObjects(int32_t pass, StatusList& statuses);
    // The commit: old objects aside, new ones into place, old ones deleted.
    bool ResolveConflicts(StatusList& statuses);
    void RemoveObjects(int32_t pass, StatusList& statuses);
    // A file the run makes beside its objects (an archive's write-cache backup): recorded as created
    // before it is made, so that the next run deletes it when this one is killed. False when the
    // record cannot be written.
    bool RecordScratchFile(const std::string& path);
    // Deletes everything the journal created and the write-cache backup.
    void UncreateAll(StatusList& statuses);
    void UncreateObjects(int32_t pass, StatusList& statuses);
    // After a successful install: deletes the working objects that were never
    // renamed (never anything else named "*.temp").
    void DeleteLeftoverWorkingNames();
    // Deletion and move with retries and the elevated Agent as fallback.
    bool DeleteObject(const std::string& path);
    bool MoveObject(const std::string& source, const std::string& destination);

    // ---- Reports ----
    void CollectChanges(ChangeMap& addedFiles, ChangeMap& replacedFiles, ChangeSet& removedFiles,
                        ChangeMap& addedFolders, ChangeMap& replacedFolders, ChangeSet& removedFolders) const;
    void ReportChanges() const;
    std::string ChangeListText() const;
    std::string KnownObjectsText() const;
    void DumpChangeList() const;
    void DumpKnownObjects() const;

    const ObjectMap& Objects() const { return objects_; }
    bool ObjectsCreated() const { return objectsCreated_; }
    // The retry limit of the commit under way (ms).
    uint32_t RetryLimitMs();

    static const char* StateName(int32_t state);
    static int32_t KindBefore(int32_t state);
    static int32_t KindAfter(int32_t state);

private:
    struct RenameRecord {
        Object* object;
        std::string workingName, ownName, trashName;
    };
    struct Removal {
        Object* object;
        int32_t pass;
        std::string path;  // slash form
        bool folder;
        bool primary;  // false for another spelling of the object's name
    };

    // Normalised path or an error: install-script form, no trailing separators,
    // no "." or ".." components, absolute and inside a root.
    InstallerStatus CheckPath(std::string* path, const char* operation) const;
    bool IsProtectedFolder(const std::string& key) const;
    Object* GetObject(int32_t pass, const std::string& key);
    void ExtendToPass(Object* object, int32_t pass);
    std::string GetPathInPass(int32_t pass, const Object* object) const;
    std::string KeyOf(const Object* object) const;
    void AssignWorkingName(Object* object, const std::string& key);
    InstallerStatus CreateFoldersForPath(int32_t pass, const std::string& path,
                                         const UninstallInfo& uninstall, Object** out);
    InstallerStatus ResolveConflictsAgainstFolderContents(int32_t pass, const std::string& path,
                                                          const ConflictResolution& resolution, bool warn);
    InstallerStatus FindObjectsRecursive(int32_t pass, const std::string& path, int32_t depth);
    void ApplyRenames(const std::vector<RenameRecord>& records);
    std::vector<Removal> PlanRemovals(int32_t pass) const;
    void RollBack(std::vector<std::pair<std::string, std::string>>& renameLog, StatusList& statuses);
    // Sends an administrator command, after making the run's roots known to the elevated Agent.
    ElevationResult Elevate(const std::string& command, const std::string& path,
                            const std::string& target = {});
    bool OpenJournal(StatusList& statuses);
    void CloseJournal(bool finished);

    ObjectMap objects_;
    bool objectsCreated_ = false;
    uint32_t createModes_ = 0755;  // the modes of the placeholder files of the current CreateAll
    std::vector<std::pair<std::string, bool>> roots_;  // key, location folder
    std::string journalPath_;
    std::unique_ptr<ConflictJournalFile> journal_;
    uint64_t bytesWritten_ = UINT64_MAX;  // UINT64_MAX: the installer state's
    uint32_t retryLimitMs_ = 0;
    bool rootsRegistered_ = false;
    std::string writeCacheBackup_;
    Environment environment_;
};

// The one journal of the process.
ConflictManager& GetConflictManager();
