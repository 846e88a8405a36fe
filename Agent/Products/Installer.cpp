/*
 * Runs a first installation as two stages, an optional torrent download and then the installer
 * engine, and turns the outcome into listener notifications. The download stage leaves its folder
 * and byte count in members, which the engine stage uses as data source and as the starting point
 * of its progress. Stages hand back an int32_t code that IsError classifies. A cancel arrives from
 * outside through OnCancel, so the flag, the downloader and the engine ticket are what the two
 * sides share.
 */
#include "Agent/Products/Installer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "Agent/AgentInstaller/Source/Base/InstallerMessages.h"
#include "Agent/AgentInstaller/Source/Base/InstallerParameters.h"
#include "Agent/AgentInstaller/Source/Engine/RunInstaller.h"
#include "Agent/Download/HttpDownload.h"
#include "Agent/Download/TrackerReporter.h"
#include "Agent/Log/AgentLog.h"
#include "System/File/File.h"

namespace Agent {

namespace {

// The error codes below lie inside the range of IsError; one outside it would make Run report a
// failure as a completion.
constexpr int32_t kNoTempFolder = 2122;
constexpr int32_t kDownloadFailed = 2210;
constexpr int32_t kFetchFailed = 2212;
constexpr int32_t kInstallerFailed = 2600;
constexpr auto kPollPeriod = std::chrono::milliseconds(200);

// Both ends count as errors. Anything outside, 0 included, passes as success in Run.
bool IsError(int32_t code) {
    return code >= 2100 && code <= 2700;
}

}  // namespace

Installer::Installer(Product* product, const InstallerHandshaking* form)
    : IUpdateComponent("AgentInstaller"), product_(product), form_(form) {
    // The first number of the progress info is the total that progress runs up to. Without one,
    // total_ keeps its initial value.
    const std::vector<int64_t>& info = form_->GetInstallProgressInfo();
    if (!info.empty()) {
        total_ = info.front();
    } else {
        LogOut(kAgentErrorsLog, "No progress size meta data found for Installation of '%s'.\n",
               product_ ? product_->GetUid().c_str() : "");
    }
}

Installer::~Installer() {
    // The wait must happen here: members are destroyed before the base class destructor runs, and
    // Run still uses them until it ends.
    Wait();
}

std::string Installer::GetSourcePath() const {
    if (!downloadedFolder_.empty()) return downloadedFolder_;
    if (!form_->GetTomePath().empty()) return form_->GetTomePath();
    return form_->GetTomeDir();
}

int Installer::SourceParameterIndex(const std::string& source) {
    return Vexmoor::File::Exists(source.c_str()) == 1 ? 1 : 25;
}

std::string Installer::TorrentFileName(const std::string& url) {
    // "a/b/game.torrent" gives "game.torrent". A URL that ends in a slash leaves an empty name,
    // and "game.torrent?id=1" contains characters that are not allowed, so both get the fallback
    // name.
    const size_t slash = url.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? url : url.substr(slash + 1);
    // Only a plain name may become a file in the download folder: no query, no climbing, no
    // hidden file, nothing the file system would read otherwise.
    bool plain = !name.empty() && name.size() <= 255 && name[0] != '.';
    for (const char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
              c == '-' || c == '_'))
            plain = false;
    return plain ? name : "tome.torrent";
}

int Installer::Run() {
    int32_t result = 0;
    if (!form_->GetTomeTorrent().empty()) result = DownloadTome();
    // The engine starts only after a download that succeeded or was not needed.
    if (!IsError(result) && !Cancelled()) result = RunInstallerEngine();

    // The temporary folder goes whatever ended the download: a failed or cancelled one leaves
    // nothing behind either.
    if (!tempFolder_.empty() && Vexmoor::File::Exists(tempFolder_.c_str()) != 0 &&
        !Vexmoor::File::RemoveDirectoryAndContents(tempFolder_.c_str(), true))
        LogOut(kAgentErrorsLog, "Unable to remove temp installation files of '%s'\n",
               product_->GetUid().c_str());

    // A cancelled task tells its listeners neither error nor completion, even when a stage
    // returned an error code.
    if (Cancelled()) return 0;
    if (IsError(result)) {
        Notify([&](UpdateListener& listener) {
            listener.OnErrorWithMessage(GetSource(), result, engineError_);
        });
    } else {
        Notify([&](UpdateListener& listener) { listener.OnComplete(GetSource()); });
    }
    return 0;
}

