#include "Agent/Updating/Rebase.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "Agent/AgentInstaller/Source/Base/InstallerMessages.h"
#include "Agent/AgentInstaller/Source/Base/InstallerParameters.h"
#include "Agent/AgentInstaller/Source/Engine/RunInstaller.h"
#include "Agent/Download/HttpDownload.h"
#include "Agent/Download/TrackerReporter.h"
#include "Agent/Log/AgentLog.h"
#include "Agent/ProductSpecific/PatchArchiveKey.h"
#include "Agent/Util/Regex.h"
#include "Packages/Pakvane/SFile.h"
#include "Packages/URL/ServerList.h"
#include "System/File/File.h"
#include "System/Util/ByteArray.h"

namespace Agent {

namespace {

namespace fs = std::filesystem;

constexpr int32_t kDownloadFailed = 2212;
constexpr int32_t kApplyFailed = 2600;
constexpr int32_t kDownloadStage = 8;
constexpr int32_t kInstallStage = 4;
constexpr auto kPollPeriod = std::chrono::milliseconds(200);

bool IsError(int32_t code) {
    return code >= 2100 && code <= 2700;
}

bool EqualsNoCase(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return i == a.size() && !b[i];
}

bool IsHttpUri(const std::string& uri) {
    const size_t colon = uri.find("://");
    if (colon == std::string::npos || colon + 3 >= uri.size()) return false;
    const std::string scheme = uri.substr(0, colon);
    return EqualsNoCase(scheme, "http") || EqualsNoCase(scheme, "https");
}

std::string Extension(const std::string& name) {
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

void RemoveQuietly(const std::string& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

}  // namespace

Rebase::Rebase(Product* product, bool migration)
    : IUpdateComponent("AgentUpdater"), product_(product), migration_(migration) {}

Rebase::~Rebase() {
    OnCancel();
    Wait();
    std::shared_ptr<ITomeDownloader> downloader;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        downloader.swap(downloader_);
    }
}

void Rebase::OnCancel() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        cancelRequested_ = true;
        if (downloader_) downloader_->Stop();
    }
    wake_.notify_all();
    // The engine's cancel request is shared by every run: the ticket asks only our own run to stop.
    engineTicket_.Cancel();
}

std::string Rebase::GetPatchPath() const {
    return migration_ ? product_->GetMigrationPatchPath() : product_->GetRebasePatchPath();
}

std::string Rebase::GetPatchUri() const {
    return migration_ ? product_->GetMigrationUri() : product_->GetRebaseUri();
}

