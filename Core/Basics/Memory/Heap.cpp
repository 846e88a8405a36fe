/*
 * Runs heaps on memory mapped from the system. A request is padded to a chunk size, then served
 * from bins of free chunks, from the top chunk at the end of the newest segment, or from a mapping
 * of its own when large. Freeing joins a chunk with free neighbours and returns it to the bins or
 * the top. Allocating, freeing and resizing take the heap's lock, if it uses one, around inner
 * functions that expect it held. Failed checks go to process-wide actions, which by default end
 * the process.
 */
#include "Core/Basics/Memory/Heap.h"

#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

namespace {

// ---- Chunks ---------------------------------------------------------------
//
// A chunk starts with the size of the chunk before it (valid only while that one is free) and its
// own head: its size, a multiple of 16, with flag bits. The caller's block starts 16 bytes in; a free
// chunk keeps its list links there and repeats its size in the next chunk's first word.

constexpr size_t kAlignMask = 15;
// An in-use chunk loses only its head word: the caller's block runs on over the next chunk's
// previousSize, which matters only while this chunk is free.
constexpr size_t kOverhead = 8;
// Four words of 8 bytes: the two sizes and the two list links a chunk needs once it is free.
constexpr size_t kMinChunk = 32;
constexpr size_t kPreviousInUse = 1;
constexpr size_t kInUse = 2;
constexpr size_t kMapped = 4;
constexpr size_t kFlagBits = 7;
constexpr size_t kSmallLimit = 1024;  // chunks below have one bin per 16 bytes
constexpr size_t kBinCount = 128;
constexpr size_t kFenceSize = 16;
constexpr size_t kMinimumSegment = 64 * 1024;

struct Chunk {
    size_t previousSize;
    size_t head;
    Chunk* next;  // free chunks only
    Chunk* previous;
};

size_t SizeOf(const Chunk* c) {
    return c->head & ~kFlagBits;
}
Chunk* Offset(const void* p, size_t bytes) {
    return reinterpret_cast<Chunk*>(reinterpret_cast<uintptr_t>(p) + bytes);
}
Chunk* Following(const Chunk* c) {
    return Offset(c, SizeOf(c));
}
void* Memory(Chunk* c) {
    return reinterpret_cast<char*>(c) + 16;
}
Chunk* ChunkOf(const void* block) {
    return reinterpret_cast<Chunk*>(reinterpret_cast<uintptr_t>(block) - 16);
}
size_t RoundUp(size_t value, size_t unit) {
    return (value + unit - 1) & ~(unit - 1);
}
// Adds the head word and rounds up to 16, with 32 as the least. A request of 24 still fits a chunk
// of 32, 25 takes 48 and 100 takes 112.
size_t PadRequest(size_t size) {
    return size < kMinChunk - kOverhead ? kMinChunk : (size + kOverhead + kAlignMask) & ~kAlignMask;
}

// ---- Lock -----------------------------------------------------------------

thread_local char t_threadMarker;
// The address of a thread-local byte differs between live threads and is not 0, so 0 can mean that
// nobody owns the lock.
uintptr_t CurrentThread() {
    return reinterpret_cast<uintptr_t>(&t_threadMarker);
}

// A spin lock the owning thread may take again (an action called with the lock held may call the
// heap).
struct ReentrantLock {
    std::atomic<int> word{0};
    std::atomic<uintptr_t> owner{0};
    unsigned count = 0;

