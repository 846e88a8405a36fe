/*
 * Takes one torrent from being asked for to its removal from the session, and passes the session's
 * callbacks on to a status object. StartTorrent adds the torrent through the engine, Stop asks for
 * its removal, and StartAndWait blocks until OnTorrentRemoved sets removed_. Stopping is final:
 * nothing here clears stopped_, and Stop, Pause and Resume do nothing once it is set. The torrent
 * pointer and flags are under mutex_, the status pointer under statusMutex_ and removed_ under
 * completionMutex_; waits for the gate or the removal are made without mutex_.
 */
#include "Agent/Engine/IDownloader.h"

#include <algorithm>
#include <cstdio>

#include "Agent/BitTorrent/Downloader.h"
#include "Agent/BitTorrent/DownloaderTexts.h"

namespace Agent {

using Shared::BitTorrent::StatusSnapshot;
using Shared::BitTorrent::TorrentRecord;

namespace {

// The library's torrent states that the stall check looks at.
constexpr int32_t kStateDownloading = 3;
constexpr int32_t kStateSeeding = 5;

constexpr size_t kMaxDestination = 1023;

// The 0 has the compiler check the format string alone, as the arguments are not variadic. A
// format passed with text needs %d and then %s.
void PrintLine(const char* format, int value, const char* text = nullptr)
    __attribute__((format(printf, 1, 0)));
void PrintLine(const char* format, int value, const char* text) {
    if (text != nullptr)
        std::printf(format, value, text);
    else
        std::printf(format, value);
    // Flushed so that a process reading the output through a pipe gets each line at once.
    std::fflush(stdout);
}

// Turns "Games\A" into "Games/A" and cuts anything beyond 1023 bytes, even in the middle of a
// name.
std::string NormalisedDestination(std::string destination) {
    std::replace(destination.begin(), destination.end(), '\\', '/');
    if (destination.size() > kMaxDestination) destination.resize(kMaxDestination);
    return destination;
}

// Holds the engine reference for one scope. It may be empty, so test it before using the arrow;
// copying is forbidden because two holders would release the same reference.
class EngineRef {
public:
    EngineRef() : engine_(DownloadEngine::Instance()) {}
    ~EngineRef() {
        if (engine_ != nullptr) engine_->Release();
    }
    EngineRef(const EngineRef&) = delete;
    EngineRef& operator=(const EngineRef&) = delete;
    DownloadEngine* operator->() const { return engine_; }
    explicit operator bool() const { return engine_ != nullptr; }

private:
    DownloadEngine* engine_;
};

}  // namespace

IDownloader::IDownloader(std::string torrentPath, const TorrentData* data, std::string destination,
                         Downloader::Configuration* configuration)
    : data_(data),
      torrentPath_(std::move(torrentPath)),
      destination_(NormalisedDestination(std::move(destination))) {
    EngineRef engine;
    if (engine && configuration != nullptr) {
        // A copy, so that what the caller changes later in its own object does not reach this
        // download.
        configuration_ = engine->CopyConfiguration(*configuration);
    } else if (engine) {
        configuration_ = engine->NewDownloadConfiguration();
    } else if (configuration != nullptr) {
        // Without an engine nothing can be downloaded; the settings are kept only to be read.
        configuration_ = configuration;
        configuration_->AddRef();
    }
}

IDownloader::~IDownloader() {
    // The session must not call back into a downloader that is gone: a torrent still in it is
    // removed first.
    bool inSession = false;
    {
        // The lock is held only to read the pointer. Session callbacks take mutex_ as well, so
        // waiting below with it held could block the very removal that is awaited.
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        inSession = torrent_ != nullptr;
    }
    if (inSession) {
        Stop();
        std::unique_lock<std::mutex> lock(completionMutex_);
        // Returns at once if the removal was already reported, and also works when Stop had been
        // called earlier.
        completionSignal_.wait(lock, [this] { return removed_; });
    }
    SetStatus(nullptr);
    if (configuration_ != nullptr) configuration_->Release();
}

void IDownloader::SetStatus(IStatusInfo* status) {
    // The new reference is taken before the old one is given up, so setting the same object again
    // cannot destroy it. The old one is released outside the lock, as that may run its destructor.
    if (status != nullptr) status->AddRef();
    IStatusInfo* old = nullptr;
    {
        std::lock_guard<std::mutex> lock(statusMutex_);
        old = status_;
        status_ = status;
    }
    if (old != nullptr) old->Release();
}

IStatusInfo* IDownloader::GetStatus() {
    std::lock_guard<std::mutex> lock(statusMutex_);
    // Added under the lock, so that SetStatus on another thread cannot release the object first.
    // The caller owns this reference.
    if (status_ != nullptr) status_->AddRef();
    return status_;
}

void IDownloader::StartTorrent() {
    EngineRef engine;
    if (!engine || configuration_ == nullptr) {
        PrintLine("Downloader State change: %d. Torrent: '%s'\n", 4, torrentPath_.c_str());
        return;
    }
    // The session waits for the start gate: not under the downloader's lock, so that the owner
    // can still stop or pause meanwhile.
    const bool session = engine->EnsureSession();
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // The owner may have stopped the download while the session was being waited for.
    if (stopped_) return;
    if (!session) {
        // An Agent that never opens the gate (the administrator instance) cannot download.
        if (auto status = Status()) status->SetError(2212);
        PrintLine("Downloader State change: %d. Torrent: '%s'\n", 4, torrentPath_.c_str());
        return;
    }
    if (!torrentPath_.empty()) {
        torrent_ = engine->AddTorrentFromFile(this, torrentPath_, destination_, *configuration_, true);
    } else {
        // With neither a path nor data, the engine is handed an empty TorrentData instead of a
        // null pointer being followed.
        torrent_ = engine->AddTorrentFromData(this, data_ != nullptr ? *data_ : TorrentData{}, destination_,
                                              *configuration_, true);
    }
    if (torrent_ == nullptr) {
        // The torrent could not be read or added: those who poll see a failed download.
        if (auto status = Status()) status->SetError(2212);
        PrintLine("Downloader State change: %d. Torrent: '%s'\n", 4, torrentPath_.c_str());
        return;
    }
    PrintLine("Downloader State change: %d\n", 0);
    // The torrent enters the session paused, so a Pause made before the start holds without a
    // moment of downloading.
    if (!paused_) torrent_->Resume();
}

// Returns false without waiting when no torrent was added. The wait does not hold mutex_, because
// Stop, Pause and several callbacks need it meanwhile.
bool IDownloader::StartAndWait() {
    StartTorrent();
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (torrent_ == nullptr) return false;
    }
    {
        std::unique_lock<std::mutex> lock(completionMutex_);
        completionSignal_.wait(lock, [this] { return removed_; });
    }
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    PrintLine("Downloader State change: %d\n", 2);
    // Cleared so that later controls do not reach a record the session has removed, and so that
    // the destructor has nothing to wait for.
    torrent_ = nullptr;
    return true;
}