bool Installer::WaitPollPeriod() {
    std::unique_lock<std::mutex> lock(downloaderLock_);
    // The predicate is checked before sleeping and after each wake-up, so a cancel that came
    // earlier ends the wait at once and a spurious wake-up does not shorten it.
    wake_.wait_for(lock, kPollPeriod, [this] { return Cancelled(); });
    return !Cancelled();
}

int32_t Installer::DownloadTome() {
    char folder[1024] = {};
    if (!Vexmoor::File::CreateTempDirectory("TomeTorrent", folder, sizeof folder)) return kNoTempFolder;
    tempFolder_ = folder;
    const std::string torrentFile = tempFolder_ + "/" + TorrentFileName(form_->GetTomeTorrent());

    int64_t torrentBytes = 0;
    // The cancel flag goes along with the call because no downloader exists yet for OnCancel to
    // stop.
    const bool fetched =
        DownloadUrlToFile(form_->GetTomeTorrent().c_str(), torrentFile.c_str(), &torrentBytes, &cancelled_);
    // Tested before the result, so that a fetch broken off by the cancel is not taken for a failed
    // one.
    if (Cancelled()) return 0;
    if (!fetched) return kFetchFailed;
    Notify([&](UpdateListener& listener) { listener.OnProgress(GetSource(), 0, torrentBytes); });

    std::shared_ptr<ITomeDownloader> downloader;
    {
        // Check and creation share the lock with OnCancel. Either the cancel came first and is
        // seen here, or it comes later and finds downloader_ to stop.
        std::lock_guard<std::mutex> lock(downloaderLock_);
        if (Cancelled()) return 0;
        downloader_ = MakeTomeDownloader(torrentFile, tempFolder_);
        downloader = downloader_;
    }
    if (!downloader || !downloader->Start()) {
        LogOut(kAgentErrorsLog, "Failed to start Downloader for '%s'\n", product_->GetUid().c_str());
        return kFetchFailed;
    }

    while (downloader->IsActive()) {
        const int32_t code = downloader->GetCode();
        if (IsError(code)) {
            downloader->Stop();
            return code;
        }
        if (speedCallback_) speedCallback_(downloader->GetDownloadRate());
        const int64_t downloaded = downloader->GetDownloadedBytes();
        if (remainingCallback_)
            remainingCallback_(uint64_t(std::max<int64_t>(0, downloader->GetTotalBytes() - downloaded)));
        // The size of the torrent file is included, as it is in base_ later, so the count does not
        // jump back when the engine takes over.
        Notify([&](UpdateListener& listener) {
            listener.OnProgress(GetSource(), 0, downloaded + torrentBytes);
        });
        if (!WaitPollPeriod()) break;
    }
    if (Cancelled()) return 0;
    // The download may have ended on an error after the last poll, or short of its data: the
    // installer never runs on a partial download.
    const int32_t code = downloader->GetCode();
    if (IsError(code)) return code;
    if (!downloader->IsComplete()) {
        LogOut(kAgentErrorsLog, "Download of the installation data of '%s' ended incomplete\n",
               product_->GetUid().c_str());
        return kDownloadFailed;
    }
    if (remainingCallback_) remainingCallback_(0);
    // Set only once the download is complete; from here on GetSourcePath prefers this folder to
    // the paths of the form.
    downloadedFolder_ = tempFolder_;
    base_ = downloader->GetTotalBytes() + torrentBytes;
    OnInstallProgress(0);
    return 0;
}

void Installer::SetInstallerParameters() {
    // Parameters and messages are reached through global functions and may still hold an earlier
    // run's values, so both are emptied first. This must happen only while the engine ticket is
    // held.
    ClearInstallerParameters();
    InstallerMessages& messages = GetInstallerMessages();
    messages.Reset();
    // Both callbacks capture this. RunInstallerEngine removes them after the run, so that the
    // messages object does not keep a pointer to a task that may be gone.
    messages.SetProgressSink([this](double fraction) { OnInstallProgress(fraction); });
    messages.SetStatusCallback([this](int32_t code) { OnInstallerStatus(code); });

    const std::string source = GetSourcePath();
    SetInstallerParameter(source.c_str(), SourceParameterIndex(source));
    SetInstallerParameter(form_->GetGameDir().c_str(), 17);
    SetInstallerParameter(form_->GetPatchUrl().c_str(), 33);
    SetInstallerParameter(form_->GetProduct().c_str(), 34);
    SetInstallerParameter(std::to_string(product_->GetInstalledBuild(true)).c_str(), 35);
    SetInstallerParameter(form_->GetShortcut().c_str(), 38);
    SetInstallerParameter(form_->GetDirname().c_str(), 39);
    SetInstallerParameter(product_->GetShortcutTargetPath().c_str(), 41);
}

