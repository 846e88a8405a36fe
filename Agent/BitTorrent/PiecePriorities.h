// 16-bit piece priorities under bucket thresholds. Non-zero priorities are fetched lowest first;
// while a threshold is current, no piece above it is asked for. When every wanted piece up to
// the current threshold is present, that bucket is complete and the next threshold becomes
// current. The torrent library has only eight priority levels, so the pieces it may fetch (the
// window up to the current threshold) are mapped onto its levels here: pieces above the
// threshold get level 0, which makes the hold-back exact; the window's lowest priorities take the
// highest levels, and priorities beyond the seventh of one window share the lowest level.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Shared::BitTorrent {

struct PriorityEvent {
    enum Kind { kPrioritiesChanged, kBucketComplete, kPieceInvalid };
    Kind kind = kPrioritiesChanged;
    int32_t value = 0;  // the completed threshold, or the invalid piece
};

// The event's text as the session log shows it, after the torrent's name.
std::string PriorityEventText(const PriorityEvent& event, const std::string& torrentName);

class PiecePriorities {
public:
    static constexpr int kLibraryLevels = 8;  // 0 not wanted, 1 .. 7 higher first

    explicit PiecePriorities(int32_t pieceCount = 0);

    int32_t PieceCount() const { return int32_t(priorities_.size()); }
    // The low 16 bits of each value become the piece's priority (pieces without a value keep
    // theirs). Always reports the change, after any buckets it completes.
    std::vector<PriorityEvent> SetPiecePriorities(const std::vector<int32_t>& values);
    // Thresholds compared with priorities as unsigned numbers; the first becomes current, none
    // when the list is empty. Nothing is checked until a piece arrives or priorities are set.
    void SetPriorityBuckets(const std::vector<int32_t>& thresholds);
    // A piece became present; reports the buckets this completes.
    std::vector<PriorityEvent> PiecePresent(int32_t piece);
    // The data was checked again: presence as found, the first threshold current again.
    std::vector<PriorityEvent> Recheck(const std::vector<bool>& present);

    uint16_t Priority(int32_t piece) const { return priorities_[size_t(piece)]; }
    bool IsPresent(int32_t piece) const { return present_[size_t(piece)]; }
    // The current threshold's index in the list, -1 when none is current.
    int32_t CurrentThreshold() const { return current_; }
    // Wanted pieces not present, up to the current threshold (all of them when none is current).
    int64_t WantedInWindow() const;

    // The library level of every piece (present pieces keep level 1 unless unwanted).
    std::vector<uint8_t> LibraryLevels() const;
    // Changes whenever LibraryLevels would change: the current threshold and the window's
    // priorities that have levels of their own.
    std::vector<uint32_t> LevelKey() const;
    // Grows whenever a priority group empties or fills, or the current threshold moves: the
    // only moments LevelKey can change.
    uint64_t Generation() const { return generation_; }

private:
    void Rebuild();
    void CheckThresholds(std::vector<PriorityEvent>& events);
    int32_t WindowThreshold() const;
    bool InWindow(uint16_t priority) const;

    std::vector<uint16_t> priorities_;
    std::vector<bool> present_;
    std::map<uint16_t, int64_t> missing_;  // wanted pieces not present, per priority
    std::vector<uint32_t> thresholds_;
    int32_t current_ = -1;
    uint64_t generation_ = 0;
};

}  // namespace Shared::BitTorrent
