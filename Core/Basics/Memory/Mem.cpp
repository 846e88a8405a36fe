/*
 * Routes the program's allocations through one current interface, which is built on first use and
 * can be swapped at run time. Current() builds the heap interface, its wrapper and the emergency
 * interface once, then publishes the wrapper. An allocation that yields null goes to Failed, which
 * returns null when the caller's flags allow it and otherwise takes the out-of-memory path. Fatal
 * errors go to a path installed by MemSetFatalPaths, or to CoreFatal when there is none.
 */
#include "Core/Basics/Memory/Mem.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "Core/Basics/Memory/Heap.h"
#include "Core/Basics/Start/CoreFatal.h"

namespace {

// The interfaces live in static storage and are built on first use, never destroyed: allocations
// may come from static objects before and after any other start-up or shutdown.
alignas(CMemInterfaceDLmalloc) unsigned char g_heapStorage[sizeof(CMemInterfaceDLmalloc)];
alignas(CMemInterfaceWrappedHeap) unsigned char g_wrapperStorage[sizeof(CMemInterfaceWrappedHeap)];
alignas(CMemInterfaceEmergency) unsigned char g_emergencyStorage[sizeof(CMemInterfaceEmergency)];
// Plain pointers, written once inside MemInitInterfaces before g_current is published; read them
// only after Current(), which makes sure they are set.
CMemInterfaceDLmalloc* g_heap = nullptr;
CMemInterfaceWrappedHeap* g_wrapper = nullptr;
CMemInterfaceEmergency* g_emergency = nullptr;
std::atomic<CMemInterface*> g_current{nullptr};
std::atomic<bool> g_outOfMemory{false};
std::once_flag g_initOnce;
// Set once as the program starts; read on fatal paths from any thread.
std::atomic<decltype(MemFatalPaths::outOfMemory)> g_outOfMemoryPath{nullptr};
std::atomic<decltype(MemFatalPaths::corruption)> g_corruptionPath{nullptr};
std::atomic<decltype(MemFatalPaths::badFree)> g_badFreePath{nullptr};
std::atomic<decltype(MemFatalPaths::badTag)> g_badTagPath{nullptr};

void HeapBadFreeFatal(const HeapBadFree& report) {
    char detail[160];
    snprintf(detail, sizeof detail, "Bad free of %p (check %d), mspace %p, least address %p", report.chunk,
             report.checkNumber, static_cast<void*>(report.mspace),
             reinterpret_cast<void*>(report.leastAddress));
    const auto badFree = g_badFreePath.load(std::memory_order_acquire);
    // CoreFatal must not return: the lines after it call badFree without another check.
    if (badFree == nullptr) CoreFatal(0, "Heap Corruption", detail);
    CoreFatalNote(0, "Heap Corruption", detail);
    badFree(report.chunk, report.checkNumber, report.leastAddress);
    std::_Exit(1);  // not reached: the report ends the process
}

void HeapCorruptionFatal(const char* message, const char* detail) {
    const auto corruption = g_corruptionPath.load(std::memory_order_acquire);
    if (corruption == nullptr) CoreFatal(0, message, detail);
    CoreFatalNote(0, message, detail);
    corruption(message, detail);
    std::_Exit(1);  // not reached: a fatal error ends the process
}

CMemInterface* Current() {
    CMemInterface* current = g_current.load(std::memory_order_acquire);
    if (current == nullptr) {
        MemInitInterfaces();
        current = g_current.load(std::memory_order_acquire);
    }
    return current;
}

void* Failed(size_t size, uint32_t flags) {
    if (flags & kMemMayFail) return nullptr;
    MemOutOfMemory(size, e_errorIdMemory);
}

void Clear(void* block, size_t from, size_t to) {
    if (to > from) std::memset(static_cast<char*>(block) + from, 0, to - from);
}

}  // namespace

void MemInstallHeapActions() {
    HeapSetActions(&HeapBadFreeFatal, &HeapCorruptionFatal);
}

void MemInitInterfaces() {
    std::call_once(g_initOnce, [] {
        HeapSetActions(&HeapBadFreeFatal, &HeapCorruptionFatal);
        g_heap = new (g_heapStorage) CMemInterfaceDLmalloc;
        g_wrapper = new (g_wrapperStorage) CMemInterfaceWrappedHeap(g_heap);
        g_emergency = new (g_emergencyStorage) CMemInterfaceEmergency(g_wrapper);
        // Stored last, with release order, so a thread that loads a non-null g_current also sees
        // all three interfaces built.
        g_current.store(g_wrapper, std::memory_order_release);
    });
}

CMemInterface* MemCurrentInterface() {
    return Current();
}
CMemInterface* MemSwapInterface(CMemInterface* memory) {
    // Runs the set-up first; otherwise g_current would already be non-null and Current() would
    // never build the heap and emergency interfaces.
    CMemInterface* previous = Current();
    g_current.store(memory, std::memory_order_release);
    return previous;
}

CMemInterfaceDLmalloc* MemHeapInterface() {
    Current();
    return g_heap;
}
CMemInterfaceEmergency* MemEmergencyInterface() {
    Current();
    return g_emergency;
}

