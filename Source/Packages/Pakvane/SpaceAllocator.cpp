#include "Packages/Pakvane/SpaceAllocator.h"

#include <algorithm>
#include <set>
#include <vector>

#include "Packages/Pakvane/ArchiveRecord.h"

namespace Vexmoor::Pakvane {
namespace {

int64_t ChunkSize(const ArchiveRecord* a) {
    const ArchiveRecord* t = a->parent ? a->parent : a;
    return int64_t(t->header.md5ChunkSize);
}

int64_t CeilDiv(int64_t a, int64_t b) {
    return (a + b - 1) / b;
}

}  // namespace

int64_t StoredSizeWithChunks(int64_t size, int64_t c) {
    if (c <= 0 || size <= 0) return size;
    return size + 16 * CeilDiv(size, c);
}

bool StoredSizeFits(int64_t span, int64_t c, int64_t* md5Room) {
    if (c <= 0 || span <= 0) {
        if (md5Room) *md5Room = 0;
        return true;
    }
    int64_t k = CeilDiv(span, c + 16);
    int64_t room = 16 * k;
    int64_t d = span - room;
    if (md5Room) *md5Room = room;
    return d > 0 && StoredSizeWithChunks(d, c) == span;
}

bool ReserveSpace(ArchiveRecord* a, uint64_t size) {
    const int64_t r = StoredSizeWithChunks(int64_t(size), ChunkSize(a));
    const int64_t limit = a->header.formatVersion == 0 ? int64_t(0xFFFFFFFF) : int64_t(0xFFFFFFFFFFFF);
    std::lock_guard<std::mutex> lock(a->space.mutex);
    int64_t budget = limit - 58 * int64_t(a->blockEntries.size()) - 16 * int64_t(a->hashEntries.size()) -
                     262 * int64_t(a->nameList.entries.size()) - std::max<int64_t>(a->space.dataEnd, 0) -
                     a->space.reservedBytes - 65536;
    if (r > budget) return false;
    a->space.reservedBytes += r;
    return true;
}

int64_t AllocateSpace(ArchiveRecord* a, int64_t size, bool useFreeBlocks, bool raw) {
    const int64_t c = ChunkSize(a);
    const int64_t r = raw ? size : StoredSizeWithChunks(size, c);
    SpaceAllocator& s = a->space;
    std::lock_guard<std::mutex> lock(s.mutex);
    if (useFreeBlocks && r > 0) {
        for (auto it = s.freeBlocks.lower_bound({r, INT32_MIN}); it != s.freeBlocks.end(); ++it) {
            const int32_t index = it->second;
            if (index < 0 || size_t(index) >= a->blockEntries.size()) continue;
            BlockEntry& f = a->blockEntries[size_t(index)];
            const int64_t span = StoredSizeWithChunks(int64_t(f.storedSize), c);
            const int64_t position = int64_t(f.dataPosition);
            if (span == r) {
                f.storedSize = 0;
                s.freeBlocks.erase(it);
                return position;
            }
            int64_t remainder = span - r;
            int64_t room = 0;
            if (remainder <= 0 || !StoredSizeFits(remainder, c, &room)) continue;
            s.freeBlocks.erase(it);
            f.dataPosition = uint64_t(position + r);
            f.storedSize = uint64_t(remainder - room);
            s.freeBlocks.insert({int64_t(f.storedSize), index});
            return position;
        }
    }
    const int64_t result = s.dataEnd;
    s.dataEnd += r;
    s.reservedBytes -= r;
    return result;
}

void ReleaseSpace(ArchiveRecord* a, int64_t position, int64_t planned, int64_t actual, bool raw) {
    const int64_t c = ChunkSize(a);
    if (!raw) {
        planned = StoredSizeWithChunks(planned, c);
        actual = StoredSizeWithChunks(actual, c);
    }
    SpaceAllocator& s = a->space;
    std::lock_guard<std::mutex> lock(s.mutex);
    // Below the floor lies data that the archive on disk still uses.
    if (position + planned == s.dataEnd && position + actual >= s.floor) s.dataEnd = position + actual;
}

void InitSpaceAllocator(ArchiveRecord* a, uint32_t headerSize) {
    SpaceAllocator& s = a->space;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.dataEnd != -1) return;
        const int64_t c = ChunkSize(a);
        s.reservedBytes = 0;
        s.dataEnd = int64_t(a->archiveStart + headerSize);
        // Free blocks count as well: appends must never land on space that a
        // free block still offers.
        for (const BlockEntry& b : a->blockEntries) {
            if (!(b.flags & kBlockExists) && b.storedSize == 0) continue;
            if (int64_t(b.dataPosition) >= s.dataEnd)
                s.dataEnd = int64_t(b.dataPosition) + StoredSizeWithChunks(int64_t(b.storedSize), c);
        }
        s.dataEnd = std::max(s.dataEnd, s.floor);
    }
    RebuildFreeList(a);
}

