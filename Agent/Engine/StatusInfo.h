// Status objects of downloads. A downloader reports every event of its torrent to one
// IStatusInfo; StatusInfo is the plain one that owners poll for progress over the three classes
// of priority buckets, the byte counts, the error or warning code and the paused flag.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "Agent/BitTorrent/PieceBuckets.h"
#include "Agent/BitTorrent/StatusSnapshot.h"
#include "System/Lock/RefCounted.h"

namespace Agent {

// Totals of classes 0, 1, 2, then the bytes present of classes 0, 1, 2.
using BucketByteCounts = Shared::BitTorrent::BucketByteCounts;
// One word per piece: bucket * 2 + (1 when present).
using PieceBucketRecord = Shared::BitTorrent::PieceBucketRecord;

// 800 to 809: the download goes on; 2100 to 2700: the download has ended badly.
inline bool IsWarningCode(int32_t code) {
    return code >= 800 && code <= 809;
}
inline bool IsErrorCode(int32_t code) {
    return code >= 2100 && code <= 2700;
}

// The code a snapshot's flag word stands for: 2213 (tracker refused or gone) before 803 (no
// network) before 801 (disk full); 0 when no bit of those is set.
int32_t CodeFromStatusFlags(uint32_t flags);

class IStatusInfo : public Vexmoor::Lock::RefCounted {
public:
    ~IStatusInfo() override = default;

    virtual void OnTorrentAdded() = 0;
    virtual void OnCheckingStarted() = 0;
    virtual void OnTorrentFinished() = 0;
    // A refreshed snapshot, on the session thread.
    virtual void OnStatus(const Shared::BitTorrent::StatusSnapshot& snapshot) = 0;
    virtual void SetError(int32_t code) = 0;
    // 0 clears a warning.
    virtual void SetWarning(int32_t code) = 0;
    // The class sizes; the receiver owns the record (which may be null).
    virtual void OnBucketSizes(const BucketByteCounts& sizes, std::unique_ptr<PieceBucketRecord> record) = 0;
    // pieceLength is -1 while the torrent has no metadata.
    virtual void OnFileList(const std::vector<Shared::BitTorrent::FileInfo>& files, int32_t pieceLength) = 0;
    virtual void OnPieceFinished(int32_t piece) = 0;
    virtual void SetPaused(bool paused) = 0;
    virtual void OnPieceInvalid(int32_t piece) = 0;

    // Re-derives the error or warning from a flag word: an error goes to SetError; a warning, or
    // the end of a warning this object reported, goes to SetWarning.
    void UpdateFromFlags(uint32_t flags);

    // A copy of the last snapshot kept (an empty one before the first).
    Shared::BitTorrent::StatusSnapshot GetSnapshot() const;

protected:
    void KeepSnapshot(const Shared::BitTorrent::StatusSnapshot& snapshot);

private:
    mutable std::mutex snapshotLock_;
    Shared::BitTorrent::StatusSnapshot snapshot_;  // guarded by snapshotLock_
    // Whether the last flag word of this object carried a warning.
    std::atomic<bool> warningActive_{false};
};

// The status object that owners poll. The session thread writes it while the owner's thread
// reads it, so every field is read and written under its lock.
class StatusInfo : public IStatusInfo {
public:
    StatusInfo() = default;

    // Writes "Downloader State change: 1".
    void OnTorrentAdded() override;
    void OnCheckingStarted() override {}
    // Every class counts as complete; the status becomes valid and finished.
    void OnTorrentFinished() override;
    // Newly present bytes go to the lowest class that is not full; bytes that went missing lower
    // only the downloaded count.
    void OnStatus(const Shared::BitTorrent::StatusSnapshot& snapshot) override;
    void SetError(int32_t code) override;
    // An error stays: a warning (or 0) replaces only a warning.
    void SetWarning(int32_t code) override;
    void OnBucketSizes(const BucketByteCounts& sizes, std::unique_ptr<PieceBucketRecord> record) override;
    void OnFileList(const std::vector<Shared::BitTorrent::FileInfo>&, int32_t) override {}
    void OnPieceFinished(int32_t) override {}
    void SetPaused(bool paused) override;
    void OnPieceInvalid(int32_t) override {}

    // 0 until the class sizes or the finish arrived; then downloaded over the total, 1.0 when
    // nothing is wanted.
    double GetProgress() const;
    int64_t GetDownloadedBytes() const;
    // The sum of the class totals, 0 when it is negative.
    int64_t GetTotalBytes() const;
    // The last snapshot's payload download rate.
    int32_t GetDownloadRate() const;
    int32_t GetCode() const;
    bool IsPaused() const;
    bool IsValid() const;
    // The torrent said it finished: every wanted piece passed its check and every completed file
    // is in its place. The byte counts come sooner: they count blocks written before their piece
    // is checked, so full classes are no sign that the files are there.
    bool IsFinished() const;

    struct Class {
        int64_t total = 0;
        int64_t present = 0;
        bool complete = false;
    };
    // Class 0, 1 or 2.
    Class GetClass(int index) const;

private:
    int64_t TotalLocked() const;

    mutable std::mutex lock_;
    int64_t downloaded_ = 0;
    Class classes_[3];
    int32_t code_ = 0;
    int32_t downloadRate_ = 0;
    bool paused_ = false;
    bool valid_ = false;
    bool finished_ = false;
};

}  // namespace Agent
