// The Agent's record of one installed product (a game, the launcher): who it is, where it lives,
// how it is updated, how far download and patching have come, which locales are installed and
// which operations run on it. It has two JSON forms: the database record kept in agent.db (and,
// without "install_dir", in the ".agent.db" marker of its folder) and the status body of
// GET /game/<uid>.
//
// Every field is read and changed under the record's lock, and texts are handed out as copies, so
// tasks, saves and status bodies may use a product from any thread. Running operations have a
// lock of their own (the product lock); a game start and an uninstall wait for each other on the
// launch lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Agent/PostUpdate/UpdateEvent.h"
#include "Agent/Products/GameSession.h"
#include "Agent/Products/Operation.h"
#include "Agent/Products/ProductConfig.h"
#include "Agent/Products/RemoteVersioner.h"
#include "Agent/Products/VersionedPath.h"
#include "Shared/Json/Json.h"
#include "System/Jobs/Job.h"
#include "System/Lock/RefCounted.h"

namespace Agent {

// A patch that moves the installed data to another baseline ("rebase_info") or layout
// ("migration_info").
struct PatchInfo {
    std::string patchPath;  // relative to install_dir
    std::string uri;        // for rebase_info: the target baseline
    uint64_t patchSize = 0;
};

class Product : public Vexmoor::Lock::RefCounted {
public:
    // Paths of the record keep at most this many characters.
    static constexpr size_t kMaxPathLength = 1023;

    // Starts with the running kinds {0}, or {0, 1} for a product created for an installation.
    explicit Product(std::string uid = std::string(), bool installing = false);
    ~Product() override;
    Product(const Product&) = delete;
    Product& operator=(const Product&) = delete;

    const std::string& GetUid() const { return uid_; }

    // ---- Loading and writing ----------------------------------------------------------------

    // Back to the defaults for the fields a reload replaces (install_dir and the product code
    // stay).
    void Reset();
    // Reset, then, for an object, ApplyConfiguration. The completion flags come back as stored:
    // locale changes made while loading do not clear them.
    void Load(const ::Json::Element& element);
    // Reads every key the record knows, makes the remote versioner, reads the stored configuration
    // document and applies the game data.
    void ApplyConfiguration(const ::Json::Object& object);
    // The answers of an installation form taken into the record, as the install handler applies
    // them (ApplyConfiguration: the record, its remote versioner and its remote configuration).
    void ApplyInstallAnswers(const ::Json::Object& answers) { ApplyConfiguration(answers); }
    // Reads the configuration keys of the sections of a game-data document that apply to the
    // product; a text that is no JSON object changes nothing.
    void ApplyGameData(const std::string& text);
    // Members matched without regard to case, in document order; unknown names and unexpected
    // types are ignored. `full` also reads the state keys.
    void Read(const ::Json::Object& object, bool full);
    // The database record, members in the record's order.
    void WriteRecord(::Json::Object& object);
    // The status body of GET /game/<uid>.
    void WriteStatus(::Json::Object& object);

    // ---- Setters ------------------------------------------------------------------------------

    // Empty clears the folder. Any other folder must pass CheckProductFolder; a refused one is
    // logged and changes nothing (false).
    bool SetInstallDir(const std::string& path);
    // Once the product has left /game its folder no longer counts as a product's (it may still
    // live a while in tasks that hold it).
    void ReleaseInstallFolder();
    // False, with nothing changed, for a locale outside a non-empty supported list.
    bool SetSelectedLocale(const std::string& locale);
    bool SetSelectedAssetLocale(const std::string& locale);
    void SetInstalledLocales(const std::vector<std::string>& locales);
    void SetLaunchArguments(const std::vector<std::string>& arguments);
    // patch_url from the region's patch service, then a new remote versioner. Only a short code
    // of letters and digits becomes part of a host name: anything else is refused (false).
    bool SetRegion(const std::string& region);
    // true also sets ever_playable; false also clears download_complete and
    // patch_application_complete.
    void SetPlayable(bool playable);
    void SetGameData(const std::string& text);
    void SetUidOverride(const std::string& uid);
    void SetAlternate(bool alternate);
    void SetDataDir(const std::string& folder);
    void SetUseSparse(int32_t value);

    // ---- Completion flags that downloads and repairs set (ProductCompletion.cpp) -------------

    void SetDownloadComplete(bool complete);
    void SetBackgroundDownloadComplete(bool complete);
    void SetPatchApplicationComplete(bool complete);
    bool UsesOldUpdater() const;

