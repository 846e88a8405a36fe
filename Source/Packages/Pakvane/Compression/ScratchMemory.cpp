/*
 * Hands out codec working memory by moving an offset through one block per thread, created on
 * first use, with malloc as the fallback. After Reset() the same addresses are given out again, so
 * earlier arena pointers must no longer be used. Free() tells the two kinds apart by address, and
 * arena blocks stay taken until the next Reset().
 */
#include "Packages/Pakvane/Compression/ScratchMemory.h"

#include <cstdlib>
#include <new>

namespace System_SComp::Detail {

namespace {
// Blocks are handed out at this alignment: the codecs keep pointers and
// 64-bit words in their state.
constexpr size_t kAlignment = 16;
}  // namespace

ThreadArena& ThreadArena::Current() {
    thread_local ThreadArena arena;
    return arena;
}

bool ThreadArena::Owns(const void* block) const {
    return memory_ && Overlaps(block, 1, memory_.get(), kArenaSize);
}

void* ThreadArena::Allocate(size_t size) {
    if (size > kArenaSize) return std::malloc(size);
    // Rounds up to a multiple of 16, so 17 takes 32 bytes and the next block starts aligned too.
    const size_t rounded = (size + kAlignment - 1) & ~(kAlignment - 1);
    if (!memory_) memory_.reset(new (std::nothrow) uint8_t[kArenaSize]);
    if (memory_ && rounded <= kArenaSize - used_) {
        void* block = memory_.get() + used_;
        used_ += rounded;
        return block;
    }
    return std::malloc(size);
}

void ThreadArena::Free(void* block) {
    if (block && !Owns(block)) std::free(block);
}

void* ThreadArena::ZlibAlloc(void* opaque, unsigned items, unsigned size) {
    const size_t bytes = static_cast<size_t>(items) * size;  // cannot overflow in 64 bits
    return static_cast<ThreadArena*>(opaque)->Allocate(bytes);
}

void ThreadArena::ZlibFree(void* opaque, void* block) {
    static_cast<ThreadArena*>(opaque)->Free(block);
}

ScratchBuffer::ScratchBuffer(size_t size) : data_(inPlace_) {
    if (size > kInPlaceSize) {
        heap_.reset(new (std::nothrow) uint8_t[size]);
        data_ = heap_.get();
    }
}

bool Overlaps(const void* a, size_t aSize, const void* b, size_t bSize) {
    if (aSize == 0 || bSize == 0) return false;
    const auto pa = reinterpret_cast<uintptr_t>(a);
    const auto pb = reinterpret_cast<uintptr_t>(b);
    // The ends are exclusive: ranges that merely touch do not overlap.
    return pa < pb + bSize && pb < pa + aSize;
}

}  // namespace System_SComp::Detail
