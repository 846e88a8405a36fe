/*
 * Passes the core's memory calls on to the C allocator and adds block copying, pattern filling and
 * a counted block. The allocating forms lead to one function that picks calloc or malloc, and all
 * the releasing forms end in free, so a block from any of the former suits any of the latter.
 */
#include "System/Memory/Memory.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "System/Module/Module.h"

namespace Vexmoor::Memory {

namespace {
void ShutdownMemory() {}  // the system allocator needs no tear-down
Vexmoor::Using::GlobalUse gMemoryModule("Vexmoor::Memory", &ShutdownMemory);
}  // namespace

void* Allocate(size_t size, uint32_t flags) {
    return (flags & kZeroFill) != 0 ? std::calloc(1, size) : std::malloc(size);
}

void* Allocate(size_t size) {
    return Allocate(size, 0);
}

void* AllocateAt(size_t size, uint32_t flags, const char*, int) {
    return Allocate(size, flags);
}

void* AllocateSmallRecord() {
    return Allocate(kSmallRecordSize, kZeroFill);
}

// When this fails the old block stays allocated, so the caller must keep the old pointer until the
// result has been tested.
void* Reallocate(void* pointer, size_t size) {
    return std::realloc(pointer, size);
}

void* Reallocate(void*, void* pointer, size_t size) {
    return Reallocate(pointer, size);
}

void* Free(void* pointer) {
    if (pointer != nullptr) std::free(pointer);
    return nullptr;
}

void FreeIfSet(void* pointer) {
    if (pointer != nullptr) std::free(pointer);
}

void FreeIfSet(void*, void* pointer) {
    FreeIfSet(pointer);
}

void FreeUnchecked(void* pointer) {
    std::free(pointer);
}

bool FreeChecked(void* pointer) {
    FreeIfSet(pointer);
    return true;
}

void Copy(void* destination, const void* source, size_t length) {
    // Leaves before any pointer arithmetic, so null pointers are allowed with a zero length.
    if (length == 0) return;
    auto* d = static_cast<unsigned char*>(destination);
    auto* s = static_cast<const unsigned char*>(source);
    // std::less gives a total order even for unrelated pointers.
    const bool overlap =
        std::less<const unsigned char*>()(d, s + length) && std::less<const unsigned char*>()(s, d + length);
    // Moving 10 bytes from offset 0 to 3 overlaps, since 3 < 10 and 0 < 13. Moving 5 bytes from 0
    // to 10 does not, since 10 is not below 5.
    if (overlap)
        std::memmove(d, s, length);
    else
        std::memcpy(d, s, length);
}

void Fill(void* buffer, size_t length, uint8_t value) {
    if (length != 0) std::memset(buffer, value, length);
}

uint8_t FillPattern(void* buffer, size_t length, const void* pattern, size_t patternLength) {
    if (length == 0 || patternLength == 0 || buffer == nullptr || pattern == nullptr) return 0;
    auto* out = static_cast<unsigned char*>(buffer);
    auto* in = static_cast<const unsigned char*>(pattern);
    // Copy the first round, then double the filled prefix: it already repeats the pattern.
    size_t done = patternLength < length ? patternLength : length;
    std::memcpy(out, in, done);
    // For "abc" and length 10 the filled part grows from 3 to 6 to 10, the last chunk being cut
    // from 6 to 4. A chunk is no longer than the filled part, so source and target do not overlap.
    while (done < length) {
        size_t chunk = done;
        // Keep whole pattern periods so the copy continues the sequence.
        chunk -= chunk % patternLength;
        if (chunk > length - done) chunk = length - done;
        std::memcpy(out + done, out, chunk);
        done += chunk;
    }
    return out[length - 1];
}

void ReleaseSharedBlock(void* block) {
    if (block == nullptr) return;
    std::atomic_ref<int32_t> count(*static_cast<int32_t*>(block));
    // fetch_sub returns the count before the subtraction, so just the caller that finds 1 frees
    // the block.
    if (count.fetch_sub(1) == 1) std::free(block);
}

}  // namespace Vexmoor::Memory