    void Acquire() {
        const uintptr_t self = CurrentThread();
        // Only this thread stores its own marker here, so even a relaxed read that matches proves
        // that it holds the lock.
        if (owner.load(std::memory_order_relaxed) == self) {
            ++count;
            return;
        }
        unsigned spins = 0;
        for (;;) {
            int expected = 0;
            if (word.compare_exchange_weak(expected, 1, std::memory_order_acquire)) break;
            if ((++spins & 63) == 0) sched_yield();
        }
        owner.store(self, std::memory_order_relaxed);
        count = 1;
    }
    void Release() {
        if (--count == 0) {
            // The owner is cleared before the word is released; the other way round, this store
            // could wipe the marker of the next thread to get in.
            owner.store(0, std::memory_order_relaxed);
            word.store(0, std::memory_order_release);
        }
    }
};

// ---- Parameters and actions ----------------------------------------------

size_t g_granularity = 0;
std::once_flag g_parametersOnce;
std::atomic<HeapBadFreeAction> g_badFree{nullptr};
std::atomic<HeapCorruptionAction> g_corruption{nullptr};

// Writes straight to the descriptor and leaves with _exit, so no exit handlers or static
// destructors run on a heap that may be damaged.
[[noreturn]] void WriteAndEnd(const char* text) {
    ssize_t ignored = write(STDERR_FILENO, text, strlen(text));
    (void)ignored;
    _exit(1);
}

void DefaultCorruption(const char* message, const char* detail) {
    char text[256];
    snprintf(text, sizeof text, "%s: %s\n", message, detail);
    WriteAndEnd(text);
}

void DefaultBadFree(const HeapBadFree& report) {
    char text[256];
    snprintf(text, sizeof text, "Heap Corruption: bad block %p (check %d) in mspace %p, least address %p\n",
             report.chunk, report.checkNumber, static_cast<void*>(report.mspace),
             reinterpret_cast<void*>(report.leastAddress));
    WriteAndEnd(text);
}

void Corrupt(const char* detail = "Memory corrupt") {
    HeapCorruptionAction action = g_corruption.load();
    (action ? action : &DefaultCorruption)("Heap Corruption", detail);
}

size_t Granularity() {
    std::call_once(g_parametersOnce, [] {
        const long page = sysconf(_SC_PAGESIZE);
        // The page size serves as the unit of RoundUp, whose mask works only for a power of two.
        if (page <= 0 || (page & (page - 1)) != 0) Corrupt("Memory error");
        g_granularity = size_t(page);
    });
    return g_granularity;
}

// A mapping of the mspace: ordinary segments, and chunks mapped on their own.
struct Mapping {
    Mapping* next;
    Mapping* previous;
    size_t length;
    Chunk* fence;  // segments only: the in-use stub chunk at the end
};
constexpr size_t kMappingHeader = 32;  // sizeof(Mapping), kept a multiple of 16

void* MapMemory(size_t length) {
    void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

}  // namespace

// Built in place behind the Mapping header of the first segment. Top is the free chunk that new
// memory is cut from; it is in no bin, and topSize repeats the size in its head.
struct Mspace {
    ReentrantLock lock;
    bool locked = false;
    uintptr_t least = UINTPTR_MAX;
    Chunk* top = nullptr;
    size_t topSize = 0;
    Mapping* topSegment = nullptr;
    Mapping* segments = nullptr;  // the first one holds this state
    Mapping* mappedChunks = nullptr;
    Chunk* bins[kBinCount] = {};
    // One bit per bin, set while the bin holds a chunk, so a search can skip empty bins up to 64
    // at a time.
    uint64_t binMap[2] = {};
    // Read by reports without the lock: a crash report must not wait for a thread stopped inside
    // the heap.
    std::atomic<size_t> footprint{0};
    size_t releaseCountdown = kHeapReleaseCheckRate;
};

namespace {

// Takes the lock only for heaps made with one; the users of an unlocked heap must keep to one
// thread at a time.
struct Guard {
    explicit Guard(Mspace* m) : mspace(m) {
        if (mspace->locked) mspace->lock.Acquire();
    }
    ~Guard() {
        if (mspace->locked) mspace->lock.Release();
    }
    Mspace* mspace;
};

// Below 1024 each bin holds one size: 32 goes to bin 2 and 1008 to bin 63. From there each power
// of two has a bin, so 1024 to 2047 share bin 64 and 2048 starts bin 65.
size_t BinIndex(size_t size) {
    if (size < kSmallLimit) return size >> 4;
    return 64 + size_t(63 - __builtin_clzll(size)) - 10;
}

void MarkBin(Mspace* m, size_t index, bool used) {
    const uint64_t bit = uint64_t(1) << (index & 63);
    if (used)
        m->binMap[index >> 6] |= bit;
    else
        m->binMap[index >> 6] &= ~bit;
}

void BadFree(Mspace* m, const Chunk* c, int check) {
    HeapBadFreeAction action = g_badFree.load();
    (action ? action : &DefaultBadFree)(HeapBadFree{c, check, m, m->least});
}

// The chunk's head must already hold its final size, since the size picks the bin. The newest
// chunk goes to the front, and a bin's first chunk has no previous one.
void InsertFree(Mspace* m, Chunk* c) {
    const size_t index = BinIndex(SizeOf(c));
    Chunk* first = m->bins[index];
    if (first != nullptr && first->previous != nullptr) Corrupt();
    c->next = first;
    c->previous = nullptr;
    if (first != nullptr) first->previous = c;
    m->bins[index] = c;
    MarkBin(m, index, true);
}

// Finds the bin from the head, so the size must still be the one the chunk was filed under. The
// neighbours are checked to point back at the chunk before either is rewritten.
void Unlink(Mspace* m, Chunk* c) {
    const size_t index = BinIndex(SizeOf(c));
    if (reinterpret_cast<uintptr_t>(c) < m->least) Corrupt();
    Chunk* next = c->next;
    Chunk* previous = c->previous;
    if (next != nullptr && (reinterpret_cast<uintptr_t>(next) < m->least || next->previous != c)) Corrupt();
    if (previous != nullptr ? (reinterpret_cast<uintptr_t>(previous) < m->least || previous->next != c)
                            : m->bins[index] != c)
        Corrupt();
    if (next != nullptr) next->previous = previous;
    if (previous != nullptr)
        previous->next = next;
    else
        m->bins[index] = next;
    if (m->bins[index] == nullptr) MarkBin(m, index, false);
}

// Marks a free chunk of `size` bytes in use, splitting off a remainder worth keeping.
void UseChunk(Mspace* m, Chunk* c, size_t size) {
    const size_t have = SizeOf(c);
    // A chunk of 96 cut to 64 leaves a free chunk of 32; from 80 only 16 would remain, too little
    // for the links, so the caller gets all 80.
    if (have - size >= kMinChunk) {
        c->head = size | kInUse | (c->head & kPreviousInUse);
        Chunk* rest = Offset(c, size);
        rest->head = (have - size) | kPreviousInUse;
        Following(rest)->previousSize = have - size;
        InsertFree(m, rest);
    } else {
        c->head |= kInUse;
        Following(c)->head |= kPreviousInUse;
    }
}

Chunk* TakeFromBins(Mspace* m, size_t size) {
    size_t index = BinIndex(size);
    if (index < 64 && m->bins[index] != nullptr) {  // an exact small fit
        Chunk* c = m->bins[index];
        Unlink(m, c);
        return c;
    }
    if (index >= 64 && m->bins[index] != nullptr) {  // the best fit of its own large bin
        Chunk* best = nullptr;
        for (Chunk* c = m->bins[index]; c != nullptr; c = c->next) {
            if (reinterpret_cast<uintptr_t>(c) < m->least) Corrupt();
            if (SizeOf(c) >= size && (best == nullptr || SizeOf(c) < SizeOf(best))) best = c;
        }
        if (best != nullptr) {
            Unlink(m, best);
            return best;
        }
    }
    // Any chunk of a later bin is large enough.
    for (size_t i = index + 1; i < kBinCount;) {
        const uint64_t word = m->binMap[i >> 6] >> (i & 63);
        if (word == 0) {
            // Jumps to the first bin of the next map word: from 70, (70 | 63) + 1 is 128, which
            // ends the loop.
            i = (i | 63) + 1;
            continue;
        }
        i += size_t(__builtin_ctzll(word));
        Chunk* c = m->bins[i];
        Unlink(m, c);
        return c;
    }
    return nullptr;
}

// Lays out a new segment's chunk area as the top chunk, putting the old top into the bins.
bool AddSegment(Mspace* m, void* base, size_t length, size_t header) {
    auto* segment = static_cast<Mapping*>(base);
    segment->length = length;
    segment->previous = nullptr;
    segment->next = m->segments;
    if (m->segments != nullptr) m->segments->previous = segment;
    m->segments = segment;
    Chunk* first = Offset(base, RoundUp(header, 16));
    Chunk* fence = Offset(base, length - kFenceSize);
    segment->fence = fence;
    fence->head = kInUse;  // size 0: nothing walks past it
    // Allocation and resizing leave at least kMinChunk in the top, so an existing top is large
    // enough to become a bin chunk.
    if (m->top != nullptr && m->topSize >= kMinChunk) {
        m->top->head = m->topSize | kPreviousInUse;
        Following(m->top)->previousSize = m->topSize;
        Following(m->top)->head &= ~kPreviousInUse;
        InsertFree(m, m->top);
    }
    m->top = first;
    m->topSize = size_t(reinterpret_cast<uintptr_t>(fence) - reinterpret_cast<uintptr_t>(first));
    first->head = m->topSize | kPreviousInUse;
    m->topSegment = segment;
    if (reinterpret_cast<uintptr_t>(first) < m->least) m->least = reinterpret_cast<uintptr_t>(first);
    m->footprint += length;
    return true;
}

void* AllocateMapped(Mspace* m, size_t size) {
    // With 4096-byte pages a size of 1048576 grows by 56 and is rounded up to 1052672, of which
    // 1052640 belong to the chunk.
    const size_t length = RoundUp(size + kMappingHeader + kOverhead + 16, Granularity());
    if (length < size) return nullptr;
    void* base = MapMemory(length);
    if (base == nullptr) return nullptr;
    auto* mapping = static_cast<Mapping*>(base);
    mapping->length = length;
    mapping->fence = nullptr;
    mapping->previous = nullptr;
    mapping->next = m->mappedChunks;
    if (m->mappedChunks != nullptr) m->mappedChunks->previous = mapping;
    m->mappedChunks = mapping;
    Chunk* c = Offset(base, kMappingHeader);
    // No chunk lies before this one, so the word holds the distance back to the mapping's header,
    // and FreeMapped checks it.
    c->previousSize = kMappingHeader;
    c->head = (length - kMappingHeader) | kMapped | kInUse;
    m->footprint += length;
    return Memory(c);
}

void FreeMapped(Mspace* m, Chunk* c) {
    auto* mapping = reinterpret_cast<Mapping*>(reinterpret_cast<uintptr_t>(c) - kMappingHeader);
    if (c->previousSize != kMappingHeader || mapping->length != SizeOf(c) + kMappingHeader) {
        BadFree(m, c, kBadFreeNotInUse);
        return;
    }
    if (mapping->next != nullptr) mapping->next->previous = mapping->previous;
    if (mapping->previous != nullptr)
        mapping->previous->next = mapping->next;
    else
        m->mappedChunks = mapping->next;
    m->footprint -= mapping->length;
    munmap(mapping, mapping->length);
}

void* AllocateLocked(Mspace* m, size_t request) {
    const size_t size = PadRequest(request);
    if (size >= kHeapMappingThreshold) return AllocateMapped(m, size);
    if (Chunk* c = TakeFromBins(m, size)) {
        UseChunk(m, c, size);
        return Memory(c);
    }
    // Keeps kMinChunk bytes of the top unspent, so the top stays a valid chunk and the block cut
    // from it has a next chunk whose head can carry the in-use flag.
    if (m->topSize < size + kMinChunk) {
        const size_t length = std::max(
            RoundUp(size + kMinChunk + kMappingHeader + 16 + kFenceSize, Granularity()), kMinimumSegment);
        void* base = MapMemory(length);
        if (base == nullptr) return nullptr;
        AddSegment(m, base, length, kMappingHeader);
    }
    Chunk* c = m->top;
    m->top = Offset(c, size);
    m->topSize -= size;
    m->top->head = m->topSize | kPreviousInUse;
    c->head = size | kInUse | kPreviousInUse;
    return Memory(c);
}

// Gives back segments that hold nothing but one free chunk.
void ReleaseUnusedSegments(Mspace* m) {
    for (Mapping* segment = m->segments; segment != nullptr;) {
        Mapping* next = segment->next;
        // The state's segment is told by its address, because later segments go in front of it in
        // the list. Unmapping it would take the Mspace along.
        const bool holdsState =
            reinterpret_cast<void*>(segment) == reinterpret_cast<char*>(m) - kMappingHeader;
        if (segment != m->topSegment && !holdsState) {
            Chunk* first = Offset(segment, kMappingHeader);
            if ((first->head & kInUse) == 0 && Following(first) == segment->fence) {
                Unlink(m, first);
                if (segment->next != nullptr) segment->next->previous = segment->previous;
                if (segment->previous != nullptr)
                    segment->previous->next = segment->next;
                else
                    m->segments = segment->next;
                m->footprint -= segment->length;
                munmap(segment, segment->length);
            }
        }
        segment = next;
    }
}

void FreeLocked(Mspace* m, void* block) {
    Chunk* c = ChunkOf(block);
    // Tested before the least address, because chunks mapped on their own do not lower that bound
    // and may lie below it.
    if ((c->head & (kMapped | kInUse)) == (kMapped | kInUse)) {
        FreeMapped(m, c);
        return;
    }
    if (reinterpret_cast<uintptr_t>(c) < m->least || (c->head & kInUse) == 0) {
        BadFree(m, c, kBadFreeNotInUse);
        return;
    }
    size_t size = SizeOf(c);
    Chunk* next = Offset(c, size);
    if ((next->head & kPreviousInUse) == 0) {
        BadFree(m, c, kBadFreeNextDisagrees);
        return;
    }
    // Every so many large frees, once this chunk is back in the lists, empty segments go back.
    bool lookForEmptySegments = false;
    if (size >= kSmallLimit && --m->releaseCountdown == 0) {
        m->releaseCountdown = kHeapReleaseCheckRate;
        lookForEmptySegments = true;
    }
    if ((c->head & kPreviousInUse) == 0) {
        Chunk* previous = reinterpret_cast<Chunk*>(reinterpret_cast<uintptr_t>(c) - c->previousSize);
        if (reinterpret_cast<uintptr_t>(previous) < m->least) {
            BadFree(m, c, kBadFreePrevious);
            return;
        }
        Unlink(m, previous);
        size += SizeOf(previous);
        c = previous;
    }
    // A chunk beside the top joins it instead of going to a bin, so no free chunk lies directly
    // before the top.
    if (next == m->top) {
        m->top = c;
        m->topSize += size;
        c->head = m->topSize | kPreviousInUse;
    } else {
        if ((next->head & kInUse) == 0) {
            Unlink(m, next);
            size += SizeOf(next);
        }
        c->head = size | kPreviousInUse;
        Chunk* after = Offset(c, size);
        after->previousSize = size;
        after->head &= ~kPreviousInUse;
        InsertFree(m, c);
    }
    if (lookForEmptySegments) ReleaseUnusedSegments(m);
}

}  // namespace

// Holds for all heaps of the process; null brings the default action back.
void HeapSetActions(HeapBadFreeAction badFree, HeapCorruptionAction corruption) {
    g_badFree = badFree;
    g_corruption = corruption;
}

// A capacity of 0 takes the smallest segment; any other is the room wanted besides the state, a
// last chunk and the fence. It is no upper limit, as a full heap maps further segments.
Mspace* MspaceCreate(size_t capacity, bool locked) {
    const size_t granularity = Granularity();
    const size_t state = RoundUp(kMappingHeader + sizeof(Mspace), 16);
    if (capacity >= SIZE_MAX / 2 - state) return nullptr;
    const size_t length = capacity == 0 ? std::max(granularity, kMinimumSegment)
                                        : RoundUp(capacity + state + kMinChunk + kFenceSize, granularity);
    void* base = MapMemory(length);
    if (base == nullptr) return nullptr;
    auto* m = new (static_cast<char*>(base) + kMappingHeader) Mspace;
    m->locked = locked;
    AddSegment(m, base, length, state);
    return m;
}

// Returns the bytes unmapped. It takes no lock, so no other thread may still be in the heap, but
// blocks need not be freed first. The segment with the state goes last, since the lists are read
// from it.
size_t MspaceDestroy(Mspace* m) {
    if (m == nullptr) return 0;
    size_t released = 0;
    for (Mapping* mapping = m->mappedChunks; mapping != nullptr;) {
        Mapping* next = mapping->next;
        released += mapping->length;
        munmap(mapping, mapping->length);
        mapping = next;
    }
    void* own = reinterpret_cast<char*>(m) - kMappingHeader;
    size_t ownLength = 0;
    for (Mapping* segment = m->segments; segment != nullptr;) {
        Mapping* next = segment->next;
        if (segment == own) {
            ownLength = segment->length;
        } else {
            released += segment->length;
            munmap(segment, segment->length);
        }
        segment = next;
    }
    m->~Mspace();
    munmap(own, ownLength);
    return released + ownLength;
}

void* MspaceAlloc(Mspace* m, size_t size) {
    if (m == nullptr || size > kHeapMaxRequest) return nullptr;
    Guard guard(m);
    return AllocateLocked(m, size);
}

void MspaceFree(Mspace* m, void* block) {
    if (m == nullptr || block == nullptr) return;
    Guard guard(m);
    FreeLocked(m, block);
}

// Tries to keep the block in place, shrinking it or growing it into the top, and only then moves
// it. When memory runs out or moving is not allowed, the result is null and the old block stays
// valid. A request of 0 does not free the block: its padded size is 32.
void* MspaceResize(Mspace* m, void* block, size_t request, bool canMove) {
    if (m == nullptr || request > kHeapMaxRequest) return nullptr;
    if (block == nullptr) return canMove ? MspaceAlloc(m, request) : nullptr;
    Guard guard(m);
    Chunk* c = ChunkOf(block);
    const bool mapped = (c->head & (kMapped | kInUse)) == (kMapped | kInUse);
    if (!mapped && (reinterpret_cast<uintptr_t>(c) < m->least || (c->head & kInUse) == 0 ||
                    (Following(c)->head & kPreviousInUse) == 0)) {
        BadFree(m, c, kBadFreeResize);
        return nullptr;
    }
    const size_t size = PadRequest(request);
    const size_t have = SizeOf(c);
    bool stays = false;
    Chunk* remainder = nullptr;
    if (mapped) {
        // Stays mapped only while the padded size is at least 256 and the excess is at most two
        // pages; the extra 8 bytes make up for the wider overhead of a mapped chunk.
        stays = size >= 256 && have >= size + kOverhead && have - size <= 2 * Granularity();
    } else if (have >= size) {
        stays = true;
        if (have - size >= kMinChunk) {
            c->head = size | kInUse | (c->head & kPreviousInUse);
            remainder = Offset(c, size);
            // Marked in use so that FreeLocked accepts it like an ordinary block and joins it with
            // a free neighbour or the top.
            remainder->head = (have - size) | kInUse | kPreviousInUse;
        }
    } else if (Following(c) == m->top && have + m->topSize >= size + kMinChunk) {
        stays = true;
        // A chunk of 112 that grows to 208 beside a top of 1008 leaves a top of 912.
        m->topSize = have + m->topSize - size;
        c->head = size | kInUse | (c->head & kPreviousInUse);
        m->top = Offset(c, size);
        m->top->head = m->topSize | kPreviousInUse;
    }
    if (stays) {
        if (remainder != nullptr) FreeLocked(m, Memory(remainder));
        return block;
    }
    if (!canMove) return nullptr;
    void* moved = AllocateLocked(m, request);
    if (moved == nullptr) return nullptr;
    const size_t keep = std::min(MspaceUsableSize(block), request);
    std::memcpy(moved, block, keep);
    FreeLocked(m, block);
    return moved;
}

// A chunk of 112 offers 104 bytes. A mapped one loses 16, as no next chunk follows whose first
// word it could use. A block whose chunk is free gives 0.
size_t MspaceUsableSize(const void* block) {
    if (block == nullptr) return 0;
    const Chunk* c = ChunkOf(block);
    if ((c->head & kInUse) == 0) return 0;
    return (c->head & kMapped) ? SizeOf(c) - 16 : SizeOf(c) - kOverhead;
}

size_t MspaceFootprint(Mspace* m) {
    if (m == nullptr) return 0;
    return m->footprint.load(std::memory_order_relaxed);
}

// Covers the ordinary segments only; chunks mapped on their own are left out.
uintptr_t MspaceLeastAddress(Mspace* m) {
    return m == nullptr ? 0 : m->least;
}
