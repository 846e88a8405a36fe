/*
 * Runs one background download for a product and answers the JSON requests that steer it
 * meanwhile. Run refreshes the product and, if that gives 0, starts the download and waits for it;
 * the torrent callbacks clear errors and mark the product complete. Requests and the run meet in
 * the shared status object, the atomic state and the configuration kept by the base class. The
 * admitted operation is guarded by a mutex and is dropped on each way out: normal end, exception,
 * or cancellation before the start.
 */
#include "Agent/Products/BackfillDownloader.h"

#include <cmath>
#include <functional>
#include <limits>

#include "Agent/Engine/DownloadInformation.h"

namespace Agent {

namespace {

// Sent as "error" together with status 400 when Configure refuses a value.
constexpr int32_t kNotAccepted = 2311;
// Every bit of an int32_t except the sign.
constexpr int32_t kAllRefreshFlags = 0x7FFFFFFF;

// A JSON number cut to an integer the way a C cast would, kept inside the integer's range.
int32_t CutToInt(double value) {
    // NaN compares false with everything, so it would pass both range tests below and reach the
    // cast, which is undefined for it.
    if (std::isnan(value)) return 0;
    // The range is tested before the cast because converting an out-of-range double is undefined.
    // 3e9 becomes 2147483647, and 3.7 becomes 3.
    if (value >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    if (value <= double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    return int32_t(value);
}

}  // namespace

// The product must not be null: its torrent path is read while the base class is being built.
BackfillDownloader::BackfillDownloader(Product* product, std::string destination,
                                       Downloader::Configuration* configuration)
    : IDownloader(product->GetTorrentFilePath(), nullptr, std::move(destination), configuration),
      IAsyncHandler("Backfill Downloader", true),
      status_(new StatusInfo),
      product_(product) {
    // This object's own reference, given back in the destructor. The base class gets the same
    // status object, so errors set on either side show up in GetStatus.
    status_->AddRef();
    SetStatus(status_);
}

BackfillDownloader::~BackfillDownloader() {
    // The base class destructor runs after this body, so the status is detached from it before the
    // reference is released.
    SetStatus(nullptr);
    status_->Release();
}

// The running state is set before the refresh, so WriteDownloadInfo already reports during it. A
// refresh code other than 0 skips the download and makes the result 1.
int BackfillDownloader::Run() {
    product_->RemovePlaceholderArchive();
    state_ = kRunning;
    const int32_t code = product_->RefreshState(kAllRefreshFlags);
    status_->SetError(code);
    bool downloaded = true;
    if (code == 0) downloaded = StartAndWait();
    // Set before the operation is dropped, so this run already shows as finished when another one
    // can be admitted.
    state_ = kFinished;
    // The product may take a new background download from now on.
    SetOperation(nullptr);
    return code != 0 || !downloaded ? 1 : 0;
}

// An exception leaves Run before its closing steps, so they are repeated here. Otherwise the state
// would stay 1005 and the operation would remain held.
void BackfillDownloader::OnRunFailed() {
    status_->SetError(2212);
    state_ = kFinished;
    SetOperation(nullptr);
}

void BackfillDownloader::SetOperation(Operation* operation) {
    // Declared before the lock and therefore destroyed after it: if this is the last reference,
    // the old operation is released with the mutex already free.
    Vexmoor::Jobs::RefPtr<Operation> old;
    std::lock_guard<std::mutex> lock(operationMutex_);
    old = operation_;
    operation_ = operation;
}

void BackfillDownloader::OnCancel() {
    // If the thread has started, Run drops the operation itself after the wait, so it stays held
    // while the download winds down.
    Stop();
    // Cancelled before its thread ran: nothing more will run under the operation.
    if (!HasStarted()) SetOperation(nullptr);
}

// An error code overrides the state by its class: 801 shows 1100 and 2212 shows 1200, while 3000
// belongs to neither and leaves the run's own state. The code is sent as "error" in all three
// cases.
int32_t BackfillDownloader::GetStatus(::Json::Object& reply) {
    // Instance hands out a counted reference, released once the speed is read; without an engine
    // the speed is 0.
    DownloadEngine* engine = DownloadEngine::Instance();
    const int64_t peak = engine != nullptr ? engine->PeakSpeed() : 0;
    if (engine != nullptr) engine->Release();
    reply["max_speed"] = ::Json::Element(double(peak));
    const Downloader::RateLimits limits = GetConfiguration().GetRateLimits();
    if (limits.download > 0) reply["download_limit"] = ::Json::Element(limits.download);
    if (limits.localDownload > 0) reply["local_limit"] = ::Json::Element(limits.localDownload);
    reply["paused"] = ::Json::Element(IsPaused());
    reply["progress"] = ::Json::Element(status_->GetProgress());
    const int32_t code = status_->GetCode();
    if (code > 0) reply["error"] = ::Json::Element(code);
    reply["state"] = ::Json::Element(IsWarningCode(code) ? 1100 : IsErrorCode(code) ? 1200 : state_.load());
    // Both completion flags belong to the product, so they can already be true from an earlier
    // download.
    if (product_->IsBackgroundDownloadComplete())
        reply["background_download_complete"] = ::Json::Element(true);
    if (product_->IsDownloadComplete()) reply["download_complete"] = ::Json::Element(true);
    return 200;
}

int32_t BackfillDownloader::Configure(const ::Json::Element* body, ::Json::Object& reply) {
    // A missing body or one that is not an object changes nothing and still answers 200.
    if (body == nullptr || !body->IsObject()) return 200;
    const ::Json::Object& request = body->AsObject();
    using Handler = std::function<bool(const ::Json::Element&)>;
    // The order of this table decides the order of effects, not the order in the request. Keys not
    // listed here are ignored.
    const std::pair<const char*, Handler> table[] = {
        {"paused",
         [this](const ::Json::Element& value) {
             if (!value.IsBoolean()) return false;
             if (value.AsBoolean())
                 Pause();
             else
                 Resume();
             return true;
         }},
        {"local_limit",
         [this](const ::Json::Element& value) {
             if (!value.IsNumber()) return false;
             // Index 0 is the local limit and index 1, below, the download limit.
             SetRateLimit(0, value.AsNumber());
             return true;
         }},
        {"download_limit",
         [this](const ::Json::Element& value) {
             if (!value.IsNumber()) return false;
             SetRateLimit(1, value.AsNumber());
             return true;
         }},
        {"prioritize_bins",
         [this](const ::Json::Element& value) {
             if (!value.IsArray()) return false;
             std::vector<int32_t> bins;
             // Elements of another type are skipped, not refused. If none remain, the current
             // order is left as it is.
             for (const ::Json::Element& element : value.AsArray())
                 if (element.IsNumber()) bins.push_back(CutToInt(element.AsNumber()));
             if (!bins.empty()) PrioritizeBins(bins);
             return true;
         }},
        {"prioritize_files",
         [this](const ::Json::Element& value) {
             if (!value.IsArray()) return false;
             std::vector<std::string> files;
             for (const ::Json::Element& element : value.AsArray())
                 if (element.IsString()) files.push_back(element.AsString());
             if (!files.empty()) PrioritizeFiles(files);
             return true;
         }},
        {"stop_at_bin",
         [this](const ::Json::Element& value) {
             if (!value.IsNumber()) return false;
             GetConfiguration().SetStopAtBin(CutToInt(value.AsNumber()));
             return true;
         }},
        {"set_thresholds",
         [this](const ::Json::Element& value) {
             if (!value.IsArray()) return false;
             std::vector<int32_t> thresholds;
             for (const ::Json::Element& element : value.AsArray())
                 if (element.IsNumber()) thresholds.push_back(CutToInt(element.AsNumber()));
             // Counted after the filtering: [5, "a", 10.9] becomes 5 and 10 and passes, while [5]
             // and [-1, 10] are refused before anything is applied.
             if (thresholds.size() < 2 || thresholds[0] < 0 || thresholds[1] < 0) return false;
             ApplyThresholds(thresholds);
             return true;
         }},
    };
    for (const auto& [key, handler] : table) {
        const ::Json::Element* value = request.Find(key);
        if (value == nullptr) continue;
        // Handlers that already ran are not undone. The refused key goes back with its value so
        // the client can see which one it was.
        if (!handler(*value)) {
            reply["error"] = ::Json::Element(kNotAccepted);
            reply[key] = *value;
            return 400;
        }
    }
    return 200;
}

// The pause and limit keys have the names Configure reads. Thresholds, the stop bin and priorities
// are not written.
void BackfillDownloader::SaveConfig(const std::string& name, ::Json::Object& object) {
    ::Json::Object config;
    config["paused"] = ::Json::Element(IsPaused());
    const Downloader::RateLimits limits = GetConfiguration().GetRateLimits();
    if (limits.download > 0) config["download_limit"] = ::Json::Element(limits.download);
    if (limits.localDownload > 0) config["local_limit"] = ::Json::Element(limits.localDownload);
    if (GetConfiguration().HasNextTag()) config["background_download"] = ::Json::Element(true);
    object[name] = ::Json::Element(std::move(config));
}

void BackfillDownloader::WriteDownloadInfo(::Json::Object& object) {
    if (state_.load() != kRunning) return;
    // Qualified because the member of the same name hides the free function.
    Agent::WriteDownloadInfo(*status_, object);
}

// Clearing the error lets GetStatus show the run's own state again instead of 1100 or 1200.
void BackfillDownloader::OnTorrentResumed(Shared::BitTorrent::TorrentRecord& record) {
    (void)record;
    status_->SetError(0);
    status_->SetPaused(false);
}

void BackfillDownloader::OnFilesReleased(Shared::BitTorrent::TorrentRecord& record) {
    IDownloader::OnFilesReleased(record);
    // A download with the next tag sets both flags, a plain one only the second.
    if (GetConfiguration().HasNextTag()) product_->SetBackgroundDownloadComplete(true);
    product_->SetDownloadComplete(true);
}

}  // namespace Agent