    // ---- The on-demand update's figures (ProductUpdateState.cpp) -----------------------------

    double GetUpdateProgress() const;
    void SetUpdateProgress(double progress);
    double GetUpdatePlayableProgress() const;
    void SetUpdatePlayableProgress(double progress);
    void SetBackgroundDownloadAvailable(bool available);
    bool SupportsOffline() const;
    std::string GetBaseline() const;
    void SetBaseline(const std::string& baseline);
    // The baseline the pending rebase leads to ("uri" of rebase_info).
    std::string GetRebaseTarget() const;
    int64_t GetRebaseSize() const;
    int64_t GetMigrationSize() const;
    // The "uri" of "rebase_info" and of "migration_info"; empty when the record has none.
    std::string GetRebaseUri() const;
    std::string GetMigrationUri() const;

    // ---- Field copies -------------------------------------------------------------------------

    std::string GetInstallDir() const;
    std::string GetDataDir() const;
    std::string GetProductCode() const;
    std::string GetUpdateMethod() const;
    std::string GetPatchUrl() const;
    std::string GetUidOverride() const;
    std::string GetSelectedLocale() const;
    std::string GetSelectedAssetLocale() const;
    std::vector<std::string> GetInstalledLocales() const;
    std::vector<std::string> GetLaunchArguments() const;
    std::string GetUninstallPath() const;
    ::Json::Array GetUninstallCommands() const;
    int32_t GetUseSparse() const;
    int32_t GetCurrentVersion() const;
    bool IsPlayable() const;
    bool IsEverPlayable() const;
    bool IsBackgroundDownloadAvailable() const;
    bool IsBackgroundDownloadComplete() const;
    bool IsDownloadComplete() const;
    bool IsPatchApplicationComplete() const;
    bool GetAlternate() const;
    bool GetSwitcher() const;
    bool SupportsMultibox() const;
    bool SideBySidePatching() const;
    // Runs `reader` on the configuration record under the record's lock.
    void ReadConfig(const std::function<void(const ProductConfig&)>& reader) const;
    Vexmoor::Jobs::RefPtr<RemoteVersioner> GetRemoteVersioner() const;

    // ---- Paths and builds ---------------------------------------------------------------------

    // install_dir, a '/' unless it ends in a separator, then the relative path (1023 characters).
    std::string MakeAbsolutePath(const std::string& relative) const;
    // install_dir and data_dir joined by one separator, with forward slashes only.
    std::string GetDataPath() const;
    std::string GetTorrentFilePath() const;
    // The record names a torrent file (without one, GetTorrentFilePath is the install folder).
    bool HasTorrentFile() const;
    std::string GetManifestFilePath() const;
    std::string GetPriorityFilePath() const;
    // "placeholderArchive.temp" in the data path.
    std::string GetPlaceholderArchivePath() const;
    // Deletes the placeholder archive when "use_sparse" has bit 0 or 1 set; the outcome is ignored.
    void RemovePlaceholderArchive() const;
    std::string GetGameExecutablePath(bool run64bit) const;
    std::string GetVersionCheckPath() const;
    std::string GetShortcutTargetPath() const;
    std::string GetRebasePatchPath() const;
    std::string GetMigrationPatchPath() const;
    // The patch records themselves (patch_path as stored, relative to install_dir).
    PatchInfo GetRebaseInfo() const;
    PatchInfo GetMigrationInfo() const;
    // The product code patch runs install under ("updater_product").
    std::string GetUpdaterProduct() const;
    // The build of the version-check file (read afresh unless fallbackOnly); without one,
    // universal_patch_id when not negative, else 3 for beta, 2 for ptr, 1 otherwise.
    int32_t GetInstalledBuild(bool fallbackOnly);
    // The channel the product follows: the build used without a version-check file.
    int32_t GetChannelCode() const { return FallbackBuild(); }
    // The launcher's channel for the build finder: 2 beta, 4 ptr, else 1.
    int32_t GetClientChannelMask() const;
    // The version text of the version-check file; "<invalid>" when it has none.
    std::string GetLocalVersion(bool force);
    bool NeedsMigration();
    bool HasPendingRebase() const;
    std::string GetProductTag() const;
    bool IsPatchOnDemand() const;
    bool IsSimpleUpdate() const;
    bool IsClientUpdate() const;
    bool InstallFolderExists() const;

    // The versioner for the update method; other methods keep the current one.
    void CreateRemoteVersioner();

