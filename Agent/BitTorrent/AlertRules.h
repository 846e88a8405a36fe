// How the downloader thread turns tracker, file, state and performance alerts
// into status flags, error kinds and sink events. Kept apart from the session
// so that every rule can be checked without a network.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace Shared::BitTorrent {

// The status flag a tracker error sets (0 for none): no HTTP answer (0 or -1)
// 32, 404 2, 410 4, 400 8, and 200 2 only with the tracker's not-authorised text.
uint32_t TrackerErrorFlag(int httpStatus, std::string_view message);

// What a file error becomes: a status flag to set, or an error kind for the
// torrent's sink (Part of the downloader texts' kinds).
struct FileErrorOutcome {
    uint32_t flag = 0;   // set in the status flags and reported as changed
    int errorKind = -1;  // passed to the sink's error call when >= 0
};
// EIO gives kind 4, ENOSPC the disk-full flag, EACCES kind 10, an error value
// of 1 in any category kind 6, and every other error kind 5 (an I/O error), so
// that a stopped torrent never goes unreported. `generic` says whether the
// value is of the POSIX error category.
FileErrorOutcome FileErrorOutcomeOf(int value, bool generic);

// The sink event a state change brings.
enum class StateChangeEvent { kNone, kCheckingStarted, kDownloadingAfterCheck };
// Queued for checking → checking files starts the check; checking files or
// checking resume data → downloading ends it. States are the library's numbers.
StateChangeEvent StateChangeEventOf(int32_t previous, int32_t current);

// Passes each performance-warning code at most once per 120 seconds. A code
// never passed on passes at once, whatever the clock reads.
class PerformanceWarningThrottle {
public:
    explicit PerformanceWarningThrottle(int codes);
    // True when the warning is to be passed on now; remembers the time then.
    // Codes outside the known range are passed on the same way, kept apart.
    bool Pass(int code, uint32_t nowSeconds);

private:
    struct Slot {
        bool passed = false;
        uint32_t at = 0;
    };
    std::vector<Slot> slots_;
    Slot other_;
};

}  // namespace Shared::BitTorrent
