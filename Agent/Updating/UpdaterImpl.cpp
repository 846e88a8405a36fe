#include "Agent/Updating/UpdaterImpl.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <libtorrent/error_code.hpp>
#include <libtorrent/torrent_info.hpp>

#include "Agent/AgentInstaller/Source/Base/InstallerMessages.h"
#include "Agent/AgentInstaller/Source/Base/InstallerParameters.h"
#include "Agent/AgentInstaller/Source/Engine/RunInstaller.h"
#include "Agent/Download/HttpDownload.h"
#include "Agent/Download/TrackerReporter.h"
#include "Agent/Engine/DownloadEngine.h"
#include "Agent/Engine/DownloaderObj.h"
#include "Agent/Engine/StatusInfo.h"
#include "Agent/Log/AgentLog.h"
#include "Agent/Products/RemoteVersioner.h"
#include "Agent/System/SystemHelpers.h"
#include "Agent/Util/Identity.h"
#include "Agent/Util/Regex.h"
#include "Packages/URL/ServerList.h"
#include "System/File/File.h"
#include "System/SysInfo/SysInfo.h"
#include "System/Time/Clock.h"

namespace Agent {

namespace {

std::mutex g_probeLock;
std::function<bool()> g_lowDiskSpaceProbe;

bool LowOnDiskSpace() {
    std::function<bool()> probe;
    {
        std::lock_guard<std::mutex> lock(g_probeLock);
        probe = g_lowDiskSpaceProbe;
    }
    return probe ? probe() : IsLowOnDiskSpace();
}

std::string Lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// The work folder's record of the process that made it, so that a later pass knows which
// folders nobody works in any more.
constexpr const char* kOwnerFile = ".owner";

void MarkOwner(const std::string& folder) {
    std::ofstream(folder + "/" + kOwnerFile) << getpid() << "\n";
}

// True when the folder names a process that still runs (other than this one).
bool OwnedByLiveProcess(const std::string& folder) {
    std::ifstream in(folder + "/" + kOwnerFile);
    long pid = 0;
    if (!(in >> pid) || pid <= 0) return false;
    // This process's own attempts remove their folders themselves.
    if (pid == long(getpid())) return true;
    return Vexmoor::System::ProcessExists(int32_t(pid));
}

bool HasHexRun(const std::string& text) {
    int run = 0;
    for (unsigned char c : text) {
        run = std::isxdigit(c) ? run + 1 : 0;
        if (run >= 32) return true;
    }
    return false;
}

}  // namespace

const char* GetChannelProgram(const std::string& channel) {
    if (strcasecmp(channel.c_str(), "retail") == 0) return "Viza";
    if (strcasecmp(channel.c_str(), "beta") == 0) return "AgtB";
    if (strcasecmp(channel.c_str(), "ptr") == 0) return "AgtP";
    return "AgtC";
}

std::string GetRestartArguments(const std::string& channel) {
    // The Switcher only knows these channel options; anything else would be passed on and let
    // it start the newest build of any channel.
    const std::string lowered = Lowered(channel);
    if (lowered == "retail" || lowered == "beta" || lowered == "ptr") return "--switcher" + lowered;
    return "--switcherretail";
}

int32_t GetAgentBuild(bool fallback) {
    if (fallback) return 1;
    return GetAgentVersion()[3];
}

bool RunSimplePatch(const std::string& payloadPath, const std::string& installFolder,
                    const std::string& uninstallPath, std::string* errorMessage) {
    // Waits for any other run of the engine to end before taking its parameters and messages.
    InstallerEngineTicket ticket;
    ticket.Acquire();
    ClearInstallerParameters();
    InstallerMessages& messages = GetInstallerMessages();
    messages.Reset();
    SetInstallerParameter(installFolder.c_str(), 30);
    SetInstallerParameter(payloadPath.c_str(), 1);
    SetInstallerParameter(uninstallPath.c_str(), 37);
    InstallerProductFields fields;
    fields.product = "simple_patch";
    const int result = RunInstaller(fields, {});
    if (errorMessage != nullptr) *errorMessage = messages.GetMessage(InstallerMessages::kError);
    return result != 1 && result != 2;
}

void SetLowDiskSpaceProbeForTesting(std::function<bool()> probe) {
    std::lock_guard<std::mutex> lock(g_probeLock);
    g_lowDiskSpaceProbe = std::move(probe);
}

BaseUpdaterImpl::BaseUpdaterImpl() : statusInfo(new StatusInfo) {}

BaseUpdaterImpl::~BaseUpdaterImpl() = default;

UpdaterImpl::UpdaterImpl() = default;

double UpdaterImpl::GetProgress() {
    Vexmoor::Jobs::RefPtr<StatusInfo> info;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        info = statusInfo;
    }
    return info ? info->GetProgress() : 0.0;
}

