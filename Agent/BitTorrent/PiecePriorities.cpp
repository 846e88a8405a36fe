/*
 * Decides which pieces of a torrent may be fetched now, and at which level from 0 to 7, from a
 * 16-bit priority per piece and a list of thresholds. Pieces of one priority form a group; groups
 * are handed over in ascending order up to the threshold in force, and no further than the first
 * group that still has a piece to start. Changes of priorities, presence or fetch state update the
 * counts per group and the bitmaps of missing priorities. When such a change may move that limit,
 * generation_ rises, which tells CurrentLevels to adjust its stored levels.
 */
#include "Agent/BitTorrent/PiecePriorities.h"

#include <algorithm>
#include <cstdio>

namespace Shared::BitTorrent {

std::string PriorityEventText(const PriorityEvent& event, const std::string& torrentName) {
    char text[300];
    switch (event.kind) {
        case PriorityEvent::kPrioritiesChanged:
            std::snprintf(text, sizeof text, "%s piece priorities changed.", torrentName.c_str());
            break;
        case PriorityEvent::kBucketComplete:
            std::snprintf(text, sizeof text, "%s priority bucket complete: %d", torrentName.c_str(),
                          event.value);
            break;
        case PriorityEvent::kPieceInvalid:
            std::snprintf(text, sizeof text, "%s piece invalid: %d", torrentName.c_str(), event.value);
            break;
    }
    return text;
}

const char* PriorityEventName(PriorityEvent::Kind kind) {
    switch (kind) {
        case PriorityEvent::kPrioritiesChanged:
            return "piece_priorities_changed_alert";
        case PriorityEvent::kBucketComplete:
            return "priority_bucket_complete_alert";
        case PriorityEvent::kPieceInvalid:
            return "piece_invalid_alert";
    }
    return "";
}

int32_t PriorityEventType(PriorityEvent::Kind kind) {
    switch (kind) {
        case PriorityEvent::kPrioritiesChanged:
            return 1383;
        case PriorityEvent::kBucketComplete:
            return 1399;
        case PriorityEvent::kPieceInvalid:
            return 1436;
    }
    return 0;
}

// Pieces start wanted at priority 1, missing and counted as held. The vectors after priorities_
// take their size from it, so priorities_ has to be declared before them in the class. A negative
// count gives no pieces.
PiecePriorities::PiecePriorities(int32_t pieceCount)
    : priorities_(size_t(pieceCount > 0 ? pieceCount : 0), 1),
      present_(priorities_.size(), false),
      underWay_(priorities_.size(), false),
      held_(priorities_.size(), true),
      startable_(size_t(kPriorities), 0),
      missing_(size_t(kPriorities), 0) {
    Rebuild();
}

// Returns the lowest priority at or above from that has a missing piece, or -1. The word holding
// from is searched first, with the lower bits masked off: 70 looks at word 1 from bit 6. After
// that the summary, one bit per word, leads straight to the next filled word.
int32_t PiecePriorities::NextMissing(int32_t from) const {
    if (from >= kPriorities) return -1;
    int32_t word = from / 64;
    uint64_t bits = missingBits_[size_t(word)] & (~uint64_t(0) << (from % 64));
    if (bits != 0) return word * 64 + __builtin_ctzll(bits);
    // The summary tells which of the later words hold any.
    int32_t group = (word + 1) / 64;
    if (group >= int32_t(missingSummary_.size())) return -1;
    uint64_t words = missingSummary_[size_t(group)] & (~uint64_t(0) << ((word + 1) % 64));
    while (words == 0) {
        if (++group >= int32_t(missingSummary_.size())) return -1;
        words = missingSummary_[size_t(group)];
    }
    word = group * 64 + __builtin_ctzll(words);
    // A set summary bit promises a non-zero word, which __builtin_ctzll needs, as its result for 0
    // is undefined. Rebuild and Forget keep that promise.
    return word * 64 + __builtin_ctzll(missingBits_[size_t(word)]);
}

void PiecePriorities::Forget(uint16_t priority) {
    const size_t word = priority / 64;
    missingBits_[word] &= ~(uint64_t(1) << (priority % 64));
    // Other priorities of the same word may still have missing pieces, so the summary bit goes
    // only when the word is empty.
    if (missingBits_[word] == 0) missingSummary_[word / 64] &= ~(uint64_t(1) << (word % 64));
}

// The threshold that holds the fetching back: the current one, or a later one when every wanted
// piece up to the current one is already present. Thresholds set over complete buckets are
// announced only at the next check, but the torrent must not wait for a piece it may not fetch.
int32_t PiecePriorities::WindowThreshold() const {
    // With thresholds {1, 3}, current_ 0 and 2 as the lowest missing priority, index 0 fails and
    // index 1 is returned. A lowest of 5 is beyond both and gives -1, which callers read as no
    // limit.
    int32_t index = current_;
    const int32_t lowest = FirstMissing();
    while (index >= 0) {
        if (lowest >= 0 && uint32_t(lowest) <= thresholds_[size_t(index)]) return index;
        ++index;
        if (size_t(index) >= thresholds_.size()) index = -1;
    }
    return index;
}

bool PiecePriorities::InWindow(uint16_t priority) const {
    const int32_t window = WindowThreshold();
    return window < 0 || uint32_t(priority) <= thresholds_[size_t(window)];
}

void PiecePriorities::Rebuild() {
    ++generation_;
    std::fill(missing_.begin(), missing_.end(), 0);
    missingBits_.fill(0);
    missingSummary_.fill(0);
    // The pieces sorted by priority with one counting pass and one placing pass.
    first_.assign(size_t(kPriorities) + 1, 0);
    for (size_t piece = 0; piece < priorities_.size(); ++piece) {
        const uint16_t priority = priorities_[piece];
        // Counting one slot up makes the sums below give each group's start. Priorities {2, 0, 2,
        // 1} end with first_ = 0, 1, 2, 4: group 2 has places 2 and 3 of byPriority_, which
        // becomes {1, 3, 0, 2}.
        ++first_[size_t(priority) + 1];
        if (priority != 0 && !present_[piece]) ++missing_[priority];
    }
    for (int32_t p = 0; p < kPriorities; ++p) {
        first_[size_t(p) + 1] += first_[size_t(p)];
        if (missing_[size_t(p)] != 0) {
            missingBits_[size_t(p) / 64] |= uint64_t(1) << (p % 64);
            missingSummary_[size_t(p) / 4096] |= uint64_t(1) << ((p / 64) % 64);
        }
    }
    byPriority_.resize(priorities_.size());
    // A copy moves forward while placing, because Relevel later needs first_ unchanged.
    std::vector<int32_t> next(first_.begin(), first_.end() - 1);
    for (size_t piece = 0; piece < priorities_.size(); ++piece)
        byPriority_[size_t(next[priorities_[piece]]++)] = int32_t(piece);
    CountStartable();
    levelsWhole_ = false;
}

void PiecePriorities::CountStartable() {
    std::fill(startable_.begin(), startable_.end(), 0);
    for (size_t piece = 0; piece < priorities_.size(); ++piece)
        if (priorities_[piece] != 0 && Startable(piece)) ++startable_[priorities_[piece]];
}

// Finds the lowest group in the window with a piece to start. Groups that have missing pieces but
// none to start are passed over; -1 means the window has nothing to start.
int32_t PiecePriorities::Frontier() const {
    const int32_t threshold = WindowThreshold();
    for (int32_t priority = FirstMissing(); priority >= 0; priority = NextMissing(priority + 1)) {
        if (threshold >= 0 && uint32_t(priority) > thresholds_[size_t(threshold)]) return -1;
        if (startable_[size_t(priority)] > 0) return priority;
    }
    return -1;
}

void PiecePriorities::SetFetchState(const std::vector<int32_t>& underWay,
                                    const std::vector<int>& availability) {
    // Taken before anything changes: the fetch state affects the levels through the frontier, so
    // generation_ needs to rise only when that moves.
    const int32_t before = Frontier();
    std::fill(underWay_.begin(), underWay_.end(), false);
    underWayCount_ = 0;
    for (const int32_t piece : underWay)
        if (piece >= 0 && size_t(piece) < underWay_.size() && !underWay_[size_t(piece)]) {
            underWay_[size_t(piece)] = true;
            ++underWayCount_;
        }
    // Peers that hold nothing tell nothing: before the first peer's pieces are known (or with
    // seeds of our own only) every missing piece counts as held, so that the peers that connect
    // next find the later groups still held back.
    const bool known =
        std::any_of(availability.begin(), availability.end(), [](int count) { return count > 0; });
    for (size_t piece = 0; piece < held_.size(); ++piece)
        held_[piece] = !known || (piece < availability.size() && availability[piece] > 0);
    CountStartable();
    if (Frontier() != before) ++generation_;
}

// True when the frontier group is nearly used up: no more pieces left to start than are under way,
// or just one left. With 4 under way, 3 left give true and 10 give false.
bool PiecePriorities::FetchStateWanted() const {
    const int32_t frontier = Frontier();
    return frontier >= 0 && startable_[size_t(frontier)] <= std::max<int64_t>(1, underWayCount_);
}

// Announces passed thresholds one by one. With {1, 3, 5} and 4 as the lowest missing priority it
// reports 1 and 3 and stops at index 2; with nothing missing it reports all that remain and leaves
// current_ at -1.
void PiecePriorities::CheckThresholds(std::vector<PriorityEvent>& events) {
    while (current_ >= 0) {
        const int32_t lowest = FirstMissing();
        if (lowest >= 0 && uint32_t(lowest) <= thresholds_[size_t(current_)]) return;
        events.push_back({PriorityEvent::kBucketComplete, int32_t(thresholds_[size_t(current_)])});
        ++generation_;
        ++current_;
        if (size_t(current_) >= thresholds_.size()) current_ = -1;
    }
}

std::vector<PriorityEvent> PiecePriorities::SetPiecePriorities(const std::vector<int32_t>& values) {
    // A shorter list leaves the remaining pieces as they were. The low 16 bits count: 65536
    // becomes 0, not wanted, and 65537 becomes 1.
    for (size_t piece = 0; piece < values.size() && piece < priorities_.size(); ++piece)
        priorities_[piece] = uint16_t(uint32_t(values[piece]) & 0xFFFFu);
    Rebuild();
    std::vector<PriorityEvent> events;
    CheckThresholds(events);
    events.push_back({PriorityEvent::kPrioritiesChanged, 0});
    return events;
}

// Starts again at the first threshold. No event comes back from here, even for groups already
// complete; the next SetPiecePriorities, Recheck or newly arrived wanted piece reports them.
void PiecePriorities::SetPriorityBuckets(const std::vector<int32_t>& thresholds) {
    thresholds_.assign(thresholds.begin(), thresholds.end());
    current_ = thresholds_.empty() ? -1 : 0;
    ++generation_;
}

std::vector<PriorityEvent> PiecePriorities::PiecePresent(int32_t piece) {
    std::vector<PriorityEvent> events;
    if (piece < 0 || size_t(piece) >= present_.size() || present_[size_t(piece)]) return events;
    // Asked before present_ changes, as startable_ counted the piece in its old state.
    const bool startable = Startable(size_t(piece));
    present_[size_t(piece)] = true;
    const uint16_t priority = priorities_[size_t(piece)];
    if (priority == 0) return events;
    if (levelsWhole_) levels_[size_t(piece)] = 1;
    // The last startable piece of a group arrived without being seen under way (a seed handed it
    // over whole): the groups above it may go.
    if (startable && --startable_[priority] == 0) ++generation_;
    if (missing_[priority] > 0 && --missing_[priority] == 0) {
        Forget(priority);
        ++generation_;
    }
    CheckThresholds(events);
    return events;
}

std::vector<PriorityEvent> PiecePriorities::Recheck(const std::vector<bool>& present) {
    for (size_t piece = 0; piece < present_.size(); ++piece)
        present_[piece] = piece < present.size() && present[piece];
    // A check empties the library's download queue.
    std::fill(underWay_.begin(), underWay_.end(), false);
    underWayCount_ = 0;
    // Pieces may have been lost in the check, so the thresholds start over and complete ones are
    // announced again.
    current_ = thresholds_.empty() ? -1 : 0;
    Rebuild();
    std::vector<PriorityEvent> events;
    CheckThresholds(events);
    return events;
}

int64_t PiecePriorities::WantedInWindow() const {
    int64_t count = 0;
    for (int32_t priority = FirstMissing(); priority >= 0; priority = NextMissing(priority + 1)) {
        if (!InWindow(uint16_t(priority))) break;
        count += missing_[size_t(priority)];
    }
    return count;
}

// The levels follow from the first seven groups handed over and the last one (every group in
// between has level 1).
std::vector<uint32_t> PiecePriorities::LevelKey() const {
    const std::vector<std::pair<uint16_t, uint8_t>> window = WindowLevels();
    std::vector<uint32_t> key{uint32_t(WindowThreshold()), window.empty() ? ~0u : window.back().first};
    for (size_t i = 0; i < window.size() && i + 1 < kLibraryLevels; ++i) key.push_back(window[i].first);
    return key;
}

// The groups handed over, lowest priority first, with levels 7, 6, ... 2 and 1 for every later
// one: the window's groups up to the first that still has a piece to start.
std::vector<std::pair<uint16_t, uint8_t>> PiecePriorities::WindowLevels() const {
    std::vector<std::pair<uint16_t, uint8_t>> window;
    const int32_t threshold = WindowThreshold();
    // If groups 3, 5, 9 and 12 have missing pieces and 9 is the first with one to start, the
    // result is (3, 7), (5, 6), (9, 5), and 12 waits.
    uint8_t next = kLibraryLevels - 1;
    for (int32_t priority = FirstMissing(); priority >= 0; priority = NextMissing(priority + 1)) {
        if (threshold >= 0 && uint32_t(priority) > thresholds_[size_t(threshold)]) break;
        window.emplace_back(uint16_t(priority), next);
        if (next > 1) --next;
        if (startable_[size_t(priority)] > 0) break;
    }
    return window;
}

std::vector<uint8_t> PiecePriorities::LibraryLevels() const {
    uint8_t levelOf[65536] = {};
    for (const auto& [priority, level] : WindowLevels()) levelOf[priority] = level;
    std::vector<uint8_t> levels(priorities_.size(), 0);
    for (size_t piece = 0; piece < priorities_.size(); ++piece) {
        const uint16_t priority = priorities_[piece];
        if (priority == 0) continue;
        levels[piece] = present_[piece] ? 1 : levelOf[priority];
    }
    return levels;
}

// Walks one group through byPriority_ instead of all pieces. Present pieces are skipped and keep
// level 1.
void PiecePriorities::Relevel(uint16_t priority, uint8_t level) {
    for (int32_t i = first_[priority]; i < first_[size_t(priority) + 1]; ++i) {
        const size_t piece = size_t(byPriority_[size_t(i)]);
        if (!present_[piece]) levels_[piece] = level;
    }
}

// Redoes as little as it can: everything after a Rebuild, nothing while generation_ is unchanged,
// else the groups whose level moved. The reference is to the member itself, so later calls can
// change what it shows.
const std::vector<uint8_t>& PiecePriorities::CurrentLevels() {
    if (!levelsWhole_) {
        levels_ = LibraryLevels();
        leveled_ = WindowLevels();
        levelsWhole_ = true;
        levelsGeneration_ = generation_;
        return levels_;
    }
    if (levelsGeneration_ == generation_) return levels_;
    levelsGeneration_ = generation_;
    // Both lists run lowest priority first: one merge finds every priority whose level moved.
    const std::vector<std::pair<uint16_t, uint8_t>> before = std::move(leveled_);
    leveled_ = WindowLevels();
    size_t a = 0, b = 0;
    // Going from {(3, 7), (5, 6)} to {(5, 7), (9, 6)}, group 3 drops to 0, 5 rises to 7 and 9
    // enters with 6.
    while (a < before.size() || b < leveled_.size()) {
        if (b == leveled_.size() || (a < before.size() && before[a].first < leveled_[b].first)) {
            Relevel(before[a++].first, 0);  // out of the window
        } else if (a == before.size() || leveled_[b].first < before[a].first) {
            Relevel(leveled_[b].first, leveled_[b].second);
            ++b;
        } else {
            if (before[a].second != leveled_[b].second) Relevel(leveled_[b].first, leveled_[b].second);
            ++a;
            ++b;
        }
    }
    return levels_;
}

}  // namespace Shared::BitTorrent
