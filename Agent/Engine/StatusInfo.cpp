#include "Agent/Engine/StatusInfo.h"

#include <algorithm>
#include <cstdio>

namespace Agent {

using Shared::BitTorrent::StatusSnapshot;

int32_t CodeFromStatusFlags(uint32_t flags) {
    int32_t code = 0;
    for (uint32_t bit = 1; bit <= 4096; bit <<= 1) {
        if (!(flags & bit)) continue;
        switch (bit) {
            case Shared::BitTorrent::kStatusNoNetwork:
                if (code <= 802) code = 803;
                break;
            case Shared::BitTorrent::kStatusTrackerRefused:
            case Shared::BitTorrent::kStatusTrackerGone:
                code = 2213;
                break;
            case Shared::BitTorrent::kStatusDiskFull:
                if (code <= 800) code = 801;
                break;
            default:  // tracker failures and port mapping change nothing
                break;
        }
    }
    return code;
}

void IStatusInfo::UpdateFromFlags(uint32_t flags) {
    const int32_t code = CodeFromStatusFlags(flags);
    if (IsErrorCode(code)) {
        SetError(code);
        return;
    }
    // The flag is this object's own: a warning of one download must not make a clean snapshot of
    // another clear that one's code.
    const bool warning = IsWarningCode(code);
    if (warning || warningActive_.load()) {
        warningActive_.store(warning);
        SetWarning(code);
    }
}

StatusSnapshot IStatusInfo::GetSnapshot() const {
    std::lock_guard<std::mutex> hold(snapshotLock_);
    return snapshot_;
}

void IStatusInfo::KeepSnapshot(const StatusSnapshot& snapshot) {
    std::lock_guard<std::mutex> hold(snapshotLock_);
    snapshot_ = snapshot;
}

void StatusInfo::OnTorrentAdded() {
    std::printf("Downloader State change: %d\n", 1);
}

void StatusInfo::OnTorrentFinished() {
    std::lock_guard<std::mutex> hold(lock_);
    for (Class& each : classes_) {
        each.total = std::max<int64_t>(each.total, 0);
        each.present = each.total;
        each.complete = true;
    }
    // Everything wanted is there now: the progress says so at once rather than with the next
    // status, which comes up to an update interval later.
    downloaded_ = std::max(downloaded_, TotalLocked());
    valid_ = true;
    finished_ = true;
}

void StatusInfo::OnStatus(const StatusSnapshot& snapshot) {
    std::printf("%f, %f, %f\n", double(snapshot.WantedDone()) / 1000000.0,
                double(snapshot.TotalWanted()) / 1000000.0, double(snapshot.DownloadRate()) / 1000000.0);
    {
        std::lock_guard<std::mutex> hold(lock_);
        int64_t delta = snapshot.WantedDone() - downloaded_;
        downloaded_ = snapshot.WantedDone();
        downloadRate_ = int32_t(snapshot.DownloadRate());
        if (valid_) {
            // New bytes fill the lowest class that is not full; missing bytes leave the classes.
            for (Class& each : classes_) {
                if (delta <= 0) break;
                each.present += delta;
                delta = each.present - each.total;
                if (each.present >= each.total) {
                    each.present = each.total;
                    each.complete = true;
                }
            }
        }
    }
    UpdateFromFlags(snapshot.Flags());
    KeepSnapshot(snapshot);
}

void StatusInfo::SetError(int32_t code) {
    std::lock_guard<std::mutex> hold(lock_);
    code_ = code;
}

void StatusInfo::SetWarning(int32_t code) {
    std::lock_guard<std::mutex> hold(lock_);
    if (IsErrorCode(code_)) return;
    code_ = code;
}

void StatusInfo::OnBucketSizes(const BucketByteCounts& sizes, std::unique_ptr<PieceBucketRecord> record) {
    record.reset();
    {
        std::lock_guard<std::mutex> hold(lock_);
        downloaded_ = 0;
        for (int i = 0; i < 3; ++i) {
            Class& each = classes_[i];
            each.total = sizes.total[i];
            each.present = sizes.present[i];
            each.complete = each.present >= each.total;
            downloaded_ += each.present;
        }
        valid_ = true;
    }
    std::printf("POD Thresholds : %f, %f, %f / %f, %f, %f\n", double(sizes.present[0]) / 1000000.0,
                double(sizes.present[1]) / 1000000.0, double(sizes.present[2]) / 1000000.0,
                double(sizes.total[0]) / 1000000.0, double(sizes.total[1]) / 1000000.0,
                double(sizes.total[2]) / 1000000.0);
}

void StatusInfo::SetPaused(bool paused) {
    std::lock_guard<std::mutex> hold(lock_);
    paused_ = paused;
}

int64_t StatusInfo::TotalLocked() const {
    const int64_t sum = classes_[0].total + classes_[1].total + classes_[2].total;
    return std::max<int64_t>(sum, 0);
}

double StatusInfo::GetProgress() const {
    std::lock_guard<std::mutex> hold(lock_);
    if (!valid_) return 0.0;
    const int64_t total = TotalLocked();
    // Nothing wanted is all there: callers put the value into JSON, which has no non-number.
    if (total == 0) return 1.0;
    return double(downloaded_) / double(total);
}

int64_t StatusInfo::GetDownloadedBytes() const {
    std::lock_guard<std::mutex> hold(lock_);
    return downloaded_;
}

int64_t StatusInfo::GetTotalBytes() const {
    std::lock_guard<std::mutex> hold(lock_);
    return TotalLocked();
}

int32_t StatusInfo::GetDownloadRate() const {
    std::lock_guard<std::mutex> hold(lock_);
    return downloadRate_;
}

int32_t StatusInfo::GetCode() const {
    std::lock_guard<std::mutex> hold(lock_);
    return code_;
}

bool StatusInfo::IsPaused() const {
    std::lock_guard<std::mutex> hold(lock_);
    return paused_;
}

bool StatusInfo::IsValid() const {
    std::lock_guard<std::mutex> hold(lock_);
    return valid_;
}

bool StatusInfo::IsFinished() const {
    std::lock_guard<std::mutex> hold(lock_);
    return finished_;
}

StatusInfo::Class StatusInfo::GetClass(int index) const {
    std::lock_guard<std::mutex> hold(lock_);
    if (index < 0 || index > 2) return {};
    return classes_[index];
}

}  // namespace Agent
