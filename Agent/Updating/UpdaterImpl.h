// Updater implementations: what to update and how to tell whether it is current. An
// implementation reads the installed version, asks the patch service through its versioner,
// chooses between nothing, the incremental patch and the full download, fetches the patch's
// torrent file and its payload by BitTorrent into a work folder of its own, applies the payload
// with the installer engine as "simple_patch" and reports a status code and an error code.
//
//   UpdaterImpl   one check-and-update pass; the patch step.
//   ProductImpl   a "simple update" product (ProductUpdaterImpl.h).
//   KestrinImpl   the launcher, "client update" (ProductUpdaterImpl.h).
//   AgentImpl     the Agent itself, hourly (AgentUpdaterImpl.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "Packages/Version/FileVersion.h"
#include "System/Jobs/Job.h"
#include "System/Thread/Thread.h"

namespace Agent {

class DownloaderObj;
class SimpleRemoteVersioner;
class StatusInfo;

// Status codes of an implementation.
inline constexpr int32_t kUpdateIdle = 1000;
inline constexpr int32_t kUpdateDownloading = 1001;
inline constexpr int32_t kUpdateApplying = 1003;
inline constexpr int32_t kUpdateUpToDate = 1004;
inline constexpr int32_t kUpdateRestarting = 1006;
inline constexpr int32_t kUpdateChecking = 1007;
inline constexpr int32_t kUpdateDownloaderWaiting = 1100;
inline constexpr int32_t kUpdateFailed = 1200;
inline constexpr int32_t kUpdateCanceled = 1202;

// Error codes of an implementation.
inline constexpr int32_t kUpdateErrorLowDiskSpace = 2101;
inline constexpr int32_t kUpdateErrorWorkPaths = 2112;
inline constexpr int32_t kUpdateErrorDownload = 2212;
inline constexpr int32_t kUpdateErrorNoVersionInfo = 2220;
inline constexpr int32_t kUpdateErrorApply = 2600;

// The Agent's program code for a release channel (case ignored): "Viza" retail, "AgtB" beta,
// "AgtP" ptr, "AgtC" for any other channel or none.
const char* GetChannelProgram(const std::string& channel);
// The one restart argument for the Switcher: "--switcher" and the channel in lower case for
// retail, beta and ptr in any case, "--switcherretail" for anything else.
std::string GetRestartArguments(const std::string& channel);
// 1 when `fallback`, else the build (fourth part) of the running Agent's file version.
int32_t GetAgentBuild(bool fallback);

// Runs the installer engine as "simple_patch" with the payload (parameter 1), the install folder
// (30) and the uninstall path (37). True unless the engine answered 1 (failed) or 2 (halted); the
// installer's error message, when there is one, goes to `errorMessage`.
bool RunSimplePatch(const std::string& payloadPath, const std::string& installFolder,
                    const std::string& uninstallPath, std::string* errorMessage = nullptr);

// Whether the volume of the running Agent is low on space (tests put another probe in place; an
// empty one restores the real check).
void SetLowDiskSpaceProbeForTesting(std::function<bool()> probe);

class BaseUpdaterImpl {
public:
    BaseUpdaterImpl();
    virtual ~BaseUpdaterImpl();
    BaseUpdaterImpl(const BaseUpdaterImpl&) = delete;
    BaseUpdaterImpl& operator=(const BaseUpdaterImpl&) = delete;

    int32_t GetStatusCode() const { return status.load(); }
    int32_t GetErrorCode() const { return error.load(); }

protected:
    Vexmoor::Jobs::RefPtr<DownloaderObj> downloader;  // guarded by UpdaterImpl::mutex
    Vexmoor::Jobs::RefPtr<StatusInfo> statusInfo;     // guarded by UpdaterImpl::mutex; one per download
    std::atomic<int32_t> status{kUpdateIdle};
    std::atomic<int32_t> error{0};
};

class UpdaterImpl : public BaseUpdaterImpl {
public:
    UpdaterImpl();
    ~UpdaterImpl() override;

    // Whether the task running the implementation holds the concurrency guard for its whole run.
    virtual bool IsExclusive() const { return true; }
    // Stops the pass: ends the hourly wait, cancels the download and aborts the transfers.
    virtual void Cancel();
    // One check-and-update pass.
    virtual void Run();
    virtual void OnUpToDate() {}
    virtual void OnPatchApplied() {}
    virtual bool DownloadConfig(const std::string& url, const std::string& serverList);
    virtual std::string GetVersionPath() = 0;
    virtual std::string GetInstallFolder() = 0;
    virtual std::string GetUninstallPath() { return std::string(); }
    // Never null for a made implementation; its fields are written by the task thread only.
    virtual SimpleRemoteVersioner* GetVersioner() = 0;
    virtual bool RefreshRemoteVersion() = 0;
    // Applies the downloaded payload; the installer's message, when it failed with one, goes to
    // `errorMessage`. The default runs the simple patch on the install folder.
    virtual bool ApplyPayload(const std::string& payloadPath, std::string* errorMessage);
    // Whether a patch URL must carry the MD5 of its torrent file.
    virtual bool RequiresTorrentDigest() const { return false; }

    void CheckAndUpdate();
    bool RefreshLocalVersion(bool force);
    bool IsUpToDate();
    bool IsCriticalUpdate();
    // Records the code (2101 instead when the Agent's volume is low on space) and reports it.
    void SetError(int32_t code);
    void SetDownloader(DownloaderObj* downloader);

    bool PatchToLatest();
    bool ApplyPatch(bool incremental);
    bool PreparePatchPaths(bool incremental, std::string* url, std::string* workFolder,
                           std::string* downloadPath, std::string* payloadPath);
    bool DownloadPatch(const std::string& url, const std::string& downloadPath,
                       const std::string& workFolder);
    // "x.pkv.torrent" gives "x.pkv"; a path holding 32 hexadecimal digits is cut after its last
    // ".pkv". False when the path has no such part.
    static bool GetPayloadPath(const std::string& downloadPath, std::string* payloadPath);
    // Folds the downloader's state code into the status and error; true once the status is a
    // failure (1200 or above).
    bool MapDownloaderState();

    // The current download's progress fraction (0 before any).
    double GetProgress();
    bool IsRunning() const { return running.load(); }
    bool IsUpdateApplied() const { return updateApplied.load(); }
    // The last pass ended up to date (the completion members of the status follow it).
    bool LastPassSucceeded() const { return passSucceeded.load(); }
    int32_t LocalBuild();

    // How often the download is polled, and how long the Agent waits between passes.
    static constexpr uint32_t kPollMilliseconds = 200;
    static constexpr uint32_t kPassIntervalMilliseconds = 3600000;
    // The prefix of the work folders of patch attempts.
    static constexpr const char* kWorkFolderPrefix = "AgentUpdate";

protected:
    // Removes work folders of attempts that no running Agent owns any more: folders of this user
    // with the work folders' names, where CreateTempDirectory makes them; links are left alone.
    static void RemoveStaleWorkFolders();
    // A name CreateTempDirectory gives a work folder: the prefix, '_' and eight hex digits.
    static bool IsWorkFolderName(const std::string& name);

    Vexmoor::Thread::Event stopEvent;
    Version::FileVersion localVersion;  // guarded by mutex
    std::atomic<bool> updateApplied{false};
    std::atomic<bool> running{false};
    std::atomic<bool> cancelRequested{false};
    std::atomic<bool> passSucceeded{false};
    std::recursive_mutex mutex;

private:
    bool PayloadComplete(const std::string& downloadPath);
    void EndDownload();
};

}  // namespace Agent
