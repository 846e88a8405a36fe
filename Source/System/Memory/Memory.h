// Thin allocator interface of the core library ("Vexmoor::Memory").
// Every allocation of the core goes through here; failures return null and
// record nothing, so callers test the result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>

namespace Vexmoor::Memory {

// Allocation flags: bit 0 asks for zero-filled memory; other bits are ignored.
inline constexpr uint32_t kZeroFill = 1;

// Size of the zero-filled record that `AllocateSmallRecord` hands out.
inline constexpr size_t kSmallRecordSize = 164;

// Block of `size` bytes, zero-filled when flags has bit 0 set; null on failure.
void* Allocate(size_t size, uint32_t flags);
// Uninitialised block (flags 0).
void* Allocate(size_t size);
// As Allocate; the source location is for the caller's convenience only.
void* AllocateAt(size_t size, uint32_t flags, const char* sourceFile, int sourceLine);
// Zero-filled block of kSmallRecordSize bytes.
void* AllocateSmallRecord();

// The system reallocation.
void* Reallocate(void* pointer, size_t size);
// Reallocation callback form for allocator tables; the context is ignored.
void* Reallocate(void* context, void* pointer, size_t size);

// Frees a non-null pointer; always returns null so callers can write `p = Free(p)`.
void* Free(void* pointer);
// Frees a non-null pointer.
void FreeIfSet(void* pointer);
// Free callback form for allocator tables; the context is ignored.
void FreeIfSet(void* context, void* pointer);
// Frees without testing for null first.
void FreeUnchecked(void* pointer);
// Frees a non-null pointer; always returns true.
bool FreeChecked(void* pointer);
// Holder form: frees the pointer the holder contains, when not null, and clears it.
template <typename T>
void FreeHeld(T*& holder) {
    if (holder != nullptr) {
        FreeUnchecked(const_cast<void*>(static_cast<const volatile void*>(holder)));
        holder = nullptr;
    }
}

// Copies `length` bytes; overlapping ranges are moved correctly in either direction.
void Copy(void* destination, const void* source, size_t length);
// Sets `length` bytes to `value` (length comes before the value).
void Fill(void* buffer, size_t length, uint8_t value);
// Fills all `length` bytes with `pattern` repeated from its first byte and
// returns the last byte written (0 when nothing was written or the pattern is empty).
uint8_t FillPattern(void* buffer, size_t length, const void* pattern, size_t patternLength);

// Shared block: a signed 32-bit count at its start. Drops one count and frees
// the block when the count was 1. Null does nothing.
void ReleaseSharedBlock(void* block);

}  // namespace Vexmoor::Memory

namespace Vexmoor::Sys {

// Allocator of the library's standard containers: the core allocator with flags 0.
template <typename T>
class STLAllocator {
public:
    using value_type = T;

    STLAllocator() noexcept = default;
    template <typename U>
    STLAllocator(const STLAllocator<U>&) noexcept {}

    T* allocate(size_t count) {
        if (count > std::numeric_limits<size_t>::max() / sizeof(T)) throw std::bad_array_new_length();
        void* block = Memory::Allocate(count * sizeof(T), 0);
        if (block == nullptr) throw std::bad_alloc();
        return static_cast<T*>(block);
    }
    void deallocate(T* pointer, size_t) noexcept { Memory::FreeUnchecked(pointer); }

    template <typename U>
    bool operator==(const STLAllocator<U>&) const noexcept {
        return true;
    }
};

}  // namespace Vexmoor::Sys
