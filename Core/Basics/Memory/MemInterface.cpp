/*
 * Implements the interfaces behind the Core's allocation calls. The base class builds the aligned
 * and size-reporting forms out of the plain virtual operations, so a derived interface gets them
 * by supplying Alloc, Free, GetSize and the like. In normal running a request enters the wrapper,
 * which checks the tag in front of the block, steps back 16 bytes and hands the call to the heap;
 * results pass through Tag on the way out. The emergency interface stands apart: it carves blocks
 * off mapped chunks under its mutex, reuses freed ones from a list, and asks its fallback only for
 * the size of blocks it does not own and for statistics.
 */
#include "Core/Basics/Memory/MemInterface.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Core/Basics/Memory/Heap.h"
#include "Core/Basics/Memory/Mem.h"
#include "Core/Basics/Start/CoreFatal.h"

namespace {

constexpr size_t kLargest = kHeapMaxRequest - 64;  // leaves room for every wrapper's own bytes

// The unit must be a power of two, as the mask depends on it: 100 in units of 16 gives 115 & ~15 =
// 112, and 112 stays 112.
size_t RoundUp(size_t value, size_t unit) {
    return (value + unit - 1) & ~(unit - 1);
}

}  // namespace

// Text that does not fit is cut off. On entry length must be below capacity; it leaves out the
// closing zero, so the next call writes over that zero and continues the text.
void CMemText::Append(const char* text) {
    if (buffer == nullptr || capacity == 0) return;
    while (*text != '\0' && length + 1 < capacity) buffer[length++] = *text++;
    buffer[length] = '\0';
}

// ---- Base implementations --------------------------------------------------

void CMemInterface::GetBlock(void* block, void** base, size_t* size) {
    *base = block;
    *size = GetSize(block);
}

// The heap and the emergency interface keep this answer; of the interfaces here only the wrapper
// has a tag to look at.
bool CMemInterface::Validate(void*) {
    return true;
}

void CMemInterface::Describe(void*, CMemText&) {}

// Copied bytewise, since an odd offset can leave this word at an address that is no multiple of 4.
uint32_t CMemInterface::Distance(void* alignedBlock) {
    uint32_t distance = 0;
    std::memcpy(&distance, static_cast<char*>(alignedBlock) - 4, 4);
    return distance;
}

// The extra align + 4 bytes leave room to move the block up and still store its distance. Rounding
// down moves it more than 4 and at most align + 4 bytes past raw, so the word before it and its
// last byte both stay inside the allocation.
void* CMemInterface::AllocAligned(size_t size, size_t align, size_t offset) {
    if (align == 0 || (align & (align - 1)) != 0 || size > kLargest - align || offset > kLargest)
        return nullptr;
    char* raw = static_cast<char*>(Alloc(size + align + 4));
    if (raw == nullptr) return nullptr;
    // With raw at 0x1000, align 64 and offset 8: 0x104C rounds down to 0x1040, less 8 gives
    // 0x1038. The distance is 56, and block + 8 lies on a multiple of 64.
    const uintptr_t aligned =
        ((reinterpret_cast<uintptr_t>(raw) + 4 + align + offset) & ~(uintptr_t(align) - 1)) - offset;
    const uint32_t distance = uint32_t(aligned - reinterpret_cast<uintptr_t>(raw));
    std::memcpy(reinterpret_cast<char*>(aligned) - 4, &distance, 4);
    return reinterpret_cast<void*>(aligned);
}

// The underlying block keeps its address, so the stored distance stays right; it is added to the
// size because those bytes belong to the same allocation.
void* CMemInterface::ResizeInPlaceAligned(void* block, size_t size) {
    if (block == nullptr) return nullptr;
    const uint32_t distance = Distance(block);
    return ResizeInPlace(Base(block), size + distance) != nullptr ? block : nullptr;
}

