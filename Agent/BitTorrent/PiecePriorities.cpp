#include "Agent/BitTorrent/PiecePriorities.h"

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

PiecePriorities::PiecePriorities(int32_t pieceCount)
    : priorities_(size_t(pieceCount > 0 ? pieceCount : 0), 1), present_(priorities_.size(), false) {
    Rebuild();
}

// The threshold that holds the fetching back: the current one, or a later one when every wanted
// piece up to the current one is already present. Thresholds set over complete buckets are
// announced only at the next check, but the torrent must not wait for a piece it may not fetch.
int32_t PiecePriorities::WindowThreshold() const {
    int32_t index = current_;
    while (index >= 0) {
        if (!missing_.empty() && uint32_t(missing_.begin()->first) <= thresholds_[size_t(index)])
            return index;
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
    missing_.clear();
    for (size_t piece = 0; piece < priorities_.size(); ++piece)
        if (priorities_[piece] != 0 && !present_[piece]) ++missing_[priorities_[piece]];
}

void PiecePriorities::CheckThresholds(std::vector<PriorityEvent>& events) {
    while (current_ >= 0) {
        if (!missing_.empty() && uint32_t(missing_.begin()->first) <= thresholds_[size_t(current_)]) return;
        events.push_back({PriorityEvent::kBucketComplete, int32_t(thresholds_[size_t(current_)])});
        ++generation_;
        ++current_;
        if (size_t(current_) >= thresholds_.size()) current_ = -1;
    }
}

std::vector<PriorityEvent> PiecePriorities::SetPiecePriorities(const std::vector<int32_t>& values) {
    for (size_t piece = 0; piece < values.size() && piece < priorities_.size(); ++piece)
        priorities_[piece] = uint16_t(uint32_t(values[piece]) & 0xFFFFu);
    Rebuild();
    std::vector<PriorityEvent> events;
    CheckThresholds(events);
    events.push_back({PriorityEvent::kPrioritiesChanged, 0});
    return events;
}

void PiecePriorities::SetPriorityBuckets(const std::vector<int32_t>& thresholds) {
    thresholds_.assign(thresholds.begin(), thresholds.end());
    current_ = thresholds_.empty() ? -1 : 0;
    ++generation_;
}

std::vector<PriorityEvent> PiecePriorities::PiecePresent(int32_t piece) {
    std::vector<PriorityEvent> events;
    if (piece < 0 || size_t(piece) >= present_.size() || present_[size_t(piece)]) return events;
    present_[size_t(piece)] = true;
    const uint16_t priority = priorities_[size_t(piece)];
    if (priority == 0) return events;
    auto group = missing_.find(priority);
    if (group != missing_.end() && --group->second == 0) {
        missing_.erase(group);
        ++generation_;
    }
    CheckThresholds(events);
    return events;
}

std::vector<PriorityEvent> PiecePriorities::Recheck(const std::vector<bool>& present) {
    for (size_t piece = 0; piece < present_.size(); ++piece)
        present_[piece] = piece < present.size() && present[piece];
    current_ = thresholds_.empty() ? -1 : 0;
    Rebuild();
    std::vector<PriorityEvent> events;
    CheckThresholds(events);
    return events;
}

int64_t PiecePriorities::WantedInWindow() const {
    int64_t count = 0;
    for (const auto& [priority, pieces] : missing_) {
        if (!InWindow(priority)) break;
        count += pieces;
    }
    return count;
}

std::vector<uint32_t> PiecePriorities::LevelKey() const {
    std::vector<uint32_t> key{uint32_t(WindowThreshold())};
    for (const auto& [priority, pieces] : missing_) {
        if (!InWindow(priority) || key.size() == kLibraryLevels) break;
        key.push_back(priority);
    }
    return key;
}

std::vector<uint8_t> PiecePriorities::LibraryLevels() const {
    // The window's lowest priorities take levels 7, 6, ... 2; every later one in the window 1.
    uint8_t levelOf[65536] = {};
    uint8_t next = kLibraryLevels - 1;
    for (const auto& [priority, pieces] : missing_) {
        if (!InWindow(priority)) break;
        levelOf[priority] = next;
        if (next > 1) --next;
    }
    std::vector<uint8_t> levels(priorities_.size(), 0);
    for (size_t piece = 0; piece < priorities_.size(); ++piece) {
        const uint16_t priority = priorities_[piece];
        if (priority == 0) continue;
        levels[piece] = present_[piece] ? 1 : levelOf[priority];
    }
    return levels;
}

}  // namespace Shared::BitTorrent