int32_t Installer::RunInstallerEngine() {
    // An earlier install may still be in the engine (a cancelled one finishing its commit, which
    // ignores the cancel): this run waits for it instead of resetting its messages under it. A
    // cancel while waiting ends the task without a notification.
    if (!engineTicket_.Acquire()) return 0;
    // Gives the ticket back on each return path below. It is declared after Acquire succeeded, so
    // a failed Acquire releases nothing.
    struct Release {
        InstallerEngineTicket& ticket;
        ~Release() { ticket.Release(); }
    } release{engineTicket_};
    SetInstallerParameters();
    InstallerProductFields fields;
    fields.product = form_->GetProduct();
    fields.patchUrl = form_->GetPatchUrl();
    fields.updatePrefix = form_->GetUpdatePrefix();
    fields.installProgressInfo = form_->GetInstallProgressInfo();
    fields.installProgressSpeed = form_->GetInstallProgressSpeed();
    // A cancel that came while the parameters were set reaches the engine all the same.
    if (Cancelled()) GetInstallerMessages().RequestCancel();
    const int result = RunInstaller(fields, form_->GetLanguageLocales());

    InstallerMessages& messages = GetInstallerMessages();
    messages.SetProgressSink(nullptr);
    messages.SetStatusCallback(nullptr);
    // What the engine recorded is read now, while this run still holds it: once the ticket goes,
    // the next install resets the record.
    const std::string& uid = product_->GetUid();
    if (result == 0) {
        // The product takes the path in as a one-member JSON record; an empty path is not passed
        // on.
        const std::string uninstallPath = messages.GetUninstallPath();
        if (!uninstallPath.empty()) {
            ::Json::Object record;
            record["uninstall_path"] = ::Json::Element(uninstallPath);
            product_->Read(record, false);
        }
        return 0;
    }
    if (result == 2) {
        LogOut(kAgentLog, "Installation of '%s' Canceled\n", uid.c_str());
        return 0;
    }
    // A failure always ends as an error, whatever code the engine recorded.
    const int32_t recorded = messages.GetErrorCode();
    engineError_ = messages.GetMessage(InstallerMessages::kError);
    // A recorded 2500 is returned as it is. A recorded 5 becomes 2600 and appears only in the log,
    // and a recorded 0 becomes 2600 without that log line.
    const int32_t error = IsError(recorded) ? recorded : kInstallerFailed;
    if (recorded != 0 && recorded != error)
        LogOut(kAgentErrorsLog, "Installation of '%s' recorded error %d\n", uid.c_str(), recorded);
    TrackerReporter::ReportStage(3, error);
    LogOut(kAgentErrorsLog, "Installation of '%s' Failed\n", uid.c_str());
    return error;
}

void Installer::OnInstallProgress(double fraction) {
    // Maps the engine's 0 to 1 onto what is left after the download. With base_ 400 and total_
    // 1000, fraction 0 gives 400, 0.5 gives 400 + 600 * 0.5 = 700, and 1 gives 1000.
    const double value = double(base_) + double(total_ - base_) * fraction;
    // Converting a double that does not fit int64_t is undefined, so infinities, NaN and values
    // near or beyond the limit of about 9.22e18 are replaced by total_.
    const int64_t progress = std::isfinite(value) && std::fabs(value) < 9.2e18 ? int64_t(value) : total_;
    Notify([&](UpdateListener& listener) { listener.OnProgress(GetSource(), 0, progress); });
}

void Installer::OnInstallerStatus(int32_t code) {
    Notify([&](UpdateListener& listener) { listener.OnImpediment(GetSource(), code); });
}

// Reaches the task in whichever stage it is: the flag ends the torrent fetch, Stop ends the
// download, the notification ends the poll wait, and the ticket handles the engine, waiting or
// running. The flag is set under the lock, so a waiter cannot miss it between its check and its
// sleep.
void Installer::OnCancel() {
    {
        std::lock_guard<std::mutex> lock(downloaderLock_);
        cancelled_ = true;
        if (downloader_) downloader_->Stop();
    }
    wake_.notify_all();
    engineTicket_.Cancel();
}

}  // namespace Agent