UpdaterImpl::~UpdaterImpl() {
    EndDownload();
}

bool UpdaterImpl::DownloadConfig(const std::string& url, const std::string& serverList) {
    (void)url;
    (void)serverList;
    return true;
}

void UpdaterImpl::Run() {
    running = true;
    CheckAndUpdate();
    running = false;
}

void UpdaterImpl::Cancel() {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    stopEvent.Set();
    running = false;
    if (downloader) downloader->Cancel();
    cancelRequested = true;
}

void UpdaterImpl::CheckAndUpdate() {
    passSucceeded = false;
    if (RefreshRemoteVersion() && (IsUpToDate() || PatchToLatest())) {
        // Before the state says so: whoever sees the pass complete must find the product as
        // the pass left it (its new version read, playable).
        OnUpToDate();
        passSucceeded = true;
        status = kUpdateUpToDate;
        return;
    }
    if (error != 0) status = kUpdateFailed;
}

bool UpdaterImpl::RefreshLocalVersion(bool force) {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (!force && localVersion.IsValid()) return true;
    Version::FileVersion read;
    const bool ok = Version::GetFileVersion(GetVersionPath(), &read);
    localVersion = ok ? read : Version::FileVersion();
    return ok;
}

int32_t UpdaterImpl::LocalBuild() {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    return localVersion.IsValid() ? localVersion[3] : -1;
}

bool UpdaterImpl::IsUpToDate() {
    if (!RefreshLocalVersion(false)) return false;
    return LocalBuild() >= GetVersioner()->latestBuild;
}

bool UpdaterImpl::IsCriticalUpdate() {
    if (!RefreshLocalVersion(false)) return true;
    return LocalBuild() < GetVersioner()->minimumBuild;
}

void UpdaterImpl::SetError(int32_t code) {
    error = LowOnDiskSpace() ? kUpdateErrorLowDiskSpace : code;
    TrackerReporter::ReportStage(2, error);
}

void UpdaterImpl::SetDownloader(DownloaderObj* newDownloader) {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    downloader = newDownloader;
}

bool UpdaterImpl::PatchToLatest() {
    SimpleRemoteVersioner* versioner = GetVersioner();
    if (!versioner->incrementalUrl.empty() && versioner->incrementalBaseBuild == LocalBuild() &&
        ApplyPatch(true))
        return true;
    return ApplyPatch(false);
}