    // ---- What the patcher reads (ProductPatching.cpp) -----------------------------------------

    // The pattern of final archive names, a loose patch set's name pattern.
    static const char* GetFinalArchivePattern();
    std::string GetUpdateRegex() const;
    std::string GetUpdateIdentifier() const;
    std::string GetArchiveOverrideSubpath() const;
    // True, with the folder, when the record has "base_update_files_dir".
    bool GetBaseUpdateFilesDir(std::string* out) const;
    bool PerformsOggToWav() const;
    bool UsesFullpathHash() const;
    // The absolute "binary_launch_path" (the 64-bit program's when asked).
    std::string GetLaunchPath(bool run64bit) const { return GetGameExecutablePath(run64bit); }
    // Handlers asked, in the order added, whether the launch executable may be replaced now.
    using LaunchBinaryCheck = std::function<bool(Product&)>;
    void AddLaunchBinaryCheck(LaunchBinaryCheck check);
    // False at the first handler that refuses; true otherwise (also without handlers).
    bool CanReplaceLaunchBinary();

    // ---- Streaming set-up (ProductStreaming.cpp) ------------------------------------------------

    // The manifest configuration text (LF lines) at manifest_file_path, written only when its
    // content differs; true when the file is as it should be (or exists but cannot be read).
    bool WriteManifestConfig();
    // Starts streaming from manifest_file_path for install_dir with the product's data sets.
    bool InitializeStreaming();
    // "base", "OSX", the installed locales, "EXP1".."EXP<expansion_level>", "ALT" when alternate,
    // "NEXT" when asked for.
    void GetStreamingDataSets(std::vector<std::string>& list, bool withNext);
    void GetStreamingTags(std::vector<std::string>& tags, bool withNext);
    // The torrent and priority files named by the configuration, by digest; true when every
    // download made succeeded (none made: true).
    bool FetchTorrentFiles();
    // The name (or its catalogue redirect) as a path inside install_dir, into out (at most
    // size - 1 characters); a redirect that would leave install_dir is refused and logged.
    char* ResolveCatalogPath(const char* name, char* out, size_t size);
    // The same resolution as a text, as the loose-file patcher asks for it.
    std::string ResolveLooseFile(const char* name, char* out, size_t size) {
        return ResolveCatalogPath(name, out, size);
    }

    // ---- State refresh (ProductRefresh.cpp) ----------------------------------------------------

    // Refresh flags: 1 permissions with repair, 2 remote version, 4 force a fetch, 8 manifest
    // configuration and local files, 16 torrent and priority files. 0 or an error code.
    int32_t RefreshState(int32_t flags);
    bool ApplyRemoteVersion();
    bool ApplySimpleVersionInfo(SimpleRemoteVersioner& versioner);
    bool ApplyOnDemandVersionInfo(OnDemandVersioner& versioner);
    bool CheckFolderPermissions(bool repair);
    // Clears completion flags for files of the manifest that are missing or incomplete.
    void VerifyLocalFiles();
    bool CheckFileState(const std::string& path, int32_t flags, int64_t size);
    bool CheckPatchedFile(const std::string& path, int32_t flags);
    // Loose files beside the archives have the sizes the archives record for them.
    bool VerifyArchiveFiles();
    // How the refresh fetches (the versioner's own Fetch unless a test put another in place).
    using FetchFunction = std::function<bool(RemoteVersioner& versioner)>;
    static void SetFetchForTesting(FetchFunction fetch);

    // ---- Operations ---------------------------------------------------------------------------

    // A new operation of the kind, decided against the running kinds; the caller owns its one
    // reference (the holder) and reads its state.
    Vexmoor::Jobs::RefPtr<Operation> RequestOperation(int32_t kind);
    // The product flags the admission rule reads.
    AdmissionFlags GetAdmissionFlags();
    // Takes the first occurrence of the kind off the running kinds.
    void RemoveActiveOperation(int32_t kind);
    std::vector<int32_t> GetRunningKinds();
    // Adds the "operations" array of the status body.
    void WriteOperations(::Json::Object& object);

    // ---- Game sessions ------------------------------------------------------------------------

