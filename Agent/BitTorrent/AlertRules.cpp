#include "Agent/BitTorrent/AlertRules.h"

#include <cerrno>

#include "Agent/BitTorrent/StatusSnapshot.h"

namespace Shared::BitTorrent {

uint32_t TrackerErrorFlag(int httpStatus, std::string_view message) {
    switch (httpStatus) {
        case 0:
        case -1:
            return kStatusTrackerUnreachable;
        case 200:
            if (message == "Requested download is not authorized for use with this tracker.")
                return kStatusTrackerRefused;
            return 0;
        case 404:
            return kStatusTrackerRefused;
        case 400:
            return kStatusTrackerRejected;
        case 410:
            return kStatusTrackerGone;
        default:
            return 0;
    }
}

FileErrorOutcome FileErrorOutcomeOf(int value, bool generic) {
    FileErrorOutcome outcome;
    if (generic && value == EIO)
        outcome.errorKind = 4;
    else if (generic && value == ENOSPC)
        outcome.flag = kStatusDiskFull;
    else if (generic && value == EACCES)
        outcome.errorKind = 10;
    else if (value == 1)
        outcome.errorKind = 6;
    else if (value != 0)
        outcome.errorKind = 5;
    return outcome;
}

StateChangeEvent StateChangeEventOf(int32_t previous, int32_t current) {
    constexpr int32_t kQueued = 0, kChecking = 1, kDownloading = 3, kCheckingResume = 7;
    if ((previous == kChecking || previous == kCheckingResume) && current == kDownloading)
        return StateChangeEvent::kDownloadingAfterCheck;
    if (previous == kQueued && current == kChecking) return StateChangeEvent::kCheckingStarted;
    return StateChangeEvent::kNone;
}

PerformanceWarningThrottle::PerformanceWarningThrottle(int codes) : slots_(size_t(codes > 0 ? codes : 0)) {}

bool PerformanceWarningThrottle::Pass(int code, uint32_t nowSeconds) {
    Slot& slot = code >= 0 && size_t(code) < slots_.size() ? slots_[size_t(code)] : other_;
    if (slot.passed && nowSeconds - slot.at < 120) return false;
    slot.passed = true;
    slot.at = nowSeconds;
    return true;
}

}  // namespace Shared::BitTorrent
