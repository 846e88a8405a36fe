// The stub's global allocation operators and its static anchor: every operator new of the program
// (its libraries' included) takes zero-filled memory from the Core's tagged heap, exhaustion ending
// in the Core's out-of-memory path, and every delete gives it back. Only the stub program has them;
// test programs that link the rooms keep the system allocator.
#include <cstddef>
#include <new>

#include "Core/Basics/Memory/Mem.h"
#include "Core/Runtime/Start/CoreStart.h"

// Every unit of the program holds a use of the Core from its first static object on (the build
// puts the anchor into each); this is what it calls.
extern "C" void CoreUnitAnchorStart() {
    CoreStaticHold();
}

namespace {

// The Core starts before the unit's other static objects.
CoreStaticAnchor g_anchor;

void* Aligned(std::size_t size, std::align_val_t align, uint32_t flags) {
    const std::size_t alignment = static_cast<std::size_t>(align);
    if (alignment <= 16) return MemAlloc(size, flags);
    size_t usable = 0;
    void* block = MemCurrentInterface()->AllocAlignedWithSize(size, alignment, 0, &usable);
    if (block == nullptr) {
        if (flags & kMemMayFail) return nullptr;
        MemOutOfMemory(size, 0x20010013);
    }
    __builtin_memset(block, 0, usable);
    return block;
}

void FreeAligned(void* block, std::align_val_t align) {
    if (block == nullptr) return;
    if (static_cast<std::size_t>(align) <= 16)
        MemFree(block);
    else
        MemCurrentInterface()->FreeAligned(block);
}

}  // namespace

void* operator new(std::size_t size) {
    return MemAlloc(size, kMemOperatorNew);
}
void* operator new[](std::size_t size) {
    return MemAlloc(size, kMemOperatorNew);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return MemAlloc(size, kMemOperatorNew);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return MemAlloc(size, kMemOperatorNew);
}
void* operator new(std::size_t size, std::align_val_t align) {
    return Aligned(size, align, kMemOperatorNew);
}
void* operator new[](std::size_t size, std::align_val_t align) {
    return Aligned(size, align, kMemOperatorNew);
}
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    return Aligned(size, align, kMemOperatorNew);
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    return Aligned(size, align, kMemOperatorNew);
}

void operator delete(void* block) noexcept {
    MemFree(block);
}
void operator delete[](void* block) noexcept {
    MemFree(block);
}
void operator delete(void* block, std::size_t) noexcept {
    MemFree(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    MemFree(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    MemFree(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    MemFree(block);
}
void operator delete(void* block, std::align_val_t align) noexcept {
    FreeAligned(block, align);
}
void operator delete[](void* block, std::align_val_t align) noexcept {
    FreeAligned(block, align);
}
void operator delete(void* block, std::size_t, std::align_val_t align) noexcept {
    FreeAligned(block, align);
}
void operator delete[](void* block, std::size_t, std::align_val_t align) noexcept {
    FreeAligned(block, align);
}
void operator delete(void* block, std::align_val_t align, const std::nothrow_t&) noexcept {
    FreeAligned(block, align);
}
void operator delete[](void* block, std::align_val_t align, const std::nothrow_t&) noexcept {
    FreeAligned(block, align);
}
