// What the session driver tells the owner of one torrent. Every call names the
// torrent's record; all but the add come from the driver's thread.
#pragma once

#include <cstdint>

#include "Agent/BitTorrent/PieceBuckets.h"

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
    // Bucket sizes with the per-piece bucket words; the base passes on to the form above.
    virtual void OnBucketSizes(TorrentRecord& record, const BucketByteCounts& sizes,
                               const PieceBucketRecord& buckets) {
        (void)sizes, (void)buckets;
        OnBucketSizes(record);
    }
    // A priority bucket became complete.
    virtual void OnBucketComplete(TorrentRecord& record, int32_t bucket) { (void)record, (void)bucket; }
    // A piece the storage held data for failed the start check; the owner may invalidate it.
    virtual void OnPieceInvalid(TorrentRecord& record, int32_t piece) { (void)record, (void)piece; }
    virtual void OnPieceFinished(TorrentRecord& record, int32_t piece) { (void)record, (void)piece; }
    // The finished torrent's files are finalised and closed (after a status refresh).
    virtual void OnFilesReleased(TorrentRecord& record) { (void)record; }
    virtual void OnHashFailed(TorrentRecord& record, int32_t piece) { (void)record, (void)piece; }
    virtual void OnCheckingStarted(TorrentRecord& record) { (void)record; }
    // A file error of a download error kind (the downloader texts' kinds).
    virtual void OnError(TorrentRecord& record, int kind) { (void)record, (void)kind; }
    // A tracker or disk condition changed the status flags; `flag` is the one it touched.
    virtual void OnStatusFlagsChanged(TorrentRecord& record, uint32_t flag) { (void)record, (void)flag; }
};

}  // namespace Shared::BitTorrent