    // Waits for the launch lock, starts the game program for the width with the arguments and
    // then the product's own launch_arguments, and stores the session under the highest free
    // number not above the session count plus one. False (no session) when the start failed.
    bool StartSession(Operation* operation, bool run64bit, std::vector<std::string> arguments,
                      int32_t* number);
    // Adds "pid" (-1 when nothing runs), "launch_path" and "launch_arguments" (when not empty);
    // a session found ended stamps last_played.
    void GetSessionStatus(int32_t number, ::Json::Object& object);
    // Forgets the session, killing its process first when asked. With `expected`, only when the
    // number still holds that session (a later start may have reused the number).
    void EndSession(int32_t number, bool terminate, const GameSession::Identity* expected = nullptr);
    GameSessionRef GetSession(int32_t number);
    // Drops the sessions whose program no longer runs.
    void PruneSessions();
    // Calls `visit` with every session number in ascending order.
    void ForEachSession(const std::function<void(Product&, int32_t)>& visit);
    std::vector<int32_t> GetSessionNumbers();

    // ---- Marker file, uninstall, on-update events ---------------------------------------------

    // "<install_dir>/.agent.db"; empty when the path does not fit 2048 bytes.
    std::string GetMarkerFilePath() const;
    // Writes {"uid", "config": the record without "install_dir", with "preinstalled": true}
    // through a temporary file renamed into place, so the marker is always whole.
    bool WriteMarkerFile(const std::string& uid);
    bool WriteRecordFile(const std::string& uid) { return WriteMarkerFile(uid); }
    // Loads the marker's "config" when its "uid" is this text (ignoring case) and sets
    // ever_playable; install_dir stays as the caller set it. False, with nothing changed, for a
    // missing, damaged or foreign marker.
    bool ReadMarkerFile(const std::string& uid);
    bool HasMarkerFile() const;
    bool CanReadMarkerFile() const;

    // Runs `work` holding the launch lock, so that no game start or uninstall of the product
    // overlaps it (the uninstall task's commands run this way).
    void WithLaunchLock(const std::function<void()>& work);

    // Runs the product's uninstaller (when it lies inside install_dir), else, or when that does
    // not succeed, deletes the install folder itself. The folder is deleted only when it is a
    // real folder that may hold a product and holds neither the Agent nor another product.
    bool RunUninstall();
    // Deletes the install folder of an uninstall that an earlier Agent began and did not end
    // (the uninstaller is not run again), under the same checks as RunUninstall.
    bool FinishInterruptedUninstall();
    // An uninstall that began and could not end: GET /game/<uid> says so ("uninstall_interrupted"),
    // and the product is not playable, until a repair or a new uninstall ends it.
    void SetUninstallInterrupted(bool interrupted);
    bool IsUninstallInterrupted() const { return uninstallInterrupted_.load(); }
    // The last RunUninstall got as far as deleting (or starting the uninstaller): a failure after
    // that may have left part of the folder.
    bool UninstallTouchedFolder() const { return uninstallTouched_.load(); }
    // Why the last RunUninstall failed, in words (empty after a success), and the system's error
    // of the deletion (0 when it was refused before anything was deleted).
    std::string GetUninstallFailure(int* error) const;

    // Replaces the on-update events with the objects of "on_update_events" that make an action
    // (the others are skipped); true when the array was empty or something was added, false
    // (list untouched) when the record has no such array.
    bool ReadUpdateEvents(const ::Json::Object& record);
    // Runs the events in order; the first that fails ends the run with false.
    bool RunOnUpdateEvents();
    UpdateEventList GetUpdateEvents() const;

    // How the uninstaller is started elevated: (program, arguments) → 3 it ran, 0 the switcher
    // failed, 1 the user cancelled, 2 the second-logon service is disabled, 4 the elevated Agent
    // failed to start it. The default is the administrator command; tests replace it (null
    // restores the default).
    using ElevatedStarter =
        std::function<int(const std::string& program, const std::vector<std::string>& arguments)>;
    static void SetElevatedStarter(ElevatedStarter starter);

private:
    void ResetLocked();
    void ReadMember(const std::string& name, const ::Json::Element& value, bool full);
    bool ReadConfigText(const std::string& key, const std::string& value);
    bool ReadStateText(const std::string& key, const std::string& value);
    bool ReadConfigNumber(const std::string& key, double value);
    bool ReadStateNumber(const std::string& key, double value);
    bool ReadConfigBoolean(const std::string& key, bool value);
    bool ReadStateBoolean(const std::string& key, bool value);
    bool ReadConfigElement(const std::string& key, const ::Json::Element& value);
    bool ReadStateElement(const std::string& key, const ::Json::Element& value);
    void ReadForm(const ::Json::Object& form);
    // A relative path of the record: kept only when it stays inside install_dir.
    void StoreRelativePath(const char* key, const std::string& value, std::string* field);
    bool SetInstallDirLocked(const std::string& path);
    bool SetLocaleLocked(std::string* field, const std::string& locale);
    bool SetRegionLocked(const std::string& region);
    void SetPlayableLocked(bool playable);
    void ClearCompletion();
    void RecomputeVersionCheckPath();
    int32_t FallbackBuild() const;
    int32_t ChannelMask() const;
    std::string GameExecutablePathLocked(bool run64bit) const;
    std::string MakeAbsolutePathLocked(const std::string& relative) const;
    void CreateRemoteVersionerLocked();
    void WriteRecordLocked(::Json::Object& object);
    bool DeleteInstallFolder(const std::string& folder);
    void SetUninstallFailure(const std::string& text, int error);
    void ReadSessions(const ::Json::Object& sessions);
    void FinishSessionsLocked();
    bool DropEndedSessions();
    void AttachRestoredOperations();
    void WriteSessionsLocked(::Json::Object& object);