// Takes a new block each time, since a plain Realloc could land at an address with another
// remainder and break the alignment. The old block is freed only after the copy, and stays as it
// was when the new one cannot be had.
void* CMemInterface::ReallocAligned(void* block, size_t size, size_t align, size_t offset) {
    void* fresh = AllocAligned(size, align, offset);
    if (block == nullptr || fresh == nullptr) return fresh;
    std::memcpy(fresh, block, std::min(size, GetSizeAligned(block)));
    FreeAligned(block);
    return fresh;
}

void CMemInterface::FreeAligned(void* block) {
    if (block != nullptr) Free(Base(block));
}

// The usable size counts from the aligned address, so the bytes skipped in front of it are taken
// off.
size_t CMemInterface::GetSizeAligned(void* block) {
    return block == nullptr ? 0 : GetSize(Base(block)) - Distance(block);
}

// Unlike the freeing and sizing forms, this one and the two after it need a block that is not
// null: the distance is read from memory first.
void CMemInterface::GetBlockAligned(void* block, void** base, size_t* size) {
    GetBlock(Base(block), base, size);
}

bool CMemInterface::ValidateAligned(void* block) {
    return Validate(Base(block));
}

void CMemInterface::DescribeAligned(void* block, CMemText& text) {
    Describe(Base(block), text);
}

// The usable size is written on success only; after null the caller's variable holds what it held
// before.
void* CMemInterface::AllocWithSize(size_t size, size_t* usable) {
    void* block = Alloc(size);
    if (block != nullptr) *usable = GetSize(block);
    return block;
}

void* CMemInterface::ResizeInPlaceWithSizes(void* block, size_t size, size_t* oldUsable, size_t* newUsable) {
    *oldUsable = GetSize(block);
    void* result = ResizeInPlace(block, size);
    if (result != nullptr) *newUsable = GetSize(result);
    return result;
}

// The old size has to be read first: after Realloc the old block may be gone.
void* CMemInterface::ReallocWithSizes(void* block, size_t size, size_t* oldUsable, size_t* newUsable) {
    *oldUsable = block ? GetSize(block) : 0;
    void* result = Realloc(block, size);
    if (result != nullptr) *newUsable = GetSize(result);
    return result;
}

void* CMemInterface::AllocAlignedWithSize(size_t size, size_t align, size_t offset, size_t* usable) {
    void* block = AllocAligned(size, align, offset);
    if (block != nullptr) *usable = GetSizeAligned(block);
    return block;
}

void* CMemInterface::ResizeInPlaceAlignedWithSizes(void* block, size_t size, size_t* oldUsable,
                                                   size_t* newUsable) {
    *oldUsable = GetSizeAligned(block);
    void* result = ResizeInPlaceAligned(block, size);
    if (result != nullptr) *newUsable = GetSizeAligned(result);
    return result;
}

// Here too the old size comes first, as ReallocAligned frees the old block once it has copied it.
void* CMemInterface::ReallocAlignedWithSizes(void* block, size_t size, size_t align, size_t offset,
                                             size_t* oldUsable, size_t* newUsable) {
    *oldUsable = GetSizeAligned(block);
    void* result = ReallocAligned(block, size, align, offset);
    if (result != nullptr) *newUsable = GetSizeAligned(result);
    return result;
}

// ---- Heap --------------------------------------------------------------------

namespace {
// Nothing sets it, so every thread uses mspace 0.
thread_local int t_mspaceIndex = 0;
}  // namespace

int CMemInterfaceDLmalloc::ThreadIndex() {
    return t_mspaceIndex;
}

// All four mspaces are created, though Current picks by ThreadIndex and so works on the first.
CMemInterfaceDLmalloc::CMemInterfaceDLmalloc() {
    for (Mspace*& mspace : mspaces_) mspace = MspaceCreate(0, true);
}

CMemInterfaceDLmalloc::~CMemInterfaceDLmalloc() {
    for (Mspace*& mspace : mspaces_) {
        MspaceDestroy(mspace);
        mspace = nullptr;
    }
}

// The heap keeps no counts of its own and reports zeros, so what a caller adds on top is the whole
// figure.
void CMemInterfaceDLmalloc::GetStats(MemStats& stats) {
    stats = {};
}

