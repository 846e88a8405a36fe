#include "Agent/BitTorrent/ChunkLog.h"

#include <algorithm>
#include <iterator>

namespace Shared::BitTorrent {

namespace {

std::int64_t DecodeLittle64(const std::uint8_t* bytes) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[i];
    return static_cast<std::int64_t>(value);
}

}  // namespace

void EncodeChunkHeader(std::int64_t start, std::int64_t length, std::uint8_t out[kChunkHeaderSize]) {
    const auto put = [&](int at, std::int64_t value) {
        for (int i = 0; i < 8; ++i)
            out[at + i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * i));
    };
    put(0, start);
    put(8, length);
}

void ChunkMap::Insert(std::int64_t start, ChunkRecord record) {
    auto [it, inserted] = chunks_.try_emplace(start, record);
    if (!inserted && it->second.length < record.length) it->second = record;
    longest_ = std::max(longest_, record.length);
    if (record.length > 0) Cover(start, start + record.length);
}

void ChunkMap::Cover(std::int64_t start, std::int64_t end) {
    auto it = covered_.upper_bound(start);
    if (it != covered_.begin()) {
        auto before = std::prev(it);
        if (before->second >= start) {
            start = before->first;
            end = std::max(end, before->second);
            it = covered_.erase(before);
        }
    }
    while (it != covered_.end() && it->first <= end) {
        end = std::max(end, it->second);
        it = covered_.erase(it);
    }
    covered_.emplace(start, end);
}

bool ChunkMap::Covers(std::int64_t offset, std::int64_t length) const {
    if (length <= 0) return true;
    auto it = covered_.upper_bound(offset);
    if (it == covered_.begin()) return false;
    --it;
    return it->first <= offset && it->second - offset >= length;
}

ChunkMap::Chunks::const_iterator ChunkMap::ChunkAt(std::int64_t at) const {
    auto best = chunks_.end();
    auto it = chunks_.upper_bound(at);
    while (it != chunks_.begin()) {
        --it;
        if (at - it->first >= longest_) break;  // no chunk starting this early reaches `at`
        const std::int64_t end = it->first + it->second.length;
        if (end > at && (best == chunks_.end() || end > best->first + best->second.length)) best = it;
    }
    return best;
}

void ChunkMap::Clear() {
    chunks_.clear();
    covered_.clear();
    longest_ = 0;
}

ChunkScan ScanChunks(const std::function<bool(std::int64_t, void*, std::uint32_t)>& read, std::int64_t size,
                     std::int64_t finalSize, ChunkMap* map, const std::function<bool()>& keepGoing) {
    ChunkScan scan;
    std::int64_t position = 0;
    while (position < size) {
        if (size - position < kChunkHeaderSize) {
            scan.damaged = true;
            break;
        }
        std::uint8_t header[kChunkHeaderSize];
        if (!read(position, header, kChunkHeaderSize)) {
            scan.readFailed = true;
            break;
        }
        const std::int64_t start = DecodeLittle64(header);
        const std::int64_t length = DecodeLittle64(header + 8);
        // Each test keeps the sums below from overflowing.
        if (length < 0 || length > size - position - kChunkHeaderSize || start < 0 || start > finalSize ||
            length > finalSize - start) {
            scan.damaged = true;
            break;
        }
        map->Insert(start, {position, length});
        position += kChunkHeaderSize + length;
        scan.validEnd = position;
        if (keepGoing && !keepGoing()) {
            scan.stopped = true;
            break;
        }
    }
    return scan;
}

}  // namespace Shared::BitTorrent
