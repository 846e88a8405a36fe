// One download of product data: one torrent in the engine's session, whose events the
// downloader forwards to a status object. The owner starts it (StartAndWait on a task thread),
// pauses, rate-limits and stops it from other threads; the session calls the torrent callbacks
// on its own thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "Agent/BitTorrent/DownloaderConfiguration.h"
#include "Agent/BitTorrent/TorrentSink.h"
#include "Agent/Engine/DownloadEngine.h"
#include "Agent/Engine/StatusInfo.h"

namespace Agent {

class IDownloader : public Shared::BitTorrent::TorrentSink {
public:
    // The torrent is the file at torrentPath, or, when the path is empty, the caller's data
    // (kept alive by the caller for the life of the downloader). The downloader works on a copy
    // of `configuration` of its own.
    IDownloader(std::string torrentPath, const TorrentData* data, std::string destination,
                Downloader::Configuration* configuration);
    ~IDownloader() override;
    IDownloader(const IDownloader&) = delete;
    IDownloader& operator=(const IDownloader&) = delete;

    // The status object that hears every torrent event; one reference held (null detaches).
    void SetStatus(IStatusInfo* status);
    // The attached status object with a reference added for the caller, or null.
    IStatusInfo* GetStatus();
    // This download's own settings.
    Downloader::Configuration& GetConfiguration() { return *configuration_; }
    const std::string& TorrentPath() const { return torrentPath_; }
    const std::string& Destination() const { return destination_; }

    // Adds the torrent paused and resumes it unless paused; does nothing once stopped.
    void StartTorrent();
    // StartTorrent, then waits until the session removed the torrent. False when it was never
    // added; the outcome of the download is the status object's code.
    bool StartAndWait();
    // Final: removes the torrent; StartAndWait ends when the session let it go.
    void Stop();
    void Pause();
    void Resume();
    bool IsPaused();
    bool IsStopped();
    // The torrent in the session, null before it was added and after StartAndWait ended.
    Shared::BitTorrent::TorrentRecord* Torrent();

    // which 0: the local download limit, 1: the download limit; applied when the limits change.
    void SetRateLimit(int32_t which, double value);
    void ApplyRateLimits(const Downloader::RateLimits& limits);
    void ApplyThresholds(const std::vector<int32_t>& thresholds);
    void PrioritizeBins(const std::vector<int32_t>& bins);
    void PrioritizeFiles(const std::vector<std::string>& files);
    // Whether some file of the torrent carries the tag "NEXT" (known once it was added).
    bool HasNextData();

    // The session's torrent callbacks.
    void OnTorrentAdded(Shared::BitTorrent::TorrentRecord& record) override;
    void OnTorrentRemoved(Shared::BitTorrent::TorrentRecord& record) override;
    void OnTorrentFinished(Shared::BitTorrent::TorrentRecord& record) override;
    void OnTorrentPaused(Shared::BitTorrent::TorrentRecord& record) override;
    void OnTorrentResumed(Shared::BitTorrent::TorrentRecord& record) override;
    // Marks a stalled torrent (no payload moving) as without network when the network is down.
    void OnStatusUpdate(Shared::BitTorrent::TorrentRecord& record,
                        const Shared::BitTorrent::StatusSnapshot& snapshot) override;
    void OnPieceFinished(Shared::BitTorrent::TorrentRecord& record, int32_t piece) override;
    void OnFilesReleased(Shared::BitTorrent::TorrentRecord& record) override;
    void OnCheckingStarted(Shared::BitTorrent::TorrentRecord& record) override;
    // Kind 2 (no free space) warns 801; 4 and 10 (storage not set up or not written) fail 2212;
    // every other kind fails 2210.
    void OnError(Shared::BitTorrent::TorrentRecord& record, int kind) override;
    void OnStatusFlagsChanged(Shared::BitTorrent::TorrentRecord& record, uint32_t flag) override;
    // The class sizes of the torrent's priority buckets; the status object owns the record.
    void OnBucketSizes(Shared::BitTorrent::TorrentRecord& record, const BucketByteCounts& sizes,
                       const PieceBucketRecord& buckets) override;
    // A bucket completed: at or past stop_at_bin the torrent pauses once and stop_at_bin becomes -1.
    void OnBucketComplete(Shared::BitTorrent::TorrentRecord& record, int32_t bucket) override;
    // The storage forgets the piece; the status hears of it.
    void OnPieceInvalid(Shared::BitTorrent::TorrentRecord& record, int32_t piece) override;

protected:
    // The status object with a reference for the caller (released by the holder).
    class StatusRef {
    public:
        explicit StatusRef(IStatusInfo* status) : status_(status) {}
        ~StatusRef() {
            if (status_ != nullptr) status_->Release();
        }
        StatusRef(const StatusRef&) = delete;
        StatusRef& operator=(const StatusRef&) = delete;
        IStatusInfo* operator->() const { return status_; }
        explicit operator bool() const { return status_ != nullptr; }

    private:
        IStatusInfo* status_;
    };
    StatusRef Status() { return StatusRef(GetStatus()); }

private:
    Downloader::Configuration* configuration_ = nullptr;  // one reference held
    std::mutex statusMutex_;
    IStatusInfo* status_ = nullptr;  // one reference held; guarded by statusMutex_
    const TorrentData* data_ = nullptr;
    std::string torrentPath_;
    std::string destination_;

    // Guards the torrent pointer and the flags.
    std::recursive_mutex mutex_;
    Shared::BitTorrent::TorrentRecord* torrent_ = nullptr;
    bool stopped_ = false;
    bool paused_ = false;
    bool hasNextData_ = false;

    std::mutex completionMutex_;
    std::condition_variable completionSignal_;
    bool removed_ = false;
};

}  // namespace Agent