// A request of 100 is tried as 100, 1100, 2100 and on to 9100 before null comes back.
void* CMemInterfaceDLmalloc::Alloc(size_t size) {
    if (size > kLargest) return nullptr;
    // A failed request is tried again a little larger, nine times.
    for (int attempt = 0; attempt < 10; ++attempt)
        if (void* block = MspaceAlloc(Current(), size + size_t(attempt) * 1000)) return block;
    return nullptr;
}

void* CMemInterfaceDLmalloc::ResizeInPlace(void* block, size_t size) {
    return block == nullptr ? nullptr : MspaceResize(Current(), block, size, false);
}

void* CMemInterfaceDLmalloc::Realloc(void* block, size_t size) {
    return MspaceResize(Current(), block, size, true);
}

void CMemInterfaceDLmalloc::Free(void* block) {
    MspaceFree(Current(), block);
}

size_t CMemInterfaceDLmalloc::GetSize(void* block) {
    return MspaceUsableSize(block);
}

// ---- Wrapper ------------------------------------------------------------------

namespace {
uint32_t ReadTag(const void* block) {
    uint32_t tag = 0;
    std::memcpy(&tag, static_cast<const char*>(block) - 4, 4);
    return tag;
}
}  // namespace

// The upper three bytes must be those of kMemTag and the lowest the thread's mspace index: for
// index 0, 0x646C6D00 passes and 0x646C6D01 does not. A negative index would leave the lowest byte
// uncompared.
bool CMemInterfaceWrappedHeap::TagIsGood(void* block) {
    const uint32_t tag = ReadTag(block);
    const int index = CMemInterfaceDLmalloc::ThreadIndex();
    return (tag & 0xFFFFFF00) == kMemTag && (index < 0 || (tag & 0xFF) == uint32_t(index));
}

// Null passes. A wrong tag ends the process here, so code after a Check may step back from the
// block and hand it to the heap.
void CMemInterfaceWrappedHeap::Check(void* block) {
    if (block != nullptr && !TagIsGood(block)) MemHeapCorruption(block);
}

// Null goes through untagged, which lets callers wrap the heap's result without testing it.
// Resizing writes the tag anew as well, since the block may have moved.
void* CMemInterfaceWrappedHeap::Tag(void* inner) {
    if (inner == nullptr) return nullptr;
    char* block = static_cast<char*>(inner) + kMemTagRoom;
    const uint32_t tag = kMemTag | uint32_t(CMemInterfaceDLmalloc::ThreadIndex() & 0xFF);
    std::memcpy(block - 4, &tag, 4);
    return block;
}

void CMemInterfaceWrappedHeap::GetStats(MemStats& stats) {
    inner_->GetStats(stats);
    stats.counter[2] += 4 * stats.counter[6];
}

void* CMemInterfaceWrappedHeap::Alloc(size_t size) {
    // Without this limit a request of SIZE_MAX would wrap to 15 once the 16 bytes are added, and
    // could come back as a tiny block.
    if (size > kLargest) return nullptr;
    return Tag(inner_->Alloc(size + kMemTagRoom));
}

void* CMemInterfaceWrappedHeap::ResizeInPlace(void* block, size_t size) {
    if (size > kLargest) return nullptr;
    Check(block);
    // Null must stay null and not become an address 16 below it. If the heap refuses, Tag passes
    // the null on and the old block keeps its tag.
    return Tag(
        inner_->ResizeInPlace(block ? static_cast<char*>(block) - kMemTagRoom : nullptr, size + kMemTagRoom));
}

void* CMemInterfaceWrappedHeap::Realloc(void* block, size_t size) {
    if (size > kLargest) return nullptr;
    Check(block);
    return Tag(
        inner_->Realloc(block ? static_cast<char*>(block) - kMemTagRoom : nullptr, size + kMemTagRoom));
}

void CMemInterfaceWrappedHeap::Free(void* block) {
    if (block == nullptr) return;
    Check(block);
    inner_->Free(static_cast<char*>(block) - kMemTagRoom);
}