// Only asks for the removal. The pointer stays set until StartAndWait has seen removed_, so a
// caller that needs the torrent gone must wait for the task.
void IDownloader::Stop() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (stopped_) return;
    stopped_ = true;
    if (torrent_ == nullptr) return;
    EngineRef engine;
    if (engine) engine->RemoveTorrent(torrent_);
}

void IDownloader::Pause() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (stopped_) return;
    paused_ = true;
    if (torrent_ != nullptr) torrent_->Pause();
}

void IDownloader::Resume() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (stopped_) return;
    paused_ = false;
    if (torrent_ != nullptr) torrent_->Resume();
}

bool IDownloader::IsPaused() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return paused_;
}

bool IDownloader::IsStopped() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return stopped_;
}

TorrentRecord* IDownloader::Torrent() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return torrent_;
}

bool IDownloader::HasNextData() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return hasNextData_;
}

void IDownloader::SetRateLimit(int32_t which, double value) {
    const Downloader::RateLimits current = configuration_->GetRateLimits();
    Downloader::RateLimits limits = current;
    // Clamped before the conversion, because casting a double outside the integer's range is
    // undefined: 3e9 becomes 2147483647. A fraction is cut off. Any selector other than 0 or 1
    // changes nothing, so nothing is applied.
    const int32_t limit = int32_t(std::clamp(value, double(INT32_MIN), double(INT32_MAX)));
    if (which == 0)
        limits.localDownload = limit;
    else if (which == 1)
        limits.download = limit;
    if (limits.localDownload != current.localDownload || limits.localUpload != current.localUpload ||
        limits.download != current.download || limits.upload != current.upload)
        ApplyRateLimits(limits);
}

void IDownloader::ApplyRateLimits(const Downloader::RateLimits& limits) {
    // Stored even when there is no torrent yet: StartTorrent passes this configuration when it
    // adds one.
    configuration_->SetRateLimits(limits);
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (stopped_ || torrent_ == nullptr) return;
    torrent_->SetLimits(limits.download, limits.upload, limits.connections);
    EngineRef engine;
    if (engine) engine->ApplyRateLimits(limits);
}

void IDownloader::ApplyThresholds(const std::vector<int32_t>& thresholds) {
    configuration_->SetThresholds(thresholds);
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (stopped_ || torrent_ == nullptr) return;
    torrent_->SetThresholds(configuration_->GetThreshold(0), configuration_->GetThreshold(1));
}

// Without a torrent the request is dropped and not kept for later.
void IDownloader::PrioritizeBins(const std::vector<int32_t>& bins) {
    if (TorrentRecord* record = Torrent()) record->ReorderBuckets(bins);
}

void IDownloader::PrioritizeFiles(const std::vector<std::string>& files) {
    if (TorrentRecord* record = Torrent()) record->MoveFilesToFront(files);
}

