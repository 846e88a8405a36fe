// 16-bit piece priorities under bucket thresholds. Non-zero priorities are fetched lowest first;
// while a threshold is current, no piece above it is asked for. When every wanted piece up to
// the current threshold is present, that bucket is complete and the next threshold becomes
// current. The torrent library has only eight priority levels, and it weighs them against how
// many peers hold a piece: a rare piece of a lower level is fetched before a common one of a
// higher level. So a priority group is handed over (made non-zero) only once no piece of a lower
// group is left that a peer could start: every missing piece of the groups below is under way, or
// held by no peer. Pieces above the threshold get level 0, which makes the hold-back exact; the
// groups handed over take the highest levels, lowest priority first, and groups beyond the
// seventh share the lowest level.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Shared::BitTorrent {

struct PriorityEvent {
    enum Kind { kPrioritiesChanged, kBucketComplete, kPieceInvalid };
    Kind kind = kPrioritiesChanged;
    int32_t value = 0;  // the completed threshold, or the invalid piece
};

// The event's text as the session log shows it, after the torrent's name.
std::string PriorityEventText(const PriorityEvent& event, const std::string& torrentName);
// The alert that carries the event: its name and its type value.
const char* PriorityEventName(PriorityEvent::Kind kind);
int32_t PriorityEventType(PriorityEvent::Kind kind);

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

    // What the torrent is doing: the pieces being fetched (the library's download queue) and how
    // many peers hold each piece (empty, or no piece held by any peer: unknown, every piece counts
    // as held). Until the first call every missing piece counts as not under way and held.
    void SetFetchState(const std::vector<int32_t>& underWay, const std::vector<int>& availability);
    // True when the lowest group a peer could still start a piece of is close to its end: the
    // pieces it has left to start are no more than the pieces under way when last seen, so the
    // fetch state is worth reading again at each finished piece.
    bool FetchStateWanted() const;

    // The library level of every piece (present pieces keep level 1 unless unwanted).
    std::vector<uint8_t> LibraryLevels() const;
    // The same levels, kept up to date piece by piece: only the pieces whose level moved since
    // the last call are written, so a bucket completion costs its window, not the torrent.
    const std::vector<uint8_t>& CurrentLevels();
    // Changes whenever LibraryLevels would change: the current threshold and the window's
    // priorities that have levels of their own.
    std::vector<uint32_t> LevelKey() const;
    // Grows whenever a priority group empties or fills, or the current threshold moves: the
    // only moments LevelKey can change.
    uint64_t Generation() const { return generation_; }

private:
    static constexpr int32_t kPriorities = 65536;
    static constexpr int32_t kWords = kPriorities / 64;

    void Rebuild();
    void CheckThresholds(std::vector<PriorityEvent>& events);
    int32_t WindowThreshold() const;
    bool InWindow(uint16_t priority) const;
    // Priorities that still have wanted pieces missing, lowest first; -1 past the last.
    int32_t FirstMissing() const { return NextMissing(0); }
    int32_t NextMissing(int32_t from) const;
    void Forget(uint16_t priority);
    // The window's priorities with the level each takes, lowest first.
    std::vector<std::pair<uint16_t, uint8_t>> WindowLevels() const;
    void Relevel(uint16_t priority, uint8_t level);
    // A missing wanted piece that no fetch has begun and that some peer holds: the group it is in
    // holds back every group above it.
    bool Startable(size_t piece) const { return !present_[piece] && !underWay_[piece] && held_[piece]; }
    void CountStartable();
    // The lowest window priority with a startable piece; -1 when there is none.
    int32_t Frontier() const;

    std::vector<uint16_t> priorities_;
    std::vector<bool> present_;
    std::vector<bool> underWay_;
    std::vector<bool> held_;
    // Startable pieces per priority, and the pieces under way when last seen.
    std::vector<int32_t> startable_;
    int64_t underWayCount_ = 0;
    // Wanted pieces not present, per priority, and which priorities have any (with a summary
    // word per 64 words, so the lowest is found without a walk).
    std::vector<int32_t> missing_;
    std::array<uint64_t, kWords> missingBits_{};
    std::array<uint64_t, kWords / 64> missingSummary_{};
    std::vector<uint32_t> thresholds_;
    int32_t current_ = -1;
    uint64_t generation_ = 0;

    // The pieces ordered by priority (byPriority_[first_[p]] .. before first_[p + 1]), the levels
    // last written, and the level each window priority had then.
    std::vector<int32_t> byPriority_;
    std::vector<int32_t> first_;
    std::vector<uint8_t> levels_;
    std::vector<std::pair<uint16_t, uint8_t>> leveled_;
    uint64_t levelsGeneration_ = 0;
    bool levelsWhole_ = false;
};

}  // namespace Shared::BitTorrent