    const std::string uid_;
    // What the remote versioner's build callback reaches the product through: the versioner may
    // outlive the product, whose destructor clears the pointer and waits for calls under way.
    struct Handle {
        std::atomic<Product*> product{nullptr};
        std::atomic<int> calls{0};
    };
    std::shared_ptr<Handle> handle_;

    mutable std::recursive_mutex recordLock_;
    // Locale changes made while a stored record loads keep its completion flags.
    bool loading_ = false;

    std::string uidOverride_;
    std::string productCode_;
    std::string updaterProduct_;
    std::string updateMethod_;
    std::string updateRegex_;
    std::string updateIdentifier_;
    std::string priorityFileLayout_;
    std::string patchUrl_;
    std::string archiveOverrideSubpath_;
    std::string dataDir_;
    std::string baseUpdateFilesDir_;
    bool hasBaseUpdateFilesDir_ = false;
    std::string torrentFilePath_;
    std::string manifestFilePath_;
    std::string priorityFilePath_;
    std::string binaryVersionPath_;
    std::string binaryLaunchPath_;
    std::string binaryLaunchPath64_;
    std::string shortcutTargetPath_;
    std::string uninstallPath_;
    int32_t expansionLevel_ = 0;
    int64_t lastPlayed_ = 0;
    int32_t migrationRequiredBuild_ = -1;
    int32_t useSparse_ = 0;
    int32_t universalPatchId_ = -1;
    bool ptr_ = false;
    bool beta_ = false;
    bool supportsMultibox_ = false;
    bool performOggToWav_ = false;
    bool fullpathHash_ = false;
    bool switcher_ = false;
    bool sideBySidePatching_ = false;
    bool alternate_ = false;
    bool supportsOffline_ = false;
    bool useOldUpdater_ = true;
    ::Json::Object opaqueProductSpecific_;
    std::vector<std::string> launchArguments_;
    std::vector<std::string> displayLocales_;
    std::vector<std::string> supportedLocales_;
    std::vector<std::string> installedLocales_;
    std::string selectedLocale_;
    std::string selectedAssetLocale_;
    std::string installDir_;
    bool holdsFolder_ = false;
    int32_t currentVersion_ = 0;
    bool playable_ = false;
    bool everPlayable_ = false;
    std::atomic<bool> uninstallInterrupted_{false};
    std::atomic<bool> uninstallTouched_{false};
    std::string uninstallFailure_;  // under recordLock_
    int uninstallError_ = 0;        // under recordLock_
    double updateProgress_ = 0;
    double updatePlayableProgress_ = 0;
    bool downloadComplete_ = false;
    bool patchApplicationComplete_ = false;
    bool backgroundDownloadAvailable_ = false;
    bool backgroundDownloadComplete_ = false;
    std::string baseline_;
    ProductConfig config_;
    std::map<uint64_t, std::string> catalogRedirects_;
    PatchInfo migrationInfo_;
    PatchInfo rebaseInfo_;
    UpdateEventList updateEvents_;
    ::Json::Array uninstall_;
    VersionedPath versionCheck_;
    Vexmoor::Jobs::RefPtr<RemoteVersioner> remoteVersioner_;

    std::recursive_mutex productLock_;
    std::vector<int32_t> runningKinds_;
    std::map<int32_t, GameSessionRef> sessions_;  // guarded by productLock_

    std::recursive_mutex launchLock_;
    std::vector<LaunchBinaryCheck> launchBinaryChecks_;  // guarded by recordLock_
};

}  // namespace Agent