size_t CMemInterfaceWrappedHeap::GetSize(void* block) {
    if (block == nullptr) return 0;
    Check(block);
    // The room in front belongs to the heap's block but not to the caller, who may write just the
    // rest.
    return inner_->GetSize(static_cast<char*>(block) - kMemTagRoom) - kMemTagRoom;
}

void CMemInterfaceWrappedHeap::GetBlock(void* block, void** base, size_t* size) {
    if (block == nullptr) {
        *base = nullptr;
        *size = 0;
        return;
    }
    // Over the heap, base comes out 16 bytes before the block, and size includes those 16.
    inner_->GetBlock(static_cast<char*>(block) - kMemTagRoom, base, size);
}

// Answers false for a wrong tag where the other operations would end the process, so it can be
// used to ask about a doubtful block.
bool CMemInterfaceWrappedHeap::Validate(void* block) {
    if (block == nullptr) return true;
    if (!TagIsGood(block)) return false;
    return inner_->Validate(static_cast<char*>(block) - kMemTagRoom);
}

void CMemInterfaceWrappedHeap::Describe(void* block, CMemText& text) {
    if (block == nullptr) {
        text.Append("(NULL)");
        return;
    }
    // Read without Check, because a damaged tag is what the text is meant to show.
    const uint32_t tag = ReadTag(block);
    char line[96];
    snprintf(line, sizeof line, "Mspace: %u\n", tag & 0xFF);
    text.Append(line);
    // Bytes outside 0x20 to 0x7E become '?', so a damaged tag cannot put control characters or an
    // early end into the text.
    const auto printable = [](uint32_t byte) { return byte >= 0x20 && byte < 0x7F ? char(byte) : '?'; };
    snprintf(line, sizeof line, "Magic:  '%c%c%c' (should be '%c%c%c')\n", printable(tag >> 24),
             printable((tag >> 16) & 0xFF), printable((tag >> 8) & 0xFF), 'd', 'l', 'm');
    text.Append(line);
    inner_->Describe(static_cast<char*>(block) - kMemTagRoom, text);
}

// ---- Emergency --------------------------------------------------------------

CMemInterfaceEmergency::CMemInterfaceEmergency(CMemInterface* fallback) : fallback_(fallback) {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&mutex_, &attributes);
    pthread_mutexattr_destroy(&attributes);
    growth_ = kEmergencyFirstChunk;
    // While growth_ is still 4 MiB this maps a chunk of that size, so error reporting has memory
    // before anything runs out. Later chunks grow by what a request needs, at least one page.
    Alloc(1);  // the first chunk exists from the start
    growth_ = 4096;
}

CMemInterfaceEmergency::~CMemInterfaceEmergency() {
    pthread_mutex_destroy(&mutex_);
}

// Null means only that the request was above the limit; when no memory can be mapped the call does
// not return.
void* CMemInterfaceEmergency::Alloc(size_t request) {
    if (request > kLargest) return nullptr;
    // Sizes in steps of 16 keep the blocks and their headers aligned: 0 becomes 16, and 100
    // becomes 112.
    const size_t size = RoundUp(request == 0 ? 16 : request, 16);
    pthread_mutex_lock(&mutex_);
    // First fit, not split.
    for (BlockHeader** link = &freeList_; *link != nullptr; link = &(*link)->nextFree) {
        BlockHeader* header = *link;
        if (header->size >= size) {
            *link = header->nextFree;
            header->nextFree = nullptr;
            header->magic = kEmergencyBlockMagic;
            // A reused block keeps its full size, even for a smaller request, and that size is
            // counted, so Free later subtracts the same number.
            stats_.counter[1] += header->size;
            pthread_mutex_unlock(&mutex_);
            return header + 1;
        }
    }
    uintptr_t block = RoundUp(cursor_ + sizeof(BlockHeader), 16);
    // The header holds the size in 32 bits, so a larger one goes straight to the out-of-memory
    // path.
    if (chunks_ == nullptr || block + size > end_ || size > UINT32_MAX) {
        // The 64 bytes cover the chunk header, the block header and the rounding between them. A
        // request of 1,048,576 makes 1,048,640, which rounds to 1,052,672, or 257 pages.
        const size_t length = RoundUp(std::max(size + 64, growth_), 4096);
        void* memory = size > UINT32_MAX ? MAP_FAILED
                                         : mmap(nullptr, length, PROT_READ | PROT_WRITE,
                                                MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) {
            // Released first, because MemOutOfMemory does not return and the error's own work may
            // allocate here.
            pthread_mutex_unlock(&mutex_);
            MemOutOfMemory(request, e_errorIdMemory);
        }
        auto* chunk = static_cast<ChunkHeader*>(memory);
        chunk->next = chunks_;
        chunk->end = reinterpret_cast<uintptr_t>(memory) + length;
        chunk->magic = kEmergencyChunkMagic;
        chunks_ = chunk;
        stats_.counter[4] += length;
        stats_.counter[5] += length;
        // Carving moves to the new chunk; the rest of the previous one is not returned to.
        cursor_ = reinterpret_cast<uintptr_t>(chunk + 1);
        end_ = chunk->end;
        block = RoundUp(cursor_ + sizeof(BlockHeader), 16);
    }
    BlockHeader* header = HeaderOf(reinterpret_cast<void*>(block));
    header->nextFree = nullptr;
    header->size = uint32_t(size);
    header->magic = kEmergencyBlockMagic;
    cursor_ = block + size;
    stats_.counter[1] += size;
    pthread_mutex_unlock(&mutex_);
    return reinterpret_cast<void*>(block);
}