void* MemAlloc(size_t size, uint32_t flags) {
    CMemInterface* memory = Current();
    void* block = nullptr;
    if (flags & kMemZeroFill) {
        size_t usable = 0;
        block = memory->AllocWithSize(size, &usable);
        // Clears the whole usable size, not just the request, because a later zero-filling resize
        // that grows in place clears from the old usable size on. With 25 bytes asked and 40
        // usable, growing to 40 clears nothing, so bytes 25 to 39 must be zero already.
        if (block != nullptr) std::memset(block, 0, usable);
    } else {
        block = memory->Alloc(size);
    }
    return block != nullptr ? block : Failed(size, flags);
}

void* MemRealloc(void* block, size_t size, uint32_t flags) {
    if (block == nullptr) return MemAlloc(size, flags);
    return MemReallocWith(Current(), block, size, flags);
}

void* MemReallocWith(CMemInterface* memory, void* block, size_t size, uint32_t flags) {
    if (block == nullptr) {
        size_t usable = 0;
        void* fresh = (flags & kMemZeroFill) ? memory->AllocWithSize(size, &usable) : memory->Alloc(size);
        if (fresh != nullptr && (flags & kMemZeroFill)) std::memset(fresh, 0, usable);
        return fresh != nullptr ? fresh : Failed(size, flags);
    }
    // Null here means freed, not failed, so it is returned even without kMemMayFail.
    if (size == 0) {
        memory->Free(block);
        return nullptr;
    }
    if ((flags & kMemZeroFill) == 0) {
        void* moved = memory->Realloc(block, size);
        return moved != nullptr ? moved : Failed(size, flags);
    }
    size_t oldUsable = 0, newUsable = 0;
    // oldUsable must be filled in even when the answer is null, since the copy below takes its
    // length from it.
    if (memory->ResizeInPlaceWithSizes(block, size, &oldUsable, &newUsable) != nullptr) {
        // Growing from 104 to 5000 usable clears from byte 104 on. Otherwise the tail past the
        // request is cleared: shrinking to 33 with 40 usable clears bytes 33 to 39, so a later
        // growth finds zeros there.
        if (newUsable > oldUsable)
            Clear(block, oldUsable, newUsable);
        else if (newUsable > size)
            Clear(block, size, newUsable);
        return block;
    }
    void* fresh = memory->AllocWithSize(size, &newUsable);
    if (fresh == nullptr) return Failed(size, flags);
    // A block may also move in order to shrink, so the smaller of the two lengths is copied; the
    // rest of the new block, up to its usable end, is cleared. The old block is freed last, after
    // its contents have been copied.
    const size_t kept = std::min(oldUsable, size);
    std::memcpy(fresh, block, kept);
    Clear(fresh, kept, newUsable);
    memory->Free(block);
    return fresh;
}

void MemFree(void* block) {
    if (block != nullptr) Current()->Free(block);
}

size_t MemGetSize(void* block) {
    return Current()->GetSize(block);
}

void MemGetStats(MemStats& stats) {
    Current()->GetStats(stats);
}

void MemUseEmergencyInterface() {
    Current();
    g_current.store(g_emergency, std::memory_order_release);
}

size_t MemGetMspaceFootprint(int index) {
    Current();
    return MspaceFootprint(g_heap->MspaceAt(index));
}

bool MemWasOutOfMemory() {
    return g_outOfMemory.load();
}

// Writes the size with its digits in groups of three: 1234567 has 7 digits, so commas go in where
// 6 and 3 digits remain, giving "(1,234,567 bytes)". Size 0 leaves an empty string. The largest
// size, 2^64 - 1, has 20 digits and 6 commas, 34 characters with the words around it, which fits
// the caller's 48 bytes.
void MemOutOfMemoryMessage(size_t size, char* buffer, size_t capacity) {
    if (capacity == 0) return;
    buffer[0] = '\0';
    if (size == 0) return;
    char digits[32];
    int count = snprintf(digits, sizeof digits, "%zu", size);
    char grouped[48];
    size_t at = 0;
    for (int i = 0; i < count; ++i) {
        if (i > 0 && (count - i) % 3 == 0) grouped[at++] = ',';
        grouped[at++] = digits[i];
    }
    grouped[at] = '\0';
    snprintf(buffer, capacity, "(%s bytes)", grouped);
}

void MemOutOfMemory(size_t size, uint32_t errorCode) {
    g_outOfMemory = true;
    // The path handed down registers the report's " AddressSpace.txt" and " OutOfMemory.txt".
    char message[48];  // room for the largest size, grouped
    MemOutOfMemoryMessage(size, message, sizeof message);
    const auto outOfMemory = g_outOfMemoryPath.load(std::memory_order_acquire);
    if (outOfMemory == nullptr) CoreFatal(errorCode, "Out of memory", message);
    CoreFatalNote(errorCode, "Out of memory", message);
    outOfMemory(errorCode, message);
    std::_Exit(1);  // not reached: a fatal error ends the process
}

// Each path is stored on its own; a null one sends that kind of error to CoreFatal.
void MemSetFatalPaths(const MemFatalPaths& paths) {
    g_outOfMemoryPath.store(paths.outOfMemory, std::memory_order_release);
    g_corruptionPath.store(paths.corruption, std::memory_order_release);
    g_badFreePath.store(paths.badFree, std::memory_order_release);
    g_badTagPath.store(paths.badTag, std::memory_order_release);
}

void MemHeapCorruption(const void* block) {
    const auto badTag = g_badTagPath.load(std::memory_order_acquire);
    if (badTag == nullptr) CoreFatal(0, "Heap Corruption", "Bad tag before block");
    badTag(block);
    std::_Exit(1);  // not reached: the report ends the process
}