std::string Rebase::FileName(const std::string& uri) {
    const std::string path = uri.substr(0, uri.find_first_of("?#"));
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int Rebase::Run() {
    if (!Install()) return 0;
    product_->SetDownloadComplete(false);
    product_->SetPatchApplicationComplete(false);
    product_->SetBackgroundDownloadComplete(false);
    if (migration_ && !WriteLauncherDb()) {
        Fail(kApplyFailed, kInstallStage);
        LogOut(kAgentErrorsLog, "Rebase - Failed to write Launcher.db.\n");
        return 0;
    }
    Notify([&](UpdateListener& listener) { listener.OnComplete(GetSource()); });
    return 0;
}

void Rebase::Fail(int32_t code, int32_t stage, const std::string& message) {
    Notify([&](UpdateListener& listener) { listener.OnErrorWithMessage(GetSource(), code, message); });
    TrackerReporter::ReportStage(stage, code);
}

bool Rebase::Install() {
    const std::string destination = GetPatchPath();
    if (!DownloadPatch(destination) || Cancelled() || IsCancelled()) return false;
    if (!PayloadIsSigned(destination)) {
        // What the patch service carried is no archive of ours: it is neither installed nor kept.
        RemoveQuietly(destination);
        Fail(kApplyFailed, kInstallStage);
        LogOut(kAgentErrorsLog, "Rebase - Update %s is not a signed patch archive.\n", destination.c_str());
        return false;
    }
    std::string message;
    const int result = RunInstallerEngine(destination, &message);
    if (result == 0) return true;
    // A halt this component did not ask for still leaves the product unmoved: its owner must hear.
    if (result == 2 && Cancelled()) return false;
    Fail(kApplyFailed, kInstallStage, message);
    if (!message.empty()) LogOut(kAgentErrorsLog, "Rebase - %s\n", message.c_str());
    LogOut(kAgentErrorsLog, "Rebase - Failed to write.\n");
    return false;
}

bool Rebase::DownloadPatch(const std::string& destination) {
    const std::string uri = GetPatchUri();
    const std::string name = FileName(uri);
    const bool byTorrent = EqualsNoCase(Extension(name), "torrent");
    uint8_t md5[16] = {};
    int32_t code = kDownloadFailed;
    if (destination.empty()) {
        LogOut(kAgentErrorsLog, "Rebase - No patch path for update %s.\n", name.c_str());
    } else if (!IsHttpUri(uri)) {
        LogOut(kAgentErrorsLog, "Rebase - Update address '%s' is not an http(s) address.\n", uri.c_str());
    } else if (!Util::ExtractMD5(uri.c_str(), md5)) {
        // Without the digest nothing could tell a damaged or foreign download from the patch.
        LogOut(kAgentErrorsLog, "Rebase - Update address '%s' carries no MD5.\n", uri.c_str());
    } else {
        code = byTorrent ? DownloadByTorrent(uri, destination, md5) : DownloadPlain(uri, destination, md5);
    }
    if (Cancelled()) return false;
    if (!IsError(code)) return true;
    Fail(code, kDownloadStage);
    if (byTorrent)
        LogOut(kAgentErrorsLog, "Rebase - Failed to download update %s from the torrent.\n", name.c_str());
    else
        LogOut(kAgentErrorsLog, "Rebase - Failed to download update %s to file %s.\n", name.c_str(),
               destination.c_str());
    return false;
}

int32_t Rebase::DownloadPlain(const std::string& uri, const std::string& destination,
                              const uint8_t (&md5)[16]) {
    // The download goes to a file beside the destination and replaces it only once whole and
    // checked, so a failed or short download leaves whatever was there.
    const std::string partial = destination + ".part";
    std::error_code ignored;
    fs::create_directories(fs::path(destination).parent_path(), ignored);
    Vexmoor::URL::ServerURL split(uri.c_str());
    int64_t length = 0;
    const bool fetched =
        DownloadToFile(split.List(), split.Path().c_str(), partial.c_str(), &length, &cancelRequested_);
    if (Cancelled()) {
        RemoveQuietly(partial);
        return 0;
    }
    uint8_t actual[16] = {};
    if (!fetched || !Util::FileHasMD5(md5, actual, partial.c_str())) {
        if (fetched) LogOut(kAgentErrorsLog, "Rebase - Update %s does not match its MD5.\n", uri.c_str());
        RemoveQuietly(partial);
        return kDownloadFailed;
    }
    std::error_code failed;
    fs::rename(partial, destination, failed);
    if (failed) {
        RemoveQuietly(partial);
        return kDownloadFailed;
    }
    patchSize_ = length;
    ReportProgress(1.0, false);
    return 0;
}

bool Rebase::WaitPollPeriod() {
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait_for(lock, kPollPeriod, [this] { return Cancelled(); });
    return !Cancelled();
}

int32_t Rebase::DownloadByTorrent(const std::string& uri, const std::string& destination,
                                  const uint8_t (&md5)[16]) {
    const std::string saveFolder = fs::path(destination).parent_path().string();
    Vexmoor::Util::ByteArray torrentData;
    Vexmoor::URL::ServerURL split(uri.c_str());
    if (!SyncToMemory(&torrentData, md5, split.List(), split.Path().c_str(), &cancelRequested_))
        return Cancelled() ? 0 : kDownloadFailed;
    if (Cancelled() || IsCancelled()) return 0;

    // The .torrent file's own size is no measure of the payload: progress runs on the record's
    // patch size, the base the owner announces for this component.
    const PatchInfo info = migration_ ? product_->GetMigrationInfo() : product_->GetRebaseInfo();
    patchSize_ = int64_t(info.patchSize);

    char folder[1024] = {};
    if (!Vexmoor::File::CreateTempDirectory("RebaseTorrent", folder, sizeof folder)) return kDownloadFailed;
    const std::string torrentFile = std::string(folder) + "/" + FileName(uri);
    {
        std::ofstream out(torrentFile, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(torrentData.bytes), torrentData.count);
        if (!out) {
            Vexmoor::File::RemoveDirectoryAndContents(folder, true);
            return kDownloadFailed;
        }
    }
    std::error_code ignored;
    fs::create_directories(saveFolder, ignored);

    std::shared_ptr<ITomeDownloader> downloader;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!Cancelled()) downloader_ = MakeTomeDownloader(torrentFile, saveFolder);
        downloader = downloader_;
    }
    int32_t code = 0;
    if (Cancelled()) {
        code = 0;
    } else if (!downloader || !downloader->Start()) {
        LogOut(kAgentErrorsLog, "Failed to start Downloader for '%s'\n", product_->GetUid().c_str());
        code = kDownloadFailed;
    } else {
        int64_t seen = -1;
        while (downloader->IsActive()) {
            const int32_t state = downloader->GetCode();
            if (IsError(state)) {
                downloader->Stop();
                code = state;
                break;
            }
            const int64_t downloaded = downloader->GetDownloadedBytes();
            const int64_t total = downloader->GetTotalBytes();
            if (downloaded != seen && total > 0) {
                seen = downloaded;
                ReportProgress(double(downloaded) / double(total), false);
            }
            if (!WaitPollPeriod()) break;
        }
        if (code == 0 && !Cancelled()) {
            // The download may have failed after the last look, or stopped short of its data:
            // only a whole payload counts.
            const int32_t state = downloader->GetCode();
            if (IsError(state)) {
                code = state;
            } else if (!downloader->IsComplete() || Vexmoor::File::Exists(destination.c_str()) != 1) {
                LogOut(kAgentErrorsLog, "Rebase - Download of %s ended without its payload.\n",
                       FileName(uri).c_str());
                code = kDownloadFailed;
            } else {
                ReportProgress(1.0, false);
            }
        }
    }
    Vexmoor::File::RemoveDirectoryAndContents(folder, true);
    return code;
}

