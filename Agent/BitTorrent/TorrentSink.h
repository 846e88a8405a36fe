// What the session driver tells the owner of one torrent. Every call names the
// torrent's record; all but the add come from the driver's thread.
#pragma once

#include <cstdint>

namespace Shared::BitTorrent {

class StatusSnapshot;
class TorrentRecord;

class TorrentSink {
public:
    virtual ~TorrentSink() = default;
    virtual void OnTorrentAdded(TorrentRecord& record) = 0;
    // The session let the torrent go; the record is deleted after this returns.
    virtual void OnTorrentRemoved(TorrentRecord& record) = 0;
    // The check ended and the download began (after the bucket sizes).
    virtual void OnDownloadingAfterCheck(TorrentRecord& record) { (void)record; }
    virtual void OnTorrentFinished(TorrentRecord& record) { (void)record; }
    virtual void OnTorrentPaused(TorrentRecord& record) { (void)record; }
    virtual void OnTorrentResumed(TorrentRecord& record) { (void)record; }
    // A copy of the snapshot just refreshed.
    virtual void OnStatusUpdate(TorrentRecord& record, const StatusSnapshot& snapshot) = 0;
    virtual void OnBucketSizes(TorrentRecord& record) { (void)record; }
    virtual void OnPieceFinished(TorrentRecord& record, int32_t piece) { (void)record, (void)piece; }
    virtual void OnFilesReleased(TorrentRecord& record) { (void)record; }
    virtual void OnHashFailed(TorrentRecord& record, int32_t piece) { (void)record, (void)piece; }
    virtual void OnCheckingStarted(TorrentRecord& record) { (void)record; }
    // A file error of a download error kind (the downloader texts' kinds).
    virtual void OnError(TorrentRecord& record, int kind) { (void)record, (void)kind; }
    // A tracker or disk condition changed the status flags; `flag` is the one it touched.
    virtual void OnStatusFlagsChanged(TorrentRecord& record, uint32_t flag) { (void)record, (void)flag; }
};

}  // namespace Shared::BitTorrent