// The status hears of the torrent before it gets the file list, and is called without mutex_ held.
void IDownloader::OnTorrentAdded(TorrentRecord& record) {
    auto status = Status();
    if (status) status->OnTorrentAdded();
    const std::vector<Shared::BitTorrent::FileInfo> files = record.FileList();
    const int32_t pieceLength = int32_t(record.PieceLength());
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        hasNextData_ = record.NextFlag();
    }
    if (status) status->OnFileList(files, pieceLength);
}

void IDownloader::OnTorrentRemoved(TorrentRecord& record) {
    (void)record;
    {
        // Set under the mutex, so that a waiter between testing the flag and falling asleep cannot
        // miss the signal.
        std::lock_guard<std::mutex> lock(completionMutex_);
        removed_ = true;
    }
    completionSignal_.notify_all();
}

void IDownloader::OnTorrentFinished(TorrentRecord& record) {
    (void)record;
    if (auto status = Status()) status->OnTorrentFinished();
}

void IDownloader::OnTorrentPaused(TorrentRecord& record) {
    (void)record;
    if (auto status = Status()) status->SetPaused(true);
}

void IDownloader::OnTorrentResumed(TorrentRecord& record) {
    (void)record;
    if (auto status = Status()) status->SetPaused(false);
}

void IDownloader::OnStatusUpdate(TorrentRecord& record, const StatusSnapshot& snapshot) {
    (void)record;
    StatusSnapshot copy = snapshot;
    const auto& fields = copy.Status();
    // Stalled means downloading with nothing coming in, or seeding with nothing going out. Only
    // then is the network asked about, and the mark goes into a copy because the session's
    // snapshot is const.
    const bool stalled = (fields.state == kStateDownloading && fields.downloadPayloadRate == 0) ||
                         (fields.state == kStateSeeding && fields.uploadPayloadRate == 0);
    if (stalled) copy.MarkNoNetwork(DownloadEngine::IsNetworkUp());
    if (auto status = Status()) status->OnStatus(copy);
}

void IDownloader::OnBucketSizes(TorrentRecord& record, const BucketByteCounts& sizes,
                                const PieceBucketRecord& buckets) {
    (void)record;
    // The status gets its own copy of the buckets, so it does not depend on the session's record.
    if (auto status = Status()) status->OnBucketSizes(sizes, std::make_unique<PieceBucketRecord>(buckets));
}

void IDownloader::OnPieceFinished(TorrentRecord& record, int32_t piece) {
    (void)record;
    if (auto status = Status()) status->OnPieceFinished(piece);
}

void IDownloader::OnBucketComplete(TorrentRecord& record, int32_t bucket) {
    (void)record;
    // A negative setting means no stop. With 2, buckets 0 and 1 pass, and 2 or any higher one
    // pauses.
    const int32_t stopAtBin = configuration_->GetStopAtBin();
    if (stopAtBin < 0) return;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (stopped_ || torrent_ == nullptr || bucket < stopAtBin) return;
    // Pauses the record and leaves paused_ alone, so IsPaused still tells the owner's wish.
    // Resetting the setting to -1 makes the stop happen once; after a resume, later buckets go
    // through.
    torrent_->Pause();
    configuration_->SetStopAtBin(-1);
}

void IDownloader::OnFilesReleased(TorrentRecord& record) {
    // The last state is handed over before Stop, which starts the removal that ends StartAndWait.
    if (auto status = Status()) status->OnStatus(record.Snapshot());
    Stop();
}

void IDownloader::OnPieceInvalid(TorrentRecord& record, int32_t piece) {
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        record.InvalidatePiece(piece);
    }
    if (auto status = Status()) status->OnPieceInvalid(piece);
}

void IDownloader::OnCheckingStarted(TorrentRecord& record) {
    (void)record;
    if (auto status = Status()) status->OnCheckingStarted();
}

void IDownloader::OnError(TorrentRecord& record, int kind) {
    (void)record;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Errors that still arrive after a stop are neither printed nor reported, so they cannot turn
    // a stopped download into a failed one.
    if (stopped_) return;
    std::printf("Downloader exception : %s\n", Shared::BitTorrent::DownloaderErrorText(kind).c_str());
    std::fflush(stdout);
    auto status = Status();
    if (!status) return;
    switch (kind) {
        case 2:  // not enough free space: the download goes on once there is
            status->SetWarning(801);
            break;
        case 4:   // the storage could not be set up
        case 10:  // the storage could not be written
            status->SetError(2212);
            break;
        default:
            status->SetError(2210);
            break;
    }
}

void IDownloader::OnStatusFlagsChanged(TorrentRecord& record, uint32_t flag) {
    (void)record, (void)flag;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (stopped_ || torrent_ == nullptr) return;
    // The status is given the flags as they stand now, and not just the one that changed.
    if (auto status = Status()) status->UpdateFromFlags(torrent_->Snapshot().Flags());
}

}  // namespace Agent