bool UpdaterImpl::ApplyPatch(bool incremental) {
    error = 0;
    if (!running) {
        status = kUpdateCanceled;
        LogOut(kAgentLog, "Canceling simple update patch.\n");
        return false;
    }
    status = kUpdateDownloading;
    std::string url, workFolder, downloadPath, payloadPath;
    if (!PreparePatchPaths(incremental, &url, &workFolder, &downloadPath, &payloadPath)) {
        SetError(kUpdateErrorWorkPaths);
        LogOut(kAgentErrorsLog, "SimpleUpdater - Failed to write. Error code %d\n", error.load());
        // The attempt's folder goes with it, so that failed hourly attempts do not pile up.
        if (!workFolder.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(workFolder, ignored);
        }
        return false;
    }
    LogOut(kAgentLog, "%s patch:\n", incremental ? "Incremental" : "Full download");
    LogOut(kAgentLog, "\t-source url: %s\n", url.c_str());
    LogOut(kAgentLog, "\t-dest: %s\n", payloadPath.c_str());

    bool result = false;
    if (!DownloadPatch(url, downloadPath, workFolder)) {
        SetError(kUpdateErrorDownload);
        LogOut(kAgentErrorsLog, "SimpleUpdater - Failed to download (%s). Error code %d\n", url.c_str(),
               error.load());
    } else if (running) {
        status = kUpdateApplying;
        std::string message;
        if (ApplyPayload(payloadPath, &message)) {
            updateApplied = true;
            OnPatchApplied();
            result = true;
        } else {
            SetError(kUpdateErrorApply);
            LogOut(kAgentErrorsLog, "SimpleUpdater - Applying %s patch failed. Error code %d\n",
                   incremental ? "incremental" : "full download", error.load());
            if (!message.empty()) LogOut(kAgentErrorsLog, "SimpleUpdater - %s\n", message.c_str());
        }
    } else {
        status = kUpdateCanceled;
    }
    EndDownload();
    // The whole folder goes, with whatever the downloader left beside the payload.
    std::error_code ignored;
    std::filesystem::remove(downloadPath, ignored);
    std::filesystem::remove(payloadPath, ignored);
    std::filesystem::remove_all(workFolder, ignored);
    return result;
}

bool UpdaterImpl::PreparePatchPaths(bool incremental, std::string* url, std::string* workFolder,
                                    std::string* downloadPath, std::string* payloadPath) {
    RemoveStaleWorkFolders();
    char folder[1024];
    if (!Vexmoor::File::CreateTempDirectory(kWorkFolderPrefix, folder, sizeof folder)) return false;
    *workFolder = folder;
    MarkOwner(*workFolder);
    SimpleRemoteVersioner* versioner = GetVersioner();
    *url = incremental ? versioner->incrementalUrl : versioner->fullUrl;
    const std::string& file = incremental ? versioner->incrementalFile : versioner->fullFile;
    // The file name comes from the patch service: it must stay a name inside the work folder.
    if (file.empty() || file.find('/') != std::string::npos || file == "." || file == "..") return false;
    *downloadPath = *workFolder + "/" + file;
    return GetPayloadPath(*downloadPath, payloadPath);
}

bool UpdaterImpl::GetPayloadPath(const std::string& downloadPath, std::string* payloadPath) {
    if (HasHexRun(downloadPath)) {
        const size_t at = downloadPath.rfind(".pkv");
        if (at == std::string::npos) return false;
        *payloadPath = downloadPath.substr(0, at + 4);
        return true;
    }
    const size_t at = downloadPath.rfind(".torrent");
    if (at == std::string::npos) return false;
    *payloadPath = downloadPath.substr(0, at);
    return true;
}

bool UpdaterImpl::DownloadPatch(const std::string& url, const std::string& downloadPath,
                                const std::string& workFolder) {
    uint8_t expected[16] = {};
    if (!Util::ExtractMD5(url.c_str(), expected)) {
        // An unchecked torrent would choose what the Agent installs into itself.
        if (RequiresTorrentDigest()) {
            LogOut(kAgentErrorsLog, "SimpleUpdater - No MD5 in patch URL (%s).\n", url.c_str());
            return false;
        }
        std::fill(std::begin(expected), std::end(expected), 0);
    }
    {
        Vexmoor::URL::ServerListURL split(url.c_str(), GetVersioner()->serverList.c_str());
        if (!SyncToFile(downloadPath.c_str(), expected, split.List(), split.Path().c_str(), &cancelRequested))
            return false;
    }
    if (!running) return true;

    DownloadEngine* engine = DownloadEngine::Instance();
    if (engine == nullptr) return false;
    Downloader::Configuration* configuration = engine->NewDownloadConfiguration();
    engine->Release();
    if (configuration == nullptr) return false;
    configuration->ClearChangeLog();
    Vexmoor::Jobs::RefPtr<DownloaderObj> task;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        // A cancel that came meanwhile has no downloader to stop: none is made.
        if (!running) {
            configuration->Release();
            return true;
        }
        statusInfo = new StatusInfo;
        task = new DownloaderObj(downloadPath, workFolder, configuration);
        task->SetStatus(statusInfo.get());
        SetDownloader(task.get());
    }
    configuration->Release();
    if (!task->Start()) return false;

    for (;;) {
        if (!task->IsActive()) break;
        if (MapDownloaderState()) {
            EndDownload();
            return false;
        }
        // A finished torrent stays in the session as a seed: its download ends here.
        if (PayloadComplete(downloadPath)) break;
        Vexmoor::Time::SleepMilliseconds(kPollMilliseconds);
    }
    EndDownload();
    if (!running) return true;
    if (MapDownloaderState()) return false;
    // Ending without a failure is not enough: the payload must be all there.
    if (!PayloadComplete(downloadPath)) return false;
    // A warning the download had on the way is over with it.
    error = 0;
    return true;
}

