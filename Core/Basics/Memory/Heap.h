// The Core's heap: independent heaps ("mspaces") of boundary-tagged chunks in mapped segments, with
// size bins, a top chunk, chunks of 256 KiB and more mapped on their own, a lock per mspace that its
// owning thread may take again, and a resize that can be told not to move the block.
//
// On this build: blocks are 16-byte aligned, a chunk carries an 8-byte head (the next chunk's first
// word is usable while the chunk is in use), the least chunk is 32 bytes (24 usable), and the
// largest request is 2^64 - 65 bytes.
//
// Every free and resize checks the block it is given; a block that is not an in-use chunk of the
// mspace goes to the bad-free action with the number of the failed check, and a broken link in the
// free lists to the corruption action. Both end the process unless a test installs its own.
// The library CoreBasics holds the heap and the memory interfaces (Memory/), strings and text
// (Text/), paths (Path/), hash tables (Hash/), value texts (Value/), small utilities (Util/),
// result codes and their names (Error/), the last-resort fatal line (Start/).
#pragma once

#include <cstddef>
#include <cstdint>

struct Mspace;

inline constexpr size_t kHeapMaxRequest = SIZE_MAX - 64;  // 2^64 - 65
inline constexpr size_t kHeapMappingThreshold = 0x40000;  // 256 KiB
inline constexpr size_t kHeapReleaseCheckRate = 4095;     // large frees between looks for empty segments

// Check numbers of the bad-free report.
inline constexpr int kBadFreeResize = 4240;  // resize: below the least address, not in use, or next disagrees
inline constexpr int kBadFreeNotInUse = 5248;  // free: below the least address or not in use
inline constexpr int kBadFreePrevious = 5192;  // free: the free chunk before it lies below the least address
inline constexpr int kBadFreeNextDisagrees = 5245;  // free: the next chunk does not mark it in use

struct HeapBadFree {
    const void* chunk;
    int checkNumber;
    Mspace* mspace;
    uintptr_t leastAddress;
};

using HeapBadFreeAction = void (*)(const HeapBadFree& report);
using HeapCorruptionAction = void (*)(const char* message, const char* detail);

// Installs the actions (null: the defaults, which write the report to standard error and end the
// process with status 1). An action that returns lets the operation do nothing further.
void HeapSetActions(HeapBadFreeAction badFree, HeapCorruptionAction corruption);

// A new mspace holding `capacity` bytes to begin with (0: one segment); null when the capacity is
// too large or no memory can be mapped. `locked` makes every operation take the mspace's lock.
Mspace* MspaceCreate(size_t capacity, bool locked);
// Unmaps every segment and every mapped chunk of the mspace; the bytes released.
size_t MspaceDestroy(Mspace* mspace);

void* MspaceAlloc(Mspace* mspace, size_t size);
void MspaceFree(Mspace* mspace, void* block);
// Resizes in place where the chunk can stay; otherwise, with canMove, moves the contents to a new
// block (null leaves the old one as it was); without canMove answers null, the block unchanged. A
// null block allocates when canMove is set.
void* MspaceResize(Mspace* mspace, void* block, size_t size, bool canMove);
// Usable bytes of an in-use block; 0 for null or a free chunk.
size_t MspaceUsableSize(const void* block);
// Bytes the mspace holds from the system.
size_t MspaceFootprint(Mspace* mspace);
// The lowest address of any chunk of the mspace.
uintptr_t MspaceLeastAddress(Mspace* mspace);
