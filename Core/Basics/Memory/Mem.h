// Every allocation of the game Core, and of the stub's global operator new and delete, goes through
// these entry points to the current memory interface: the tagging wrapper around the heap, until
// error processing switches to the emergency interface for good.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Core/Basics/Memory/MemInterface.h"

// Allocation flags.
inline constexpr uint32_t kMemZeroFill = 0x01;  // the whole usable size cleared
inline constexpr uint32_t kMemNoEffect = 0x40;  // accepted; no effect
inline constexpr uint32_t kMemMayFail = 0x80;   // null instead of the out-of-memory path
inline constexpr uint32_t kMemOperatorNew = 0x41;

void* MemAlloc(size_t size, uint32_t flags);
void* MemRealloc(void* block, size_t size, uint32_t flags);
// MemRealloc on the given interface (tests give a fresh heap of their own).
void* MemReallocWith(CMemInterface* memory, void* block, size_t size, uint32_t flags);
void MemFree(void* block);
size_t MemGetSize(void* block);

void MemGetStats(MemStats& stats);
// Makes the emergency interface current; nothing switches back.
void MemUseEmergencyInterface();
size_t MemGetMspaceFootprint(int index);
bool MemWasOutOfMemory();

// Builds the interfaces, the mspaces and the heap's actions; runs once, also when an allocation
// comes before any start-up (a library's static object may allocate first).
void MemInitInterfaces();

// Gives the heap the Core's reports of bad frees and corruption again (the start-up does it once).
void MemInstallHeapActions();

CMemInterface* MemCurrentInterface();
// Makes another interface current and answers the one before (tests watch what allocates).
CMemInterface* MemSwapInterface(CMemInterface* memory);
CMemInterfaceDLmalloc* MemHeapInterface();
CMemInterfaceEmergency* MemEmergencyInterface();

// The Core's fatal paths above the memory manager, which error processing hands down as the program
// starts: each writes the error's files and ends the process. Where one is not set, the path ends
// with the console line alone.
struct MemFatalPaths {
    void (*outOfMemory)(uint32_t errorCode, const char* message) = nullptr;
    void (*corruption)(const char* message, const char* detail) = nullptr;
    void (*badFree)(const void* chunk, int checkNumber, uintptr_t leastAddress) = nullptr;
    void (*badTag)(const void* block) = nullptr;  // writes the console line itself
};
void MemSetFatalPaths(const MemFatalPaths& paths);

// The out-of-memory path: flag set, message "(<size grouped by commas> bytes)", fatal. Does not
// return.
[[noreturn]] void MemOutOfMemory(size_t size, uint32_t errorCode);
// A block whose tag is wrong: fatal "Heap Corruption". Does not return.
[[noreturn]] void MemHeapCorruption(const void* block);

// "(1,048,576 bytes)" for 1048576, "" for 0, in a buffer of the caller (no heap use).
void MemOutOfMemoryMessage(size_t size, char* buffer, size_t capacity);