void RebuildFreeList(ArchiveRecord* a) {
    const int64_t c = ChunkSize(a);
    SpaceAllocator& s = a->space;
    std::lock_guard<std::mutex> lock(s.mutex);
    // Entries without stored bytes hold no space: empty files, delete
    // markers and used-up free blocks keep position 0 or any other, and
    // must neither start a run there nor split one.
    std::vector<std::pair<uint64_t, int32_t>> order;
    order.reserve(a->blockEntries.size());
    for (size_t i = 0; i < a->blockEntries.size(); ++i)
        if (a->blockEntries[i].storedSize != 0)
            order.push_back({a->blockEntries[i].dataPosition, int32_t(i)});
    std::sort(order.begin(), order.end());
    s.freeBlocks.clear();
    auto isFree = [&](int32_t index) { return !(a->blockEntries[size_t(index)].flags & kBlockExists); };
    auto spanOf = [&](size_t k) {
        return StoredSizeWithChunks(int64_t(a->blockEntries[size_t(order[k].second)].storedSize), c);
    };
    // Blocks freed during this modification merge with their neighbours at
    // once, but the run stays out of the map (the tables on disk still
    // describe its data) until the next modification starts from the new ones.
    std::set<int32_t> held;
    size_t i = 0;
    while (i < order.size()) {
        if (!isFree(order[i].second)) {
            ++i;
            continue;
        }
        // A run is free space without a gap: a free block merges with the
        // next one only where it ends. Space between them that no entry
        // describes may still be live (the old tables, a trimmed tail).
        size_t runEnd = i + 1;
        int64_t runTo = int64_t(order[i].first) + spanOf(i);
        while (runEnd < order.size() && isFree(order[runEnd].second) &&
               int64_t(order[runEnd].first) == runTo) {
            runTo += spanOf(runEnd);
            ++runEnd;
        }
        bool runHeld = false;
        for (size_t k = i; k < runEnd; ++k) runHeld = runHeld || s.heldBack.count(order[k].second) != 0;
        auto offer = [&](int64_t size, int32_t index) {
            if (runHeld)
                held.insert(index);
            else
                s.freeBlocks.insert({size, index});
        };
        BlockEntry& f = a->blockEntries[size_t(order[i].second)];
        int64_t span = runTo - int64_t(f.dataPosition);
        size_t rest = i + 1;
        int64_t room = 0;
        if (!StoredSizeFits(span, c, &room) && runEnd - i >= 2) {
            // Split off a 16-byte block (16 bytes of data and its MD5) so
            // that what remains is describable.
            span -= 32;
            BlockEntry& second = a->blockEntries[size_t(order[i + 1].second)];
            second.dataPosition = f.dataPosition + uint64_t(span);
            second.storedSize = 16;
            offer(16, order[i + 1].second);
            rest = i + 2;
            StoredSizeFits(span, c, &room);
        }
        f.storedSize = uint64_t(span - room);
        if (span > 0) offer(int64_t(f.storedSize), order[i].second);
        for (size_t k = rest; k < runEnd; ++k) {
            BlockEntry& b = a->blockEntries[size_t(order[k].second)];
            b.dataPosition = f.dataPosition + uint64_t(span) + (rest == i + 2 ? 32 : 0);
            b.storedSize = 0;
        }
        i = runEnd;
    }
    s.heldBack.swap(held);
}

}  // namespace Vexmoor::Pakvane