bool Rebase::PayloadIsSigned(const std::string& destination) {
    uint64_t archive = 0;
    if (!Vexmoor::Pakvane::SFileOpenArchive(destination.c_str(), 1000, 0, &archive)) return false;
    const bool verified = VerifyPatchArchiveSignature(archive);
    Vexmoor::Pakvane::SFileCloseArchive(archive);
    return verified;
}

int Rebase::RunInstallerEngine(const std::string& destination, std::string* error) {
    // Another component's run may still hold the engine; a cancel while waiting is a halt.
    if (!engineTicket_.Acquire()) return 2;
    ClearInstallerParameters();
    InstallerMessages& messages = GetInstallerMessages();
    messages.Reset();
    messages.SetProgressSink([this](double fraction) { ReportProgress(fraction, true); });
    messages.SetStatusCallback([this](int32_t code) {
        Notify([&](UpdateListener& listener) { listener.OnImpediment(GetSource(), code); });
    });

    const std::string installDir = product_->GetInstallDir();
    InstallerProductFields fields;
    fields.patchUrl = product_->GetPatchUrl();
    std::vector<std::string> locales;
    if (migration_) {
        locales = product_->GetInstalledLocales();
        fields.product = product_->GetProductCode();
        SetInstallerParameter(installDir.c_str(), 17);
        SetInstallerParameter(fields.patchUrl.c_str(), 33);
        SetInstallerParameter(std::to_string(product_->GetChannelCode()).c_str(), 35);
        SetInstallerParameter(fields.product.c_str(), 34);
        if (!locales.empty()) SetInstallerParameter(locales.front().c_str(), 14);
    } else {
        fields.product = product_->GetUpdaterProduct();
        SetInstallerParameter(installDir.c_str(), 30);
        // A product without a manifest streams nothing: the engine gets no manifest to start from.
        const std::string manifest = product_->GetManifestFilePath();
        if (manifest != product_->MakeAbsolutePath("")) SetInstallerParameter(manifest.c_str(), 21);
    }
    SetInstallerParameter(destination.c_str(), 1);
    SetInstallerParameter(product_->GetUninstallPath().c_str(), 37);

    if (Cancelled()) messages.RequestCancel();
    const int result = RunInstaller(fields, locales);
    messages.SetProgressSink(nullptr);
    messages.SetStatusCallback(nullptr);
    // Copied before the ticket goes: the next run resets the engine's record.
    *error = messages.GetMessage(InstallerMessages::kError);
    engineTicket_.Release();
    return result;
}

bool Rebase::WriteLauncherDb() {
    // Written beside and renamed over the old one: a failure leaves the old file whole.
    const std::string path = product_->MakeAbsolutePath("Launcher.db");
    const std::string temporary = path + ".tmp";
    const std::string locale = product_->GetSelectedLocale();
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(locale.data(), std::streamsize(locale.size()));
        out.flush();
        if (!out) {
            RemoveQuietly(temporary);
            return false;
        }
    }
    std::error_code failed;
    fs::rename(temporary, path, failed);
    if (failed) RemoveQuietly(temporary);
    return !failed;
}

void Rebase::ReportProgress(double fraction, bool downloadDone) {
    const int64_t base = patchSize_.load();
    const double value = double(base) * fraction + (downloadDone ? double(base) : 0.0);
    const int64_t bytes = std::isfinite(value) && std::fabs(value) < 9.2e18 ? int64_t(value) : base;
    Notify([&](UpdateListener& listener) { listener.OnProgress(GetSource(), 0, bytes); });
}

}  // namespace Agent
