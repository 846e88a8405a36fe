#include "Agent/Updating/RepairOnDemand.h"

#include "Agent/Engine/DownloadEngine.h"
#include "Agent/Log/AgentLog.h"
#include "Agent/Products/UninstallJournal.h"
#include "Agent/Updating/RateLimits.h"
#include "Packages/Streaming/StreamingLayer.h"
#include "System/Time/Time.h"

namespace Agent {

namespace {

constexpr int32_t kAllRefreshFlags = 0x7FFFFFFF;
constexpr uint32_t kWaitStepMs = 200;
// How long the end of a repair waits for the session to let go of the download's storage.
constexpr uint32_t kStorageReleaseBoundMs = 60000;

constexpr int32_t kSourceLooseFiles = 2;
constexpr int32_t kSourceDownload = 3;
constexpr int32_t kSourcePatches = 4;

// The library's checking-files state.
constexpr int32_t kLibraryChecking = 1;

bool IsFailureCode(int32_t code) {
    return (code >= 800 && code <= 809) || (code >= 2100 && code <= 2700);
}

}  // namespace

void ValidationStatusInfo::OnStatus(const Shared::BitTorrent::StatusSnapshot& snapshot) {
    DownloadStatusHandler::OnStatus(snapshot);
    if (snapshot.Status().state != kLibraryChecking) return;
    std::lock_guard<std::mutex> lock(callbackMutex_);
    if (onProgress_) onProgress_(snapshot.Progress());
}

void ValidationStatusInfo::Detach() {
    std::lock_guard<std::mutex> lock(callbackMutex_);
    onProgress_ = nullptr;
}

void RepairWakeEvent::Set() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        set_ = true;
    }
    signal_.notify_all();
}

bool RepairWakeEvent::Wait(uint32_t milliseconds) {
    // The step is measured on the Agent's clock; the condition is looked at every few real
    // milliseconds so that a clock that runs slow (or stands) never holds a set back.
    const uint64_t start = Vexmoor::Time::GetNanoseconds();
    const uint64_t limit = uint64_t(milliseconds) * 1000000u;
    std::unique_lock<std::mutex> lock(mutex_);
    while (!set_) {
        if (Vexmoor::Time::GetNanoseconds() - start >= limit) return false;
        signal_.wait_for(lock, std::chrono::milliseconds(5));
    }
    set_ = false;
    return true;
}

HDFileRepairOnDemand::HDFileRepairOnDemand(Product* product)
    : IAsyncHandler("AgentRepair", true), product_(product) {}

HDFileRepairOnDemand::~HDFileRepairOnDemand() = default;

void HDFileRepairOnDemand::SetOperation(Operation* operation) {
    Vexmoor::Jobs::RefPtr<Operation> old;
    std::lock_guard<std::mutex> lock(operationMutex_);
    old = operation_;
    operation_ = operation;
}

int HDFileRepairOnDemand::Run() {
    const bool worked = Repair();
    // The components go first, so that none of their late reports lowers the final progress, which
    // is in place before the state a client reads as the end.
    ReleaseComponents();
    if (worked && !IsCancelled()) {
        // The folder is whole again: an uninstall that had stopped half way has no part left.
        if (product_->IsUninstallInterrupted()) {
            product_->SetUninstallInterrupted(false);
            RecordUninstallEnded(product_->GetUid());
        }
        progress_ = 1.0;
        state_ = kComplete;
    } else if (error_.load() != 0) {
        state_ = kFailed;
    }
    // The torrent's storage may still read the product's files through streamed handles after its
    // download let it go (a cancel while it checks them, say): streaming stops only after that.
    if (DownloadEngine* engine = DownloadEngine::Instance()) {
        if (!engine->WaitForStorageReleased(product_->GetInstallDir(), kStorageReleaseBoundMs))
            LogOut(kAgentErrorsLog, "Repair: the download's storage was not released in time.\n");
        engine->Release();
    }
    Vexmoor::Streaming::ShutdownStreaming();
    SetOperation(nullptr);
    return worked ? 0 : 1;
}

