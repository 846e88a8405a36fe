// The Core's memory interfaces: the heap (four mspaces), the wrapper that tags every block it hands
// out and checks the tag on every later use, and the emergency allocator with a page pool of its
// own that error reporting switches to when the heap may be exhausted or damaged.
//
// On this build every block the wrapper hands out is 16-byte aligned: it keeps 16 bytes in front of
// the heap's block, the tag in the last 4 of them (the word at p - 4). Emergency blocks keep their
// header in the 16 bytes before them likewise.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>

struct Mspace;

inline constexpr int kMemCounters = 8;
struct MemStats {
    uint64_t counter[kMemCounters];
};

// A text the describing operations append to (the Core string takes this role once it exists).
struct CMemText {
    char* buffer;
    size_t capacity;
    size_t length;
    void Append(const char* text);
};

class CMemInterface {
public:
    virtual ~CMemInterface() = default;
    virtual void GetStats(MemStats& stats) = 0;
    virtual int Reserved1() = 0;
    virtual int Reserved2(int a, int b) = 0;
    virtual void* Alloc(size_t size) = 0;
    virtual void* ResizeInPlace(void* block, size_t size) = 0;
    virtual void* Realloc(void* block, size_t size) = 0;
    virtual void Free(void* block) = 0;
    virtual size_t GetSize(void* block) = 0;
    virtual void GetBlock(void* block, void** base, size_t* size);
    virtual bool Validate(void* block);
    virtual void Describe(void* block, CMemText& text);

    // Aligned forms: block + offset is a multiple of align (a power of two); the 32-bit word before
    // the block holds its distance from the underlying allocation.
    virtual void* AllocAligned(size_t size, size_t align, size_t offset);
    virtual void* ResizeInPlaceAligned(void* block, size_t size);
    virtual void* ReallocAligned(void* block, size_t size, size_t align, size_t offset);
    virtual void FreeAligned(void* block);
    virtual size_t GetSizeAligned(void* block);
    virtual void GetBlockAligned(void* block, void** base, size_t* size);
    virtual bool ValidateAligned(void* block);
    virtual void DescribeAligned(void* block, CMemText& text);

    virtual void* AllocWithSize(size_t size, size_t* usable);
    virtual void* ResizeInPlaceWithSizes(void* block, size_t size, size_t* oldUsable, size_t* newUsable);
    virtual void* ReallocWithSizes(void* block, size_t size, size_t* oldUsable, size_t* newUsable);
    virtual void* AllocAlignedWithSize(size_t size, size_t align, size_t offset, size_t* usable);
    virtual void* ResizeInPlaceAlignedWithSizes(void* block, size_t size, size_t* oldUsable,
                                                size_t* newUsable);
    virtual void* ReallocAlignedWithSizes(void* block, size_t size, size_t align, size_t offset,
                                          size_t* oldUsable, size_t* newUsable);

protected:
    static uint32_t Distance(void* alignedBlock);
    static void* Base(void* alignedBlock) {
        return static_cast<char*>(alignedBlock) - Distance(alignedBlock);
    }
};

inline constexpr int kMspaceCount = 4;

// The heap: every operation works on the mspace of the calling thread's index (always 0 here).
class CMemInterfaceDLmalloc : public CMemInterface {
public:
    CMemInterfaceDLmalloc();
    ~CMemInterfaceDLmalloc() override;
    void GetStats(MemStats& stats) override;
    int Reserved1() override { return 0; }
    int Reserved2(int, int) override { return 0; }
    void* Alloc(size_t size) override;
    void* ResizeInPlace(void* block, size_t size) override;
    void* Realloc(void* block, size_t size) override;
    void Free(void* block) override;
    size_t GetSize(void* block) override;

    Mspace* MspaceAt(int index) const {
        return index >= 0 && index < kMspaceCount ? mspaces_[index] : nullptr;
    }
    static int ThreadIndex();

    class CWrapper;

private:
    Mspace* Current() const { return mspaces_[ThreadIndex()]; }
    Mspace* mspaces_[kMspaceCount] = {};
};

inline constexpr uint32_t kMemTag = 0x646C6D00;  // 'd', 'l', 'm' and the mspace index
inline constexpr size_t kMemTagRoom = 16;

// The tagging wrapper around the heap.
class CMemInterfaceDLmalloc::CWrapper {};
template <typename Kind>
class CMemInterfaceWrapped;
template <>
class CMemInterfaceWrapped<CMemInterfaceDLmalloc::CWrapper> : public CMemInterface {
public:
    explicit CMemInterfaceWrapped(CMemInterface* inner) : inner_(inner) {}
    void SetInner(CMemInterface* inner) { inner_ = inner; }
    void GetStats(MemStats& stats) override;
    int Reserved1() override { return inner_->Reserved1(); }
    int Reserved2(int a, int b) override { return inner_->Reserved2(a, b); }
    void* Alloc(size_t size) override;
    void* ResizeInPlace(void* block, size_t size) override;
    void* Realloc(void* block, size_t size) override;
    void Free(void* block) override;
    size_t GetSize(void* block) override;
    void GetBlock(void* block, void** base, size_t* size) override;
    bool Validate(void* block) override;
    void Describe(void* block, CMemText& text) override;

private:
    static bool TagIsGood(void* block);
    static void Check(void* block);  // the corruption report when the tag is wrong
    static void* Tag(void* inner);

    CMemInterface* inner_;
};
using CMemInterfaceWrappedHeap = CMemInterfaceWrapped<CMemInterfaceDLmalloc::CWrapper>;

inline constexpr uint32_t kEmergencyChunkMagic = 0xDECAFBAD;
inline constexpr uint32_t kEmergencyBlockMagic = 0xC0CAC01A;
inline constexpr uint32_t kEmergencyFreeMagic = 0xF4EEB10C;  // a block on the free list
inline constexpr size_t kEmergencyFirstChunk = 0x400000;

class CMemInterfaceEmergency : public CMemInterface {
public:
    explicit CMemInterfaceEmergency(CMemInterface* fallback);
    ~CMemInterfaceEmergency() override;
    void GetStats(MemStats& stats) override;
    int Reserved1() override { return fallback_ ? fallback_->Reserved1() : 0; }
    int Reserved2(int a, int b) override { return fallback_ ? fallback_->Reserved2(a, b) : 0; }
    void* Alloc(size_t size) override;
    void* ResizeInPlace(void*, size_t) override { return nullptr; }
    void* Realloc(void* block, size_t size) override;
    void Free(void* block) override;
    size_t GetSize(void* block) override;

    bool Owns(const void* block) const;

private:
    struct ChunkHeader {
        ChunkHeader* next;
        uintptr_t end;
        uint32_t magic;
    };
    struct BlockHeader {  // the 16 bytes before the block
        BlockHeader* nextFree;
        uint32_t size;
        uint32_t magic;
    };
    static BlockHeader* HeaderOf(const void* block) {
        return reinterpret_cast<BlockHeader*>(reinterpret_cast<uintptr_t>(block) - sizeof(BlockHeader));
    }

    CMemInterface* fallback_;
    size_t growth_ = kEmergencyFirstChunk;
    pthread_mutex_t mutex_;
    ChunkHeader* chunks_ = nullptr;
    BlockHeader* freeList_ = nullptr;
    MemStats stats_ = {};
    uintptr_t cursor_ = 0;
    uintptr_t end_ = 0;
};
