// Working memory of the codecs: a per-thread arena for zlib and LZMA state and
// a scratch buffer for intermediate results, so that a sector of a few
// kilobytes is handled without touching the heap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace System_SComp::Detail {

// A per-thread arena of kArenaSize bytes. Reset() starts it over (at the start
// of each codec call, so calls must not nest on one thread); Allocate() takes
// from the arena while it fits and from the heap otherwise; Free() releases
// only heap blocks.
class ThreadArena {
public:
    static constexpr size_t kArenaSize = 300000;

    static ThreadArena& Current();

    void Reset() { used_ = 0; }
    void* Allocate(size_t size);
    void Free(void* block);

    // Entry points in the shapes zlib and the LZMA SDK expect.
    static void* ZlibAlloc(void* opaque, unsigned items, unsigned size);
    static void ZlibFree(void* opaque, void* block);

private:
    bool Owns(const void* block) const;

    std::unique_ptr<uint8_t[]> memory_;
    size_t used_ = 0;
};

// Intermediate output: 16 KiB in place, from the heap when larger. data() is
// null when the heap could not give the memory.
class ScratchBuffer {
public:
    static constexpr size_t kInPlaceSize = 16 * 1024;

    explicit ScratchBuffer(size_t size);
    ScratchBuffer(const ScratchBuffer&) = delete;
    ScratchBuffer& operator=(const ScratchBuffer&) = delete;

    uint8_t* data() { return data_; }

private:
    alignas(16) uint8_t inPlace_[kInPlaceSize];
    std::unique_ptr<uint8_t[]> heap_;
    uint8_t* data_;
};

// True when [a, a + aSize) and [b, b + bSize) share a byte.
bool Overlaps(const void* a, size_t aSize, const void* b, size_t bSize);

}  // namespace System_SComp::Detail