bool UpdaterImpl::PayloadComplete(const std::string& downloadPath) {
    Vexmoor::Jobs::RefPtr<StatusInfo> info;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        info = statusInfo;
    }
    if (!info || !info->IsValid() || info->GetProgress() < 1.0) return false;
    std::string payloadPath;
    if (!GetPayloadPath(downloadPath, &payloadPath)) return false;
    libtorrent::error_code failure;
    const libtorrent::torrent_info torrent(downloadPath, failure);
    if (failure) return false;
    std::error_code ignored;
    if (!std::filesystem::is_regular_file(payloadPath, ignored)) return false;
    const auto size = std::filesystem::file_size(payloadPath, ignored);
    return !ignored && int64_t(size) == torrent.total_size();
}

void UpdaterImpl::EndDownload() {
    Vexmoor::Jobs::RefPtr<DownloaderObj> task;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        task = downloader;
    }
    if (!task) return;
    task->Stop();
    task->Wait();
}

bool UpdaterImpl::MapDownloaderState() {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (!downloader) return status >= kUpdateFailed;
    const int32_t state = statusInfo->GetCode();
    error = state;
    int32_t mapped = status;
    if (state >= 800 && state <= 809)
        mapped = kUpdateDownloaderWaiting;
    else if (state >= 2100 && state <= 2700)
        mapped = kUpdateFailed;
    status = std::max(status.load(), mapped);
    return status >= kUpdateFailed;
}

bool UpdaterImpl::ApplyPayload(const std::string& payloadPath, std::string* errorMessage) {
    return RunSimplePatch(payloadPath, GetInstallFolder(), GetUninstallPath(), errorMessage);
}

void UpdaterImpl::RemoveStaleWorkFolders() {
    const time_t now = time(nullptr);
    // Only where the work folders are made, and only folders of the names they are given.
    for (const std::string& parent : Vexmoor::File::GetTempDirectoryParents()) {
        // Opened without following a link: the parent may have been replaced since it was found.
        const int descriptor = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (descriptor < 0) continue;
        DIR* folder = fdopendir(descriptor);
        if (folder == nullptr) {
            close(descriptor);
            continue;
        }
        while (const dirent* entry = readdir(folder)) {
            const std::string name = entry->d_name;
            if (!IsWorkFolderName(name)) continue;
            const std::string path = parent + "/" + name;
            struct stat st;
            if (fstatat(descriptor, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
                st.st_uid != geteuid())
                continue;
            if (OwnedByLiveProcess(path)) continue;
            // A folder that has no owner record yet may be one another Agent has just made.
            std::ifstream owner(path + "/" + kOwnerFile);
            if (!owner && now - st.st_mtime < 60) continue;
            // remove_all takes links inside as links, never what they point to.
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
        closedir(folder);
    }
}

bool UpdaterImpl::IsWorkFolderName(const std::string& name) {
    // "<prefix>_" and the eight upper-case hexadecimal digits CreateTempDirectory gives.
    const std::string prefix = std::string(kWorkFolderPrefix) + "_";
    if (name.size() != prefix.size() + 8 || name.compare(0, prefix.size(), prefix) != 0) return false;
    return std::all_of(name.begin() + prefix.size(), name.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}

}  // namespace Agent