// True for freed blocks too, as their header still carries a known mark; that is how Free can
// recognise a second free.
bool CMemInterfaceEmergency::Owns(const void* block) const {
    if (block == nullptr) return false;
    const uintptr_t p = reinterpret_cast<uintptr_t>(block);
    for (const ChunkHeader* chunk = chunks_; chunk != nullptr && chunk->magic == kEmergencyChunkMagic;
         chunk = chunk->next) {
        const uintptr_t start = reinterpret_cast<uintptr_t>(chunk + 1);
        // The header may be read only once the range shows that it lies inside this chunk.
        if (p < start + sizeof(BlockHeader) || p > chunk->end) continue;
        const BlockHeader* header = HeaderOf(block);
        return (header->magic == kEmergencyBlockMagic || header->magic == kEmergencyFreeMagic) &&
               p + header->size <= chunk->end;
    }
    return false;
}

void CMemInterfaceEmergency::Free(void* block) {
    if (!Owns(block)) return;  // heap blocks are never freed from here
    pthread_mutex_lock(&mutex_);
    BlockHeader* header = HeaderOf(block);
    // A block freed twice is linked once: its mark says it is free already.
    if (header->magic == kEmergencyBlockMagic) {
        header->magic = kEmergencyFreeMagic;
        header->nextFree = freeList_;
        freeList_ = header;
        stats_.counter[1] -= header->size;
    }
    pthread_mutex_unlock(&mutex_);
}

// Gives the rounded size for its own blocks, and asks the fallback about others, such as heap
// blocks from before the switch.
size_t CMemInterfaceEmergency::GetSize(void* block) {
    if (block == nullptr) return 0;
    if (Owns(block)) return HeaderOf(block)->size;
    return fallback_ ? fallback_->GetSize(block) : 0;
}

// The contents always move to a new block. A heap block is copied and stays allocated, since Free
// passes over what this interface does not own.
void* CMemInterfaceEmergency::Realloc(void* block, size_t size) {
    const size_t old = GetSize(block);
    void* fresh = Alloc(size);
    if (fresh != nullptr && block != nullptr) std::memcpy(fresh, block, std::min(old, size));
    Free(block);
    return fresh;
}

void CMemInterfaceEmergency::GetStats(MemStats& stats) {
    if (fallback_)
        fallback_->GetStats(stats);
    else
        stats = {};
    pthread_mutex_lock(&mutex_);
    // Added to the fallback's figures, so blocks from before the switch stay counted wherever the
    // fallback counts them.
    for (int i = 0; i < kMemCounters; ++i) stats.counter[i] += stats_.counter[i];
    pthread_mutex_unlock(&mutex_);
}