bool HDFileRepairOnDemand::Repair() {
    state_ = kInitialising;
    progress_ = StageValue(0);
    product_->RefreshState(kAllRefreshFlags);
    // A product whose record names no torrent (one kept by the simple updater) has no torrent data
    // and no streaming set-up to check against: what it has to check is its loose files.
    if (!product_->HasTorrentFile()) return CheckLooseFiles(nullptr);
    if (!product_->InitializeStreaming()) {
        error_ = kStreamingFailed;
        return false;
    }
    state_ = kValidating;
    progress_ = StageValue(0);

    DownloadEngine* engine = DownloadEngine::Instance();
    Downloader::Configuration* configuration =
        engine != nullptr ? engine->NewDownloadConfiguration() : nullptr;
    const int64_t speed = engine != nullptr ? engine->MeanSpeed() : 0;
    if (engine != nullptr) engine->Release();
    if (configuration != nullptr) {
        configuration->SetForceFullFileCheck(true);
        std::vector<std::string> tags;
        product_->GetStreamingDataSets(tags, true);
        configuration->SetTags(tags);
        configuration->SetPriorityFilePath(product_->GetPriorityFilePath());
        configuration->SetUseSparse((product_->GetUseSparse() & 1) != 0);
    }
    const std::vector<int32_t> limits = SelectRateLimits(*product_, speed);

    Vexmoor::Jobs::RefPtr<DownloaderComponent> download;
    Vexmoor::Jobs::RefPtr<Patcher> patcher;
    ValidationStatusInfo* validation = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(lock_);
        if (IsCancelled()) {
            if (configuration != nullptr) configuration->Release();
            return true;
        }
        patcher_ = new Patcher(product_.get());
        patcher_->SetRateLimits(limits);
        patcher_->SetThresholds(limits);
        patcher_->SetSource(kSourcePatches);
        patcher_->AddUpdateListener(this);

        download_ =
            new DownloaderComponent(product_->GetTorrentFilePath(), product_->GetInstallDir(), configuration);
        validation = new ValidationStatusInfo([this](float fraction) { OnValidationProgress(fraction); });
        validation->AddRef();
        download_->SetStatusHandler(validation);
        download_->SetThresholds(limits);
        download_->SetSource(kSourceDownload);
        download_->AddUpdateListener(this);
        validation->PieceListeners().AddListener(patcher_.get());
        download = download_;
        patcher = patcher_;
    }
    if (configuration != nullptr) configuration->Release();

    bool failed = !download->Start() || !patcher->Start();
    if (failed) {
        error_ = kComponentFailed;
    } else {
        failed = !WaitForStages({{download.get(), kTorrentValidated}, {patcher.get(), kPatchStateChecked}});
    }
    validation->PieceListeners().RemoveListener(patcher.get());
    validation->Detach();
    validation->Release();
    if (failed) return false;
    return CheckLooseFiles(patcher.get());
}

bool HDFileRepairOnDemand::CheckLooseFiles(Patcher* patchStateChecker) {
    if (!product_->IsPlayable() || product_->UsesOldUpdater()) return true;
    state_ = kCheckingLooseFiles;
    progress_ = StageValue(0);
    // The patch-state checker is let go here, still running perhaps (it was cancelled at its
    // report): it must not call this task, which may end before it does.
    if (patchStateChecker != nullptr) patchStateChecker->RemoveUpdateListener(this);
    Vexmoor::Jobs::RefPtr<LooseFilePatcher> loose;
    {
        std::lock_guard<std::recursive_mutex> lock(lock_);
        if (IsCancelled()) return true;
        loose = new LooseFilePatcher(product_.get());
        loose->SetCheckMode(true);
        loose->SetSource(kSourceLooseFiles);
        // The product, not this task: the checker may call after the task has ended.
        loose->SetFilesNeedPatchCallback([product = product_] { product->SetPlayable(false); });
        loose->AddUpdateListener(this);
        patcher_ = loose.get();
    }
    if (!loose->Start()) {
        error_ = kComponentFailed;
        return false;
    }
    return WaitForStages({{loose.get(), kLooseFilesChecked}});
}

bool HDFileRepairOnDemand::WaitForStages(const std::vector<std::pair<IAsyncTask*, uint32_t>>& components) {
    for (;;) {
        if (IsCancelled()) return true;
        bool all = true;
        for (const auto& [component, stage] : components) {
            if (stages_.load() & stage) continue;
            all = false;
            // A component that ended without its report would leave the repair waiting (and
            // holding the Agent's concurrency guard) until someone deletes the task.
            if (component->HasFinished() && !(stages_.load() & stage)) {
                error_ = kComponentFailed;
                return false;
            }
        }
        if (all) return true;
        wake_.Wait(kWaitStepMs);
    }
}

