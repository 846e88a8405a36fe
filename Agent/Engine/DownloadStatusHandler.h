// The status object of a download component: it turns its torrent's events into update
// notifications, with the three classes of priority buckets as sections, and into piece
// notifications. The component owns one (as DownloaderComponent::StatusHandler).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "Agent/Engine/ListenerRegistry.h"
#include "Agent/Engine/PieceListener.h"
#include "Agent/Engine/StatusInfo.h"
#include "Agent/Engine/UpdateListener.h"

namespace Agent {

class DownloadStatusHandler : public IStatusInfo,
                              public ListenerRegistry<PieceListener>,
                              public ListenerRegistry<UpdateListener> {
public:
    DownloadStatusHandler() = default;
    ~DownloadStatusHandler() override = default;

    // Writes "Downloader State change: 1"; no notification.
    void OnTorrentAdded() override;
    void OnCheckingStarted() override;
    // P OnFinished, U OnComplete, P OnPieceCompleted (0, true).
    void OnTorrentFinished() override;
    // Progress per class from the bytes still missing (highest classes first), errors and
    // warnings from the flag word, then P OnDownloadRate.
    void OnStatus(const Shared::BitTorrent::StatusSnapshot& snapshot) override;
    // U OnError.
    void SetError(int32_t code) override;
    // U OnImpediment, unless an error was reported: an error stays.
    void SetWarning(int32_t code) override;
    // U OnInitialized with the bytes missing per class, U OnSectionComplete for the leading
    // complete classes (and OnComplete when all are), then P OnPriorities with the record.
    void OnBucketSizes(const BucketByteCounts& sizes, std::unique_ptr<PieceBucketRecord> record) override;
    void OnFileList(const std::vector<Shared::BitTorrent::FileInfo>& files, int32_t pieceLength) override;
    // P OnPieceCompleted (piece, false).
    void OnPieceFinished(int32_t piece) override;
    void SetPaused(bool) override {}
    void OnPieceInvalid(int32_t) override {}

    // The expected speed passed on with OnInitialized (100000 bytes per second at first).
    void SetSpeed(double bytesPerSecond) { speed_.store(bytesPerSecond); }
    double GetSpeed() const { return speed_.load(); }
    // The source number of the update notifications (-1 at first).
    void SetSource(int32_t source) { source_.store(source); }
    int32_t GetSource() const { return source_.load(); }

    ListenerRegistry<UpdateListener>& UpdateListeners() { return *this; }
    ListenerRegistry<PieceListener>& PieceListeners() { return *this; }

protected:
    void NotifyUpdate(const std::function<void(UpdateListener&)>& call);
    void NotifyPiece(const std::function<void(PieceListener&)>& call);

    // Taken before a registry's lock; guards the two vectors.
    std::recursive_mutex handlerLock_;
    std::vector<int64_t> remaining_;         // bytes still missing per class
    std::vector<int64_t> initiallyMissing_;  // bytes missing per class when the sizes arrived

private:
    std::atomic<double> speed_{100000.0};
    std::atomic<int32_t> source_{-1};
    std::atomic<bool> errorReported_{false};
};

}  // namespace Agent