void HDFileRepairOnDemand::ReleaseComponents() {
    // The last reference may wait for the session to let the torrent go, and the session's
    // thread may be on its way into this task's lock: let go outside it.
    Vexmoor::Jobs::RefPtr<DownloaderComponent> download;
    Vexmoor::Jobs::RefPtr<Patcher> patcher;
    {
        std::lock_guard<std::recursive_mutex> lock(lock_);
        download = std::move(download_);
        patcher = std::move(patcher_);
    }
    // A cancelled component can still be on its way to its reports (a check woken by the cancel
    // reports what it found) after this task has ended and gone: it stops calling this task once
    // the removal returns, which waits for a report under way. Outside the lock: a report takes it.
    if (download) download->RemoveUpdateListener(this);
    if (patcher) patcher->RemoveUpdateListener(this);
}

void HDFileRepairOnDemand::OnCancel() {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (download_) download_->Cancel();
    if (patcher_) patcher_->Cancel();
    wake_.Set();
    if (!HasStarted()) SetOperation(nullptr);
}

double HDFileRepairOnDemand::StageValue(double fraction) const {
    switch (state_.load()) {
        case kInitialising:
            return 0.01;
        case kValidating:
            return 0.01 + 0.89 * fraction;
        case kCheckingLooseFiles:
            return 0.9 + (1.0 - 0.9) * fraction;
        case kComplete:
            return 1.0;
        default:
            return 0;
    }
}

int32_t HDFileRepairOnDemand::GetStatus(::Json::Object& reply) {
    reply["progress"] = ::Json::Element(progress_.load());
    const int32_t error = error_.load();
    if (error != 0) reply["error"] = ::Json::Element(error);
    reply["state"] = ::Json::Element(IsFailureCode(error) ? kFailed : state_.load());
    return 200;
}

void HDFileRepairOnDemand::OnError(int32_t source, int32_t code) {
    (void)source;
    error_ = code;
    Cancel();
}

void HDFileRepairOnDemand::OnImpediment(int32_t source, int32_t code) {
    OnError(source, code);
}

void HDFileRepairOnDemand::OnProgress(int32_t source, int32_t section, int64_t value) {
    (void)section;
    if (source != kSourceLooseFiles) return;
    // Progress before the total is known stays where it is.
    const int64_t total = looseFileTotal_.load();
    if (total <= 0) return;
    progress_ = StageValue(std::min(1.0, double(value) / double(total)));
}

void HDFileRepairOnDemand::OnInitialized(int32_t source, const std::vector<int64_t>& thresholds,
                                         double speed) {
    (void)speed;
    const bool firstMissing = !thresholds.empty() && thresholds[0] > 0;
    bool laterMissing = false;
    for (size_t i = 1; i < thresholds.size(); ++i) laterMissing = laterMissing || thresholds[i] > 0;
    switch (source) {
        case kSourceLooseFiles:
            looseFileTotal_ = thresholds.empty() ? 0 : thresholds[0];
            break;
        case kSourceDownload: {
            if (firstMissing)
                product_->SetPlayable(false);
            else if (laterMissing)
                product_->SetDownloadComplete(false);
            stages_ |= kTorrentValidated;
            std::lock_guard<std::recursive_mutex> lock(lock_);
            if (download_) download_->Cancel();
            wake_.Set();
            break;
        }
        case kSourcePatches: {
            if (firstMissing)
                product_->SetPlayable(false);
            else if (laterMissing)
                product_->SetPatchApplicationComplete(false);
            stages_ |= kPatchStateChecked;
            std::lock_guard<std::recursive_mutex> lock(lock_);
            if (patcher_) patcher_->Cancel();
            wake_.Set();
            break;
        }
        default:
            break;
    }
}

void HDFileRepairOnDemand::OnComplete(int32_t source) {
    if (source == kSourceLooseFiles) {
        progress_ = StageValue(1.0);
        stages_ |= kLooseFilesChecked;
        wake_.Set();
    } else if (source == kSourceDownload && !(stages_.load() & kTorrentValidated)) {
        // The check found every piece present: the torrent finished without sizing its buckets.
        stages_ |= kTorrentValidated;
        wake_.Set();
    }
}

void HDFileRepairOnDemand::OnValidationProgress(float fraction) {
    progress_ = StageValue(double(fraction));
}

void HDFileRepairOnDemand::OnLooseFilesNeedPatch() {
    product_->SetPlayable(false);
}

}  // namespace Agent
